// The drawing translation run (knvtra's mvl_tra_run in batch) over 20,000 texts with a
// dictionary of 5,000 entries, a tenth of them with placeholders, beside the same run written
// directly with the host's entity-list calls: the dictionary file read into a hash map, every
// text read (kvdbEntNext, kvdbEntGet), looked up (a text with numbers also as the entry with
// "%d" in their places, its translation filled with them) and written back with its
// translation (kvdbEntMod). Both read the dictionary and translate and write every text.
//
// Aim: the run within 5 times the direct one. The run's lookup is the general one (ordered
// dictionary files, placeholders and captures, case and normalisation, bounded matching) where
// the direct one knows this dictionary's single kind of placeholder, and it reports and notes
// the run as a command; more than that is a cost of its own per text.
//
// Prints both times (processor time per run, the two run in turn until each has taken two
// seconds; the texts are given their German wording back before each run, untimed and
// unrecorded, so that each run records its own changes for undo, as a run in a drawing does),
// their ratio and the aim's verdict; then runs the Google Benchmark cases.
//
//   translation_run_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "korvm/base/host_holders.h"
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

// Gives the texts their German wording back. The undo journal does not note it: a change noted
// in the step a run then writes in would spare that run the note of its own change of the text.
void resetTexts() {
  const MvlUndoRecordingOff unrecorded(kvdbWorkingDatabase());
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

// Processor time of one knvtra run on texts given their German wording; every text must come
// out English.
double ourRun() {
  KvRbChain options(kvutBuildList(RTLB, RTLB, RTSTR, "SRCLANG", RTSTR, "DEU", RTLE, RTLB, RTSTR, "DSTLANG", RTSTR,
                                  "ENU", RTLE, RTLB, RTSTR, "FILES", RTSTR, dictionaryPath().c_str(), RTLE, RTLE,
                                  RTNONE));
  KvHostOutputCapture output;  // the run's report is not the benchmark's output
  const double t0 = processSeconds();
  if (mvl_tra_run(options.get(), true) != 1) std::abort();
  const double seconds = processSeconds() - t0;
  if (englishTexts() != kTexts) {
    std::fprintf(stderr, "%d of %d texts translated\n%s\n", englishTexts(), kTexts, output.text().c_str());
    std::exit(1);
  }
  return seconds;
}

// The reference: the dictionary read into a hash map, every text read through its entity list,
// looked up, and written back with its translation through its entity list.
int directRun() {
  std::unordered_map<std::string, std::string> map;
  {
    std::ifstream in(dictionaryPath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // 0001 "source" "translation"
      const size_t a = line.find('"'), b = line.find('"', a + 1), c = line.find('"', b + 1), d = line.find('"', c + 1);
      if (line.empty() || line[0] == '/' || d == std::string::npos) continue;
      map.emplace(line.substr(a + 1, b - a - 1), line.substr(c + 1, d - c - 1));
    }
  }
  kds_name cur = {0, 0};
  int n = 0;
  if (kvdbEntNext(nullptr, cur) != RTNORM) return 0;
  do {
    KvRbChain list(kvdbEntGet(cur));
    resbuf* value = mvl_entassoc(1, list.get());
    if (!value || !value->resval.str) continue;
    std::string translation;
    if (auto it = map.find(value->resval.str); it != map.end()) {
      translation = it->second;
    } else {
      // The numbers of the text as "%d", filled into the translation in their order.
      std::string key;
      std::vector<std::string> numbers;
      for (const char* p = value->resval.str; *p;) {
        if (*p >= '0' && *p <= '9' && (p == value->resval.str || p[-1] == ' ')) {
          const char* q = p;
          while (*q >= '0' && *q <= '9') ++q;
          if (*q == ' ' || *q == '\0') {
            numbers.emplace_back(p, q);
            key += "%d";
            p = q;
            continue;
          }
        }
        key += *p++;
      }
      auto found = map.find(key);
      if (found == map.end()) continue;
      const std::string& pattern = found->second;
      size_t next = 0;
      for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%d") == 0 && next < numbers.size()) {
          translation += numbers[next++];
          ++i;
        } else {
          translation += pattern[i];
        }
      }
    }
    char* copy = static_cast<char*>(std::malloc(translation.size() + 1));
    std::memcpy(copy, translation.c_str(), translation.size() + 1);
    std::free(value->resval.str);
    value->resval.str = copy;
    if (kvdbEntMod(list.get()) == RTNORM) ++n;
  } while (kvdbEntNext(cur, cur) == RTNORM);
  return n;
}

// Processor time per run of ours and of the reference, each run after the texts' reset, run in
// turn until each has taken two seconds in all (at least three runs each).
CpuPair timedPair() {
  const auto ours = [] {
    resetTexts();
    return ourRun();
  };
  const auto direct = [] {
    resetTexts();
    const double t0 = processSeconds();
    const int n = directRun();
    const double seconds = processSeconds() - t0;
    if (n != kTexts || englishTexts() != kTexts) {
      std::fprintf(stderr, "the direct run translated %d of %d texts\n", n, kTexts);
      std::exit(1);
    }
    return seconds;
  };
  return cpuPairedSelfTimed(ours, direct, 2.0);
}

void BM_DirectRun(benchmark::State& state) {
  texts();
  for (auto _ : state) {
    state.PauseTiming();
    resetTexts();
    state.ResumeTiming();
    benchmark::DoNotOptimize(directRun());
  }
}
BENCHMARK(BM_DirectRun)->Unit(benchmark::kMillisecond);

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
  const CpuPair pair = timedPair();
  std::printf("translation run: %d texts, %d dictionary entries (%d with placeholders)\n", kTexts, kEntries,
              kEntries / kEveryPattern);
  printCpuPair("knvtra run", "the same run written directly (dictionary into a hash map, kvdbEntGet, kvdbEntMod)",
               pair, 5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(dictionaryPath().c_str());
  return 0;
}
