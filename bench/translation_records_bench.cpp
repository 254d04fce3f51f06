// Stripping every translation record of a drawing (mvl_tra_remove without an entity) over
// 100,000 texts, a tenth of them carrying records, beside a walk of the same entities with the
// host's next-entity and entity-list calls (kvdbEntNext, kvdbEntGet). Aim: not slower than the
// walk (ratio at most 1): the strip visits every entity as the walk does but needs only its
// extended data, and writes a tenth of them.
//
// Processor time per run of the two run in turn until each has taken a second in all; the
// records are put back before each strip and the texts checked to carry none after it, both
// untimed. Then the Google Benchmark cases.
//
//   translation_records_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/rb_list.h"
#include "korvm/texts/translation_records.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kEveryWithRecord = 10;
const char kApp[] = "MAVREN_MVLTRA_14";

std::vector<KvDbObjectId>& texts() {
  static std::vector<KvDbObjectId> ids = [] {
    benchStartDocument();
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    std::vector<KvDbObjectId> made;
    made.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      auto* text = new KvDbText(KvGePoint3d(i, 0, 0), "Nut M8", 2.5);
      text->setDatabaseDefaults(db);
      KvDbObjectId id;
      if (space->appendKvDbEntity(id, text) != Kv::eOk) std::abort();
      text->close();
      made.push_back(id);
    }
    space->close();
    if (kvdbRegApp(kApp) != RTNORM) std::abort();
    return made;
  }();
  return ids;
}

// Gives every tenth text its record again.
void putRecords() {
  KvRbChain record(kvutBuildList(1001, kApp, 1002, "{", 1070, 1, 1000, "MVLTRATX,Nut M%d,8", 1000, "Nut M8", 1000,
                                 "ENU", 1070, 0, 1040, 1.0, 1070, 0, 1002, "}", RTNONE));
  const std::vector<KvDbObjectId>& ids = texts();
  for (size_t i = 0; i < ids.size(); i += kEveryWithRecord) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, ids[i], KvDb::kForWrite) != Kv::eOk || obj->setXData(record.get()) != Kv::eOk)
      std::abort();
    obj->close();
  }
}

// The texts that carry a record.
int withRecords() {
  int n = 0;
  for (const KvDbObjectId& id : texts()) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) std::abort();
    KvRbChain data(obj->xData(kApp));
    obj->close();
    if (data) ++n;
  }
  return n;
}

// Walks every entity reading its list; their number.
int listWalk() {
  kds_name cur = {0, 0};
  int n = 0;
  if (kvdbEntNext(nullptr, cur) != RTNORM) return 0;
  do {
    KvRbChain list(kvdbEntGet(cur));
    if (list) ++n;
  } while (kvdbEntNext(cur, cur) == RTNORM);
  return n;
}

// Strips the records, in processor seconds; the number of texts that still carry one afterwards must be 0.
double timedRemove() {
  putRecords();
  if (withRecords() != kEntities / kEveryWithRecord) std::abort();
  KvHostOutputCapture spinner;  // the progress it prints is not the benchmark's output
  const double t0 = processSeconds();
  if (mvl_tra_remove(nullptr, 0) != 1) std::abort();
  const double seconds = processSeconds() - t0;
  if (withRecords() != 0) {
    std::fprintf(stderr, "records left after mvl_tra_remove\n");
    std::exit(1);
  }
  return seconds;
}

// Processor seconds of one walk, checked to meet every entity.
double timedWalk() {
  const double t0 = processSeconds();
  const int walked = listWalk();
  const double seconds = processSeconds() - t0;
  if (walked != kEntities) {
    std::fprintf(stderr, "walked %d, expected %d\n", walked, kEntities);
    std::exit(1);
  }
  return seconds;
}

void BM_ListWalk(benchmark::State& state) {
  texts();
  for (auto _ : state) benchmark::DoNotOptimize(listWalk());
}
BENCHMARK(BM_ListWalk)->Unit(benchmark::kMillisecond);

void BM_RemoveRecords(benchmark::State& state) {
  texts();
  for (auto _ : state) {
    state.PauseTiming();
    putRecords();
    KvHostOutputCapture spinner;
    state.ResumeTiming();
    benchmark::DoNotOptimize(mvl_tra_remove(nullptr, 0));
  }
}
BENCHMARK(BM_RemoveRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  texts();
  const CpuPair p = cpuPairedSelfTimed(timedRemove, timedWalk, 1.0);
  std::printf("translation records: %d texts, %d with records\n", kEntities, kEntities / kEveryWithRecord);
  std::printf("mvl_tra_remove: %.2f ms; kvdbEntNext+kvdbEntGet walk: %.2f ms; ratio %.2f (aim: not slower than the "
              "walk: %s), processor time over %d runs each\n",
              p.ours * 1e3, p.ref * 1e3, p.ratio(), verdict(p.ratio() <= 1), p.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
