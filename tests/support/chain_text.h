// Result-buffer chains written as text, for tests and fuzz targets: "code value" pairs separated
// by blanks, as "90 0 302 { 300 name 301 text 303 }". A value is read as the code's kind wants it:
// a real, an integer, or a text (the token as it stands; "" for the empty text); a code of
// another kind takes its token and keeps a zero value.
#pragma once

#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "korvane/db/resbuf.h"

namespace korvtest {

// The chain the text writes; a code that is not a number ends it, and so does a code without
// its value. With points, a point code takes three reals (x y z); else it keeps a zero value.
// At most maxNodes elements.
inline KvRbChain chainFromText(const std::string& text, bool points = false, size_t maxNodes = SIZE_MAX) {
  KvRbChain chain;
  KvRbAppender out(chain);
  std::istringstream in(text);
  std::string code, value;
  for (size_t n = 0; n < maxNodes && in >> code >> value; ++n) {
    char* end = nullptr;
    long number = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || *end || number < INT16_MIN || number > INT16_MAX) break;
    resbuf* rb = out.add(static_cast<int>(number));
    if (!rb) break;
    switch (kvutCodeKind(rb->restype)) {
      case KvRbKind::Real: rb->resval.real = std::strtod(value.c_str(), nullptr); break;
      case KvRbKind::Short: rb->resval.i16 = static_cast<int16_t>(std::strtol(value.c_str(), nullptr, 10)); break;
      case KvRbKind::Long: rb->resval.i32 = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); break;
      case KvRbKind::Int64: rb->resval.i64 = std::strtoll(value.c_str(), nullptr, 10); break;
      case KvRbKind::Text:
      case KvRbKind::Handle: rb->resval.str = strdup(value == "\"\"" ? "" : value.c_str()); break;
      case KvRbKind::Point:
        if (points) {
          std::string y, z;
          in >> y >> z;
          rb->resval.point[0] = std::strtod(value.c_str(), nullptr);
          rb->resval.point[1] = std::strtod(y.c_str(), nullptr);
          rb->resval.point[2] = std::strtod(z.c_str(), nullptr);
        }
        break;
      default: break;
    }
  }
  return chain;
}

// The text of a chain in the same form (reals as %g).
inline std::string textOfChain(const resbuf* rb) {
  std::ostringstream out;
  for (; rb; rb = rb->next) {
    if (out.tellp() > 0) out << ' ';
    out << rb->restype << ' ';
    switch (kvutCodeKind(rb->restype)) {
      case KvRbKind::Real: out << rb->resval.real; break;
      case KvRbKind::Short: out << rb->resval.i16; break;
      case KvRbKind::Long: out << rb->resval.i32; break;
      case KvRbKind::Int64: out << rb->resval.i64; break;
      case KvRbKind::Text:
      case KvRbKind::Handle: out << (rb->resval.str && *rb->resval.str ? rb->resval.str : "\"\""); break;
      default: out << 0; break;
    }
  }
  return out.str();
}

}  // namespace korvtest
