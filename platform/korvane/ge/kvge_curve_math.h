// Numerics the curve classes of the geometry floor share, in the plane and in space alike:
// arc angles, quadrature of lengths and the nearest parameter of a smooth curve. Templates over
// the point and vector types (KvGePoint2d/3d, KvGeVector2d/3d), so that one code serves both.
// For the floor's own sources.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvane/ge/kvge.h"

namespace kvge_math {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// An angle brought into [0, 2 pi).
inline double toTurn(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a -= kTwoPi;
  return a;
}

// The angles of an arc in the host's convention: the start within [0, 2 pi), the end after it
// by a sweep in (0, 2 pi]. An end at or before the start adds a turn; a sweep of a turn or more
// is a full turn.
inline void arcAngles(double startAngle, double endAngle, double& start, double& end) {
  double sweep = endAngle - startAngle;
  start = toTurn(startAngle);
  if (!std::isfinite(start)) start = 0;
  if (!(sweep < kTwoPi)) {
    sweep = kTwoPi;
  } else {
    sweep = std::fmod(sweep, kTwoPi);
    if (sweep <= 0.0) sweep += kTwoPi;
  }
  end = start + sweep;
}

// The angle moved by whole turns into [from, from + 2 pi).
inline double angleFrom(double from, double angle) { return from + toTurn(angle - from); }

// The integral of f over [a, b] by 8-point Gauss-Legendre panels, halved where two halves
// disagree with the whole by more than the tolerance (relative to the running total).
template <class F>
double integrate(F f, double a, double b, double tol = 1e-12) {
  static constexpr double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  static constexpr double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  auto panel = [&](double lo, double hi) {
    double m = (lo + hi) / 2, h = (hi - lo) / 2, s = 0;
    for (int i = 0; i < 4; ++i) s += w[i] * (f(m - h * x[i]) + f(m + h * x[i]));
    return s * h;
  };
  // Depth-first with an explicit stack: (lo, hi, whole, depth).
  struct Part {
    double lo, hi, whole;
    int depth;
  };
  Part stack[64];
  int top = 0;
  stack[top++] = {a, b, panel(a, b), 0};
  double total = 0;
  while (top > 0) {
    Part p = stack[--top];
    double mid = (p.lo + p.hi) / 2;
    double left = panel(p.lo, mid), right = panel(mid, p.hi);
    double scale = std::max(std::fabs(left + right), std::fabs(total));
    if (p.depth >= 30 || top >= 62 || std::fabs(left + right - p.whole) <= tol * std::max(scale, 1e-300)) {
      total += left + right;
    } else {
      stack[top++] = {mid, p.hi, right, p.depth + 1};
      stack[top++] = {p.lo, mid, left, p.depth + 1};
    }
  }
  return total;
}

// The parameter in [a, b] of the point of a smooth curve nearest to p: the best of `samples`
// equal steps (and the ends), then Newton's iteration on (C(t) - p) . C'(t) = 0 from it.
// eval(t, point, d1, d2) gives the point and its first two derivatives.
template <class Pt, class Eval>
double nearestParam(Eval eval, double a, double b, int samples, const Pt& p) {
  auto d2 = [&](double t) {
    Pt c;
    decltype(c - p) v1, v2;
    eval(t, c, v1, v2);
    auto d = c - p;
    return d.dotProduct(d);
  };
  double best = a, bestD = d2(a);
  for (int i = 1; i <= samples; ++i) {
    double t = a + (b - a) * i / samples;
    if (double d = d2(t); d < bestD) {
      bestD = d;
      best = t;
    }
  }
  double t = best;
  for (int k = 0; k < 50; ++k) {
    Pt c;
    decltype(c - p) v1, v2;
    eval(t, c, v1, v2);
    auto d = c - p;
    double f = d.dotProduct(v1), df = v1.dotProduct(v1) + d.dotProduct(v2);
    if (!(df > 0)) break;
    double next = std::clamp(t - f / df, a, b);
    if (std::fabs(next - t) <= 1e-15 * std::max(1.0, std::fabs(t))) {
      t = next;
      break;
    }
    t = next;
  }
  return d2(t) <= bestD ? t : best;
}

// The same for an elliptical arc C(t) = c + M cos t + m sin t (conjugate semi-axes M and m).
template <class Pt, class Vec>
double ellipseNearestParam(const Pt& c, const Vec& M, const Vec& m, double a, double b, const Pt& p) {
  auto eval = [&](double t, Pt& at, Vec& d1, Vec& d2) {
    double co = std::cos(t), si = std::sin(t);
    at = c + M * co + m * si;
    d1 = m * co - M * si;
    d2 = M * (-co) - m * si;
  };
  int samples = std::max(8, static_cast<int>(std::ceil((b - a) / kTwoPi * 256)));
  return nearestParam<Pt>(eval, a, b, samples, p);
}

// The point and derivatives of an elliptical arc at t: derivative k (1-based) into out[k - 1].
template <class Pt, class Vec, class Array>
Pt ellipsePoint(const Pt& c, const Vec& M, const Vec& m, double t, int numDeriv, Array& out) {
  double co = std::cos(t), si = std::sin(t);
  out.removeAll();
  // The derivatives cycle: -M sin + m cos, -M cos - m sin, M sin - m cos, M cos + m sin.
  for (int k = 1; k <= numDeriv; ++k) {
    switch (k % 4) {
      case 1: out.append(m * co - M * si); break;
      case 2: out.append(M * (-co) - m * si); break;
      case 3: out.append(M * si - m * co); break;
      default: out.append(M * co + m * si); break;
    }
  }
  return c + M * co + m * si;
}

// The length of an elliptical arc from t0 to t1.
template <class Vec>
double ellipseLength(const Vec& M, const Vec& m, double t0, double t1) {
  if (t1 < t0) std::swap(t0, t1);
  return integrate([&](double t) { return (m * std::cos(t) - M * std::sin(t)).length(); }, t0, t1);
}

// The parameters s and t of the closest points of the lines p + s d and q + t e (unit
// directions); false when they are parallel.
template <class Pt, class Vec>
bool closestLineParams(const Pt& p, const Vec& d, const Pt& q, const Vec& e, double& s, double& t) {
  Vec w = p - q;
  double b = d.dotProduct(e), dw = d.dotProduct(w), ew = e.dotProduct(w);
  double denom = 1.0 - b * b;
  if (!(denom > 0.0)) return false;
  s = (b * ew - dw) / denom;
  t = (ew - b * dw) / denom;
  return true;
}

// ---------------------------------------------------------------- straight lines

// A parameter on a line's interval, within the point tolerance at its ends.
template <class Interval>
bool inRange(const Interval& i, double t, const KvGeTol& tol) {
  return t >= i.lowerBound() - tol.equalPoint() && t <= i.upperBound() + tol.equalPoint();
}

// The derivatives of a line along its unit direction: the direction, then none.
template <class Vec, class Array>
void lineDerivatives(const Vec& dir, int numDeriv, Array& out) {
  out.removeAll();
  for (int k = 1; k <= numDeriv; ++k) out.append(k == 1 ? dir : Vec());
}

// A line shrinks to a point: a bounded one shorter than the tolerance, an unbounded one without
// a direction.
template <class Interval, class Vec>
bool lineIsPoint(const Interval& i, const Vec& dir, const KvGeTol& tol) {
  return i.isBounded() ? i.length() <= tol.equalPoint() : dir.isZeroLength();
}

// ---------------------------------------------------------------- what every curve answers

// The point at the lower (upper) bound of the curve's interval, when it has one.
template <class Curve, class Pt>
bool startOf(const Curve& c, Pt& p) {
  auto i = c.getInterval();
  if (!i.isBoundedBelow()) return false;
  p = c.evalPoint(i.lowerBound());
  return true;
}
template <class Curve, class Pt>
bool endOf(const Curve& c, Pt& p) {
  auto i = c.getInterval();
  if (!i.isBoundedAbove()) return false;
  p = c.evalPoint(i.upperBound());
  return true;
}

template <class Curve, class Pt>
bool onCurve(const Curve& c, const Pt& p, double& param, const KvGeTol& tol) {
  param = c.paramOf(p, tol);
  return c.evalPoint(param).distanceTo(p) <= tol.equalPoint();
}

template <class Curve, class Pt>
bool endsMeet(const Curve& c, const KvGeTol& tol) {
  Pt s, e;
  return startOf(c, s) && endOf(c, e) && s.isEqualTo(e, tol);
}

// The length between two parameters as the integral of the speed |C'(t)|.
template <class Array, class Curve>
double speedLength(const Curve& c, double from, double to, double tol) {
  if (!std::isfinite(from) || !std::isfinite(to)) return std::numeric_limits<double>::infinity();
  if (to < from) std::swap(from, to);
  Array d;
  return integrate(
      [&](double t) {
        c.evalPoint(t, 1, d);
        return d[0].length();
      },
      from, to, tol);
}

// ---------------------------------------------------------------- elliptical arcs

// An elliptical arc's data: unit axes (or zero ones) and radii, a negative radius turning its
// axis round, and the angles in the arc's convention.
template <class Pt, class Vec>
struct Ellipse {
  Pt center;
  Vec major, minor;
  double majorRadius = 1, minorRadius = 1;
  double start = 0, end = kTwoPi;

