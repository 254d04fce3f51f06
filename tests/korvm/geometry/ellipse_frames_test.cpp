// Ellipse frames, points and tangents, parameter ranges, the on-arc tests and the feet of the
// normals from a point.
#include "korvm/geometry/ellipses.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Pts = std::vector<std::array<double, 2>>;

mvl_ell_rec ellipse(double a, double b, double start = 0, double end = kTwoPi, double cx = 0, double cy = 0,
                    double angle = 0) {
  return mvl_ell_rec{{cx, cy, 0}, angle, a, b, start, end};
}

TEST(EllipseFrames, PointsTangentsAndFrames) {
  // Centre (1, 2), major axis of 3 along y, minor 1.
  mvl_ell_rec e = ellipse(3, 1, 0, kTwoPi, 1, 2, kPi / 2);
  double p[3] = {9, 9, 9}, d[3] = {9, 9, 9};
  ASSERT_EQ(mvl_ellrec_point(&e, 0, p), 1);
  EXPECT_NEAR(p[0], 1, 1e-15);
  EXPECT_NEAR(p[1], 5, 1e-15);
  EXPECT_EQ(p[2], 0);
  ASSERT_EQ(mvl_ellrec_deriv(&e, 0, d), 1);  // the tangent at the end of the major axis: -x
  EXPECT_NEAR(d[0], -1, 1e-15);
  EXPECT_NEAR(d[1], 0, 1e-15);
  EXPECT_EQ(mvl_ellrec_isfull(&e), 1);

  // The frame takes the ellipse's points to (a cos t, b sin t), and back.
  mvl_ell_rec local = e, other = ellipse(1, 1, 0, 1, 1, 5, kPi);
  mvl_frame f;
  ASSERT_EQ(mvl_ellrec_frame(&other, &local, &f), 1);
  EXPECT_EQ(local.center[0], 0);
  EXPECT_EQ(local.angle, 0);
  EXPECT_NEAR(other.center[0], 3, 1e-15);
  EXPECT_NEAR(other.center[1], 0, 1e-15);
  EXPECT_NEAR(other.angle, kPi / 2, 1e-15);
  const double t = 0.7;
  ASSERT_EQ(mvl_ellrec_point(&e, t, p), 1);
  ASSERT_EQ(mvl_frame_apply(p, &f), 1);
  EXPECT_NEAR(p[0], 3 * std::cos(t), 1e-14);
  EXPECT_NEAR(p[1], std::sin(t), 1e-14);
  ASSERT_EQ(mvl_frame_invert(&f, p), 1);
  double q[3];
  mvl_ellrec_point(&e, t, q);
  EXPECT_NEAR(p[0], q[0], 1e-14);
  EXPECT_NEAR(p[1], q[1], 1e-14);

  // Products of matrices; a singular one does not invert.
  mvl_frame g = f;
  ASSERT_EQ(mvl_frame_mult(&g, &f), 1);  // two quarter turns back: a half turn
  EXPECT_NEAR(g.m[0], -1, 1e-15);
  EXPECT_NEAR(g.m[3], -1, 1e-15);
  EXPECT_EQ(g.t[0], f.t[0]);
  mvl_frame singular{{1, 2, 2, 4}, {0, 0}}, zero{{0, 0, 0, 0}, {0, 0}};
  EXPECT_EQ(mvl_frame_invert(&singular, p), 0);
  EXPECT_EQ(mvl_frame_invert(&zero, p), 0);
  EXPECT_EQ(mvl_frame_apply(nullptr, &f), 0);
  double v[2] = {1, 0}, w[2];
  ASSERT_EQ(mvl_vec_rotate(kPi / 2, v, w), 1);
  EXPECT_NEAR(w[0], 0, 1e-15);
  EXPECT_NEAR(w[1], 1, 1e-15);
}

