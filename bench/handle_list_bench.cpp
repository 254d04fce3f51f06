// Handle lists over 100,000 lines of which 102,000 memberships make 1,000 complex objects, each
// with 102 members (100 on its carrier, 2 on an extension entity; neighbouring objects share two
// members):
// - mvl_hand_create + mvl_hand_getobj + mvl_hand_iscomplete + mvl_hand_free over every line,
//   beside fetching every line's list with the same four applications through kvdbEntGetX;
// - looking every line up by name in the list, beside a std::unordered_map of the same names;
// - freeing the list, beside building it.
//
// Prints the times (best of five) and their ratios; then runs the Google Benchmark cases.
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
  const double lists = bestOfFiveCounted(handleList, kObjects, "found");
  const double fetch = bestOfFiveCounted(fetchAll, kEntities, "found");
  s_list = build();
  for (const auto& n : s_names) s_map.emplace(n[0], &n);
  const double byName = bestOfFiveCounted(lookUpList, kEntities, "found");
  const double byMap = bestOfFiveCounted(lookUpMap, kEntities, "found");
  double building = 1e9, freeing = 1e9;
  for (int i = 0; i < 5; ++i) {
    MvlHandList* list = nullptr;
    building = std::min(building, bestOf(1, [&] { list = build(); }));
    freeing = std::min(freeing, bestOf(1, [&] { mvl_hand_free(list, 0); }));
  }
  std::printf("handle list: %d entities, %d complex objects of %d members\n", kEntities, kObjects, kMembers);
  std::printf("create + getobj + iscomplete + free: %.2f ms; kvdbEntGetX of every entity: %.2f ms; ratio %.2fx\n",
              lists * 1e3, fetch * 1e3, lists / fetch);
  std::printf("look-up of every entity by name: %.2f ms; std::unordered_map: %.2f ms; ratio %.2fx\n",
              byName * 1e3 / kPasses, byMap * 1e3 / kPasses, byName / byMap);
  std::printf("free: %.2f ms; create: %.2f ms; %.0f%% of building\n", freeing * 1e3, building * 1e3,
              100 * freeing / building);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
