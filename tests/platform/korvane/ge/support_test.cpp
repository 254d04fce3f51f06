// The geometry library's support types: the host array, planes, 2D matrices, intervals and knot
// vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_interval.h"
#include "korvane/ge/kvge_knot_vector.h"
#include "korvane/ge/kvge_plane.h"
#include "korvane/kv/kv_array.h"

namespace {
// Checks the geometry support types against results small enough to work out by hand. Each test
// builds its own objects and shares nothing with the others but the two constants here. The plane
// and matrix tests walk a table of cases, name the current one with SCOPED_TRACE and take it
// through a round trip: plane to coefficients and back, matrix times its inverse. The array and
// knot vector tests apply a chain of edits to one object, so a later expectation depends on the
// edits before it.
constexpr double kPi = 3.14159265358979323846;
const KvGeTol kTight(1e-12, 1e-12);
}  // namespace

TEST(Support, HostArray) {
  KvArray<double> a{1, 2, 3};
  EXPECT_EQ(a.append(4), 3);
  // The edits run left to right on {1, 2, 3, 4}: 0 goes in front, index 2 (by then the value 2)
  // drops out, and index 1 changes from 1 to 9.
  a.insertAt(0, 0).removeAt(2).setAt(1, 9);
  EXPECT_EQ(a, (KvArray<double>{0, 9, 3, 4}));
  int at = -1;
  EXPECT_TRUE(a.find(3, at));
  EXPECT_EQ(at, 2);
  // The third argument is the index to start from; the 3 sits at index 2, so a search from 3 on
  // finds nothing.
  EXPECT_FALSE(a.find(3, at, 3));
  EXPECT_TRUE(a.contains(4));
  a.reverse();
  EXPECT_EQ(a.first(), 4);
  EXPECT_EQ(a.last(), 0);
  a.setLogicalLength(2);
  EXPECT_EQ(a.length(), 2);
  EXPECT_TRUE(a.removeAll().isEmpty());
  // Points compare within the global tolerance.
  KvArray<KvGePoint3d> points{{1, 2, 3}};
  EXPECT_TRUE(points.contains({1 + 1e-12, 2, 3}));
}

