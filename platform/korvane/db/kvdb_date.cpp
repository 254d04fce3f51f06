#include "korvane/db/kvdb_date.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Julian day number of 1 January 1970 at noon; its day starts half a day earlier.
constexpr double kUnixEpoch = 2440587.5;
constexpr double kFirst = 1721425.5;  // 1 January of year 1
constexpr double kLast = 5373484.5;   // 1 January of year 10000

}  // namespace

KvDbDate::KvDbDate(double julianDate) {
  if (!(julianDate >= kFirst && julianDate < kLast)) return;
  using namespace std::chrono;
  // Whole seconds since the epoch, rounded, so that 23:59:59.6 does not read as 23:59:59 on the
  // wrong side of a day.
  const auto seconds = static_cast<long long>(std::llround((julianDate - kUnixEpoch) * 86400.0));
  const sys_seconds at{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  if (!date.ok()) return;
  m_year = static_cast<int>(date.year());
  m_month = static_cast<int>(static_cast<unsigned>(date.month()));
  m_day = static_cast<int>(static_cast<unsigned>(date.day()));
  m_hour = static_cast<int>(time.hours().count());
  m_minute = static_cast<int>(time.minutes().count());
  m_second = static_cast<int>(time.seconds().count());
  m_valid = m_year >= 1 && m_year <= 9999;
}

double KvDbDate::julianDate(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  const double seconds = static_cast<double>(date.time_since_epoch().count()) * 86400.0 + hour * 3600.0 +
                         minute * 60.0 + second;
  return kUnixEpoch + seconds / 86400.0;
}

double KvDbDate::julianNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return julianDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}
