// Part descriptions that ask for much work in few bytes, handed to the bridge module's solids
// export (rscGenerateSolids) as the product's modules hand them over:
//   - many bodies: 20,000 and 100,000 empty "Body" elements side by side (a walk that fetches
//     each child by its index walks the siblings from the first every time: quadratic);
//   - a long open chain: one loop of 10,000 and of 100,000 segments end to end that does not
//     close (refused; the chaining tried it from every piece in turn: cubic);
//   - many threads: 10 detailed threads of 498 grooves each, which a bound per thread lets
//     through, beside one thread of 498 (the bound of the grooves of a whole description
//     refuses the second thread).
// Printed: processor time per run, the growth from the smaller size to the larger one (aim:
// under 2 times the growth of the size: linear), and the many threads beside the one (aim: under
// 1.5 times), each "met" or "not met". Then the Google Benchmark cases of the larger inputs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The request's answer (0 or 1); the solids made are deleted.
int generate(const XmlNodePtr& doc) {
  KvArray<RscPart> parts;
  const int rc = rscGenerateSolids(doc, parts);
  for (RscPart& p : parts)
    for (KvDb3dSolid* s : p.solids) delete s;
  kvwinResetDialogs();
  return rc;
}

// Processor seconds of one request, which must answer rc.
double seconds(const XmlNodePtr& doc, int rc) {
  const double t0 = processSeconds();
  if (generate(doc) != rc) {
    std::fprintf(stderr, "the request did not answer %d\n", rc);
    std::exit(1);
  }
  return processSeconds() - t0;
}

bool report(const char* what, double small, double large, double sizeGrowth) {
  const double growth = large / small;
  const bool met = growth < 2 * sizeGrowth;
  std::printf("%-40s %10.3f s %10.3f s  growth %6.1f (aim: under %.0f: %s)\n", what, small, large, growth, 2 * sizeGrowth,
              met ? "met" : "not met");
  return met;
}

void BM_Request(benchmark::State& state, const std::string& text, int rc) {
  const XmlNodePtr doc = XmlNode::loadString(text);
  for (auto _ : state)
    if (generate(doc) != rc) state.SkipWithError("unexpected answer");
}

}  // namespace

int main(int argc, char** argv) {
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.setThreadType(1, mgr.currentSetting(), MvStandardMgr::kThreadDetailed);
  std::printf("part_descriptions: large inputs through rscGenerateSolids, processor time of one request\n");
  std::printf("%-40s %12s %12s\n", "input", "smaller", "larger");
  bool met = true;
  met &= report("empty bodies, 20,000 and 100,000", seconds(XmlNode::loadString(bodies(20000)), 0),
                seconds(XmlNode::loadString(bodies(100000)), 0), 5);
  met &= report("open chain, 10,000 and 100,000 pieces", seconds(XmlNode::loadString(chain(10000)), 1),
                seconds(XmlNode::loadString(chain(100000)), 1), 10);
  const double one = seconds(XmlNode::loadString(threads(1, 498)), 0);
  const double ten = seconds(XmlNode::loadString(threads(10, 498)), 1);
  const bool threadsMet = ten < 1.5 * one;
  met &= threadsMet;
  std::printf("%-40s %10.3f s %10.3f s  ratio %6.2f (aim: under 1.5: %s)\n", "threads of 498 grooves, 1 and 10", one, ten,
              ten / one, threadsMet ? "met" : "not met");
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
