// The power erase (KNPOWERERASE) on a pick-first set of 10,000 plain lines, beside the host's
// ERASE of the same kind of set in the same drawing. Aim: within 2 times ERASE (on plain lines
// the power erase is the host's erase plus its look at each member for an object, a structure
// item or an attribute's reference: that look should cost no more than the erase itself).
//
// Processor time per run of the two commands in turn until each has erased for a second in all,
// a run being three erases of which the first goes uncounted (see timedErases); each erase takes
// a set of lines made for it before the clock starts and is checked to have erased every one;
// the commands' prompts are kept off the printout. Then the Google Benchmark cases.
//
//   power_erase_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/objects/power_commands.h"

namespace {

constexpr int kEntities = 10000;

void document() {
  static bool made = [] {
    benchStartDocument();
    return true;
  }();
  (void)made;
}

// A new set of new lines.
void freshLines(kds_name ss) {
  if (kvedSSAdd(nullptr, nullptr, ss) != RTNORM) std::abort();
  for (const KvDbObjectId& id : benchAddLines(kEntities)) {
    kds_name n;
    kvdbGetKdsName(n, id);
    kvedSSAdd(n, ss, ss);
  }
}

bool allErased(const kds_name ss) {
  kds_name n;
  KvDbObjectId id;
  for (int32_t i = 0; kvedSSName(ss, i, n) == RTNORM; ++i)
    if (kvdbGetObjectId(id, n) != Kv::eOk || !id.isErased()) return false;
  return true;
}

// Processor time of one erase of fresh lines, by KNPOWERERASE or by ERASE.
double timedErase(bool power) {
  kds_name ss = {0, 0};
  freshLines(ss);
  kds_name none = {0, 0};
  KvHostOutputCapture prompts;
  const double t0 = processSeconds();
  if (power) {
    if (kvedSSSetFirst(ss, none) != RTNORM || objPowerErase() != 1) std::abort();
  } else if (kvedCommand(RTSTR, "_.ERASE", RTPICKS, ss, RTSTR, "", RTNONE) != RTNORM) {
    std::abort();
  }
  const double spent = processSeconds() - t0;
  if (!allErased(ss)) {
    std::fprintf(stderr, "%s left entities unerased\n", power ? "KNPOWERERASE" : "ERASE");
    std::exit(1);
  }
  kvedSSFree(ss);
  return spent;
}

// Three erases by one command, the first uncounted: an erase leaves work that the next command
// pays (erases in turn one by one had ERASE seem half as costly as after an ERASE, its cost
// falling on the power erase after it). The mean processor seconds of the two counted.
double timedErases(bool power) {
  timedErase(power);
  return (timedErase(power) + timedErase(power)) / 2;
}

void BM_HostErase(benchmark::State& state) {
  document();
  for (auto _ : state) {
    state.PauseTiming();
    kds_name ss = {0, 0};
    freshLines(ss);
    KvHostOutputCapture prompts;
    state.ResumeTiming();
    kvedCommand(RTSTR, "_.ERASE", RTPICKS, ss, RTSTR, "", RTNONE);
    state.PauseTiming();
    kvedSSFree(ss);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HostErase)->Unit(benchmark::kMillisecond);

void BM_PowerErase(benchmark::State& state) {
  document();
  for (auto _ : state) {
    state.PauseTiming();
    kds_name ss = {0, 0}, none = {0, 0};
    freshLines(ss);
    kvedSSSetFirst(ss, none);
    KvHostOutputCapture prompts;
    state.ResumeTiming();
    objPowerErase();
    state.PauseTiming();
    kvedSSFree(ss);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PowerErase)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  document();
  const CpuPair p = cpuPairedSelfTimed([] { return timedErases(true); }, [] { return timedErases(false); }, 0.5);
  std::printf("power erase: a pick-first set of %d lines\n", kEntities);
  printCpuPair("KNPOWERERASE", "host ERASE", p, 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
