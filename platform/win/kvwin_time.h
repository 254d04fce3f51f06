// The system clock and the date and time texts as Windows code sees them.
//
// GetDateFormatA and GetTimeFormatA know one locale: every locale id (the user's and the
// system's defaults and any other) formats as English (United States). Without a format they
// write, for 15 December 2026 at 23:36:08,
//   long date (DATE_LONGDATE)      "Tuesday, December 15, 2026"
//   short date (otherwise)         "12/15/2026"
//   time                           "11:36:08 PM"  (TIME_NOSECONDS: "11:36 PM")
// A format text of their own is not offered (a non-null format fails). A null date or time
// means the current local time.
#pragma once

#include <cstdint>

typedef uint32_t LCID;

// A calendar date and time of day (the Windows layout); wDayOfWeek 0 is Sunday and is not
// read by the formatting functions, which work it out.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

enum : LCID { LOCALE_SYSTEM_DEFAULT = 0x0800, LOCALE_USER_DEFAULT = 0x0400 };
enum : uint32_t {
  LOCALE_NOUSEROVERRIDE = 0x80000000u,
  DATE_SHORTDATE = 0x1,
  DATE_LONGDATE = 0x2,
  TIME_NOSECONDS = 0x2,
};

extern "C" {
// Milliseconds since the system started (a monotonic clock), wrapping at 2^32 as on Windows.
uint32_t GetTickCount(void);
// The current local date and time.
void GetLocalTime(SYSTEMTIME* time);
// Writes the date (long or short, above) into buf. Answers the characters written with the
// terminator; with size 0, the size needed; 0 on failure (a date that is not a calendar date,
// a buffer too small, a format given).
int GetDateFormatA(LCID locale, uint32_t flags, const SYSTEMTIME* date, const char* format, char* buf, int size);
// The same for the time of day (hours 0-23, minutes and seconds 0-59).
int GetTimeFormatA(LCID locale, uint32_t flags, const SYSTEMTIME* time, const char* format, char* buf, int size);
}
