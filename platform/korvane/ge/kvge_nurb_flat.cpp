// The algorithms of B-spline curves on the flat form (kvge_nurb_flat.h).
#include "korvane/ge/kvge_nurb_flat.h"

#include <limits>

namespace kvge_nurb {

double binomial(int n, int k) {
  double b = 1;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

// The span k (degree <= k < points) whose knots hold u: knots[k] <= u < knots[k + 1], or from
// the left knots[k] < u <= knots[k + 1]; ends and values outside go to the first or last span
// of non-zero length.
int findSpan(const Flat& f, double u, bool fromLeft) {
  const int p = f.degree, n = numPoints(f);
  const auto first = f.knots.begin() + p, last = f.knots.begin() + n;  // knots[p] .. knots[n]
  int k = fromLeft ? static_cast<int>(std::lower_bound(first, last + 1, u) - f.knots.begin()) - 1
                   : static_cast<int>(std::upper_bound(first, last + 1, u) - f.knots.begin()) - 1;
  k = std::clamp(k, p, n - 1);
  // Off the spans of zero length at the ends.
  while (k > p && f.knots[k] == f.knots[k + 1] && u >= f.knots[k + 1]) --k;
  while (k < n - 1 && f.knots[k] == f.knots[k + 1]) ++k;
  return k;
}

// The basis functions of span k at u and their derivatives up to order nd (<= degree):
// ders[j][i] is the j-th derivative of the i-th function that is not zero there.
void basisDerivatives(const Flat& f, int k, double u, int nd, double ders[][kMaxOrder]) {
  const int p = f.degree;
  double ndu[kMaxOrder][kMaxOrder], left[kMaxOrder], right[kMaxOrder], a[2][kMaxOrder];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - f.knots[k + 1 - j];
    right[j] = f.knots[k + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
  for (int r = 0; r <= p; ++r) {
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int kk = 1; kk <= nd; ++kk) {
      double d = 0.0;
      int rk = r - kk, pk = p - kk;
      if (r >= kk) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      int j1 = rk >= -1 ? 1 : -rk;
      int j2 = (r - 1 <= pk) ? kk - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][kk] = -a[s1][kk - 1] / ndu[pk + 1][r];
        d += a[s2][kk] * ndu[r][pk];
      }
      ders[kk][r] = d;
      std::swap(s1, s2);
    }
  }
  double factor = p;
  for (int kk = 1; kk <= nd; ++kk) {
    for (int j = 0; j <= p; ++j) ders[kk][j] *= factor;
    factor *= p - kk;
  }
}

// The point at u and its first nd derivatives (into out, when given).
KvGePoint3d evaluate(const Flat& f, double u, int nd, KvGeVector3dArray* out, bool fromLeft) {
  const int p = f.degree;
  nd = std::min(nd, kMaxDerivatives);
  const int k = findSpan(f, u, fromLeft);
  const int du = std::min(nd, p);
  double ders[kMaxOrder][kMaxOrder];
  basisDerivatives(f, k, u, du, ders);
  // The homogeneous derivatives, then the rule for the quotient.
  H aw[kMaxDerivatives + 1];
  for (int d = 0; d <= nd; ++d) aw[d] = {0, 0, 0, 0};
  for (int d = 0; d <= du; ++d)
    for (int j = 0; j <= p; ++j) aw[d] = aw[d] + f.points[k - p + j] * ders[d][j];
  KvGeVector3d ck[kMaxDerivatives + 1];
  for (int d = 0; d <= nd; ++d) {
    KvGeVector3d v(aw[d].x, aw[d].y, aw[d].z);
    for (int i = 1; i <= d; ++i) v = v - ck[d - i] * (binomial(d, i) * aw[i].w);
    ck[d] = v / aw[0].w;
  }
  if (out) {
    out->removeAll();
    for (int d = 1; d <= nd; ++d) out->append(ck[d]);
  }
  return KvGePoint3d::kOrigin + ck[0];
}

// How often the value occurs among the knots.
int multiplicity(const std::vector<double>& knots, double u) {
  return static_cast<int>(std::count(knots.begin(), knots.end(), u));
}

// Boehm's insertion of u once into a curve that is not periodic (u within the range).
void insertOnce(Flat& f, double u) {
  const int p = f.degree, n = numPoints(f);
  // The span that holds u; at the end of the range the last span, closed on the right.
  int k = u >= upperParam(f) ? findSpan(f, u, true) : findSpan(f, u);
  std::vector<H> q(n + 1);
  for (int i = 0; i <= k - p; ++i) q[i] = f.points[i];
  for (int i = k - p + 1; i <= k; ++i) {
    double alpha = (u - f.knots[i]) / (f.knots[i + p] - f.knots[i]);
    q[i] = blend(f.points[i], f.points[i - 1], alpha);
  }
  for (int i = k + 1; i <= n; ++i) q[i] = f.points[i - 1];
  f.points.swap(q);
  f.knots.insert(f.knots.begin() + k + 1, u);
}

