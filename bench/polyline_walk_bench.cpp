// The module's segment walk (mvl_pl2en) over a lightweight polyline of 10,000 vertices (a third
// of its segments arcs), beside one kvdbEntGet of that polyline, and the same walk over a
// polyline of a tenth of the vertices. The walk hands out a LINE or ARC list per segment where
// the read answers a few groups per vertex, so it costs some times the read; one that read the
// whole polyline again for every vertex would be quadratic. Aims: the walk within 10 times the
// one read; its growth from a tenth of the vertices within 2 times the read's growth (a
// quadratic walk's would be 10 times it; both grow past 10 once the polyline leaves the
// processor's cache).
//
// Each pair (walk and read) runs in turns until each has taken half a second of processor time
// (a walk takes some milliseconds). Prints the times per run, the ratio, the growth and the
// aims' verdicts; then runs the Google Benchmark cases.
//
//   polyline_walk_bench [--vertices N] [Google Benchmark options]
//
// --vertices sets the larger polyline's vertices (10,000); the smaller has a tenth of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/base/polyline_arc.h"

namespace {

struct Polyline {
  int vertices = 0;
  kds_name name = {0, 0};
};

KvDbDatabase* g_db = nullptr;

// A polyline of `vertices` vertices in the model space of the working drawing.
Polyline polyline(int vertices) {
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, g_db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  auto* pl = new KvDbPolyline;
  for (int i = 0; i < vertices; ++i) pl->addVertexAt(i, KvGePoint2d(i, i % 2), i % 3 == 0 ? 0.25 : 0.0);
  KvDbObjectId id;
  if (space->appendKvDbEntity(id, pl) != Kv::eOk) std::abort();
  pl->close();
  space->close();
  Polyline out;
  out.vertices = vertices;
  kvdbGetKdsName(out.name, id);
  return out;
}

void drawing() {
  if (g_db) return;
  g_db = new KvDbDatabase;
  kvdbSetWorkingDatabase(g_db);
}

// The segments of the polyline as one read answers them (that is, the vertices less one).
int readOnce(const Polyline& p) {
  KvRbChain list(kvdbEntGet(p.name));
  return list ? p.vertices - 1 : -1;
}

// The segments the walk handed out.
int walk(const Polyline& p) {
  MvlPl2enRequest r{{p.name[0], p.name[1]}, 0, 0, nullptr};
  if (mvl_pl2en(&r) != 1) return -1;
  KvRbChain list(r.result);
  int n = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) n += rb->restype == RTLB;
  return n;
}

CpuPair measure(const Polyline& p) {
  return cpuPaired(counted([&] { return walk(p); }, p.vertices - 1, "segments walked"),
                   counted([&] { return readOnce(p); }, p.vertices - 1, "segments read"), 0.5);
}

const Polyline& benchPolyline() {
  static const Polyline p = [] {
    drawing();
    return polyline(10000);
  }();
  return p;
}

void BM_EntGet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readOnce(benchPolyline()));
}
BENCHMARK(BM_EntGet)->Unit(benchmark::kMillisecond);

void BM_Pl2en(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(walk(benchPolyline()));
}
BENCHMARK(BM_Pl2en)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int vertices = 10000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vertices") == 0 && i + 1 < argc) vertices = std::max(20, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  drawing();
  const Polyline small = polyline(vertices / 10), large = polyline(vertices);
  const CpuPair s = measure(small), l = measure(large);
  std::printf("polyline walk: lightweight polylines of %d and %d vertices\n", small.vertices, large.vertices);
  char what[64];
  std::snprintf(what, sizeof what, "%d vertices: mvl_pl2en", small.vertices);
  std::printf("%s: %.3f ms; kvdbEntGet: %.3f ms; ratio %.2f\n", what, s.ours * 1e3, s.ref * 1e3, s.ratio());
  std::snprintf(what, sizeof what, "%d vertices: mvl_pl2en", large.vertices);
  printCpuPair(what, "kvdbEntGet", l, 10);
  const double growth = l.ours / s.ours;
  const double readGrowth = l.ref / s.ref;
  std::printf("growth %d -> %d vertices: the walk x %.1f, the read x %.1f (aim: within 2 times the read's: %s)\n",
              small.vertices, large.vertices, growth, readGrowth, verdict(growth <= 2 * readGrowth));

  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
