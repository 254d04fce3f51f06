// Real roots of polynomials: ascending order, roots at turning points written once, degrees
// trimmed by the relative zero, and the failure answers.
#include "korvm/geometry/polynomial_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(PolynomialRoots, AscendingRealRoots) {
  struct Case {
    const char* what;
    std::vector<double> c;  // ascending powers
    std::vector<double> roots;
  };
  const Case cases[] = {
      {"x^2 - 1", {-1, 0, 1}, {-1, 1}},
      {"(x - 1)^2: a turning point", {1, -2, 1}, {1}},
      {"x^3: a double turning point", {0, 0, 0, 1}, {0}},
      {"x^2 + 1", {1, 0, 1}, {}},
      {"2x + 4", {4, 2}, {-2}},
      {"degree 1, both zero", {0, 0}, {0}},
      {"degree 1, no slope", {3, 0}, {}},
      {"all zero", {0, 0, 0, 0, 0}, {0}},
      {"(x + 4)(x - 1)(x - 2)(x - 3)", {-24, 38, -13, -2, 1}, {-4, 1, 2, 3}},
      {"(x + 2)(x - 1)^2 (x - 3)", {-6, 11, -3, -3, 1}, {-2, 1, 3}},
      {"quartic leading 1e-12: a cubic", {-6, 11, -6, 1, 1e-12 * 11}, {1, 2, 3}},
      {"-(x - 0.5)(x - 7) far apart", {-3.5, 7.5, -1}, {0.5, 7}},
      {"x^4 - 1", {-1, 0, 0, 0, 1}, {-1, 1}},
      {"(x^2 - 1)^2", {1, 0, -2, 0, 1}, {-1, 1}},
  };
  for (const Case& k : cases) {
    std::vector<double> out(k.c.size(), 999);
    const int n = mvl_polyroots(static_cast<unsigned>(k.c.size() - 1), k.c.data(), out.data());
    ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.what;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], k.roots[i], 1e-7) << k.what << " root " << i;
  }
}

// Cubics whose roots are hard to get exactly: multiple and close roots, coefficients far from 1,
// roots of very different sizes. Simple roots come out to a few units in the last place, a root
// of a turning point (written once) to what its conditioning allows.
TEST(PolynomialRoots, AwkwardCubics) {
  // s (x - r0)(x - r1)(x - r2) in ascending powers.
  auto fromRoots = [](double s, double r0, double r1, double r2) {
    std::vector<double> c{s};
    for (double r : {r0, r1, r2}) {
      c.push_back(0);
      for (size_t j = c.size() - 1; j > 0; --j) c[j] = c[j - 1] - r * c[j];
      c[0] = -r * c[0];
    }
    return c;
  };
  struct Case {
    const char* what;
    std::vector<double> c;  // ascending powers
    std::vector<double> roots;
    double tolerance;  // relative to the root's size, at least 1
  };
  const Case cases[] = {
      {"(x - 2)^3: a triple root", fromRoots(1, 2, 2, 2), {2}, 1e-12},
      {"(x - 1)^2 (x + 2)", fromRoots(1, 1, 1, -2), {-2, 1}, 1e-9},
      {"-2 (x + 3)(x - 0.5)^2", fromRoots(-2, -3, 0.5, 0.5), {-3, 0.5}, 1e-9},
      {"roots 1e-3 apart", fromRoots(1, 1, 1.001, 5), {1, 1.001, 5}, 1e-12},
      {"1000, 1001, 1002", fromRoots(1, 1000, 1001, 1002), {1000, 1001, 1002}, 1e-12},
      {"coefficients near 1e150", fromRoots(1e150, 1, 2, 3), {1, 2, 3}, 1e-12},
      {"coefficients near 1e-150", fromRoots(1e-150, 1, 2, 3), {1, 2, 3}, 1e-12},
      {"roots 1e-6, 1 and 1e6", fromRoots(1, 1e-6, 1, 1e6), {1e-6, 1, 1e6}, 1e-12},
      {"-(x - 1)(x - 2)(x - 3)", fromRoots(-1, 1, 2, 3), {1, 2, 3}, 1e-12},
      {"x^3 - x", {0, -1, 0, 1}, {-1, 0, 1}, 1e-12},
      {"x^3 + x + 1: one real root", {1, 1, 0, 1}, {-0.68232780382801932737}, 1e-12},
      {"x^3 - 8: no turning point", {-8, 0, 0, 1}, {2}, 1e-12},
      {"(x - 1)^3 + 1e-9", {-1 + 1e-9, 3, -3, 1}, {1 - 1e-3}, 1e-7},
  };
  for (const Case& k : cases) {
    double out[3] = {999, 999, 999};
    const int n = mvl_polyroots(3, k.c.data(), out);
    ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.what;
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(out[i], k.roots[i], k.tolerance * std::max(1.0, std::fabs(k.roots[i]))) << k.what << " root " << i;
  }
}

TEST(PolynomialRoots, FailuresAndTheirAnswers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double c[3] = {-1, 0, 1}, bad[3] = {-1, nan, 1};
  double out[4] = {999, 999, 999, 999};
  EXPECT_EQ(mvl_polyroots(2, nullptr, out), -1);
  EXPECT_EQ(mvl_polyroots(2, c, nullptr), -1);
  EXPECT_EQ(mvl_polyroots(0, c, out), -1);
  EXPECT_EQ(mvl_polyroots(2, bad, out), -1);
  EXPECT_EQ(out[0], 999);
}

TEST(PolynomialRoots, BracketsAndRefinement) {
  const double square[3] = {-2, 0, 1}, none[3] = {1, 0, 1};
  EXPECT_DOUBLE_EQ(mvl_polyval(2, square, 3), 7);
  EXPECT_DOUBLE_EQ(mvl_polyval(0, square, 3), -2);
  double x1 = 0, x2 = 0.5;
  EXPECT_EQ(mvl_polybrac(square, 2, &x1, &x2), 0);  // widened outward until the sign changes
  EXPECT_LT(mvl_polyval(2, square, x1) * mvl_polyval(2, square, x2), 0);
  x1 = x2 = 1;
  EXPECT_EQ(mvl_polybrac(square, 2, &x1, &x2), -1);
  x1 = 0, x2 = 1;
  EXPECT_EQ(mvl_polybrac(none, 2, &x1, &x2), -1);

  double root = 0;
  EXPECT_EQ(mvl_polyriddr(&root, square, 2, 0, 2), 0);
  EXPECT_NEAR(root, std::sqrt(2.0), 1e-10);
  EXPECT_EQ(mvl_polyriddr(&root, square, 2, 2, 3), -1);  // no bracket
  const double atOne[2] = {-1, 1};
  EXPECT_EQ(mvl_polyriddr(&root, atOne, 1, 1, 3), 0);  // a bound that is the root
  EXPECT_EQ(root, 1);
}

}  // namespace
