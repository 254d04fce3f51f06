// Running programs from tests: the host program, and the test oracles.
#pragma once

#include <cstdio>
#include <string>

namespace korvtest {

// Runs a shell command line; appends what it writes on its standard output to *out and answers
// its exit status as pclose gives it, or -1 when it cannot be started.
inline int runProgram(const std::string& commandLine, std::string* out) {
  FILE* p = ::popen(commandLine.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return ::pclose(p);
}

// Runs the host program with the arguments; its exit status and everything it printed.
inline int runKorv(const std::string& args, std::string* out) {
  return runProgram(std::string(KORV_BIN_DIR) + "/korv " + args + " 2>&1", out);
}

}  // namespace korvtest