// Removes the knot u (of the given multiplicity, last occurrence at index r) up to `times`
// times where the curve stays within tol (homogeneous distance); answers how often it did.
int removeKnot(Flat& f, double u, int r, int s, int times, double tol) {
  const int p = f.degree, n = numPoints(f) - 1, m = n + p + 1, ord = p + 1;
  const int fout = (2 * r - s - p) / 2;
  int last = r - s, first = r - p;
  std::vector<H> temp(2 * p + 1);
  std::vector<H>& pw = f.points;
  const std::vector<double>& knots = f.knots;
  int t = 0;
  for (; t < times; ++t) {
    const int off = first - 1;
    temp[0] = pw[off];
    temp[last + 1 - off] = pw[last + 1];
    int i = first, j = last, ii = 1, jj = last - off;
    bool removable = false;
    while (j - i > t) {
      double alfi = (u - knots[i]) / (knots[i + ord + t] - knots[i]);
      double alfj = (u - knots[j - t]) / (knots[j + ord] - knots[j - t]);
      temp[ii] = (pw[i] - temp[ii - 1] * (1.0 - alfi)) * (1.0 / alfi);
      temp[jj] = (pw[j] - temp[jj + 1] * alfj) * (1.0 / (1.0 - alfj));
      ++i;
      ++ii;
      --j;
      --jj;
    }
    if (j - i < t) {
      removable = norm4(temp[ii - 1] - temp[jj + 1]) <= tol;
    } else {
      double alfi = (u - knots[i]) / (knots[i + ord + t] - knots[i]);
      removable = norm4(pw[i] - (temp[ii + t + 1] * alfi + temp[ii - 1] * (1.0 - alfi))) <= tol;
    }
    if (!removable) break;
    i = first;
    j = last;
    while (j - i > t) {
      pw[i] = temp[i - off];
      pw[j] = temp[j - off];
      ++i;
      --j;
    }
    --first;
    ++last;
  }
  if (t == 0) return 0;
  for (int k = r + 1; k <= m; ++k) f.knots[k - t] = f.knots[k];
  f.knots.resize(f.knots.size() - t);
  int j = fout, i = j;
  for (int k = 1; k < t; ++k) {
    if (k % 2 == 1)
      ++i;
    else
      --j;
  }
  for (int k = i + 1; k <= n; ++k) pw[j++] = pw[k];
  pw.resize(pw.size() - t);
  return t;
}

// The tolerance of knot removal in homogeneous space for a curve distance tol.
double removalTolerance(const Flat& f, double tol) {
  double wmin = std::numeric_limits<double>::infinity(), pmax = 0;
  for (const H& h : f.points) {
    wmin = std::min(wmin, h.w);
    pmax = std::max(pmax, cartesian(h).distanceTo(KvGePoint3d::kOrigin));
  }
  return tol * wmin / (1.0 + pmax);
}

// Removes the inner knot u as often as the shape allows within tol; answers how often.
int removeInnerKnot(Flat& f, double u, int times, double tol) {
  int s = multiplicity(f.knots, u);
  if (s == 0 || times <= 0) return 0;
  int r = static_cast<int>(std::upper_bound(f.knots.begin(), f.knots.end(), u) - f.knots.begin()) - 1;
  if (r <= f.degree || r >= numPoints(f)) return 0;
  return removeKnot(f, u, r, s, std::min(times, s), removalTolerance(f, tol));
}

void reverse(Flat& f) {
  const double c = lowerParam(f) + upperParam(f);
  std::reverse(f.points.begin(), f.points.end());
  std::reverse(f.knots.begin(), f.knots.end());
  for (double& k : f.knots) k = c - k;
}

// Clamps the start: the range's first knot raised to degree + 1 occurrences, the knots and
// control points before it dropped.
void clampStart(Flat& f) {
  const int p = f.degree;
  const double a = lowerParam(f);
  for (int s = multiplicity(f.knots, a); s < p; ++s) insertOnce(f, a);
  int i1 = static_cast<int>(std::upper_bound(f.knots.begin(), f.knots.end(), a) - f.knots.begin()) - 1;
  std::vector<double> knots(p + 1, a);
  knots.insert(knots.end(), f.knots.begin() + i1 + 1, f.knots.end());
  f.points.erase(f.points.begin(), f.points.begin() + (i1 - p));
  f.knots.swap(knots);
}

void clamp(Flat& f) {
  clampStart(f);
  reverse(f);
  clampStart(f);
  reverse(f);
}

bool isClamped(const Flat& f) {
  const int p = f.degree;
  return multiplicity(f.knots, f.knots.front()) >= p + 1 && multiplicity(f.knots, f.knots.back()) >= p + 1;
}

