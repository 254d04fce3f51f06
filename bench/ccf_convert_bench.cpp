// The drawing conversion by a rule file (mvlcvt_convert_dwg, plain and group rules) over a fixed
// sample of librecad-data's drawings, beside a run without rules over the same drawings: the same
// frame as the conversion's (the log's begin and end entries, all layers unlocked with the same
// host command, as writing back entities on locked layers needs) and a walk of the same entities
// that writes each one back unchanged (mvl_for_all_entities, kvdbEntGet, mvl_entmod). Each
// drawing is opened afresh for each of the two (opening untimed); the sample's entity count, both
// times, their ratio and the resident memory after the first tenth of the sample and at its end
// are printed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_document.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/entity_access.h"
#include "korvm/blocks/conversion_rules.h"
#include "korvm/blocks/conversion_run.h"
#include "korvm/blocks/text_conversion.h"

namespace {

constexpr size_t kSample = 240;

// Every n-th drawing of the sorted list, so that the sample spans the library's folders.
std::vector<std::string> sample() {
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/share/librecad"))
    if (e.is_regular_file() && e.path().extension() == ".dxf") all.push_back(e.path().string());
  std::sort(all.begin(), all.end());
  std::vector<std::string> picked;
  const size_t step = std::max<size_t>(1, all.size() / kSample);
  for (size_t i = 0; i < all.size() && picked.size() < kSample; i += step) picked.push_back(all[i]);
  return picked;
}

int countEntity(const kds_name, intptr_t user, int) {
  ++*reinterpret_cast<long*>(user);
  return 1;
}

int writeBack(const kds_name entity, intptr_t, int) {
  KvRbChain list(kvdbEntGet(entity));
  if (list) mvl_entmod(list.get());
  return 1;
}

// The reference: the conversion run's steps other than the rules (a function of its own for
// profilers).
[[gnu::noinline]] bool writeBackRun(const std::string& drawing) {
  MvlCvtRun run;
  mvl_cvt_log("\n[" + drawing + ": *Begin* <bench.ccf>]");
  if (kvedCommand(RTSTR, "_.LAYER", RTSTR, "_UNLOCK", RTSTR, "*", RTSTR, "", RTNONE) != RTNORM ||
      !mvl_for_all_entities(1, writeBack, 0))
    return false;
  mvl_cvt_log("\n[" + drawing + ": *End*]\n");
  return true;
}

long residentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  if (!std::filesystem::is_directory("/usr/share/librecad")) {
    std::puts("ccf_convert_bench: librecad-data is not installed");
    return 0;
  }
  benchStartDocument();
  // The log and the rule file live in a folder of their own.
  char folder[] = "/tmp/korv_ccf_bench_XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
  std::ofstream("bench.ccf") << "[General]\nRetainBackup=0\n[Entity]\n"
                                "0:*:* = PLAIN_0:-:-\n"
                                "*:CONTINUOUS:* = -:BYLAYER:-\n"
                                "*:*:BYLAYER = -:-:7\n"
                                "-\n"
                                "PLAIN_*:*:* = STD_*=0:-:-\n"
                                "*:*:7 = -:-:BYLAYER\n";
  const std::vector<std::string> drawings = sample();
  long entities = 0, earlyKiB = 0;
  double plain = 0, rules = 0;
  size_t done = 0;
  for (const std::string& path : drawings) {
    kvDocManagerPtr()->closeAll();
    if (!kvDocManagerPtr()->openDocument(path.c_str())) continue;
    mvl_for_all_entities(1, countEntity, reinterpret_cast<intptr_t>(&entities));
    {
      KvHostOutputCapture quiet;  // the command's prompts
      const auto t0 = std::chrono::steady_clock::now();
      if (!writeBackRun(std::filesystem::path(path).filename().string())) return 1;
      plain += seconds(t0);
    }
    kvDocManagerPtr()->closeAll();
    if (!kvDocManagerPtr()->openDocument(path.c_str())) return 1;
    KvHostOutputCapture quiet;  // the run's analysis on the command line
    const auto t0 = std::chrono::steady_clock::now();
    if (mvlcvt_convert_dwg("bench", 0) != 1) {
      std::fprintf(stderr, "conversion failed: %s\n%s\n", path.c_str(), quiet.text().c_str());
      return 1;
    }
    rules += seconds(t0);
    if (++done == drawings.size() / 10) earlyKiB = residentKiB();
  }
  kvDocManagerPtr()->closeAll();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  std::printf("%zu drawings of librecad-data, %ld entities (drawings and block definitions)\n", done, entities);
  std::printf("conversion by rules (mvlcvt_convert_dwg): %.3f s\n", rules);
  std::printf("same run without rules, writing back unchanged (mvl_entmod):  %.3f s\n", plain);
  std::printf("ratio rules / run without rules: %.2f\n", plain > 0 ? rules / plain : 0.0);
  std::printf("resident memory after %zu drawings: %ld KiB, after all: %ld KiB\n", drawings.size() / 10, earlyKiB,
              residentKiB());
  return 0;
}