TEST(Support, PlanesBothWays) {
  struct Case {
    const char* what;
    KvGePoint3d point;
    KvGeVector3d normal;
  } cases[] = {
      {"XY", {0, 0, 0}, {0, 0, 1}},
      {"raised", {5, -2, 7}, {0, 0, 3}},
      {"tilted", {1, 2, 3}, {1, -2, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvGePlane plane(c.point, c.normal);
    EXPECT_TRUE(plane.isOn(c.point));
    EXPECT_TRUE(plane.normal().isEqualTo(c.normal.normal(), kTight));
    double a, b, cc, d;
    plane.getCoefficients(a, b, cc, d);
    KvGePlane back(a, b, cc, d);
    EXPECT_TRUE(back.isEqualTo(plane, kTight));
    // The same plane scaled in its coefficients.
    EXPECT_TRUE(KvGePlane(3 * a, 3 * b, 3 * cc, 3 * d).isEqualTo(plane, kTight));
    // Signed distances: positive along the normal.
    KvGePoint3d above = c.point + c.normal.normal() * 2.5;
    EXPECT_NEAR(plane.signedDistanceTo(above), 2.5, 1e-12);
    EXPECT_NEAR(plane.signedDistanceTo(c.point - c.normal.normal()), -1, 1e-12);
    EXPECT_TRUE(plane.closestPointTo(above).isEqualTo(c.point, KvGeTol(1e-12, 1e-12)));
    // The opposite normal is another plane; a parallel one too.
    EXPECT_FALSE(KvGePlane(c.point, -c.normal).isEqualTo(plane));
    EXPECT_FALSE(KvGePlane(above, c.normal).isEqualTo(plane));
    // The planes lie 2.5 apart, so a point tolerance of 3 makes them equal.
    EXPECT_TRUE(KvGePlane(above, c.normal).isEqualTo(plane, KvGeTol(3, 1e-12)));
  }
  // A zero normal or values that are not finite change nothing.
  KvGePlane p({1, 1, 1}, {0, 1, 0});
  EXPECT_FALSE(p.set({0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(p.set(0, 0, 0, 1));
  EXPECT_FALSE(p.set(1, 0, 0, std::numeric_limits<double>::quiet_NaN()));
  // Compared through another point of the plane y = 1: equality is about the plane, not the point
  // it was built from.
  EXPECT_TRUE(p.isEqualTo(KvGePlane({0, 1, 0}, {0, 1, 0})));
}

TEST(Support, Matrix2d) {
  struct Case {
    const char* what;
    KvGeMatrix2d m;
    double det;
    bool conformal;
    double scale;
  } cases[] = {
      {"identity", KvGeMatrix2d(), 1, true, 1},
      {"translation", KvGeMatrix2d::translation({1, 2}), 1, true, 1},
      {"rotation", KvGeMatrix2d::rotation(0.7, {2, 0}), 1, true, 1},
      {"scaling", KvGeMatrix2d::scaling(2, {1, 1}), 4, true, 2},
      {"mirror", KvGeMatrix2d().setToMirroring({0, 0}, {1, 1}), -1, true, 1},
      {"stretch", KvGeMatrix2d().setCoordSystem({0, 0}, {2, 0}, {0, 1}), 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.m.det(), c.det, 1e-12);
    KvGeMatrix2d inv;
    // An assertion that ends the test, because the checks below use inv.
    ASSERT_TRUE(c.m.inverse(inv));
    EXPECT_TRUE((c.m * inv).isEqualTo(KvGeMatrix2d::kIdentity, kTight));
    KvGePoint2d p(3, -4);
    EXPECT_TRUE((inv * (c.m * p)).isEqualTo(p, kTight));
    double s = 0;
    EXPECT_EQ(c.m.isConformal(s), c.conformal);
    if (c.conformal) {
      EXPECT_NEAR(s, c.scale, 1e-12);
    }
  }
  // About (1, 0), the point (2, 0) is the offset (1, 0); a quarter turn makes it (0, 1), which
  // lands on (1, 1).
  EXPECT_TRUE((KvGeMatrix2d::rotation(kPi / 2, {1, 0}) * KvGePoint2d(2, 0)).isEqualTo({1, 1}, kTight));
  EXPECT_TRUE((KvGeMatrix2d::translation({5, 0}) * KvGeVector2d(1, 1)).isEqualTo({1, 1}));
  // The second argument is a direction, not a second point: the mirror line is y = 1, so y = 3
  // goes to -1.
  EXPECT_TRUE((KvGeMatrix2d().setToMirroring({0, 1}, {1, 0}) * KvGePoint2d(3, 3)).isEqualTo({3, -1}, kTight));
  KvGeMatrix2d out;
  EXPECT_FALSE(KvGeMatrix2d::scaling(0).inverse(out));
  KvGeMatrix2d perspective;
  perspective.entry[2][0] = 1;
  EXPECT_FALSE(perspective.isAffine());
}

TEST(Support, Intervals) {
  // Bounds given in the wrong order are swapped.
  KvGeInterval bounded(3.0, 1.0);
  EXPECT_EQ(bounded.lowerBound(), 1);
  EXPECT_EQ(bounded.upperBound(), 3);
  EXPECT_EQ(bounded.length(), 2);
  EXPECT_TRUE(bounded.contains(3 + 1e-13));
  EXPECT_FALSE(bounded.contains(3 + 1e-9));
  EXPECT_EQ(bounded.clamp(7), 3);
  KvGeInterval below(true, 0.0);
  EXPECT_TRUE(below.isBoundedBelow());
  EXPECT_FALSE(below.isBounded());
  EXPECT_TRUE(std::isinf(below.upperBound()));
  EXPECT_TRUE(below.contains(1e300));
  EXPECT_FALSE(below.contains(-1));
  EXPECT_TRUE(KvGeInterval().contains(-1e300));
}

TEST(Support, KnotVectors) {
  KvGeKnotVector k(KvGeDoubleArray{0, 0, 0, 1, 2, 2, 3 - 1e-11, 3, 3});
  EXPECT_EQ(k.length(), 9);
  EXPECT_EQ(k.multiplicityAt(0), 3);
  // The argument's type picks the meaning: 2.0 is a knot value, found twice, while an int is an
  // index, and index 2 would answer 3 for the knot 0.
  EXPECT_EQ(k.multiplicityAt(2.0), 2);
  // Within the tolerance (1e-9) two values are one knot.
  EXPECT_EQ(k.multiplicityAt(3.0), 3);
  EXPECT_EQ(k.multiplicityAt(8), 3);
  EXPECT_EQ(k.multiplicityAt(1.5), 0);
  EXPECT_EQ(k.multiplicityAt(42), 0);  // an index out of range
  KvGeDoubleArray values;
  KvGeIntArray mults;
  k.getDistinctKnots(values, &mults);
  // A group of knots within the tolerance is represented by its first value, hence 3 - 1e-11.
  EXPECT_EQ(values, (KvGeDoubleArray{0, 1, 2, 3 - 1e-11}));
  EXPECT_EQ(mults, (KvGeIntArray{3, 1, 2, 3}));
  EXPECT_TRUE(k.isNonDecreasing());
  EXPECT_TRUE(k.contains(3 + 1e-10));
  // insert finds the sorted place, while insertAt puts two copies of -1 at the front. That shifts
  // 1.5 from index 4 to 6 and leaves the appended 4 at index 12.
  k.insert(1.5).append(4).insertAt(0, -1, 2);
  EXPECT_EQ(k.length(), 13);
  EXPECT_EQ(k[0], -1);
  EXPECT_EQ(k[6], 1.5);
  k.setAt(12, 2.5);
  EXPECT_FALSE(k.isNonDecreasing());
  // The order is right here, but an infinite knot is refused as well.
  EXPECT_FALSE(KvGeKnotVector(KvGeDoubleArray{0, std::numeric_limits<double>::infinity()}).isNonDecreasing());
  EXPECT_TRUE(KvGeKnotVector(KvGeDoubleArray{0, 1}).isEqualTo(KvGeKnotVector(KvGeDoubleArray{1e-10, 1})));
  EXPECT_FALSE(KvGeKnotVector(KvGeDoubleArray{0, 1}).isEqualTo(KvGeKnotVector(KvGeDoubleArray{0, 1, 1})));
}
