// Intersections of lines, circles and arcs. Each routine computes into a small local buffer and
// copies it out only when it fits the caller's array, so a failed call leaves the array alone;
// the caller's lists are only read.
#include "korvm/geometry/intersect_lines_circles.h"

#include <algorithm>
#include <cmath>

#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/ellipses.h"

double mvl_int_tolfine = 1e-12;
double mvl_int_tolcoarse = 1e-6;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr int kLineRoom = 2;
constexpr int kArcRoom = 4;

struct P3 {
  double x = 0, y = 0, z = 0;
};

bool finite(const P3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool readPoint(const double* p, P3& out) {
  if (!p) return false;
  out = {p[0], p[1], p[2]};
  return finite(out);
}

// Points found so far: a second one equal to one already kept is dropped; -1 marks the same
// circle.
struct Found {
  P3 p[kArcRoom];
  int n = 0;
  bool overflow = false;
  void add(const P3& q, double tol) {
    for (int i = 0; i < n; ++i)
      if (std::fabs(p[i].x - q.x) < tol && std::fabs(p[i].y - q.y) < tol && std::fabs(p[i].z - q.z) < tol) return;
    if (n == kArcRoom) {
      overflow = true;
      return;
    }
    p[n++] = q;
  }
};

// Copies the points into the caller's array when they fit: their number, -1 passed on, 0 when
// the array is null or too small.
int deliver(const Found& f, double (*out)[3], int room) {
  if (f.n < 0) return -1;
  if (!out || f.overflow || f.n > room) return 0;
  for (int i = 0; i < f.n; ++i) {
    out[i][0] = f.p[i].x;
    out[i][1] = f.p[i].y;
    out[i][2] = f.p[i].z;
  }
  return f.n;
}

bool fineEqual(const P3& a, const P3& b) {
  const double t = mvl_int_tolfine;
  return std::fabs(a.x - b.x) < t && std::fabs(a.y - b.y) < t && std::fabs(a.z - b.z) < t;
}

P3 polar(const P3& base, double angle, double dist) {
  double r[3];
  const double b[3] = {base.x, base.y, base.z};
  kvutPolar(b, angle, dist, r);
  return {r[0], r[1], r[2]};
}

double angleTo(const P3& from, const P3& to) {
  const double a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
  return kvutAngle(a, b);
}

// --- Entity lists ---

bool groupPoint(const resbuf* list, int code, P3& out) {
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  return rb && readPoint(rb->resval.point, out);
}

bool groupReal(const resbuf* list, int code, double& out) {
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  if (!rb) return false;
  out = rb->resval.real;
  return std::isfinite(out);
}

struct Circle {
  P3 centre;
  double radius = 0;
};

bool readCircle(const resbuf* list, Circle& c) {
  return list && groupPoint(list, 10, c.centre) && groupReal(list, 40, c.radius);
}

// An arc's angular range, the end raised by a turn when it lies below the start.
struct ArcRange {
  double start = 0, end = 0;
};

bool readRange(const resbuf* list, ArcRange& r) {
  if (!list || !groupReal(list, 50, r.start) || !groupReal(list, 51, r.end)) return false;
  if (r.end < r.start) r.end += kTwoPi;
  return true;
}

struct Line {
  P3 start, second;
};

bool readLine(const resbuf* list, Line& l) {
  return list && groupPoint(list, 10, l.start) && groupPoint(list, 11, l.second);
}

// The line-kind bit of a field (first operand's) for an entity kind; 0 for a kind that is no line.
int32_t lineKindBit(int etype) {
  switch (etype) {
    case 3: return MVL_INT_A_LINE;
    case 5: return MVL_INT_A_XLINE;
    case 6: return MVL_INT_A_RAY;
    default: return 0;
  }
}
constexpr int32_t kLineKinds = MVL_INT_A_LINE | MVL_INT_A_RAY | MVL_INT_A_XLINE;

int32_t moved(int32_t flags) { return (flags & MVL_INT_A_FIELD) << MVL_INT_B_SHIFT; }

// --- Line with line ---

struct LineKind {
  bool line, ray, xline;
};

LineKind kindOf(int32_t flags, int shift) {
  return {(flags & (MVL_INT_A_LINE << shift)) != 0, (flags & (MVL_INT_A_RAY << shift)) != 0,
          (flags & (MVL_INT_A_XLINE << shift)) != 0};
}

bool acceptParameter(double s, const LineKind& k) {
  const double c = mvl_int_tolcoarse;
  if (!k.xline && s < -c) return false;
  if (!k.ray && !k.xline && s > 1 + c) return false;
  return true;
}

void intersectLines(const P3& a0, const P3& a1, const P3& b0In, const P3& b1, int32_t flags, Found& f) {
  if (!(flags & MVL_INT_KINDS)) return;
  const LineKind ka = kindOf(flags, 0), kb = kindOf(flags, MVL_INT_B_SHIFT);
  const double fine = mvl_int_tolfine, coarse = mvl_int_tolcoarse;
  P3 dA = ka.line ? P3{a1.x - a0.x, a1.y - a0.y, a1.z - a0.z} : a1;
  P3 endA = ka.line ? a1 : P3{a0.x + a1.x, a0.y + a1.y, a0.z + a1.z};
  P3 b0 = b0In;
  P3 dB = kb.line ? P3{b1.x - b0.x, b1.y - b0.y, b1.z - b0.z} : b1;
  P3 endB = kb.line ? b1 : P3{b0.x + b1.x, b0.y + b1.y, b0.z + b1.z};
  // Everything at the height of the first start.
  endA.z = b0.z = endB.z = a0.z;

  const double cross = dA.y * dB.x - dB.y * dA.x;
  if (std::fabs(cross) >= fine) {
    const double dx = b0.x - a0.x, dy = b0.y - a0.y;
    const double s = (dy * dB.x - dx * dB.y) / cross;
    const double t = (dy * dA.x - dx * dA.y) / cross;
    if (acceptParameter(s, ka) && acceptParameter(t, kb)) f.add({a0.x + s * dA.x, a0.y + s * dA.y, 0}, coarse);
    return;
  }

  // Parallel.
  P3 u = dA;
  if (dA.x * dA.x + dA.y * dA.y < fine) {
    if (dB.x * dB.x + dB.y * dB.y < fine) {
      if (fineEqual(a0, b0) && !(flags & MVL_INT_NOOVERLAP)) f.add(a0, coarse);
      return;
    }
    u = dB;
  }
  if (flags & MVL_INT_NOOVERLAP) return;
  const double ul = std::hypot(u.x, u.y);
  if (!(std::fabs((b0.x - a0.x) * u.y - (b0.y - a0.y) * u.x) / ul < coarse)) return;

  // Collinear: the ends of the common part, first then second.
  auto two = [&](const P3& p, const P3& q) {
    f.add(p, coarse);
    f.add(q, coarse);
  };
  if (ka.xline && kb.xline) return;
  if (ka.xline) {
    f.add(b0, coarse);
    if (!kb.ray) f.add(endB, coarse);
    return;
  }
  if (kb.xline) {
    f.add(a0, coarse);
    if (!ka.ray) f.add(endA, coarse);
    return;
  }
  const int k = std::fabs(dA.y) >= std::fabs(dA.x) ? 1 : 0;
  auto at = [k](const P3& p) { return k ? p.y : p.x; };
  const double a0k = at(a0), dAk = at(dA), dBk = at(dB);
  auto onRayA = [&](double v) { return v == a0k || (dAk < 0 && v < a0k) || (dAk > 0 && v > a0k); };
  const bool agree = (dAk > 0) == (dBk > 0);
  if (ka.ray) {
    if (kb.ray) {
      const bool on = onRayA(at(b0));
      if (on && agree) f.add(b0, coarse);
      else if (on) two(b0, a0);
      else if (agree) f.add(a0, coarse);
      return;
    }
    const bool on0 = onRayA(at(b0)), on1 = onRayA(at(endB));
    if (on0 && on1) two(b0, endB);
    else if (on0) two(b0, a0);
    else if (on1) two(endB, a0);
    return;
  }
  const double lo = std::min(a0k, at(endA)), hi = std::max(a0k, at(endA));
  auto pos = [&](double v) { return v > hi ? 1 : (v < lo ? -1 : 0); };
  auto endOfA = [&](int side) { return (side > 0) == (a0k == hi) ? a0 : endA; };
  const int p0 = pos(at(b0));
  if (kb.ray) {
    if (p0 == 0) {
      const bool towardsA0 = (a0k >= at(b0) && dBk > 0) || (a0k <= at(b0) && dBk < 0);
      two(b0, towardsA0 ? a0 : endA);
    } else if ((p0 == 1 && dBk < 0) || (p0 == -1 && dBk > 0)) {
      two(a0, endA);
    }
    return;
  }
  const int p1 = pos(at(endB));
  if (p0 == 0) two(b0, p1 == 0 ? endB : endOfA(p1));
  else if (p1 == -p0) two(a0, endA);
  else if (p1 == 0) two(endB, endOfA(p0));
}

// --- Circle with line ---

void intersectCircleLine(const P3& c, double r, const P3& b0, const P3& second, int32_t flags, Found& f) {
  const LineKind kb = kindOf(flags, MVL_INT_B_SHIFT);
  const double fine = mvl_int_tolfine, coarse = mvl_int_tolcoarse;
  const P3 d = kb.line ? P3{second.x - b0.x, second.y - b0.y, second.z - b0.z} : second;
  const double wx = c.x - b0.x, wy = c.y - b0.y;
  const double l2 = d.x * d.x + d.y * d.y;
  auto along = [&](double k) { return P3{b0.x + k * d.x, b0.y + k * d.y, b0.z + k * d.z}; };
  if (l2 < fine) {
    if (std::fabs(wx * wx + wy * wy - r * r) < coarse * coarse) f.add(b0, coarse);
    return;
  }
  const double l = std::sqrt(l2);
  const double cr = d.x * wy - d.y * wx;
  const double dist = std::fabs(cr) / l;
  const double proj = (wx * d.x + wy * d.y) / l;
  auto inside = [&](double v) { return (kb.xline || v >= -coarse) && (kb.ray || kb.xline || v <= l + coarse); };
  const P3 foot = along((wx * d.x + wy * d.y) / l2);
  if (r - dist <= 0) {
    if (dist - r < fine && inside(proj)) f.add(foot, coarse);
    return;
  }
  const double h2 = r * r - cr * cr / l2;
  if (h2 < coarse * coarse / 4) {
    if (inside(proj)) f.add(foot, coarse);
    return;
  }
  const double h = std::sqrt(h2);
  const double nearV = proj - h, farV = proj + h;
  if (inside(nearV)) f.add(along(nearV / l), coarse);
  if (inside(farV)) f.add(along(farV / l), coarse);
}

// --- Circle with circle ---

void intersectCircles(const Circle& a, Circle b, int32_t flags, Found& f) {
  const double fine = mvl_int_tolfine, coarse = mvl_int_tolcoarse;
  b.centre.z = a.centre.z;
  const double r1 = a.radius, r2 = b.radius;
  const double dist = std::hypot(b.centre.x - a.centre.x, b.centre.y - a.centre.y);
  if (dist < fine) {
    if (!(flags & MVL_INT_NOOVERLAP) && std::fabs(r1 - r2) < fine) f.n = -1;
    return;
  }
  if (r1 < fine || r2 < fine) return;
  if (r1 + r2 <= dist - fine) return;
  if (dist + fine <= std::fabs(r1 - r2)) return;
  const double s = (r1 + r2 + dist) / 2;
  double angle = 0;
  if (r1 * dist != 0) {
    const double c = std::clamp(std::sqrt(std::max(0.0, s * (s - r2)) / (r1 * dist)), -1.0, 1.0);
    angle = 2 * std::acos(c);
  }
  const double ang = angleTo(a.centre, b.centre);
  if (mvl_inrad(0, angle, 0)) {
    f.add(polar(a.centre, ang, r1), coarse);
  } else if (mvl_inrad(kPi, angle, kPi)) {
    f.add(polar(a.centre, ang + kPi, r1), coarse);
  } else {
    f.add(polar(a.centre, ang + angle, r1), coarse);
    f.add(polar(a.centre, ang - angle, r1), coarse);
  }
}

bool onRange(const Circle& c, const ArcRange& r, const P3& p) {
  return mvl_inrad(r.start, angleTo(c.centre, p), r.end) != 0;
}

// Keeps the points that lie on the arc, in their order.
void keepOnArc(Found& f, const Circle& c, const ArcRange& r) {
  if (f.n <= 0) return;
  Found kept;
  for (int i = 0; i < f.n; ++i)
    if (onRange(c, r, f.p[i])) kept.p[kept.n++] = f.p[i];
  f = kept;
}

}  // namespace

