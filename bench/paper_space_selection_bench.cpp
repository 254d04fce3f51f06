// The paper-space selection mvlpmssget's search (mvl_pmssget) with a filter ((0 . "CIRCLE"), no
// frame: the whole drawing) over 100,000 entities, half of them circles, beside the host's own
// "_X" selection with the same filter on the same drawing. Aim: within 1.25 times the host's
// selection (the module's search is that selection with its flags' filter and its checks around
// it; work per entity of its own would show at once).
//
// Processor time per run of the two run in turn until each has taken a second in all, each
// checked to select every circle; then the Google Benchmark cases.
//
//   paper_space_selection_bench [Google Benchmark options]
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
  const CpuPair p =
      cpuPaired(counted(moduleSelection, kSelected, "selected"), counted(hostSelection, kSelected, "selected"), 1.0);
  std::printf("paper-space selection: %d entities, %d circles by the filter (0 . \"CIRCLE\")\n", kEntities, kSelected);
  std::printf("mvl_pmssget: %.2f ms; host \"_X\" with the filter: %.2f ms; ratio %.2f (aim: within 1.25 times the "
              "host's: %s), processor time over %d runs each\n",
              p.ours * 1e3, p.ref * 1e3, p.ratio(), verdict(p.ratio() <= 1.25), p.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
