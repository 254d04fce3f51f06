// Language files and the translation of original files, beside plain code doing the same work:
//   - reading a 20,000-entry language file for one language, beside reading it line by line,
//     splitting each line at blanks and keeping the language's text by its number (aim: within
//     3 times);
//   - translating a 20,000-line original with a 5,000-entry table, beside reading the table into
//     a hash table, replacing each key of the original line by line and writing the target
//     through a temporary file renamed at the end, as the translation does (aim: within 5 times).
// Prints the processor times per run and their ratios; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_timing.h"
#include "korvm/base/language_file.h"
#include "korvm/base/ori2lan.h"
#include "korvane/rx/host_output.h"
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

// Reading line by line, each line split at blanks, the third word (the second language's text)
// kept by the first (its number).
size_t splitAndKeep(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  char line[4096];
  std::unordered_map<std::string, std::string> texts;
  std::vector<std::string> parts;
  while (std::fgets(line, sizeof line, f)) {
    parts.clear();
    for (char* p = line; *p;) {
      while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
      char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
      if (p > start) parts.emplace_back(start, p);
    }
    if (parts.size() > 2) texts[parts[0]] = parts[2];
  }
  std::fclose(f);
  return texts.size();
}

// The quoted texts of a table line: key "first" "second".
bool tableLine(const char* line, std::string& key, std::string& text) {
  const char* q1 = std::strchr(line, '"');
  if (!q1 || q1 == line) return false;
  key.assign(line, static_cast<size_t>(q1 - line));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  const char* e1 = std::strchr(q1 + 1, '"');
  const char* q2 = e1 ? std::strchr(e1 + 1, '"') : nullptr;
  const char* e2 = q2 ? std::strchr(q2 + 1, '"') : nullptr;
  if (!e2) return false;
  text.assign(q2 + 1, static_cast<size_t>(e2 - q2 - 1));
  return true;
}

// The plain translation: the table read into a hash table, each key of the original (up to its
// ~) replaced by its text, the target written through a temporary file renamed at the end.
size_t translatePlain(const Translation& t) {
  std::unordered_map<std::string, std::string> table;
  char line[4096];
  std::FILE* f = std::fopen(t.table.c_str(), "r");
  std::string key, text;
  while (std::fgets(line, sizeof line, f))
    if (tableLine(line, key, text)) table.emplace(key, text);
  std::fclose(f);
  const std::string temp = t.target + ".tmp";
  std::FILE* in = std::fopen(t.source.c_str(), "r");
  std::FILE* out = std::fopen(temp.c_str(), "w");
  size_t replaced = 0;
  std::string done;
  while (std::fgets(line, sizeof line, in)) {
    done.clear();
    for (const char* p = line; *p;) {
      const char* k = std::strstr(p, "DCL-");
      const char* end = k ? std::strchr(k, '~') : nullptr;
      if (!end) {
        done += p;
        break;
      }
      done.append(p, static_cast<size_t>(k - p));
      auto it = table.find(std::string(k, static_cast<size_t>(end - k)));
      if (it != table.end()) {
        done += it->second;
        ++replaced;
      } else {
        done.append(k, static_cast<size_t>(end - k));
      }
      p = end + 1;
    }
    std::fputs(done.c_str(), out);
  }
  std::fclose(in);
  std::fclose(out);
  std::rename(temp.c_str(), t.target.c_str());
  return replaced;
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
  // The translation announces the file it writes on every run: the figures are the output.
  KvHostOutputCapture quiet;
  if (readTexts() != 20000 || translate() != 0) {
    std::fprintf(stderr, "language_files_bench: the generated files did not read\n");
    return 1;
  }
  printCpuPair("language file, 20,000 entries", "line by line, split, kept by number",
               cpuPaired([] { benchmark::DoNotOptimize(readTexts()); },
                         [] { benchmark::DoNotOptimize(splitAndKeep(languageFile())); }),
               3);
  printCpuPair("translation, 20,000 lines, 5,000 keys", "plain translation (hash table, temporary file renamed)",
               cpuPaired([] { benchmark::DoNotOptimize(translate()); },
                         [] { benchmark::DoNotOptimize(translatePlain(translation())); }),
               5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
