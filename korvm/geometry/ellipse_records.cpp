// Readers of the ellipse, line and point records, and the vector form of an ellipse.
#include "korvm/geometry/ellipses.h"

#include <cmath>

#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"

// Reads ellipses, arcs, lines and points from entity lists into plain records, and turns an
// ellipse record into centre and axis vectors. The readers fetch groups through small helpers that
// refuse missing or non-finite values, and they fill the result only once its groups have been
// read. mvl_ellrec_ellipse and mvl_ellrec_arc also order the range and allow for a downward
// normal, while mvl_ellrec_fromlist stores the range as found. The tolerance here is a changeable
// global, shared with the intersection code.
double mvl_ell_tol = 1e-10;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

const resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }

bool readXY(const resbuf* list, int code, double& x, double& y) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  x = rb->resval.point[0];
  y = rb->resval.point[1];
  return std::isfinite(x) && std::isfinite(y);
}

bool readReal(const resbuf* list, int code, double& v) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  v = rb->resval.real;
  return std::isfinite(v);
}

// The extrusion direction; +Z when the list has none.
bool readNormal(const resbuf* list, double* n) {
  const resbuf* rb = group(list, 210);
  // The default is set before the group is looked up, so a list without one succeeds with +Z.
  n[0] = n[1] = 0;
  n[2] = 1;
  if (!rb) return true;
  for (int i = 0; i < 3; ++i) n[i] = rb->resval.point[i];
  return std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]);
}

// The difference is taken without its sign, so 2 pi to 0 is full as well; equal start and end are
// not.
bool fullSpan(double start, double end) { return std::fabs(std::fabs(end - start) - kTwoPi) < mvl_ell_tol; }

}  // namespace