extern "C" {

int16_t mvl_int_settolerancemode(int mode) {
  if (mode < 0 || mode > 3) return 0;
  if (mode == 0) {
    mvl_int_tolfine = 1e-10;
    mvl_int_tolcoarse = 1e-6;
    return 1;
  }
  resbuf rb{};
  if (kvedGetVar("VIEWSIZE", &rb) != RTNORM || !std::isfinite(rb.resval.real)) return 0;
  double size = rb.resval.real;
  if (mode != 1) {
    resbuf ctr{};
    if (kvedGetVar("VIEWCTR", &ctr) != RTNORM) return 0;
    const double* c = ctr.resval.point;
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return 0;
    size += std::max({0.0, c[0], c[1], c[2]});
  }
  double fine = size * 1e-10, coarse = size * 1e-5;
  if (mode == 2) {
    fine *= 0.01;
    coarse *= 1e-5;
  }
  mvl_int_tolfine = fine;
  mvl_int_tolcoarse = coarse;
  return 1;
}

int mvl_inrad(double start, double angle, double end) {
  const double lo = start - 1e-6, hi = end + 1e-6;
  for (double x : {angle - kTwoPi, angle, angle + kTwoPi})
    if (x >= lo && x <= hi) return 1;
  return 0;
}

int mvl_onarc(const double* point, const resbuf* arc) {
  P3 p, c;
  ArcRange r;
  if (!readPoint(point, p) || !arc || !groupPoint(arc, 10, c) || !readRange(arc, r)) return 0;
  return mvl_inrad(r.start, angleTo(c, p), r.end);
}

int mvl_intlli(const double* startA, const double* secondA, const double* startB, const double* secondB,
               int32_t flags, double (*out)[3]) {
  P3 a0, a1, b0, b1;
  if (!readPoint(startA, a0) || !readPoint(secondA, a1) || !readPoint(startB, b0) || !readPoint(secondB, b1))
    return 0;
  Found f;
  intersectLines(a0, a1, b0, b1, flags, f);
  return deliver(f, out, kLineRoom);
}

int mvl_intll(const resbuf* lineA, const resbuf* lineB, double (*out)[3], int32_t flags) {
  Line a, b;
  if (!readLine(lineA, a) || !readLine(lineB, b)) return 0;
  if (!(flags & MVL_INT_KINDS)) {
    const int32_t ka = lineKindBit(mvl_etype(lineA)), kb = lineKindBit(mvl_etype(lineB));
    if (!ka || !kb) return 0;
    flags &= ~(kLineKinds | (kLineKinds << MVL_INT_B_SHIFT));
    flags |= ka | (kb << MVL_INT_B_SHIFT) | MVL_INT_KINDS;
  }
  Found f;
  intersectLines(a.start, a.second, b.start, b.second, flags, f);
  return deliver(f, out, kLineRoom);
}

int mvl_intcli(const double* centre, double radius, const double* start, const double* second, int32_t flags,
               double (*out)[3]) {
  P3 c, b0, b1;
  if (!readPoint(centre, c) || !std::isfinite(radius) || !readPoint(start, b0) || !readPoint(second, b1)) return 0;
  Found f;
  intersectCircleLine(c, radius, b0, b1, flags, f);
  return deliver(f, out, kLineRoom);
}

int mvl_intcl(const resbuf* circle, const resbuf* line, double (*out)[3], int32_t flags) {
  Circle c;
  Line l;
  if (!readCircle(circle, c) || !readLine(line, l)) return 0;
  if (!(flags & MVL_INT_KINDS)) {
    const int32_t k = lineKindBit(mvl_etype(line));
    if (!k) return 0;
    flags = (flags & ~(kLineKinds << MVL_INT_B_SHIFT)) | (k << MVL_INT_B_SHIFT);
  }
  Found f;
  intersectCircleLine(c.centre, c.radius, l.start, l.second, flags, f);
  return deliver(f, out, kLineRoom);
}

int mvl_intcc(const resbuf* circleA, const resbuf* circleB, double (*out)[3], int32_t flags) {
  Circle a, b;
  if (!readCircle(circleA, a) || !readCircle(circleB, b)) return 0;
  Found f;
  intersectCircles(a, b, flags, f);
  return deliver(f, out, kLineRoom);
}

int mvl_intaa(const resbuf* arcA, const resbuf* arcB, double (*out)[3], int32_t flags) {
  Circle a, b;
  ArcRange ra, rb;
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!readCircle(arcA, a) || !readCircle(arcB, b) || !readRange(arcA, ra) || !readRange(arcB, rb)) return 0;
  Found f;
  intersectCircles(a, b, flags, f);
  if (f.n >= 0) {
    Found kept;
    for (int i = 0; i < f.n; ++i)
      if (onRange(a, ra, f.p[i]) && onRange(b, rb, f.p[i])) kept.p[kept.n++] = f.p[i];
    return deliver(kept, out, kArcRoom);
  }
  // One circle: the ends of the common parts.
  Found ends;
  auto boundary = [&](double angle, const ArcRange& other) {
    if (mvl_inrad(other.start, angle, other.end)) ends.add(polar(a.centre, angle, a.radius), mvl_int_tolfine);
  };
  boundary(rb.start, ra);
  boundary(rb.end, ra);
  boundary(ra.start, rb);
  boundary(ra.end, rb);
  return deliver(ends, out, kArcRoom);
}

