// Timing shared by the benchmarks' own side-by-side printouts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

// The best of five runs of a run that answers how many things it handled. A run that handled
// another number ends the program, so that a fast but wrong run is never quoted.
template <class Run>
double bestOfFiveCounted(Run run, int expected, const char* what) {
  return bestOf(5, [&run, expected, what] {
    const int n = run();
    if (n != expected) {
      std::fprintf(stderr, "%s %d, expected %d\n", what, n, expected);
      std::exit(1);
    }
  });
}
