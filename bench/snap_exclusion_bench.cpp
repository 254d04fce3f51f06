// The exclude-entities snap filter's query for a line two block references deep, with the six
// default filters of a new drawing, beside the least the query must do: opening the entities
// of the same path and reading their layers, in the same run. The aim: at most 5 times that.
//
// Each side runs N calls at a time (--calls N, 20,000 by default), the two in turns, until each
// has taken a second of processor time: one pass of some milliseconds, as the ratio was first
// taken, moves by a fifth between runs on a busy machine. Prints the times per run, the ratio
// and the aim's verdict; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/config_schema.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_settings_dict.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

std::vector<KvDbObjectId> g_path;  // outermost reference first, the line last

// A block B with a line on layer "8", a block C with a reference of B, a reference of C in model
// space; the drawing's default filters loaded by a command's first point request.
void drawing() {
  static bool made = [] {
    mvl_cfgapp_reg("mvl", mvl_cfg_schema);
    initKvMeClasses("korvm.kvx");
    benchStartDocument();
    KvDbDatabase* db = kvdbWorkingDatabase();
    {
      KvDbObjectPointer<KvDbLayerTable> layers(db->layerTableId(), KvDb::kForWrite);
      auto* rec = new KvDbLayerTableRecord;
      rec->setName("8");
      layers->add(rec);
      rec->close();
    }
    auto block = [&](const char* name, KvDbEntity* e, KvDbObjectId& member) {
      KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
      auto* rec = new KvDbBlockTableRecord;
      rec->setName(name);
      KvDbObjectId id;
      if (blocks->add(id, rec) != Kv::eOk || rec->appendKvDbEntity(member, e) != Kv::eOk) std::abort();
      e->close();
      rec->close();
      return id;
    };
    auto* line = new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
    line->setLayer("8");
    KvDbObjectId lineId, refBId, refCId;
    const KvDbObjectId b = block("B", line, lineId);
    const KvDbObjectId c = block("C", new KvDbBlockReference(KvGePoint3d(0, 0, 0), b), refBId);
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
    auto* refC = new KvDbBlockReference(KvGePoint3d(0, 0, 0), c);
    if (ms->appendKvDbEntity(refCId, refC) != Kv::eOk) std::abort();
    refC->close();
    g_path = {refCId, refBId, lineId};
    kvedRunInputLine("LINE 0,0 1,1 ", false);
    if (!KvNvSnapFilterList::current() || KvNvSnapFilterList::current()->filters().size() != 6) std::abort();
    return true;
  }();
  (void)made;
}

long queries(long calls) {
  const KvNvSnapFilterList* list = KvNvSnapFilterList::current();
  const std::vector<KvRxClass*> none;
  long excluded = 0;
  for (long i = 0; i < calls; ++i) excluded += list->excludes(g_path, 0, none);
  return excluded;
}

// Opening each entity of the path and reading its layer's name.
long layersOfThePath(long calls) {
  long length = 0;
  for (long i = 0; i < calls; ++i)
    for (KvDbObjectId id : g_path) {
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      KvDbObjectPointer<KvDbLayerTableRecord> layer(e->layerId(), KvDb::kForRead);
      length += static_cast<long>(std::strlen(layer->getName()));
    }
  return length;
}

void sideBySide(long calls) {
  drawing();
  const CpuPair p = cpuPaired(
      [calls] {
        const long excluded = queries(calls);
        if (excluded != calls) {
          std::fprintf(stderr, "excluded %ld of %ld\n", excluded, calls);
          std::exit(1);
        }
      },
      [calls] {
        if (layersOfThePath(calls) <= 0) std::exit(1);
      });
  std::printf("%ld calls a run, a line two references deep\n", calls);
  printCpuPair("the exclusion query", "opening the path and its layers", p, 5);
}

void BM_LayersOfThePath(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(layersOfThePath(1000));
}
BENCHMARK(BM_LayersOfThePath)->Unit(benchmark::kMicrosecond);

void BM_ExclusionQuery(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(queries(1000));
}
BENCHMARK(BM_ExclusionQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  long calls = 20000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) calls = std::atol(argv[++i]);
    else rest.push_back(argv[i]);
  }
  sideBySide(calls > 0 ? calls : 1);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