int mvl_intac(const resbuf* arc, const resbuf* circle, double (*out)[3], int32_t flags) {
  Circle a, b;
  ArcRange ra;
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!readCircle(arc, a) || !readCircle(circle, b)) return 0;
  const bool full = flags & MVL_INT_A_CIRCLE;
  if (!full && !readRange(arc, ra)) return 0;
  Found f;
  intersectCircles(a, b, flags, f);
  if (full) return deliver(f, out, kLineRoom);
  if (f.n >= 0) {
    keepOnArc(f, a, ra);
    return deliver(f, out, kLineRoom);
  }
  // One circle: the whole arc is common; its two ends.
  Found ends;
  for (double angle : {ra.start, ra.end})
    if (mvl_inrad(0, angle, kTwoPi)) ends.add(polar(a.centre, angle, a.radius), mvl_int_tolfine);
  return deliver(ends, out, kLineRoom);
}

int mvl_intal(const resbuf* arc, const resbuf* line, double (*out)[3], int32_t flags) {
  Circle a;
  ArcRange ra;
  Line l;
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!readCircle(arc, a) || !readLine(line, l)) return 0;
  const bool full = flags & MVL_INT_A_CIRCLE;
  if (!full && !readRange(arc, ra)) return 0;
  Found f;
  intersectCircleLine(a.centre, a.radius, l.start, l.second, flags, f);
  if (!full) keepOnArc(f, a, ra);
  return deliver(f, out, kLineRoom);
}

