// Matrices in both conventions, frames, factors, angles, roots, perpendicular points and
// duplicate points.
#include "korvm/base/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ge/kvge.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 2 * kPi;
const double kDeg = kPi / 180;

using Mat = double[4][4];
using Vec = std::array<double, 3>;

void expectPoint(const double* got, const Vec& want, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

void expectMatrix(const Mat got, const Mat want, double tol = 1e-12) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << "[" << i << "][" << j << "]";
}

Vec transformed(const Mat m, const Vec& p) {
  Vec r;
  mvl_mat_x_pt(m, p.data(), r.data());
  return r;
}

Vec column(const Mat m, int c) { return {m[0][c], m[1][c], m[2][c]}; }

}  // namespace

// --- Angles ------------------------------------------------------------------------------------

TEST(Angles, NormalisationDifferenceTextAndBound) {
  const double ang[][2] = {{-kPi / 2, 3 * kPi / 2}, {kTwoPi, kTwoPi}, {5 * kPi, kPi}, {0, 0}, {-4 * kPi, 0}, {7, 7 - kTwoPi}};
  for (const auto& a : ang) {
    double r = -1;
    EXPECT_EQ(mvl_ang(a[0], &r), 1);
    EXPECT_NEAR(r, a[1], 1e-12) << a[0];
  }
  double r = 0;
  EXPECT_EQ(mvl_ang(kTwoPi, &r), 1);
  EXPECT_EQ(r, kTwoPi);  // exactly: a full turn is not taken away
  // Angles beyond many turns end (in range) instead of looping; non-finite ones are refused.
  EXPECT_EQ(mvl_ang(1e300, &r), 1);
  EXPECT_TRUE(r >= 0 && r <= kTwoPi);
  EXPECT_EQ(mvl_ang(-1e17, &r), 1);
  EXPECT_TRUE(r >= 0 && r <= kTwoPi);
  EXPECT_EQ(mvl_ang(NAN, &r), 0);
  EXPECT_EQ(mvl_ang(-INFINITY, &r), 0);

  struct Diff {
    double first, second;
    const char* mode;
    int result;
    double degrees;
  };
  const Diff diffs[] = {{350, 10, "+", 1, 20}, {350, 10, "-", 1, 340}, {350, 10, "min", 1, 20},
                        {10, 350, "+", 1, 340}, {10, 350, "min", 1, 20}, {10, 350, "-", 1, 20},
                        {10, 350, "max", 0, 0}, {10, 350, "", 0, 0}};
  for (const Diff& d : diffs) {
    double out = -1;
    EXPECT_EQ(mvl_angdiff(d.first * kDeg, d.second * kDeg, d.mode, &out), d.result) << d.mode;
    if (d.result) {
      EXPECT_NEAR(out, d.degrees * kDeg, 1e-12) << d.first << " " << d.second << " " << d.mode;
    }
  }

  const double tex[][3] = {{kPi / 2, 0, kPi / 2},         {kPi, 1, kTwoPi},        {3 * kPi / 4, 1, 7 * kPi / 4},
                           {3 * kPi / 2, 0, 3 * kPi / 2}, {-3 * kPi / 4, 1, 9 * kPi / 4}, {0.5, 0, 0.5}};
  for (const auto& t : tex) {
    double out = -1;
    EXPECT_EQ(mvl_angtex(t[0], &out), static_cast<int>(t[1])) << t[0];
    EXPECT_NEAR(out, t[2], 1e-12) << t[0];
  }

  EXPECT_NEAR(mvl_posang(0, -kPi / 2), 3 * kPi / 2, 1e-12);
  EXPECT_EQ(mvl_posang(1, 5), 5);
  EXPECT_NEAR(mvl_posang(10, 0), 2 * kTwoPi, 1e-12);
  double far = mvl_posang(1e12, 0);
  EXPECT_TRUE(far >= 1e12 && far < 1e12 + kTwoPi);
}

