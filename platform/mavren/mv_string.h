// MvString: the framework's text, UTF-8 over std::string. Thin on purpose: it adds the few
// operations framework code uses (case-insensitive comparison, printf-style formatting,
// trimming, upper/lower case of ASCII letters) and converts to and from std::string freely.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

class MvString {
 public:
  MvString() = default;
  MvString(const char* text) : m_s(text ? text : "") {}
  MvString(const char* text, size_t n) : m_s(text ? std::string(text, n) : std::string()) {}
  MvString(std::string s) : m_s(std::move(s)) {}
  MvString(std::string_view s) : m_s(s) {}

  const char* c_str() const { return m_s.c_str(); }
  operator const char*() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }
  std::string& str() { return m_s; }

  size_t length() const { return m_s.size(); }
  bool isEmpty() const { return m_s.empty(); }
  void empty() { m_s.clear(); }
  char at(size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

  MvString& operator=(const char* text) { m_s = text ? text : ""; return *this; }
  MvString& operator+=(const MvString& o) { m_s += o.m_s; return *this; }
  MvString& operator+=(const char* text) { if (text) m_s += text; return *this; }
  MvString& operator+=(char c) { m_s += c; return *this; }
  friend MvString operator+(MvString a, const MvString& b) { a += b; return a; }
  friend MvString operator+(MvString a, const char* b) { a += b; return a; }

  friend bool operator==(const MvString& a, const MvString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const MvString& a, const char* b) { return a.m_s == (b ? b : ""); }
  friend auto operator<=>(const MvString& a, const MvString& b) { return a.m_s <=> b.m_s; }

  // Byte-wise comparison ignoring the case of ASCII letters: <0, 0, >0.
  int compareNoCase(const char* other) const;
  bool equalsNoCase(const char* other) const { return compareNoCase(other) == 0; }

  // Position of text or a character from pos, or npos.
  size_t find(const char* text, size_t pos = 0) const { return m_s.find(text ? text : "", pos); }
  size_t find(char c, size_t pos = 0) const { return m_s.find(c, pos); }
  size_t reverseFind(char c) const { return m_s.rfind(c); }
  static constexpr size_t npos = std::string::npos;

  MvString left(size_t n) const { return MvString(m_s.substr(0, n)); }
  MvString mid(size_t pos, size_t n = npos) const {
    return pos >= m_s.size() ? MvString() : MvString(m_s.substr(pos, n));
  }
  MvString right(size_t n) const { return n >= m_s.size() ? *this : MvString(m_s.substr(m_s.size() - n)); }

  MvString& makeUpper();  // ASCII letters only; other bytes (UTF-8 sequences) stay
  MvString& makeLower();
  MvString& trim();       // blanks, tabs and line ends at both ends

  // printf into this string (any length).
  MvString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  MvString& vformat(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  std::string m_s;
};

template <>
struct std::hash<MvString> {
  size_t operator()(const MvString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};

// printf into a std::string (any length): the one formatting helper of the framework.
std::string mvFormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
std::string mvFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
