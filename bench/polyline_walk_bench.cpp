// The module's segment walk (mvl_pl2en) over a lightweight polyline of 10,000 vertices, beside
// one kvdbEntGet of that polyline. A walk that read the whole polyline again for every vertex
// would be quadratic; the aim is within 10 times the one read.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/base/polyline_arc.h"

namespace {

constexpr int kVertices = 10000;
kds_name g_polyline = {0, 0};

void drawing() {
  static KvDbDatabase* db = [] {
    auto* d = new KvDbDatabase;
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, d->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    auto* pl = new KvDbPolyline;
    for (int i = 0; i < kVertices; ++i) pl->addVertexAt(i, KvGePoint2d(i, i % 2), i % 3 == 0 ? 0.25 : 0.0);
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, pl) != Kv::eOk) std::abort();
    pl->close();
    space->close();
    kvdbSetWorkingDatabase(d);
    kvdbGetKdsName(g_polyline, id);
    return d;
  }();
  kvdbSetWorkingDatabase(db);
}

int readOnce() {
  KvRbChain list(kvdbEntGet(g_polyline));
  return list ? kVertices - 1 : -1;
}

int walk() {
  MvlPl2enRequest r{{g_polyline[0], g_polyline[1]}, 0, 0, nullptr};
  if (mvl_pl2en(&r) != 1) return -1;
  KvRbChain list(r.result);
  int n = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) n += rb->restype == RTLB;
  return n;
}

void BM_EntGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(readOnce());
}
BENCHMARK(BM_EntGet)->Unit(benchmark::kMillisecond);

void BM_Pl2en(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(walk());
}
BENCHMARK(BM_Pl2en)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  double read = bestOfFiveCounted(readOnce, kVertices - 1, "segments");
  double walked = bestOfFiveCounted(walk, kVertices - 1, "segments");
  std::printf("polyline walk: %d vertices\n", kVertices);
  std::printf("mvl_pl2en: %.2f ms; kvdbEntGet: %.2f ms; ratio %.2fx\n", walked * 1e3, read * 1e3, walked / read);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