extern "C" {

int mvl_ellrec_ellipse(mvl_ell_rec* rec, const resbuf* list) {
  double cx, cy, ax, ay, ratio, start, end, n[3];
  if (!rec || !list || !readXY(list, 10, cx, cy) || !readXY(list, 11, ax, ay) || !readReal(list, 40, ratio) ||
      !readReal(list, 41, start) || !readReal(list, 42, end) || !readNormal(list, n))
    return 0;
  // Only x and y of the axis count, so a tilted axis gives its length in plan; mvl_ellrec_fromlist
  // uses the length in space.
  const double a = std::hypot(ax, ay);
  const double angle = (ax == 0 && ay == 0) ? 0.0 : std::atan2(ay, ax);
  if (fullSpan(start, end)) {
    start = 0;
    end = kTwoPi;
  }
  if (end < start) {
    // Puts the end above the start by moving one of them a turn: 5 to 1 becomes about -1.283 to 1,
    // and -1 to -2 becomes -1 to about 4.283.
    if (start > 0) start -= kTwoPi;
    else end += kTwoPi;
  }
  if (n[2] < 0) {
    // Seen from +Z the parameter runs the other way: the arc from -end over the same span.
    const double span = end - start;
    const double t = mvl_turns_into(-end, -(kPi + 1e-8), kPi + 1e-8);
    // Both -pi and pi pass the widened range, so a start near either is set to -pi: the half from
    // 0 to pi becomes -pi to 0.
    start = std::fabs(std::fabs(t) - kPi) <= 1e-8 ? -kPi : t;
    end = start + span;
  }
  rec->center[0] = cx;
  rec->center[1] = cy;
  rec->angle = angle;
  rec->a = a;
  rec->b = ratio * a;
  rec->start = start;
  rec->end = end;
  return 1;
}

int mvl_ellrec_arc(mvl_ell_rec* rec, const resbuf* list) {
  double cx, cy, r, n[3];
  if (!rec || !list || !readXY(list, 10, cx, cy) || !readReal(list, 40, r) || !readNormal(list, n)) return 0;
  // An arc lying upside down keeps its centre and angles in its own system, whose x axis is the
  // world's -x: mirrored into the world, it runs from pi - end to pi - start.
  const bool upsideDown = std::fabs(n[0]) < 1e-10 && std::fabs(n[1]) < 1e-10 && n[2] < 0;
  double start = 0, end = kTwoPi;
  // Only type 1 has angles to read; other types are taken as a whole circle.
  if (mvl_etype(list) == 1) {
    if (!readReal(list, 50, start) || !readReal(list, 51, end)) return 0;
    if (fullSpan(start, end)) {
      start = 0;
      end = kTwoPi;
    } else if (upsideDown) {
      // The old start is saved because the new one overwrites it before the end is computed. 0 to
      // pi/2 becomes pi/2 to pi.
      const double s = start;
      start = kPi - end;
      end = kPi - s;
    }
  }
  if (end < start) {
    if (start > kPi) start -= kTwoPi;
    else end += kTwoPi;
  }
  rec->center[0] = upsideDown ? -cx : cx;
  rec->center[1] = cy;
  rec->angle = 0;
  rec->a = rec->b = r;
  rec->start = start;
  rec->end = end;
  return 1;
}

// The caller must set kind beforehand: for a segment group 11 is an end point and the base is
// subtracted, for other kinds it is already a direction.
int mvl_linerec_get(mvl_line_rec* rec, const resbuf* list) {
  double bx, by, sx, sy;
  if (!rec || !list || !readXY(list, 10, bx, by) || !readXY(list, 11, sx, sy)) return 0;
  if (rec->kind == MVL_LINE_SEGMENT) {
    sx -= bx;
    sy -= by;
  }
  rec->base[0] = bx;
  rec->base[1] = by;
  rec->second[0] = sx;
  rec->second[1] = sy;
  return 1;
}

int mvl_pointrec_get(const resbuf* list, double* point) {
  double x, y;
  if (!point || !list || !readXY(list, 10, x, y)) return 0;
  point[0] = x;
  point[1] = y;
  return 1;
}

int mvl_ellrec_fromlist(mvl_ell_rec* rec, const resbuf* list) {
  double cx, cy, ratio, start, end;
  const resbuf* axis = list ? group(list, 11) : nullptr;
  if (!rec || !axis || !readXY(list, 10, cx, cy) || !readReal(list, 40, ratio) || !readReal(list, 41, start) ||
      !readReal(list, 42, end))
    return 0;
  const double* v = axis->resval.point;
  const double a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double origin[3] = {0, 0, 0};
  // A zero axis or a ratio that is not positive is refused, so both semi-axes come out above 0.
  if (!std::isfinite(a) || !(a > 0) || !(ratio > 0)) return 0;
  rec->center[0] = cx;
  rec->center[1] = cy;
  rec->center[2] = std::isfinite(group(list, 10)->resval.point[2]) ? group(list, 10)->resval.point[2] : 0;
  rec->angle = kvutAngle(origin, v);
  rec->a = a;
  rec->b = a * ratio;
  rec->start = start;
  rec->end = end;
  return 1;
}

// The point at parameter t is the centre plus major * cos t plus minor * sin t. A span within 1e-7
// of a turn is marked full and reset to 0 to 2 pi.
int mvl_ellrec_tovec(const mvl_ell_rec* rec, mvl_ell_vec* vec) {
  if (!rec || !vec) return 0;
  const double c = std::cos(rec->angle), s = std::sin(rec->angle);
  vec->center = KvGePoint2d(rec->center[0], rec->center[1]);
  vec->major = KvGeVector2d(rec->a * c, rec->a * s);
  vec->minor = KvGeVector2d(-rec->b * s, rec->b * c);
  double start = rec->start, end = rec->end;
  if (std::fabs(end - start - kTwoPi) < 1e-7) {
    vec->full = 1;
    vec->start = 0;
    vec->end = kTwoPi;
    return 1;
  }
  vec->full = 0;
  const double moved = mvl_turns_into(start, -1e-14, kTwoPi);
  // The end follows the start by the same turns: -1 to 1 becomes about 5.283 to 7.283, so the end
  // may exceed 2 pi.
  end += moved - start;
  start = moved;
  if (std::fabs(start) <= 1e-14) start = 0;
  vec->start = start;
  vec->end = end;
  return 1;
}

}  // extern "C"

double mvl_turns_into(double value, double lo, double hi) {
  // Infinity would never leave the loops below, since taking a turn from it changes nothing.
  if (!std::isfinite(value)) return value;
  // Far out, most of the way at once: a turn at a time would take too long or not move at all.
  if (value < lo - 64 * kTwoPi || value > hi + 64 * kTwoPi) value = lo + std::fmod(value - lo, kTwoPi);
  while (value < lo) value += kTwoPi;
  while (value > hi) value -= kTwoPi;
  // The result lies between lo and hi only if they are at least a turn apart; a narrower range can
  // leave it below lo.
  return value;
}

// The check the intersection functions make before dividing by the semi-axes. It accepts null and
// answers false, but it does not require a to be the larger axis or the range to be in order.
bool mvl_ellrec_sound(const mvl_ell_rec* e) {
  return e && std::isfinite(e->center[0]) && std::isfinite(e->center[1]) && std::isfinite(e->angle) &&
         std::isfinite(e->a) && std::isfinite(e->b) && std::isfinite(e->start) && std::isfinite(e->end) && e->a > 0 &&
         e->b > 0;
}
