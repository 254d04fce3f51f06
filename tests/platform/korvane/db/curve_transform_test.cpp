// Transforms of light-weight polylines and splines: vertices and control points move, widths
// scale, a mirror turns the bulges round. The segments of a light-weight polyline by type, as
// lines and arcs in world coordinates.
#include "db_test_util.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_tables.h"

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

// A tangent at one end alone (as a file may give it) shapes that end; the other end is free.
TEST(CurveTransforms, ASplineWithOneEndTangentKeepsIt) {
  const KvGePoint3dArray fit{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {6, 1, 0}, {8, 0, 0}};
  for (bool atStart : {true, false}) {
    const KvGeVector3d up(0, 1, 0);
    KvDbSpline sp(fit, atStart ? up : KvGeVector3d(), atStart ? KvGeVector3d() : up, 4, 0);
    const KvGeNurbCurve3d* c = sp.nurbCurve();
    ASSERT_NE(c, nullptr);
    KvGeVector3dArray d;
    c->evalPoint(atStart ? c->startParam() : c->endParam(), 1, d);
    EXPECT_TRUE(d[0].normal().isEqualTo(up, KvGeTol(1e-9, 1e-9))) << (atStart ? "start" : "end");
  }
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

// An ellipse given with its minor axis as the major one (ratio above 1) is the same curve with the
// longer axis as major, the inverse ratio and its parameters a quarter turn back, whether it is
// set through the class, read from a file or the other program wrote it whole; a ratio that is
// not above 0 is refused.
class EllipseRatio : public DbTest {};

TEST_F(EllipseRatio, AboveOneIsTheSameCurveWithTheLongerAxisAsMajor) {
  const KvGePoint3d centre(1, 2, 0);
  const KvGeVector3d major(3, 0, 0);
  struct Case {
    const char* what;
    double start, end, wantStart, wantEnd;
  } cases[] = {
      {"an arc", 0.0, 1.0, 3 * kHalfPi, 3 * kHalfPi + 1.0},
      {"an arc past the first quarter", 2.0, 3.0, 2.0 - kHalfPi, 3.0 - kHalfPi},
      // Its end within the turn too: the arc runs on across the start of the turn.
      {"an arc into the next turn", 0.0, 2 * kHalfPi, 3 * kHalfPi, kHalfPi},
      {"a whole ellipse", 0.0, 4 * kHalfPi, 0.0, 4 * kHalfPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvDbEllipse e;
    ASSERT_EQ(e.set(centre, KvGeVector3d::kZAxis, major, 2.0, c.start, c.end), Kv::eOk);
    EXPECT_TRUE(near(KvGePoint3d::kOrigin + e.majorAxis(), 0, 6));
    EXPECT_NEAR(e.radiusRatio(), 0.5, 1e-15);
    EXPECT_NEAR(e.startParam(), c.wantStart, 1e-12);
    EXPECT_NEAR(e.endParam(), c.wantEnd, 1e-12);
    // The points of the given curve, centre + major cos t + (0, 6) sin t, are the ellipse's at
    // t - pi/2.
    for (double t : {c.start, (c.start + c.end) / 2, c.end}) {
      const KvGePoint3d given = centre + major * std::cos(t) + KvGeVector3d(0, 6, 0) * std::sin(t);
      EXPECT_TRUE(e.pointAtParam(t - kHalfPi).isEqualTo(given, KvGeTol(1e-12, 1e-12))) << t;
    }
  }
  KvDbEllipse refused;
  for (double ratio : {0.0, -2.0, std::nan("")})
    EXPECT_EQ(refused.set(centre, KvGeVector3d::kZAxis, major, ratio), Kv::eInvalidInput) << ratio;
}

TEST_F(EllipseRatio, FilesAreReadSoundAndNoEntityIsWrittenWithoutItsGroups) {
  const std::string file =
      "0\nSECTION\n2\nENTITIES\n0\nELLIPSE\n5\n40\n8\n0\n10\n-50.0\n20\n-50.0\n30\n0.0\n11\n-20.0\n21\n-20.0\n31\n0.0\n"
      "40\n2.0\n41\n0.0\n42\n6.283185307179586\n0\nENDSEC\n0\nEOF\n";
  std::string error;
  std::unique_ptr<KvDbDatabase> read = kvdxfReadText(file, error);
  ASSERT_TRUE(read) << error;
  KvDbEllipse* e = nullptr;
  {
    KvDbBlockTableRecord* space = nullptr;
    ASSERT_EQ(kvdbOpenObject(space, read->modelSpaceId(), KvDb::kForRead), Kv::eOk);
    for (KvDbObjectId id : space->entityIds())
      if (!e) kvdbOpenObject(e, id, KvDb::kForRead);
    space->close();
  }
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(near(KvGePoint3d::kOrigin + e->majorAxis(), 40, -40));
  EXPECT_DOUBLE_EQ(e->radiusRatio(), 0.5);
  EXPECT_DOUBLE_EQ(e->startParam(), 0);
  EXPECT_DOUBLE_EQ(e->endParam(), 4 * kHalfPi);
  e->close();

  // An ellipse whose geometry its class never got: the file is not written, and says why.
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* empty = new KvDbEllipse;
  KvDbObjectId id;
  ASSERT_EQ(ms->appendKvDbEntity(id, empty), Kv::eOk);
  empty->close();
  ms->close();
  std::string text;
  EXPECT_FALSE(kvdxfWriteText(db.get(), text, error));
  EXPECT_NE(error.find("ELLIPSE (handle "), std::string::npos) << error;
  EXPECT_NE(error.find("the group 10 it requires is missing"), std::string::npos) << error;
}
