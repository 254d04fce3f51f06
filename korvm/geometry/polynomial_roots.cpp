// Real roots of polynomials by recursion on the derivative, those of quadratics and cubics in
// closed form.
#include "korvm/geometry/polynomial_roots.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "korvm/geometry/ellipses.h"

namespace {

constexpr double kNoEstimate = -1.11e30;

// b carrying a's size with b's sign, as the bracket tests compare them: zero counts as positive.
double withSign(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }
bool signsDiffer(double a, double b) { return withSign(a, b) != a; }

double zeroBound(unsigned n, const double* c) {
  double m = 0;
  for (unsigned i = 0; i <= n; ++i) m = std::max(m, std::fabs(c[i]));
  return mvl_ell_tol * m;
}

double horner(unsigned n, const double* c, double x) {
  double v = c[n];
  for (unsigned i = n; i-- > 0;) v = c[i] + x * v;
  return v;
}

int bracket(const double* c, unsigned n, double& x1, double& x2) {
  if (x1 == x2) return -1;
  double f1 = horner(n, c, x1), f2 = horner(n, c, x2);
  for (int i = 0; i < 64; ++i) {
    if (f1 * f2 < 0) return 0;
    if (std::fabs(f1) < std::fabs(f2)) {
      x1 += 1.2 * (x1 - x2);
      f1 = horner(n, c, x1);
    } else {
      x2 += 1.2 * (x2 - x1);
      f2 = horner(n, c, x2);
    }
  }
  return f1 * f2 < 0 ? 0 : -1;
}

int ridders(double& root, const double* c, unsigned n, double x1, double x2) {
  const double tol = mvl_ell_tol;
  double fl = horner(n, c, x1), fh = horner(n, c, x2);
  if (!((fl > 0 && fh < 0) || (fl < 0 && fh > 0))) {
    if (fl == 0) root = x1;
    else if (fh == 0) root = x2;
    else return -1;
    return 0;
  }
  double xl = x1, xh = x2, ans = kNoEstimate;
  for (int i = 0; i < 60; ++i) {
    const double xm = 0.5 * (xl + xh);
    const double fm = horner(n, c, xm);
    const double s = std::sqrt(fm * fm - fl * fh);
    if (s == 0) break;
    const double xnew = xm + (xm - xl) * ((fl >= fh ? 1.0 : -1.0) * fm / s);
    if (std::fabs(xnew - ans) <= tol) break;
    ans = xnew;
    const double fnew = horner(n, c, ans);
    if (fnew == 0) break;
    if (signsDiffer(fm, fnew)) {
      xl = xm;
      fl = fm;
      xh = ans;
      fh = fnew;
    } else if (signsDiffer(fl, fnew)) {
      xh = ans;
      fh = fnew;
    } else if (signsDiffer(fh, fnew)) {
      xl = ans;
      fl = fnew;
    } else {
      return -1;
    }
    if (std::fabs(xh - xl) <= tol) break;
    if (i == 59) return -1;
  }
  if (ans == kNoEstimate) return -1;
  root = ans;
  return 0;
}

// The value and the slope at x, by Horner's scheme.
void hornerWithSlope(unsigned n, const double* c, double x, double& value, double& slope) {
  value = c[n];
  slope = 0;
  for (unsigned i = n; i-- > 0;) {
    slope = value + x * slope;
    value = c[i] + x * value;
  }
}

// One Newton step from x: what the closed forms' rounding left, mostly taken back.
double polished(unsigned n, const double* c, double x) {
  double v, d;
  hornerWithSlope(n, c, x, v, d);
  const double next = x - v / d;
  return d != 0 && std::isfinite(next) ? next : x;
}

// The real roots of c[0] + c[1] x + c[2] x^2 (c[2] not 0), ascending, by the form that
// subtracts no two numbers of the same sign.
int quadraticRoots(const double* c, double* x) {
  const double disc = c[1] * c[1] - 4 * c[2] * c[0];
  if (!(disc >= 0)) return 0;
  const double q = -0.5 * (c[1] + std::copysign(std::sqrt(disc), c[1]));
  if (q == 0) {
    x[0] = 0;
    return 1;
  }
  x[0] = q / c[2];
  x[1] = c[0] / q;
  if (x[0] > x[1]) std::swap(x[0], x[1]);
  return 2;
}

// The real roots of a cubic (c[3] not 0), ascending. Of the reduced cubic t^3 + p t + q with
// x = t - a/3: one root by Cardano's form where the discriminant is positive (the larger cube
// root taken first, so that nothing cancels); three by the trigonometric form where it is not,
// of which only the largest in size is kept: the other two are those of the quadratic left by
// dividing it out, whose constant c[0] / (c[3] x) has no difference in it, so that roots small
// beside the largest keep their digits. Nothing when an intermediate overflowed.
int cubicRoots(const double* c, double* x) {
  const double a = c[2] / c[3], b = c[1] / c[3], d = c[0] / c[3];
  const double a3 = a / 3;
  const double p = b - 3 * a3 * a3;
  const double q = a3 * (2 * a3 * a3 - b) + d;
  const double h = 0.25 * q * q + p * p * p / 27;
  if (!std::isfinite(h)) return 0;
  if (h > 0 || p >= 0) {
    const double u = -std::copysign(std::cbrt(0.5 * std::fabs(q) + std::sqrt(std::max(h, 0.0))), q);
    x[0] = (u != 0 ? u - p / (3 * u) : 0) - a3;
    return std::isfinite(x[0]) ? 1 : 0;
  }
  // t = 2 m cos(phi) with m = sqrt(-p/3): cos(3 phi) = -q / (2 m^3).
  const double m = std::sqrt(-p / 3);
  const double phi = std::acos(std::clamp(-0.5 * q / (m * m * m), -1.0, 1.0)) / 3;
  const double cs = m * std::cos(phi), sn = std::sqrt(3.0) * m * std::sin(phi);
  x[0] = -cs - sn - a3;
  x[1] = -cs + sn - a3;
  x[2] = 2 * cs - a3;
  const int largest = std::fabs(x[0]) > std::fabs(x[2]) ? 0 : 2;
  const double big = x[largest];
  if (big != 0) {
    const double rest[3] = {-d / big, a + big, 1};
    double y[2];
    if (quadraticRoots(rest, y) == 2) {
      x[0] = y[0];
      x[1] = y[1];
      x[2] = big;
      std::sort(x, x + 3);
    }
  }
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) ? 3 : 0;
}

