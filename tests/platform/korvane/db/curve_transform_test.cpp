// Transforms of light-weight polylines and splines: vertices and control points move, widths
// scale, a mirror turns the bulges round. The segments of a light-weight polyline by type, as
// lines and arcs in world coordinates.
#include "db_test_util.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

bool near(const KvGePoint3d& a, double x, double y, double z = 0) {
  return std::fabs(a.x - x) < 1e-9 && std::fabs(a.y - y) < 1e-9 && std::fabs(a.z - z) < 1e-9;
}

}  // namespace

TEST(CurveTransforms, LightWeightPolylines) {
  KvGeMatrix3d mirror;
  mirror.setToMirroring(KvGePoint3d(0, 0, 0), KvGePoint3d(0, 1, 0));
  struct Case {
    const char* what;
    KvGeMatrix3d m;
    KvGePoint3d second;
    double bulge, width;
  } cases[] = {
      {"turned and moved", KvGeMatrix3d::translation({5, 0, 0}) * KvGeMatrix3d::rotation(kHalfPi, KvGeVector3d::kZAxis),
       {5, 2, 0}, 0.5, 1.0},
      {"scaled", KvGeMatrix3d::scaling(2.0), {4, 0, 0}, 0.5, 2.0},
      {"mirrored", mirror, {-2, 0, 0}, -0.5, 1.0},
  };
  for (const Case& c : cases) {
    KvDbPolyline pl;
    pl.addVertexAt(0, {0, 0}, 0.5, 1.0, 1.0);
    pl.addVertexAt(1, {2, 0});
    ASSERT_EQ(pl.transformBy(c.m), Kv::eOk) << c.what;
    KvGePoint3d p;
    pl.getPointAt(1u, p);
    EXPECT_TRUE(near(p, c.second.x, c.second.y)) << c.what << " " << p.x << "," << p.y << "," << p.z;
    double bulge = 0, s = 0, e = 0;
    pl.getBulgeAt(0, bulge);
    pl.getWidthsAt(0, s, e);
    EXPECT_NEAR(bulge, c.bulge, 1e-12) << c.what;
    EXPECT_NEAR(s, c.width, 1e-12) << c.what;
  }
}

TEST(CurveTransforms, SplinesMoveTheirPoints) {
  KvDbSpline sp;
  ASSERT_EQ(sp.setFitData({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 3, 0), Kv::eOk);
  ASSERT_EQ(sp.transformBy(KvGeMatrix3d::translation({0, 0, 3})), Kv::eOk);
  KvGePoint3d p;
  ASSERT_EQ(sp.getFitPointAt(1, p), Kv::eOk);
  EXPECT_TRUE(near(p, 1, 1, 3));
}

TEST(CurveTransforms, LightWeightPolylineSegments) {
  // A closed polyline at elevation 2: a counter-clockwise half circle from (0,0) to (4,0), a
  // clockwise one on to (8,0), a line up, a segment of no length, and the closing segment with a
  // bulge too small to bend.
  KvDbPolyline pl;
  pl.addVertexAt(0, {0, 0}, 1.0);
  pl.addVertexAt(1, {4, 0}, -1.0);
  pl.addVertexAt(2, {8, 0});
  pl.addVertexAt(3, {8, 3});
  pl.addVertexAt(4, {8, 3}, 1e-13);
  pl.setClosed(true);
  pl.setElevation(2);
  const struct {
    KvDbPolyline::SegType type;
    Kv::ErrorStatus line, arc;
  } cases[] = {
      {KvDbPolyline::kArc, Kv::eNotApplicable, Kv::eOk},       {KvDbPolyline::kArc, Kv::eNotApplicable, Kv::eOk},
      {KvDbPolyline::kLine, Kv::eOk, Kv::eNotApplicable},      {KvDbPolyline::kCoincident, Kv::eNotApplicable, Kv::eNotApplicable},
      {KvDbPolyline::kLine, Kv::eOk, Kv::eNotApplicable},      {KvDbPolyline::kEmpty, Kv::eInvalidIndex, Kv::eInvalidIndex},
  };
  for (unsigned k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    KvGeLineSeg3d line;
    KvGeCircArc3d arc;
    EXPECT_EQ(pl.segType(k), cases[k].type);
    EXPECT_EQ(pl.getLineSegAt(k, line), cases[k].line);
    EXPECT_EQ(pl.getArcSegAt(k, arc), cases[k].arc);
  }
  KvGeLineSeg3d closing;
  ASSERT_EQ(pl.getLineSegAt(4, closing), Kv::eOk);
  EXPECT_TRUE(near(closing.startPoint(), 8, 3, 2));
  EXPECT_TRUE(near(closing.endPoint(), 0, 0, 2));
  // The arcs run counter-clockwise about their normal from the start vertex: the clockwise one
  // about the reversed normal.
  KvGeCircArc3d ccw, cw;
  ASSERT_EQ(pl.getArcSegAt(0, ccw), Kv::eOk);
  ASSERT_EQ(pl.getArcSegAt(1, cw), Kv::eOk);
  EXPECT_TRUE(near(ccw.center(), 2, 0, 2));
  EXPECT_NEAR(ccw.radius(), 2, 1e-12);
  EXPECT_GT(ccw.normal().z, 0);
  EXPECT_LT(cw.normal().z, 0);
  EXPECT_TRUE(near(ccw.startPoint(), 0, 0, 2));
  EXPECT_TRUE(near(ccw.endPoint(), 4, 0, 2));
  EXPECT_TRUE(near(cw.startPoint(), 4, 0, 2));
  EXPECT_TRUE(near(cw.endPoint(), 8, 0, 2));
  EXPECT_TRUE(cw.isOn(KvGePoint3d(6, 2, 2)));  // bulge -1 from (4,0) to (8,0): the half above
  // One vertex is a point, none empty.
  KvDbPolyline single, none;
  single.addVertexAt(0, {1, 1});
  EXPECT_EQ(single.segType(0), KvDbPolyline::kPoint);
  EXPECT_EQ(none.segType(0), KvDbPolyline::kEmpty);
}
