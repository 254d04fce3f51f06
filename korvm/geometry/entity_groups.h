// Readers of an entity list's groups for the geometry's own units: the first group of a code,
// its real, short or point with a fallback, and the type name (group 0).
#pragma once

#include <cstdint>
#include <cstring>
#include <strings.h>

#include "korvane/db/resbuf.h"

namespace mvlgeo {

inline const resbuf* group(const resbuf* list, int code) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == code) return rb;
  return nullptr;
}
inline double real(const resbuf* list, int code, double fallback = 0.0) {
  const resbuf* rb = group(list, code);
  return rb ? rb->resval.real : fallback;
}
inline int16_t shortOf(const resbuf* list, int code) {
  const resbuf* rb = group(list, code);
  return rb ? rb->resval.i16 : 0;
}
// Copies the group's point into out; false (out untouched) without the group.
inline bool pointOf(const resbuf* list, int code, double* out) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  std::memcpy(out, rb->resval.point, sizeof(double) * 3);
  return true;
}
inline const char* typeOf(const resbuf* list) {
  const resbuf* rb = group(list, 0);
  return rb && rb->resval.str ? rb->resval.str : "";
}
// The type compared without regard to case.
inline bool isType(const resbuf* list, const char* name) { return !strcasecmp(typeOf(list), name); }

}  // namespace mvlgeo
