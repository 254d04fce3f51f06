/*
 * Formats text with mvFormatV and sends it to the host's command line or to the one log file held
 * in g_log, and keeps a word of flags. The variadic functions only unpack their arguments for
 * their va_list twins, which do the work.
 */
#include "mavren/mvl_output.h"

#include <cstdio>
#include <string>

#include "korvane/rx/host_output.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_codepage.h"

namespace {
FILE* g_log = nullptr;
unsigned int g_progInfo = 0;
}  // namespace

extern "C" {

int mvl_prompt(const char* text) {
  if (text) kvhostWrite(text);
  return 5100;  // the host's normal status
}

int mvl_vprintf(const char* format, va_list args) {
  std::string s = mvFormatV(format, args);
  kvhostWrite(s.c_str());
  return static_cast<int>(s.size());
}

int mvl_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = mvl_vprintf(format, args);
  va_end(args);
  return n;
}

int mvl_log_open(const char* path) {
  // The old log is closed before the path is checked, so a null or empty path still ends it.
  mvl_log_close();
  if (!path || !*path) return 0;
  g_log = std::fopen(path, "a");
  return g_log ? 1 : 0;
}

int mvl_log_isopen(void) { return g_log ? 1 : 0; }

int mvl_log_vprintf(const char* format, va_list args) {
  if (!g_log) return 0;
  std::string s = mvFormatV(format, args);
  std::fputs(s.c_str(), g_log);
  std::fflush(g_log);
  return static_cast<int>(s.size());
}

int mvl_log_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = mvl_log_vprintf(format, args);
  va_end(args);
  return n;
}

void mvl_log_close(void) {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

FILE* mvl_get_log_file_pointer(void) { return g_log; }
// The former file is not closed here; the new one is closed by the next mvl_log_close or
// mvl_log_open.
void mvl_set_log_file_pointer(FILE* file) { g_log = file; }

unsigned int mvl_get_prog_info(void) { return g_progInfo; }
void mvl_set_prog_info(unsigned int flags) { g_progInfo = flags; }

}  // extern "C"
