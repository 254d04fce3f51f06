// Emptying a selection set the way scripts do, (ssdel (ssname ss 0) ss) until it is empty, at n
// and 10n members (the set of every line of a drawing of that many lines, from (ssget "_X")).
// Aim: ten times the members within twelve times the time.
//
// Each figure is processor time per emptying, the two sizes run in turn (n, 10n, n, 10n, ...) in
// drawings of their own until each has taken --at-least seconds (2 by default), at least three
// runs each. Beside them the instructions of one emptying of each size, counted by callgrind in
// runs of this program that empty one set once (--only N), collecting the emptying alone.
//
//   selection_set_removal_bench [--members N] [--at-least S] [--no-callgrind] [--only N]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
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

// A new drawing of n lines, the set of all of them in `ss`, emptied once.
double emptyOnce(int n) {
  KvApDocument* doc = kvDocManagerPtr()->newDocument();
  if (!doc) std::abort();
  benchAddLines(n);
  KvHostOutputCapture quiet;
  std::string length;
  if (!doc->lispEnv()->evaluate("(sslength (setq ss (ssget \"_X\")))", &length) || length != std::to_string(n)) {
    std::fprintf(stderr, "the set holds %s members, expected %d\n", length.c_str(), n);
    std::exit(1);
  }
  const double spent = timedEmptying(doc->lispEnv());
  kvDocManagerPtr()->closeDocument(doc);
  if (std::isnan(spent)) std::exit(1);
  return spent;
}

double instructions(int n) {
  return callgrindInstructions({self(), "--only", std::to_string(n)}, {"--toggle-collect=*timedEmptying*"});
}

std::string millions(double v) {
  if (std::isnan(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.1f M", v / 1e6);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  int members = 10000, only = 0;
  double atLeast = 2.0;
  bool callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--members") && i + 1 < argc) members = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-callgrind")) callgrind = false;
    else members = 0;
  }
  if (members < 1 || only < 0) {
    std::fprintf(stderr,
                 "usage: selection_set_removal_bench [--members N] [--at-least S] [--no-callgrind] [--only N]\n");
    return 2;
  }
  kvedInputSetTerminal(0);
  if (only) {
    emptyOnce(only);
    kvDocManagerPtr()->closeAll();
    return 0;
  }
  const int large = 10 * members;
  double small = 0, big = 0;
  int runs = 0;
  while (runs < 3 || small < atLeast || big < atLeast) {
    small += emptyOnce(members);
    big += emptyOnce(large);
    ++runs;
  }
  small /= runs;
  big /= runs;
  kvDocManagerPtr()->closeAll();
  const double smallCount = callgrind ? instructions(members) : NAN;
  const double bigCount = callgrind ? instructions(large) : NAN;

  std::printf("Emptying a selection set by (ssdel (ssname ss 0) ss), processor time per emptying "
              "(%d runs each, in turn)\n",
              runs);
  std::printf("  %7d members: %9.2f ms (%.3f us a member), instructions %s\n", members, small * 1e3,
              small / members * 1e6, millions(smallCount).c_str());
  std::printf("  %7d members: %9.2f ms (%.3f us a member), instructions %s\n", large, big * 1e3, big / large * 1e6,
              millions(bigCount).c_str());
  const double ratio = big / small;
  std::printf("  10x the members: %.2fx the time (aim 12: %s)", ratio, ratio <= 12 ? "met" : "not met");
  if (callgrind) std::printf(", %.2fx the instructions", bigCount / smallCount);
  std::printf("\n");
  return 0;
}
