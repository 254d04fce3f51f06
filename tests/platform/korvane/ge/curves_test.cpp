// Straight lines and circular arcs: closest points, crossings, arcs through three points, the
// range of an arc and its crossings with lines.
#include <gtest/gtest.h>

#include <cmath>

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
