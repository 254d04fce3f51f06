// Helpers of the database tests: a fresh working database per test and list shorthands.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<KvDbDatabase>();
    kvdbSetWorkingDatabase(db.get());
    kvdbSetErrno(0);
  }
  void TearDown() override {
    kvdbSetWorkingDatabase(nullptr);
    db.reset();
  }
  std::unique_ptr<KvDbDatabase> db;
};

// The first group with the code (before the extended data), or null.
inline const resbuf* group(const resbuf* rb, int code, int nth = 0) {
  for (; rb; rb = rb->next) {
    if (rb->restype == -3 && code != -3) return nullptr;
    if (rb->restype == code && nth-- == 0) return rb;
  }
  return nullptr;
}
inline const resbuf* xgroup(const resbuf* rb, int code, int nth = 0) {
  for (; rb && rb->restype != -3; rb = rb->next) {
  }
  for (; rb; rb = rb->next)
    if (rb->restype == code && nth-- == 0) return rb;
  return nullptr;
}

// A made entity's name (the last entity).
inline bool lastName(kds_name out) { return kvdbEntLast(out) == RTNORM; }

inline double dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Equality of one group's value by its kind.
inline bool sameValue(const resbuf* a, const resbuf* b) {
  if (!a || !b || a->restype != b->restype) return false;
  switch (kvutCodeKind(a->restype)) {
    case KvRbKind::Real: return std::fabs(a->resval.real - b->resval.real) < 1e-9;
    case KvRbKind::Point: return dist3(a->resval.point, b->resval.point) < 1e-9;
    case KvRbKind::Short: return a->resval.i16 == b->resval.i16;
    case KvRbKind::Long: return a->resval.i32 == b->resval.i32;
    case KvRbKind::Int64: return a->resval.i64 == b->resval.i64;
    case KvRbKind::Text:
    case KvRbKind::Handle: return std::string(a->resval.str) == b->resval.str;
    case KvRbKind::Name: return a->resval.name[0] == b->resval.name[0];
    case KvRbKind::Binary:
      return a->resval.bin.len == b->resval.bin.len &&
             (a->resval.bin.len == 0 || std::memcmp(a->resval.bin.data, b->resval.bin.data, a->resval.bin.len) == 0);
    default: return true;
  }
}

// Whole chains, group by group.
inline bool sameChain(const resbuf* a, const resbuf* b) {
  for (; a && b; a = a->next, b = b->next)
    if (!sameValue(a, b)) return false;
  return !a && !b;
}
