// Speed of the host's script interpreter: a recursive function (fib 25) and building and walking
// a 100,000-element list. The same work runs in Debian's clisp, interpreted (source loaded, not
// compiled), and the program prints our time beside clisp's as a ratio (below 1: faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

const char* kOurDefs =
    "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
    "(defun build (n / l i) (setq l nil i 0) (repeat n (setq l (cons i l) i (1+ i))) l)"
    "(defun walk (l / s) (setq s 0) (foreach x l (setq s (+ s 1))) s)";

const char* kClispDefs =
    "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n"
    "(defun build (n) (let ((l nil) (i 0)) (dotimes (k n) (setq l (cons i l) i (1+ i))) l))\n"
    "(defun walk (l) (let ((s 0)) (dolist (x l) (setq s (+ s 1))) s))\n";

struct Work {
  const char* name;
  const char* ours;
  const char* clisp;
};
const Work kWork[] = {
    {"fib 25", "(fib 25)", "(fib 25)"},
    {"list 100000", "(walk (build 100000))", "(walk (build 100000))"},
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

void runOurs(const char* expr) {
  KvHostOutputCapture quiet;
  std::string r;
  if (!benchEnv()->evaluate(expr, &r)) std::fprintf(stderr, "failed: %s\n", expr);
}

void BM_LispFib25(benchmark::State& state) {
  for (auto _ : state) runOurs(kWork[0].ours);
}
BENCHMARK(BM_LispFib25)->Unit(benchmark::kMillisecond);

void BM_LispList100k(benchmark::State& state) {
  for (auto _ : state) runOurs(kWork[1].ours);
}
BENCHMARK(BM_LispList100k)->Unit(benchmark::kMillisecond);

// Best of several runs, in seconds.
double bestOurs(const char* expr, int reps) {
  double best = 1e9;
  for (int i = 0; i < reps; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    runOurs(expr);
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

// clisp times the work itself (best of reps) so that its start-up does not count; < 0 when
// clisp is not there.
double bestClisp(const char* expr, int reps) {
  char path[] = "/tmp/lisp_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  std::string script = std::string(kClispDefs) +
                       "(let ((best 1e9)) (dotimes (r " + std::to_string(reps) +
                       ") (let ((t0 (get-internal-real-time))) " + expr +
                       " (setq best (min best (/ (- (get-internal-real-time) t0) "
                       "(float internal-time-units-per-second)))))) (format t \"~%BEST ~F~%\" best))\n";
  if (write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
    close(fd);
    unlink(path);
    return -1;
  }
  close(fd);
  std::string cmd = std::string("clisp -q -norc ") + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  double best = -1;
  if (p) {
    char line[256];
    while (std::fgets(line, sizeof line, p))
      if (std::sscanf(line, "BEST %lf", &best) == 1) break;
    pclose(p);
  }
  unlink(path);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-14s %12s %12s %8s\n", "work", "korv (ms)", "clisp (ms)", "ratio");
  for (const Work& w : kWork) {
    double ours = bestOurs(w.ours, 5);
    double ref = bestClisp(w.clisp, 5);
    if (ref <= 0)
      std::printf("%-14s %12.2f %12s %8s\n", w.name, ours * 1e3, "n/a", "n/a");
    else
      std::printf("%-14s %12.2f %12.2f %8.2f\n", w.name, ours * 1e3, ref * 1e3, ours / ref);
  }
  benchmark::Shutdown();
  return 0;
}
