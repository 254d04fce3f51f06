// The object functions' collect: mvl_objcollect of one complex object of 10,000 members (the
// carrier with its extension entities, and the back reference written to every member), beside
// writing the same back-reference data to 10,000 entities with mvl_vwxdata. Each run works on
// 10,000 new lines, made before its timing starts. Aim: at most 2 times the writes (the collect
// writes that data and little else).
//
// Prints the processor time per run of each, run in turn (collect, writes, collect, ...) until
// each has taken half a second (a run takes some milliseconds), their ratio, the aim and its
// verdict; then runs the Google Benchmark case (three runs of the collect).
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

// 10,000 new lines in a new selection set.
void newMembers(kds_name ss) {
  const std::vector<KvDbObjectId> ids = benchAddLines(kMembers);
  ss[0] = ss[1] = 0;
  if (!mvl_ssadd(ss, nullptr, 1)) std::abort();
  for (KvDbObjectId id : ids) {
    const kds_name n = {id.asOldId(), 0};
    if (!mvl_ssadd(ss, n, -RTENAME)) std::abort();
  }
}

void BM_CollectComplex(benchmark::State& state) {
  document();
  for (auto _ : state) {
    state.PauseTiming();
    kds_name ss;
    newMembers(ss);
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
  // Each pair on new lines: the collect's members in a set, the writes' apart.
  kds_name ss = {0, 0};
  bool held = false;
  std::vector<KvDbObjectId> written;
  const CpuPair p = cpuPairedAfter(
      [&] {
        if (held) mvl_ssfree(ss);
        newMembers(ss);
        held = true;
        written = benchAddLines(kMembers);
      },
      [&] { collect(ss); }, [&] { writeBackReferences(written, "1A2B"); }, 0.5);
  mvl_ssfree(ss);
  std::printf("object functions: one complex object of %d members\n", kMembers);
  printCpuPair("mvl_objcollect", "mvl_vwxdata of the back references", p, 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