// --- Roots -------------------------------------------------------------------------------------

TEST(Roots, CubicRootsLargestFirst) {
  struct Case {
    double a, b, c, d;
    std::vector<double> roots;  // in the order given
  };
  const Case cases[] = {
      {1, -6, 11, -6, {3, 1, 2}},       // three roots
      {1, 0, 0, 0, {0}},                // x^3: one root
      {1, 0, 1, 0, {0}},                // one real root, the others complex
      {1, 0, 1, 2, {-1}},               // the same with a shift
      {1, 0, -3, -4, {2.1958233454456}},  // one real root by the hyperbolic cosine
      {1, 0, -3, 2, {1, -2}},           // (x - 1)^2 (x + 2): a double root
      {1, -5, 8, -4, {2, 1}},           // (x - 1)(x - 2)^2
      {2, -12, 22, -12, {3, 1, 2}},     // a leading factor changes nothing
      {0, 1, -3, 2, {2, 1}},            // a = 0: the quadratic
      {0, 1, -2, 1, {1}},               // a touching quadratic
      {0, 1, 0, 1, {}},                 // no real root
      {0, 0, 2, 4, {-2}},               // linear
      {0, 0, 0, 4, {}},                 // constant
  };
  for (const Case& c : cases) {
    double roots[3] = {NAN, NAN, NAN};
    int n = mvl_root3(c.a, c.b, c.c, c.d, roots);
    ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.a << " " << c.b << " " << c.c << " " << c.d;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-9) << c.b << " " << c.c << " " << c.d << " #" << i;
  }
}

TEST(Roots, QuarticRootsAscendingMultipleOnce) {
  struct Case {
    double a, b, c, d, e;
    std::vector<double> roots;
  };
  const Case cases[] = {
      {1, -10, 35, -50, 24, {1, 2, 3, 4}},
      {1, 0, -2, 0, 1, {-1, 1}},          // (x^2 - 1)^2
      {1, 0, 0, 0, 0, {0}},               // x^4
      {1, -5, 6, 4, -8, {-1, 2}},         // (x - 2)^3 (x + 1)
      {1, 0, 0, 0, 1, {}},
      {0, 1, 0, -1, 0, {-1, 0, 1}},       // a cubic
      {1e-13, 1, 0, -1, 0, {-1, 0, 1}},   // a negligible leading coefficient
      {1, -1000.001, 2, -1000.001, 1, {0.001, 1000}},  // (x - 1000)(x - 0.001)(x^2 + 1)
      {0, 0, 0, 2, 4, {-2}},
      {0, 0, 0, 0, 0, {}},
      {1, NAN, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    double roots[4] = {NAN, NAN, NAN, NAN};
    int n = mvl_root4(c.a, c.b, c.c, c.d, c.e, roots);
    ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.a << " " << c.b << " " << c.c << " " << c.d << " " << c.e;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-7 * std::max(1.0, std::fabs(c.roots[i]))) << i;
  }
}

// --- Matrices ----------------------------------------------------------------------------------

