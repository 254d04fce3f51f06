// Curves in space: straight lines and circular arcs (closest points, crossings, arcs through
// three points, the range of an arc and its crossings with lines), and every kind through the
// checks every curve passes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "curve_checks.h"
#include "korvane/ge/kvge_curves.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void expectPoint(const KvGePoint3d& got, const KvGePoint3d& want, double tol = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

}  // namespace

TEST(Curves, LinesAndSegments) {
  KvGeLine3d line(KvGePoint3d(0, 0, 0), KvGePoint3d(2, 0, 0));
  KvGeLineSeg3d seg(KvGePoint3d(0, 0, 0), KvGePoint3d(2, 0, 0));
  // The foot on the line; the segment stops at its ends.
  expectPoint(line.closestPointTo({5, 3, 0}), {5, 0, 0});
  expectPoint(seg.closestPointTo({5, 3, 0}), {2, 0, 0});
  expectPoint(seg.closestPointTo({-1, 3, 0}), {0, 0, 0});
  EXPECT_TRUE(line.isOn({-7, 0, 0}));
  EXPECT_FALSE(seg.isOn({-7, 0, 0}));
  EXPECT_DOUBLE_EQ(seg.length(), 2.0);
  expectPoint(seg.midPoint(), {1, 0, 0});

  struct Crossing {
    const char* what;
    KvGePoint3d a, b;
    bool meets;
    KvGePoint3d at;
  } cases[] = {
      {"crossing inside", {1, -1, 0}, {1, 1, 0}, true, {1, 0, 0}},
      {"crossing beyond the segment", {3, -1, 0}, {3, 1, 0}, false, {}},
      {"parallel", {0, 1, 0}, {2, 1, 0}, false, {}},
      {"skew", {1, -1, 1}, {1, 1, 1}, false, {}},
  };
  for (const Crossing& c : cases) {
    KvGeLine3d other(c.a, c.b);
    KvGePoint3d at;
    EXPECT_EQ(seg.intersectWith(other, at), c.meets) << c.what;
    if (c.meets) expectPoint(at, c.at);
  }
  KvGePoint3d at;
  EXPECT_TRUE(line.intersectWith(KvGeLine3d(KvGePoint3d(3, -1, 0), KvGePoint3d(3, 1, 0)), at));
  expectPoint(at, {3, 0, 0});
  EXPECT_TRUE(line.isParallelTo(KvGeLineSeg3d(KvGePoint3d(5, 5, 0), KvGePoint3d(1, 5, 0))));
}

TEST(Curves, ArcFromThreePointsAndItsRange) {
  KvGeCircArc3d arc;
  // From (1,0) through (0,1) to (-1,0): the upper half circle about the origin.
  ASSERT_TRUE(arc.set(KvGePoint3d(1, 0, 0), KvGePoint3d(0, 1, 0), KvGePoint3d(-1, 0, 0)));
  expectPoint(arc.center(), {0, 0, 0});
  EXPECT_NEAR(arc.radius(), 1.0, 1e-12);
  EXPECT_NEAR(arc.endAng() - arc.startAng(), kPi, 1e-12);
  expectPoint(arc.startPoint(), {1, 0, 0});
  expectPoint(arc.endPoint(), {-1, 0, 0});
  EXPECT_TRUE(arc.isOn({0, 1, 0}));
  EXPECT_FALSE(arc.isOn({0, -1, 0}));  // on the circle, outside the arc
  EXPECT_FALSE(arc.isOn({0, 1, 0.5}));
  // The other way round the circle passes the lower half.
  ASSERT_TRUE(arc.set(KvGePoint3d(1, 0, 0), KvGePoint3d(0, -1, 0), KvGePoint3d(-1, 0, 0)));
  EXPECT_TRUE(arc.isOn({0, -1, 0}));
  EXPECT_FALSE(arc.isOn({0, 1, 0}));
  // Collinear or coincident points make no arc and leave it as it was.
  EXPECT_FALSE(arc.set(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 1, 0), KvGePoint3d(2, 2, 0)));
  EXPECT_FALSE(arc.set(KvGePoint3d(0, 0, 0), KvGePoint3d(0, 0, 0), KvGePoint3d(2, 2, 0)));
  EXPECT_TRUE(arc.isOn({0, -1, 0}));

  // Closest points: inside the range on the circle, outside it the nearer end.
  KvGeCircArc3d quarter(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 0), 2.0, 0.0, kPi / 2);
  expectPoint(quarter.closestPointTo({3, 3, 7}), {std::sqrt(2.0), std::sqrt(2.0), 0});
  expectPoint(quarter.closestPointTo({1, -5, 0}), {2, 0, 0});
  EXPECT_TRUE(KvGeCircArc3d(KvGePoint3d(1, 1, 1), KvGeVector3d(0, 0, 1), 1.0).isClosed());
  EXPECT_FALSE(quarter.isClosed());
  // Angles given the wrong way round still make an arc from start to end counter-clockwise.
  KvGeCircArc3d wrapped(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 0), 1.0, 1.5 * kPi, 0.5 * kPi);
  EXPECT_NEAR(wrapped.endAng() - wrapped.startAng(), kPi, 1e-12);
  EXPECT_TRUE(wrapped.isOn({1, 0, 0}));
  EXPECT_FALSE(wrapped.isOn({-1, 0, 0}));
}

