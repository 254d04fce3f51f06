// Random pairs of ellipses, circles and elliptical arcs for the checks and the benchmark of the
// ellipse intersections, and OpenCASCADE's analytic conic intersection of a pair, its points
// kept on the arcs. Some pairs are built touching from outside (their one common point known),
// some are two arcs of one ellipse (their common points are the ends lying on the other arc).
#pragma once

#include <IntAna2d_AnaIntersection.hxx>
#include <IntAna2d_Conic.hxx>
#include <IntAna2d_IntPoint.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Elips2d.hxx>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "korvm/geometry/ellipses.h"

namespace ellipse_pairs {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Point = std::array<double, 2>;

enum class Kind { General, Tangent, SameEllipse };

struct Pair {
  mvl_ell_rec a, b;
  Kind kind = Kind::General;
  Point touch{};  // the touching point of a tangent pair
};

inline Point pointAt(const mvl_ell_rec& e, double t) {
  const double c = std::cos(e.angle), s = std::sin(e.angle), x = e.a * std::cos(t), y = e.b * std::sin(t);
  return {e.center[0] + c * x - s * y, e.center[1] + s * x + c * y};
}

// The parameter of a point of the ellipse, in [0, 2 pi).
inline double paramOf(const mvl_ell_rec& e, const Point& p) {
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  const double dx = p[0] - e.center[0], dy = p[1] - e.center[1];
  double t = std::atan2((c * dy - s * dx) / e.b, (c * dx + s * dy) / e.a);
  return t < 0 ? t + kTwoPi : t;
}

inline bool full(const mvl_ell_rec& e) { return e.end - e.start >= kTwoPi - 1e-12; }

// Whether the point's parameter lies on the arc; how far (as a distance along the curve, roughly)
// it is from the nearer end.
inline bool onArc(const mvl_ell_rec& e, const Point& p, double* endGap = nullptr) {
  if (full(e)) {
    if (endGap) *endGap = 1e300;
    return true;
  }
  double t = paramOf(e, p);
  while (t < e.start) t += kTwoPi;
  while (t > e.start + kTwoPi) t -= kTwoPi;
  if (endGap) *endGap = std::min(std::min(t - e.start, std::fabs(t - e.end)), std::fabs(t - kTwoPi - e.start)) * e.a;
  return t <= e.end;
}

inline gp_Elips2d toOcc(const mvl_ell_rec& e);
// The common points of two whole conics (none for identical ones).
inline std::vector<Point> occPointsOf(const mvl_ell_rec& a, const mvl_ell_rec& b);

class Generator {
 public:
  explicit Generator(unsigned seed) : m_gen(seed) {}

  // 20% tangent, 10% arcs of one ellipse, the rest general: a third of the curves circles, a
  // third arcs.
  Pair next() {
    const double r = m_unit(m_gen);
    if (r < 0.1) return same();
    if (r < 0.3) return tangent();
    Pair p;
    p.a = curve();
    p.b = curve();
    return p;
  }

  // For the distance extrema: whole ellipses, 20% built touching from outside, the rest apart
  // or one inside the other (no common point).
  Pair apartOrTouching() {
    if (m_unit(m_gen) < 0.2) return tangent(false);
    for (;;) {
      Pair p;
      p.a = ellipse(m_unit(m_gen) < 0.1);
      p.b = ellipse(m_unit(m_gen) < 0.1);
      if (m_unit(m_gen) < 0.7) {
        // Moved apart along a random direction by up to two lengths of the larger axis.
        const double dir = uniform(-kPi, kPi), far = (p.a.a + p.b.a) * uniform(0.3, 2);
        p.b.center[0] = p.a.center[0] + far * std::cos(dir);
        p.b.center[1] = p.a.center[1] + far * std::sin(dir);
      }
      if (occPointsOf(p.a, p.b).empty()) return p;
    }
  }

 private:
  double uniform(double lo, double hi) { return lo + (hi - lo) * m_unit(m_gen); }

  mvl_ell_rec ellipse(bool circle) {
    const double a = uniform(0.5, 6), b = circle ? a : a * uniform(0.15, 0.95);
    return mvl_ell_rec{{uniform(-4, 4), uniform(-4, 4), 0}, circle ? 0.0 : uniform(-kPi, kPi), a, b, 0, kTwoPi};
  }
  void arc(mvl_ell_rec& e, double around = NAN) {
    const double span = uniform(0.5, 5.5);
    e.start = std::isnan(around) ? uniform(0, kTwoPi) : around - uniform(0.1, span - 0.1);
    if (e.start < 0) e.start += kTwoPi;
    e.end = e.start + span;
  }
  mvl_ell_rec curve() {
    mvl_ell_rec e = ellipse(m_unit(m_gen) < 1.0 / 3);
    if (m_unit(m_gen) < 1.0 / 3) arc(e);
    return e;
  }
  Pair same() {
    Pair p;
    p.kind = Kind::SameEllipse;
    p.a = p.b = ellipse(m_unit(m_gen) < 0.3);
    arc(p.a);
    arc(p.b);
    return p;
  }
  // Touching from outside: the second ellipse placed so that its point at s lies on the first's
  // point at t, its tangent along the first's, its outward normal against the first's. Two
  // convex curves on either side of their common tangent meet only there.
  Pair tangent(bool arcs = true) {
    Pair p;
    p.kind = Kind::Tangent;
    p.a = ellipse(m_unit(m_gen) < 0.3);
    p.b = ellipse(m_unit(m_gen) < 0.3);
    const double t = uniform(0, kTwoPi), s = uniform(0, kTwoPi);
    const Point P = pointAt(p.a, t);
    const double ca = std::cos(p.a.angle), sa = std::sin(p.a.angle);
    const double nx = p.a.b * std::cos(t), ny = p.a.a * std::sin(t);  // outward normal, local
    const double n1[2] = {ca * nx - sa * ny, sa * nx + ca * ny};
    // The second's outward normal at s, local, turned onto -n1.
    const double mx = p.b.b * std::cos(s), my = p.b.a * std::sin(s);
    const double angle = std::atan2(-n1[1], -n1[0]) - std::atan2(my, mx);
    p.b.angle = std::remainder(angle, kTwoPi);
    const Point Q = pointAt(mvl_ell_rec{{0, 0, 0}, p.b.angle, p.b.a, p.b.b, 0, kTwoPi}, s);
    p.b.center[0] = P[0] - Q[0];
    p.b.center[1] = P[1] - Q[1];
    p.touch = P;
    if (arcs && m_unit(m_gen) < 0.3) arc(p.a, t);
    if (arcs && m_unit(m_gen) < 0.3) arc(p.b, s);
    return p;
  }

