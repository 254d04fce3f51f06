// Real roots of polynomials by recursion on the derivative.
#include "korvm/geometry/polynomial_roots.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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
  auto refine = [&](double x1, double x2) {
    double root;
    if (ridders(root, c, n, x1, x2) != 0) return false;
    out[count++] = root;
    return true;
  };
  auto outward = [&](double from, double step) {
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
