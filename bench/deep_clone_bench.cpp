// The deep clone of 10,000 entities with extended data (lines naming themselves by handle)
// into the model space, beside making the same entities from their entity lists with the
// host's kvdbEntMake. Aim: the clone not slower than the making (it copies the objects as they
// are, where the making reads every list).
//
// Each round clones and makes in a new drawing of the 10,000 lines (made outside the times, so
// that the copies of earlier rounds neither fill the memory nor slow the later ones), until each
// side has taken a second of processor time; prints the times per run, the ratio and the aim's
// verdict; then runs the Google Benchmark cases (ten iterations, each in a new drawing). No
// options.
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

Drawing* g_drawing = nullptr;

// A new drawing of the sources in place of the one before.
void freshDrawing() {
  Drawing* old = g_drawing;
  g_drawing = [] {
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
  if (old) {
    delete old->db;
    delete old;
  }
}

Drawing& drawing() {
  if (!g_drawing) freshDrawing();
  kvdbSetWorkingDatabase(g_drawing->db);
  return *g_drawing;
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

// A run, each iteration in a new drawing made outside the time.
void BM_NewDrawing(benchmark::State& state, int (*run)()) {
  for (auto _ : state) {
    state.PauseTiming();
    freshDrawing();
    state.ResumeTiming();
    benchmark::DoNotOptimize(run());
  }
}
BENCHMARK_CAPTURE(BM_NewDrawing, DeepClone, deepClone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_NewDrawing, EntMake, makeFromLists)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  std::printf("deep clone: %d lines with extended data\n", kEntities);
  printCpuPair("deepCloneObjects", "kvdbEntMake of their lists",
               cpuPairedAfter(freshDrawing, counted(deepClone, kEntities, "cloned"),
                              counted(makeFromLists, kEntities, "made")),
               1);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
