// The bridge module's set conversions: a selection set of 100,000 entities of a generated
// drawing (lines, circles, arcs, texts) converted to object ids, the ids to neutral entities,
// and these to new entities of another drawing's model space in one call; beside one
// kvdbEntGet of each entity in the same run. The aim is within 5 times the reads.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_entget.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

constexpr int kEntities = 100000;
KvDbDatabase* g_db = nullptr;
KvDbDatabase* g_target = nullptr;
KvArray<KvDbObjectId> g_ids;
kds_name g_set = {0, 0};

KvDbEntity* makeEntity(int i) {
  const double x = i % 1000, y = i / 1000;
  switch (i % 4) {
    case 0: return new KvDbLine({x, y, 0}, {x + 0.5, y + 0.25, 0});
    case 1: return new KvDbCircle({x, y, 0}, 0.3);
    case 2: return new KvDbArc({x, y, 0}, 0.4, 0.2, 2.5);
    default: return new KvDbText({x, y, 0}, "Pos", 0.2, 0.5);
  }
}

void drawing() {
  if (g_db) return;
  g_db = new KvDbDatabase;
  g_target = new KvDbDatabase;
  kvdbSetWorkingDatabase(g_db);
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, g_db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (int i = 0; i < kEntities; ++i) {
    KvDbEntity* e = makeEntity(i);
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, e) != Kv::eOk) std::abort();
    e->close();
    g_ids.append(id);
  }
  space->close();
  if (!MvCast::convert(g_ids, g_set)) std::abort();
}

int readAll() { return benchEntGetEach(g_ids); }

// The set to ids, to neutral entities, to new entities of the target drawing.
int convertAll() {
  KvArray<KvDbObjectId> ids;
  MvArray<MvDbEntity*> neutral;
  KvMeIdSet made;
  if (!MvCast::convert(g_set, ids) || !MvCast::convert(ids, neutral, true) ||
      !MvCast::convert(neutral, made, KvDbObjectId(), g_target))
    std::abort();
  for (MvDbEntity* e : neutral) delete e;
  return made.length();
}

void BM_EntGet(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_EntGet)->Unit(benchmark::kMillisecond);

void BM_SetToNeutralToDrawing(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(convertAll());
}
BENCHMARK(BM_SetToNeutralToDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const double read = bestOfFiveCounted(readAll, kEntities, "entities read");
  const double converted = bestOfFiveCounted(convertAll, kEntities, "entities converted");
  std::printf("entity sets: a selection set of %d entities of 4 kinds to ids, neutral entities and new entities\n",
              kEntities);
  std::printf("MvCast set to drawing: %.1f ms; kvdbEntGet: %.1f ms; ratio %.2fx\n", converted * 1e3, read * 1e3,
              converted / read);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