TEST(Curves, ArcCrossingsAndTangents) {
  KvGeCircArc3d circle(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), 1.0);
  KvGeCircArc3d upper(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 0), 1.0, 0.0, kPi);
  struct Case {
    const char* what;
    const KvGeCircArc3d* arc;
    KvGeLine3d line;
    int count;
  } cases[] = {
      {"secant", &circle, KvGeLine3d(KvGePoint3d(0, -5, 0), KvGeVector3d(0, 1, 0)), 2},
      {"tangent", &circle, KvGeLine3d(KvGePoint3d(1, -5, 0), KvGeVector3d(0, 1, 0)), 1},
      {"outside", &circle, KvGeLine3d(KvGePoint3d(2, -5, 0), KvGeVector3d(0, 1, 0)), 0},
      {"secant of the half circle", &upper, KvGeLine3d(KvGePoint3d(0, -5, 0), KvGeVector3d(0, 1, 0)), 1},
      {"through the plane", &circle, KvGeLine3d(KvGePoint3d(1, 0, -3), KvGeVector3d(0, 0, 1)), 1},
      {"parallel plane", &circle, KvGeLine3d(KvGePoint3d(0, -5, 1), KvGeVector3d(0, 1, 0)), 0},
  };
  for (const Case& c : cases) {
    int n = -1;
    KvGePoint3d p1, p2;
    EXPECT_TRUE(c.arc->intersectWith(c.line, n, p1, p2)) << c.what;
    EXPECT_EQ(n, c.count) << c.what;
    if (n >= 1) {
      EXPECT_TRUE(c.arc->isOn(p1)) << c.what;
    }
    if (n == 2) {
      EXPECT_TRUE(c.arc->isOn(p2)) << c.what;
    }
  }
  // A segment that ends before the circle does not reach it.
  int n = -1;
  KvGePoint3d p1, p2;
  circle.intersectWith(KvGeLineSeg3d(KvGePoint3d(0, -5, 0), KvGePoint3d(0, -2, 0)), n, p1, p2);
  EXPECT_EQ(n, 0);
  KvGeLine3d tangent;
  ASSERT_TRUE(circle.tangent({0, 1, 0}, tangent));
  EXPECT_TRUE(tangent.direction().isParallelTo({1, 0, 0}));
  EXPECT_FALSE(circle.tangent({0, 2, 0}, tangent));
}

