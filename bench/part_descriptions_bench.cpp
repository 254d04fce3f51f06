// Part descriptions that ask for much work in few bytes, handed to the bridge module's solids
// export (rscGenerateSolids) as the product's modules hand them over:
//   - many bodies: 20,000 and 100,000 empty "Body" elements side by side (a walk that fetches
//     each child by its index walks the siblings from the first every time: quadratic);
//   - a long open chain: one loop of 10,000 and of 100,000 segments end to end that does not
//     close (refused; the chaining tried it from every piece in turn: cubic);
//   - many threads: 10 detailed threads of 498 grooves each, which a bound per thread lets
//     through (minutes of booleans), beside one thread of 498, which is built: the grooves of a
//     whole description are counted before any is cut, and the ten are refused at once.
// Beside the bodies and the chain, a walk over the same document that reads every element's
// name and children once and puts every point's coordinates into a hash set (the floor: what
// any reader that chains pieces by their ends does).
// Printed: processor time of a request (the best of three, the memory freed kept by the
// process: the first run of a large input pays the kernel for fresh pages; the one thread the
// better of two), the growth from the smaller size to the larger one, ours and the floor's (aim:
// ours within 2 times the floor's, linear: the larger size's memory slows both alike; and the
// larger input in under 2 s), and the ten threads' refusal beside the one thread built (aim:
// under a hundredth of it), each "met" or "not met". Then the Google Benchmark cases of the
// larger inputs.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "win/kvwin_system.h"

namespace {

std::string bodies(int n) {
  std::string doc = "<Part3d>";
  for (int i = 0; i < n; ++i) doc += "<Body id=\"b\" assembleOp=\"join\"/>";
  return doc + "</Part3d>";
}

// One region whose loop is an open chain of n unit segments.
std::string chain(int n) {
  std::string doc = "<Part3d><Body id=\"b\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point "
                    "x=\"0\" y=\"0\" z=\"0\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane><Loop>";
  for (int i = 0; i < n; ++i)
    doc += "<Segment><Point x=\"" + std::to_string(i) + "\" y=\"0\"/><Point x=\"" + std::to_string(i + 1) +
           "\" y=\"0\"/></Segment>";
  return doc + "</Loop></Region><Height><Length l=\"5\"/></Height></Extrude></Body></Part3d>";
}

// A shaft with count detailed threads of grooves grooves each along it.
std::string threads(int count, int grooves) {
  const std::string length = std::to_string(grooves);
  std::string doc = "<Part3d><Body id=\"shaft\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point "
                    "x=\"-1\" y=\"0\" z=\"0\"/><Vector x=\"1\" y=\"0\" z=\"0\"/></Plane><Loop><Circle r=\"5\"><Point "
                    "x=\"-1\" y=\"0\" z=\"0\"/></Circle></Loop></Region><Height><Length l=\"" +
                    std::to_string(grooves + 2) + "\"/></Height></Extrude>";
  for (int i = 0; i < count; ++i)
    doc += "<Thread type=\"angular\" isOuter=\"1\" pitch=\"1\"><Length l=\"" + length +
           "\"/><Angle a=\"0.5235987755982988\"/><Radius r=\"5\"/><OriginPoint><Point x=\"0\" y=\"0\" "
           "z=\"0\"/></OriginPoint><Normal><Vector x=\"1\" y=\"0\" z=\"0\"/></Normal></Thread>";
  return doc + "</Body></Part3d>";
}

// The request's answer (0 or 1); the solids made are deleted. A refusal's message box is
// answered quietly.
int generate(const XmlNodePtr& doc) {
  KvArray<RscPart> parts;
  kvwinQueueMessageBoxAnswer(IDOK);
  const int rc = rscGenerateSolids(doc, parts);
  for (RscPart& p : parts)
    for (KvDb3dSolid* s : p.solids) delete s;
  kvwinResetDialogs();
  return rc;
}

// The floor: every element's name and children read once, and the points' coordinates put in a
// hash set; answers the points' count.
size_t walk(const XmlNodePtr& root) {
  std::unordered_set<std::string> points;
  std::vector<XmlNodePtr> todo{root};
  std::string x, y;
  while (!todo.empty()) {
    const XmlNodePtr node = todo.back();
    todo.pop_back();
    if (node->nodeName() == "Point" && node->getAttribute("x", x) && node->getAttribute("y", y))
      points.insert(x + "," + y);
    for (XmlNodePtr& c : node->childNodes()) todo.push_back(std::move(c));
  }
  return points.size();
}

// Processor seconds of the request, which must answer rc, and of the floor: the least of runs
// runs each.
struct Seconds {
  double ours = 1e9, floor = 1e9;
};
Seconds seconds(const std::string& text, int rc, int runs = 3) {
  const XmlNodePtr doc = XmlNode::loadString(text);
  Seconds best;
  for (int i = 0; i < runs; ++i) {
    double t0 = processSeconds();
    if (generate(doc) != rc) {
      std::fprintf(stderr, "the request did not answer %d\n", rc);
      std::exit(1);
    }
    best.ours = std::min(best.ours, processSeconds() - t0);
    t0 = processSeconds();
    benchmark::DoNotOptimize(walk(doc));
    best.floor = std::min(best.floor, processSeconds() - t0);
  }
  return best;
}

bool report(const char* what, const Seconds& small, const Seconds& large) {
  const double growth = large.ours / small.ours, floorGrowth = large.floor / small.floor;
  const bool met = growth < 2 * floorGrowth && large.ours < 2;
  std::printf("%-40s %10.3f s %10.3f s  growth %6.1f, the floor's %6.1f (aim: within 2 times the floor's, under 2 s: "
              "%s)\n",
              what, small.ours, large.ours, growth, floorGrowth, met ? "met" : "not met");
  return met;
}

void BM_Request(benchmark::State& state, const std::string& text, int rc) {
  const XmlNodePtr doc = XmlNode::loadString(text);
  for (auto _ : state)
    if (generate(doc) != rc) state.SkipWithError("unexpected answer");
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process for the next run.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.setThreadType(1, mgr.currentSetting(), MvStandardMgr::kThreadDetailed);
  std::printf("part_descriptions: large inputs through rscGenerateSolids, processor time of one request\n");
  std::printf("%-40s %12s %12s\n", "input", "smaller", "larger");
  bool met = true;
  met &= report("empty bodies, 20,000 and 100,000", seconds(bodies(20000), 0), seconds(bodies(100000), 0));
  met &= report("open chain, 10,000 and 100,000 pieces", seconds(chain(10000), 1), seconds(chain(100000), 1));
  const double ten = seconds(threads(10, 498), 1).ours;
  const double one = seconds(threads(1, 498), 0, 2).ours;
  const bool threadsMet = ten < 0.01 * one;
  met &= threadsMet;
  std::printf("%-40s %10.3f s %10.4f s  ratio %6.4f (aim: under 0.01: %s)\n", "threads of 498 grooves, 1 and 10", one,
              ten, ten / one, threadsMet ? "met" : "not met");
  std::printf("part_descriptions: %s\n", met ? "met" : "not met");
  benchmark::RegisterBenchmark("rscGenerateSolids/100000 bodies", BM_Request, bodies(100000), 0)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("rscGenerateSolids/open chain 100000", BM_Request, chain(100000), 1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
