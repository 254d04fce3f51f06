// The host's date object: a calendar date and time of day, made from a Julian date (the day
// number with the time of day as its fraction, as the drawing keeps its dates). The date is
// taken as it stands, as local time: no time zone is applied.
#pragma once

#include <cstdint>

class KvDbDate {
 public:
  KvDbDate() = default;
  // A Julian date outside the years 1 to 9999 (or not a number) gives an invalid date.
  explicit KvDbDate(double julianDate);

  bool isValid() const { return m_valid; }
  int year() const { return m_year; }
  int month() const { return m_month; }   // 1 to 12
  int day() const { return m_day; }       // 1 to 31
  int hour() const { return m_hour; }     // 0 to 23
  int minute() const { return m_minute; }
  int second() const { return m_second; }

  // The Julian date of a local date and time (the reverse of the constructor).
  static double julianDate(int year, int month, int day, int hour, int minute, int second);
  // The current local date and time as a Julian date.
  static double julianNow();

 private:
  bool m_valid = false;
  int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
};