TEST(EllipseFrames, ParameterRangesAndOnArc) {
  struct Range {
    double start, end;
    int flag;
    double wantStart, wantEnd;
  };
  const Range ranges[] = {
      {1, 1 + 1e-9, -1, 1, 1 + 1e-9},
      {1, 1 + kTwoPi, 1, 1, 1 + kTwoPi},
      {1, 1 - kTwoPi, 1, 1, 1 - kTwoPi},
      {-1, 1, 0, kTwoPi - 1, kTwoPi + 1},
      {7, 8, 0, 7 - kTwoPi, 8 - kTwoPi},
      {2, 1, 0, 2, 1 + kTwoPi},
      {kTwoPi - 1e-9, kTwoPi + 1, 0, 0, 1 + 1e-9},
  };
  for (const Range& k : ranges) {
    double s = k.start, e = k.end;
    int flag = 9;
    ASSERT_EQ(mvl_ellrec_normpar(&s, &e, &flag), 1);
    EXPECT_EQ(flag, k.flag) << k.start << " " << k.end;
    EXPECT_NEAR(s, k.wantStart, 1e-12) << k.start << " " << k.end;
    EXPECT_NEAR(e, k.wantEnd, 1e-12) << k.start << " " << k.end;
  }

  // The upper half of an ellipse 2 by 1, turned by 30 degrees around (1, 1).
  const mvl_ell_rec half = ellipse(2, 1, 0, kPi, 1, 1, kPi / 6);
  auto at = [&](double t) {
    std::array<double, 3> p;
    mvl_ellrec_point(&half, t, p.data());
    return p;
  };
  struct OnArc {
    const char* what;
    double t;
    int want;
  };
  const OnArc params[] = {
      {"inside", 1.0, 1}, {"1e-11 beyond the end", kPi + 1e-11, 1}, {"1e-9 beyond the end", kPi + 1e-9, 0},
      {"before the start", -0.5, 0}, {"at the start", 0, 1},
  };
  for (const OnArc& k : params) EXPECT_EQ(mvl_ellrec_onarc(at(k.t).data(), &half), k.want) << k.what;
  // An arc over the zero direction.
  const mvl_ell_rec over = ellipse(2, 1, 5.5, 7.0);
  std::array<double, 3> p;
  mvl_ellrec_point(&over, 0.2, p.data());
  EXPECT_EQ(mvl_ellrec_onarc(p.data(), &over), 1);
  mvl_ellrec_point(&over, 1.0, p.data());
  EXPECT_EQ(mvl_ellrec_onarc(p.data(), &over), 0);
}

