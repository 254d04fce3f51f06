// The power erase (KNPOWERERASE) on a pick-first set of 10,000 plain lines, beside the host's
// ERASE of the same kind of set, in the same run on the same drawing. Each run erases lines
// made for it before the clock starts.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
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

double run(bool power) {
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    kds_name ss = {0, 0};
    freshLines(ss);
    kds_name none = {0, 0};
    const double t = bestOf(1, [&] {
      if (power) {
        if (kvedSSSetFirst(ss, none) != RTNORM || objPowerErase() != 1) std::abort();
      } else if (kvedCommand(RTSTR, "_.ERASE", RTPICKS, ss, RTSTR, "", RTNONE) != RTNORM) {
        std::abort();
      }
    });
    if (!allErased(ss)) {
      std::fprintf(stderr, "%s left entities unerased\n", power ? "KNPOWERERASE" : "ERASE");
      std::exit(1);
    }
    kvedSSFree(ss);
    best = std::min(best, t);
  }
  return best;
}

void BM_HostErase(benchmark::State& state) {
  document();
  for (auto _ : state) {
    state.PauseTiming();
    kds_name ss = {0, 0};
    freshLines(ss);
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
  const double host = run(false);
  const double power = run(true);
  std::printf("power erase: a pick-first set of %d lines\n", kEntities);
  std::printf("KNPOWERERASE: %.2f ms; host ERASE: %.2f ms; ratio %.2fx\n", power * 1e3, host * 1e3, power / host);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
