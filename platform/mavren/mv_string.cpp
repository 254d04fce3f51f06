/*
 * Formats text and edits strings in place. Both format methods of MvString and the free mvFormat
 * go through mvFormatV, which measures first and then prints. The editing methods return the
 * string itself, so calls can be chained.
 */
#include "mavren/mv_string.h"

#include <cstdio>
#include <strings.h>

std::string mvFormatV(const char* fmt, va_list args) {
  if (!fmt) return std::string();
  va_list copy;
  // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
  // printing pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // One extra byte takes the terminator and is cut off again: for "abc", n is 3, the buffer 4.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string mvFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = mvFormatV(fmt, args);
  va_end(args);
  return out;
}

int MvString::compareNoCase(const char* other) const { return strcasecmp(m_s.c_str(), other ? other : ""); }

MvString& MvString::makeUpper() {
  for (char& c : m_s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return *this;
}

MvString& MvString::makeLower() {
  for (char& c : m_s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return *this;
}

MvString& MvString::trim() {
  const char* ws = " \t\r\n";
  size_t b = m_s.find_first_not_of(ws);
  if (b == std::string::npos) {
    m_s.clear();
    return *this;
  }
  size_t e = m_s.find_last_not_of(ws);
  // For "  a b ", b is 2 and e is 4, so three characters remain.
  m_s = m_s.substr(b, e - b + 1);
  return *this;
}

MvString& MvString::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  m_s = mvFormatV(fmt, args);
  va_end(args);
  return *this;
}

MvString& MvString::vformat(const char* fmt, va_list args) {
  m_s = mvFormatV(fmt, args);
  return *this;
}
