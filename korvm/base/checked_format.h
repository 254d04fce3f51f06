// Catalogue texts used as printf formats. A message catalogue's text is its translator's, not
// the code's that formats it: each of its conversions is checked against the argument it takes
// before the text is formatted, and a text whose conversions do not fit its arguments (an
// argument of another type, fewer arguments than conversions, a conversion that would write to
// memory or read an argument the list does not type, such as %n, %p or a '*' width) is taken as
// it stands. Arguments are typed as script values are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct MvlFormatArg {
  // The type codes of script values.
  enum Type : int16_t { kReal = 5001, kShort = 5003, kText = 5005, kLong = 5010 };

  MvlFormatArg(double value) : type(kReal), real(value) {}
  MvlFormatArg(int value) : type(kShort), integer(value) {}
  MvlFormatArg(const char* value) : type(kText), text(value) {}
  MvlFormatArg(const std::string& value) : type(kText), text(value.c_str()) {}
  static MvlFormatArg ofLong(int32_t value) {
    MvlFormatArg a(static_cast<int>(value));
    a.type = kLong;
    return a;
  }

  bool isInteger() const { return type == kShort || type == kLong; }

  int16_t type;
  double real = 0;
  int32_t integer = 0;
  const char* text = nullptr;  // not owned; null reads as an empty text
};

// Whether every conversion of the format takes an argument of its type from the list.
bool mvl_format_fits(const char* format, const MvlFormatArg* args, size_t count);
// The format filled with the arguments when they fit it, else the format as it stands (a null
// format gives an empty text).
std::string mvl_format_checked(const char* format, const MvlFormatArg* args, size_t count);
inline std::string mvl_format_checked(const char* format, std::initializer_list<MvlFormatArg> args) {
  return mvl_format_checked(format, args.begin(), args.size());
}
