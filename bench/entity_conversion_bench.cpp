// The bridge module's entity conversions: 100,000 host entities of a generated drawing (lines,
// arcs, circles, ellipses, bulged lightweight and 2D polylines, splines, block references),
// each converted to a neutral entity and back to a new host entity, beside one kvdbEntGet of
// each in the same run. The conversion reads each entity and builds two objects of it, the read
// one list; the aim is within 4 times the reads.
//
// The two run in turns until each has taken a second of processor time, at least three runs
// each. Prints the times per run, the ratio and the aim's verdict; then runs the Google
// Benchmark cases. No options besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_entget.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

constexpr int kEntities = 100000;
KvDbDatabase* g_db = nullptr;
std::vector<KvDbObjectId> g_ids;

KvDbEntity* makeEntity(int i, KvDbObjectId block) {
  const double x = i % 1000, y = i / 1000;
  switch (i % 8) {
    case 0: return new KvDbLine({x, y, 0}, {x + 0.5, y + 0.25, 0});
    case 1: return new KvDbArc({x, y, 0}, 0.4, 0.2, 2.5);
    case 2: return new KvDbCircle({x, y, 0}, 0.3);
    case 3: return new KvDbEllipse({x, y, 0}, KvGeVector3d::kZAxis, {0.4, 0.1, 0}, 0.5, 0.3, 5.0);
    case 4: {
      auto* pl = new KvDbPolyline;
      for (unsigned k = 0; k < 6; ++k) pl->addVertexAt(k, {x + 0.1 * k, y + 0.05 * (k % 2)}, k % 2 ? 0.3 : 0);
      return pl;
    }
    case 5: return new KvDb2dPolyline;  // vertices join once it is in the drawing
    case 6:
      return new KvDbSpline(3, false, false, false, {{x, y, 0}, {x + 0.2, y + 0.4, 0}, {x + 0.5, y - 0.1, 0}, {x + 0.8, y + 0.3, 0}, {x + 1, y, 0}},
                            {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0, 0);
    default: return new KvDbBlockReference({x, y, 0}, block);
  }
}

void drawing() {
  if (g_db) return;
  g_db = new KvDbDatabase;
  kvdbSetWorkingDatabase(g_db);
  KvDbBlockTable* table = nullptr;
  if (g_db->getSymbolTable(table, KvDb::kForWrite) != Kv::eOk) std::abort();
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("MARK");
  KvDbObjectId block;
  if (table->add(block, rec) != Kv::eOk) std::abort();
  rec->appendKvDbEntity(new KvDbCircle({0, 0, 0}, 0.1));
  rec->close();
  table->close();
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, g_db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (int i = 0; i < kEntities; ++i) {
    KvDbEntity* e = makeEntity(i, block);
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, e) != Kv::eOk) std::abort();
    if (auto* p2 = KvDb2dPolyline::cast(e))
      for (int k = 0; k < 6; ++k)
        p2->appendVertex(new KvDb2dVertex({i % 1000 + 0.1 * k, i / 1000 + 0.05 * (k % 2), 0}, k % 2 ? 0.3 : 0));
    e->close();
    g_ids.push_back(id);
  }
  space->close();
}

int readAll() { return benchEntGetEach(g_ids); }

int convertAll() {
  int n = 0;
  for (KvDbObjectId id : g_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(e.get()));
    if (!neutral) continue;
    std::unique_ptr<KvDbEntity> back(MvCast::from(neutral.get(), g_db, KvDb2dPolyline::cast(e.get()) ? 1 : 0));
    n += back ? 1 : 0;
  }
  return n;
}

void BM_EntGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_EntGet)->Unit(benchmark::kMillisecond);

void BM_ConvertBothWays(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(convertAll());
}
BENCHMARK(BM_ConvertBothWays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const CpuPair p = cpuPaired(counted(convertAll, kEntities, "entities converted"),
                              counted(readAll, kEntities, "entities read"));
  std::printf("entity conversion: %d entities of 8 kinds, host to neutral to host\n", kEntities);
  printCpuPair("MvCast both ways", "kvdbEntGet of each", p, 4);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
