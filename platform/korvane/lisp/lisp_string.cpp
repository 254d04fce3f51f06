// String built-ins and the number/text conversions (rtos, distof, angtof). Texts are UTF-8;
// lengths and positions count characters.
#include <cmath>
#include <cstdlib>
#include <string>

#include "korvane/db/utf8.h"
#include "korvane/db/utf8_case.h"
#include "korvane/db/kvdb.h"
#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

namespace {

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of character `index` (clamped to the end).
size_t byteOffset(const std::string& s, size_t index) {
  size_t i = 0;
  while (i < s.size() && index > 0) {
    ++i;
    while (i < s.size() && isCont(static_cast<unsigned char>(s[i]))) ++i;
    --index;
  }
  return i;
}

size_t charCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += !isCont(c);
  return n;
}

uint32_t firstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || s.size() <= static_cast<size_t>(extra)) return c;
  uint32_t cp = c & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if (!isCont(static_cast<unsigned char>(s[i]))) return c;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return cp;
}

Val f_strcat(Val* a, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += checkStr(a[i]);
  return mkstr(std::move(out));
}

Val f_strlen(Val* a, int n) {
  size_t len = 0;
  for (int i = 0; i < n; ++i) len += charCount(checkStr(a[i]));
  return Val::integer(static_cast<int32_t>(len));
}

Val f_substr(Val* a, int n) {
  const std::string& s = checkStr(a[0]);
  int32_t start = checkInt(a[1]);
  if (start < 1) lispError("bad argument value: positive: " + std::to_string(start));
  size_t from = byteOffset(s, static_cast<size_t>(start) - 1);
  size_t to = s.size();
  if (n > 2) {
    int32_t len = checkInt(a[2]);
    if (len < 0) lispError("bad argument value: non-negative: " + std::to_string(len));
    to = from + (byteOffset(s.substr(from), static_cast<size_t>(len)));
  }
  return mkstr(s.substr(from, to - from));
}

// Letters of every script change case one character to one (a letter without a single
// counterpart, such as the sharp s, stays).
Val f_strcase(Val* a, int n) {
  const std::string& s = checkStr(a[0]);
  bool lower = n > 1 && !a[1].nil();
  return mkstr(lower ? kvUtf8ToLower(s) : kvUtf8ToUpper(s));
}

Val f_itoa(Val* a, int) { return mkstr(std::to_string(checkInteger(a[0]))); }

Val f_atoi(Val* a, int) {
  long long v = std::strtoll(checkStr(a[0]).c_str(), nullptr, 10);
  return Val::integer(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

Val f_atof(Val* a, int) { return Val::real(std::strtod(checkStr(a[0]).c_str(), nullptr)); }

Val f_chr(Val* a, int) {
  int32_t c = checkInt(a[0]);
  std::string out;
  if (c > 0 && c < 0x110000) kvAppendUtf8(out, static_cast<uint32_t>(c));
  return mkstr(std::move(out));
}

Val f_ascii(Val* a, int) { return Val::integer(static_cast<int32_t>(firstCodePoint(checkStr(a[0])))); }

Val f_wcmatch(Val* a, int) { return mkbool(kvutWcMatch(checkStr(a[0]).c_str(), checkStr(a[1]).c_str()) == RTNORM); }

// ---- number texts, in the database's units ----------------------------------------------------

// The optional mode and precision of rtos and angtos: left out (or nil), the drawing's own
// (-1 for the converter); given, it must lie in its range, and the error names the argument at
// fault. A negative precision is as wrong as one above the range: -1 has no special meaning
// for scripts.
int unitArg(Val* a, int n, int i, const char* fn, const char* what, int lo, int hi) {
  if (n <= i || a[i].nil()) return -1;
  int32_t v = checkInt(a[i]);
  if (v < lo || v > hi) lispError(std::string("bad argument value: ") + fn + " " + what + ": " + std::to_string(v));
  return v;
}

// A value the converter refused although mode and precision were valid: not a finite number,
// or the drawing's own units or precision are out of range.
[[noreturn]] void conversionRefused(const char* fn, const Val& v) {
  if (!std::isfinite(v.num())) lispError(std::string("bad argument value: ") + fn + " value: " + printed(v, true));
  lispError(std::string("bad argument value: ") + fn + ": the drawing's units or precision");
}

Val f_rtos(Val* a, int n) {
  double v = checkNum(a[0]);
  int mode = unitArg(a, n, 1, "rtos", "mode", 1, 5);
  int prec = unitArg(a, n, 2, "rtos", "precision", 0, 8);
  char buf[64];
  if (kvdbRToS(v, mode, prec, buf) != RTNORM) conversionRefused("rtos", a[0]);
  return mkstr(buf);
}

// Modes 0 degrees, 1 degrees/minutes/seconds, 2 grads, 3 radians, 4 surveyor's units; left out,
// AUNITS and AUPREC of the drawing.
Val f_angtos(Val* a, int n) {
  double v = checkNum(a[0]);
  int mode = unitArg(a, n, 1, "angtos", "mode", 0, 4);
  int prec = unitArg(a, n, 2, "angtos", "precision", 0, 8);
  char buf[64];
  if (kvdbAngToS(v, mode, prec, buf) != RTNORM) conversionRefused("angtos", a[0]);
  return mkstr(buf);
}

Val f_distof(Val* a, int n) {
  double v;
  int st = kvdbDisToF(checkStr(a[0]).c_str(), n > 1 ? checkInt(a[1]) : -1, &v);
  return st == RTNORM ? Val::real(v) : Val();
}

Val f_angtof(Val* a, int n) {
  double v;
  int st = kvdbAngToF(checkStr(a[0]).c_str(), n > 1 ? checkInt(a[1]) : -1, &v);
  return st == RTNORM ? Val::real(v) : Val();
}

const Subr kStringBuiltins[] = {
    {"STRCAT", f_strcat, 0, -1}, {"STRLEN", f_strlen, 0, -1}, {"SUBSTR", f_substr, 2, 3},
    {"STRCASE", f_strcase, 1, 2}, {"ITOA", f_itoa, 1, 1},     {"ATOI", f_atoi, 1, 1},
    {"ATOF", f_atof, 1, 1},      {"CHR", f_chr, 1, 1},        {"ASCII", f_ascii, 1, 1},
    {"WCMATCH", f_wcmatch, 2, 2}, {"RTOS", f_rtos, 1, 3},     {"DISTOF", f_distof, 1, 2},
    {"ANGTOF", f_angtof, 1, 2},  {"ANGTOS", f_angtos, 1, 3},
};

}  // namespace

void registerStringBuiltins() { defineBuiltins(kStringBuiltins, std::size(kStringBuiltins)); }

}  // namespace kvlisp
