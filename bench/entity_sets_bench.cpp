// The bridge module's set conversions: a selection set of 100,000 entities of a generated
// drawing (lines, circles, arcs, texts) converted to object ids, the ids to neutral entities,
// and these to new entities of another drawing's model space in one call; beside the same
// copy made with the host's entity lists: each member of the set read (kvedSSName,
// kvdbEntGet) and made again in the other drawing (kvdbEntMake). Both read every entity of the
// set and make it anew in the other drawing; ours passes each through its neutral entity on the
// way. The aim is within 3 times the list copy.
//
// Prints both times (processor time per run, the two run in turn until each has taken two
// seconds), their ratio and the aim's verdict; then runs the Google Benchmark cases (three
// iterations each). No options besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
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

// The reference: every member of the set read as its list and made again, from the list, in
// the target drawing.
int copyByLists() {
  int32_t length = 0;
  if (kvedSSLength(g_set, &length) != RTNORM) std::abort();
  kvdbSetWorkingDatabase(g_target);
  int n = 0;
  for (int32_t i = 0; i < length; ++i) {
    kds_name name;
    if (kvedSSName(g_set, i, name) != RTNORM) std::abort();
    KvRbChain list(kvdbEntGet(name));
    if (list && kvdbEntMake(list.get()) == RTNORM) ++n;
  }
  kvdbSetWorkingDatabase(g_db);
  return n;
}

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

void BM_CopyByLists(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(copyByLists());
}
BENCHMARK(BM_CopyByLists)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SetToNeutralToDrawing(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(convertAll());
}
BENCHMARK(BM_SetToNeutralToDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  const CpuPair pair = cpuPaired(counted(convertAll, kEntities, "entities converted"),
                                 counted(copyByLists, kEntities, "entities copied"), 2.0);
  std::printf("entity sets: a selection set of %d entities of 4 kinds to ids, neutral entities and new entities\n",
              kEntities);
  printCpuPair("MvCast set to drawing", "kvdbEntGet and kvdbEntMake of each member", pair, 3);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
