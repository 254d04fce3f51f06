// Date and time texts of the one locale the stand-in knows (kvwin_time.h).
#include "win/kvwin_time.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Indexed from Sunday as 0, which is how c_encoding numbers the weekdays.
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

SYSTEMTIME now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return t;
}

// Copies the text with its terminator: the characters written, the size needed for size 0, or 0.
int answer(const std::string& text, char* buf, int size) {
  // Sizes count the terminator: "7/4/2024" needs 9, and a buffer of 8 gets nothing and answers 0.
  const int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (!buf || size < needed) return 0;
  std::memcpy(buf, text.c_str(), static_cast<size_t>(needed));
  return needed;
}

}  // namespace

extern "C" void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  // Seconds and milliseconds come from this one reading, so they belong to the same instant.
  const auto clock = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(clock);
  std::tm t{};
  localtime_r(&seconds, &t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count() % 1000;
  *time = SYSTEMTIME{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                     static_cast<uint16_t>(t.tm_wday),        static_cast<uint16_t>(t.tm_mday),
                     static_cast<uint16_t>(t.tm_hour),        static_cast<uint16_t>(t.tm_min),
                     static_cast<uint16_t>(t.tm_sec),         static_cast<uint16_t>(ms)};
}

extern "C" int GetDateFormatA(LCID, uint32_t flags, const SYSTEMTIME* date, const char* format, char* buf, int size) {
  // Only the built-in layouts are offered; a caller's own format string answers 0.
  if (format || size < 0) return 0;
  const SYSTEMTIME t = date ? *date : now();
  using namespace std::chrono;
  const year_month_day day{year{t.wYear}, month{t.wMonth}, std::chrono::day{t.wDay}};
  // Refuses dates that do not exist, such as 30 February. It must come before the month is used as
  // an index into kMonths.
  if (!day.ok()) return 0;
  char text[96];
  if (flags & DATE_LONGDATE) {
    // The weekday is worked out from the date and the caller's own weekday field is not read: 4
    // July 2024 gives "Thursday, July 4, 2024".
    const unsigned weekday = std::chrono::weekday{sys_days{day}}.c_encoding();
    std::snprintf(text, sizeof text, "%s, %s %u, %u", kDays[weekday], kMonths[t.wMonth - 1], t.wDay, t.wYear);
  } else {
    std::snprintf(text, sizeof text, "%u/%u/%u", t.wMonth, t.wDay, t.wYear);
  }
  return answer(text, buf, size);
}

extern "C" int GetTimeFormatA(LCID, uint32_t flags, const SYSTEMTIME* time, const char* format, char* buf, int size) {
  if (format || size < 0) return 0;
  const SYSTEMTIME t = time ? *time : now();
  // A second of 60 is refused as well, so a leap second has no text.
  if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) return 0;
  // Twelve-hour clock: 0 and 12 both show as 12, and 13 shows as 1.
  const unsigned hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
  const char* half = t.wHour < 12 ? "AM" : "PM";
  char text[32];
  // For 13:05:09 this gives "1:05 PM", and "1:05:09 PM" without the flag.
  if (flags & TIME_NOSECONDS) std::snprintf(text, sizeof text, "%u:%02u %s", hour, t.wMinute, half);
  else std::snprintf(text, sizeof text, "%u:%02u:%02u %s", hour, t.wMinute, t.wSecond, half);
  return answer(text, buf, size);
}
