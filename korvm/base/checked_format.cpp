// Catalogue texts used as formats, checked against their arguments.
#include "korvm/base/checked_format.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum class Kind { Literal, Integer, Character, Real, Text };

// One piece of a format: a run of literal text ("%%" read as "%"), or one conversion with its
// flags, width, precision and type letter, as printf reads them.
struct Piece {
  Kind kind;
  std::string text;  // the literal text, or the conversion as printf reads it ("%-8.3f")
};

// The widths and precisions a catalogue text may ask for: enough for any layout of a message,
// not enough to make a text of megabytes out of a short one.
constexpr size_t kMaxDigits = 3;

bool digits(const char*& p, std::string& spec) {
  size_t n = 0;
  while (*p >= '0' && *p <= '9') {
    if (++n > kMaxDigits) return false;
    spec += *p++;
  }
  return true;
}

// The pieces of the format; false when a conversion is not one this formatter takes.
bool split(const char* format, std::vector<Piece>& pieces) {
  std::string literal;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      literal += *p++;
      continue;
    }
    if (p[1] == '%') {
      literal += '%';
      p += 2;
      continue;
    }
    if (!literal.empty()) pieces.push_back({Kind::Literal, std::move(literal)});
    literal.clear();
    std::string spec = "%";
    ++p;
    while (*p && std::strchr("-+ #0", *p)) spec += *p++;
    if (!digits(p, spec)) return false;
    if (*p == '.') {
      spec += *p++;
      if (!digits(p, spec)) return false;
    }
    while (*p && std::strchr("hlLqjzt", *p)) ++p;  // the length is the argument's own
    const char c = *p ? *p++ : '\0';
    if (c && std::strchr("diouxX", c)) pieces.push_back({Kind::Integer, spec + "ll" + c});
    else if (c == 'c') pieces.push_back({Kind::Character, spec + c});
    else if (c && std::strchr("eEfFgGaA", c)) pieces.push_back({Kind::Real, spec + c});
    else if (c == 's') pieces.push_back({Kind::Text, spec + c});
    else return false;  // %n, %p, '*', positions and anything unknown
  }
  if (!literal.empty()) pieces.push_back({Kind::Literal, std::move(literal)});
  return true;
}

bool fits(Kind kind, const MvlFormatArg& arg) {
  switch (kind) {
    case Kind::Integer:
    case Kind::Character:
      return arg.isInteger();
    case Kind::Real:
      return arg.type == MvlFormatArg::kReal;
    case Kind::Text:
      return arg.type == MvlFormatArg::kText;
    case Kind::Literal:
      return true;
  }
  return false;
}

bool check(const std::vector<Piece>& pieces, const MvlFormatArg* args, size_t count) {
  size_t next = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind == Kind::Literal) continue;
    if (next >= count || !args || !fits(piece.kind, args[next])) return false;
    ++next;
  }
  return true;
}

template <class T>
void appendFormatted(std::string& out, const std::string& spec, T value) {
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return;
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
  out.append(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

bool mvl_format_fits(const char* format, const MvlFormatArg* args, size_t count) {
  std::vector<Piece> pieces;
  return format && split(format, pieces) && check(pieces, args, count);
}

std::string mvl_format_checked(const char* format, const MvlFormatArg* args, size_t count) {
  if (!format) return std::string();
  std::vector<Piece> pieces;
  if (!split(format, pieces) || !check(pieces, args, count)) return format;
  std::string out;
  size_t next = 0;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Kind::Literal:
        out += piece.text;
        break;
      case Kind::Integer:
        appendFormatted(out, piece.text, static_cast<long long>(args[next++].integer));
        break;
      case Kind::Character:
        appendFormatted(out, piece.text, static_cast<int>(args[next++].integer));
        break;
      case Kind::Real:
        appendFormatted(out, piece.text, args[next++].real);
        break;
      case Kind::Text: {
        const char* text = args[next++].text;
        appendFormatted(out, piece.text, text ? text : "");
        break;
      }
    }
  }
  return out;
}
