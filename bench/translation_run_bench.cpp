// The drawing translation run (knvtra's mvl_tra_run in batch) over 20,000 texts with a
// dictionary of 5,000 entries, a tenth of them with placeholders, beside a walk of the same
// texts with the host's entity-list calls (kvdbEntNext, kvdbEntGet) that looks each text up in a
// hash map of the dictionary's texts.
//
// Prints both times (best of five; the texts are given their German wording back before each
// run, untimed) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/rb_list.h"
#include "korvm/texts/translation_run.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

constexpr int kTexts = 20000;
constexpr int kEntries = 5000;
constexpr int kEveryPattern = 10;

std::string german(int entry) { return "Bauteil " + std::to_string(entry) + " Stahl"; }
std::string english(int entry) { return "Component " + std::to_string(entry) + " steel"; }
// The entries with placeholders: "Blatt<n> %d von %d".
std::string germanPattern(int entry) { return "Blatt" + std::to_string(entry) + " %d von %d"; }

// The text of the i-th drawing text: every fifth one a placeholder entry's, the others literal.
std::string drawingText(int i) {
  const int entry = (i * 7) % kEntries;
  if (entry % kEveryPattern == 0) return "Blatt" + std::to_string(entry) + " " + std::to_string(i % 9 + 1) + " von 9";
  return german(entry);
}

const std::string& dictionaryPath() {
  static const std::string path = [] {
    const std::string p = "/tmp/korv-translation-bench-" + std::to_string(::getpid()) + ".mld";
    std::ofstream out(p, std::ios::binary);
    out << "/LG DEU ENU\r\n/CP ansi_1252 ansi_1252\r\n";
    for (int e = 0; e < kEntries; ++e) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d", e + 1);
      if (e % kEveryPattern == 0)
        out << number << " \"" << germanPattern(e) << "\" \"Sheet" << e << " %d of %d\"\r\n";
      else
        out << number << " \"" << german(e) << "\" \"" << english(e) << "\"\r\n";
    }
    return p;
  }();
  return path;
}

std::vector<KvDbObjectId>& texts() {
  static std::vector<KvDbObjectId> ids = [] {
    mvl_cfgapp_reg("mvl", mvl_cfg_schema);
    // The module's classes, as its load registers them: the drawing's translation settings are
    // objects of one of them.
    initKvMeClasses("korvm.kvx");
    benchStartDocument();
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    std::vector<KvDbObjectId> made;
    for (int i = 0; i < kTexts; ++i) {
      auto* text = new KvDbText(KvGePoint3d(i, 0, 0), drawingText(i).c_str(), 2.5);
      text->setDatabaseDefaults(db);
      KvDbObjectId id;
      if (space->appendKvDbEntity(id, text) != Kv::eOk) std::abort();
      text->close();
      made.push_back(id);
    }
    space->close();
    return made;
  }();
  return ids;
}

// Gives the texts their German wording back.
void resetTexts() {
  const std::vector<KvDbObjectId>& ids = texts();
  for (size_t i = 0; i < ids.size(); ++i) {
    KvDbText* text = nullptr;
    if (kvdbOpenObject(text, ids[i], KvDb::kForWrite) != Kv::eOk) std::abort();
    text->setTextString(drawingText(static_cast<int>(i)).c_str());
    text->close();
  }
}

// The texts whose wording is English.
int englishTexts() {
  int n = 0;
  for (const KvDbObjectId& id : texts()) {
    KvDbText* text = nullptr;
    if (kvdbOpenObject(text, id, KvDb::kForRead) != Kv::eOk) std::abort();
    const std::string s = text->textString();
    text->close();
    if (s.rfind("Component ", 0) == 0 || s.rfind("Sheet", 0) == 0) ++n;
  }
  return n;
}

double timedRun() {
  resetTexts();
  KvRbChain options(kvutBuildList(RTLB, RTLB, RTSTR, "SRCLANG", RTSTR, "DEU", RTLE, RTLB, RTSTR, "DSTLANG", RTSTR,
                                  "ENU", RTLE, RTLB, RTSTR, "FILES", RTSTR, dictionaryPath().c_str(), RTLE, RTLE,
                                  RTNONE));
  KvHostOutputCapture output;  // the run's report is not the benchmark's output
  const auto t0 = std::chrono::steady_clock::now();
  if (mvl_tra_run(options.get(), true) != 1) std::abort();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (englishTexts() != kTexts) {
    std::fprintf(stderr, "%d of %d texts translated\n%s\n", englishTexts(), kTexts, output.text().c_str());
    std::exit(1);
  }
  return seconds;
}

// The reference: every text read through its entity list and looked up in a hash map.
int hashWalk() {
  static const std::unordered_map<std::string, std::string> map = [] {
    std::unordered_map<std::string, std::string> m;
    for (int e = 0; e < kEntries; ++e) m.emplace(e % kEveryPattern ? german(e) : germanPattern(e), english(e));
    return m;
  }();
  kds_name cur = {0, 0};
  int n = 0;
  if (kvdbEntNext(nullptr, cur) != RTNORM) return 0;
  do {
    KvRbChain list(kvdbEntGet(cur));
    const resbuf* value = mvl_entassoc(1, list.get());
    if (value && value->resval.str) {
      benchmark::DoNotOptimize(map.find(value->resval.str));
      ++n;
    }
  } while (kvdbEntNext(cur, cur) == RTNORM);
  return n;
}

void BM_HashWalk(benchmark::State& state) {
  texts();
  for (auto _ : state) benchmark::DoNotOptimize(hashWalk());
}
BENCHMARK(BM_HashWalk)->Unit(benchmark::kMillisecond);

void BM_TranslationRun(benchmark::State& state) {
  texts();
  for (auto _ : state) {
    state.PauseTiming();
    resetTexts();
    KvRbChain options(kvutBuildList(RTLB, RTLB, RTSTR, "SRCLANG", RTSTR, "DEU", RTLE, RTLB, RTSTR, "DSTLANG", RTSTR,
                                    "ENU", RTLE, RTLB, RTSTR, "FILES", RTSTR, dictionaryPath().c_str(), RTLE, RTLE,
                                    RTNONE));
    KvHostOutputCapture output;
    state.ResumeTiming();
    benchmark::DoNotOptimize(mvl_tra_run(options.get(), true));
  }
}
BENCHMARK(BM_TranslationRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  texts();
  const double walk = bestOfFiveCounted(hashWalk, kTexts, "looked up");
  double run = 1e9;
  for (int i = 0; i < 5; ++i) run = std::min(run, timedRun());
  std::printf("translation run: %d texts, %d dictionary entries (%d with placeholders)\n", kTexts, kEntries,
              kEntries / kEveryPattern);
  std::printf("knvtra run: %.2f ms; kvdbEntNext+kvdbEntGet walk with hash lookups: %.2f ms; ratio %.2fx\n",
              run * 1e3, walk * 1e3, run / walk);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(dictionaryPath().c_str());
  return 0;
}
