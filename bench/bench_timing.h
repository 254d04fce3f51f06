// Timing shared by the benchmarks' own side-by-side printouts.
#pragma once

#include <algorithm>
#include <chrono>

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
