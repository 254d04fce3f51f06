// Transforms of light-weight polylines and splines: vertices and control points move, widths
// scale, a mirror turns the bulges round.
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
