// The fixed costs of the host program: what a run spends to start and end, and what one command
// costs whatever it does. Each is measured as whole processes of korv, in instructions
// (callgrind, repeatable whatever the machine's load) and in processor time (the median of
// --repeat R runs, 5):
//   - a run: `korv -e "(princ)"`, with the default modules and with --no-modules;
//   - a command: `(repeat N (command "_.REDRAW"))`, per command: the difference of the runs of
//     N = 11000 and N = 1000, over 10000, with the modules and without them (what every run
//     does once cancels out); in processor time of N = 1001000 and N = 1000, over 1000000, so
//     that the commands' share (about a second) stands well above what a whole run's time
//     varies on a busy machine.
// Beside each figure stands the same measure at the start of this work (the host as it was at
// commit ec4efac, the same program and command, in a Release build), and the aims' ratios:
//   a run with the modules within 1.5x of a run without them then, and a run without them at
//   half of then or less; a command with the modules within 1.2x of one without them, and one
//   without them at half of then or less.
//
//   fixed_costs_bench [--repeat R] [--no-callgrind] [--korv PATH]
// (--korv measures another build's program, as the one of ec4efac, for its processor times.)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"

namespace {

// Measured at commit ec4efac (before this work), the same way: instructions of the whole run,
// and of one command from the runs of 1000 and 3000 commands (the figure per command does not
// depend on the two numbers).
constexpr double kRunWithModulesThen = 166.73e6;
constexpr double kRunWithoutModulesThen = 69.05e6;
constexpr double kCommandWithModulesThen = 18.42e3;
constexpr double kCommandWithoutModulesThen = 9.73e3;

std::string g_korv = std::string(KORV_BIN_DIR) + "/korv";

std::vector<std::string> korvArgs(bool modules, const std::string& expr) {
  std::vector<std::string> args{g_korv};
  if (!modules) args.push_back("--no-modules");
  args.push_back("-e");
  args.push_back(expr);
  return args;
}

std::string redraws(int n) { return "(repeat " + std::to_string(n) + " (command \"_.REDRAW\"))"; }

// The instructions callgrind counts for a whole process (NAN when it cannot be run).
double instructions(const std::vector<std::string>& program) { return callgrindInstructions(program); }

// The median processor time of whole runs.
double cpu(const std::vector<std::string>& args, int repeat) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    Run r = runProcess(args);
    if (!r.ok) return NAN;
    times.push_back(r.cpu);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string count(double v, double unit, const char* suffix) {
  if (std::isnan(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.2f %s", v / unit, suffix);
  return b;
}

std::string ratio(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || b <= 0) return "-";
  char b2[32];
  std::snprintf(b2, sizeof b2, "%.2fx", a / b);
  return b2;
}

std::string verdict(double value, double limit) {
  if (std::isnan(value)) return "";
  return value <= limit ? "  (aim met)" : "  (aim not met)";
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  bool callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--no-callgrind")) callgrind = false;
    else if (!std::strcmp(argv[i], "--korv") && i + 1 < argc) g_korv = argv[++i];
  }
  // The runs never touch the user's own configuration.
  char config[] = "/tmp/fixed_costs_benchXXXXXX";
  if (!::mkdtemp(config)) return 1;
  ::setenv("KORV_CONFIG_DIR", config, 1);

  const int low = 1000, high = 11000, timedHigh = 1001000;
  std::printf("Fixed costs of the host program, whole processes of %s\n", g_korv.c_str());
  if (!callgrind) std::printf("(callgrind not available or not asked for: processor time only)\n");

  // A run.
  double runMod = NAN, runNone = NAN;
  if (callgrind) {
    runMod = instructions(korvArgs(true, "(princ)"));
    runNone = instructions(korvArgs(false, "(princ)"));
  }
  const double runModCpu = cpu(korvArgs(true, "(princ)"), repeat);
  const double runNoneCpu = cpu(korvArgs(false, "(princ)"), repeat);
  std::printf("\nA run, korv -e \"(princ)\"     | instructions | at ec4efac | processor time\n");
  std::printf("  with the modules            | %12s | %10s | %.1f ms\n", count(runMod, 1e6, "M").c_str(),
              count(kRunWithModulesThen, 1e6, "M").c_str(), runModCpu * 1e3);
  std::printf("  --no-modules                | %12s | %10s | %.1f ms\n", count(runNone, 1e6, "M").c_str(),
              count(kRunWithoutModulesThen, 1e6, "M").c_str(), runNoneCpu * 1e3);
  std::printf("  with the modules / --no-modules then: %s (aim 1.5x)%s\n",
              ratio(runMod, kRunWithoutModulesThen).c_str(), verdict(runMod / kRunWithoutModulesThen, 1.5).c_str());
  std::printf("  --no-modules now / then:              %s (aim 0.5x)%s\n",
              ratio(runNone, kRunWithoutModulesThen).c_str(), verdict(runNone / kRunWithoutModulesThen, 0.5).c_str());

  // A command.
  double cmdMod = NAN, cmdNone = NAN;
  if (callgrind) {
    cmdMod = (instructions(korvArgs(true, redraws(high))) - instructions(korvArgs(true, redraws(low)))) / (high - low);
    cmdNone =
        (instructions(korvArgs(false, redraws(high))) - instructions(korvArgs(false, redraws(low)))) / (high - low);
  }
  long unused = 0;
  const double cmdModCpu =
      pairedCpu(korvArgs(true, redraws(low)), korvArgs(true, redraws(timedHigh)), repeat, &unused) / (timedHigh - low);
  const double cmdNoneCpu =
      pairedCpu(korvArgs(false, redraws(low)), korvArgs(false, redraws(timedHigh)), repeat, &unused) /
      (timedHigh - low);
  std::printf("\nA command, (command \"_.REDRAW\") | instructions | at ec4efac | processor time\n");
  std::printf("  with the modules                | %12s | %10s | %.2f us\n", count(cmdMod, 1e3, "k").c_str(),
              count(kCommandWithModulesThen, 1e3, "k").c_str(), cmdModCpu * 1e6);
  std::printf("  --no-modules                    | %12s | %10s | %.2f us\n", count(cmdNone, 1e3, "k").c_str(),
              count(kCommandWithoutModulesThen, 1e3, "k").c_str(), cmdNoneCpu * 1e6);
  std::printf("  with the modules / without:     %s (aim 1.2x; at ec4efac %s)%s\n", ratio(cmdMod, cmdNone).c_str(),
              ratio(kCommandWithModulesThen, kCommandWithoutModulesThen).c_str(), verdict(cmdMod / cmdNone, 1.2).c_str());
  std::printf("  without the modules now / then: %s (aim 0.5x)%s\n",
              ratio(cmdNone, kCommandWithoutModulesThen).c_str(),
              verdict(cmdNone / kCommandWithoutModulesThen, 0.5).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return 0;
}
