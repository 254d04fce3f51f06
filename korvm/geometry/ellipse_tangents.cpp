// Tangents from a point to an ellipse, and lines touching an ellipse.
#include "korvm/geometry/ellipse_tangents.h"

#include <cmath>

#include "korvm/geometry/ellipses.h"

namespace {

// Decides where straight lines touch an ellipse or arc, working in the ellipse's own frame and
// turning results back to the world at the end. Tangents from a point are found by scaling the
// ellipse to a unit circle, and each candidate then passes the arc test, which compares quarters
// and looks at exact positions only when quarters coincide. A given line is tested the other way
// round: the ellipse point whose tangent has the line's direction must lie near the line, on its
// ray or segment and on the arc. Finding no touching point is still a success, answered 1 with a
// count of 0.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kHalfPi = kPi / 2;

// Quarter of a parameter: [-pi, -pi/2) -1, [-pi/2, 0) 0, [0, pi/2) 1, ... continued by quarter
// turns up to `last` (the upper end of the range belongs to the last quarter).
int quarterOf(double t, int last) {
  const int q = static_cast<int>(std::floor(t / kHalfPi)) + 1;
  return q < -1 ? -1 : (q > last ? last : q);
}

// Quarter of a polar angle in [-pi, pi]: [-pi, -pi/2] -1, (-pi/2, 0] 0, (0, pi/2) 1, [pi/2, pi] 2.
int quarterOfAngle(double phi) {
  if (phi <= -kHalfPi) return -1;
  if (phi <= 0) return 0;
  if (phi < kHalfPi) return 1;
  return 2;
}

// Checks x and y only, since the routines below never read the third coordinate of their input.
bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

}  // namespace

