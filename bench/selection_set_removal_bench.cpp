// Taking members out of a selection set, at n and 10n members (every line of a drawing of that
// many lines), two ways:
//   - emptying it the way scripts do, (ssdel (ssname ss 0) ss) until it is empty (the set from
//     (ssget "_X"));
//   - the interactive selection's Remove: "ALL", "R", then a set of every other line as the
//     answer, taking half of the members out at once.
// Aim for each: ten times the members within twelve times the time; for the Remove, within
// twelve times the instructions (with callgrind; else the time): its processor time at 10n
// members also pays for the whole drawing's entities and member lists outgrowing the caches.
//
// Each figure is processor time per run, the two sizes run in turn (n, 10n, n, 10n, ...) in
// drawings of their own, each drawing serving a batch of runs, until each size has taken
// --at-least seconds (1 by default), at least three runs each. Beside them the instructions of
// one run of each size, counted by callgrind in runs of this program that do one run once
// (--only N, with --remove for the second way), collecting the run alone and instrumenting
// nothing before it (bench_callgrind.h); the two sizes counted at once. The defaults take about
// half a minute on two quiet cores; --members 100000 for the sizes of a large drawing.
//
//   selection_set_removal_bench [--members N] [--at-least S] [--no-callgrind] [--only N [--remove]]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_callgrind.h"
#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

const char* const kEmpty = "(progn (while (setq e (ssname ss 0)) (ssdel e ss)) (sslength ss))";

// One emptying of the set in `ss`: processor seconds (NAN when the script failed or left
// members). Kept apart (not inlined) so that callgrind can collect it alone.
[[gnu::noinline]] double timedEmptying(KvLispEnv* env) {
  std::string result;
  const double t0 = processSeconds();
  const bool ok = env->evaluate(kEmpty, &result);
  const double spent = processSeconds() - t0;
  if (!ok || result != "0") {
    std::fprintf(stderr, "%s gave %s\n", kEmpty, result.c_str());
    return NAN;
  }
  return spent;
}

// A new drawing of n lines, the set of all of them in `ss` emptied `times` over (the set made
// again before each): processor seconds of the emptyings.
double emptyIn(int n, int times) {
  KvApDocument* doc = kvDocManagerPtr()->newDocument();
  if (!doc) std::abort();
  benchAddLines(n);
  KvHostOutputCapture quiet;
  double spent = 0;
  for (int i = 0; i < times && !std::isnan(spent); ++i) {
    std::string length;
    if (!doc->lispEnv()->evaluate("(sslength (setq ss (ssget \"_X\")))", &length) || length != std::to_string(n)) {
      std::fprintf(stderr, "the set holds %s members, expected %d\n", length.c_str(), n);
      std::exit(1);
    }
    spent += instrumentedCall([&] { return timedEmptying(doc->lispEnv()); });
  }
  kvDocManagerPtr()->closeDocument(doc);
  if (std::isnan(spent)) std::exit(1);
  return spent;
}

// The interactive selection of every entity with the set in `half` removed: processor seconds
// (NAN when it failed or kept other than `expected` members). Kept apart for callgrind.
[[gnu::noinline]] double timedRemoval(const kds_name half, int32_t expected) {
  kvedInputQueueText("ALL\nR\n");
  KvRbChain answer(kvutBuildList(RTPICKS, half, 0));
  if (!answer) return NAN;
  kvedInputQueue(answer.get());
  kvedInputQueueEnter();
  kds_name got = {0, 0};
  const double t0 = processSeconds();
  const int rc = kvedSSGet(nullptr, nullptr, nullptr, nullptr, got);
  const double spent = processSeconds() - t0;
  int32_t length = -1;
  if (rc == RTNORM) kvedSSLength(got, &length);
  kvedSSFree(got);
  if (length != expected) {
    std::fprintf(stderr, "the selection kept %d members, expected %d\n", static_cast<int>(length),
                 static_cast<int>(expected));
    return NAN;
  }
  return spent;
}

// A new drawing of n lines, every other one of them (the same set each time) removed `times`
// over from the selection of all: processor seconds of the selections.
double removeIn(int n, int times) {
  KvApDocument* doc = kvDocManagerPtr()->newDocument();
  if (!doc) std::abort();
  const std::vector<KvDbObjectId> lines = benchAddLines(n);
  KvHostOutputCapture quiet;
  kds_name half = {0, 0};
  for (size_t i = 0; i < lines.size(); i += 2) {
    kds_name ent;
    if (kvdbGetKdsName(ent, lines[i]) != Kv::eOk || kvedSSAdd(ent, half[0] ? half : nullptr, half) != RTNORM)
      std::abort();
  }
  double spent = 0;
  for (int t = 0; t < times && !std::isnan(spent); ++t)
    spent += instrumentedCall([&] { return timedRemoval(half, n / 2); });
  kvedSSFree(half);
  kvDocManagerPtr()->closeDocument(doc);
  if (std::isnan(spent)) std::exit(1);
  return spent;
}

