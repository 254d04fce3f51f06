// The framework's quartic solver: real roots by isolation between the roots of the derivative.
#include "mavren/mv_geom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kRelTol = 1e-10;
constexpr int kMaxDegree = 4;

// The solver runs for one degree at a time (the derivative's roots first), so that its loops
// over the coefficients unroll: the quartics of the ellipse searches spend most of their time
// here. The arithmetic is that of the plain loops, step for step.

// p(x) by Horner's scheme; c in ascending powers.
template <int N>
double eval(const double* c, double x) {
  double v = c[N];
  for (int i = N - 1; i >= 0; --i) v = v * x + c[i];
  return v;
}

// The size of p's terms at x: sum of |c_i| |x|^i.
template <int N>
double termSize(const double* c, double x) {
  double ax = std::fabs(x), v = std::fabs(c[N]);
  for (int i = N - 1; i >= 0; --i) v = v * ax + std::fabs(c[i]);
  return v;
}

bool opposite(double a, double b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The root in (lo, hi), where p changes sign (flo = p(lo)); d holds p's derivative: Newton's
// method kept inside a bracket that every step narrows, a step that would leave it or shrink
// too slowly replaced by bisection, until the step falls below the last bits of the root (or
// of the interval, for a root at 0); then one Newton step when it brings p closer to zero
// without leaving the interval.
template <int N>
double isolate(const double* c, const double* d, double lo, double hi, double flo) {
  const double a = lo, b = hi;
  const double floor = 1e-18 * std::max(std::fabs(lo), std::fabs(hi));
  // xl holds p < 0, xh p > 0.
  double xl = lo, xh = hi;
  if (flo > 0) std::swap(xl, xh);
  double x = 0.5 * (lo + hi), step = hi - lo, last = step;
  double fx = eval<N>(c, x), dx = eval<N - 1>(d, x);
  bool current = true;  // fx and dx belong to x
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
    if (std::fabs(step) <= 2e-16 * std::fabs(x) || std::fabs(step) <= floor) {
      current = false;
      break;
    }
    fx = eval<N>(c, x);
    dx = eval<N - 1>(d, x);
    if (fx < 0) xl = x;
    else xh = x;
  }
  if (!current) {
    fx = eval<N>(c, x);
    dx = eval<N - 1>(d, x);
  }
  if (fx != 0 && dx != 0 && std::isfinite(dx)) {
    double polished = x - fx / dx;
    if (polished > a && polished < b && std::fabs(eval<N>(c, polished)) < std::fabs(fx)) x = polished;
  }
  return x;
}

// The real roots of c[0] + ... + c[N] x^N (c[N] != 0, N >= 1), ascending, multiple roots once.
template <int N>
int realRoots(const double* c, double* roots) {
  if constexpr (N == 1) {
    roots[0] = -c[0] / c[1];
    return 1;
  } else {
    double d[N] = {};
    for (int i = 0; i < N; ++i) d[i] = (i + 1) * c[i + 1];
    double critical[N] = {};
    int m = realRoots<N - 1>(d, critical);

    // No root lies beyond the Cauchy bound; neither does a critical point, whose bound is smaller.
    double bound = 0;
    for (int i = 0; i < N; ++i) bound = std::max(bound, std::fabs(c[i] / c[N]));
    bound += 2;

    // Nodes: far left, the critical points, far right. Between two nodes p is monotonic.
    double x[N + 1], f[N + 1];
    bool isRoot[N + 1] = {};
    int k = 0;
    x[k++] = -bound;
    for (int i = 0; i < m; ++i) x[k++] = critical[i];
    x[k++] = bound;
    for (int i = 0; i < k; ++i) {
      f[i] = eval<N>(c, x[i]);
      if (i > 0 && i + 1 < k) isRoot[i] = std::fabs(f[i]) <= kRelTol * termSize<N>(c, x[i]);
    }
    int count = 0;
    for (int i = 1; i < k; ++i) {
      if (!isRoot[i - 1] && !isRoot[i] && opposite(f[i - 1], f[i]))
        roots[count++] = isolate<N>(c, d, x[i - 1], x[i], f[i - 1]);
      if (isRoot[i]) roots[count++] = x[i];
    }
    return count;
  }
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
  switch (n) {
    case 1: return realRoots<1>(coef, roots);
    case 2: return realRoots<2>(coef, roots);
    case 3: return realRoots<3>(coef, roots);
    default: return realRoots<4>(coef, roots);
  }
}