TEST(Matrices, BuildersAndProductsInTheColumnConvention) {
  struct Turn {
    int axis;
    Vec in, out;
  };
  const Turn turns[] = {{2, {1, 0, 0}, {0, 1, 0}}, {0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}};
  for (const Turn& t : turns) {
    Mat m;
    ASSERT_EQ(mvl_mat_rot(kPi / 2, t.axis, m), 1);
    expectPoint(transformed(m, t.in).data(), t.out);
    EXPECT_EQ(mvl_mat_det_sign(m), 1);
  }
  Mat m;
  EXPECT_EQ(mvl_mat_rot(1.0, 3, m), 0);
  EXPECT_EQ(mvl_mat_mir(1.0, -1, m), 0);

  // Mirrors at the line at half the angle: 90 degrees mirrors at the diagonal, 0 at the x axis.
  ASSERT_EQ(mvl_mat_mir(kPi / 2, 2, m), 1);
  expectPoint(transformed(m, {1, 0, 0}).data(), {0, 1, 0});
  expectPoint(transformed(m, {2, 5, 7}).data(), {5, 2, 7});
  EXPECT_EQ(mvl_mat_det_sign(m), -1);
  ASSERT_EQ(mvl_mat_mir(0, 2, m), 1);
  expectPoint(transformed(m, {3, 4, 1}).data(), {3, -4, 1});

  // mvl_mmult(A, B) is B times A: A acts first.
  Mat scale, turn, product;
  mvl_mat_scale(2, 1, 1, scale);
  mvl_mat_rot(kPi / 2, 2, turn);
  ASSERT_EQ(mvl_mmult(scale, turn, product), 1);
  expectPoint(transformed(product, {1, 0, 0}).data(), {0, 2, 0});
  Mat identity;
  mvl_mat_scale(1, 1, 1, identity);
  Mat same;
  mvl_mmult(identity, turn, same);
  expectMatrix(same, turn);
  mvl_mmult(turn, scale, turn);  // the result may be an input
  expectPoint(transformed(turn, {1, 0, 0}).data(), {0, 1, 0});
  expectPoint(transformed(turn, {0, 1, 0}).data(), {-2, 0, 0});

  // Vectors leave the translation out; transposing twice gives the matrix back, also in place.
  Mat moved = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
  double v[3] = {1, 2, 3}, r[3];
  mvl_mat_x_vec(moved, v, r);
  expectPoint(r, {1, 2, 3});
  mvl_mat_x_pt(moved, v, v);
  expectPoint(v, {6, 8, 10});
  Mat t;
  mvl_transpon_matrix(moved, t);
  EXPECT_EQ(t[3][0], 5);
  mvl_transpon_matrix(t, t);
  expectMatrix(t, moved, 0);
  mvl_mat_scale(1, 1, 0, m);
  EXPECT_EQ(mvl_mat_det_sign(m), 0);
}

TEST(Matrices, ListsOfRowsReadBackAndRefuseOtherShapes) {
  Mat m = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  resbuf* list = nullptr;
  ASSERT_EQ(mvl_matrix2resbuf(m, &list), 1);
  KvRbChain owned(list);
  KvRbAppender(list).append(kvutBuildList(RTSHORT, 99, 0));  // something after the matrix
  resbuf* cursor = list;
  Mat back = {};
  ASSERT_EQ(mvl_resbuf2matrix(&cursor, back), 1);
  expectMatrix(back, m, 0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->restype, RTSHORT);

  KvRbChain threeRows(kvutBuildList(RTLB, RTLB, RTREAL, 1.0, RTREAL, 0.0, RTREAL, 0.0, RTREAL, 0.0, RTLE, RTLB, RTREAL, 0.0,
                                RTREAL, 1.0, RTREAL, 0.0, RTREAL, 0.0, RTLE, RTLB, RTREAL, 0.0, RTREAL, 0.0, RTREAL, 1.0,
                                RTREAL, 0.0, RTLE, RTLE, 0));
  cursor = threeRows.get();
  EXPECT_EQ(mvl_resbuf2matrix(&cursor, back), 0);
  EXPECT_EQ(cursor, threeRows.get());
  // A short among the reals.
  nth(list, 3)->restype = RTSHORT;
  cursor = list;
  EXPECT_EQ(mvl_resbuf2matrix(&cursor, back), 0);
  cursor = nullptr;
  EXPECT_EQ(mvl_resbuf2matrix(&cursor, back), 0);
}

