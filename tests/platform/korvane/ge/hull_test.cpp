// Convex hulls: the corners of flat and spatial sets, and the points that hold an outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "korvane/ge/kvge_hull.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// How far the points reach along the direction.
double reach(const std::vector<KvGePoint3d>& points, const KvGeVector3d& d) {
  double best = -1e300;
  for (const KvGePoint3d& p : points) best = std::max(best, (p - KvGePoint3d::kOrigin).dotProduct(d));
  return best;
}

// Directions all round.
std::vector<KvGeVector3d> directions(int count) {
  std::mt19937 random(7);
  std::normal_distribution<double> n;
  std::vector<KvGeVector3d> out{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  while (static_cast<int>(out.size()) < count) {
    KvGeVector3d d(n(random), n(random), n(random));
    if (d.length() > 1e-3) out.push_back(d.normal());
  }
  return out;
}
}  // namespace

// The corners of a set reach along every direction as far as the set does, and are few: a
// square's four with points inside and on its sides, a segment's two ends, a point, a cube's
// eight, a turned and tilted flat set's corners, a cloud in a ball; points not finite stay.
TEST(ConvexHull, CornersReachAsFarAsTheSet) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> u(-1, 1);
  auto square = [&] {
    std::vector<KvGePoint3d> p{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 0, 0}, {10, 5, 0}, {5, 5, 0}};
    for (int i = 0; i < 200; ++i) p.emplace_back(5 + 5 * u(random), 5 + 5 * u(random), 0);
    return p;
  };
  auto cube = [&] {
    std::vector<KvGePoint3d> p;
    for (int k = 0; k < 8; ++k) p.emplace_back(k & 1 ? 3 : -3, k & 2 ? 3 : -3, k & 4 ? 3 : -3);
    for (int i = 0; i < 300; ++i) p.emplace_back(3 * u(random), 3 * u(random), 3 * u(random));
    for (int i = 0; i < 50; ++i) p.emplace_back(3, 3 * u(random), 3 * u(random));  // on a face
    return p;
  };
  struct Case {
    const char* what;
    std::vector<KvGePoint3d> points;
    size_t corners;  // 0: not counted
  } cases[] = {
      {"a square", square(), 4},
      {"a segment", {{1, 1, 1}, {2, 2, 2}, {1.5, 1.5, 1.5}, {3, 3, 3}, {1.2, 1.2, 1.2}}, 2},
      {"one point many times", {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}, {4, 5, 6}}, 1},
      {"a cube", cube(), 8},
      {"a cloud in a ball", {}, 0},
      {"a tilted flat set far from the origin", {}, 0},
  };
  for (int i = 0; i < 2000; ++i) {
    KvGeVector3d d(u(random), u(random), u(random));
    if (d.length() > 0.1 && d.length() <= 1) cases[4].points.push_back(KvGePoint3d::kOrigin + d * 50);
  }
  const KvGeMatrix3d tilt = KvGeMatrix3d::translation({1e6, -2e6, 3e5}) *
                            KvGeMatrix3d::rotation(0.3, KvGeVector3d(1, 2, 3).normal()) *
                            KvGeMatrix3d::rotation(kPi / 5, KvGeVector3d::kZAxis);
  for (KvGePoint3d p : square()) cases[5].points.push_back(tilt * p);
  cases[5].corners = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<KvGePoint3d> hull = kvgeConvexHull(c.points);
    if (c.corners) {
      EXPECT_EQ(hull.size(), c.corners);
    }
    EXPECT_LT(hull.size(), c.points.size());
    double size = 0;
    for (const KvGePoint3d& p : c.points) size = std::max(size, (p - KvGePoint3d::kOrigin).length());
    for (const KvGeVector3d& d : directions(200)) EXPECT_NEAR(reach(hull, d), reach(c.points, d), 1e-9 * size);
    // Corners are points of the set.
    for (const KvGePoint3d& h : hull)
      EXPECT_TRUE(std::any_of(c.points.begin(), c.points.end(), [&](const KvGePoint3d& p) { return p == h; }));
  }
  // Points that are not finite are kept as they are; the others are hulled.
  std::vector<KvGePoint3d> odd = square();
  odd.emplace_back(std::numeric_limits<double>::infinity(), 0, 0);
  const std::vector<KvGePoint3d> kept = kvgeConvexHull(odd);
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_TRUE(std::isinf(kept.back().x));
}

// The points that hold an outline reach as far as it does in every direction of its plane, and
// no more than the polygons around its arcs allow (1/cos(pi/72)); a spline by its control
// points, which the curve stays inside.
TEST(ConvexHull, OutlinePointsHoldTheirCurves) {
  const double grow = 1 / std::cos(kPi / 72);
  struct Case {
    const char* what;
    KvGeEllipArc3d arc;
    double radius;
  } const cases[] = {
      {"a circle", KvGeOutline::arc({3, 4, 0}, {2, 0, 0}, {0, 2, 0}, 0, 2 * kPi), 2},
      {"a short arc", KvGeOutline::arc({0, 0, 0}, {5, 0, 0}, {0, 5, 0}, 0.1, 0.05), 5},
      {"a clockwise arc", KvGeOutline::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, -4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvGeOutline o;
    o.addArc(c.arc);
    std::vector<KvGePoint3d> points;
    kvgeOutlineHullPoints(o, points);
    const std::vector<KvGePoint3d> hull = kvgeConvexHull(points);
    for (int i = 0; i < 3600; ++i) {
      const double a = i * kPi / 1800;
      const KvGeVector3d d(std::cos(a), std::sin(a), 0);
      // The arc itself, densely.
      double arcReach = -1e300;
      for (int k = 0; k <= 4000; ++k) {
        const double t = c.arc.startAng() + (c.arc.endAng() - c.arc.startAng()) * k / 4000;
        arcReach = std::max(arcReach, (c.arc.evalPoint(t) - KvGePoint3d::kOrigin).dotProduct(d));
      }
      const double ours = reach(hull, d);
      EXPECT_GE(ours, arcReach - 1e-12 * c.radius);
      EXPECT_LE(ours, arcReach + (grow - 1) * c.radius + 1e-6 * c.radius);  // the arc sampled
    }
  }
  // A curve kept whole: its control points.
  KvGeOutline spline;
  KvGePoint3dArray ctrl;
  for (const KvGePoint3d& p : {KvGePoint3d(0, 0, 0), KvGePoint3d(1, 3, 0), KvGePoint3d(4, 3, 1), KvGePoint3d(5, 0, 0)})
    ctrl.append(p);
  const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
  spline.curves.emplace_back(3, KvGeKnotVector(8, knots), ctrl);
  std::vector<KvGePoint3d> points;
  kvgeOutlineHullPoints(spline, points);
  EXPECT_EQ(points.size(), 4u);
}
