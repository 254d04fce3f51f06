// The object functions' collect: mvl_objcollect of one complex object of 10,000 members (the
// carrier with its extension entities, and the back reference written to every member), beside
// writing the same back-reference data to 10,000 entities with mvl_vwxdata, in the same run.
// Each run works on 10,000 new lines, made before its timing starts. Aim: at most 2 times.
//
// Prints the times (best of five) and their ratio; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"

namespace {

constexpr int kMembers = 10000;

void document() {
  static bool made = [] {
    benchStartDocument();
    return true;
  }();
  (void)made;
}

void collect(const kds_name ss) {
  KvRbChain types(kvutBuildList(RTSTR, "BENCH", 0));
  MvlObjCollectReq request;
  request.ss[0] = ss[0];
  request.ss[1] = ss[1];
  request.sort = types.get();
  const int r = mvl_objcollect(&request);
  types.reset();
  if (r != 1) {
    std::fprintf(stderr, "collect failed\n");
    std::exit(1);
  }
}

// The back reference of the carrier written to every entity.
void writeBackReferences(const std::vector<KvDbObjectId>& ids, const char* carrierHandle) {
  for (KvDbObjectId id : ids) {
    MvlXdataRequest request{};
    request.entity[0] = id.asOldId();
    std::strcpy(request.name, "MVLOREF");
    std::strcpy(request.suffix, "13");
    request.flags = MVL_XD_WRITE_THROUGH;
    request.mode = MVL_XD_REPLACE;
    request.values = kvutBuildList(1005, carrierHandle, 0);
    const int ok = mvl_vwxdata_wrap(&request, 0, 0);
    KvRbChain written(request.list);
    if (!ok) {
      std::fprintf(stderr, "write failed\n");
      std::exit(1);
    }
  }
}

// The best of five timed runs, each over new lines.
double timeCollect() {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const std::vector<KvDbObjectId> ids = benchAddLines(kMembers);
    kds_name ss = {0, 0};
    if (!mvl_ssadd(ss, nullptr, 1)) std::abort();
    for (KvDbObjectId id : ids) {
      const kds_name n = {id.asOldId(), 0};
      if (!mvl_ssadd(ss, n, -RTENAME)) std::abort();
    }
    best = std::min(best, bestOf(1, [&] { collect(ss); }));
    mvl_ssfree(ss);
  }
  return best;
}

double timeWrite() {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const std::vector<KvDbObjectId> ids = benchAddLines(kMembers);
    best = std::min(best, bestOf(1, [&] { writeBackReferences(ids, "1A2B"); }));
  }
  return best;
}

void BM_CollectComplex(benchmark::State& state) {
  document();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<KvDbObjectId> ids = benchAddLines(kMembers);
    kds_name ss = {0, 0};
    mvl_ssadd(ss, nullptr, 1);
    for (KvDbObjectId id : ids) {
      const kds_name n = {id.asOldId(), 0};
      mvl_ssadd(ss, n, -RTENAME);
    }
    state.ResumeTiming();
    collect(ss);
    state.PauseTiming();
    mvl_ssfree(ss);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CollectComplex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  document();
  const double collected = timeCollect();
  const double written = timeWrite();
  std::printf("object functions: one complex object of %d members\n", kMembers);
  std::printf("mvl_objcollect: %.2f ms; mvl_vwxdata of the back references: %.2f ms; ratio %.2fx (aim: at most 2x: "
              "%s)\n",
              collected * 1e3, written * 1e3, collected / written, verdict(collected <= 2 * written));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
