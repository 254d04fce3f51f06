// The module's selection mvl_ssget ("_X", locked layers left out) over 100,000 entities on 200
// layers of which 20 are locked, beside the host's kvedSSGet "_X" with the equal filter written
// by hand (the open layers' names, no proxies) on the same drawing. Aim: within 1.25 times the
// host's selection (the module's part is building that filter from the layer table and copying
// the set; work per entity of its own would show at once).
//
// Processor time per run of the two run in turn until each has taken a second in all, each
// checked to select every entity on an open layer; then the Google Benchmark cases.
//
//   ssget_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/selection.h"
#include "korvm/input/selection_sets.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kLayers = 200;
constexpr int kLockedEvery = 10;  // 20 locked layers
constexpr int kSelected = kEntities - kEntities / kLockedEvery;

std::string layerName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "L%03d", i);
  return name;
}

// A document with the drawing and the module's components started, as at its start-up.
void drawing() {
  static bool made = [] {
    benchStartDocument();
    for (int i = 0; i < kLayers; ++i) {
      KvRbChain l(kvutBuildList(RTDXF0, "LAYER", 2, layerName(i).c_str(), 70, i % kLockedEvery == 0 ? 4 : 0, 0));
      if (kvdbEntMake(l.get()) != RTNORM) std::abort();
    }
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    for (int i = 0; i < kEntities; ++i) {
      auto* line = new KvDbLine(KvGePoint3d(i, 0, 0), KvGePoint3d(i, 1, 0));
      line->setDatabaseDefaults(db);
      if (line->setLayer(layerName(i % kLayers).c_str()) != Kv::eOk) std::abort();
      if (space->appendKvDbEntity(line) != Kv::eOk) std::abort();
      line->close();
    }
    space->close();
    return true;
  }();
  (void)made;
}

int moduleSelection() {
  MvlSsgetRequest r;
  r.mode = "_X";
  r.flags = MVL_SSGET_UNAVAILABLE_LAYERS;
  if (mvl_ssget(&r) != MVL_SSGET_SELECTED) return -1;
  int32_t n = benchSetLength(r.result);
  mvl_ssfree(r.result);
  return n;
}

// The filter the module builds, by hand: the open layers, and no proxies.
resbuf* handFilter() {
  std::string names;
  for (int i = 0; i < kLayers; ++i) {
    if (i % kLockedEvery == 0) continue;
    if (!names.empty()) names += ',';
    names += layerName(i);
  }
  return kvutBuildList(-4, "<AND", -4, "<OR", 8, names.c_str(), -4, "OR>", -4, "<NOT", RTDXF0, "KORV_PROXY_ENTITY",
                       -4, "NOT>", -4, "AND>", 0);
}

int hostSelection() {
  KvRbChain filter(handFilter());
  kds_name ss;
  int st = kvedSSGet("_X", nullptr, nullptr, filter.get(), ss);
  filter.reset();
  if (st != RTNORM) return -1;
  int32_t n = benchSetLength(ss);
  kvedSSFree(ss);
  return n;
}

void BM_HostSSGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(hostSelection());
}
BENCHMARK(BM_HostSSGet)->Unit(benchmark::kMillisecond);

void BM_ModuleSSGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(moduleSelection());
}
BENCHMARK(BM_ModuleSSGet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const CpuPair p =
      cpuPaired(counted(moduleSelection, kSelected, "selected"), counted(hostSelection, kSelected, "selected"), 1.0);
  std::printf("ssget: %d entities on %d layers (%d locked)\n", kEntities, kLayers, kLayers / kLockedEvery);
  std::printf("mvl_ssget: %.2f ms; kvedSSGet with the filter by hand: %.2f ms; ratio %.2f (aim: within 1.25 times the "
              "host's: %s), processor time over %d runs each\n",
              p.ours * 1e3, p.ref * 1e3, p.ratio(), verdict(p.ratio() <= 1.25), p.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
