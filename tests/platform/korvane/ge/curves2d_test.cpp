// Curves in the plane: every kind through the checks every curve passes, arcs from bulges,
// clockwise arcs, elliptical arcs of conjugate axes, crossings of straight lines, and splines
// through their common spline interface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "curve_checks.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_nurb_curve2d.h"

namespace {
// Checks the plane curves mostly through tables of cases, each row giving a curve or its defining
// values and the results expected of it. Curves are held through base class pointers or references
// where several kinds share a check, so the calls go through the common interface. The general
// test hands each curve to checkCurve, while the others cover what is special to bulge arcs,
// elliptical axes, straight crossings and splines. Expected points are compared within kTight or
// the same 1e-12, except after the spline's turn, where rounding needs more room.
constexpr double kPi = 3.14159265358979323846;
const KvGeTol kTight(1e-12, 1e-12);
}  // namespace

TEST(Curves2d, EveryCurveInThePlane) {
  // The rightmost factor acts first: scale, then turn, then shift. Both this matrix and the mirror
  // keep circles circular, which the circular arcs in the table need in order to accept them.
  const KvGeMatrix2d move = KvGeMatrix2d::translation({3, -1}) * KvGeMatrix2d::rotation(0.4) * KvGeMatrix2d::scaling(1.5);
  const KvGeMatrix2d mirror = KvGeMatrix2d().setToMirroring({1, 0}, {1, 2});
  struct Case {
    const char* what;
    std::shared_ptr<KvGeCurve2d> curve;
    KvGe::EntityId kind;
    // For the arc about (1,1) of radius 2, angles 0 and pi/2 give the ends (3,1) and (1,3), and
    // the length 2 * pi/2 = pi.
    KvGePoint2d start, end;
    bool closed;
    double length;  // 0: unbounded
  } cases[] = {
      {"segment", std::make_shared<KvGeLineSeg2d>(KvGePoint2d(1, 2), KvGePoint2d(4, 6)), KvGe::kLineSeg2d, {1, 2}, {4, 6},
       false, 5},
      {"line", std::make_shared<KvGeLine2d>(KvGePoint2d(0, 1), KvGeVector2d(1, 1)), KvGe::kLine2d, {}, {}, false, 0},
      {"ray", std::make_shared<KvGeRay2d>(KvGePoint2d(1, 1), KvGeVector2d(0, 2)), KvGe::kRay2d, {1, 1}, {}, false, 0},
      {"arc", std::make_shared<KvGeCircArc2d>(KvGePoint2d(1, 1), 2.0, 0.0, kPi / 2), KvGe::kCircArc2d, {3, 1}, {1, 3},
       false, kPi},
      // Clockwise from the reference vector (0, 1): from the top down the right side.
      {"clockwise arc", std::make_shared<KvGeCircArc2d>(KvGePoint2d(0, 0), 1.0, 0.0, kPi, KvGeVector2d(0, 1), true),
       KvGe::kCircArc2d, {0, 1}, {0, -1}, false, kPi},
      {"circle", std::make_shared<KvGeCircArc2d>(KvGePoint2d(5, 5), 3.0), KvGe::kCircArc2d, {8, 5}, {8, 5}, true,
       6 * kPi},
      {"elliptical arc", std::make_shared<KvGeEllipArc2d>(KvGePoint2d(0, 0), KvGeVector2d(1, 0), KvGeVector2d(0, 1), 4.0,
                                                          1.0, 0.0, kPi),
       KvGe::kEllipArc2d, {4, 0}, {-4, 0}, false, 8.578421775157112},
      {"sheared ellipse", std::make_shared<KvGeEllipArc2d>(KvGePoint2d(1, 0), KvGeVector2d(1, 0), KvGeVector2d(1, 1),
                                                           2.0, 1.0),
       KvGe::kEllipArc2d, {3, 0}, {3, 0}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.curve->type(), c.kind);
    EXPECT_TRUE(c.curve->isKindOf(KvGe::kCurve2d));
    EXPECT_FALSE(c.curve->isKindOf(KvGe::kCurve3d));
    KvGePoint2d s, e;
    // Skips lines and rays, because a line has neither end and a ray has only its start.
    if (c.length != 0) {
      ASSERT_TRUE(c.curve->hasStartPoint(s) && c.curve->hasEndPoint(e));
      EXPECT_TRUE(s.isEqualTo(c.start, kTight));
      EXPECT_TRUE(e.isEqualTo(c.end, kTight));
      // A length of -1 marks a bounded curve with no figure in the table. Its length is still
      // compared with fine chords in checkCurve.
      if (c.length > 0) {
        EXPECT_NEAR(c.curve->length(), c.length, 1e-9);
      }
    }
    EXPECT_EQ(c.curve->isClosed(), c.closed);
    EXPECT_FALSE(c.curve->isDegenerate());
    // The vector types appear in no parameter and the braced probes give no point type, so these
    // template arguments are spelled out; only the matrix type is deduced.
    curvecheck::checkCurve<KvGeCurve2d, KvGePoint2d, KvGeVector2d, KvGeVector2dArray>(
        *c.curve, {{7, -3}, {0.5, 0.5}, {2, 1}}, move);
    curvecheck::checkCurve<KvGeCurve2d, KvGePoint2d, KvGeVector2d, KvGeVector2dArray>(*c.curve, {{1, 4}}, mirror);
  }
}

