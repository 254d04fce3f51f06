// Outlines of lines and elliptical arcs: arcs as chords, affine transforms, the nearest point.
#include <gtest/gtest.h>

#include <cmath>

#include "korvane/ge/kvge_outline.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

KvGeEllipArc3d circleArc(KvGePoint3d c, double r, double start, double sweep) {
  return KvGeOutline::arc(c, {r, 0, 0}, {0, r, 0}, start, sweep);
}
}  // namespace

TEST(Outline, ArcsBecomeChordsEndingAtTheirEnds) {
  struct Case {
    const char* what;
    double sweep;
    size_t points;  // the start and the end of every chord
  } cases[] = {
      {"quarter", kPi / 2, 19},
      {"full turn", 2 * kPi, 73},
      {"clockwise quarter", -kPi / 2, 19},
      {"sliver", 1e-6, 3},  // never fewer than two chords
  };
  for (const Case& c : cases) {
    KvGeOutline o;
    o.addArc(circleArc({1, 2, 3}, 2, kPi / 4, c.sweep));
    ASSERT_EQ(o.paths.size(), 1u) << c.what;
    std::vector<KvGePoint3d> pts = KvGeOutline::chordPoints(o.paths[0]);
    ASSERT_EQ(pts.size(), c.points) << c.what;
    EXPECT_TRUE(pts.front().isEqualTo({1 + 2 * std::cos(kPi / 4), 2 + 2 * std::sin(kPi / 4), 3})) << c.what;
    EXPECT_TRUE(pts.back().isEqualTo(o.paths[0].pieces.back().end)) << c.what;
    for (const KvGePoint3d& p : pts) EXPECT_NEAR(p.distanceTo({1, 2, 3}), 2, 1e-12) << c.what;
  }
  // An arc given angles far apart is the whole circle, drawn as one.
  KvGeOutline far;
  far.addArc(circleArc({0, 0, 0}, 1, 0, 1e300));
  EXPECT_EQ(KvGeOutline::chordPoints(far.paths[0]).size(), 73u);
}

TEST(Outline, PolylinesAreasAndLonePoints) {
  KvGeOutline o;
  o.addPoint({5, 5, 0});
  o.addPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true, true);
  o.addPolyline({}, false, false);
  ASSERT_EQ(o.paths.size(), 2u);
  EXPECT_TRUE(o.paths[0].pieces.empty());
  EXPECT_TRUE(o.paths[1].filled);
  std::vector<KvGePoint3d> pts = KvGeOutline::chordPoints(o.paths[1]);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_TRUE(pts.back().isEqualTo(pts.front()));
}

TEST(Outline, AffineTransformsKeepArcsOnTheirCurve) {
  KvGeOutline o;
  o.addArc(circleArc({1, 1, 0}, 1, 0, kPi));
  KvGeMatrix3d m = KvGeMatrix3d::translation({3, -1, 2}) * KvGeMatrix3d::rotation(0.3, {1, 2, 3});
  m.entry[0][0] *= 2;  // and stretched: the circle becomes an ellipse
  std::vector<KvGePoint3d> before = KvGeOutline::chordPoints(o.paths[0]);
  o.transformBy(m);
  std::vector<KvGePoint3d> after = KvGeOutline::chordPoints(o.paths[0]);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(after[i].isEqualTo(m * before[i], KvGeTol(1e-9, 1e-9)));
}

TEST(Outline, ClosestPoint) {
  KvGeOutline o;
  KvGePoint3d q;
  EXPECT_FALSE(o.closestPointTo({0, 0, 0}, q));
  o.moveTo({0, 0, 0});
  o.lineTo({10, 0, 0});
  ASSERT_TRUE(o.closestPointTo({4, 3, 0}, q));
  EXPECT_TRUE(q.isEqualTo({4, 0, 0}));
  ASSERT_TRUE(o.closestPointTo({-2, 1, 0}, q));
  EXPECT_TRUE(q.isEqualTo({0, 0, 0}));
  // On an arc: along the ray from the centre; beyond the arc's ends, the nearer end.
  o.addArc(circleArc({20, 0, 0}, 5, 0, kPi));
  ASSERT_TRUE(o.closestPointTo({26, 8, 0}, q));
  EXPECT_TRUE(q.isEqualTo({23, 4, 0}, KvGeTol(1e-9, 1e-9)));
  ASSERT_TRUE(o.closestPointTo({26, -3, 0}, q));
  EXPECT_TRUE(q.isEqualTo({25, 0, 0}, KvGeTol(1e-9, 1e-9)));
}
