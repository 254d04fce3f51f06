#include <cmath>
#include <numbers>

#include "input_fixture.h"
#include "korvane/ed/input/kved_highlights.h"

namespace {

using CoordinateTrans = InputTest;

void expectPoint(const double* p, double x, double y, double z, const char* what) {
  EXPECT_NEAR(p[0], x, 1e-9) << what;
  EXPECT_NEAR(p[1], y, 1e-9) << what;
  EXPECT_NEAR(p[2], z, 1e-9) << what;
}

TEST_F(CoordinateTrans, WorldUserEntityAndExtrusionSystems) {
  // A UCS at (10,0,0) turned a quarter: its x axis is the world y axis.
  ASSERT_EQ(m_db->setUcs(KvGePoint3d(10, 0, 0), KvGeVector3d(0, 1, 0), KvGeVector3d(-1, 0, 0)), Kv::eOk);
  resbuf wcs{nullptr, RTSHORT, {}}, ucs{nullptr, RTSHORT, {}};
  wcs.resval.i16 = 0;
  ucs.resval.i16 = 1;
  double p[3] = {1, 2, 3}, r[3], back[3];
  ASSERT_EQ(kvedTrans(p, &ucs, &wcs, 0, r), RTNORM);
  expectPoint(r, 8, 1, 3, "ucs to wcs");
  ASSERT_EQ(kvedTrans(r, &wcs, &ucs, 0, back), RTNORM);
  expectPoint(back, 1, 2, 3, "and back");
  ASSERT_EQ(kvedTrans(p, &ucs, &wcs, 1, r), RTNORM);
  expectPoint(r, -2, 1, 3, "a displacement is only turned");

  // The arbitrary-axis system of the normal (0,0,-1): x is the world's -x.
  resbuf ecs{nullptr, RT3DPOINT, {}};
  ecs.resval.point[0] = ecs.resval.point[1] = 0;
  ecs.resval.point[2] = -1;
  ASSERT_EQ(kvedTrans(p, &ecs, &wcs, 0, r), RTNORM);
  expectPoint(r, -1, 2, -3, "ecs to wcs");
  // The same through an entity carrying that normal.
  double c[3] = {0, 0, 0}, n[3] = {0, 0, -1};
  kds_name circle;
  make(circle, RTDXF0, "CIRCLE", 10, c, 40, 1.0, 210, n);
  resbuf ent{nullptr, RTENAME, {}};
  ent.resval.name[0] = circle[0];
  ent.resval.name[1] = 0;
  ASSERT_EQ(kvedTrans(p, &ent, &wcs, 0, r), RTNORM);
  expectPoint(r, -1, 2, -3, "entity to wcs");

  // Refusals: unknown code, zero normal, missing arguments.
  resbuf bad{nullptr, RTSHORT, {}};
  bad.resval.i16 = 7;
  EXPECT_EQ(kvedTrans(p, &bad, &wcs, 0, r), RTERROR);
  ecs.resval.point[2] = 0;
  EXPECT_EQ(kvedTrans(p, &ecs, &wcs, 0, r), RTERROR);
  EXPECT_EQ(kvedTrans(p, nullptr, &wcs, 0, r), RTERROR);
}

TEST_F(CoordinateTrans, DisplayAndPaperDisplayFollowTheView) {
  KvEdView v;
  v.target[0] = 5;
  v.target[1] = 5;
  v.twist = std::numbers::pi / 2;
  v.height = 10;
  v.vpCentre[0] = 100;
  v.vpCentre[1] = 50;
  v.vpHeight = 5;
  kvedSetView(v);
  resbuf wcs{nullptr, RTSHORT, {}}, dcs{nullptr, RTSHORT, {}}, ps{nullptr, RTSHORT, {}};
  wcs.resval.i16 = 0;
  dcs.resval.i16 = 2;
  ps.resval.i16 = 3;
  double p[3] = {5, 6, 0}, r[3];
  ASSERT_EQ(kvedTrans(p, &wcs, &dcs, 0, r), RTNORM);
  expectPoint(r, 1, 0, 0, "a twist of a quarter turns the display x axis onto world y");
  // Paper units are twice the display's through this viewport.
  double q[3] = {101, 50, 0};
  ASSERT_EQ(kvedTrans(q, &ps, &dcs, 0, r), RTNORM);
  expectPoint(r, 2, 0, 0, "paper to display");
  ASSERT_EQ(kvedTrans(r, &dcs, &ps, 0, r), RTNORM);
  expectPoint(r, 101, 50, 0, "display to paper");
  // Looking along -x (from +x towards the origin): the display z axis is world +x.
  KvEdView side;
  side.direction[0] = 1;
  side.direction[2] = 0;
  kvedSetView(side);
  double up[3] = {0, 0, 1};
  ASSERT_EQ(kvedTrans(up, &dcs, &wcs, 1, r), RTNORM);
  expectPoint(r, 1, 0, 0, "display z");
  // A zero direction is no direction: the plan view is taken.
  KvEdView none;
  none.direction[2] = 0;
  kvedSetView(none);
  EXPECT_EQ(kvedGetView().direction[2], 1.0);
}

TEST_F(CoordinateTrans, TemporaryGraphicsAreRecorded) {
  double a[3] = {0, 0, 0}, b[3] = {1, 2, 0};
  ASSERT_EQ(kvedGrDraw(a, b, -1, 1), RTNORM);
  const KvEdGraphicsLog& g = kvedGraphicsLog();
  ASSERT_EQ(g.vectors.size(), 1u);
  EXPECT_EQ(g.vectors[0].color, -1);
  EXPECT_TRUE(g.vectors[0].highlight);
  // A vector list under a matrix that moves by (10,0,0); a negative colour highlights.
  double m[4][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  KvRbChain vl(
      kvutBuildList(RTSHORT, -3, RT3DPOINT, a, RT3DPOINT, b, RTSHORT, 5, RT3DPOINT, b, RT3DPOINT, a, 0));
  ASSERT_EQ(kvedGrVecs(vl.get(), m), RTNORM);
  vl.reset();
  ASSERT_EQ(g.vectors.size(), 3u);
  EXPECT_EQ(g.vectors[1].from[0], 10.0);
  EXPECT_EQ(g.vectors[1].to[1], 2.0);
  EXPECT_EQ(g.vectors[1].color, 3);
  EXPECT_TRUE(g.vectors[1].highlight);
  EXPECT_EQ(g.vectors[2].color, 5);
  EXPECT_FALSE(g.vectors[2].highlight);
  // A lone point draws nothing at all.
  vl.reset(kvutBuildList(RTSHORT, 1, RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, a, 0));
  EXPECT_EQ(kvedGrVecs(vl.get(), nullptr), RTERROR);
  vl.reset();
  EXPECT_EQ(g.vectors.size(), 3u);
  // Highlighting an entity, and a regeneration that clears the vectors.
  kds_name e = {4242, 0};
  ASSERT_EQ(kvedRedraw(e, 3), RTNORM);
  EXPECT_EQ(g.highlighted, std::vector<int64_t>{4242});
  ASSERT_EQ(kvedRedraw(e, -4), RTNORM);
  EXPECT_TRUE(g.highlighted.empty());
  EXPECT_EQ(kvedRedraw(e, 9), RTERROR);
  ASSERT_EQ(kvedRedraw(nullptr, 0), RTNORM);
  EXPECT_TRUE(g.vectors.empty());
  EXPECT_EQ(g.regenerations, 1);
  // The highlight for a while stays on record, through the regeneration, until it is emptied.
  const std::vector<KvEdHighlightChange>& changes = kvedHighlightChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].entity[0], 4242);
  EXPECT_TRUE(changes[0].on);
  EXPECT_FALSE(changes[1].on);
  kvedHighlightChangesClear();
  EXPECT_TRUE(changes.empty());
}

}  // namespace
