// The drawing conversion by a rule file (mvlcvt_convert_dwg, plain and group rules) over a fixed
// sample of librecad-data's drawings, beside a run without rules over the same drawings: the same
// frame as the conversion's (the log's begin and end entries, all layers unlocked with the same
// host command, as writing back entities on locked layers needs) and a walk of the same entities
// that writes each one back unchanged (mvl_for_all_entities, kvdbEntGet, mvl_entmod). Aim: the
// conversion within 2 times the run without rules (the rules are a few wildcard matches and
// changes of an entity that is written back either way).
//
// Each drawing is opened afresh for each of the two (opening untimed). The sample is small
// drawings (one pass some hundredths of a second), so passes over it are repeated until each
// side has taken --at-least S seconds of processor time (0.5 by default), and at least three.
// Prints the sample's entity count, both times per pass, their ratio and the aim's verdict,
// and the resident memory after the first tenth of the first pass and at the end, with the
// growth for each drawing in between (no aim: a leak shows as growth over the passes).
//
//   ccf_convert_bench [--at-least S]
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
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

}  // namespace

int main(int argc, char** argv) {
  double atLeast = 0.5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) atLeast = std::atof(argv[++i]);
    else {
      std::fprintf(stderr, "usage: ccf_convert_bench [--at-least S]\n");
      return 2;
    }
  }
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
  int passes = 0;
  while (passes < 3 || plain < atLeast || rules < atLeast) {
    for (const std::string& path : drawings) {
      kvDocManagerPtr()->closeAll();
      if (!kvDocManagerPtr()->openDocument(path.c_str())) continue;
      if (passes == 0) mvl_for_all_entities(1, countEntity, reinterpret_cast<intptr_t>(&entities));
      {
        KvHostOutputCapture quiet;  // the command's prompts
        const double t0 = processSeconds();
        if (!writeBackRun(std::filesystem::path(path).filename().string())) return 1;
        plain += processSeconds() - t0;
      }
      kvDocManagerPtr()->closeAll();
      if (!kvDocManagerPtr()->openDocument(path.c_str())) return 1;
      KvHostOutputCapture quiet;  // the run's analysis on the command line
      const double t0 = processSeconds();
      if (mvlcvt_convert_dwg("bench", 0) != 1) {
        std::fprintf(stderr, "conversion failed: %s\n%s\n", path.c_str(), quiet.text().c_str());
        return 1;
      }
      rules += processSeconds() - t0;
      if (passes == 0 && ++done == drawings.size() / 10) earlyKiB = residentKiB();
    }
    ++passes;
  }
  kvDocManagerPtr()->closeAll();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  std::printf("%zu drawings of librecad-data, %ld entities (drawings and block definitions), %d passes\n", done,
              entities, passes);
  std::printf("conversion by rules (mvlcvt_convert_dwg): %.2f ms a pass; same run without rules, writing back "
              "unchanged (mvl_entmod): %.2f ms; ratio %.2f (aim: within 2x: %s), processor time\n",
              rules / passes * 1e3, plain / passes * 1e3, rules / plain, verdict(rules <= 2 * plain));
  const long lateKiB = residentKiB();
  const double later = static_cast<double>(done * static_cast<size_t>(passes) - drawings.size() / 10);
  std::printf("resident memory after %zu drawings: %ld KiB, after %d passes: %ld KiB (%.2f KiB more for each later "
              "drawing; no aim)\n",
              drawings.size() / 10, earlyKiB, passes, lateKiB, later > 0 ? (lateKiB - earlyKiB) / later : 0.0);
  return 0;
}
