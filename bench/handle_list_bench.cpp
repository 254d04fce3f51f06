// Handle lists over 100,000 lines of which 102,000 memberships make 1,000 complex objects, each
// with 102 members (100 on its carrier, 2 on an extension entity; neighbouring objects share two
// members):
// - mvl_hand_create + mvl_hand_getobj + mvl_hand_iscomplete + mvl_hand_free over every line,
//   beside fetching every line's list with the same four applications through kvdbEntGetX;
// - looking every line up by name in the list, beside a std::unordered_map of the same names;
// - freeing the list, beside building it.
// Aims: the list's four steps within 2 times the fetch (the rest is grouping what was fetched);
// the look-up within 2 times the hash map; the free at most a tenth of the building.
//
// Each pair runs in turns until each side has taken 0.6 s, 0.5 s and 0.2 s of processor time
// (the look-ups ten passes a run); prints the times per run, the ratios and each aim's verdict;
// then runs the Google Benchmark cases. No options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_manager.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kObjects = 1000;
constexpr int kMembers = 102;

KvDbObjectIdArray s_ids;
std::vector<std::vector<int64_t>> s_names;

void drawing() {
  static bool made = [] {
    benchStartDocument();
    for (const KvDbObjectId& id : benchAddLines(kEntities)) {
      s_ids.push_back(id);
      kds_name n = {0, 0};
      kvdbGetKdsName(n, id);
      s_names.push_back({n[0], n[1]});
    }
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    for (int i = 0; i < kObjects; ++i) {
      KvNvObjIdArray members;
      for (int k = 0; k < kMembers; ++k) members.push_back(s_ids[static_cast<size_t>((i * 100 + k) % kEntities)]);
      std::unique_ptr<KvNvObjObject> o(mgr->createComplexObject(members, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 1, 0, 0));
      if (!o) std::abort();
    }
    return true;
  }();
  (void)made;
}

MvlHandList* build() {
  MvlHandCreateReq request;
  request.ids = &s_ids;
  request.poolHint = kEntities;
  MvlHandList* list = mvl_hand_create(&request);
  if (!list) std::abort();
  return list;
}

// The list with the objects of its entities and their completeness; answers the complete objects.
int handleList() {
  MvlHandList* list = build();
  MvlHandEntity* objects = nullptr;
  MvlHandEntity* incomplete = nullptr;
  if (mvl_hand_getobj(list, 0, &objects) != 1 || mvl_hand_iscomplete(list, 0, &objects, &incomplete) != 1) std::abort();
  int n = 0;
  for (MvlHandEntity* o = objects; o; o = o->nextObject) ++n;
  mvl_hand_free(list, 0);
  return n;
}

int fetchAll() {
  std::string apps;
  for (const char* name : {"MVLOLIS", "MVLOREF", "MVLOENT", "MVLODEF"}) {
    char id[32];
    mvl_xdata_appidname(name, "13", 0, id);
    apps += apps.empty() ? id : std::string(",") + id;
  }
  KvRbChain pattern(kvutBuildList(RTSTR, apps.c_str(), 0));
  int withData = 0;
  for (const auto& n : s_names) {
    KvRbChain list(kvdbEntGetX(n.data(), pattern.get()));
    for (resbuf* r = list.get(); r; r = r->next)
      if (r->restype == 1001) {
        ++withData;
        break;
      }
  }
  return withData;
}

MvlHandList* s_list = nullptr;
std::unordered_map<int64_t, const std::vector<int64_t>*> s_map;

// Ten passes over every name, so that one run outlasts the machine's disturbances.
constexpr int kPasses = 10;

int lookUpList() {
  int found = 0;
  for (int pass = 0; pass < kPasses; ++pass)
    for (const auto& n : s_names) found += mvl_hand_getentenam(s_list, n.data()) != nullptr;
  return found / kPasses;
}

int lookUpMap() {
  int found = 0;
  for (int pass = 0; pass < kPasses; ++pass)
    for (const auto& n : s_names) found += s_map.find(n[0]) != s_map.end();
  return found / kPasses;
}

void BM_HandleList(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(handleList());
}
BENCHMARK(BM_HandleList)->Unit(benchmark::kMillisecond);

void BM_LookUp(benchmark::State& state) {
  drawing();
  if (!s_list) s_list = build();
  for (auto _ : state) benchmark::DoNotOptimize(lookUpList());
}
BENCHMARK(BM_LookUp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  std::printf("handle list: %d entities, %d complex objects of %d members\n", kEntities, kObjects, kMembers);
  printCpuPair("create + getobj + iscomplete + free", "kvdbEntGetX of every entity",
               cpuPaired(counted(handleList, kObjects, "found"), counted(fetchAll, kEntities, "found"), 0.6), 2);
  s_list = build();
  for (const auto& n : s_names) s_map.emplace(n[0], &n);
  CpuPair byName = cpuPaired(counted(lookUpList, kEntities, "found"), counted(lookUpMap, kEntities, "found"), 0.5);
  byName.ours /= kPasses;
  byName.ref /= kPasses;
  printCpuPair("look-up of every entity by name", "std::unordered_map", byName, 2);
  mvl_hand_free(s_list, 0);
  s_list = nullptr;
  MvlHandList* list = nullptr;
  const CpuPair made = cpuPaired([&] { list = build(); }, [&] { mvl_hand_free(list, 0); }, 0.2);
  std::printf("free: %.2f ms; create: %.2f ms; %.0f%% of building (aim: at most 10%%: %s), processor time over %d "
              "runs each\n",
              made.ref * 1e3, made.ours * 1e3, 100 * made.ref / made.ours, verdict(made.ref <= 0.1 * made.ours),
              made.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
