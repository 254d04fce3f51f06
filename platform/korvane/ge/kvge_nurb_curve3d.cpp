// NURBS curves in the host's layout (see kvge_nurb_curve3d.h). The textbook algorithms of
// B-spline curves run on the flat form (kvge_nurb_flat.h); the periodic layout is kept by
// working on the curve's infinite periodic sequence of knots and control points.
#include "korvane/ge/kvge_nurb_curve3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvane/ge/kvge_curve_math.h"
#include "korvane/ge/kvge_nurb_flat.h"
#include "korvane/ge/kvge_occ.h"

using namespace kvge_nurb;

// ---------------------------------------------------------------- making and checking

KvGeNurbCurve3d::KvGeNurbCurve3d(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                                 bool isPeriodic) {
  set(degree, knots, controlPoints, KvGeDoubleArray(), isPeriodic);
}

KvGeNurbCurve3d::KvGeNurbCurve3d(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                                 const KvGeDoubleArray& weights, bool isPeriodic) {
  set(degree, knots, controlPoints, weights, isPeriodic);
}

KvGeNurbCurve3d::KvGeNurbCurve3d(const KvGePoint3dArray& fitPoints, const KvGeVector3d& startTangent,
                                 const KvGeVector3d& endTangent, bool startTangentDefined, bool endTangentDefined,
                                 const KvGeTol& fitTolerance) {
  setFitData(fitPoints, startTangent, endTangent, startTangentDefined, endTangentDefined, fitTolerance);
}

KvGeNurbCurve3d::KvGeNurbCurve3d(const KvGePoint3dArray& fitPoints, const KvGeTol& fitTolerance) {
  setFitData(fitPoints, KvGeVector3d(), KvGeVector3d(), false, false, fitTolerance);
}

KvGeNurbCurve3d::KvGeNurbCurve3d(const KvGeEllipArc3d& arc) {
  // Rational quadratic spans of at most a quarter turn; the middle control point of the span
  // over [a, a + 2h] lies on the ray at a + h, 1 / cos h out, with the weight cos h.
  const double start = arc.startAng(), sweep = arc.endAng() - arc.startAng();
  const int spans = std::max(1, static_cast<int>(std::ceil(sweep / (kvge_math::kTwoPi / 4) - 1e-12)));
  const double h = sweep / spans / 2;
  const KvGeVector3d M = arc.majorAxis() * arc.majorRadius(), m = arc.minorAxis() * arc.minorRadius();
  KvGePoint3dArray points;
  KvGeDoubleArray weights;
  KvGeKnotVector knots;
  knots.append(start).append(start).append(start);
  points.append(arc.evalPoint(start));
  weights.append(1.0);
  for (int i = 0; i < spans; ++i) {
    double mid = start + (2 * i + 1) * h, end = start + (2 * i + 2) * h;
    points.append(arc.center() + (M * std::cos(mid) + m * std::sin(mid)) / std::cos(h));
    weights.append(std::cos(h));
    points.append(arc.evalPoint(end));
    weights.append(1.0);
    knots.append(end).append(end);
  }
  knots.append(start + sweep);
  set(2, knots, points, weights, false);
}

KvGeNurbCurve3d::KvGeNurbCurve3d(const KvGeLineSeg3d& segment) {
  KvGeKnotVector knots;
  knots.append(0).append(0).append(segment.length()).append(segment.length());
  set(1, knots, KvGePoint3dArray{segment.startPoint(), segment.endPoint()}, KvGeDoubleArray(), false);
}

Kv::ErrorStatus KvGeNurbCurve3d::set(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                                     const KvGeDoubleArray& weights, bool isPeriodic) {
  Kv::ErrorStatus es = assign(degree, knots, controlPoints, weights, isPeriodic);
  if (es == Kv::eOk) dropFitData();
  return es;
}

Kv::ErrorStatus KvGeNurbCurve3d::assign(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                                        const KvGeDoubleArray& weights, bool isPeriodic) {
  const int n = controlPoints.length(), p = degree;
  if (p < 1 || p > kMaxDegree || !knots.isNonDecreasing()) return Kv::eInvalidInput;
  for (const KvGePoint3d& pt : controlPoints)
    if (!finite(pt)) return Kv::eInvalidInput;
  if (!weights.isEmpty()) {
    if (weights.length() != n) return Kv::eInvalidInput;
    for (double w : weights)
      if (!(w > 0) || !std::isfinite(w)) return Kv::eInvalidInput;
  }
  KvGeDoubleArray distinct;
  KvGeIntArray mults;
  knots.getDistinctKnots(distinct, &mults);
  if (distinct.length() < 2) return Kv::eInvalidInput;
  for (int i = 1; i + 1 < mults.length(); ++i)
    if (mults[i] > p) return Kv::eInvalidInput;
  if (isPeriodic) {
    // n - 1 distinct control points, the wrap point last; the last knot once.
    if (n < p + 2 || knots.length() != n || mults.first() > p || mults.last() != 1) return Kv::eInvalidInput;
    if (!controlPoints.first().isEqualTo(controlPoints.last())) return Kv::eInvalidInput;
    if (!weights.isEmpty() && std::fabs(weights.first() - weights.last()) > KvGeContext::gTol.equalVector())
      return Kv::eInvalidInput;
  } else {
    if (n < p + 1 || knots.length() != n + p + 1) return Kv::eInvalidInput;
    if (mults.first() > p + 1 || mults.last() > p + 1) return Kv::eInvalidInput;
    // The range knots[p] .. knots[n] must not be empty.
    if (!(knots[n] - knots[p] > knots.tolerance())) return Kv::eInvalidInput;
  }
  m_degree = p;
  m_knots = knots;
  m_points = controlPoints;
  m_weights = weights;
  m_periodic = isPeriodic;
  rebuildFlat();
  return Kv::eOk;
}

void KvGeNurbCurve3d::rebuildFlat() {
  m_flat = Flat();
  const int n = numControlPoints();
  if (n == 0) return;
  if (m_periodic) {
    m_flat = cyclicOf(*this).unwrap();
    return;
  }
  m_flat.degree = m_degree;
  m_flat.knots = snapped(m_knots);
  for (int i = 0; i < n; ++i) m_flat.points.push_back(homogeneous(m_points[i], weightAt(i)));
}

