// The rows of the revision lists found in the drawing: 10 title frames with 200 row objects (one
// row reference each) inside each, and collectRows of each frame's list, beside the host's
// selection of the same references frame by frame (a window on each frame, filtered by block
// name), the work closest to it, in the same run. The title-block module's stand-in answers the
// title blocks and the utility module finds the frame at a point. Aim: collectRows within 5 times
// the window selections, in processor time of the two run in turns.
//
// For scale, a line before it sets collectRows beside the host's "_X" selection of the same
// references by block name, which reads each reference once and asks nothing of frames (about
// 40 to 50 times faster; no aim).
//
// Prints the times and their ratios, and the aim's verdict; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/texts/revision_lists.h"
#include "mavren/mv_load.h"

namespace {

constexpr int kFrames = 10;
constexpr int kRowsPerFrame = 200;
constexpr int kRows = kFrames * kRowsPerFrame;

void make(resbuf* list) {
  KvRbChain owned(list);
  if (kvdbEntMake(owned.get()) != RTNORM) std::abort();
}

// A complex object of owner "MVL" and the type with the members.
void object(const std::vector<const int64_t*>& members, const char* type, kds_name result) {
  MvlObjCollectReq request;
  for (const int64_t* m : members)
    if (!mvl_ssadd(request.ss, m, request.ss[0] || request.ss[1] ? -RTENAME : RTENAME)) std::abort();
  KvRbChain sort(kvutBuildList(RTSTR, type, RTNONE));
  request.sort = sort.get();
  request.owner = "MVL";
  if (mvl_objcollect(&request) != 1) std::abort();
  mvl_ssfree(request.ss);
  result[0] = request.result[0];
  result[1] = request.result[1];
}

// The lower left and upper right corners of frame f.
void frameCorners(int f, double lo[3], double hi[3]) {
  lo[0] = 1000.0 * f;
  lo[1] = lo[2] = hi[2] = 0;
  hi[0] = lo[0] + 900;
  hi[1] = 5.0 * kRowsPerFrame + 100;
}

// The title blocks' objects, one per frame.
std::vector<KvDbObjectId>& titles() {
  static std::vector<KvDbObjectId> ids;
  return ids;
}

// The title-block and utility modules' stand-ins, the row block "rev1" (a line and an attribute
// definition), 10 title blocks (a frame held by an object of type "SDF" and one of type "TIT")
// and 200 row objects inside each frame.
void drawing() {
  static bool made = [] {
    benchStartDocument();
    // Both loaded by the host, as in a session: each registers itself with the module loader.
    if (!kvrxDynamicLinker()->loadModule(KORV_BENCH_TITLE_MODULE, true)) std::abort();
    if (!kvrxDynamicLinker()->loadModule(KORV_BENCH_KNVUTIL15, true)) std::abort();
    if (!mv_load_GetMWLObject()->isModuleLoaded("KNVUTIL15")) std::abort();
    const double o[3] = {0, 0, 0}, e[3] = {40, 4, 0}, a[3] = {1, 1, 0};
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "rev1", 70, 2, 10, o, RTNONE));
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, o, 11, e, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTDEF", 8, "0", 10, a, 40, 1.0, 1, "", 3, "NR", 2, "MVL-REV-NR{2}", 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    for (int f = 0; f < kFrames; ++f) {
      double lo[3], hi[3];
      frameCorners(f, lo, hi);
      const double x0 = lo[0], x1 = hi[0], y1 = hi[1];
      const double p[4][3] = {{x0, 0, 0}, {x1, 0, 0}, {x1, y1, 0}, {x0, y1, 0}};
      make(kvutBuildList(RTDXF0, "LWPOLYLINE", 8, "0", 90, 4, 70, 1, 10, p[0], 10, p[1], 10, p[2], 10, p[3], RTNONE));
      kds_name frame, sdf, title;
      if (kvdbEntLast(frame) != RTNORM) std::abort();
      object({frame}, "SDF", sdf);
      object({frame}, "TIT", title);
      KvDbObjectId id;
      if (kvdbGetObjectId(id, title) != Kv::eOk) std::abort();
      titles().push_back(id);
      for (int r = 0; r < kRowsPerFrame; ++r) {
        const double at[3] = {x0 + 10, 5.0 * r + 10, 0};
        make(kvutBuildList(RTDXF0, "INSERT", 8, "0", 2, "rev1", 10, at, RTNONE));
        kds_name ref, row;
        if (kvdbEntLast(ref) != RTNORM) std::abort();
        // One row object for the reference, as the lists make them.
        object({ref}, "REV", row);
      }
    }
    return true;
  }();
  (void)made;
}

// The rows of every frame's list.
int collectRows() {
  int n = 0;
  for (KvDbObjectId title : titles()) {
    KvNvRevListImp list;
    list.setTitleId(title);
    kds_name ss;
    if (list.collectRows(ss, true, nullptr) != 1) return -1;
    n += benchSetLength(ss);
    mvl_ssfree(ss);
  }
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

// The host's answer to the question collectRows answers: for each frame, the references of the
// row block inside it (a window on the frame's corners).
int selectInFrames() {
  KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", 2, "rev1", RTNONE));
  int n = 0;
  for (int f = 0; f < kFrames; ++f) {
    double lo[3], hi[3];
    frameCorners(f, lo, hi);
    kds_name ss;
    if (kvedSSGet("_W", lo, hi, filter.get(), ss) != RTNORM) return -1;
    n += benchSetLength(ss);
    kvedSSFree(ss);
  }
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
  std::printf("revision rows: %d row objects in %d title frames\n", kRows, kFrames);
  std::printf("for scale: collectRows %.2f ms (best of five); host _X selection by block name %.2f ms; ratio %.2fx "
              "(no aim: it asks nothing of frames)\n",
              ours * 1e3, host * 1e3, ours / host);
  const CpuPair likeForLike = cpuPaired(counted(collectRows, kRows, "rows collected"),
                                        counted(selectInFrames, kRows, "references selected in the frames"));
  printCpuPair("like for like: collectRows", "host window selection by block name in each frame", likeForLike, 5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