// A bulge is the tangent of a quarter of the arc's included angle, positive when it runs
// counter-clockwise. So tan(pi/8) makes a quarter circle and 1 a half circle. With isHeight set,
// the value is the distance from the chord's middle to the arc instead: height 5 on a chord of 10
// is bulge 2 * 5 / 10 = 1, and height -1 on a chord of 4 is bulge -0.5, with its middle at (2,1).
TEST(Curves2d, ArcsFromBulges) {
  struct Case {
    const char* what;
    KvGePoint2d start, end;
    double value;
    bool isHeight;
    KvGePoint2d middle;  // the arc's point half way
    bool clockwise;
  } cases[] = {
      // A half circle bulging to the right of the chord's direction for bulge 1.
      {"half circle", {0, 0}, {10, 0}, 1.0, false, {5, -5}, false},
      {"half circle clockwise", {0, 0}, {10, 0}, -1.0, false, {5, 5}, true},
      {"quarter", {1, 0}, {0, 1}, std::tan(kPi / 8), false, {std::sqrt(0.5), std::sqrt(0.5)}, false},
      {"by height", {0, 0}, {10, 0}, 5.0, true, {5, -5}, false},
      {"flat by height", {0, 0}, {4, 0}, -1.0, true, {2, 1}, true},
      {"three quarters", {1, 0}, {0, -1}, std::tan(3 * kPi / 8), false, {-std::sqrt(0.5), std::sqrt(0.5)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvGeCircArc2d arc(c.start, c.end, c.value, c.isHeight);
    EXPECT_TRUE(arc.startPoint().isEqualTo(c.start, KvGeTol(1e-12, 1e-12)));
    EXPECT_TRUE(arc.endPoint().isEqualTo(c.end, KvGeTol(1e-12, 1e-12)));
    // The parameter is the angle measured in the arc's own direction, so the mean of the two
    // angles is the middle of the arc for clockwise arcs too.
    EXPECT_TRUE(arc.evalPoint((arc.startAng() + arc.endAng()) / 2).isEqualTo(c.middle, KvGeTol(1e-12, 1e-12)));
    EXPECT_EQ(arc.isClockWise(), c.clockwise);
  }
  // A straight or empty chord, or values that are not finite, make no arc and change nothing.
  KvGeCircArc2d arc({3, 3}, 2.0);
  EXPECT_FALSE(arc.set({0, 0}, {1, 0}, 0.0, false));
  EXPECT_FALSE(arc.set({1, 1}, {1, 1}, 1.0, false));
  EXPECT_FALSE(arc.set({0, 0}, {1, 0}, std::nan(""), false));
  EXPECT_TRUE(arc.center().isEqualTo({3, 3}));
  // Exact equality is right here, since a refused set must leave the stored radius untouched.
  EXPECT_EQ(arc.radius(), 2.0);
}

TEST(Curves2d, MirrorsTurnArcsRoundStretchesEllipsesAndPrincipalAxesKeepThem) {
  KvGeCircArc2d arc({0, 0}, 1.0, 0.0, kPi / 2);
  // The quarter from (1,0) to (0,1) is mirrored in the x axis, so it now runs from (1,0) down to
  // (0,-1), which is clockwise.
  ASSERT_TRUE(arc.transformBy(KvGeMatrix2d().setToMirroring({0, 0}, {1, 0})));
  EXPECT_TRUE(arc.isClockWise());
  EXPECT_TRUE(arc.endPoint().isEqualTo({0, -1}, kTight));
  // A circular arc does not take a stretch; an elliptical one does, its axes then not at a right
  // angle any more.
  KvGeMatrix2d stretch = KvGeMatrix2d().setCoordSystem({0, 0}, {2, 0}, {0.5, 1});
  EXPECT_FALSE(arc.transformBy(stretch));
  KvGeEllipArc2d e({0, 0}, {1, 1}, {-1, 1}, 2.0, 1.0);
  ASSERT_TRUE(e.transformBy(stretch));
  EXPECT_GT(std::fabs(e.majorAxis().dotProduct(e.minorAxis())), 1e-3);
  EXPECT_FALSE(e.isClockWise());
  // On its principal axes an arc runs through the same points the same way: a stretched whole
  // ellipse, a stretched clockwise arc whose minor axis was the longer, one already upright.
  KvGeEllipArc2d part({1, 2}, {1, 0}, {0, -1}, 1.0, 3.0, 0.5, 2.5), upright({0, 0}, {0, 1}, {1, 0}, 1.0, 2.0, 1.0, 2.0);
  ASSERT_TRUE(part.transformBy(stretch));
  for (const KvGeEllipArc2d& before : {e, part, upright}) {
    // Works on a copy, so the arc before the change stays available for comparison.
    KvGeEllipArc2d after = before;
    after.toPrincipalAxes();
    EXPECT_LT(std::fabs(after.majorAxis().dotProduct(after.minorAxis())), 1e-12);
    // The upright arc has perpendicular axes already, but radii 1 and 2, so it meets this only if
    // its axes change places.
    EXPECT_GE(after.majorRadius(), after.minorRadius());
    EXPECT_EQ(after.isClockWise(), before.isClockWise());
    // An ellipse is centre + u cos t + v sin t for any pair of conjugate axes, and passing to the
    // principal pair only shifts t by a constant. The span therefore stays the same, and equal
    // fractions of it must give equal points, which the loop below checks at the ends and three
    // places between.
    EXPECT_NEAR(after.endAng() - after.startAng(), before.endAng() - before.startAng(), 1e-12);
    for (int k = 0; k <= 4; ++k) {
      const double t = k / 4.0;
      const KvGePoint2d p = before.evalPoint(before.startAng() + t * (before.endAng() - before.startAng()));
      EXPECT_TRUE(after.evalPoint(after.startAng() + t * (after.endAng() - after.startAng())).isEqualTo(p, kTight));
    }
  }
  // The direction follows from the axes alone: turning from (1,0) to (0,-1) by the short way is
  // clockwise.
  EXPECT_TRUE(KvGeEllipArc2d({0, 0}, {1, 0}, {0, -1}, 2.0, 1.0).isClockWise());
  KvGe::EntityId to;
  // The minor radius is tiny but not zero, so it is the tolerance that decides the ellipse has
  // collapsed to a segment.
  EXPECT_TRUE(KvGeEllipArc2d({0, 0}, {1, 0}, {0, 1}, 2.0, 1e-12).isDegenerate(to));
  EXPECT_EQ(to, KvGe::kLineSeg2d);
  EXPECT_TRUE(KvGeCircArc2d({0, 0}, 0.0).isDegenerate(to));
  EXPECT_EQ(to, KvGe::kPosition2d);
}

TEST(Curves2d, StraightLinesCross) {
  // The segment covers x from 0 to 2 on the x axis. A line at x = 3 meets only its extension, and
  // the upward ray from (1,1) would meet it only behind its base, so neither counts; sharing the
  // end point (2,0) does.
  KvGeLineSeg2d seg({0, 0}, {2, 0});
  struct Case {
    const char* what;
    std::shared_ptr<KvGeLinearEnt2d> other;
    bool meets;
    KvGePoint2d at;
  } cases[] = {
      {"crossing inside", std::make_shared<KvGeLine2d>(KvGePoint2d(1, -1), KvGePoint2d(1, 1)), true, {1, 0}},
      {"crossing beyond the segment", std::make_shared<KvGeLine2d>(KvGePoint2d(3, -1), KvGePoint2d(3, 1)), false, {}},
      {"parallel", std::make_shared<KvGeLine2d>(KvGePoint2d(0, 1), KvGeVector2d(1, 0)), false, {}},
      {"ray pointing away", std::make_shared<KvGeRay2d>(KvGePoint2d(1, 1), KvGeVector2d(0, 1)), false, {}},
      {"ray pointing at it", std::make_shared<KvGeRay2d>(KvGePoint2d(1, 1), KvGeVector2d(0, -1)), true, {1, 0}},
      {"touching at its end", std::make_shared<KvGeLineSeg2d>(KvGePoint2d(2, 0), KvGePoint2d(3, 3)), true, {2, 0}},
  };
  for (const Case& c : cases) {
    KvGePoint2d at;
    EXPECT_EQ(seg.intersectWith(*c.other, at), c.meets) << c.what;
    // The point is compared only for a crossing, so nothing is asked of it when the lines miss.
    if (c.meets) {
      EXPECT_TRUE(at.isEqualTo(c.at, kTight)) << c.what;
    }
  }
}

TEST(Curves2d, SplinesAnswerAsSplinesAndMoveTheirEnds) {
  KvGePoint2dArray points;
  for (const KvGePoint2d& p : {KvGePoint2d(0, 0), KvGePoint2d(5, 8), KvGePoint2d(10, 0)}) points.append(p);
  KvGeDoubleArray knots;
  // Degree 2 with 3 control points takes 3 + 2 + 1 = 6 knots. Repeating each end knot three times
  // makes the curve start and end exactly on its first and last control points, which the end
  // point checks below rely on.
  for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) knots.append(k);
  KvGeNurbCurve2d nurbs(2, KvGeKnotVector(knots), points);
  KvGeSplineEnt2d& spline = nurbs;
  EXPECT_EQ(spline.type(), KvGe::kNurbCurve2d);
  EXPECT_TRUE(spline.isKindOf(KvGe::kSplineEnt2d));
  EXPECT_TRUE(spline.isKindOf(KvGe::kCurve2d));
  EXPECT_FALSE(KvGeLineSeg2d().isKindOf(KvGe::kSplineEnt2d));
  EXPECT_TRUE(spline.startPoint().isEqualTo(KvGePoint2d(0, 0), kTight));
  EXPECT_TRUE(spline.endPoint().isEqualTo(KvGePoint2d(10, 0), kTight));
  // Valid indices are 0 to 2, so this moves the last control point and the curve's end with it,
  // while index 3 is refused.
  ASSERT_EQ(spline.setControlPointAt(2, KvGePoint2d(12, 1)), Kv::eOk);
  EXPECT_TRUE(spline.endPoint().isEqualTo(KvGePoint2d(12, 1), kTight));
  EXPECT_EQ(spline.setControlPointAt(3, KvGePoint2d(0, 0)), Kv::eInvalidIndex);
  EXPECT_EQ(spline.setControlPointAt(0, KvGePoint2d(std::nan(""), 0)), Kv::eInvalidInput);
  // The refused NaN must not have reached the first control point.
  EXPECT_TRUE(spline.startPoint().isEqualTo(KvGePoint2d(0, 0), kTight));
  // Scaled and turned about a point, as regions are built from small curves.
  ASSERT_TRUE(spline.transformBy(KvGeMatrix2d::scaling(2, KvGePoint2d(0, 0))));
  ASSERT_TRUE(spline.transformBy(KvGeMatrix2d::rotation(kPi / 2, KvGePoint2d(0, 0))));
  // The end (12,1) doubles to (24,2), and a quarter turn takes (x,y) to (-y,x), giving (-2,24).
  EXPECT_TRUE(spline.endPoint().isEqualTo(KvGePoint2d(-2, 24), KvGeTol(1e-9, 1e-9)));
}
