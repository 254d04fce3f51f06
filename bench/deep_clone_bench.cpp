// The deep clone of 10,000 entities with extended data (lines naming themselves by handle)
// into the model space, beside making the same entities from their entity lists with the
// host's kvdbEntMake in the same run.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"

namespace {

constexpr int kEntities = 10000;

struct Drawing {
  KvDbDatabase* db = nullptr;
  KvDbObjectIdArray ids;
  std::vector<KvRbChain> lists;  // each source's entity list with its extended data
};

Drawing& drawing() {
  static Drawing* d = [] {
    auto* r = new Drawing;
    r->db = new KvDbDatabase;
    kvdbSetWorkingDatabase(r->db);
    if (kvdbRegApp("KORVBENCH") != RTNORM) std::abort();
    for (int i = 0; i < kEntities; ++i) {
      const double a[3] = {static_cast<double>(i), 0, 0}, b[3] = {static_cast<double>(i), 1, 0};
      KvRbChain line(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, a, 11, b, RTNONE));
      kds_name e = {0, 0};
      if (kvdbEntMakeX(line.get(), e) != RTNORM) std::abort();
      KvDbObjectId id;
      kvdbGetObjectId(id, e);
      KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForWrite);
      KvRbChain xd(kvutBuildList(1001, "KORVBENCH", 1005, id.handle().text().c_str(), 1000, "part", 1040, 1.5, RTNONE));
      if (!ent || ent->setXData(xd.get()) != Kv::eOk) std::abort();
      r->ids.append(id);
    }
    KvRbChain apps(kvutBuildList(RTSTR, "KORVBENCH", RTNONE));
    for (const KvDbObjectId& id : r->ids) {
      kds_name e = {id.asOldId(), 0};
      resbuf* head = kvdbEntGetX(e, apps.get());
      // A made entity takes no name, handle or owner of the source's.
      for (resbuf** link = &head; *link;) {
        const int code = (*link)->restype;
        if (code == -1 || code == 5 || code == 330) kvutDropRbs(link, (*link)->next);
        else link = &(*link)->next;
      }
      KvRbChain kept(head);
      r->lists.push_back(std::move(kept));
    }
    return r;
  }();
  kvdbSetWorkingDatabase(d->db);
  return *d;
}

int deepClone() {
  Drawing& d = drawing();
  KvDbIdMapping map;
  if (d.db->deepCloneObjects(d.ids, d.db->modelSpaceId(), map, KvDb::kDcCopy) != Kv::eOk) return -1;
  return map.size();
}

int makeFromLists() {
  Drawing& d = drawing();
  int n = 0;
  for (const KvRbChain& list : d.lists) n += kvdbEntMake(list.get()) == RTNORM ? 1 : 0;
  return n;
}

void BM_DeepClone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(deepClone());
}
BENCHMARK(BM_DeepClone)->Unit(benchmark::kMillisecond);

void BM_EntMake(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeFromLists());
}
BENCHMARK(BM_EntMake)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  double cloned = bestOfFiveCounted(deepClone, kEntities, "cloned");
  double made = bestOfFiveCounted(makeFromLists, kEntities, "made");
  std::printf("deep clone: %d lines with extended data\n", kEntities);
  std::printf("deepCloneObjects: %.2f ms; kvdbEntMake of their lists: %.2f ms; ratio %.2fx\n", cloned * 1e3,
              made * 1e3, cloned / made);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