TEST(EllipseFrames, PointOnAnArcWithinATolerance) {
  const double tau = 1e-3;
  const mvl_ell_rec e = ellipse(2, 1, 0, kPi / 2, 1, 1, kPi / 3);
  auto moved = [&](double t, double off) {
    // The point at t moved off along the outward normal.
    std::array<double, 3> p, d;
    mvl_ellrec_point(&e, t, p.data());
    mvl_ellrec_deriv(&e, t, d.data());
    const double l = std::hypot(d[0], d[1]);
    p[0] += off * d[1] / l;
    p[1] -= off * d[0] / l;
    return p;
  };
  struct Case {
    const char* what;
    double t, off;
    int want;
  };
  const Case cases[] = {
      {"on it", 0.8, 0, 1},
      {"half the tolerance outside", 0.8, 0.5 * tau, 1},
      {"twice the tolerance outside", 0.8, 2 * tau, 0},
      {"half the tolerance inside", 0.8, -0.5 * tau, 1},
      {"twice the tolerance inside", 0.8, -2 * tau, 0},
      {"on the ellipse, off the arc", 2.0, 0, 0},
      {"just past an end, within the tolerance", kPi / 2 + 0.4 * tau, 0, 1},
      {"just before the start, within the tolerance", -0.4 * tau, 0, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(mvl_isonellipse(&e, moved(k.t, k.off).data(), tau), k.want) << k.what;
  // An arc of one point passes only near it.
  const mvl_ell_rec dot = ellipse(2, 1, 1, 1, 1, 1, kPi / 3);
  EXPECT_EQ(mvl_isonellipse(&dot, moved(1, 0).data(), tau), 1);
  EXPECT_EQ(mvl_isonellipse(&dot, moved(1.1, 0).data(), tau), 0);
  // The full ellipse passes everywhere on it; the centre never.
  const mvl_ell_rec full = ellipse(2, 1, 0, kTwoPi, 1, 1, kPi / 3);
  const double centre[3] = {1, 1, 0};
  EXPECT_EQ(mvl_isonellipse(&full, moved(4, 0).data(), tau), 1);
  EXPECT_EQ(mvl_isonellipse(&full, centre, tau), 0);
  const mvl_ell_rec flat = ellipse(2, 0);
  EXPECT_EQ(mvl_isonellipse(&flat, centre, tau), 0);
}

TEST(EllipseFrames, FeetOfTheNormals) {
  const double r = std::sqrt(8.75 / 9);
  struct Case {
    const char* what;
    mvl_ell_rec e;
    std::array<double, 2> point;
    int count;
    Pts feet;
  };
  const Case cases[] = {
      // A sine of 0 gives both signs of one point: both are written.
      {"unit circle from outside", ellipse(1, 1), {2, 0}, 4, {{-1, 0}, {-1, 0}, {1, 0}, {1, 0}}},
      {"ellipse from a vertex", ellipse(2, 1), {2, 0}, 4, {{-2, 0}, {-2, 0}, {2, 0}, {2, 0}}},
      // A multiple root's neighbours repeat its feet: the repeats beyond four go.
      {"ellipse from the evolute's cusp on the major axis", ellipse(2, 1), {1.5, 0}, 4,
       {{-2, 0}, {-2, 0}, {2, 0}, {2, 0}}},
      {"ellipse from the evolute's cusp on the minor axis", ellipse(2, 1), {0, 3}, 2, {{0, 1}, {0, -1}}},
      {"ellipse from the major axis inside the evolute", ellipse(2, 1), {0.5, 0}, 4,
       {{-2, 0}, {2.0 / 3, std::sqrt(8.0) / 3}, {2.0 / 3, -std::sqrt(8.0) / 3}, {2, 0}}},
      {"arc ending at a vertex", ellipse(2, 1, -kPi / 2, 0), {3, 0}, 2, {{2, 0}, {2, 0}}},
      {"ellipse from inside", ellipse(2, 1), {0, 0.5}, 4, {{-2 * r, -1.0 / 6}, {0, 1}, {0, -1}, {2 * r, -1.0 / 6}}},
      {"upper half only", ellipse(2, 1, 0, kPi), {0, 0.5}, 1, {{0, 1}}},
      // Six candidates at the centre: the repeated feet at the ends of the major axis go.
      {"ellipse from its centre", ellipse(2, 1), {0, 0}, 4, {{-2, 0}, {0, 1}, {0, -1}, {2, 0}}},
      {"moved and turned", ellipse(2, 1, 0, kTwoPi, 10, 20, kPi / 2), {10.5, 20}, 4,
       {{10 - 1.0 / 6, 20 - 2 * r}, {9, 20}, {11, 20}, {10 - 1.0 / 6, 20 + 2 * r}}},
      {"circle from its centre", ellipse(1, 1), {0, 0}, -1, {}},
  };
  for (const Case& k : cases) {
    double feet[4][3];
    for (auto& f : feet) f[0] = f[1] = f[2] = 777;
    int count = 9;
    const double p[3] = {k.point[0], k.point[1], 0};
    ASSERT_EQ(mvl_normalonell(&k.e, p, feet, &count), 1) << k.what;
    ASSERT_EQ(count, k.count) << k.what;
    for (int i = 0; i < std::max(count, 0); ++i) {
      EXPECT_NEAR(feet[i][0], k.feet[i][0], 1e-6) << k.what << " foot " << i;
      EXPECT_NEAR(feet[i][1], k.feet[i][1], 1e-6) << k.what << " foot " << i;
      EXPECT_EQ(feet[i][2], 0);
    }
    if (count < 0) {
      EXPECT_EQ(feet[0][0], 777) << k.what;
    }
  }
  int count;
  double feet[4][3];
  const double p[3] = {0, 0, 0};
  const mvl_ell_rec e = ellipse(2, 1);
  EXPECT_EQ(mvl_normalonell(nullptr, p, feet, &count), 0);
  EXPECT_EQ(mvl_normalonell(&e, p, feet, nullptr), 0);
}

TEST(EllipseFrames, NearestFeet) {
  const double p[3] = {0, 0.5, 0};
  double feet[2][3];
  int count = 9;
  // The nearest foot (0, 1), and (0, -1), where the distance has a local minimum.
  const mvl_ell_rec full = ellipse(2, 1);
  ASSERT_EQ(mvl_ellrec_nearfeet(p, &count, &full, feet), 1);
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(feet[0][1], 1, 1e-9);
  EXPECT_NEAR(feet[1][1], -1, 1e-9);
  // The upper half keeps only its own.
  const mvl_ell_rec upper = ellipse(2, 1, 0, kPi);
  ASSERT_EQ(mvl_ellrec_nearfeet(p, &count, &upper, feet), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(feet[0][1], 1, 1e-9);
  // Two feet: the nearer.
  const double side[3] = {0, 10, 0};
  ASSERT_EQ(mvl_ellrec_nearfeet(side, &count, &full, feet), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(feet[0][1], 1, 1e-9);

  // Four feet from outside a circle, each vertex twice: the nearest once, and the far vertex,
  // where the distance is greatest, not at all.
  const mvl_ell_rec circle = ellipse(1, 1);
  const double outside[3] = {2, 0, 0};
  ASSERT_EQ(mvl_ellrec_nearfeet(outside, &count, &circle, feet), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(feet[0][0], 1, 1e-9);
  EXPECT_NEAR(feet[0][1], 0, 1e-9);

  // Ahead of the point, looking down: the foot below.
  int all = 0, kept = 9;
  const double down[3] = {0, -1, 0};
  ASSERT_EQ(mvl_ellrec_dirfeet(&full, &all, &kept, p, down, feet), 1);
  EXPECT_EQ(all, 2);
  ASSERT_EQ(kept, 1);
  EXPECT_NEAR(feet[0][1], -1, 1e-9);
  EXPECT_EQ(mvl_ellrec_dirfeet(&full, &all, nullptr, p, down, feet), 0);
}

}  // namespace