extern "C" {

int mvl_ellrec_isfull_par(const mvl_ell_rec* rec, int* zero) {
  if (!rec) return 0;
  constexpr double eps = 1e-9;
  const double span = rec->end - rec->start;
  if (std::fabs(std::fabs(span) - kTwoPi) < eps) return 1;
  if (std::fabs(span) <= eps) {
    if (zero) *zero = 1;
    return 0;
  }
  // Spans of several turns count as full too: 4 pi comes down to about 0 or 2 pi, and either
  // passes.
  const double s = mvl_turns_into(span, -eps, kTwoPi + eps);
  return std::fabs(s) <= eps || std::fabs(s - kTwoPi) <= eps ? 1 : 0;
}

int mvl_tangentpt_onarc(const double* local, const mvl_ell_rec* rec) {
  if (!local || !rec) return 0;
  if (mvl_ellrec_isfull(rec)) return 1;
  const double a = rec->a, b = rec->b, x = local[0], y = local[1];
  // The quarters below cover starts in [-pi, pi] and ends up to a turn and a half beyond: bring the
  // range there first (its span kept).
  double s = mvl_turns_into(rec->start - mvl_ell_tol, -kPi, kPi);
  // The range is widened by the tolerance at both ends, so a point exactly on an end passes the
  // strict tests below. The extra 1e-8 keeps a nearly full arc, whose widened span may just exceed
  // 2 pi, from wrapping to almost nothing.
  const double e = s + mvl_turns_into(rec->end + mvl_ell_tol - (rec->start - mvl_ell_tol), 0, kTwoPi + 1e-8);
  const double phi = (x == 0 && y == 0) ? 0 : std::atan2(y, x);
  // A is the offset from the start point dotted with the tangent there, so it holds for points
  // ahead of the start; B likewise holds for points behind the end. With s = 0, A reduces to b * y
  // > 0.
  const bool A = b * y * std::cos(s) - a * x * std::sin(s) + (a * a - b * b) * std::sin(s) * std::cos(s) > 0;
  const bool B = b * y * std::cos(e) - a * x * std::sin(e) + (a * a - b * b) * std::sin(e) * std::cos(e) < 0;
  // With positive semi-axes a point's polar angle and its parameter lie in the same quarter, so
  // the two can be compared without computing the parameter.
  const int qs = quarterOf(s, 2), qe = quarterOf(e, 6), qp = quarterOfAngle(phi);
  if (qs != qp) {
    if (qe == qp || qe == qp + 4) return B;
    return qp < qs ? qp < qe - 4 : qp < qe;
  }
  if (qe == qp) return A && B;
  // The arc leaves this quarter and returns to it a turn later, so only the gap between end and
  // start is excluded; hence "or" rather than "and".
  if (qe == qp + 4) return A || B;
  return A;
}

int mvl_tangentonell(const mvl_ell_rec* rec, const double* point, double* tolerance, double (*points)[3], int* count) {
  if (!mvl_ellrec_sound(rec) || !point || !count || !points || !finite3(point)) return 0;
  double tau = 1e-10;
  if (tolerance) {
    if (!std::isfinite(*tolerance)) return 0;
    *tolerance = std::fabs(*tolerance);
    tau = *tolerance;
  }
  *count = 0;
  mvl_ell_rec local;
  mvl_ellrec_copy(&local, rec);
  mvl_frame frame;
  mvl_ellrec_frame(nullptr, &local, &frame);
  double p[3] = {point[0], point[1], 0};
  mvl_frame_apply(p, &frame);
  const double a = local.a, b = local.b, x = p[0], y = p[1];
  const double X = x / a, Y = y / b, E = X * X + Y * Y;
  double found[MVL_TANGENT_ROOM][3];
  int n = 0;
  auto keep = [&](double u, double v) {
    const double q[3] = {u, v, 0};
    if (!mvl_tangentpt_onarc(q, &local)) return;
    found[n][0] = u;
    found[n][1] = v;
    found[n][2] = 0;
    ++n;
  };
  // Outside the ellipse grown by tau there are two tangents. For a = 2, b = 1 and the point (4,
  // 0), E = 4 and h = sqrt 3, giving (1, -0.866) and (1, 0.866).
  if (x * x / ((a + tau) * (a + tau)) + y * y / ((b + tau) * (b + tau)) - 1 >= 0) {
    const double h = std::sqrt(std::max(0.0, E - 1));
    keep(a * (X + h * Y) / E, b * (Y - h * X) / E);
    keep(a * (X - h * Y) / E, b * (Y + h * X) / E);
  } else if (tau >= b) {
    // The ellipse shrunk by tau has no minor axis left, so every remaining point except the centre
    // counts as lying on the curve.
    if (std::hypot(x, y) > 1e-10) keep(x, y);
  } else if (x * x / ((a - tau) * (a - tau)) + y * y / ((b - tau) * (b - tau)) - 1 > 0) {
    keep(x, y);
  }
  // Mapping back happens in the local array, so a failure leaves the caller's points untouched and
  // the count at 0.
  for (int i = 0; i < n; ++i) {
    if (!mvl_frame_invert(&frame, found[i])) return 0;
    found[i][2] = 0;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 3; ++j) points[i][j] = found[i][j];
  *count = n;
  return 1;
}

int mvl_linetangentialtoellipse(const mvl_ell_rec* rec, const mvl_line_rec* line, double* point, int* count,
                                double tolerance) {
  if (!mvl_ellrec_sound(rec) || !line || !point || !count || !std::isfinite(tolerance) || !finite3(line->base) ||
      !finite3(line->second))
    return 0;
  const double dlen = std::hypot(line->second[0], line->second[1]);
  if (!(dlen > 0.001)) return 0;
  *count = 0;
  const double tau = std::fabs(tolerance);
  const double a = rec->a, b = rec->b, ca = std::cos(rec->angle), sa = std::sin(rec->angle);
  // Into the ellipse's frame: the centre at the origin, the major axis along X.
  auto toLocal = [&](double wx, double wy, double& lx, double& ly) {
    const double dx = wx - rec->center[0], dy = wy - rec->center[1];
    lx = ca * dx + sa * dy;
    ly = -sa * dx + ca * dy;
  };
  double x0, y0, x1 = 0, y1 = 0;
  toLocal(line->base[0], line->base[1], x0, y0);
  if (line->kind == MVL_LINE_SEGMENT) toLocal(line->base[0] + line->second[0], line->base[1] + line->second[1], x1, y1);
  const double wx = line->second[0] / dlen, wy = line->second[1] / dlen;
  const double ux = ca * wx + sa * wy, uy = -sa * wx + ca * wy;

  double px, py, param, dist, H;
  if (std::fabs(uy) <= 1e-8) {
    if (std::fabs(y0) <= tau) return 1;  // through the centre along the major axis
    px = 0;
    py = y0 > 0 ? b : -b;
    param = y0 > 0 ? kHalfPi : -kHalfPi;
    dist = y0 - py;
    H = -x0 * ux;
  } else {
    // The tangent (-a sin t, b cos t) is parallel to the line at this t and at the opposite point,
    // t + pi; the one nearer the line is kept.
    const double t = std::atan(-ux * b / (uy * a));
    auto distOf = [&](double qx, double qy) { return ux * (qy - y0) - uy * (qx - x0); };
    const double cx = a * std::cos(t), cy = b * std::sin(t);
    const double d1 = distOf(cx, cy), d2 = distOf(-cx, -cy);
    if (std::fabs(d2) < std::fabs(d1)) {
      px = -cx, py = -cy, param = t + kPi, dist = d2;
    } else {
      px = cx, py = cy, param = t, dist = d1;
    }
    // H is the signed distance along the line from its base to the foot of the touching point.
    H = (px - x0) * ux + (py - y0) * uy;
  }
  if (std::fabs(dist) > tau) return 1;
  const double fx = x0 + H * ux, fy = y0 + H * uy;
  if (line->kind != MVL_LINE_XLINE && std::hypot(fx - x0, fy - y0) > tau) {
    if (line->kind == MVL_LINE_RAY) {
      if (!(H > 0)) return 1;
    } else {
      const double len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
      // A foot within tau of the far end is accepted even when H slightly exceeds the length.
      if (std::hypot(fx - x1, fy - y1) > tau && !(H >= 0 && H * H <= len2)) return 1;
    }
  }
  if (!mvl_ellrec_isfull_par(rec, nullptr)) {
    const double sx = a * std::cos(rec->start), sy = b * std::sin(rec->start);
    const double ex = a * std::cos(rec->end), ey = b * std::sin(rec->end);
    // A touching point within tau of either arc end is accepted without comparing parameters.
    if (std::hypot(px - sx, py - sy) > tau && std::hypot(px - ex, py - ey) > tau) {
      constexpr double eps = 1e-8;
      double span = rec->end - rec->start;
      if (std::fabs(span) <= eps) return 1;
      span = mvl_turns_into(span, -eps, kTwoPi + eps);
      if (!(std::fabs(span) <= eps || std::fabs(span - kTwoPi) <= eps)) {
        double start = mvl_turns_into(rec->start, -kPi - eps, kPi + eps);
        // Starts at pi and -pi are the same place, so both become -pi.
        if (std::fabs(std::fabs(start) - kPi) <= eps) start = -kPi;
        // The touching point's parameter within half a turn of the start, so that the two
        // comparisons below see every arc that wraps past pi.
        const double t = mvl_turns_into(param, start - kPi, start + kPi);
        // The second case adds a turn to a parameter before the start: with start 0 and span 5, t
        // = -1.571 becomes 4.712 and is on the arc; with span 4.5 it is not.
        if (!((start <= t && t <= start + span) || (t < start && t + kTwoPi <= start + span))) return 1;
      }
    }
  }
  point[0] = rec->center[0] + ca * px - sa * py;
  point[1] = rec->center[1] + sa * px + ca * py;
  point[2] = 0;
  *count = 1;
  return 1;
}

}  // extern "C"
