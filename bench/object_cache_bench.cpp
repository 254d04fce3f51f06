// The drawing's object cache over 100,000 entities with 2,000 complex objects (a quarter each of
// (MVL, LEADER), (MVF, SHCL), (MVL, LEADER) + (MVF, CHA) and (MVF, SHA)):
// - collect with the type pattern "SH*" of the owner "MVF" through the cache, beside matching
//   the same objects by reading their types from their extended data (a handle per carrier and
//   its getTypes). Aim: the cache at least 10 times faster, the reason it is kept.
//
// The two run in turns until each has taken a second of processor time, a run of ours being
// 20 collects (one is half a millisecond); prints the times per collect, how many times faster
// the cache is and the aim's verdict; then runs the Google Benchmark cases. No options.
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
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_manager.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kObjects = 2000;
constexpr int kMatching = kObjects / 2;

std::vector<KvDbObjectId> s_carriers;
const KvNvObjTextArray kOwners = {"MVF"}, kTypes = {"SH*"};

void drawing() {
  static bool made = [] {
    benchStartDocument();
    const std::vector<KvDbObjectId> lines = benchAddLines(kEntities);
    if (!currentObjData()) std::abort();
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    const int step = kEntities / kObjects;
    for (int i = 0; i < kObjects; ++i) {
      KvNvObjTextArray owners, types;
      switch (i % 4) {
        case 0: owners = {"MVL"}, types = {"LEADER"}; break;
        case 1: owners = {"MVF"}, types = {"SHCL"}; break;
        case 2: owners = {"MVL", "MVF"}, types = {"LEADER", "CHA"}; break;
        default: owners = {"MVF"}, types = {"SHA"}; break;
      }
      std::unique_ptr<KvNvObjObject> o(mgr->createComplexObject({lines[static_cast<size_t>(i * step)]}, owners, types,
                                                                {}, nullptr, nullptr, 1, 0, 0));
      if (!o) std::abort();
      s_carriers.push_back(o->objectId());
    }
    return true;
  }();
  (void)made;
}

int cacheCollect() {
  KvNvObjObjectArray* out = nullptr;
  currentObjData()->collect(&out, &kOwners, &kTypes, KVNV_OBJ_ANY_HIERARCHY, 0);
  const int n = out ? out->length() : 0;
  delete out;
  return n;
}

// The same match with every carrier's types read from its extended data.
int readTypes() {
  KvNvObjObjectArrayImpl out;
  for (KvDbObjectId id : s_carriers) {
    auto* object = new KvNvObjObjectImpl(id);
    KvNvObjTextArray owners, types;
    bool match = false;
    if (object->getTypes(owners, types) == 0)
      for (size_t j = 0; j < types.size() && j < owners.size() && !match; ++j)
        match = kvutWcMatch(types[j].c_str(), kTypes[0].c_str()) == RTNORM &&
                kvutWcMatch(owners[j].c_str(), kOwners[0].c_str()) == RTNORM;
    if (match) out.appendObject(object);
    else delete object;
  }
  return out.length();
}

void BM_CacheCollect(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(cacheCollect());
}
BENCHMARK(BM_CacheCollect)->Unit(benchmark::kMillisecond);

void BM_ReadTypes(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(readTypes());
}
BENCHMARK(BM_ReadTypes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  constexpr int kCollects = 20;
  const auto collectOnce = counted(cacheCollect, kMatching, "found");
  CpuPair p = cpuPaired(
      [&] {
        for (int i = 0; i < kCollects; ++i) collectOnce();
      },
      counted(readTypes, kMatching, "found"));
  p.ours /= kCollects;
  std::printf("object cache: %d entities, %d complex objects, %d matching (MVF, SH*)\n", kEntities, kObjects,
              kMatching);
  std::printf("collect through the cache: %.3f ms; types read from the extended data: %.2f ms; %.1fx faster (aim: "
              "at least 10x: %s), processor time over %d runs each\n",
              p.ours * 1e3, p.ref * 1e3, p.ref / p.ours, verdict(p.ref >= 10 * p.ours), p.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