TEST(Curves, RaysPositionsAndKinds) {
  KvGeRay3d ray(KvGePoint3d(1, 1, 0), KvGeVector3d(2, 0, 0));
  // Behind the base point the ray stops there; ahead it is the foot.
  expectPoint(ray.closestPointTo({-5, 4, 0}), {1, 1, 0});
  expectPoint(ray.closestPointTo({5, 4, 0}), {5, 1, 0});
  EXPECT_TRUE(ray.isOn({100, 1, 0}));
  EXPECT_FALSE(ray.isOn({0, 1, 0}));
  expectPoint(ray.basePoint(), {1, 1, 0});

  KvGePosition3d pos(1, 2, 3);
  EXPECT_TRUE(pos.isOn({1, 2, 3}));
  EXPECT_FALSE(pos.isOn({1, 2, 3.001}));

  // Held by the base class, each entity answers its own kind and its bases' kinds.
  KvGeLineSeg3d seg(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
  KvGeCircArc3d arc(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, 1.0);
  KvGeLine3d line;
  struct Kind {
    const KvGeEntity3d* e;
    KvGe::EntityId kind;
    bool is;
  } kinds[] = {
      {&seg, KvGe::kLineSeg3d, true},   {&seg, KvGe::kLinearEnt3d, true}, {&seg, KvGe::kCurve3d, true},
      {&seg, KvGe::kCircArc3d, false},  {&arc, KvGe::kCircArc3d, true},   {&arc, KvGe::kLinearEnt3d, false},
      {&ray, KvGe::kLinearEnt3d, true}, {&ray, KvGe::kLine3d, false},     {&line, KvGe::kLine3d, true},
      {&pos, KvGe::kPointEnt3d, true},  {&pos, KvGe::kCurve3d, false},    {&pos, KvGe::kEntity3d, true},
  };
  for (const Kind& k : kinds) EXPECT_EQ(k.e->isKindOf(k.kind), k.is) << k.e->type() << " as " << k.kind;

  // A copy is a separate object of the same kind and geometry.
  KvGeEntity3d* c = arc.copy();
  ASSERT_EQ(c->type(), KvGe::kCircArc3d);
  expectPoint(static_cast<KvGeCurve3d*>(c)->closestPointTo({0, 5, 0}), {0, 1, 0});
  delete c;
}

// ---------------------------------------------------------------- every curve in space

namespace {

KvGeCompositeCurve3d squareWithArc() {
  KvGeLineSeg3d a({0, 0, 0}, {4, 0, 0});
  KvGeCircArc3d b({4, 2, 0}, {0, 0, 1}, {0, -1, 0}, 2.0, 0.0, kPi);  // (4,0) round to (4,4)
  KvGePolyline3d c(KvGePoint3dArray{{4, 4, 0}, {0, 4, 0}, {0, 0, 0}});
  return KvGeCompositeCurve3d(KvArray<KvGeCurve3d*>{&a, &b, &c});
}

}  // namespace

TEST(Curves, EveryCurveInSpace) {
  const KvGeMatrix3d move = KvGeMatrix3d::translation({3, -1, 2}) * KvGeMatrix3d::rotation(0.4, {1, 2, 3}) *
                            KvGeMatrix3d::scaling(1.5);
  KvGeMatrix3d shear = move;
  shear.entry[0][1] += 0.7;  // not conformal: only curves that stay of their kind take it
  struct Case {
    const char* what;
    std::shared_ptr<KvGeCurve3d> curve;
    KvGe::EntityId kind;
    bool bounded;
    KvGePoint3d start, end;
    bool closed;
    double length;  // of the whole curve, when bounded
    bool takesShear;
    std::vector<double> corners = {};  // parameters where the curve turns a corner
  } cases[] = {
      {"segment", std::make_shared<KvGeLineSeg3d>(KvGePoint3d(1, 2, 3), KvGePoint3d(4, 6, 3)), KvGe::kLineSeg3d, true,
       {1, 2, 3}, {4, 6, 3}, false, 5, true},
      {"line", std::make_shared<KvGeLine3d>(KvGePoint3d(0, 0, 1), KvGeVector3d(1, 1, 0)), KvGe::kLine3d, false, {}, {},
       false, 0, true},
      {"ray", std::make_shared<KvGeRay3d>(KvGePoint3d(1, 1, 1), KvGeVector3d(0, 0, 2)), KvGe::kRay3d, false, {1, 1, 1},
       {}, false, 0, true},
      {"arc", std::make_shared<KvGeCircArc3d>(KvGePoint3d(1, 1, 0), KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 0), 2.0,
                                              0.0, kPi / 2),
       KvGe::kCircArc3d, true, {3, 1, 0}, {1, 3, 0}, false, kPi, false},
      {"circle", std::make_shared<KvGeCircArc3d>(KvGePoint3d(0, 0, 5), KvGeVector3d(0, 1, 1), 3.0), KvGe::kCircArc3d,
       true, {}, {}, true, 6 * kPi, false},
      {"elliptical arc", std::make_shared<KvGeEllipArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0),
                                                          KvGeVector3d(0, 1, 0), 4.0, 1.0, 0.0, kPi),
       KvGe::kEllipArc3d, true, {4, 0, 0}, {-4, 0, 0}, false, 8.578421775157112, true},
      {"sheared ellipse", std::make_shared<KvGeEllipArc3d>(KvGePoint3d(1, 0, 0), KvGeVector3d(1, 0, 0),
                                                           KvGeVector3d(1, 1, 0), 2.0, 1.0),
       KvGe::kEllipArc3d, true, {3, 0, 0}, {3, 0, 0}, true, -1, true},
      {"polyline", std::make_shared<KvGePolyline3d>(KvGePoint3dArray{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}),
       KvGe::kPolyline3d, true, {0, 0, 0}, {3, 4, 12}, false, 17, true, {1}},
      {"composite", std::make_shared<KvGeCompositeCurve3d>(squareWithArc()), KvGe::kCompositeCrv3d, true, {0, 0, 0},
       {0, 0, 0}, true, 12 + 2 * kPi, false, {4 + kPi + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.curve->type(), c.kind);
    EXPECT_TRUE(c.curve->isKindOf(KvGe::kCurve3d));
    KvGePoint3d s, e;
    EXPECT_EQ(c.curve->hasStartPoint(s) && c.curve->hasEndPoint(e), c.bounded);
    if (c.bounded && !c.closed) {
      EXPECT_TRUE(s.isEqualTo(c.start, KvGeTol(1e-12, 1e-12)));
      EXPECT_TRUE(e.isEqualTo(c.end, KvGeTol(1e-12, 1e-12)));
    }
    if (c.kind == KvGe::kRay3d) {
      EXPECT_TRUE(c.curve->hasStartPoint(s) && s.isEqualTo(c.start));
    }
    EXPECT_EQ(c.curve->isClosed(), c.closed);
    EXPECT_FALSE(c.curve->isDegenerate());
    if (c.bounded && c.length > 0) {
      EXPECT_NEAR(c.curve->length(), c.length, 1e-9);
    }
    curvecheck::checkCurve<KvGeCurve3d, KvGePoint3d, KvGeVector3d, KvGeVector3dArray>(
        *c.curve, {{7, -3, 2}, {0.5, 0.5, 0.5}, {2, 1, -4}}, move, c.corners);
    std::unique_ptr<KvGeCurve3d> sheared(static_cast<KvGeCurve3d*>(c.curve->copy()));
    EXPECT_EQ(sheared->transformBy(shear), c.takesShear);
  }
  // A matrix with a perspective row moves no curve.
  KvGeMatrix3d perspective;
  perspective.entry[3][0] = 0.1;
  KvGeLineSeg3d seg({0, 0, 0}, {1, 0, 0});
  EXPECT_FALSE(seg.transformBy(perspective));
  EXPECT_TRUE(seg.endPoint().isEqualTo({1, 0, 0}));
}

