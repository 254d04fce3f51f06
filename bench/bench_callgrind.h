// Callgrind's counts of the measured work alone, without paying its instrumentation for what
// comes before (making a drawing of 100,000 entities instrumented takes many times longer than
// uninstrumented). The program run under callgrind with callgrindCountOptions() starts
// uninstrumented; instrumentedCall turns the instrumentation on around the call of the measured
// function alone. Without callgrind's header at build time both fall back to a run instrumented
// throughout, with the same counts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_CALLGRIND_REQUESTS 1
#endif

// Calls work (which calls the function whose instructions are collected), instrumented. The
// collection starts on entering that function, so the instrumentation must be on before it.
template <class Work>
decltype(auto) instrumentedCall(Work&& work) {
#ifdef BENCH_CALLGRIND_REQUESTS
  CALLGRIND_START_INSTRUMENTATION;
  struct Stop {
    ~Stop() { CALLGRIND_STOP_INSTRUMENTATION; }
  } stop;
#endif
  return std::forward<Work>(work)();
}

// Callgrind's options for a count of the functions matching `collected` (as --toggle-collect).
inline std::vector<std::string> callgrindCountOptions(const std::string& collected) {
  std::vector<std::string> options{"--toggle-collect=" + collected};
#ifdef BENCH_CALLGRIND_REQUESTS
  options.insert(options.begin(), "--instr-atstart=no");
#endif
  return options;
}
