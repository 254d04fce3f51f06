// Circles of a radius touching two curves: each answer touches both, the one nearest the picks
// is chosen, and none is answered where no circle of the radius fits.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "korvane/ge/kvge_circles.h"

namespace {

using Curve = KvGeTangentCurve2d;

// How far the circle is from touching the curve (0 when it touches).
double gap(const KvGeCircle2d& c, const Curve& curve) {
  if (curve.isLine) {
    KvGeVector2d d = curve.to - curve.from;
    double dist = std::fabs(d.crossProduct(c.centre - curve.from)) / d.length();
    return std::fabs(dist - c.radius);
  }
  double d = c.centre.distanceTo(curve.circle.centre);
  return std::min(std::fabs(d - (c.radius + curve.circle.radius)), std::fabs(d - std::fabs(c.radius - curve.circle.radius)));
}

TEST(TangentCircles, TouchBothCurvesNearestThePicks) {
  const Curve xAxis = Curve::line({0, 0}, {10, 0}), yAxis = Curve::line({0, 0}, {0, 10});
  const Curve unitAt3 = Curve::ofCircle({{3, 0}, 1}), unitAt0 = Curve::ofCircle({{0, 0}, 1});
  struct Row {
    const char* what;
    Curve a;
    KvGePoint2d pickA;
    Curve b;
    KvGePoint2d pickB;
    double radius;
    KvGePoint2d centre;
  } rows[] = {
      {"two lines, first quadrant", xAxis, {3, 0}, yAxis, {0, 3}, 1, {1, 1}},
      {"two lines, third quadrant", xAxis, {-3, 0}, yAxis, {0, -3}, 1, {-1, -1}},
      {"two circles, above", unitAt0, {0, 1}, unitAt3, {3, 1}, 1, {1.5, std::sqrt(1.75)}},
      {"two circles, below", unitAt0, {0, -1}, unitAt3, {3, -1}, 1, {1.5, -std::sqrt(1.75)}},
      {"two circles touching, the circle between", unitAt0, {1, 0}, Curve::ofCircle({{4, 0}, 1}), {3, 0}, 1, {2, 0}},
      {"a line and a circle off it", xAxis, {3, 0}, Curve::ofCircle({{0, 5}, 2}), {1, 4}, 2, {std::sqrt(7.0), 2}},
      {"the same, picked on the other side", xAxis, {-3, 0}, Curve::ofCircle({{0, 5}, 2}), {-1, 4}, 2, {-std::sqrt(7.0), 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<KvGeCircle2d> c = kvgeCircleTangentTangentRadius(r.a, r.pickA, r.b, r.pickB, r.radius);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->radius, r.radius, 1e-12);
    EXPECT_NEAR(gap(*c, r.a), 0, 1e-9);
    EXPECT_NEAR(gap(*c, r.b), 0, 1e-9);
    EXPECT_NEAR(c->centre.x, r.centre.x, 1e-9);
    EXPECT_NEAR(c->centre.y, r.centre.y, 1e-9);
  }
}

TEST(TangentCircles, NoneWhereNoCircleOfTheRadiusFits) {
  const Curve low = Curve::line({0, 0}, {10, 0}), high = Curve::line({0, 10}, {10, 10});
  EXPECT_FALSE(kvgeCircleTangentTangentRadius(low, {5, 0}, high, {5, 10}, 1).has_value());
  // Circles 10 apart hold no circle of radius 1 between them.
  const Curve a = Curve::ofCircle({{0, 0}, 1}), b = Curve::ofCircle({{12, 0}, 1});
  EXPECT_FALSE(kvgeCircleTangentTangentRadius(a, {1, 0}, b, {11, 0}, 1).has_value());
  // A radius that is not above zero, and a line of no length.
  EXPECT_FALSE(kvgeCircleTangentTangentRadius(low, {5, 0}, high, {5, 10}, 0).has_value());
  EXPECT_FALSE(kvgeCircleTangentTangentRadius(low, {5, 0}, high, {5, 10}, NAN).has_value());
  EXPECT_FALSE(kvgeCircleTangentTangentRadius(Curve::line({1, 1}, {1, 1}), {1, 1}, high, {5, 10}, 5).has_value());
}

}  // namespace
