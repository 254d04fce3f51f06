// The framework's quartic solver on polynomials built from known roots.
#include "mavren/mv_geom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Coefficients (x^4 first) of lead * (x - r0)(x - r1)(x - r2)(x - r3).
std::vector<double> fromRoots(double lead, const double* r) {
  std::vector<double> c = {lead};  // highest power first
  // Each round multiplies by (x - r[i]): a coefficient keeps its place for the x part and adds
  // -r[i] times itself one place lower. Roots 1 and 2 take {1} to {1, -1} and then to {1, -3, 2}.
  for (int i = 0; i < 4; ++i) {
    std::vector<double> next(c.size() + 1, 0.0);
    for (size_t k = 0; k < c.size(); ++k) {
      next[k] += c[k];
      next[k + 1] -= c[k] * r[i];
    }
    c = next;
  }
  return c;
}

}  // namespace

TEST(MvGeomRoot4, DistinctRootsAscending) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> root(-50, 50), lead(0.1, 10);
  for (int trial = 0; trial < 500; ++trial) {
    double r[4];
    for (double& x : r) x = root(gen);
    std::sort(r, r + 4);
    // Roots closer than 0.05 are skipped: the nearer two roots lie, the more the rounding in the
    // coefficients moves them, beyond the tolerance used here.
    if (r[1] - r[0] < 0.05 || r[2] - r[1] < 0.05 || r[3] - r[2] < 0.05) continue;
    double sign = trial % 2 ? -1 : 1;
    std::vector<double> c = fromRoots(sign * lead(gen), r);
    double out[4];
    ASSERT_EQ(MvGeom::root4(c[0], c[1], c[2], c[3], c[4], out), 4) << trial;
    // Relative above 1, absolute below: a root at 40 may be off by 4e-7, one at 0.3 by 1e-8.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], r[i], 1e-8 * std::max(1.0, std::fabs(r[i]))) << trial << " #" << i;
  }
}

TEST(MvGeomRoot4, TouchingAndComplexPairs) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> root(-20, 20), imag(0.5, 5);
  for (int trial = 0; trial < 200; ++trial) {
    double a = root(gen), b = root(gen);
    if (std::fabs(a - b) < 0.1) continue;
    // (x - a)^2 (x - b)^2: two touching roots, each once.
    double r[4] = {a, a, b, b};
    std::vector<double> c = fromRoots(1, r);
    double out[4];
    ASSERT_EQ(MvGeom::root4(c[0], c[1], c[2], c[3], c[4], out), 2) << trial;
    // Looser than for distinct roots, because an error e in the coefficients moves a double root
    // by about the square root of e.
    EXPECT_NEAR(out[0], std::min(a, b), 1e-6);
    EXPECT_NEAR(out[1], std::max(a, b), 1e-6);
    // (x - a)(x - b)((x - m)^2 + q^2): the complex pair adds nothing.
    double m = root(gen), q = imag(gen);
    // x^2 - (a + b)x + ab, and x^2 - 2mx + m^2 + q^2. With q at least 0.5 the second factor stays
    // clear of the real axis.
    double p[3] = {1, -(a + b), a * b}, s[3] = {1, -2 * m, m * m + q * q};
    double e[5] = {};
    // Multiplies the two quadratics: powers add, so the product of places i and j goes to place i
    // + j.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) e[i + j] += p[i] * s[j];
    ASSERT_EQ(MvGeom::root4(e[0], e[1], e[2], e[3], e[4], out), 2) << trial;
    EXPECT_NEAR(out[0], std::min(a, b), 1e-7 * std::max(1.0, std::fabs(std::min(a, b))));
    EXPECT_NEAR(out[1], std::max(a, b), 1e-7 * std::max(1.0, std::fabs(std::max(a, b))));
  }
  double out[4];
  // A constant other than zero has no roots; a null output and an infinite coefficient also give
  // 0.
  EXPECT_EQ(MvGeom::root4(0, 0, 0, 0, 7, out), 0);
  EXPECT_EQ(MvGeom::root4(1, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(MvGeom::root4(INFINITY, 0, 0, 0, 0, out), 0);
}
