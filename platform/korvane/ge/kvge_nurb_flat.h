// The textbook algorithms of B-spline curves on the flat form of a NURBS curve (control points
// in homogeneous form, knots as they are), which kvge_nurb_curve3d.cpp runs: evaluation with
// derivatives by the basis functions and their derivatives, Boehm's knot insertion, knot
// removal, degree elevation through Bezier segments, splitting and joining; and a periodic
// curve as its infinite periodic sequence of knots and control points. The geometry floor's
// own: no module sees it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvane/ge/kvge_nurb_curve3d.h"

namespace kvge_nurb {

using H = KvGeNurbCurve3d::Homogeneous;
using Flat = KvGeNurbCurve3d::Flat;
constexpr int kMaxOrder = KvGeNurbCurve3d::kMaxDegree + 1;
// The most derivatives an evaluation gives.
constexpr int kMaxDerivatives = 32;

inline H operator+(const H& a, const H& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline H operator-(const H& a, const H& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline H operator*(const H& a, double s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline H blend(const H& a, const H& b, double t) { return a * t + b * (1.0 - t); }  // t a + (1 - t) b
inline double norm4(const H& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w); }
inline H homogeneous(const KvGePoint3d& p, double w) { return {p.x * w, p.y * w, p.z * w, w}; }
inline KvGePoint3d cartesian(const H& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

inline bool finite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool finite(const KvGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double binomial(int n, int k);

inline int numPoints(const Flat& f) { return static_cast<int>(f.points.size()); }
inline double lowerParam(const Flat& f) { return f.knots[f.degree]; }
inline double upperParam(const Flat& f) { return f.knots[numPoints(f)]; }

// The span k (degree <= k < points) whose knots hold u: knots[k] <= u < knots[k + 1], or from
// the left knots[k] < u <= knots[k + 1]; ends and values outside go to the first or last span
// of non-zero length.
int findSpan(const Flat& f, double u, bool fromLeft = false);

// The basis functions of span k at u and their derivatives up to order nd (<= degree):
// ders[j][i] is the j-th derivative of the i-th function that is not zero there.
void basisDerivatives(const Flat& f, int k, double u, int nd, double ders[][kMaxOrder]);

// The point at u and its first nd derivatives (into out, when given).
KvGePoint3d evaluate(const Flat& f, double u, int nd, KvGeVector3dArray* out, bool fromLeft = false);

// How often the value occurs among the knots.
int multiplicity(const std::vector<double>& knots, double u);

// Boehm's insertion of u once into a curve that is not periodic (u within the range).
void insertOnce(Flat& f, double u);

// Removes the knot u (of the given multiplicity, last occurrence at index r) up to `times`
// times where the curve stays within tol (homogeneous distance); answers how often it did.
int removeKnot(Flat& f, double u, int r, int s, int times, double tol);

// The tolerance of knot removal in homogeneous space for a curve distance tol.
double removalTolerance(const Flat& f, double tol);

// Removes the inner knot u as often as the shape allows within tol; answers how often.
int removeInnerKnot(Flat& f, double u, int times, double tol);

void reverse(Flat& f);

// Clamps the start: the range's first knot raised to degree + 1 occurrences, the knots and
// control points before it dropped.
void clampStart(Flat& f);

void clamp(Flat& f);

bool isClamped(const Flat& f);

// Splits a clamped curve at u strictly inside its range into two clamped curves.
void split(Flat f, double u, Flat& before, Flat& after);

// Raises the degree of a clamped curve by t: into Bezier segments, each raised, then the knots
// inserted for them removed again (the curve had the continuity they allow).
void elevate(Flat& f, int t, double tol);

// Appends a clamped curve of the same degree whose start (in homogeneous form) is this one's
// end and whose knots begin where this one's end.
void append(Flat& f, const Flat& g);

// ---------------------------------------------------------------- the periodic sequence

inline int floorMod(int a, int n) { return ((a % n) + n) % n; }

// A periodic curve as its infinite sequences: knots t(i) with t(i + N) = t(i) + period, t(p + j)
// the host's knot j, and control points Q(i) with Q(i + N) = Q(i). The host's control point h
// is Q(h + m - 1) for a seam knot of multiplicity m: its first span of non-zero length (from
// t(p + m - 1)) is shaped by the host's control points 0 .. p.
struct Cyclic {
  int p = 0, N = 0;
  double period = 0;
  std::vector<double> k;  // the host's knots k_0 .. k_N (k_N = k_0 + period)
  std::vector<H> q;       // the host's N distinct control points

  int shift() const { return static_cast<int>(std::count(k.begin(), k.end() - 1, k.front())) - 1; }
  double t(int i) const {
    int j = i - p, c = j >= 0 ? j / N : -((-j + N - 1) / N);
    return k[j - c * N] + c * period;
  }
  const H& pole(int i) const { return q[floorMod(i - shift(), N)]; }
  // The same curve unwrapped over one period: knots t(0 .. N + 2p), control points Q(0 .. N + p - 1).
  Flat unwrap() const {
    Flat f;
    f.degree = p;
    for (int i = 0; i <= N + 2 * p; ++i) f.knots.push_back(t(i));
    for (int i = 0; i < N + p; ++i) f.points.push_back(pole(i));
    return f;
  }
  // Takes the host's layout from infinite sequences t'(i) and Q'(i) of period N: the window
  // whose first knot starts the run of the seam's knot at or before s.
  template <class T, class Q>
  static Cyclic window(int p, int N, double period, int s, T tAt, Q poleAt) {
    while (tAt(s - 1) == tAt(s)) --s;
    Cyclic c;
    c.p = p;
    c.N = N;
    c.period = period;
    for (int j = 0; j <= N; ++j) c.k.push_back(tAt(s + j));
    const int sh = c.shift();
    for (int h = 0; h < N; ++h) c.q.push_back(poleAt(s - p + sh + h));
    return c;
  }
  // Boehm's insertion of u (in [k_0, k_N)) once, at every period.
  Cyclic inserted(double u) const {
    int k0 = p;
    while (t(k0 + 1) <= u) ++k0;
    Cyclic c;
    c.p = p;
    c.N = N + 1;
    c.period = period;
    for (int j = 0; j <= N + 1; ++j) {
      int i = p + j;
      c.k.push_back(i <= k0 ? t(i) : (i == k0 + 1 ? u : t(i - 1)));
    }
    // One period of new control points from the first one the insertion changes.
    const int j0 = k0 - p + 1, sh = c.shift();
    c.q.resize(N + 1);
    for (int j = j0; j <= j0 + N; ++j)
      c.q[floorMod(j - sh, N + 1)] = j <= k0 ? blend(pole(j), pole(j - 1), (u - t(j)) / (t(j + p) - t(j))) : pole(j - 1);
    return c;
  }
  // The same points the other way round over the same range.
  Cyclic reversed() const {
    const int m = 2 * p + N;
    const double c = 2 * k[0] + period;
    return window(
        p, N, period, p, [&](int i) { return c - t(m - i); }, [&](int i) { return pole(m - p - 1 - i); });
  }
};

// Knots within the tolerance of the one before are that knot, so that no span is a sliver.
std::vector<double> snapped(const KvGeKnotVector& v);

// A periodic curve's host layout as its sequences.
Cyclic cyclicOf(const KvGeNurbCurve3d& c);

// The sequences in the host's layout: the wrap point (and weight) repeated.
void hostLayout(const Cyclic& y, bool rational, double knotTol, KvGeKnotVector& knots, KvGePoint3dArray& points,
                KvGeDoubleArray& weights);

}  // namespace kvge_nurb
