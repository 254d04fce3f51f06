// COPY of 1,000 complex objects of five members each, with the handle repair on and with it off
// (mvl_handmap), in the same run on the same drawing: the repair's cost on top of the host's
// copy. Each run copies the same objects once more (the copies of earlier runs do not slow the
// later ones). Aim: with the repair within 3 times without it, that is the repair costing at
// most twice the copy itself (making the copies' 1,000 objects anew alone costs about as much as
// the copy).
//
// The two run in turns, the switch set before each, until each has taken half a second of
// processor time; prints the times per COPY, the ratio and the aim's verdict (the commands'
// prompts are kept off the output); then runs the Google Benchmark cases, three COPY commands
// each. No options.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_manager.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kMembers = 5;

// The members of every object, in one set.
kds_name g_set = {0, 0};

void document() {
  static bool made = [] {
    benchStartDocument();
    const std::vector<KvDbObjectId> lines = benchAddLines(kObjects * kMembers);
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    if (!mgr || kvedSSAdd(nullptr, nullptr, g_set) != RTNORM) std::abort();
    for (int o = 0; o < kObjects; ++o) {
      KvNvObjIdArray members(lines.begin() + o * kMembers, lines.begin() + (o + 1) * kMembers);
      std::unique_ptr<KvNvObjObject> object(
          mgr->createComplexObject(members, {"MVL"}, {"BENCH"}, {}, nullptr, nullptr, 1, 0, 0));
      if (!object) std::abort();
      for (const KvDbObjectId& id : members) {
        kds_name n;
        kvdbGetKdsName(n, id);
        kvedSSAdd(n, g_set, g_set);
      }
    }
    return true;
  }();
  (void)made;
}

void copyOnce() {
  const double from[3] = {0, 0, 0}, to[3] = {0, 2, 0};
  if (kvedCommand(RTSTR, "_.COPY", RTPICKS, g_set, RTSTR, "", RT3DPOINT, from, RT3DPOINT, to, RTNONE) != RTNORM)
    std::abort();
}

// One COPY with the repair switched on (1) or off (2).
void copyWith(int32_t mode) {
  mvl_handmap(mode);
  copyOnce();
}

void BM_CopyRepairOff(benchmark::State& state) {
  document();
  KvHostOutputCapture quiet;
  const int32_t before = mvl_handmap(2);
  for (auto _ : state) copyOnce();
  mvl_handmap(before);
}
BENCHMARK(BM_CopyRepairOff)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyRepairOn(benchmark::State& state) {
  document();
  KvHostOutputCapture quiet;
  const int32_t before = mvl_handmap(1);
  for (auto _ : state) copyOnce();
  mvl_handmap(before);
}
BENCHMARK(BM_CopyRepairOn)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  document();
  CpuPair p;
  {
    KvHostOutputCapture quiet;
    const int32_t before = mvl_handmap(1);
    p = cpuPaired([] { copyWith(1); }, [] { copyWith(2); }, 0.5);
    mvl_handmap(before);
  }
  std::printf("handle repair: COPY of %d complex objects of %d members each\n", kObjects, kMembers);
  printCpuPair("COPY, repair on", "repair off", p, 3);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
