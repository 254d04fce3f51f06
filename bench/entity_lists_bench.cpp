// Entity lists and neutral entities: 100,000 entity lists of a generated drawing (lines, arcs,
// circles, ellipses, bulged lightweight and 2D polylines, the old-style ones with their framed
// vertices), each read into a neutral entity and filed back out as a list through the main
// module's export, bound at run time, beside one kvdbEntGet of each entity in the same run. The
// aim is within 5 times the reads.
//
// Prints both processor times per run (the two run in turn until each has taken two seconds),
// their ratio and the aim; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_entget.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/blocks/blocks_services.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

constexpr int kEntities = 100000;
KvDbDatabase* g_db = nullptr;
std::vector<KvDbObjectId> g_ids;
std::vector<KvRbChain> g_lists;

KvDbEntity* makeEntity(int i) {
  const double x = i % 1000, y = i / 1000;
  switch (i % 6) {
    case 0: return new KvDbLine({x, y, 0}, {x + 0.5, y + 0.25, 0});
    case 1: return new KvDbArc({x, y, 0}, 0.4, 0.2, 2.5);
    case 2: return new KvDbCircle({x, y, 0}, 0.3);
    case 3: return new KvDbEllipse({x, y, 0}, KvGeVector3d::kZAxis, {0.4, 0.1, 0}, 0.5, 0.3, 5.0);
    case 4: {
      auto* pl = new KvDbPolyline;
      for (unsigned k = 0; k < 6; ++k) pl->addVertexAt(k, {x + 0.1 * k, y + 0.05 * (k % 2)}, k % 2 ? 0.3 : 0);
      return pl;
    }
    default: return new KvDb2dPolyline;  // vertices join once it is in the drawing
  }
}

void drawing() {
  if (g_db) return;
  // The main module registers under its key, as it does when the host starts it.
  if (!mv_load_GetMWLObject()->registerModule("MAVREN15", GetModuleHandleA("korvm.kvx"))) std::abort();
  g_db = new KvDbDatabase;
  kvdbSetWorkingDatabase(g_db);
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, g_db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (int i = 0; i < kEntities; ++i) {
    KvDbEntity* e = makeEntity(i);
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, e) != Kv::eOk) std::abort();
    if (auto* p2 = KvDb2dPolyline::cast(e))
      for (int k = 0; k < 6; ++k)
        p2->appendVertex(new KvDb2dVertex({i % 1000 + 0.1 * k, i / 1000 + 0.05 * (k % 2), 0}, k % 2 ? 0.3 : 0));
    e->close();
    g_ids.push_back(id);
  }
  space->close();
  // The lists as the main module hands them to the bridge (old-style polylines with their
  // vertices framed behind the handle).
  for (KvDbObjectId id : g_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    resbuf* list = nullptr;
    if (!e || !mvl_kvdbEntityToRb(e.get(), &list)) std::abort();
    g_lists.emplace_back(list);
  }
}

int readAll() { return benchEntGetEach(g_ids); }

int convertAll() {
  int n = 0;
  for (const KvRbChain& list : g_lists) {
    MvDbEntity* e = nullptr;
    if (!MvCast::convert(list.get(), e)) continue;
    std::unique_ptr<MvDbEntity> neutral(e);
    resbuf* back = nullptr;
    n += MvCast::convert(neutral.get(), back) ? 1 : 0;
    KvRbChain owned(back);
  }
  return n;
}

void BM_EntGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_EntGet)->Unit(benchmark::kMillisecond);

void BM_ListsBothWays(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(convertAll());
}
BENCHMARK(BM_ListsBothWays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const CpuPair p =
      cpuPaired(counted(convertAll, kEntities, "lists converted"), counted(readAll, kEntities, "entities read"), 2.0);
  std::printf("entity lists: %d lists of 6 kinds, list to neutral to list\n", kEntities);
  printCpuPair("MvCast lists both ways", "kvdbEntGet", p, 5);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