void KvGeNurbCurve3d::takeFlat(const Flat& f, bool rational) {
  m_degree = f.degree;
  m_periodic = false;
  m_knots = KvGeKnotVector(KvGeDoubleArray(f.knots.begin(), f.knots.end()), m_knots.tolerance());
  m_points.removeAll();
  m_weights.removeAll();
  for (const H& h : f.points) {
    m_points.append(cartesian(h));
    if (rational) m_weights.append(h.w);
  }
  rebuildFlat();
}

void KvGeNurbCurve3d::dropFitData() {
  m_fitPoints.removeAll();
  m_startTangent = m_endTangent = KvGeVector3d();
  m_startTangentDefined = m_endTangentDefined = false;
}

// ---------------------------------------------------------------- definition data

double KvGeNurbCurve3d::period() const { return m_periodic ? m_knots.endParam() - m_knots.startParam() : 0.0; }

double KvGeNurbCurve3d::knotAt(int index) const {
  return index >= 0 && index < numKnots() ? m_knots[index] : 0.0;
}

KvGePoint3d KvGeNurbCurve3d::controlPointAt(int index) const {
  return index >= 0 && index < numControlPoints() ? m_points[index] : KvGePoint3d::kOrigin;
}

double KvGeNurbCurve3d::weightAt(int index) const {
  if (index < 0 || index >= numControlPoints()) return 0.0;
  return isRational() ? m_weights[index] : 1.0;
}

void KvGeNurbCurve3d::getDefinitionData(int& degree, bool& rational, bool& periodic, KvGeKnotVector& knots,
                                        KvGePoint3dArray& controlPoints, KvGeDoubleArray& weights) const {
  degree = m_degree;
  rational = isRational();
  periodic = m_periodic;
  knots = m_knots;
  controlPoints = m_points;
  weights = m_weights;
}

double KvGeNurbCurve3d::startParam() const { return m_flat.points.empty() ? 0.0 : lowerParam(m_flat); }
double KvGeNurbCurve3d::endParam() const { return m_flat.points.empty() ? 0.0 : upperParam(m_flat); }

