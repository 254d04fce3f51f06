// Arithmetic, comparison and geometry built-ins. Integers are 32 bits and wrap around as the
// host's do; an operation with a real argument works in reals. A step with an integer beyond 32
// bits (a 64-bit group's value) works in 64 bits, exact, and wraps at 64 bits.
#include <cmath>
#include <cstdint>
#include <numeric>

#include "korvane/db/kvdb.h"
#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

namespace {

int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

[[noreturn]] void divZero() { lispError("divide by zero"); }

int32_t intDiv(int32_t a, int32_t b) {
  if (b == 0) divZero();
  if (b == -1) return wrapSub(0, a);  // INT_MIN / -1 wraps
  return a / b;
}

int64_t wrapAdd64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrapSub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

enum class Op { Add, Sub, Mul, Div };

// One step between two integers: in 32 bits between 32-bit integers, in 64 bits when either is
// wider.
Val intStep(Op op, const Val& a, const Val& b) {
  if (a.isInt() && b.isInt()) {
    const int32_t x = a.u.i, y = b.u.i;
    switch (op) {
      case Op::Add: return Val::integer(wrapAdd(x, y));
      case Op::Sub: return Val::integer(wrapSub(x, y));
      case Op::Mul: return Val::integer(wrapMul(x, y));
      case Op::Div: return Val::integer(intDiv(x, y));
    }
  }
  const int64_t x = a.wide(), y = b.wide();
  switch (op) {
    case Op::Add: return Val::integer64(wrapAdd64(x, y));
    case Op::Sub: return Val::integer64(wrapSub64(x, y));
    case Op::Mul: return Val::integer64(wrapMul64(x, y));
    case Op::Div:
      if (y == 0) divZero();
      return Val::integer64(y == -1 ? wrapSub64(0, x) : x / y);  // INT64_MIN / -1 wraps
  }
  return Val();
}

Val arith(Op op, Val* a, int n) {
  if (n == 0) return Val::integer(op == Op::Mul ? 1 : 0);
  for (int i = 0; i < n; ++i) checkNum(a[i]);
  if (n == 1) {
    if (op != Op::Sub) return a[0];
    return a[0].isInteger() ? intStep(Op::Sub, Val::integer(0), a[0]) : Val::real(-a[0].u.r);
  }
  bool allInt = true;
  for (int i = 0; i < n; ++i) allInt = allInt && a[i].isInt();
  if (allInt) {
    int32_t acc = a[0].u.i;
    for (int i = 1; i < n; ++i) {
      int32_t x = a[i].u.i;
      switch (op) {
        case Op::Add: acc = wrapAdd(acc, x); break;
        case Op::Sub: acc = wrapSub(acc, x); break;
        case Op::Mul: acc = wrapMul(acc, x); break;
        case Op::Div: acc = intDiv(acc, x); break;
      }
    }
    return Val::integer(acc);
  }
  // Integer steps before the first real stay integer steps, as the host computes left to right.
  Val acc = a[0];
  for (int i = 1; i < n; ++i) {
    if (acc.isInteger() && a[i].isInteger()) {
      acc = intStep(op, acc, a[i]);
      continue;
    }
    double v = acc.num(), x = a[i].num();
    switch (op) {
      case Op::Add: v += x; break;
      case Op::Sub: v -= x; break;
      case Op::Mul: v *= x; break;
      case Op::Div:
        if (x == 0) divZero();
        v /= x;
        break;
    }
    acc = Val::real(v);
  }
  return acc;
}

Val f_add(Val* a, int n) {
  // The common case of two integers without the general loop.
  if (n == 2 && a[0].isInt() && a[1].isInt()) return Val::integer(wrapAdd(a[0].u.i, a[1].u.i));
  return arith(Op::Add, a, n);
}
Val f_sub(Val* a, int n) {
  if (n == 2 && a[0].isInt() && a[1].isInt()) return Val::integer(wrapSub(a[0].u.i, a[1].u.i));
  return arith(Op::Sub, a, n);
}
Val f_mul(Val* a, int n) { return arith(Op::Mul, a, n); }
Val f_div(Val* a, int n) { return arith(Op::Div, a, n); }

Val f_rem(Val* a, int n) {
  if (n == 0) return Val::integer(0);
  Val acc = a[0];
  checkNum(acc);
  for (int i = 1; i < n; ++i) {
    checkNum(a[i]);
    if (acc.isInteger() && a[i].isInteger()) {
      const int64_t d = a[i].wide();
      if (d == 0) divZero();
      acc = Val::integer64(d == -1 ? 0 : acc.wide() % d);
    } else {
      if (a[i].num() == 0) divZero();
      acc = Val::real(std::fmod(acc.num(), a[i].num()));
    }
  }
  return acc;
}

Val f_inc(Val* a, int) {
  checkNum(a[0]);
  return a[0].isInteger() ? intStep(Op::Add, a[0], Val::integer(1)) : Val::real(a[0].u.r + 1);
}
Val f_dec(Val* a, int) {
  checkNum(a[0]);
  return a[0].isInteger() ? intStep(Op::Sub, a[0], Val::integer(1)) : Val::real(a[0].u.r - 1);
}
Val f_abs(Val* a, int) {
  checkNum(a[0]);
  if (a[0].isInteger()) return a[0].wide() < 0 ? intStep(Op::Sub, Val::integer(0), a[0]) : a[0];
  return Val::real(std::fabs(a[0].u.r));
}

int compare(const Val& x, const Val& y);

Val minmax(Val* a, int n, bool wantMax) {
  if (n == 0) return Val::integer(0);
  bool anyReal = false;
  for (int i = 0; i < n; ++i) {
    checkNum(a[i]);
    anyReal = anyReal || a[i].isReal();
  }
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (compare(a[i], a[best]) == (wantMax ? 1 : -1)) best = i;
  return anyReal ? Val::real(a[best].num()) : a[best];
}
Val f_min(Val* a, int n) { return minmax(a, n, false); }
Val f_max(Val* a, int n) { return minmax(a, n, true); }

Val f_sqrt(Val* a, int) {
  double x = checkNum(a[0]);
  if (x < 0) lispError("function undefined for argument: " + printed(a[0], true));
  return Val::real(std::sqrt(x));
}
Val f_sin(Val* a, int) { return Val::real(std::sin(checkNum(a[0]))); }
Val f_cos(Val* a, int) { return Val::real(std::cos(checkNum(a[0]))); }
Val f_atan(Val* a, int n) {
  double y = checkNum(a[0]);
  return Val::real(n > 1 ? std::atan2(y, checkNum(a[1])) : std::atan(y));
}

Val f_expt(Val* a, int) {
  checkNum(a[0]);
  checkNum(a[1]);
  if (a[0].isInteger() && a[1].isInteger()) {
    // Wraps like repeated multiplication, in the width of the base.
    Val b = a[0];
    int64_t e = a[1].wide();
    if (e < 0) {
      const int64_t base = b.wide();
      return Val::integer(base == 1 ? 1 : base == -1 ? ((e & 1) ? -1 : 1) : 0);
    }
    Val r = Val::integer(1);
    while (e > 0) {
      if (e & 1) r = intStep(Op::Mul, r, b);
      b = intStep(Op::Mul, b, b);
      e >>= 1;
    }
    return r;
  }
  return Val::real(std::pow(a[0].num(), a[1].num()));
}

Val f_fix(Val* a, int) {
  checkNum(a[0]);
  if (a[0].isInteger()) return a[0];
  double t = std::trunc(a[0].u.r);
  // Beyond the integer range the truncated value stays a real.
  if (!(t >= INT32_MIN && t <= INT32_MAX)) return Val::real(t);
  return Val::integer(static_cast<int32_t>(t));
}
Val f_float(Val* a, int) { return Val::real(checkNum(a[0])); }

// Bits of 32-bit integers stay in 32 bits: their sign reaches over the upper half alike.
Val f_logand(Val* a, int n) {
  int64_t r = -1;
  for (int i = 0; i < n; ++i) r &= checkInteger(a[i]);
  return Val::integer64(n ? r : 0);
}
Val f_logior(Val* a, int n) {
  int64_t r = 0;
  for (int i = 0; i < n; ++i) r |= checkInteger(a[i]);
  return Val::integer64(r);
}
Val f_lognot(Val* a, int) { return Val::integer64(~checkInteger(a[0])); }
Val f_gcd(Val* a, int) {
  const int64_t x = checkInteger(a[0]), y = checkInteger(a[1]);
  auto magnitude = [](int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
  const uint64_t g = std::gcd(magnitude(x), magnitude(y));
  // As wide as the widest argument, wrapping as it does (2^31 of 32-bit ones is the least).
  if (a[0].isInt() && a[1].isInt()) return Val::integer(static_cast<int32_t>(g));
  return Val::integer64(static_cast<int64_t>(g));
}

// Comparison of numbers, or of strings by character codes.
int compare(const Val& x, const Val& y) {
  if (x.isNum() && y.isNum()) {
    if (x.isInteger() && y.isInteger()) return x.wide() < y.wide() ? -1 : x.wide() > y.wide();
    double p = x.num(), q = y.num();
    return p < q ? -1 : p > q;
  }
  if (x.isStr() && y.isStr()) {
    int c = str(x).compare(str(y));
    return c < 0 ? -1 : c > 0;
  }
  badArg("numberp", x.isNum() || x.isStr() ? y : x);
}

template <bool (*Ok)(int)>
Val chain(Val* a, int n) {
  if (n == 1) compare(a[0], a[0]);  // type check
  for (int i = 0; i + 1 < n; ++i)
    if (!Ok(compare(a[i], a[i + 1]))) return Val();
  return Val::symbol(S_T);
}
bool isEq(int c) { return c == 0; }
bool isNe(int c) { return c != 0; }
bool isLt(int c) { return c < 0; }
bool isGt(int c) { return c > 0; }
bool isLe(int c) { return c <= 0; }
bool isGe(int c) { return c >= 0; }

Val f_lt(Val* a, int n) {
  if (n == 2 && a[0].isInt() && a[1].isInt()) return mkbool(a[0].u.i < a[1].u.i);
  return chain<isLt>(a, n);
}

Val f_zerop(Val* a, int) { return mkbool(checkNum(a[0]) == 0); }
Val f_minusp(Val* a, int) { return mkbool(checkNum(a[0]) < 0); }
Val f_numberp(Val* a, int) { return mkbool(a[0].isNum()); }

// A point argument: a list of 2 or 3 numbers.
void checkPoint(const Val& v, double* p) {
  size_t n = listLength(v);
  if (!v.isCons() || n < 2 || n > 3) badArg("pointp", v);
  p[2] = 0;
  size_t i = 0;
  for (const Val* q = &v; q->isCons(); q = &cell(*q)->cdr) {
    if (!cell(*q)->car.isNum()) badArg("pointp", v);
    p[i++] = cell(*q)->car.num();
  }
}

Val pointVal(const double* p, bool is3d) {
  ListBuilder b;
  b.add(Val::real(p[0]));
  b.add(Val::real(p[1]));
  if (is3d) b.add(Val::real(p[2]));
  return b.take();
}

Val f_distance(Val* a, int) {
  double p[3], q[3];
  checkPoint(a[0], p);
  checkPoint(a[1], q);
  if (listLength(a[0]) == 2 || listLength(a[1]) == 2) p[2] = q[2] = 0;  // 2D distance
  return Val::real(kvutDistance(p, q));
}
Val f_angle(Val* a, int) {
  double p[3], q[3];
  checkPoint(a[0], p);
  checkPoint(a[1], q);
  return Val::real(kvutAngle(p, q));
}
Val f_polar(Val* a, int) {
  double p[3], r[3];
  checkPoint(a[0], p);
  kvutPolar(p, checkNum(a[1]), checkNum(a[2]), r);
  return pointVal(r, listLength(a[0]) == 3);
}

// (inters p1 p2 p3 p4 [onseg]): where the line p1-p2 meets the line p3-p4; with onseg left out
// or non-nil the point must lie on both segments. Four 3D points meet in space; with any 2D
// point the lines are met in the XY plane and the answer is a 2D point. nil when they do not
// meet (parallel, skew, or beyond a segment's ends).
Val f_inters(Val* a, int n) {
  double p[4][3];
  bool flat = false;
  for (int i = 0; i < 4; ++i) {
    checkPoint(a[i], p[i]);
    flat = flat || listLength(a[i]) == 2;
  }
  if (flat)
    for (auto& q : p) q[2] = 0;
  bool onseg = n < 5 || !a[4].nil();
  double r[3];
  if (kvdbInters(p[0], p[1], p[2], p[3], onseg ? 1 : 0, r) != RTNORM) return Val();
  return pointVal(r, !flat);
}

const Subr kMathBuiltins[] = {
    {"+", f_add, 0, -1},       {"-", f_sub, 0, -1},        {"*", f_mul, 0, -1},
    {"/", f_div, 0, -1},       {"REM", f_rem, 0, -1},      {"1+", f_inc, 1, 1},
    {"1-", f_dec, 1, 1},       {"ABS", f_abs, 1, 1},       {"MIN", f_min, 0, -1},
    {"MAX", f_max, 0, -1},     {"SQRT", f_sqrt, 1, 1},     {"SIN", f_sin, 1, 1},
    {"COS", f_cos, 1, 1},      {"ATAN", f_atan, 1, 2},     {"EXPT", f_expt, 2, 2},
    {"FIX", f_fix, 1, 1},      {"FLOAT", f_float, 1, 1},   {"LOGAND", f_logand, 0, -1},
    {"LOGIOR", f_logior, 0, -1}, {"~", f_lognot, 1, 1},    {"GCD", f_gcd, 2, 2},
    {"=", chain<isEq>, 1, -1}, {"/=", chain<isNe>, 1, -1}, {"<", f_lt, 1, -1},
    {">", chain<isGt>, 1, -1}, {"<=", chain<isLe>, 1, -1}, {">=", chain<isGe>, 1, -1},
    {"ZEROP", f_zerop, 1, 1},  {"MINUSP", f_minusp, 1, 1}, {"NUMBERP", f_numberp, 1, 1},
    {"DISTANCE", f_distance, 2, 2}, {"ANGLE", f_angle, 2, 2}, {"POLAR", f_polar, 3, 3},
    {"INTERS", f_inters, 4, 5},
};

}  // namespace

void registerMathBuiltins() { defineBuiltins(kMathBuiltins, std::size(kMathBuiltins)); }

}  // namespace kvlisp
