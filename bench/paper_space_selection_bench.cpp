// The paper-space selection mvlpmssget's search (mvl_pmssget) with a filter ("OFLAG" 2, no
// frame: the whole drawing) over 100,000 entities, beside the host's own "_X" selection with the
// same filter, in the same run on the same drawing.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/paper_space_selection.h"
#include "korvm/input/selection_sets.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kSelected = kEntities / 2;  // the circles

// A document with lines and circles alternating, the module's components started.
void drawing() {
  static bool made = [] {
    benchStartDocument();
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    for (int i = 0; i < kEntities; ++i) {
      KvDbEntity* ent = i % 2 ? static_cast<KvDbEntity*>(new KvDbCircle(KvGePoint3d(i, 0, 0), KvGeVector3d::kZAxis, 1))
                              : new KvDbLine(KvGePoint3d(i, 0, 0), KvGePoint3d(i, 1, 0));
      ent->setDatabaseDefaults(db);
      if (space->appendKvDbEntity(ent) != Kv::eOk) std::abort();
      ent->close();
    }
    space->close();
    return true;
  }();
  (void)made;
}

int moduleSelection() {
  KvRbChain filter(kvutBuildList(RTDXF0, "CIRCLE", 0));
  MvlPmSsgetRequest r;
  r.filter = filter.get();
  r.flags = MVL_PMSS_FILTER;
  if (mvl_pmssget(&r) != 1) return -1;
  int32_t n = benchSetLength(r.result);
  mvl_ssfree(r.result);
  return n;
}

int hostSelection() {
  KvRbChain filter(kvutBuildList(RTDXF0, "CIRCLE", 0));
  kds_name ss;
  if (kvedSSGet("_X", nullptr, nullptr, filter.get(), ss) != RTNORM) return -1;
  int32_t n = benchSetLength(ss);
  kvedSSFree(ss);
  return n;
}

void BM_HostX(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(hostSelection());
}
BENCHMARK(BM_HostX)->Unit(benchmark::kMillisecond);

void BM_PaperSpaceSelection(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(moduleSelection());
}
BENCHMARK(BM_PaperSpaceSelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  double host = bestOfFiveCounted(hostSelection, kSelected, "selected");
  double module = bestOfFiveCounted(moduleSelection, kSelected, "selected");
  std::printf("paper-space selection: %d entities, %d circles by the filter (0 . \"CIRCLE\")\n", kEntities, kSelected);
  std::printf("mvl_pmssget: %.2f ms; host \"_X\" with the filter: %.2f ms; ratio %.2fx\n", module * 1e3, host * 1e3,
              module / host);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