Kv::ErrorStatus KvGeNurbCurve3d::setControlPointAt(int index, const KvGePoint3d& point) {
  if (index < 0 || index >= numControlPoints()) return Kv::eInvalidIndex;
  if (!finite(point)) return Kv::eInvalidInput;
  m_points[index] = point;
  if (m_periodic && (index == 0 || index == numControlPoints() - 1)) m_points.front() = m_points.back() = point;
  dropFitData();
  rebuildFlat();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::setWeightAt(int index, double weight) {
  if (index < 0 || index >= numControlPoints()) return Kv::eInvalidIndex;
  if (!(weight > 0) || !std::isfinite(weight)) return Kv::eInvalidInput;
  if (!isRational()) m_weights.assign(numControlPoints(), 1.0);
  m_weights[index] = weight;
  if (m_periodic && (index == 0 || index == numControlPoints() - 1)) m_weights.front() = m_weights.back() = weight;
  dropFitData();
  rebuildFlat();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::setKnotAt(int index, double value) {
  if (index < 0 || index >= numKnots()) return Kv::eInvalidIndex;
  if (!std::isfinite(value) || (index > 0 && value < m_knots[index - 1]) ||
      (index + 1 < numKnots() && value > m_knots[index + 1]))
    return Kv::eInvalidInput;
  KvGeKnotVector knots = m_knots;
  knots.setAt(index, value);
  KvGePoint3dArray points = m_points;
  KvGeDoubleArray weights = m_weights;
  return set(m_degree, knots, points, weights, m_periodic);
}

Kv::ErrorStatus KvGeNurbCurve3d::insertKnot(double value) {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (!std::isfinite(value) || value < startParam() - m_knots.tolerance() || value > endParam() + m_knots.tolerance())
    return Kv::eInvalidInput;
  // A value within the tolerance of a knot is that knot.
  for (double k : m_flat.knots)
    if (std::fabs(k - value) <= m_knots.tolerance()) value = k;
  const bool atEnd = value <= startParam() || value >= endParam();
  if (m_periodic) {
    if (value >= endParam()) value = startParam();
    Cyclic c = cyclicOf(*this);
    if (multiplicity(c.k, value) >= m_degree) return Kv::eNotApplicable;
    KvGeKnotVector knots;
    KvGePoint3dArray points;
    KvGeDoubleArray weights;
    hostLayout(c.inserted(value), isRational(), m_knots.tolerance(), knots, points, weights);
    return assign(m_degree, knots, points, weights, true);
  }
  // At a clamped end the knot is already there degree + 1 times; an unclamped end takes it.
  if (multiplicity(m_flat.knots, value) >= (atEnd ? m_degree + 1 : m_degree)) return Kv::eNotApplicable;
  Flat f = m_flat;
  insertOnce(f, value);
  takeFlat(f, isRational());
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::addKnot(double value) {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  for (double k : m_flat.knots)
    if (std::fabs(k - value) <= m_knots.tolerance()) return Kv::eOk;
  return insertKnot(value);
}

// ---------------------------------------------------------------- fit data

bool KvGeNurbCurve3d::getFitPointAt(int index, KvGePoint3d& point) const {
  if (index < 0 || index >= numFitPoints()) return false;
  point = m_fitPoints[index];
  return true;
}

bool KvGeNurbCurve3d::getFitTolerance(KvGeTol& tol) const {
  if (!hasFitData()) return false;
  tol = m_fitTol;
  return true;
}

bool KvGeNurbCurve3d::getFitTangents(KvGeVector3d& start, KvGeVector3d& end) const {
  bool s, e;
  return getFitTangents(start, end, s, e);
}

bool KvGeNurbCurve3d::getFitTangents(KvGeVector3d& start, KvGeVector3d& end, bool& startDefined,
                                     bool& endDefined) const {
  if (!hasFitData()) return false;
  start = m_startTangent;
  end = m_endTangent;
  startDefined = m_startTangentDefined;
  endDefined = m_endTangentDefined;
  return true;
}

bool KvGeNurbCurve3d::getFitData(KvGePoint3dArray& points, KvGeTol& tol, bool& tangentsExist, KvGeVector3d& start,
                                 KvGeVector3d& end) const {
  if (!hasFitData()) return false;
  points = m_fitPoints;
  tol = m_fitTol;
  tangentsExist = m_startTangentDefined || m_endTangentDefined;
  start = m_startTangent;
  end = m_endTangent;
  return true;
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitPointAt(int index, const KvGePoint3d& point) {
  if (!hasFitData()) return Kv::eNotApplicable;
  if (index < 0 || index >= numFitPoints()) return Kv::eInvalidIndex;
  KvGePoint3dArray points = m_fitPoints;
  points[index] = point;
  return refit(points, m_startTangent, m_endTangent, m_startTangentDefined, m_endTangentDefined, m_fitTol, m_fitDegree);
}

Kv::ErrorStatus KvGeNurbCurve3d::addFitPointAt(int index, const KvGePoint3d& point) {
  if (!hasFitData()) return Kv::eNotApplicable;
  if (index < 0 || index > numFitPoints()) return Kv::eInvalidIndex;
  KvGePoint3dArray points = m_fitPoints;
  points.insertAt(index, point);
  return refit(points, m_startTangent, m_endTangent, m_startTangentDefined, m_endTangentDefined, m_fitTol, m_fitDegree);
}

Kv::ErrorStatus KvGeNurbCurve3d::deleteFitPointAt(int index) {
  if (!hasFitData()) return Kv::eNotApplicable;
  if (index < 0 || index >= numFitPoints()) return Kv::eInvalidIndex;
  KvGePoint3dArray points = m_fitPoints;
  points.removeAt(index);
  return refit(points, m_startTangent, m_endTangent, m_startTangentDefined, m_endTangentDefined, m_fitTol, m_fitDegree);
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitTolerance(const KvGeTol& tol) {
  if (!hasFitData()) return Kv::eNotApplicable;
  return refit(m_fitPoints, m_startTangent, m_endTangent, m_startTangentDefined, m_endTangentDefined, tol, m_fitDegree);
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitTangents(const KvGeVector3d& start, const KvGeVector3d& end) {
  return setFitTangents(start, end, !start.isZeroLength(), !end.isZeroLength());
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitTangents(const KvGeVector3d& start, const KvGeVector3d& end, bool startDefined,
                                                bool endDefined) {
  if (!hasFitData()) return Kv::eNotApplicable;
  return refit(m_fitPoints, start, end, startDefined, endDefined, m_fitTol, 3);
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitData(const KvGePoint3dArray& points, const KvGeVector3d& start,
                                            const KvGeVector3d& end, bool startDefined, bool endDefined,
                                            const KvGeTol& tol) {
  return refit(points, start, end, startDefined, endDefined, tol, 3);
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitData(const KvGePoint3dArray& points, const KvGeVector3d& start,
                                            const KvGeVector3d& end, const KvGeTol& tol) {
  return refit(points, start, end, !start.isZeroLength(), !end.isZeroLength(), tol, 3);
}

Kv::ErrorStatus KvGeNurbCurve3d::setFitData(int degree, const KvGePoint3dArray& points, const KvGeTol& tol) {
  return refit(points, KvGeVector3d(), KvGeVector3d(), false, false, tol, degree);
}

Kv::ErrorStatus KvGeNurbCurve3d::purgeFitData() {
  dropFitData();
  return Kv::eOk;
}

namespace {

// The curve of the degree through the points at their chord-length parameters, with knots
// averaged from them (the global interpolation of the textbook); false when the system is
// singular.
bool interpolateThrough(const KvGePoint3dArray& points, int degree, KvGeNurbCurve3d& out) {
  const int n = points.length(), p = degree;
  std::vector<double> params(n, 0.0);
  for (int i = 1; i < n; ++i) params[i] = params[i - 1] + points[i].distanceTo(points[i - 1]);
  Flat f;
  f.degree = p;
  f.knots.assign(p + 1, 0.0);
  for (int j = 1; j < n - p; ++j) {
    double s = 0;
    for (int i = j; i < j + p; ++i) s += params[i];
    f.knots.push_back(s / p);
  }
  f.knots.insert(f.knots.end(), p + 1, params.back());
  f.points.assign(n, H{});
  // The collocation matrix, solved by elimination with partial pivoting (three right sides).
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 3, 0.0));
  for (int r = 0; r < n; ++r) {
    int k = findSpan(f, params[r]);
    double ders[kMaxOrder][kMaxOrder];
    basisDerivatives(f, k, params[r], 0, ders);
    for (int j = 0; j <= p; ++j) a[r][k - p + j] = ders[0][j];
    a[r][n] = points[r].x;
    a[r][n + 1] = points[r].y;
    a[r][n + 2] = points[r].z;
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (!(std::fabs(a[piv][c]) > 1e-14)) return false;
    std::swap(a[piv], a[c]);
    for (int r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      double m = a[r][c] / a[c][c];
      for (int k = c; k < n + 3; ++k) a[r][k] -= m * a[c][k];
    }
  }
  KvGeKnotVector knots;
  for (double k : f.knots) knots.append(k);
  KvGePoint3dArray poles;
  for (int r = 0; r < n; ++r) poles.append({a[r][n] / a[r][r], a[r][n + 1] / a[r][r], a[r][n + 2] / a[r][r]});
  return out.set(p, knots, poles, KvGeDoubleArray()) == Kv::eOk;
}

// The control points of the cubic through four or more points, the curve the kernel's
// interpolation makes of them when no end tangent is given: a knot at each point's chord-length
// parameter (u) and, at each end, the slope of the cubic polynomial through the four points
// there. Made here it needs no kernel: a drawing's fit-point splines are fitted at its first snap
// or extents, and loading the kernel for them cost more than the fits. The linear system is
// tridiagonal (at each inner point three basis functions are not zero, their values there in
// closed form). False when two points in a row (nearly) coincide.
bool cubicFitPoles(const KvGePoint3dArray& points, std::vector<double>& u, KvGePoint3dArray& poles) {
  const int n = points.length();
  if (n < 4) return false;
  u.assign(n, 0.0);
  for (int i = 1; i < n; ++i) {
    const double d = points[i].distanceTo(points[i - 1]);
    if (!(d > 1e-12)) return false;
    u[i] = u[i - 1] + d;
  }
  auto vec = [&](const KvGePoint3d& p) { return p - KvGePoint3d::kOrigin; };
  // The derivative at t of the cubic polynomial through the four points from first.
  auto slope = [&](int first, double t) {
    KvGeVector3d d;
    for (int i = first; i < first + 4; ++i) {
      double li = 0;
      for (int k = first; k < first + 4; ++k) {
        if (k == i) continue;
        double term = 1.0 / (u[i] - u[k]);
        for (int j = first; j < first + 4; ++j)
          if (j != i && j != k) term *= (t - u[j]) / (u[i] - u[j]);
        li += term;
      }
      d = d + vec(points[i]) * li;
    }
    return d;
  };
  const int m = n + 2;
  poles.setLogicalLength(m);
  poles[0] = points[0];
  poles[1] = points[0] + slope(0, u[0]) * ((u[1] - u[0]) / 3);
  poles[m - 1] = points[n - 1];
  poles[m - 2] = points[n - 1] - slope(n - 4, u[n - 1]) * ((u[n - 1] - u[n - 2]) / 3);
  // Row r passes through point i = r + 1 with the control points i, i + 1 and i + 2 (the knots
  // are u with the ends four times); the unknowns are the control points 2 to m - 3.
  const int rows = n - 2;
  std::vector<double> sub(rows), diag(rows), sup(rows);
  std::vector<KvGeVector3d> rhs(rows);
  for (int r = 0; r < rows; ++r) {
    const int i = r + 1;
    const double before2 = u[std::max(i - 2, 0)], before = u[i - 1], at = u[i], after = u[i + 1],
                 after2 = u[std::min(i + 2, n - 1)];
    const double first = (after - at) * (after - at) / ((after - before2) * (after - before));
    const double last = (at - before) * (at - before) / ((after2 - before) * (after - before));
    sub[r] = first;
    diag[r] = 1.0 - first - last;
    sup[r] = last;
    rhs[r] = vec(points[i]);
  }
  rhs[0] = rhs[0] - vec(poles[1]) * sub[0];
  rhs[rows - 1] = rhs[rows - 1] - vec(poles[m - 2]) * sup[rows - 1];
  // The matrix of a spline's interpolation is totally positive: elimination needs no pivots.
  for (int r = 1; r < rows; ++r) {
    if (!(std::fabs(diag[r - 1]) > 1e-14)) return false;
    const double w = sub[r] / diag[r - 1];
    diag[r] -= w * sup[r - 1];
    rhs[r] = rhs[r] - rhs[r - 1] * w;
  }
  for (int r = rows - 1; r >= 0; --r) {
    if (!(std::fabs(diag[r]) > 1e-14)) return false;
    KvGeVector3d v = rhs[r];
    if (r + 1 < rows) v = v - vec(poles[r + 3]) * sup[r];
    poles[r + 2] = KvGePoint3d::kOrigin + v / diag[r];
  }
  return true;
}

// That cubic as the curve.
bool interpolateCubicThrough(const KvGePoint3dArray& points, KvGeNurbCurve3d& out) {
  std::vector<double> u;
  KvGePoint3dArray poles;
  if (!cubicFitPoles(points, u, poles)) return false;
  std::vector<double> knots(4, u.front());
  knots.insert(knots.end(), u.begin() + 1, u.end() - 1);
  knots.insert(knots.end(), 4, u.back());
  return out.set(3, KvGeKnotVector(static_cast<int>(knots.size()), knots.data()), poles, KvGeDoubleArray()) ==
         Kv::eOk;
}

// How a fit of the points is made, and its degree p: refused (too few points, a degree out of
// range, a tolerance that is no number, points not finite or two in a row equal), approximated
// within a tolerance above the global one by the kernel, a cubic without end tangents by the host,
// a cubic with one by the kernel, any other degree by the textbook interpolation. The end
// tangents are those of some length.
enum class FitWay { Refused, Approximation, HostCubic, KernelCubic, Textbook };
FitWay fitWay(const KvGePoint3dArray& points, bool startDefined, bool endDefined, const KvGeTol& tol, int degree,
              int& p) {
  if (points.length() < 2 || degree < 1 || degree > KvGeNurbCurve3d::kMaxDegree) return FitWay::Refused;
  if (!std::isfinite(tol.equalPoint()) || !std::isfinite(tol.equalVector()) || tol.equalPoint() < 0)
    return FitWay::Refused;
  for (int i = 0; i < points.length(); ++i) {
    if (!finite(points[i])) return FitWay::Refused;
    if (i > 0 && points[i].isEqualTo(points[i - 1], tol)) return FitWay::Refused;
  }
  p = std::min(degree, points.length() - 1);
  const bool tangents = startDefined || endDefined;
  if (!tangents && tol.equalPoint() > KvGeContext::gTol.equalPoint() && p > 1) return FitWay::Approximation;
  if (p == 3) return tangents ? FitWay::KernelCubic : FitWay::HostCubic;
  return FitWay::Textbook;
}

}  // namespace

Kv::ErrorStatus KvGeNurbCurve3d::refit(const KvGePoint3dArray& points, const KvGeVector3d& start,
                                       const KvGeVector3d& end, bool startDefined, bool endDefined,
                                       const KvGeTol& tol, int degree) {
  if ((startDefined && !finite(start)) || (endDefined && !finite(end))) return Kv::eInvalidInput;
  startDefined = startDefined && !start.isZeroLength();
  endDefined = endDefined && !end.isZeroLength();
  KvGeNurbCurve3d made;
  int p = 0;
  bool ok = false;
  switch (fitWay(points, startDefined, endDefined, tol, degree, p)) {
    case FitWay::Refused:
      return Kv::eInvalidInput;
    case FitWay::Approximation:
      ok = KvGeOcc::approximate(points, p, tol.equalPoint(), made);
      break;
    case FitWay::HostCubic:
      // The kernel's own interpolation where the host's system is too near singular.
      ok = interpolateCubicThrough(points, made) || KvGeOcc::interpolate(points, nullptr, nullptr, made);
      break;
    case FitWay::KernelCubic:
      ok = KvGeOcc::interpolate(points, startDefined ? &start : nullptr, endDefined ? &end : nullptr, made);
      break;
    case FitWay::Textbook:
      ok = interpolateThrough(points, p, made);
      break;
  }
  if (!ok || made.numControlPoints() == 0) return Kv::eInvalidInput;
  m_degree = made.m_degree;
  m_knots = made.m_knots;
  m_points = made.m_points;
  m_weights = made.m_weights;
  m_periodic = false;
  rebuildFlat();
  m_fitPoints = points;
  m_startTangent = startDefined ? start : KvGeVector3d();
  m_endTangent = endDefined ? end : KvGeVector3d();
  m_startTangentDefined = startDefined;
  m_endTangentDefined = endDefined;
  m_fitTol = tol;
  m_fitDegree = degree;
  return Kv::eOk;
}

bool KvGeNurbCurve3d::fitControlPoints(int degree, const KvGePoint3dArray& points, const KvGeTol& tol,
                                       KvGePoint3dArray& controlPoints) {
  int p = 0;
  std::vector<double> u;
  return fitWay(points, false, false, tol, degree, p) == FitWay::HostCubic && cubicFitPoles(points, u, controlPoints);
}

// ---------------------------------------------------------------- edits of the whole curve

namespace {

// The curve's flat form, not periodic (a periodic curve unwrapped and clamped) and clamped.
Flat clampedFlat(const KvGeNurbCurve3d::Flat& f) {
  Flat g = f;
  if (!isClamped(g)) clamp(g);
  return g;
}

// An absolute tolerance for knot removal that only exact removals pass: rounding, relative
// to the curve's size.
double exactTolerance(const Flat& f) {
  double size = 0;
  for (const H& h : f.points) size = std::max(size, cartesian(h).distanceTo(KvGePoint3d::kOrigin));
  return 1e-9 * (1.0 + size);
}

}  // namespace

Kv::ErrorStatus KvGeNurbCurve3d::joinWith(const KvGeNurbCurve3d& other, const KvGeTol& tol) {
  if (numControlPoints() == 0 || other.numControlPoints() == 0) return Kv::eInvalidInput;
  Flat a = clampedFlat(m_flat), b = clampedFlat(other.m_flat);
  if (!cartesian(a.points.back()).isEqualTo(cartesian(b.points.front()), tol)) return Kv::eInvalidInput;
  if (a.degree < b.degree) elevate(a, b.degree - a.degree, exactTolerance(a));
  if (b.degree < a.degree) elevate(b, a.degree - b.degree, exactTolerance(b));
  // Weights scaled so that the ends meet in homogeneous form too; the other curve's knots
  // moved to begin at this one's end.
  const double scale = a.points.back().w / b.points.front().w;
  for (H& h : b.points) h = h * scale;
  b.points.front() = a.points.back();
  const double shift = upperParam(a) - lowerParam(b);
  for (double& k : b.knots) k += shift;
  const double junction = upperParam(a);
  append(a, b);
  removeInnerKnot(a, junction, a.degree, tol.equalPoint());
  takeFlat(a, isRational() || other.isRational());
  dropFitData();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::elevateDegree(int increment) {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (increment < 0 || m_degree + increment > kMaxDegree) return Kv::eInvalidInput;
  if (increment == 0) return Kv::eOk;
  const bool periodic = m_periodic;
  Flat f = clampedFlat(m_flat);
  elevate(f, increment, exactTolerance(f));
  takeFlat(f, isRational());
  if (periodic) makePeriodic();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::makeRational(double weight) {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (!(weight > 0) || !std::isfinite(weight)) return Kv::eInvalidInput;
  if (isRational()) return Kv::eOk;
  m_weights.assign(numControlPoints(), weight);
  rebuildFlat();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::makeClosed() {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (isClosed()) return Kv::eOk;
  Flat a = clampedFlat(m_flat);
  const int p = a.degree;
  // A straight span from the end back to the start, as long in parameter as an average span.
  int spans = 0;
  for (size_t i = p; i + 1 < a.knots.size() - p; ++i) spans += a.knots[i + 1] > a.knots[i];
  const double width = (upperParam(a) - lowerParam(a)) / std::max(spans, 1);
  Flat b;
  b.degree = p;
  b.knots.assign(p + 1, upperParam(a));
  b.knots.insert(b.knots.end(), p + 1, upperParam(a) + width);
  // Straight between the two ends in homogeneous form too, so that the curve closes there with
  // its weights (and can be made periodic).
  for (int i = 0; i <= p; ++i) b.points.push_back(blend(a.points.front(), a.points.back(), double(i) / p));
  append(a, b);
  takeFlat(a, isRational());
  dropFitData();
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::makePeriodic() {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (m_periodic) return Kv::eOk;
  if (!isClosed()) return Kv::eNotApplicable;
  Flat f = clampedFlat(m_flat);
  const int p = f.degree, n = numPoints(f), N = n - 1;
  if (std::fabs(f.points.front().w - f.points.back().w) > KvGeContext::gTol.equalVector() * f.points.front().w ||
      N < p + 1)
    return Kv::eNotApplicable;
  // The same curve with the seam's knot degree times: the same control points.
  Cyclic c;
  c.p = p;
  c.N = N;
  c.period = upperParam(f) - lowerParam(f);
  c.k.assign(p, lowerParam(f));
  c.k.insert(c.k.end(), f.knots.begin() + p + 1, f.knots.begin() + n);
  c.k.push_back(upperParam(f));
  c.q.assign(f.points.begin(), f.points.begin() + N);
  // The seam made as smooth as the curve is there: its knot removed at the middle period of an
  // unwrapped stretch of three, as often as the curve stays within the rounding of its size,
  // and no more than keeps the neighbouring periods' seams apart.
  const int most = std::min(p - 1, 2 * (N - p));
  if (most > 0) {
    Flat w;
    w.degree = p;
    for (int i = 0; i <= 3 * N + 2 * p; ++i) w.knots.push_back(c.t(i));
    for (int i = 0; i < 3 * N + p; ++i) w.points.push_back(c.pole(i));
    const double seam = c.k.front() + c.period;
    const int r = removeInnerKnot(w, seam, most, exactTolerance(w));
    if (r > 0) {
      const int s = static_cast<int>(std::lower_bound(w.knots.begin(), w.knots.end(), seam) - w.knots.begin());
      Cyclic d = Cyclic::window(
          p, N - r, c.period, s, [&](int i) { return w.knots[i] - c.period; },
          [&](int i) { return w.points[i]; });
      // Kept only when it is the same curve.
      Flat g = d.unwrap();
      bool same = true;
      for (int i = 0; i <= 8 * n && same; ++i) {
        double u = lowerParam(f) + c.period * i / (8 * n);
        same = evaluate(g, u, 0, nullptr).isEqualTo(evaluate(f, u, 0, nullptr), KvGeTol(exactTolerance(f) * 10, 0));
      }
      if (same) c = d;
    }
  }
  KvGeKnotVector knots;
  KvGePoint3dArray points;
  KvGeDoubleArray weights;
  hostLayout(c, isRational(), m_knots.tolerance(), knots, points, weights);
  return assign(p, knots, points, weights, true);
}

Kv::ErrorStatus KvGeNurbCurve3d::makeNonPeriodic() {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  if (!m_periodic) return Kv::eOk;
  takeFlat(clampedFlat(m_flat), isRational());
  return Kv::eOk;
}

Kv::ErrorStatus KvGeNurbCurve3d::makeOpen() { return makeNonPeriodic(); }

KvGeNurbCurve3d& KvGeNurbCurve3d::reverseParam() {
  if (numControlPoints() == 0) return *this;
  if (m_periodic) {
    KvGeKnotVector knots;
    KvGePoint3dArray points;
    KvGeDoubleArray weights;
    hostLayout(cyclicOf(*this).reversed(), isRational(), m_knots.tolerance(), knots, points, weights);
    assign(m_degree, knots, points, weights, true);
  } else {
    Flat f = m_flat;
    reverse(f);
    takeFlat(f, isRational());
  }
  m_fitPoints.reverse();
  std::swap(m_startTangent, m_endTangent);
  std::swap(m_startTangentDefined, m_endTangentDefined);
  m_startTangent = -m_startTangent;
  m_endTangent = -m_endTangent;
  return *this;
}

Kv::ErrorStatus KvGeNurbCurve3d::getSplitCurves(double param, KvGeNurbCurve3d*& before,
                                                KvGeNurbCurve3d*& after) const {
  before = after = nullptr;
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  const double t = m_knots.tolerance();
  if (!std::isfinite(param) || param < startParam() - t || param > endParam() + t) return Kv::eInvalidInput;
  if (param <= startParam() + t) {
    after = new KvGeNurbCurve3d(*this);
    return Kv::eOk;
  }
  if (param >= endParam() - t) {
    before = new KvGeNurbCurve3d(*this);
    return Kv::eOk;
  }
  for (double k : m_flat.knots)
    if (std::fabs(k - param) <= t) param = k;
  Flat a, b;
  split(clampedFlat(m_flat), param, a, b);
  before = new KvGeNurbCurve3d;
  after = new KvGeNurbCurve3d;
  before->m_knots.setTolerance(t);
  after->m_knots.setTolerance(t);
  before->takeFlat(a, isRational());
  after->takeFlat(b, isRational());
  return Kv::eOk;
}

// ---------------------------------------------------------------- queries

namespace {

bool sameDerivative(const KvGeVector3d& a, const KvGeVector3d& b, const KvGeTol& tol) {
  double scale = std::max({1.0, a.length(), b.length()});
  return (a - b).length() <= std::max(tol.equalVector(), 1e-10) * scale;
}

}  // namespace

int KvGeNurbCurve3d::continuityAtKnot(int index, const KvGeTol& tol) const {
  if (index < 0 || index >= numKnots()) return -1;
  const double kt = m_knots.tolerance();
  double u = m_knots[index], left = u, right = u;
  if (u <= startParam() + kt || u >= endParam() - kt) {
    if (!m_periodic) return -1;
    left = endParam();
    right = startParam();
  }
  KvGeVector3dArray dl, dr;
  KvGePoint3d pl = evaluate(m_flat, left, m_degree, &dl, true), pr = evaluate(m_flat, right, m_degree, &dr, false);
  if (!pl.isEqualTo(pr, tol)) return -1;
  int order = 0;
  while (order < m_degree && sameDerivative(dl[order], dr[order], tol)) ++order;
  return order;
}

namespace {

// The parameters of the distinct inner knots (and the seam of a periodic curve) where the first
// derivatives from the left and from the right jump, as jumps(left, right) tells.
template <class Jumps>
void knotJumps(const Flat& f, bool periodic, KvGeDoubleArray& params, Jumps jumps) {
  params.removeAll();
  if (f.points.empty()) return;
  const double start = lowerParam(f), end = upperParam(f);
  KvGeDoubleArray distinct;
  KvGeKnotVector(KvGeDoubleArray(f.knots.begin(), f.knots.end())).getDistinctKnots(distinct);
  for (double u : distinct) {
    bool seam = periodic && u == start;
    if ((u <= start && !seam) || u >= end) continue;
    KvGeVector3dArray dl, dr;
    evaluate(f, seam ? end : u, 1, &dl, true);
    evaluate(f, u, 1, &dr, false);
    if (jumps(dl[0], dr[0])) params.append(u);
  }
}

}  // namespace

void KvGeNurbCurve3d::getParamsOfC1Discontinuity(KvGeDoubleArray& params, const KvGeTol& tol) const {
  knotJumps(m_flat, m_periodic, params,
            [&](const KvGeVector3d& l, const KvGeVector3d& r) { return !sameDerivative(l, r, tol); });
}

void KvGeNurbCurve3d::getParamsOfG1Discontinuity(KvGeDoubleArray& params, const KvGeTol& tol) const {
  const KvGeTol angular(0, std::max(tol.equalVector(), 1e-10));
  knotJumps(m_flat, m_periodic, params, [&](const KvGeVector3d& l, const KvGeVector3d& r) {
    // A direction that cannot be told (no speed) is no jump.
    return !l.isZeroLength() && !r.isZeroLength() && !l.normal().isEqualTo(r.normal(), angular);
  });
}

KvGeBoundBlock3d KvGeNurbCurve3d::orthoBoundBlock() const {
  KvGeBoundBlock3d box;
  if (numControlPoints() == 0) return box;
  if (KvGeOcc::boundBlock(*this, box)) return box;
  // The hull of the control points holds the curve.
  for (const KvGePoint3d& p : m_points) box.extend(p);
  return box;
}

bool KvGeNurbCurve3d::isEqualTo(const KvGeNurbCurve3d& other, const KvGeTol& tol) const {
  if (m_degree != other.m_degree || m_periodic != other.m_periodic || isRational() != other.isRational() ||
      numKnots() != other.numKnots() || numControlPoints() != other.numControlPoints())
    return false;
  for (int i = 0; i < numKnots(); ++i)
    if (!(std::fabs(m_knots[i] - other.m_knots[i]) <= tol.equalPoint())) return false;
  for (int i = 0; i < numControlPoints(); ++i)
    if (!m_points[i].isEqualTo(other.m_points[i], tol)) return false;
  for (int i = 0; i < numWeights(); ++i)
    if (!(std::fabs(m_weights[i] - other.m_weights[i]) <= tol.equalVector())) return false;
  return true;
}

bool KvGeNurbCurve3d::getNormalPoint(const KvGePoint3d& point, double& param, KvGePoint3d& foot,
                                     const KvGeTol&) const {
  if (numControlPoints() == 0 || !finite(point) || !std::isfinite(param)) return false;
  double t = param;
  if (!KvGeOcc::normalPoint(*this, point, t)) return false;
  param = t;
  foot = evalPoint(t);
  return true;
}

KvGeNurbCurve3d* KvGeNurbCurve3d::project(const KvGePlane& plane, const KvGeVector3d& direction,
                                          const KvGeTol& tol) const {
  const KvGeVector3d n = plane.normal();
  const double along = n.dotProduct(direction);
  if (numControlPoints() == 0 || !finite(direction) || direction.isZeroLength(tol) ||
      std::fabs(along) <= tol.equalVector() * direction.length())
    return nullptr;
  // A parallel projection is affine: the control points (and the fit data) move, knots and
  // weights stay.
  auto onPlane = [&](const KvGePoint3d& p) { return p - direction * (plane.signedDistanceTo(p) / along); };
  auto alongPlane = [&](const KvGeVector3d& v) { return v - direction * (n.dotProduct(v) / along); };
  auto* out = new KvGeNurbCurve3d(*this);
  for (KvGePoint3d& p : out->m_points) p = onPlane(p);
  for (KvGePoint3d& p : out->m_fitPoints) p = onPlane(p);
  out->m_startTangent = alongPlane(m_startTangent);
  out->m_endTangent = alongPlane(m_endTangent);
  out->rebuildFlat();
  return out;
}

namespace {

// A plane through the points within the tolerance: through three of them far apart, or, when
// they lie on one line (or at one point), one of the planes that hold it.
bool planeThrough(const KvGePoint3dArray& points, const KvGeTol& tol, KvGePlane& plane) {
  if (points.isEmpty()) return false;
  const KvGePoint3d p0 = points.first();
  KvGePoint3d p1 = p0;
  for (const KvGePoint3d& p : points)
    if (p.distanceTo(p0) > p1.distanceTo(p0)) p1 = p;
  KvGeVector3d axis = p1 - p0;
  if (axis.length() <= tol.equalPoint()) return plane.set(p0, KvGeVector3d::kZAxis);
  KvGeVector3d u = axis.normal(), across;
  double far = 0;
  for (const KvGePoint3d& p : points) {
    KvGeVector3d v = p - p0;
    KvGeVector3d off = v - u * v.dotProduct(u);
    if (off.length() > far) {
      far = off.length();
      across = off;
    }
  }
  KvGeVector3d normal = far <= tol.equalPoint() ? u.perpVector() : u.crossProduct(across);
  if (!plane.set(p0, normal)) return false;
  for (const KvGePoint3d& p : points)
    if (!plane.isOn(p, tol)) return false;
  return true;
}

}  // namespace

bool KvGeNurbCurve3d::isPlanar(KvGePlane& plane, const KvGeTol& tol) const { return planeThrough(m_points, tol, plane); }

bool KvGeNurbCurve3d::area(double startParam, double endParam, double& value, const KvGeTol& tol) const {
  KvGePlane plane;
  if (numControlPoints() == 0 || !std::isfinite(startParam) || !std::isfinite(endParam) || !isPlanar(plane, tol))
    return false;
  if (endParam < startParam) std::swap(startParam, endParam);
  // Half the integral of (C(t) - C(start)) x C'(t) along the normal: the area between the curve
  // and its chord; span by span, where the curve is smooth.
  const KvGePoint3d base = evalPoint(startParam);
  const KvGeVector3d n = plane.normal();
  auto integrand = [&](double t) {
    KvGeVector3dArray d;
    KvGePoint3d p = evaluate(m_flat, t, 1, &d);
    return (p - base).crossProduct(d[0]).dotProduct(n) / 2;
  };
  std::vector<double> cuts{startParam};
  for (double k : m_flat.knots)
    if (k > cuts.back() && k < endParam) cuts.push_back(k);
  cuts.push_back(endParam);
  double sum = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) sum += kvge_math::integrate(integrand, cuts[i], cuts[i + 1]);
  value = std::fabs(sum);
  return true;
}

Kv::ErrorStatus KvGeNurbCurve3d::intersectWith(const KvGeCurve3d& other, KvArray<KvGeCurveIntersection3d>& points,
                                               const KvGeTol& tol) const {
  points.removeAll();
  if (numControlPoints() == 0) return Kv::eInvalidInput;
  // A composite curve piece by piece, its parameters laid end to end.
  if (other.type() == KvGe::kCompositeCrv3d) {
    const auto& composite = static_cast<const KvGeCompositeCurve3d&>(other);
    double at = 0;
    for (int i = 0; i < composite.numCurves(); ++i) {
      const KvGeCurve3d* piece = composite.curveAt(i);
      KvArray<KvGeCurveIntersection3d> found;
      if (Kv::ErrorStatus es = intersectWith(*piece, found, tol)) return es;
      for (KvGeCurveIntersection3d x : found) {
        x.param2 = at + (x.param2 - piece->getInterval().lowerBound());
        bool seen = false;
        for (const KvGeCurveIntersection3d& y : points) seen = seen || y.point.isEqualTo(x.point, tol);
        if (!seen) points.append(x);
      }
      at += piece->getInterval().length();
    }
  } else {
    // The other curve as a NURBS curve: lines and polylines keep their parameters, arcs map back
    // by the nearest parameter.
    KvGeNurbCurve3d as;
    bool sameParams = true;
    switch (other.type()) {
      case KvGe::kNurbCurve3d:
        as = static_cast<const KvGeNurbCurve3d&>(other);
        break;
      case KvGe::kLineSeg3d:
      case KvGe::kLine3d:
      case KvGe::kRay3d: {
        // The stretch of the line over this curve's box.
        const auto& line = static_cast<const KvGeLinearEnt3d&>(other);
        KvGeBoundBlock3d box = orthoBoundBlock();
        KvGePoint3d lo = box.minPoint(), hi = box.maxPoint();
        double t0 = std::numeric_limits<double>::infinity(), t1 = -t0;
        for (int c = 0; c < 8; ++c) {
          KvGePoint3d corner(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z);
          double t = (corner - line.pointOnLine()).dotProduct(line.direction());
          t0 = std::min(t0, t);
          t1 = std::max(t1, t);
        }
        const double margin = 1.0 + (t1 - t0);
        KvGeInterval range = line.getInterval();
        t0 = std::max(t0 - margin, range.lowerBound());
        t1 = std::min(t1 + margin, range.upperBound());
        if (!(t1 > t0) || line.direction().isZeroLength()) return Kv::eOk;
        KvGeKnotVector knots;
        knots.append(t0).append(t0).append(t1).append(t1);
        as.set(1, knots, KvGePoint3dArray{line.evalPoint(t0), line.evalPoint(t1)}, KvGeDoubleArray());
        break;
      }
      case KvGe::kPolyline3d: {
        const auto& poly = static_cast<const KvGePolyline3d&>(other);
        KvGeKnotVector knots;
        knots.append(0);
        for (int i = 0; i < poly.numPoints(); ++i) knots.append(i);
        knots.append(poly.numPoints() - 1);
        as.set(1, knots, poly.points(), KvGeDoubleArray());
        break;
      }
      case KvGe::kCircArc3d:
        as = KvGeNurbCurve3d(KvGeEllipArc3d(static_cast<const KvGeCircArc3d&>(other)));
        sameParams = false;
        break;
      case KvGe::kEllipArc3d:
        as = KvGeNurbCurve3d(static_cast<const KvGeEllipArc3d&>(other));
        sameParams = false;
        break;
      default:
        return Kv::eInvalidInput;
    }
    if (as.numControlPoints() == 0) return Kv::eOk;  // a degenerate curve meets nothing here
    KvGePoint3dArray both = m_points;
    both.append(as.m_points);
    KvGePlane plane;
    const bool planar = planeThrough(both, tol, plane);
    if (!KvGeOcc::intersect(*this, as, tol.equalPoint(), planar ? &plane : nullptr, points)) return Kv::eInvalidInput;
    if (!sameParams)
      for (KvGeCurveIntersection3d& x : points) x.param2 = other.paramOf(x.point, tol);
  }
  std::sort(points.begin(), points.end(),
            [](const KvGeCurveIntersection3d& a, const KvGeCurveIntersection3d& b) { return a.param1 < b.param1; });
  return Kv::eOk;
}

// ---------------------------------------------------------------- every curve

KvGePoint3d KvGeNurbCurve3d::evalPoint(double param) const {
  return m_flat.points.empty() ? KvGePoint3d::kOrigin : evaluate(m_flat, param, 0, nullptr);
}

KvGePoint3d KvGeNurbCurve3d::evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const {
  numDeriv = std::clamp(numDeriv, 0, kMaxDerivatives);
  if (m_flat.points.empty()) {
    derivatives.assign(numDeriv, KvGeVector3d());
    return KvGePoint3d::kOrigin;
  }
  return evaluate(m_flat, param, numDeriv, &derivatives);
}

double KvGeNurbCurve3d::paramOf(const KvGePoint3d& p, const KvGeTol&) const {
  if (m_flat.points.empty()) return 0.0;
  double t;
  if (finite(p) && KvGeOcc::nearestParam(*this, p, t)) return t;
  // Without the kernel's answer: sampling and Newton's iteration.
  auto eval = [&](double u, KvGePoint3d& at, KvGeVector3d& d1, KvGeVector3d& d2) {
    KvGeVector3dArray d;
    at = evaluate(m_flat, u, 2, &d);
    d1 = d[0];
    d2 = d[1];
  };
  return kvge_math::nearestParam<KvGePoint3d>(eval, startParam(), endParam(), 64 * numControlPoints(), p);
}

bool KvGeNurbCurve3d::isClosed(const KvGeTol& tol) const {
  return numControlPoints() > 0 && evalPoint(startParam()).isEqualTo(evalPoint(endParam()), tol);
}

bool KvGeNurbCurve3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  if (numControlPoints() == 0) return false;
  for (const KvGePoint3d& p : m_points)
    if (!p.isEqualTo(m_points.first(), tol)) return false;
  degenerateTo = KvGe::kPosition3d;
  return true;
}

double KvGeNurbCurve3d::length(double fromParam, double toParam, double tol) const {
  if (m_flat.points.empty()) return 0.0;
  double l;
  if (KvGeOcc::length(*this, fromParam, toParam, tol, l)) return l;
  return KvGeCurve3d::length(fromParam, toParam, tol);
}

bool KvGeNurbCurve3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  for (KvGePoint3d& p : m_points) p.transformBy(m);
  for (KvGePoint3d& p : m_fitPoints) p.transformBy(m);
  m_startTangent.transformBy(m);
  m_endTangent.transformBy(m);
  rebuildFlat();
  return true;
}
