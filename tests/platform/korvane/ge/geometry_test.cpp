// The host's basic geometry: tolerance-based equality, matrices (inverse, determinant,
// transforms of points and vectors) and the arbitrary-axis rule.
#include <gtest/gtest.h>

#include <cmath>

#include "korvane/ge/kvge.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(Geometry, ToleranceBasedEquality) {
  KvGePoint3d p(1, 2, 3);
  // With no tolerance given, isEqualTo uses the shared KvGeContext::gTol, whose point tolerance is
  // 1e-10 here: a shift of 1e-12 passes and one of 1e-6 does not.
  EXPECT_TRUE(p.isEqualTo({1 + 1e-12, 2, 3}));
  EXPECT_FALSE(p.isEqualTo({1 + 1e-6, 2, 3}));
  EXPECT_TRUE(p.isEqualTo({1 + 1e-6, 2, 3}, KvGeTol(1e-5, 1e-5)));
  EXPECT_TRUE(KvGeVector3d(1, 0, 0).isParallelTo({-3, 0, 0}));
  EXPECT_TRUE(KvGeVector3d(1, 0, 0).isPerpendicularTo({0, 0, 2}));
  // A zero vector has no direction, so it counts as parallel to nothing.
  EXPECT_FALSE(KvGeVector3d(0, 0, 0).isParallelTo({1, 0, 0}));
  EXPECT_NEAR(KvGeVector3d(1, 0, 0).angleTo({0, 1, 0}), kPi / 2, 1e-15);
  // The angle of a 2D vector runs counterclockwise from the x axis up to a full turn, so straight
  // down is 1.5 pi and not -pi/2.
  EXPECT_NEAR(KvGeVector2d(0, -1).angle(), 1.5 * kPi, 1e-15);
  KvGeContext::gTol.setEqualPoint(1e-3);
  EXPECT_TRUE(p.isEqualTo({1.0005, 2, 3}));
  // The tolerance is global to the process, so it must be put back or the tests that run later
  // would compare with 1e-3.
  KvGeContext::gTol.setEqualPoint(1e-10);
}

TEST(Geometry, MatrixInverseDeterminantAndTransforms) {
  struct Case {
    const char* what;
    KvGeMatrix3d m;
    // Only the linear part counts: translations and rotations give 1, a mirror turns the sign, and
    // scaling by 2 gives 2 * 2 * 2 = 8.
    double det;
  } cases[] = {
      {"identity", KvGeMatrix3d(), 1},
      {"translation", KvGeMatrix3d::translation({1, 2, 3}), 1},
      {"rotation", KvGeMatrix3d::rotation(0.7, {1, 1, 1}, {2, 0, 0}), 1},
      {"scaling", KvGeMatrix3d::scaling(2, {1, 1, 1}), 8},
      {"mirror", KvGeMatrix3d().setToMirroring({0, 0, 0}, {1, 1, 0}), -1},
      {"plane", KvGeMatrix3d::planeToWorld({1, 2, 3}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.m.det(), c.det, 1e-12);
    KvGeMatrix3d inv;
    ASSERT_TRUE(c.m.inverse(inv));
    EXPECT_TRUE((c.m * inv).isEqualTo(KvGeMatrix3d::kIdentity, KvGeTol(1e-12, 1e-12)));
    KvGePoint3d p(3, -4, 5);
    EXPECT_TRUE((inv * (c.m * p)).isEqualTo(p, KvGeTol(1e-12, 1e-12)));
  }
  KvGeMatrix3d singular = KvGeMatrix3d::scaling(0);
  KvGeMatrix3d out;
  EXPECT_FALSE(singular.inverse(out));
  EXPECT_TRUE(singular.isSingular());
  // Points take the translation, vectors do not.
  KvGeMatrix3d t = KvGeMatrix3d::translation({5, 0, 0});
  EXPECT_TRUE((t * KvGePoint3d(1, 1, 1)).isEqualTo({6, 1, 1}));
  EXPECT_TRUE((t * KvGeVector3d(1, 1, 1)).isEqualTo({1, 1, 1}));
  // Rotation about a centre.
  KvGeMatrix3d r = KvGeMatrix3d::rotation(kPi / 2, KvGeVector3d::kZAxis, {1, 0, 0});
  // Seen from the centre the point is (1, 0, 0); a quarter turn makes that (0, 1, 0), and adding
  // the centre back gives (1, 1, 0).
  EXPECT_TRUE((r * KvGePoint3d(2, 0, 0)).isEqualTo({1, 1, 0}, KvGeTol(1e-12, 1e-12)));
  // Aligning coordinate systems.
  KvGeMatrix3d a;
  a.setToAlignCoordSys({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  // One unit along the source x axis becomes one unit along (0, 1, 0) from the target origin (1,
  // 1, 1).
  EXPECT_TRUE((a * KvGePoint3d(1, 0, 0)).isEqualTo({1, 2, 1}, KvGeTol(1e-12, 1e-12)));
}

TEST(Geometry, ArbitraryAxisRule) {
  EXPECT_TRUE(kvgeArbitraryXAxis({0, 0, 1}).isEqualTo({1, 0, 0}));
  EXPECT_TRUE(kvgeArbitraryXAxis({0, 0, -1}).isEqualTo({-1, 0, 0}));
  // Just outside the 1/64 limit (of the unit normal) world z is used, just inside world y.
  KvGeVector3d outside = kvgeArbitraryXAxis({1.0 / 64 + 1e-4, 0, 1});
  KvGeVector3d inside = kvgeArbitraryXAxis({1.0 / 64 - 1e-4, 0, 1});
  // World z cross a normal in the xz plane points along y, so x is 0; world y cross that normal
  // stays in the xz plane, so y is 0.
  EXPECT_NEAR(outside.x, 0, 1e-12);
  EXPECT_NEAR(inside.y, 0, 1e-12);
  KvGeMatrix3d w2p = KvGeMatrix3d::worldToPlane({0.3, -0.2, 0.9});
  KvGeMatrix3d p2w = KvGeMatrix3d::planeToWorld({0.3, -0.2, 0.9});
  EXPECT_TRUE((w2p * p2w).isEqualTo(KvGeMatrix3d::kIdentity, KvGeTol(1e-12, 1e-12)));
}