  std::mt19937 m_gen;
  std::uniform_real_distribution<double> m_unit{0, 1};
};

inline gp_Elips2d toOcc(const mvl_ell_rec& e) {
  const gp_Dir2d x(std::cos(e.angle), std::sin(e.angle)), y(-std::sin(e.angle), std::cos(e.angle));
  return gp_Elips2d(gp_Ax22d(gp_Pnt2d(e.center[0], e.center[1]), x, y), e.a, e.b);
}

inline std::vector<Point> occPointsOf(const mvl_ell_rec& a, const mvl_ell_rec& b) {
  IntAna2d_AnaIntersection inter(toOcc(a), IntAna2d_Conic(toOcc(b)));
  std::vector<Point> out;
  if (!inter.IsDone() || inter.IdenticalElements()) return out;
  for (int i = 1; i <= inter.NbPoints(); ++i) out.push_back({inter.Point(i).Value().X(), inter.Point(i).Value().Y()});
  return out;
}

// OpenCASCADE's points of the two conics kept on both arcs; nearEnd set when a point lies
// within the band of an arc's end (its side of the end cannot be told).
inline std::vector<Point> occPoints(const mvl_ell_rec& a, const mvl_ell_rec& b, double band, bool& nearEnd) {
  nearEnd = false;
  IntAna2d_AnaIntersection inter(toOcc(a), IntAna2d_Conic(toOcc(b)));
  std::vector<Point> out;
  if (!inter.IsDone() || inter.IdenticalElements()) return out;
  for (int i = 1; i <= inter.NbPoints(); ++i) {
    const gp_Pnt2d& v = inter.Point(i).Value();
    const Point p{v.X(), v.Y()};
    double g1, g2;
    const bool on1 = onArc(a, p, &g1), on2 = onArc(b, p, &g2);
    if (std::min(g1, g2) < band) nearEnd = true;
    if (on1 && on2) out.push_back(p);
  }
  return out;
}

// The common points of two arcs of one ellipse: the ends of each lying on the other.
inline std::vector<Point> sameEllipsePoints(const mvl_ell_rec& a, const mvl_ell_rec& b, double band, bool& nearEnd) {
  nearEnd = false;
  std::vector<Point> out;
  for (const auto& [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    if (full(*x)) continue;
    for (double t : {x->start, x->end}) {
      const Point p = pointAt(*x, t);
      double gap;
      const bool on = onArc(*y, p, &gap);
      if (gap < band) nearEnd = true;
      if (on) out.push_back(p);
    }
  }
  return out;
}

// The sine of the angle at which the two curves cross at a common point: small where they
// nearly touch, and where any answer is only as good as the conditioning allows.
inline double crossingSine(const mvl_ell_rec& a, const mvl_ell_rec& b, const Point& p) {
  auto tangent = [&p](const mvl_ell_rec& e) {
    const double t = paramOf(e, p), c = std::cos(e.angle), s = std::sin(e.angle);
    const double x = -e.a * std::sin(t), y = e.b * std::cos(t), l = std::hypot(x, y);
    return Point{(c * x - s * y) / l, (s * x + c * y) / l};
  };
  const Point u = tangent(a), v = tangent(b);
  return std::fabs(u[0] * v[1] - u[1] * v[0]);
}

// The points, those closer than tol to an earlier one dropped.
inline std::vector<Point> distinct(const std::vector<Point>& pts, double tol) {
  std::vector<Point> out;
  for (const Point& p : pts) {
    bool seen = false;
    for (const Point& q : out) seen = seen || std::hypot(p[0] - q[0], p[1] - q[1]) < tol;
    if (!seen) out.push_back(p);
  }
  return out;
}

// Whether every point of each list lies within tol of one of the other.
inline bool samePoints(const std::vector<Point>& x, const std::vector<Point>& y, double tol) {
  auto covered = [tol](const std::vector<Point>& from, const std::vector<Point>& in) {
    for (const Point& p : from) {
      bool hit = false;
      for (const Point& q : in) hit = hit || std::hypot(p[0] - q[0], p[1] - q[1]) <= tol;
      if (!hit) return false;
    }
    return true;
  };
  return covered(x, y) && covered(y, x);
}

}  // namespace ellipse_pairs