int mvl_intlx(const resbuf* line, const resbuf* other, double (*out)[3], int32_t flags) {
  if (!(flags & MVL_INT_KINDS) || !line || !other) return 0;
  flags &= ~MVL_INT_B_FIELD;
  switch (const int t = mvl_etype(other)) {
    case 1: return mvl_intal(other, line, out, (flags & ~MVL_INT_A_FIELD) | moved(flags));
    case 2: return mvl_intcl(other, line, out, flags | moved(flags) | MVL_INT_A_CIRCLE);
    case 3:
    case 5:
    case 6: return mvl_intll(line, other, out, flags | (lineKindBit(t) << MVL_INT_B_SHIFT));
    case 9: return mvl_intell(other, line, out, flags | moved(flags) | MVL_INT_A_CIRCLE);
    default: return 0;
  }
}

int mvl_intax(const resbuf* arc, const resbuf* other, double (*out)[3], int32_t flags) {
  if (!(flags & MVL_INT_KINDS) || !arc || !other) return 0;
  flags &= ~MVL_INT_B_FIELD;
  switch (const int t = mvl_etype(other)) {
    case 1:
      // A circle first: the points on the arc, the arc taken as the first operand.
      if (flags & MVL_INT_A_CIRCLE) return mvl_intac(other, arc, out, (flags & ~MVL_INT_A_FIELD) | moved(flags));
      return mvl_intaa(arc, other, out, flags);
    case 2: return mvl_intac(arc, other, out, flags | MVL_INT_B_CIRCLE);
    case 3:
    case 5:
    case 6: return mvl_intal(arc, other, out, flags | (lineKindBit(t) << MVL_INT_B_SHIFT));
    case 9: return mvl_intea(other, arc, out, flags | moved(flags) | MVL_INT_A_CIRCLE);
    default: return 0;
  }
}

