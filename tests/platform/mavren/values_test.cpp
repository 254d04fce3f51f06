// The framework's points, vectors, matrices, planes, colours and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "mavren/mv_color.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kPi = std::numbers::pi;

TEST(MvValuesTest, VectorOperations) {
  MvVector v(3, 4, 0);
  EXPECT_EQ(v.normalize(), 0);
  EXPECT_DOUBLE_EQ(v.length(), 1);
  MvVector zero = MvVector::kIdentity;
  // A zero vector has no direction: normalize() answers 1 and leaves it as it was.
  EXPECT_EQ(zero.normalize(), 1);
  EXPECT_EQ(zero, MvVector(0, 0, 0));
  MvVector inf(INFINITY, 0, 0);
  // Dividing by an infinite length would give NaN, so this is refused as well.
  EXPECT_EQ(inf.normalize(), 1);

  MvVector x = MvVector::kXAxis;
  // The axis has length 2, yet the result is a plain quarter turn, so the axis is normalised
  // first. A zero axis is refused.
  ASSERT_EQ(x.rotate(kPi / 2, MvVector(0, 0, 2)), 0);
  EXPECT_TRUE(x.isEqualTo(MvVector::kYAxis, MvSystem::tolerance()));
  EXPECT_EQ(x.rotate(1, MvVector()), 1);

  struct AngleCase {
    MvVector from, to, normal;
    double angle;
  };
  const AngleCase angles[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kPi / 2},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 3 * kPi / 2},
      {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, kPi},
      {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0},
      {{1, 0, 5}, {0, 2, -3}, {0, 0, 1}, kPi / 2},  // projected into the plane first
  };
  // Angles run counter-clockwise about the normal, from 0 up to a full turn, so flipping the
  // normal turns a quarter into three quarters. In the last row (1, 0, 5) and (0, 2, -3) become
  // (1, 0, 0) and (0, 2, 0).
  for (const AngleCase& c : angles) EXPECT_NEAR(c.from.dirAngleTo(c.to, c.normal), c.angle, 1e-12);

  // The second vector is almost parallel to Z, where a cross product with Z alone would be nearly
  // zero and lose precision.
  for (const MvVector& n : {MvVector(0, 0, 1), MvVector(0.001, 0, -1), MvVector(1, 2, 3)}) {
    const MvVector p = n.perpend();
    EXPECT_NEAR(p.length(), 1, 1e-15);
    EXPECT_NEAR(p.dot(n), 0, 1e-15);
  }
  EXPECT_EQ(MvVector(0, 0, 1).perpend(), MvVector(1, 0, 0));
  EXPECT_EQ(MvVector().perpend(), MvVector());
}

TEST(MvValuesTest, MatricesPlanesAndCoordinateSystems) {
  const MvMatrix m = MvMatrix::rotation(0.7, MvVector(1, 1, 1), MvPoint(2, 0, 0)) * MvMatrix::scaling(2) *
                     MvMatrix::translation(MvVector(1, -1, 3));
  MvMatrix inv;
  ASSERT_EQ(m.inverse(inv), 0);
  EXPECT_TRUE((m * inv).isEqualTo(MvMatrix::kIdentity, 1e-14));
  MvPoint p(1, 2, 3);
  p.transformBy(m).transformBy(inv);
  EXPECT_NEAR(p.distanceTo(MvPoint(1, 2, 3)), 0, 1e-14);
  EXPECT_EQ(p.w, 1);
  // Row major: the translation sits in the last column.
  EXPECT_EQ(MvMatrix::translation(MvVector(5, 6, 7)).data()[3], 5);
  MvMatrix kept = MvMatrix::scaling(4), singular = MvMatrix::scaling(0);
  // A failed inverse must not touch its output, so kept still holds the scaling by 4.
  EXPECT_EQ(singular.inverse(kept), 1);
  EXPECT_TRUE(kept.isEqualTo(MvMatrix::scaling(4), 0));
  // A vector moves with the matrix's linear part only.
  MvVector v(1, 0, 0);
  EXPECT_EQ(v.transformBy(MvMatrix::translation(MvVector(9, 9, 9))), MvVector(1, 0, 0));

  MvPlane plane(MvPoint(0, 0, 4), MvVector(0, 0, -2));
  double a, b, c, d;
  plane.getCoefficients(a, b, c, d);
  EXPECT_EQ(c, -1);
  // The normal is stored as (0, 0, -1), and a point at z = 4 must satisfy c * z + d = 0, so -4 + d
  // = 0 gives d = 4.
  EXPECT_EQ(d, 4);
  EXPECT_TRUE(plane.isOn(MvPoint(7, 8, 4), MvSystem::tolerance()));
  EXPECT_EQ(plane.set(0, 0, 0, 1), 3);
  EXPECT_EQ(plane.set(0, 0, 1, std::numeric_limits<double>::quiet_NaN()), 3);
  EXPECT_EQ(plane.set(MvPoint(), MvVector()), 3);
  EXPECT_EQ(plane.normal(), MvVector(0, 0, -1));  // unchanged

  const MvCoSystem cs = MvCoSystem::ofNormal(MvPoint(1, 2, 3), MvVector(0, 1, 1));
  // A triple product of 1 shows that the axes are perpendicular, of unit length and right-handed.
  EXPECT_NEAR(cs.xAxis().cross(cs.yAxis()).dot(cs.zAxis()), 1, 1e-15);
  MvPoint origin;
  EXPECT_EQ(origin.transformBy(cs.toWorld()), MvPoint(1, 2, 3));

  MvExtents box;
  // A new box holds no point and is invalid until the first addPoint. Minimum and maximum are then
  // kept per coordinate, so a corner may mix values from both points.
  EXPECT_FALSE(box.isValid());
  box.addPoint(MvPoint(1, 5, 0));
  box.addPoint(MvPoint(-1, 2, 3));
  EXPECT_EQ(box.minPoint(), MvPoint(-1, 2, 0));
  EXPECT_EQ(box.maxPoint(), MvPoint(1, 5, 3));
  EXPECT_TRUE(box.contains(MvPoint(0, 3, 1), MvSystem::tolerance()));
}

TEST(MvValuesTest, ColoursAndHandles) {
  MvColor c;
  EXPECT_EQ(c.type(), 7);
  uint8_t r = 1, g = 1, b = 1;
  // Without a true colour the call answers false but still writes the outputs: the three ones
  // become zeros.
  EXPECT_FALSE(c.getRgb(r, g, b));
  EXPECT_EQ(r + g + b, 0);
  c.setRgb(10, 20, 30);
  EXPECT_EQ(c.type(), MvColor::kTrueColor);
  ASSERT_TRUE(c.getRgb(r, g, b));
  EXPECT_EQ(g, 20);
  EXPECT_EQ(c.setType(300), 3);
  EXPECT_TRUE(c.isTrueColor());

  const MvHnd h(0x2A);
  EXPECT_EQ(h.text(), "2A");
  EXPECT_EQ(MvHnd::fromText("2a"), h);
  // The 17-digit text exceeds the 16 hex digits that fit in 64 bits. Failure is reported as a null
  // handle.
  for (const char* bad : {"", "xyz", "12345678901234567", "-1"}) EXPECT_TRUE(MvHnd::fromText(bad).isNull()) << bad;
  EXPECT_EQ(MvHnd::fromText("FFFFFFFFFFFFFFFF").value(), UINT64_MAX);
}

}  // namespace
