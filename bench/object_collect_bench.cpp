// The object manager over 100,000 entities of which 2,000 are tagged simple objects (1,000 with
// the types LEADER and CHAB of the owner MVL, 1,000 with LEADER alone), two comparisons, each
// with its aim:
// - collectObjectsRaw by scan for the pairs (MVL, LEADER) and (MVL, CHAB), beside the host's
//   "_X" selections with the same extended-data filters. Aim: not slower than the selections
//   (ratio at most 1): both read the extended data of every entity once, and a caller who finds
//   the manager slower would select instead.
// - resolving the kind of every entity, beside fetching every entity's list with all its
//   extended data (kvdbEntGetX with "*"). Aim: at most half of the fetch (ratio 0.5): a kind is
//   read from the object's extended data alone and must not cost a whole list.
//
// Processor time per run of each pair run in turn (a second each for the first, 0.3 s each for
// the second, whose runs take some milliseconds), each run checked to find every object; then
// the Google Benchmark cases.
//
//   object_collect_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"
#include "korvm/objects/obj_manager.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kTagged = 2000;
constexpr int kWithBoth = kTagged / 2;

std::vector<KvDbObjectId> s_ids;

void drawing() {
  static bool made = [] {
    benchStartDocument();
    s_ids = benchAddLines(kEntities);
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    const int step = kEntities / kTagged;
    for (int i = 0; i < kTagged; ++i) {
      KvNvObjTextArray owners = {"MVL"}, types = {"LEADER"};
      if (i < kWithBoth) {
        owners.push_back("MVL");
        types.push_back("CHAB");
      }
      std::unique_ptr<KvNvObjObject> o(
          mgr->createSimpleObject(s_ids[static_cast<size_t>(i * step)], owners, types, {}, nullptr, nullptr, 0, 0));
      if (!o) std::abort();
    }
    return true;
  }();
  (void)made;
}

int managerCollect() {
  const KvNvObjTextArray owners = {"MVL"}, types = {"LEADER", "CHAB"};
  KvNvObjObjectArray* out = nullptr;
  mvl_obj_getobjectmgr()->collectObjectsRaw(&out, &owners, &types, KVNV_OBJ_ANY_HIERARCHY, 2);
  const int n = out ? out->length() : 0;
  delete out;
  return n;
}

int hostSelect(const char* app) {
  KvRbChain filter(kvutBuildList(-3, 1001, app, 0));
  kds_name ss;
  const int st = kvedSSGet("_X", nullptr, nullptr, filter.get(), ss);
  filter.reset();
  if (st != RTNORM) return 0;
  int32_t n = 0;
  kvedSSLength(ss, &n);
  kvedSSFree(ss);
  return n;
}

int hostCollect() {
  hostSelect("MAVREN_MVLOBJ-L-LEADER_13");
  return hostSelect("MAVREN_MVLOBJ-L-CHAB_13") == kWithBoth ? kWithBoth : -1;
}

int resolveKinds() {
  int objects = 0;
  for (KvDbObjectId id : s_ids) {
    KvNvObjObjectImpl h(id);
    int kind = 0;
    if (h.getKind(kind) == 0 && kind != KVNV_OBJ_KIND_NONE) ++objects;
  }
  return objects;
}

int fetchAll() {
  KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
  int objects = 0;
  for (KvDbObjectId id : s_ids) {
    kds_name n = {id.asOldId(), 0};
    KvRbChain list(kvdbEntGetX(n, apps.get()));
    for (resbuf* r = list.get(); r; r = r->next)
      if (r->restype == 1001) {
        ++objects;
        break;
      }
  }
  return objects;
}

void BM_ManagerCollect(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(managerCollect());
}
BENCHMARK(BM_ManagerCollect)->Unit(benchmark::kMillisecond);

void BM_ResolveKinds(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(resolveKinds());
}
BENCHMARK(BM_ResolveKinds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const CpuPair collect =
      cpuPaired(counted(managerCollect, kWithBoth, "found"), counted(hostCollect, kWithBoth, "found"), 1.0);
  const CpuPair kinds = cpuPaired(counted(resolveKinds, kTagged, "found"), counted(fetchAll, kTagged, "found"), 0.3);
  std::printf("object collect: %d entities, %d tagged objects\n", kEntities, kTagged);
  std::printf("collectObjectsRaw: %.2f ms; two \"_X\" selections with the filter: %.2f ms; ratio %.2f (aim: not slower "
              "than the selections: %s), processor time over %d runs each\n",
              collect.ours * 1e3, collect.ref * 1e3, collect.ratio(), verdict(collect.ratio() <= 1), collect.runs);
  std::printf("kind of every entity: %.2f ms; kvdbEntGetX of every entity: %.2f ms; ratio %.2f (aim: at most 0.5: "
              "%s), processor time over %d runs each\n",
              kinds.ours * 1e3, kinds.ref * 1e3, kinds.ratio(), verdict(kinds.ratio() <= 0.5), kinds.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