double instructions(int n, bool remove) {
  if (remove)
    return callgrindInstructions({self(), "--only", std::to_string(n), "--remove"},
                                 callgrindCountOptions("*timedRemoval*"));
  return callgrindInstructions({self(), "--only", std::to_string(n)}, callgrindCountOptions("*timedEmptying*"));
}

std::string millions(double v) {
  if (std::isnan(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.1f M", v / 1e6);
  return b;
}

// The two sizes of one way run in turn, then counted; the way's lines printed.
// byInstructions: the aim holds the instructions' growth when callgrind counts them.
void runCase(const char* title, double (*once)(int, int), bool remove, bool byInstructions, int members, double atLeast,
             bool callgrind) {
  const int large = 10 * members;
  // Each drawing serves a batch of runs of about a tenth of --at-least (making it costs more
  // than a run), the batch sized by the runs so far; the sizes' batches in turn while each still
  // wants time.
  struct Size {
    int n, batch = 1, runs = 0;
    double spent = 0;
  } sizes[2] = {{members}, {large}};
  auto wants = [atLeast](const Size& z) { return z.runs < 3 || z.spent < atLeast; };
  while (wants(sizes[0]) || wants(sizes[1]))
    for (Size& z : sizes) {
      if (!wants(z)) continue;
      z.spent += once(z.n, z.batch);
      z.runs += z.batch;
      z.batch = std::max(1, static_cast<int>(0.1 * atLeast / (z.spent / z.runs)));
    }
  const double small = sizes[0].spent / sizes[0].runs, big = sizes[1].spent / sizes[1].runs;
  kvDocManagerPtr()->closeAll();
  // The two sizes' counts at once: callgrind's runs take most of the benchmark's time, and a
  // count does not depend on what else the machine does.
  double smallCount = NAN, bigCount = NAN;
  if (callgrind) {
    std::thread other([&bigCount, large, remove] { bigCount = instructions(large, remove); });
    smallCount = instructions(members, remove);
    other.join();
  }

  std::printf("%s, processor time per run (%d and %d runs, in batches in turn)\n", title, sizes[0].runs, sizes[1].runs);
  std::printf("  %7d members: %9.2f ms (%.3f us a member), instructions %s\n", members, small * 1e3,
              small / members * 1e6, millions(smallCount).c_str());
  std::printf("  %7d members: %9.2f ms (%.3f us a member), instructions %s\n", large, big * 1e3, big / large * 1e6,
              millions(bigCount).c_str());
  const double ratio = big / small;
  if (byInstructions && callgrind) {
    const double counted = bigCount / smallCount;
    std::printf("  10x the members: %.2fx the instructions (aim 12: %s), %.2fx the time\n", counted,
                counted <= 12 ? "met" : "not met", ratio);
    return;
  }
  std::printf("  10x the members: %.2fx the time (aim 12: %s)", ratio, ratio <= 12 ? "met" : "not met");
  if (callgrind) std::printf(", %.2fx the instructions", bigCount / smallCount);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int members = 10000, only = 0;
  double atLeast = 1.0;
  bool callgrind = ::access("/usr/bin/valgrind", X_OK) == 0, remove = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--members") && i + 1 < argc) members = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--remove")) remove = true;
    else if (!std::strcmp(argv[i], "--no-callgrind")) callgrind = false;
    else members = 0;
  }
  if (members < 1 || only < 0) {
    std::fprintf(stderr,
                 "usage: selection_set_removal_bench [--members N] [--at-least S] [--no-callgrind] [--only N "
                 "[--remove]]\n");
    return 2;
  }
  kvedInputSetTerminal(0);
  if (only) {
    (remove ? removeIn : emptyIn)(only, 1);
    kvDocManagerPtr()->closeAll();
    return 0;
  }
  runCase("Emptying a selection set by (ssdel (ssname ss 0) ss)", emptyIn, false, false, members, atLeast,
          callgrind);
  runCase("Removing every other member at once (the interactive selection's Remove)", removeIn, true, true,
          members, atLeast, callgrind);
  return 0;
}
