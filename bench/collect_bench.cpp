// The module's collector of entity names (mvl_collect2) over 100,000 lines, beside a plain walk
// of the same drawing with the host's kvdbEntNext: the least a collector must do. Aim: within 2
// times the walk (the collector only adds a link of the list for each name).
//
// The two run in turns until each has taken a second of processor time (one run is some
// milliseconds); prints the times per run, the ratio and the aim's verdict; then runs the Google
// Benchmark cases. No options.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/base/entity_access.h"

namespace {

constexpr int kEntities = 100000;

KvDbDatabase* drawing() {
  static KvDbDatabase* db = [] {
    auto* d = new KvDbDatabase;
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, d->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    for (int i = 0; i < kEntities; ++i) {
      auto* line = new KvDbLine(KvGePoint3d(i, 0, 0), KvGePoint3d(i, 1, 0));
      if (space->appendKvDbEntity(line) != Kv::eOk) std::abort();
      line->close();
    }
    space->close();
    return d;
  }();
  kvdbSetWorkingDatabase(db);
  return db;
}

// Walks every entity; their number.
int plainWalk() {
  kds_name cur = {0, 0};
  int n = 0;
  if (kvdbEntNext(nullptr, cur) != RTNORM) return 0;
  do ++n;
  while (kvdbEntNext(cur, cur) == RTNORM);
  return n;
}

int collect() {
  KvRbChain list;
  if (mvl_collect2(nullptr, list.out()) != 1) return -1;
  int n = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) ++n;
  return n;
}

void BM_PlainWalk(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(plainWalk());
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

void BM_Collect2(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(collect());
}
BENCHMARK(BM_Collect2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  std::printf("collect: %d entities\n", kEntities);
  printCpuPair("mvl_collect2", "kvdbEntNext walk",
               cpuPaired(counted(collect, kEntities, "collected"), counted(plainWalk, kEntities, "walked")), 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
