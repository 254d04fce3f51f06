// Speed of the host's script interpreter beside Debian's clisp doing the same work from the same
// source: a recursive function (fib 25, 32 times), a loop of small functions with locals, cond and
// arithmetic, building and walking a 100,000-element list, and cutting and joining strings.
//
// Each figure is processor time of whole processes, paired: a process that loads the
// definitions and does the work, less one that only loads them (the median of --repeat R
// pairs, 5), so that start-up counts on neither side. clisp runs the source interpreted, and
// compiled (each function compiled after its definition): the interpreter aims at half
// clisp's interpreted time or less, and at most twice clisp's compiled time.
//
//   lisp_bench [--repeat R]         the table (and the per-call timings of Google Benchmark)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

const char* kOurDefs =
    "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
    "(defun sq (x / y) (setq y (* x x)) y)"
    "(defun classify (n) (cond ((< n 10) 1) ((< n 100) 2) (T 3)))"
    "(defun step1 (i / a b) (setq a (sq (rem i 7)) b (classify (rem i 150))) (+ a b))"
    "(defun calls (n / i s) (setq i 0 s 0) (repeat n (setq s (+ s (step1 i)) i (1+ i))) s)"
    "(defun build (n / l i) (setq l nil i 0) (repeat n (setq l (cons i l) i (1+ i))) l)"
    "(defun walk (l / s) (setq s 0) (foreach x l (setq s (+ s (if x 1 0)))) s)"
    "(defun strwork (n / s) (setq s \"\") (repeat n (setq s (substr (strcat s \"abc\") 1 30))) (strlen s))";

const char* kClispDefs =
    "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n"
    "(defun sq (x) (let ((y nil)) (setq y (* x x)) y))\n"
    "(defun classify (n) (cond ((< n 10) 1) ((< n 100) 2) (t 3)))\n"
    "(defun step1 (i) (let ((a nil) (b nil)) (setq a (sq (rem i 7)) b (classify (rem i 150))) (+ a b)))\n"
    "(defun calls (n) (let ((i 0) (s 0)) (dotimes (k n) (setq s (+ s (step1 i)) i (1+ i))) s))\n"
    "(defun build (n) (let ((l nil) (i 0)) (dotimes (k n) (setq l (cons i l) i (1+ i))) l))\n"
    "(defun walk (l) (let ((s 0)) (dolist (x l) (setq s (+ s (if x 1 0)))) s))\n"
    "(defun strwork (n) (let ((s \"\")) (dotimes (k n) (let ((j (concatenate 'string s \"abc\")))"
    " (setq s (subseq j 0 (min 30 (length j)))))) (length s)))\n";
const char* kClispCompile = "(mapc #'compile '(fib sq classify step1 calls build walk strwork))\n";

struct Work {
  const char* name;
  const char* ours;
  const char* clisp;
};
const Work kWork[] = {
    // Half a second of ours: a start-up cost of either side (clisp's first calls of a function
    // it interprets) no longer weighs in the ratio.
    {"fib 25 x32", "(repeat 32 (fib 25))", "(dotimes (k 32) (fib 25))"},
    {"calls 200000", "(calls 200000)", "(calls 200000)"},
    {"list 100000 x10", "(repeat 10 (walk (build 100000)))", "(dotimes (k 10) (walk (build 100000)))"},
    {"strings 200000", "(strwork 200000)", "(strwork 200000)"},
};

KvLispEnv* benchEnv() {
  static KvLispEnv* env = [] {
    KvLispEnv* e = KvLispEnv::create();
    KvHostOutputCapture quiet;
    e->evaluate(kOurDefs);
    return e;
  }();
  return env;
}

bool runOurs(const char* expr) {
  KvHostOutputCapture quiet;
  std::string r;
  if (benchEnv()->evaluate(expr, &r)) return true;
  std::fprintf(stderr, "failed: %s\n", expr);
  return false;
}