  void set(const Pt& c, const Vec& majorAxis, const Vec& minorAxis, double majorR, double minorR, double startAngle,
           double endAngle) {
    center = c;
    major = (majorR < 0 ? majorAxis * -1.0 : majorAxis).normal(KvGeTol(0, 0));
    minor = (minorR < 0 ? minorAxis * -1.0 : minorAxis).normal(KvGeTol(0, 0));
    majorRadius = std::fabs(majorR);
    minorRadius = std::fabs(minorR);
    arcAngles(startAngle, endAngle, start, end);
  }
  // The conjugate semi-axes with their lengths.
  Vec semiMajor() const { return major * majorRadius; }
  Vec semiMinor() const { return minor * minorRadius; }
  Pt at(double t) const { return center + major * (majorRadius * std::cos(t)) + minor * (minorRadius * std::sin(t)); }
  template <class Array>
  Pt at(double t, int numDeriv, Array& derivatives) const {
    return ellipsePoint(center, semiMajor(), semiMinor(), t, numDeriv, derivatives);
  }
  double nearest(const Pt& p) const { return ellipseNearestParam(center, semiMajor(), semiMinor(), start, end, p); }
  bool isCircular(const KvGeTol& tol) const {
    return std::fabs(majorRadius - minorRadius) <= tol.equalPoint() &&
           std::fabs(major.dotProduct(minor)) <= tol.equalVector();
  }
  bool isClosed(const KvGeTol& tol) const {
    double r = std::max(majorRadius, minorRadius);
    double angular = r > 0.0 ? tol.equalPoint() / r : 0.0;
    return end - start >= kTwoPi - angular;
  }
  // 0: not degenerate, 1: to a point, 2: to a straight segment.
  int degenerate(const KvGeTol& tol) const {
    Vec M = semiMajor(), m = semiMinor();
    double a = M.length(), b = m.length(), longer = std::max(a, b);
    if (longer <= tol.equalPoint()) return 1;
    // The width across the longer semi-axis: |M x m| / longer.
    double cross2 = std::max(0.0, a * a * b * b - M.dotProduct(m) * M.dotProduct(m));
    return std::sqrt(cross2) / longer <= tol.equalPoint() ? 2 : 0;
  }
  double length(double from, double to) const {
    if (isCircular(KvGeContext::gTol)) return majorRadius * std::fabs(to - from);
    return ellipseLength(semiMajor(), semiMinor(), from, to);
  }
  // The same arc on its principal axes (conjugate semi-axes turned into perpendicular ones, the
  // longer the major), its angles shifted so that every point of it stays where it was. Axes at
  // a right angle already are kept, the major then made the longer one.
  void toPrincipalAxes() {
    Vec a = semiMajor(), b = semiMinor();
    double shift = 0;
    if (std::fabs(major.dotProduct(minor)) > 1e-12) {
      // c + a cos t + b sin t = c + u cos(t - s) + v sin(t - s), u and v at a right angle.
      shift = 0.5 * std::atan2(2 * a.dotProduct(b), a.dotProduct(a) - b.dotProduct(b));
      const Vec u = a * std::cos(shift) + b * std::sin(shift), v = b * std::cos(shift) - a * std::sin(shift);
      a = u;
      b = v;
    }
    if (b.length() > a.length()) {
      const Vec w = a;
      a = b;
      b = w * -1.0;
      shift += kTwoPi / 4;
    }
    set(center, a, b, a.length(), b.length(), start - shift, end - shift);
  }
  // Under an affine matrix the semi-axes stay conjugate, the parameters stay as they are.
  template <class Matrix>
  void transformBy(const Matrix& m) {
    Vec M = m * semiMajor(), n = m * semiMinor();
    center.transformBy(m);
    majorRadius = M.length();
    minorRadius = n.length();
    major = M.normal(KvGeTol(0, 0));
    minor = n.normal(KvGeTol(0, 0));
  }
};

}  // namespace kvge_math
