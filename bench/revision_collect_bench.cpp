// The rows of a revision list found in the drawing: collectRows over 2,000 row objects (one row
// reference each, 200 in each of 10 places where title frames stand), beside the host's "_X"
// selection of the same references by block name, in the same run. Without the title-block
// module no frame answers, so the list outside the frames holds every row. Aim: within 5 times.
//
// Prints the times (best of five) and their ratio; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/ed/kved.h"
#include "korvm/input/ss_registry.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/texts/revision_lists.h"

namespace {

constexpr int kFrames = 10;
constexpr int kRowsPerFrame = 200;
constexpr int kRows = kFrames * kRowsPerFrame;

void make(resbuf* list) {
  KvRbChain owned(list);
  if (kvdbEntMake(owned.get()) != RTNORM) std::abort();
}

// The row block "rev1" (a line and an attribute definition) and 2,000 row objects.
void drawing() {
  static bool made = [] {
    benchStartDocument();
    const double o[3] = {0, 0, 0}, e[3] = {40, 4, 0}, a[3] = {1, 1, 0};
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "rev1", 70, 2, 10, o, RTNONE));
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, o, 11, e, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTDEF", 8, "0", 10, a, 40, 1.0, 1, "", 3, "NR", 2, "MVL-REV-NR{2}", 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    KvRbChain types(kvutBuildList(RTSTR, "REV", 0));
    for (int f = 0; f < kFrames; ++f)
      for (int r = 0; r < kRowsPerFrame; ++r) {
        const double at[3] = {1000.0 * f + 10, 5.0 * r, 0};
        make(kvutBuildList(RTDXF0, "INSERT", 8, "0", 2, "rev1", 10, at, RTNONE));
        kds_name ref;
        if (kvdbEntLast(ref) != RTNORM) std::abort();
        // One row object for the reference, as the lists make them.
        MvlObjCollectReq request;
        if (!mvl_ssadd(request.ss, ref, RTENAME)) std::abort();
        request.sort = types.get();
        request.owner = "MVL";
        if (mvl_objcollect(&request) != 1) std::abort();
        mvl_ssfree(request.ss);
      }
    return true;
  }();
  (void)made;
}

int collectRows() {
  KvNvRevListImp list;
  kds_name ss;
  if (list.collectRows(ss, true, nullptr) != 1) return -1;
  const int n = benchSetLength(ss);
  mvl_ssfree(ss);
  return n;
}

int selectByName() {
  KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", 2, "rev1", RTNONE));
  kds_name ss;
  if (kvedSSGet("_X", nullptr, nullptr, filter.get(), ss) != RTNORM) return -1;
  const int n = benchSetLength(ss);
  kvedSSFree(ss);
  return n;
}

void BM_CollectRows(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(collectRows());
}
BENCHMARK(BM_CollectRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const double ours = bestOfFiveCounted(collectRows, kRows, "rows collected");
  const double host = bestOfFiveCounted(selectByName, kRows, "references selected");
  std::printf("revision rows: %d row objects in %d places\n", kRows, kFrames);
  std::printf("collectRows: %.2f ms; host _X selection by block name: %.2f ms; ratio %.2fx (aim: within 5x)\n",
              ours * 1e3, host * 1e3, ours / host);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
