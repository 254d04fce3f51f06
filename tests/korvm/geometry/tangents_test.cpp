// Tangent constructions: from a point to a circle, the common tangents of two circles or arcs,
// arcs from centre, start and end, and the tangent request of mvl_tan in the user system.
#include "korvm/geometry/tangents.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const KvGeTol kTol(1e-10, 1e-10);

void expectPoint(const KvGePoint3d& got, const KvGePoint3d& want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

KvGeCircArc3d circle(double x, double y, double r) { return KvGeCircArc3d(KvGePoint3d(x, y, 0), KvGeVector3d(0, 0, 1), r); }

}  // namespace

TEST(Tangents, FromAPointToACircle) {
  KvGeCircArc3d c = circle(0, 0, 1);
  int count = -1, onCurve = -1;
  KvGeLineSeg3d l1, l2;
  // Two units from the centre: the tangent points lie 60 degrees either side of the centre line.
  ASSERT_EQ(mvl_tan_from_point(c, KvGePoint3d(2, 0, 0), count, l1, l2, onCurve, kTol), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(onCurve, 0);
  const double s = std::sqrt(3.0) / 2;
  EXPECT_NEAR(l1.startPoint().x, 0.5, 1e-12);
  EXPECT_NEAR(l2.startPoint().x, 0.5, 1e-12);
  EXPECT_NEAR(std::fabs(l1.startPoint().y), s, 1e-12);
  EXPECT_NEAR(l1.startPoint().y, -l2.startPoint().y, 1e-12);
  expectPoint(l1.endPoint(), {2, 0, 0});
  // A point above the plane is taken into it.
  ASSERT_EQ(mvl_tan_from_point(c, KvGePoint3d(2, 0, 5), count, l1, l2, onCurve, kTol), 1);
  expectPoint(l1.endPoint(), {2, 0, 0});
  // On the circle: the circle's own tangent there.
  ASSERT_EQ(mvl_tan_from_point(c, KvGePoint3d(1, 0, 0), count, l1, l2, onCurve, kTol), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(onCurve, 1);
  EXPECT_TRUE(l1.direction().isParallelTo({0, 1, 0}));
  // Inside: none.
  EXPECT_EQ(mvl_tan_from_point(c, KvGePoint3d(0.5, 0, 0), count, l1, l2, onCurve, kTol), 0);
  EXPECT_EQ(count, 0);
  // An arc keeps only its own tangent points.
  KvGeCircArc3d upper(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 0), 1.0, 0.0, kPi);
  ASSERT_EQ(mvl_tan_from_point(upper, KvGePoint3d(2, 0, 0), count, l1, l2, onCurve, kTol), 1);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(l1.startPoint().y, s, 1e-12);
}

TEST(Tangents, CommonTangentsOfTwoCircles) {
  struct Case {
    const char* what;
    KvGeCircArc3d a, b;
    int result;
    size_t count;
  } cases[] = {
      {"equal circles apart", circle(0, 0, 1), circle(5, 0, 1), 1, 4},
      {"unequal circles apart", circle(0, 0, 1), circle(6, 0, 2), 1, 4},
      {"intersecting", circle(0, 0, 1), circle(1.5, 0, 1.2), 1, 2},
      {"touching", circle(0, 0, 1), circle(2, 0, 1), 1, 3},
      {"one inside the other", circle(0, 0, 3), circle(0.5, 0, 1), 1, 0},
      {"same centre", circle(0, 0, 1), circle(0, 0, 2), 1, 0},
      {"planes not parallel", circle(0, 0, 1),
       KvGeCircArc3d(KvGePoint3d(5, 0, 0), KvGeVector3d(1, 0, 0), 1.0), 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<MvlTangentPoints> t;
    EXPECT_EQ(mvl_circle_common_tangents(c.a, c.b, t, kTol), c.result) << c.what;
    EXPECT_EQ(t.size(), c.count) << c.what;
    for (const MvlTangentPoints& p : t) {
      // Each line touches both circles: perpendicular to both radii.
      KvGeVector3d dir = p[1] - p[0];
      if (dir.isZeroLength()) continue;
      EXPECT_NEAR(dir.normal().dotProduct((p[0] - c.a.center()).normal()), 0.0, 1e-9) << c.what;
      EXPECT_NEAR(dir.normal().dotProduct((p[1] - c.b.center()).normal()), 0.0, 1e-9) << c.what;
      EXPECT_TRUE(c.a.isOn(p[0], KvGeTol(1e-9, 1e-9))) << c.what;
      EXPECT_TRUE(c.b.isOn(p[1], KvGeTol(1e-9, 1e-9))) << c.what;
    }
  }
  // Equal circles side by side: the external ones come first, parallel to the centre line.
  std::vector<MvlTangentPoints> t;
  ASSERT_EQ(mvl_circle_common_tangents(circle(0, 0, 1), circle(5, 0, 1), t, kTol), 1);
  ASSERT_EQ(t.size(), 4u);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE((t[i][1] - t[i][0]).isParallelTo({1, 0, 0})) << i;
  for (int i = 2; i < 4; ++i) EXPECT_FALSE((t[i][1] - t[i][0]).isParallelTo({1, 0, 0})) << i;
}

TEST(Tangents, ArcFromCentreStartAndEnd) {
  KvGeCircArc3d arc;
  KvGeVector3d up(0, 0, 1), down(0, 0, -1);
  ASSERT_EQ(mvl_arc_from_points({0, 0, 0}, {2, 0, 0}, {0, 5, 0}, &up, arc), 1);
  EXPECT_NEAR(arc.radius(), 2, 1e-12);
  EXPECT_NEAR(arc.endAng() - arc.startAng(), kPi / 2, 1e-12);
  expectPoint(arc.startPoint(), {2, 0, 0});
  expectPoint(arc.endPoint(), {0, 2, 0});
  ASSERT_EQ(mvl_arc_from_points({0, 0, 0}, {2, 0, 0}, {0, 5, 0}, &down, arc), 1);
  EXPECT_NEAR(arc.endAng() - arc.startAng(), 1.5 * kPi, 1e-12);
  EXPECT_EQ(mvl_arc_from_points({0, 0, 0}, {0, 0, 0}, {0, 5, 0}, &up, arc), 0);
  EXPECT_EQ(mvl_arc_from_points({0, 0, 0}, {2, 0, 0}, {4, 0, 0}, &up, arc), 0);  // no sweep
  KvGeVector3d zero;
  EXPECT_EQ(mvl_arc_from_points({0, 0, 0}, {2, 0, 0}, {0, 5, 0}, &zero, arc), 0);
}

class TangentRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
};

TEST_F(TangentRequest, CirclesAndArcsInTheUserSystem) {
  // The user system: origin at (10, 0), turned by 90 degrees.
  ASSERT_EQ(kvdbWorkingDatabase()->setUcs({10, 0, 0}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  const double c1[3] = {10, 0, 0}, c2[3] = {10, 5, 0};
  KvRbChain first(kvutBuildList(RTDXF0, "CIRCLE", 10, c1, 40, 1.0, RTNONE));
  KvRbChain second(kvutBuildList(RTDXF0, "korv_circle", 10, c2, 40, 1.0, RTNONE));
  MvlTanRequest r{};
  r.list1 = first.get();
  r.list2 = second.get();
  double pick[3] = {0, 3, 0};  // user system: beside the first circle
  ASSERT_EQ(mvl_tan_solve(&r, pick, nullptr), 1);
  ASSERT_EQ(r.count, 4);
  // In the user system the centres are (0, 0) and (5, 0): the external tangents run at y = +-1.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::fabs(r.tangents[i][0][1]), 1.0, 1e-9);
    EXPECT_NEAR(r.tangents[i][0][0], 0.0, 1e-9);
    EXPECT_NEAR(r.tangents[i][1][0], 5.0, 1e-9);
  }
  EXPECT_NEAR(pick[0], 0, 1e-9);
  EXPECT_NEAR(pick[1], 1, 1e-9);

  // By entity names: an arc of the half towards the circle, short of its ends, keeps only the
  // inner tangents.
  KvRbChain arcList(kvutBuildList(RTDXF0, "ARC", 10, c1, 40, 1.0, 50, 0.1, 51, kPi - 0.1, RTNONE));
  KvRbChain circleList(kvutBuildList(RTDXF0, "CIRCLE", 10, c2, 40, 1.0, RTNONE));
  kds_name arcName, circleName;
  ASSERT_EQ(kvdbEntMakeX(arcList.get(), arcName), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(circleList.get(), circleName), RTNORM);
  arcList.reset();
  circleList.reset();
  MvlTanRequest n{};
  n.ent1[0] = arcName[0];
  n.ent2[0] = circleName[0];
  ASSERT_EQ(mvl_tan_solve(&n, nullptr, nullptr), 1);
  EXPECT_EQ(n.count, 2);
  ASSERT_EQ(mvl_tan(&n), 1);  // through the base layer's service

  // A line is no circle.
  KvRbChain lineList(kvutBuildList(RTDXF0, "LINE", 10, c1, 11, c2, RTNONE));
  MvlTanRequest l{};
  l.list1 = lineList.get();
  l.ent2[0] = circleName[0];
  EXPECT_EQ(mvl_tan_solve(&l, nullptr, nullptr), 0);
  EXPECT_EQ(l.count, 0);
  // A degenerate circle neither.
  KvRbChain tiny(kvutBuildList(RTDXF0, "CIRCLE", 10, c1, 40, 1e-12, RTNONE));
  l.list1 = tiny.get();
  EXPECT_EQ(mvl_tan_solve(&l, nullptr, nullptr), 0);
}