TEST(Curves, DegenerateCurvesAndTheirKinds) {
  struct Case {
    const char* what;
    std::shared_ptr<KvGeCurve3d> curve;
    bool degenerate;
    KvGe::EntityId to;
  } cases[] = {
      {"segment of no length", std::make_shared<KvGeLineSeg3d>(KvGePoint3d(1, 1, 1), KvGePoint3d(1, 1, 1)), true,
       KvGe::kPosition3d},
      {"segment shorter than the tolerance", std::make_shared<KvGeLineSeg3d>(KvGePoint3d(1, 1, 1), KvGePoint3d(1, 1, 1 + 1e-11)),
       true, KvGe::kPosition3d},
      {"circle of radius 0", std::make_shared<KvGeCircArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), 0.0), true,
       KvGe::kPosition3d},
      {"flat ellipse", std::make_shared<KvGeEllipArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0),
                                                        KvGeVector3d(0, 1, 0), 2.0, 0.0),
       true, KvGe::kLineSeg3d},
      {"ellipse of parallel axes", std::make_shared<KvGeEllipArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0),
                                                                    KvGeVector3d(-1, 0, 0), 2.0, 1.0),
       true, KvGe::kLineSeg3d},
      {"polyline at one point", std::make_shared<KvGePolyline3d>(KvGePoint3dArray{{2, 2, 2}, {2, 2, 2}}), true,
       KvGe::kPosition3d},
      {"ellipse", std::make_shared<KvGeEllipArc3d>(), false, KvGe::kEntity3d},
  };
  for (const Case& c : cases) {
    KvGe::EntityId to = KvGe::kEntity3d;
    EXPECT_EQ(c.curve->isDegenerate(to), c.degenerate) << c.what;
    if (c.degenerate) {
      EXPECT_EQ(to, c.to) << c.what;
    }
  }
}