void BM_LispFib25(benchmark::State& state) {
  for (auto _ : state) runOurs("(fib 25)");
}
BENCHMARK(BM_LispFib25)->Unit(benchmark::kMillisecond);

void BM_LispCalls(benchmark::State& state) {
  for (auto _ : state) runOurs("(calls 20000)");
}
BENCHMARK(BM_LispCalls)->Unit(benchmark::kMillisecond);

void BM_LispList100k(benchmark::State& state) {
  for (auto _ : state) runOurs("(walk (build 100000))");
}
BENCHMARK(BM_LispList100k)->Unit(benchmark::kMillisecond);

// A clisp source file of the definitions (compiled or not) and the work; its path, empty when
// it cannot be written.
std::string clispFile(const std::string& dir, const char* name, bool compiled, const char* work) {
  const std::string path = dir + "/" + name + ".lisp";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return {};
  std::fputs(kClispDefs, f);
  if (compiled) std::fputs(kClispCompile, f);
  if (work) std::fprintf(f, "%s\n", work);
  return std::fclose(f) == 0 ? path : std::string();
}

std::string cell(double s) {
  if (std::isnan(s)) return "n/a";
  char b[32];
  std::snprintf(b, sizeof b, "%.3f s", s);
  return b;
}

std::string times(double x) {
  if (std::isnan(x)) return "n/a";
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx", x);
  return b;
}

int driver(int repeat) {
  const std::string exe = self();
  char dirTemplate[] = "/tmp/lisp_bench_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) return 1;
  const bool clisp = access("/usr/bin/clisp", X_OK) == 0;
  std::printf("\nScript interpreter beside clisp 2.49, processor seconds of whole processes: the work's\n"
              "process less the definitions' alone, the median of %d pairs. Aims: clisp interpreted /\n"
              "ours at least 2x; ours / clisp compiled at most 2x.\n", repeat);
  std::printf("%-16s | %9s | %12s %10s %8s | %12s %10s %8s\n", "work", "ours", "clisp interp", "interp/us", "aim 2x",
              "clisp comp", "us/comp", "aim 2x");
  const std::string clispBase = clispFile(dir, "base", false, nullptr);
  const std::string clispCompBase = clispFile(dir, "base_compiled", true, nullptr);
  for (const Work& w : kWork) {
    long ignored = 0;
    const double ours = pairedCpu({exe, "--ours", ""}, {exe, "--ours", w.ours}, repeat, &ignored);
    double interp = NAN, comp = NAN;
    if (clisp) {
      const std::string work = clispFile(dir, "work", false, w.clisp);
      const std::string compWork = clispFile(dir, "work_compiled", true, w.clisp);
      interp = pairedCpu({"/usr/bin/clisp", "-q", "-norc", clispBase}, {"/usr/bin/clisp", "-q", "-norc", work},
                         repeat, &ignored);
      comp = pairedCpu({"/usr/bin/clisp", "-q", "-norc", clispCompBase},
                       {"/usr/bin/clisp", "-q", "-norc", compWork}, repeat, &ignored);
    }
    std::printf("%-16s | %9s | %12s %10s %8s | %12s %10s %8s\n", w.name, cell(ours).c_str(), cell(interp).c_str(),
                times(interp / ours).c_str(), clisp ? verdict(interp >= 2 * ours) : "-", cell(comp).c_str(),
                times(ours / comp).c_str(), clisp ? verdict(ours <= 2 * comp) : "-");
    std::fflush(stdout);
  }
  std::string rm = std::string("rm -rf ") + dir;
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A measured process: the definitions, then the work (none: the definitions alone).
  if (argc == 3 && std::strcmp(argv[1], "--ours") == 0) return !(benchEnv() && (!*argv[2] || runOurs(argv[2])));
  int repeat = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  int rc = driver(repeat);
  benchmark::Shutdown();
  return rc;
}