// Splits a clamped curve at u strictly inside its range into two clamped curves.
void split(Flat f, double u, Flat& before, Flat& after) {
  const int p = f.degree;
  for (int s = multiplicity(f.knots, u); s < p; ++s) insertOnce(f, u);
  // The run of u: indices i0 .. i0 + p - 1; the curve passes the control point i0 - 1 there.
  const int i0 = static_cast<int>(std::lower_bound(f.knots.begin(), f.knots.end(), u) - f.knots.begin());
  before.degree = after.degree = p;
  before.knots.assign(f.knots.begin(), f.knots.begin() + i0 + p);
  before.knots.push_back(u);
  before.points.assign(f.points.begin(), f.points.begin() + i0);
  after.knots.assign(1, u);
  after.knots.insert(after.knots.end(), f.knots.begin() + i0, f.knots.end());
  after.points.assign(f.points.begin() + i0 - 1, f.points.end());
}

// Raises the degree of a clamped curve by t: into Bezier segments, each raised, then the knots
// inserted for them removed again (the curve had the continuity they allow).
void elevate(Flat& f, int t, double tol) {
  const int p = f.degree, ph = p + t;
  std::vector<double> inner;
  std::vector<int> mults;
  for (size_t i = p + 1; i < f.knots.size() - p - 1; ++i) {
    if (!inner.empty() && inner.back() == f.knots[i]) {
      ++mults.back();
    } else {
      inner.push_back(f.knots[i]);
      mults.push_back(1);
    }
  }
  for (size_t i = 0; i < inner.size(); ++i)
    for (int s = mults[i]; s < p; ++s) insertOnce(f, inner[i]);
  // Coefficients of a Bezier segment raised from degree p to ph.
  std::vector<std::vector<double>> alfs(ph + 1, std::vector<double>(p + 1, 0.0));
  for (int i = 0; i <= ph; ++i)
    for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
      alfs[i][j] = binomial(p, j) * binomial(t, i - j) / binomial(ph, i);
  const int segments = static_cast<int>(inner.size()) + 1;
  Flat g;
  g.degree = ph;
  g.knots.assign(ph + 1, f.knots.front());
  for (int sgm = 0; sgm < segments; ++sgm) {
    const H* b = &f.points[sgm * p];
    for (int i = sgm == 0 ? 0 : 1; i <= ph; ++i) {
      H q{0, 0, 0, 0};
      for (int j = std::max(0, i - t); j <= std::min(p, i); ++j) q = q + b[j] * alfs[i][j];
      g.points.push_back(q);
    }
    if (sgm + 1 < segments) g.knots.insert(g.knots.end(), ph, inner[sgm]);
  }
  g.knots.insert(g.knots.end(), ph + 1, f.knots.back());
  for (size_t i = 0; i < inner.size(); ++i) removeInnerKnot(g, inner[i], p - mults[i], tol);
  f = std::move(g);
}

// Appends a clamped curve of the same degree whose start (in homogeneous form) is this one's
// end and whose knots begin where this one's end.
void append(Flat& f, const Flat& g) {
  const int p = f.degree, n = numPoints(f);
  const double u = upperParam(f);
  std::vector<double> knots(f.knots.begin(), f.knots.begin() + n);
  knots.insert(knots.end(), p, u);
  knots.insert(knots.end(), g.knots.begin() + p + 1, g.knots.end());
  f.knots.swap(knots);
  f.points.insert(f.points.end(), g.points.begin() + 1, g.points.end());
}

// Knots within the tolerance of the one before are that knot, so that no span is a sliver.
std::vector<double> snapped(const KvGeKnotVector& v) {
  std::vector<double> knots(v.getArray().begin(), v.getArray().end());
  for (size_t i = 1; i < knots.size(); ++i)
    if (knots[i] - knots[i - 1] <= v.tolerance()) knots[i] = knots[i - 1];
  return knots;
}

// A periodic curve's host layout as its sequences.
Cyclic cyclicOf(const KvGeNurbCurve3d& c) {
  Cyclic y;
  y.p = c.degree();
  y.N = c.numControlPoints() - 1;
  y.k = snapped(c.knots());
  y.period = y.k.back() - y.k.front();
  for (int i = 0; i < y.N; ++i) y.q.push_back(homogeneous(c.controlPointAt(i), c.weightAt(i)));
  return y;
}

// The sequences in the host's layout: the wrap point (and weight) repeated.
void hostLayout(const Cyclic& y, bool rational, double knotTol, KvGeKnotVector& knots, KvGePoint3dArray& points,
                KvGeDoubleArray& weights) {
  knots = KvGeKnotVector(KvGeDoubleArray(y.k.begin(), y.k.end()), knotTol);
  points.removeAll();
  weights.removeAll();
  for (int j = 0; j <= y.N; ++j) {
    const H& h = y.q[j % y.N];
    points.append(cartesian(h));
    if (rational) weights.append(h.w);
  }
}

}  // namespace kvge_nurb
