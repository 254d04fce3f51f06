// Language files and the translation of original files, beside plain reading of the same files:
//   - reading a 20,000-entry language file for one language, beside reading it line by line and
//     splitting each line at blanks (aim: within 3 times);
//   - translating a 20,000-line original with a 5,000-entry table, beside reading both files line
//     by line (aim: within 5 times).
// Prints the times (best of three) and their ratios; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "korvm/base/language_file.h"
#include "korvm/base/ori2lan.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("korv_lang_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d + "/cfg");
    return d;
  }();
  return dir;
}

void writeFile(const std::string& path, const std::function<void(std::FILE*)>& body) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::exit(1);
  body(f);
  std::fclose(f);
}

const std::string& languageFile() {
  static const std::string path = [] {
    std::string p = folder() + "/texts.mld";
    writeFile(p, [](std::FILE* f) {
      std::fputs("; generated\n/lg DEU ENG FRA\n/cp ansi_1252 ansi_1252 ansi_1252\n", f);
      for (int i = 1; i <= 20000; ++i)
        std::fprintf(f, "%04d \"Text %d auf deutsch\" \"Text %d in English\" \"Texte %d\"\n", i, i, i, i);
    });
    return p;
  }();
  return path;
}

struct Translation {
  std::string table, source, target;
};

const Translation& translation() {
  static const Translation t = [] {
    Translation r{folder() + "/table.mld", folder() + "/source.dcl", folder() + "/target.dcl"};
    writeFile(r.table, [](std::FILE* f) {
      std::fputs("/lg DEU ENG\n/cp ansi_1252 ansi_1252\n", f);
      for (int i = 1; i <= 5000; ++i) std::fprintf(f, "DCL-%04d \"Text %d\" \"Text %d english\"\n", i, i, i);
    });
    writeFile(r.source, [](std::FILE* f) {
      for (int i = 0; i < 20000; ++i) std::fprintf(f, "  : text { label = DCL-%04d~; key = \"k%d\"; }\n", (i * 7) % 5000 + 1, i);
    });
    static const char* const paths[] = {"[Paths]= dwg=0 del=0", "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0", "[]", "[]",
                                        nullptr};
    mvl_cfg_set_dir((folder() + "/cfg").c_str());
    mvl_cfgapp_reg("mvl", paths);
    mvl_cfgset(nullptr, "mvl@paths@temppath", folder().c_str());
    return r;
  }();
  return t;
}

// Reading line by line, each line split at blanks.
size_t splitLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  char line[4096];
  size_t words = 0;
  std::vector<std::string> parts;
  while (std::fgets(line, sizeof line, f)) {
    parts.clear();
    for (char* p = line; *p;) {
      while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
      char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
      if (p > start) parts.emplace_back(start, p);
    }
    words += parts.size();
  }
  std::fclose(f);
  return words;
}

// Reading line by line.
size_t readLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  char line[4096];
  size_t lines = 0;
  while (std::fgets(line, sizeof line, f)) ++lines;
  std::fclose(f);
  return lines;
}

int readTexts() {
  MvlMldFile* h = nullptr;
  mvl_mld_new(&h);
  int count = mvl_mld_reload(h, languageFile().c_str(), "ENG");
  mvl_mld_free(h);
  return count;
}

int translate() {
  const Translation& t = translation();
  std::string table = "/F=" + t.table;
  return mvl_ori2lan(t.source.c_str(), t.target.c_str(), "/L=ENG", table.c_str(), "/Q", nullptr, nullptr, nullptr,
                     nullptr);
}

double bestOfThree(const std::function<void()>& run) { return bestOf(3, run); }

void BM_ReadLanguageFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readTexts());
}
BENCHMARK(BM_ReadLanguageFile)->Unit(benchmark::kMillisecond);

void BM_Translate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(translate());
}
BENCHMARK(BM_Translate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (readTexts() != 20000 || translate() != 0) {
    std::fprintf(stderr, "language_files_bench: the generated files did not read\n");
    return 1;
  }
  double texts = bestOfThree([] { readTexts(); });
  double split = bestOfThree([] { splitLines(languageFile()); });
  std::printf("language file, 20,000 entries: %.1f ms; line by line and split: %.1f ms; ratio %.2f (aim 3)\n",
              texts * 1e3, split * 1e3, texts / split);
  double translated = bestOfThree([] { translate(); });
  double plain = bestOfThree([] {
    readLines(translation().table);
    readLines(translation().source);
  });
  std::printf("translation, 20,000 lines, 5,000 keys: %.1f ms; both files line by line: %.1f ms; ratio %.2f (aim 5)\n",
              translated * 1e3, plain * 1e3, translated / plain);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