// The roots into roots[0..], their number or -1. Scratch: room for the derivatives' roots and
// coefficients of every lower degree, so that the recursion takes no memory of its own.
int roots(unsigned n, const double* c, double* out, double* scratch) {
  double eps = zeroBound(n, c);
  while (n > 1 && std::fabs(c[n]) < eps) eps = zeroBound(--n, c);
  if (n == 1) {
    // An all-zero line has every abscissa as root: 0 stands for them.
    if (c[1] == 0 || std::fabs(c[1]) < eps) {
      if (c[0] == 0 || std::fabs(c[0]) < eps) {
        out[0] = 0;
        return 1;
      }
      return 0;
    }
    out[0] = -c[0] / c[1];
    return 1;
  }
  double* d = scratch;      // n coefficients of the derivative
  double* r = scratch + n;  // its n - 1 roots
  for (unsigned i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
  int m = roots(n - 1, d, r, scratch + 2 * n - 1);
  if (m < 0) return -1;
  if (m == 0) {
    r[0] = 0;
    m = 1;
  }
  const double s = c[n] > 0 ? 1.0 : -1.0;
  const double sLeft = (n % 2) ? -s : s;
  int count = 0;
  // A quadratic's and a cubic's roots in closed form: the piece that holds exactly one of them
  // takes it, polished, without bracketing and refining. Which pieces hold a root, and whether
  // a turning point is one, is decided below as for every degree.
  double closed[3];
  const int closedCount = n == 2 ? quadraticRoots(c, closed) : n == 3 ? cubicRoots(c, closed) : 0;
  auto fromClosedForm = [&](double lo, double hi) {
    int found = -1;
    for (int i = 0; i < closedCount; ++i) {
      if (!(closed[i] > lo && closed[i] < hi)) continue;
      if (found >= 0) return false;
      found = i;
    }
    if (found < 0) return false;
    const double x = polished(n, c, closed[found]);
    out[count++] = x > lo && x < hi ? x : closed[found];
    return true;
  };
  auto refine = [&](double x1, double x2) {
    if (fromClosedForm(x1, x2)) return true;
    double root;
    if (ridders(root, c, n, x1, x2) != 0) return false;
    out[count++] = root;
    return true;
  };
  auto outward = [&](double from, double step) {
    if (fromClosedForm(step < 0 ? -HUGE_VAL : from, step < 0 ? from : HUGE_VAL)) return true;
    double x1 = from, x2 = from + step;
    return bracket(c, n, x1, x2) == 0 && refine(x1, x2);
  };
  int j;
  bool lastIsRoot = false;
  double ref = horner(n, c, r[0]);
  if (std::fabs(ref) < eps) {
    out[count++] = r[0];
    lastIsRoot = m == 1;
    j = 2;
    if (m > 1) ref = horner(n, c, r[1]);
  } else {
    if (sLeft * ref < 0 && !outward(r[0], -1)) return -1;
    j = 1;
  }
  while (j < m) {
    const double v = horner(n, c, r[j]);
    if (std::fabs(v) < eps) {
      out[count++] = r[j];
      lastIsRoot = j == m - 1;
      if (j + 1 < m) ref = horner(n, c, r[j + 1]);
      j += 2;
      continue;
    }
    if (((ref < 0 && v > 0) || (ref > 0 && v < 0)) && !refine(r[j - 1], r[j])) return -1;
    ref = v;
    lastIsRoot = false;
    ++j;
  }
  if (!lastIsRoot && s * horner(n, c, r[m - 1]) < 0 && !outward(r[m - 1], 1)) return -1;
  return count;
}

}  // namespace

extern "C" {

double mvl_polyval(unsigned n, const double* c, double x) { return horner(n, c, x); }

int mvl_polybrac(const double* c, unsigned n, double* x1, double* x2) {
  if (!c || !x1 || !x2) return -1;
  return bracket(c, n, *x1, *x2);
}

int mvl_polyriddr(double* root, const double* c, unsigned n, double x1, double x2) {
  if (!root || !c) return -1;
  return ridders(*root, c, n, x1, x2);
}

int mvl_polyroots(unsigned n, const double* c, double* out) {
  if (n == 0 || !c || !out) return -1;
  for (unsigned i = 0; i <= n; ++i)
    if (!std::isfinite(c[i])) return -1;
  if (std::all_of(c, c + n + 1, [](double v) { return v == 0; })) {
    out[0] = 0;
    return 1;
  }
  // Derivative coefficients and roots of every degree below n: n + (n - 1) per level.
  double local[64];
  std::vector<double> heap;
  double* scratch = local;
  const size_t need = static_cast<size_t>(n) * n * 2 + 2;
  if (need > std::size(local)) {
    heap.resize(need);
    scratch = heap.data();
  }
  return roots(n, c, out, scratch);
}

}  // extern "C"