TEST(Matrices, FramesFromPoints) {
  struct Case {
    Vec origin, second;
    bool withThird;
    Vec third;
    int result;
    Vec x, y, z;
  };
  const Case cases[] = {
      // No third point: z towards the second point, x by the arbitrary-axis rule.
      {{0, 0, 0}, {0, 0, 1}, false, {}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{1, 1, 0}, {1, 1, -4}, false, {}, 1, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 0, 0}, {3, 0, 0}, false, {}, 1, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      // Near the z axis (within 1/64 in x and y) x comes from the world y axis.
      {{0, 0, 0}, {0.01, 0, 1}, false, {}, 1, {0.99995000375, 0, -0.0099995000375}, {0, 1, 0},
       {0.0099995000375, 0, 0.99995000375}},
      // A third point gives the side of y.
      {{0, 0, 0}, {2, 0, 0}, true, {5, 3, 0}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 0}, {2, 0, 0}, true, {5, -3, 0}, 1, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {{1, 2, 3}, {1, 2, 3}, false, {}, 0, {}, {}, {}},
      {{0, 0, 0}, {2, 0, 0}, true, {0, 0, 0}, 0, {}, {}, {}},
      {{0, 0, 0}, {2, 0, 0}, true, {2, 0, 0}, 0, {}, {}, {}},
      {{0, 0, 0}, {2, 0, 0}, true, {7, 0, 0}, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    Mat m;
    int r = mvl_pts2xfm(c.origin.data(), c.second.data(), c.withThird ? c.third.data() : nullptr, m);
    ASSERT_EQ(r, c.result) << c.second[0] << " " << c.second[1] << " " << c.second[2];
    if (!r) continue;
    expectPoint(column(m, 0).data(), c.x, 1e-9);
    expectPoint(column(m, 1).data(), c.y, 1e-9);
    expectPoint(column(m, 2).data(), c.z, 1e-9);
    expectPoint(column(m, 3).data(), c.origin, 0);
    EXPECT_EQ(m[3][0], 0);
    EXPECT_EQ(m[3][3], 1);
  }
}

TEST(Matrices, SplitFactorsMultiplyBack) {
  struct Case {
    double angle, sx, sy, sz;
    bool uniform;
  };
  const Case cases[] = {{0.7, 2, 2, 2, true}, {0.7, -3, 3, 3, true}, {1.2, 2, 3, 4, false}, {0, 1, -1, 1, true}};
  for (const Case& c : cases) {
    Mat turn, scale, l, m;
    mvl_mat_rot(c.angle, 2, turn);
    mvl_mat_scale(c.sx, c.sy, c.sz, scale);
    mvl_mmult(scale, turn, l);  // turn times scale
    std::memcpy(m, l, sizeof m);
    m[0][3] = 5;
    m[1][3] = -6;
    m[2][3] = 7;
    Mat t, x, s, r;
    ASSERT_EQ(mvl_splitMatrix(m, t, x, s, r), 1) << c.angle;
    // M = T X S R.
    Mat sr, xsr, txsr;
    mvl_mmult(r, s, sr);
    mvl_mmult(sr, x, xsr);
    mvl_mmult(xsr, t, txsr);
    expectMatrix(txsr, m, 1e-12);
    expectPoint(column(t, 3).data(), {5, -6, 7}, 0);
    bool mirrored = c.sx * c.sy * c.sz < 0;
    EXPECT_EQ(x[0][0], mirrored ? -1 : 1);
    EXPECT_EQ(mvl_mat_det_sign(x), mirrored ? -1 : 1);
    for (int i = 0; i < 3; ++i) EXPECT_GT(s[i][i], 0);
    if (c.uniform) {
      // The rotation factor is orthonormal and keeps the orientation.
      Mat rt, rtr;
      mvl_transpon_matrix(r, rt);
      mvl_mmult(r, rt, rtr);
      Mat identity;
      mvl_mat_scale(1, 1, 1, identity);
      expectMatrix(rtr, identity, 1e-12);
      EXPECT_EQ(mvl_mat_det_sign(r), 1);
    }
  }
  Mat shear = {{1, 0.5, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Mat singular = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Mat t, x, s, r;
  EXPECT_EQ(mvl_splitMatrix(shear, t, x, s, r), 0);
  EXPECT_EQ(mvl_splitMatrix(singular, t, x, s, r), 0);
  EXPECT_EQ(mvl_splitMatrix(shear, t, x, s, nullptr), 0);
}

// --- Points and vectors ------------------------------------------------------------------------

TEST(PointsAndVectors, FeetMirrorsUnitsAndParallels) {
  const Vec a = {0, 0, 0}, b = {10, 0, 0};
  double f[3], d = 0, r[3];
  mvl_lot(a.data(), b.data(), Vec{3, 4, 5}.data(), f);
  expectPoint(f, {3, 0, 0});
  mvl_lot(Vec{1, 1, 1}.data(), Vec{1, 1, 1}.data(), Vec{3, 4, 5}.data(), f);
  expectPoint(f, {1, 1, 1});
  mvl_dist_lp(a.data(), b.data(), Vec{3, 4, 5}.data(), f, &d);
  expectPoint(f, {3, 0, 0});
  EXPECT_NEAR(d, std::sqrt(41.0), 1e-12);
  mvl_mirr_lp(a.data(), b.data(), Vec{3, 4, 0}.data(), r);
  expectPoint(r, {3, -4, 0});
  mvl_mirr_lp(Vec{0, 0, 0}.data(), Vec{1, 1, 0}.data(), Vec{2, 0, 0}.data(), r);
  expectPoint(r, {0, 2, 0});
  mvl_mirr_lp(a.data(), b.data(), Vec{3, 0, 0}.data(), r);
  expectPoint(r, {3, 0, 0});

  mvl_normiere_vektor(Vec{3, 4, 0}.data(), r);
  expectPoint(r, {0.6, 0.8, 0});
  mvl_normiere_vektor(Vec{1e-11, 0, 0}.data(), r);
  expectPoint(r, {1e-11, 0, 0}, 0);

  struct Par {
    Vec a, b, c, d;
    int result;
    double ratio;
  };
  const Par pars[] = {
      {{0, 0, 0}, {2, 0, 0}, {5, 5, 0}, {4, 5, 0}, 1, -2},
      {{0, 0, 0}, {0, 0, 3}, {1, 1, 1}, {1, 1, 7}, 1, 0.5},
      {{0, 0, 0}, {2, 0, 0}, {5, 5, 0}, {4, 6, 0}, 0, 0},
      {{0, 0, 0}, {0, 0, 0}, {5, 5, 0}, {4, 5, 0}, 0, 0},
  };
  for (const Par& p : pars) {
    double ratio = 9;
    EXPECT_EQ(mvl_vekparallel(p.a.data(), p.b.data(), p.c.data(), p.d.data(), &ratio), p.result);
    EXPECT_NEAR(ratio, p.ratio, 1e-12);
  }
}

TEST(PointsAndVectors, PerpendicularPointsByModeAndReference) {
  struct Case {
    Vec a, b, p;
    bool withReference;
    Vec reference;
    int16_t mode;
    int result;
    std::vector<Vec> points;
  };
  // The line from (0,0) to (10,0) at distance 2 through the foot (3,0) of P.
  const Vec a = {0, 0, 0}, b = {10, 0, 0}, p = {3, 4, 5};
  const Case cases[] = {
      {a, b, p, false, {}, 1, 1, {{3, -2, 0}, {3, 2, 0}}},
      {a, b, p, false, {}, 2, 1, {{3, -2, 0}}},
      {a, b, p, false, {}, 3, 1, {{3, 2, 0}}},
      {a, b, p, false, {}, 7, 1, {}},
      {a, b, p, true, {8, -5, 0}, 1, 1, {{3, -2, 0}}},
      {a, b, p, true, {8, 5, 0}, 2, 1, {{3, 2, 0}}},
      // A reference on the line counts as none.
      {a, b, p, true, {20, 0, 0}, 3, 1, {{3, 2, 0}}},
      // Mode 4 asks for the reference; without point input here it ends as cancelled.
      {a, b, p, true, {20, 0, 0}, 4, 0, {}},
      {a, b, p, false, {}, 4, 0, {}},
      // Points differing only in z make no line.
      {{1, 1, 0}, {1, 1, 5}, p, false, {}, 1, 1, {}},
      // A slanted line: the normal turns the direction a to b counter-clockwise.
      {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, false, {}, 3, 1, {{1 - std::sqrt(2.0), 1 + std::sqrt(2.0), 0}}},
  };
  for (const Case& c : cases) {
    Vec pp = c.p;
    double pts[2][3];
    int16_t count = -1;
    int r = mvl_point_per_line(c.a.data(), c.b.data(), pp.data(), c.withReference ? c.reference.data() : nullptr,
                               c.mode, 2.0, pts, &count);
    EXPECT_EQ(r, c.result) << c.mode;
    ASSERT_EQ(count, static_cast<int>(c.points.size())) << c.mode;
    for (int i = 0; i < count; ++i) expectPoint(pts[i], c.points[i]);
    if (c.a != c.b && !(c.a[0] == c.b[0] && c.a[1] == c.b[1])) {
      double foot[3];
      mvl_lot(c.a.data(), c.b.data(), c.p.data(), foot);
      expectPoint(pp.data(), {foot[0], foot[1], foot[2]});  // P replaced by its foot
    }
  }
}

TEST(PointLists, DuplicatesGoBySortedRuns) {
  std::vector<Vec> pts = {{0, 5, 0}, {1e-7, 0, 0}};
  int n = 2;
  mvl_rm_dbl_pt(reinterpret_cast<double(*)[3]>(pts.data()), &n);
  ASSERT_EQ(n, 2);
  expectPoint(pts[0].data(), {1e-7, 0, 0}, 0);  // the run sorted by y
  expectPoint(pts[1].data(), {0, 5, 0}, 0);

  pts = {{0, 0, 0}, {1e-7, 1e-7, 3}};
  n = 2;
  mvl_rm_dbl_pt(reinterpret_cast<double(*)[3]>(pts.data()), &n);
  EXPECT_EQ(n, 1);
  expectPoint(pts[0].data(), {0, 0, 0}, 0);

  // A run reaches from its first point's x to less than the tolerance beyond it (1.5e-6 starts
  // the second run, 2e-6 joins it); within a run the points are kept by y.
  pts = {{5, 5, 1}, {0, 0, 0}, {5, 5 + 2e-6, 2}, {1e-7, 1e-7, 0}, {5, 5, 1}, {2e-6, 0, 4}, {1.5e-6, 7, 5}};
  n = static_cast<int>(pts.size());
  mvl_rm_dbl_pt2(reinterpret_cast<double(*)[3]>(pts.data()), &n, 1e-6);
  ASSERT_EQ(n, 5);
  const Vec kept[] = {{0, 0, 0}, {2e-6, 0, 4}, {1.5e-6, 7, 5}, {5, 5, 1}, {5, 5 + 2e-6, 2}};
  for (int i = 0; i < n; ++i) expectPoint(pts[i].data(), kept[i], 0);

  n = 1;
  EXPECT_EQ(mvl_rm_dbl_pt(reinterpret_cast<double(*)[3]>(pts.data()), &n), 1);
  EXPECT_EQ(n, 1);
}

TEST(SmallServices, EvenGroupSizes) {
  const int16_t cases[][4] = {{10, 4, 1, 4}, {9, 4, 1, 3}, {0, 4, 1, 0}, {7, 7, 1, 7}, {8, 7, 1, 4},
                              {1, 5, 1, 1}, {10, 0, 0, -1}, {10, -2, 0, -1}, {-1, 4, 0, -1}};
  for (const auto& c : cases) {
    int16_t out = -1;
    EXPECT_EQ(mvl_mitteln(c[0], c[1], &out), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(out, c[3]) << c[0] << " " << c[1];
  }
}

// --- With a drawing ------------------------------------------------------------------------------

namespace {

class MatrixHost : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  // The user system turned by 90 degrees about z, its origin at (1, 0, 0).
  static void turnUcs() {
    ASSERT_EQ(kvedSetCurrentUCS(KvGeMatrix3d().setCoordSystem({1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1})),
              Kv::eOk);
  }
};

}  // namespace

TEST_F(MatrixHost, BothConventionsAgreeWithTheHost) {
  turnUcs();
  Mat ucs;
  ASSERT_EQ(mvl_get_ucsmat(ucs), 1);
  expectPoint(column(ucs, 0).data(), {0, 1, 0});
  expectPoint(column(ucs, 1).data(), {-1, 0, 0});
  expectPoint(column(ucs, 2).data(), {0, 0, 1});
  expectPoint(column(ucs, 3).data(), {1, 0, 0});

  const Vec world = {1, 2, 3};
  double user[3];
  ASSERT_EQ(kvdbWcs2Ucs(world.data(), user, 0), RTNORM);
  Mat identity;
  mvl_mat_scale(1, 1, 1, identity);
  double r[3];
  ASSERT_EQ(mvl_ucs_ucs_trans(identity, world.data(), r), 1);
  expectPoint(r, {user[0], user[1], user[2]});
  expectPoint(r, {2, 0, 3});

  // The row form from world to user: the point as a row times the matrix.
  resbuf from{}, to{};
  from.restype = to.restype = RTSHORT;
  from.resval.i16 = 0;
  to.resval.i16 = 1;
  Mat rows;
  ASSERT_EQ(mvl_transmat(rows, &from, &to), 1);
  double w = 1;
  ASSERT_EQ(mvl_vmult(rows, world.data(), r, &w), 1);
  expectPoint(r, {2, 0, 3});
  EXPECT_EQ(w, 1);
  // Transposed it is the column form of the same mapping.
  Mat columns;
  mvl_transpon_matrix(rows, columns);
  expectPoint(transformed(columns, world).data(), {2, 0, 3});
  resbuf bad{};
  bad.restype = RTSHORT;
  bad.resval.i16 = 9;
  EXPECT_EQ(mvl_transmat(rows, &from, &bad), 0);
}

TEST_F(MatrixHost, PointsOnScreenFollowTheView) {
  // The view: height 10 about (0, 0), the screen 4 by 3 wide.
  struct Case {
    Vec point;
    int on;
  };
  const Case cases[] = {{{0, 0, 0}, 1}, {{6.6, 0, 0}, 1}, {{6.7, 0, 0}, 0}, {{0, 5, 0}, 1},
                        {{0, -5.01, 0}, 0}, {{-6, 4, 100}, 1}};
  for (const Case& c : cases) EXPECT_EQ(mvl_isPointOnScreen(c.point.data()), c.on) << c.point[0] << " " << c.point[1];
  // A user system changes nothing of what is shown.
  turnUcs();
  for (const Case& c : cases) EXPECT_EQ(mvl_isPointOnScreen(c.point.data()), c.on) << c.point[0] << " " << c.point[1];
  KvEdView view = kvedGetView();
  view.centre[0] = 100;
  kvedSetView(view);
  EXPECT_EQ(mvl_isPointOnScreen(Vec{0, 0, 0}.data()), 0);
  EXPECT_EQ(mvl_isPointOnScreen(Vec{100, 0, 0}.data()), 1);
  EXPECT_EQ(mvl_isPointOnScreen(nullptr), 0);
}

TEST_F(MatrixHost, NothingIsOnScreenWithoutADrawing) {
  kvDocManagerPtr()->closeAll();
  EXPECT_EQ(mvl_isPointOnScreen(Vec{0, 0, 0}.data()), 0);
}
