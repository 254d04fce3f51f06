// Output of the framework: texts for the host's command line (through the host's kvhostWrite,
// so that tests read them with KvHostOutputCapture) and the framework's log file.
#pragma once

#include <cstdarg>

extern "C" {
// Prints text on the command line as it stands. Null prints nothing. Answers the host's
// normal status 5100.
int mvl_prompt(const char* text);
// printf to the command line; answers the number of bytes printed.
int mvl_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mvl_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The log: one file, appended to. mvl_log_open closes a log already open; answers 1 on success.
// Lines written while no log is open are dropped. mvl_log_close is safe to call at any time.
int mvl_log_open(const char* path);
int mvl_log_isopen(void);
int mvl_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mvl_log_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void mvl_log_close(void);

// The framework's program-information flags (one word for the process; bit 0x40 is set while
// a message map or a translation is being written).
unsigned int mvl_get_prog_info(void);
void mvl_set_prog_info(unsigned int flags);
}
