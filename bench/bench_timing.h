// Timing shared by the benchmarks' own side-by-side printouts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// The shortest wall time of `runs` runs of run(), in seconds: the least disturbed run of a
// busy machine.
template <class Run>
double bestOf(int runs, Run run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// A run that answers how many things it handled, as a run that answers nothing: one that handled
// another number ends the program, so that a fast but wrong run is never quoted.
template <class Run>
auto counted(Run run, int expected, const char* what) {
  return [run, expected, what] {
    const int n = run();
    if (n != expected) {
      std::fprintf(stderr, "%s %d, expected %d\n", what, n, expected);
      std::exit(1);
    }
  };
}

// The best of five runs of a run that answers how many things it handled (see counted).
template <class Run>
double bestOfFiveCounted(Run run, int expected, const char* what) {
  return bestOf(5, counted(run, expected, what));
}

// The verdict printed beside an aim.
inline const char* verdict(bool met) { return met ? "met" : "not met"; }

// Processor time of this process, in seconds.
inline double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time per run of run(), repeated until it has taken `atLeast` seconds in all, and at
// least `minRuns` times: a figure of a run of some milliseconds that stays put on a busy machine.
template <class Run>
double cpuPerRun(Run run, double atLeast, int minRuns = 3) {
  double spent = 0;
  int runs = 0;
  while (runs < minRuns || spent < atLeast) {
    const double t0 = processSeconds();
    run();
    spent += processSeconds() - t0;
    ++runs;
  }
  return spent / runs;
}

// Processor seconds per run of ours and of a reference, and the runs of each.
struct CpuPair {
  double ours = 0, ref = 0;  // seconds per run
  int runs = 0;
  double ratio() const { return ours / ref; }
};

// One run of ours, then one of the reference: their processor seconds added to a and b.
template <class Ours, class Ref>
void runPairOnce(Ours& ours, Ref& ref, double& a, double& b) {
  const double t0 = processSeconds();
  ours();
  const double t1 = processSeconds();
  ref();
  a += t1 - t0;
  b += processSeconds() - t1;
}

// As cpuPaired (below), with setup() run before each pair outside the times: a new drawing for work that
// changes the one it runs in.
template <class Setup, class Ours, class Ref>
CpuPair cpuPairedAfter(Setup setup, Ours ours, Ref ref, double atLeast = 1.0) {
  double a = 0, b = 0;
  int runs = 0;
  while (runs < 3 || a < atLeast || b < atLeast) {
    setup();
    runPairOnce(ours, ref, a, b);
    ++runs;
  }
  return {a / runs, b / runs, runs};
}

// Processor time per run of ours and of a reference doing the same work, run in turn (so that
// what disturbs the machine meanwhile falls on both) until each has taken `atLeast` seconds in
// all, and at least three runs each: a ratio that stays put on a busy machine, where the best
// of a few runs of some milliseconds does not.
template <class Ours, class Ref>
CpuPair cpuPaired(Ours ours, Ref ref, double atLeast = 1.0) {
  return cpuPairedAfter([] {}, ours, ref, atLeast);
}

// As cpuPaired, for runs that time themselves and answer their processor seconds: what each does
// untimed around its work (a fresh copy of its input, a reset of the drawing, a check of the
// result) stays out of the figures.
template <class Ours, class Ref>
CpuPair cpuPairedSelfTimed(Ours ours, Ref ref, double atLeast = 1.0) {
  double a = 0, b = 0;
  int runs = 0;
  while (runs < 3 || a < atLeast || b < atLeast) {
    a += ours();
    b += ref();
    ++runs;
  }
  return {a / runs, b / runs, runs};
}

// One line of a side-by-side printout: the work, our time and the reference's per run, the
// ratio and the aim.
inline void printCpuPair(const char* what, const char* reference, const CpuPair& p, double aim) {
  std::printf("%s: %.2f ms; %s: %.2f ms; ratio %.2f (aim %g: %s), processor time over %d runs each\n", what,
              p.ours * 1e3, reference, p.ref * 1e3, p.ratio(), aim, p.ratio() <= aim ? "met" : "not met", p.runs);
}
