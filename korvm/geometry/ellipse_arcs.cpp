// End points, parameters and boxes of elliptical arcs.
#include "korvm/geometry/ellipse_arcs.h"

#include <algorithm>
#include <cmath>

#include "korvm/geometry/ellipses.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

bool finite2(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// A parameter into [-tol, 2 pi + tol], 0 when within tol of 0 or 2 pi.
double startInto(double t, double tol) {
  // Both ends of the turn snap to one value: with tol 1e-8, t = 2 pi - 1e-9 gives 0, not 2 pi.
  t = mvl_turns_into(t, -tol, kTwoPi + tol);
  return std::fabs(t) <= tol || std::fabs(t - kTwoPi) <= tol ? 0.0 : t;
}

}  // namespace

extern "C" {

int mvl_getellstartendpoints(const mvl_ell_rec* rec, double* start, double* end, int* kind) {
  if (!mvl_ellrec_sound(rec) || !start || !end || !kind) return 0;
  constexpr double tol = 1e-8;
  double span = rec->end - rec->start;
  const double s = startInto(rec->start, tol);
  // The stored span is tested before whole turns are taken off; afterwards an arc of no length and
  // one of whole turns could look the same.
  if (std::fabs(span) <= tol) {
    *kind = MVL_ELLARC_POINT;
    mvl_ellrec_point(rec, s, start);
    mvl_ellrec_point(rec, s, end);
    return 1;
  }
  span = mvl_turns_into(span, -tol, kTwoPi + tol);
  if (std::fabs(span) <= tol || std::fabs(span - kTwoPi) <= tol) {
    *kind = MVL_ELLARC_FULL;
    mvl_ellrec_point(rec, 0, start);
    mvl_ellrec_point(rec, 0, end);
    return 1;
  }
  *kind = MVL_ELLARC_ARC;
  mvl_ellrec_point(rec, s, start);
  // s + span may pass 2 pi, which the point's periodicity absorbs: from 3 pi/2 to pi/2 the span
  // becomes pi and the end 5 pi/2, the same point as pi/2.
  mvl_ellrec_point(rec, s + span, end);
  return 1;
}

int mvl_setellstartendpar(mvl_ell_rec* rec, const double* start, const double* end) {
  if (!mvl_ellrec_sound(rec) || !start || !end || !finite2(start) || !finite2(end)) return 0;
  constexpr double tol = 1e-9;
  const double c = std::cos(rec->angle), s = std::sin(rec->angle);
  double par[2];
  const double* pts[2] = {start, end};
  for (int i = 0; i < 2; ++i) {
    const double dx = pts[i][0] - rec->center[0], dy = pts[i][1] - rec->center[1];
    // The centre has no direction. Nothing is written to the record until both points have passed.
    if (std::fabs(dx) < tol && std::fabs(dy) < tol) return 0;
    // In the ellipse's own axes the point is (a cos t, b sin t), so cross-multiplying by the
    // semi-axes leaves t. With a = 2, b = 1, angle 0 and offset (1.414, 0.707) this is
    // atan2(1.414, 1.414) = pi/4, while the polar angle is only about 0.46.
    par[i] = std::atan2(rec->a * (c * dy - s * dx), rec->b * (c * dx + s * dy));
  }
  // Each parameter comes from atan2, so the difference can be negative: 3 to -3 gives -6, which
  // becomes about 0.28.
  const double span = mvl_turns_into(par[1] - par[0], -tol, kTwoPi + tol);
  if (std::fabs(span) <= tol || std::fabs(span - kTwoPi) <= tol) {
    rec->start = 0;
    rec->end = kTwoPi;
    return 1;
  }
  rec->start = startInto(par[0], tol);
  rec->end = rec->start + span;
  return 1;
}

int mvl_ellarc_box(const mvl_ell_rec* rec, double* min, double* max) {
  if (!mvl_ellrec_sound(rec) || !min || !max) return 0;
  double start = rec->start, end = rec->end;
  int flag;
  mvl_ellrec_normpar(&start, &end, &flag);
  const bool full = flag == 1;
  double S[3], E[3];
  mvl_ellrec_point(rec, rec->start, S);
  mvl_ellrec_point(rec, rec->end, E);
  // x(t) = xc + v cos t + u sin t and y(t) = yc + z cos t + w sin t: each is largest where
  // (cos t, sin t) points along (v, u), resp. (z, w), and smallest half a turn on.
  const double ca = std::cos(rec->angle), sa = std::sin(rec->angle);
  const double u = -rec->b * sa, v = rec->a * ca, w = rec->b * ca, z = rec->a * sa;
  const double tMax[2] = {std::atan2(u, v), std::atan2(w, z)};
  // Half the width and height of the whole ellipse: a = 2, b = 1 turned by a quarter gives 1 and
  // 2.
  const double half[2] = {std::hypot(u, v), std::hypot(w, z)};
  auto onArc = [&](double t) {
    if (full) return true;
    t = mvl_turns_into(t, 0, kTwoPi);
    // The second test serves arcs running past 2 pi: on 3 pi/2 to 5 pi/2, t = 0 counts because 2
    // pi lies within.
    return (start <= t && t <= end) || (t < start && t + kTwoPi <= end);
  };
  for (int k = 0; k < 2; ++k) {
    const double c = rec->center[k];
    // When the ellipse's extreme point is off the arc, the arc's own extreme must be at one of its
    // ends.
    max[k] = onArc(tMax[k]) ? c + half[k] : std::max(S[k], E[k]);
    min[k] = onArc(tMax[k] + kPi) ? c - half[k] : std::min(S[k], E[k]);
  }
  return 1;
}

int mvl_box_overlap(const double* min1, const double* max1, const double* min2, const double* max2, double* omin,
                    double* omax, double tol) {
  if (!min1 || !max1 || !min2 || !max2 || !omin || !omax) return 0;
  for (int k = 0; k < 2; ++k)
    if (max1[k] + tol < min2[k] || max2[k] + tol < min1[k]) return 0;
  // Boxes separated by less than tol still get here, so omin may exceed omax: [0, 1] and [1.005,
  // 2] with tol 0.01 give 1.005 and 1.
  for (int k = 0; k < 2; ++k) {
    omin[k] = std::max(min1[k], min2[k]);
    omax[k] = std::min(max1[k], max2[k]);
  }
  auto same = [&](const double* lo, const double* hi) {
    for (int k = 0; k < 2; ++k)
      if (!(std::fabs(omin[k] - lo[k]) < tol && std::fabs(omax[k] - hi[k]) < tol)) return false;
    return true;
  };
  const bool one = same(min1, max1), two = same(min2, max2);
  // Boxes that both match the overlap are equal, and count as overlapping rather than nested.
  if (one) return two ? 1 : 2;
  return two ? 3 : 1;
}

int mvl_box_indisc(const double* min, const double* max, const double* centre, double radius, double tol) {
  if (!min || !max || !centre) return 0;
  const double r = radius + tol;
  // A disc is convex, so four corners inside it put the whole box inside. The negated comparison
  // also rejects NaN.
  for (double x : {min[0], max[0]})
    for (double y : {min[1], max[1]})
      if (!(std::hypot(x - centre[0], y - centre[1]) <= r)) return 0;
  return 1;
}

int mvl_ellarc_boxtest(const mvl_ell_rec* first, const mvl_ell_rec* second, double tol) {
  double min1[2], max1[2], min2[2], max2[2], omin[2], omax[2];
  if (!mvl_ellarc_box(first, min1, max1) || !mvl_ellarc_box(second, min2, max2)) return 0;
  switch (mvl_box_overlap(min1, max1, min2, max2, omin, omax, tol)) {
    case 0: return 0;
    // The second ellipse never enters the disc of its smaller semi-axis. With semi-axes 5 and 3
    // about the origin, a first box from (-1, -1) to (1, 1) has corners at 1.41, so the answer is
    // 0.
    case 2: return mvl_box_indisc(min1, max1, second->center, std::min(second->a, second->b), tol) ? 0 : 1;
    case 3: return mvl_box_indisc(min2, max2, first->center, std::min(first->a, first->b), tol) ? 0 : 1;
    default: return 1;
  }
}

}  // extern "C"
