// Benchmarks measured as whole processes: a program run as a new process with its wall and
// processor time, and paired processes whose difference is the work of interest.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// One process: its times, peak memory and what it printed (a time and a count).
struct Run {
  double wall = NAN;  // seconds
  double step = NAN;  // seconds, the time the process reports for its step
  double cpu = NAN;   // seconds of processor time, user and system
  long count = 0;     // what the process reports after its time (entities walked)
  long peakKiB = 0;
  bool ok = false;
};

// Runs a program (argv[0] looked up on the PATH) as a new process and reads what it writes to one
// stream, 1 or 2 (with 2, what it writes to 1 goes nowhere). The exit status and the resources
// used; false when the process could not be made or waited for.
inline bool runChild(const std::vector<std::string>& args, int stream, std::string& text, int& status,
                     struct rusage& ru) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return false;
  }
  if (pid == 0) {
    if (stream == 2) ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::dup2(pipeEnds[1], stream);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buf, sizeof buf)) != 0;)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  ::close(pipeEnds[0]);
  return ::wait4(pid, &status, 0, &ru) == pid;
}

// Runs a program as a new process; its wall time, peak resident set and the number it prints.
inline Run runProcess(const std::vector<std::string>& args) {
  Run r;
  auto t0 = std::chrono::steady_clock::now();
  std::string text;
  int status = 0;
  struct rusage ru {};
  if (!runChild(args, 1, text, status, ru)) return r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakKiB = ru.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  if (!text.empty()) std::sscanf(text.c_str(), "%lf %ld", &r.step, &r.count);
  return r;
}

// Runs the commands in turns, `repeat` rounds of each once (A B C A B C ...), so that what
// disturbs a busy machine at a moment falls on all of them alike, and answers each command's
// median run: by processor time (byCpu) or by wall time, with that run's peak memory and what it
// printed. A command whose run failed answers that run (not ok); the others go on.
inline std::vector<Run> interleavedMedians(const std::vector<std::vector<std::string>>& commands, int repeat,
                                           bool byCpu) {
  std::vector<std::vector<Run>> runs(commands.size());
  std::vector<Run> out(commands.size());
  std::vector<bool> failed(commands.size(), false);
  for (int round = 0; round < repeat; ++round)
    for (size_t c = 0; c < commands.size(); ++c) {
      if (failed[c]) continue;
      Run r = runProcess(commands[c]);
      if (r.ok) runs[c].push_back(r);
      else failed[c] = true, out[c] = r;
    }
  for (size_t c = 0; c < commands.size(); ++c) {
    if (failed[c] || runs[c].empty()) continue;
    std::sort(runs[c].begin(), runs[c].end(),
              [byCpu](const Run& a, const Run& b) { return byCpu ? a.cpu < b.cpu : a.wall < b.wall; });
    out[c] = runs[c][runs[c].size() / 2];
  }
  return out;
}

// This program, for running itself as a measured process.
inline std::string self() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The median of the differences of paired processes (the second of each pair less the first,
// in processor time): what the second does more, with the disturbance of each moment shared.
// The count the second reports goes to *count; NAN when a process failed. With stepDiff, the
// median of the differences of the times the processes report for their step goes there too.
inline double pairedCpu(const std::vector<std::string>& base, const std::vector<std::string>& more, int repeat, long* count,
                        double* stepDiff = nullptr) {
  std::vector<double> diffs, steps;
  for (int i = 0; i < repeat; ++i) {
    Run a = runProcess(base), b = runProcess(more);
    if (!a.ok || !b.ok) return NAN;
    diffs.push_back(b.cpu - a.cpu);
    steps.push_back(b.step - a.step);
    *count = b.count;
  }
  std::sort(diffs.begin(), diffs.end());
  std::sort(steps.begin(), steps.end());
  if (stepDiff) *stepDiff = steps[steps.size() / 2];
  return diffs[diffs.size() / 2];
}

// The instructions callgrind counts for a whole process, with callgrind's own options before the
// program's words (no shell between): NAN when valgrind is missing or the program failed.
inline double callgrindInstructions(const std::vector<std::string>& program,
                                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), program.begin(), program.end());
  std::string text;
  int status = 0;
  struct rusage ru {};
  if (!runChild(args, 2, text, status, ru) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return NAN;
  // "==pid== Collected : 12345"
  const size_t at = text.find("Collected :");
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + 11, nullptr);
}