TEST(Curves, EllipticalArcsAndCompositePieces) {
  // Angles come into the arc's convention; an end before the start adds a turn.
  KvGeEllipArc3d e({0, 0, 0}, {0, 2, 0}, {-1, 0, 0}, 2.0, 1.0, 1.5 * kPi, 0.5 * kPi);
  EXPECT_NEAR(e.endAng() - e.startAng(), kPi, 1e-12);
  EXPECT_TRUE(e.majorAxis().isEqualTo({0, 1, 0}));
  EXPECT_TRUE(e.normal().isEqualTo({0, 0, 1}));
  EXPECT_TRUE(e.startPoint().isEqualTo({1, 0, 0}, KvGeTol(1e-12, 1e-12)));
  // A negative radius turns its axis round and keeps the points.
  KvGeEllipArc3d neg({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -2.0, 1.0);
  EXPECT_TRUE(neg.majorAxis().isEqualTo({-1, 0, 0}));
  EXPECT_TRUE(neg.evalPoint(0).isEqualTo({-2, 0, 0}));
  // A circular arc as an elliptical one: the same points at the same angles.
  KvGeCircArc3d arc({1, 2, 3}, {1, 1, 1}, {1, -1, 0}, 2.0, 0.3, 2.0);
  KvGeEllipArc3d same(arc);
  EXPECT_TRUE(same.isCircular());
  for (double t : {0.3, 1.0, 2.0}) EXPECT_TRUE(same.evalPoint(t).isEqualTo(arc.evalPoint(t), KvGeTol(1e-12, 1e-12)));

  // The composite's pieces lie end to end in its parameter; a gap or a line is refused.
  KvGeCompositeCurve3d comp = squareWithArc();
  ASSERT_EQ(comp.numCurves(), 3);
  double local = -1;
  EXPECT_EQ(comp.curveIndexAt(4 + kPi / 2, local), 1);
  EXPECT_NEAR(local, kPi / 2, 1e-12);
  EXPECT_TRUE(comp.evalPoint(4 + kPi / 2).isEqualTo({6, 2, 0}, KvGeTol(1e-12, 1e-12)));
  EXPECT_EQ(comp.curveIndexAt(4 + kPi + 1.5, local), 2);
  EXPECT_NEAR(local, 1.5, 1e-12);
  KvGeLineSeg3d a({0, 0, 0}, {1, 0, 0}), gap({1, 0.1, 0}, {2, 0, 0});
  KvGeLine3d line;
  KvGeCompositeCurve3d bad;
  EXPECT_EQ(bad.setCurveList(KvArray<KvGeCurve3d*>{&a, &gap}), Kv::eInvalidInput);
  EXPECT_EQ(bad.setCurveList(KvArray<KvGeCurve3d*>{&line}), Kv::eInvalidInput);
  EXPECT_EQ(bad.setCurveList(KvArray<KvGeCurve3d*>{&a, nullptr}), Kv::eInvalidInput);
  EXPECT_EQ(bad.numCurves(), 0);
  // A moved composite lays its pieces out again (a scaled segment is longer; the arc's angles and
  // the polyline's point numbers stay).
  KvGeCompositeCurve3d scaled = comp;
  ASSERT_TRUE(scaled.transformBy(KvGeMatrix3d::scaling(2)));
  EXPECT_NEAR(scaled.getInterval().upperBound(), 2 * 4 + kPi + 2, 1e-12);
  EXPECT_NEAR(scaled.length(), 2 * comp.length(), 1e-9);
  // A ray reversed comes from infinity and ends at its base.
  KvGeRay3d ray(KvGePoint3d(1, 0, 0), KvGeVector3d(1, 0, 0));
  ray.reverseParam();
  KvGePoint3d p;
  EXPECT_FALSE(ray.hasStartPoint(p));
  ASSERT_TRUE(ray.hasEndPoint(p));
  EXPECT_TRUE(p.isEqualTo({1, 0, 0}));
  EXPECT_TRUE(ray.isOn({-5, 0, 0}));
  EXPECT_FALSE(ray.isOn({5, 0, 0}));
}
