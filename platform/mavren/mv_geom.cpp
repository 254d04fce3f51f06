// The framework's quartic solver: real roots by isolation between the roots of the derivative.
#include "mavren/mv_geom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kRelTol = 1e-10;
constexpr int kMaxDegree = 4;

// p(x) by Horner's scheme; c in ascending powers.
double eval(const double* c, int n, double x) {
  double v = c[n];
  for (int i = n - 1; i >= 0; --i) v = v * x + c[i];
  return v;
}

// The size of p's terms at x: sum of |c_i| |x|^i.
double termSize(const double* c, int n, double x) {
  double ax = std::fabs(x), v = std::fabs(c[n]);
  for (int i = n - 1; i >= 0; --i) v = v * ax + std::fabs(c[i]);
  return v;
}

double derivative(const double* c, int n, double x) {
  double v = n * c[n];
  for (int i = n - 1; i >= 1; --i) v = v * x + i * c[i];
  return v;
}

bool opposite(double a, double b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The root in (lo, hi), where p changes sign: Newton's method kept inside a bracket that every
// step narrows, a step that would leave it or shrink too slowly replaced by bisection, until the
// step falls below the last bits of the root (or of the interval, for a root at 0); then one
// Newton step when it brings p closer to zero without leaving the interval.
double isolate(const double* c, int n, double lo, double hi) {
  const double a = lo, b = hi;
  const double floor = 1e-18 * std::max(std::fabs(lo), std::fabs(hi));
  // xl holds p < 0, xh p > 0.
  double xl = lo, xh = hi;
  if (eval(c, n, lo) > 0) std::swap(xl, xh);
  double x = 0.5 * (lo + hi), step = hi - lo, last = step;
  double fx = eval(c, n, x), dx = derivative(c, n, x);
  for (int i = 0; i < 2200 && fx != 0; ++i) {
    const bool leaves = ((x - xh) * dx - fx) * ((x - xl) * dx - fx) > 0;
    if (leaves || std::fabs(2 * fx) > std::fabs(last * dx) || dx == 0) {
      last = step;
      step = 0.5 * (xh - xl);
      const double mid = xl + step;
      if (mid == xl || mid == xh) break;
      x = mid;
    } else {
      last = step;
      step = fx / dx;
      const double next = x - step;
      if (next == x) break;
      x = next;
    }
    if (std::fabs(step) <= 2e-16 * std::fabs(x) || std::fabs(step) <= floor) break;
    fx = eval(c, n, x);
    dx = derivative(c, n, x);
    if (fx < 0) xl = x;
    else xh = x;
  }
  fx = eval(c, n, x);
  dx = derivative(c, n, x);
  if (fx != 0 && dx != 0 && std::isfinite(dx)) {
    double polished = x - fx / dx;
    if (polished > a && polished < b && std::fabs(eval(c, n, polished)) < std::fabs(fx)) x = polished;
  }
  return x;
}

// The real roots of c[0] + ... + c[n] x^n (c[n] != 0, n >= 1), ascending, multiple roots once.
int realRoots(const double* c, int n, double* roots) {
  if (n == 1) {
    roots[0] = -c[0] / c[1];
    return 1;
  }
  double d[kMaxDegree] = {};
  for (int i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
  double critical[kMaxDegree] = {};
  int m = realRoots(d, n - 1, critical);

  // No root lies beyond the Cauchy bound; neither does a critical point, whose bound is smaller.
  double bound = 0;
  for (int i = 0; i < n; ++i) bound = std::max(bound, std::fabs(c[i] / c[n]));
  bound += 2;

  // Nodes: far left, the critical points, far right. Between two nodes p is monotonic.
  double x[kMaxDegree + 2], f[kMaxDegree + 2];
  bool isRoot[kMaxDegree + 2] = {};
  int k = 0;
  x[k++] = -bound;
  for (int i = 0; i < m; ++i) x[k++] = critical[i];
  x[k++] = bound;
  for (int i = 0; i < k; ++i) {
    f[i] = eval(c, n, x[i]);
    if (i > 0 && i + 1 < k) isRoot[i] = std::fabs(f[i]) <= kRelTol * termSize(c, n, x[i]);
  }
  int count = 0;
  for (int i = 1; i < k; ++i) {
    if (!isRoot[i - 1] && !isRoot[i] && opposite(f[i - 1], f[i])) roots[count++] = isolate(c, n, x[i - 1], x[i]);
    if (isRoot[i]) roots[count++] = x[i];
  }
  return count;
}

}  // namespace

int MvGeom::root4(double a, double b, double c, double d, double e, double* roots) {
  if (!roots) return 0;
  double coef[kMaxDegree + 1] = {e, d, c, b, a};
  for (double v : coef)
    if (!std::isfinite(v)) return 0;
  int n = kMaxDegree;
  for (; n >= 1; --n) {
    double largest = 0;
    for (int i = 0; i <= n; ++i) largest = std::max(largest, std::fabs(coef[i]));
    if (largest == 0) return 0;
    if (std::fabs(coef[n]) >= kRelTol * largest) break;
  }
  if (n < 1) return 0;
  return realRoots(coef, n, roots);
}