int mvl_intex(const resbuf* ellipse, const resbuf* other, double (*out)[3], int32_t flags) {
  if (!(flags & MVL_INT_KINDS) || !ellipse || !other) return 0;
  flags &= ~MVL_INT_B_FIELD;
  switch (const int t = mvl_etype(other)) {
    case 1: return mvl_intea(ellipse, other, out, flags);
    case 2: return mvl_intea(ellipse, other, out, flags | MVL_INT_B_CIRCLE);
    case 3:
    case 5:
    case 6: return mvl_intell(ellipse, other, out, flags | (lineKindBit(t) << MVL_INT_B_SHIFT));
    case 9: return mvl_intee(ellipse, other, out, flags);
    default: return 0;
  }
}

int mvl_intent(const resbuf* entityA, const resbuf* entityB, double (*out)[3]) {
  if (!entityA || !entityB) return 0;
  switch (mvl_etype(entityA)) {
    case 1: return mvl_intax(entityA, entityB, out, MVL_INT_KINDS);
    case 2: return mvl_intax(entityA, entityB, out, MVL_INT_KINDS | MVL_INT_A_CIRCLE);
    case 3: return mvl_intlx(entityA, entityB, out, MVL_INT_KINDS | MVL_INT_A_LINE);
    case 5: return mvl_intlx(entityA, entityB, out, MVL_INT_KINDS | MVL_INT_A_XLINE);
    case 6: return mvl_intlx(entityA, entityB, out, MVL_INT_KINDS | MVL_INT_A_RAY);
    case 9: return mvl_intex(entityA, entityB, out, MVL_INT_KINDS);
    default: return 0;
  }
}

int mvl_inters2d(const double* p1, const double* p2, const double* p3, const double* p4, int segments,
                 double* out) {
  const int32_t flags = segments ? MVL_INT_KINDS | MVL_INT_A_LINE | MVL_INT_B_LINE
                                 : MVL_INT_KINDS | MVL_INT_A_LINE | MVL_INT_A_XLINE | MVL_INT_B_LINE | MVL_INT_B_XLINE;
  double points[kLineRoom][3];
  if (!out || mvl_intlli(p1, p2, p3, p4, flags, points) != 1) return RTERROR;
  std::copy(points[0], points[0] + 3, out);
  return RTNORM;
}

}  // extern "C"
