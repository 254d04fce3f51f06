// SPLINE: its definition and fit data over its groups, the checks of those data, and the curve
// they describe (the geometry library's NURBS curve, which the outline and extents follow).
#include <algorithm>
#include <cmath>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/ge/kvge_nurb_curve3d.h"

using namespace kvdbent;

namespace {

constexpr int kClosed = 1, kPeriodic = 2, kRational = 4, kPlanar = 8;

bool allFinite(const KvGeDoubleArray& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// The first seam-knot multiplicity of the curve a periodic spline in the host's layout stands
// for (1 .. degree), or 0 when the knots are not in that layout: both ends counted degree + 1
// times and as many knots as the curve's own plus the raised ends.
int hostPeriodicSeam(int degree, int numPoints, const KvGeDoubleArray& knots, double tol) {
  const int n = knots.length(), seam = numPoints + 2 * degree + 1 - n;
  if (seam < 1 || seam > degree || n < 2 * degree + 2) return 0;
  for (int i = 1; i <= degree; ++i)
    if (std::abs(knots[i] - knots[0]) > tol || std::abs(knots[n - 1 - i] - knots[n - 1]) > tol) return 0;
  return seam;
}

// The curve of definition data as filed. A periodic spline in the host's layout is taken back
// to the curve's own periodic layout (the ends lowered again, the control points turned back);
// any other knot vector is the curve it describes as it stands.
Kv::ErrorStatus definitionCurve(int degree, bool periodic, const KvGePoint3dArray& points, const KvGeDoubleArray& knots,
                                const KvGeDoubleArray& weights, double knotTol, KvGeNurbCurve3d& curve) {
  if (!allFinite(knots) || !allFinite(weights)) return Kv::eInvalidInput;
  const double tol = knotTol > 0 ? knotTol : KvGeKnotVector::kDefaultTol;
  const int n = points.length();
  if (periodic && n >= 2)
    if (const int seam = hostPeriodicSeam(degree, n, knots, tol)) {
      KvGeKnotVector k(tol);
      for (int i = 0; i < seam; ++i) k.append(knots.first());
      for (int i = degree + 1; i < knots.length() - degree - 1; ++i) k.append(knots[i]);
      k.append(knots.last());
      // Filed as (p1 .. pn-1, p1): the curve's points are (pn-1, p1 .. pn-1).
      KvGePoint3dArray p;
      p.append(points[n - 2]);
      for (int i = 0; i < n - 1; ++i) p.append(points[i]);
      KvGeDoubleArray w;
      if (!weights.isEmpty()) {
        if (weights.length() != n) return Kv::eInvalidInput;
        w.append(weights[n - 2]);
        for (int i = 0; i < n - 1; ++i) w.append(weights[i]);
      }
      return curve.set(degree, k, p, w, true);
    }
  return curve.set(degree, KvGeKnotVector(knots, tol), points, weights, false);
}

}  // namespace

KVRX_DEFINE_CREATABLE(KvDbSpline, KvDbCurve, "SPLINE")
KVDB_TABLE_FILING(KvDbSpline, "SPLINE")
KvDbSpline::KvDbSpline() = default;
KvDbSpline::KvDbSpline(const KvGePoint3dArray& fitPoints, int order, double fitTolerance) {
  setFitData(fitPoints, order - 1, fitTolerance);
}
KvDbSpline::KvDbSpline(const KvGePoint3dArray& fitPoints, const KvGeVector3d& startTangent,
                       const KvGeVector3d& endTangent, int order, double fitTolerance) {
  setFitData(fitPoints, order - 1, fitTolerance, startTangent, endTangent);
}
KvDbSpline::KvDbSpline(int degree, bool rational, bool closed, bool periodic, const KvGePoint3dArray& controlPoints,
                       const KvGeDoubleArray& knots, const KvGeDoubleArray& weights, double controlPtTol,
                       double knotTol) {
  setNurbsData(degree, rational, closed, periodic, controlPoints, knots, weights, controlPtTol, knotTol);
}

int16_t KvDbSpline::degree() const { return static_cast<int16_t>(intField(71, 3)); }
int16_t KvDbSpline::splineFlags() const { return static_cast<int16_t>(intField(70, kPlanar)); }
bool KvDbSpline::isClosed() const { return splineFlags() & kClosed; }
int KvDbSpline::numControlPoints() const { return countCode(m_tail, 10); }
int KvDbSpline::numFitPoints() const { return countCode(m_tail, 11); }
int KvDbSpline::numKnots() const { return countCode(m_tail, 40); }
Kv::ErrorStatus KvDbSpline::getControlPointAt(int i, KvGePoint3d& p) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 10, i) : nullptr;
  if (!f) return Kv::eInvalidIndex;
  p = f->point();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSpline::getFitPointAt(int i, KvGePoint3d& p) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 11, i) : nullptr;
  if (!f) return Kv::eInvalidIndex;
  p = f->point();
  return Kv::eOk;
}
double KvDbSpline::knotAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 40, i) : nullptr;
  return f ? f->real[0] : 0.0;
}
double KvDbSpline::weightAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 41, i) : nullptr;
  return f ? f->real[0] : 1.0;
}

Kv::ErrorStatus KvDbSpline::getNurbsData(int& deg, bool& rational, bool& closed, bool& periodic,
                                         KvGePoint3dArray& controlPoints, KvGeDoubleArray& knots,
                                         KvGeDoubleArray& weights, double& controlPtTol, double& knotTol) const {
  if (numControlPoints() == 0) return Kv::eNotApplicable;
  const int16_t flags = splineFlags();
  deg = degree();
  rational = false;
  closed = flags & kClosed;
  periodic = flags & kPeriodic;
  controlPoints.clear();
  knots.clear();
  weights.clear();
  for (const KvDbField& f : m_tail) {
    if (f.code == 10) controlPoints.append(f.point());
    else if (f.code == 40) knots.append(f.real[0]);
    else if (f.code == 41) weights.append(f.real[0]);
  }
  // Weights make a spline rational, whatever its flags say (as readers of drawings take it).
  rational = (flags & kRational) || !weights.isEmpty();
  controlPtTol = realField(43, 1e-10);
  knotTol = realField(42, 1e-10);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::setNurbsData(int deg, bool rational, bool closed, bool periodic,
                                         const KvGePoint3dArray& controlPoints, const KvGeDoubleArray& knots,
                                         const KvGeDoubleArray& weights, double controlPtTol, double knotTol) {
  KvGeNurbCurve3d check;
  if ((rational && weights.length() != controlPoints.length()) || !std::isfinite(controlPtTol) ||
      !std::isfinite(knotTol) || controlPtTol < 0 || knotTol < 0 ||
      definitionCurve(deg, periodic, controlPoints, knots, rational ? weights : KvGeDoubleArray(), knotTol, check) !=
          Kv::eOk)
    return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const int32_t keep = splineFlags() & ~(kClosed | kPeriodic | kRational);
  setField(KvDbField::ofInt(70, keep | (closed ? kClosed : 0) | (periodic ? kPeriodic : 0) | (rational ? kRational : 0)));
  setField(KvDbField::ofInt(71, deg));
  setField(KvDbField::ofReal(42, knotTol));
  setField(KvDbField::ofReal(43, controlPtTol));
  KvDbFieldList tail;
  for (double k : knots) tail.push_back(KvDbField::ofReal(40, k));
  if (rational)
    for (double w : weights) tail.push_back(KvDbField::ofReal(41, w));
  for (const KvGePoint3d& p : controlPoints) tail.push_back(KvDbField::ofPoint(10, p));
  for (const KvDbField& f : m_tail)
    if (f.code == 11) tail.push_back(f);
  m_tail = std::move(tail);
  noteGroupsChanged();
  noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::getFitData(KvGePoint3dArray& fitPoints, int& deg, double& fitTolerance,
                                       bool& tangentsExist, KvGeVector3d& startTangent,
                                       KvGeVector3d& endTangent) const {
  if (!hasFitData()) return Kv::eNotApplicable;
  fitPoints.clear();
  for (const KvDbField& f : m_tail)
    if (f.code == 11) fitPoints.append(f.point());
  deg = degree();
  fitTolerance = realField(44, 1e-10);
  const KvDbField *s = field(12), *e = field(13);
  tangentsExist = s && e;
  startTangent = s ? s->vector() : KvGeVector3d();
  endTangent = e ? e->vector() : KvGeVector3d();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::setFitData(const KvGePoint3dArray& fitPoints, int deg, double fitTolerance,
                                       const KvGeVector3d& startTangent, const KvGeVector3d& endTangent) {
  if (fitPoints.length() < 2 || deg < 1 || deg > KvGeNurbCurve3d::kMaxDegree || !std::isfinite(fitTolerance) ||
      fitTolerance < 0 || !std::all_of(fitPoints.begin(), fitPoints.end(), [](const KvGePoint3d& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
      }))
    return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofInt(70, splineFlags() & ~(kClosed | kPeriodic | kRational)));
  setField(KvDbField::ofInt(71, deg));
  setField(KvDbField::ofReal(44, fitTolerance));
  removeField(42);
  removeField(43);
  for (int code : {12, 13}) {
    const KvGeVector3d& t = code == 12 ? startTangent : endTangent;
    if (t.isZeroLength()) removeField(code);
    else setField(KvDbField::ofPoint(code, KvGePoint3d::kOrigin + t));
  }
  m_tail.clear();
  for (const KvGePoint3d& p : fitPoints) m_tail.push_back(KvDbField::ofPoint(11, p));
  noteGroupsChanged();
  noteModified();
  return Kv::eOk;
}

const KvGeNurbCurve3d* KvDbSpline::nurbCurve() const {
  if (m_curveKnown && m_curveOf == groupChanges()) return m_curve.get();
  auto curve = std::make_shared<KvGeNurbCurve3d>();
  int deg;
  bool rational, closed, periodic;
  KvGePoint3dArray points;
  KvGeDoubleArray knots, weights;
  double pointTol, knotTol, fitTol;
  bool tangents;
  KvGeVector3d start, end;
  Kv::ErrorStatus es = Kv::eInvalidInput;
  if (getNurbsData(deg, rational, closed, periodic, points, knots, weights, pointTol, knotTol) == Kv::eOk) {
    es = definitionCurve(deg, periodic, points, knots, rational ? weights : KvGeDoubleArray(), knotTol, *curve);
  } else if (getFitData(points, deg, fitTol, tangents, start, end) == Kv::eOk) {
    const KvGeTol tol(fitTol, KvGeContext::gTol.equalVector());
    // The fit data's flag says both ends have a tangent; one end's tangent alone shapes its end
    // too.
    tangents = tangents || !start.isZeroLength() || !end.isZeroLength();
    es = tangents ? curve->setFitData(points, start, end, !start.isZeroLength(), !end.isZeroLength(), tol)
                  : curve->setFitData(deg, points, tol);
  }
  m_curve = es == Kv::eOk ? std::move(curve) : nullptr;
  m_curveOf = groupChanges();
  m_curveKnown = true;
  return m_curve.get();
}

Kv::ErrorStatus KvDbSpline::getNurbCurve(KvGeNurbCurve3d& curve) const {
  const KvGeNurbCurve3d* kept = nurbCurve();
  if (!kept) return Kv::eInvalidInput;
  curve = *kept;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::validateFields() {
  // What the file gives must make the curve it describes: counts, knots and weights that fit.
  if (numControlPoints() > 0 || numKnots() > 0 || countCode(m_tail, 41) > 0) {
    int deg;
    bool rational, closed, periodic;
    KvGePoint3dArray points;
    KvGeDoubleArray knots, weights;
    double pointTol, knotTol;
    KvGeNurbCurve3d curve;
    if (getNurbsData(deg, rational, closed, periodic, points, knots, weights, pointTol, knotTol) != Kv::eOk ||
        (!weights.isEmpty() && weights.length() != points.length()) ||
        definitionCurve(deg, periodic, points, knots, weights, knotTol, curve) != Kv::eOk)
      return Kv::eInvalidInput;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  const KvGeNurbCurve3d* curve = nurbCurve();
  if (!curve) return Kv::eInvalidInput;
  const KvGeBoundBlock3d box = curve->orthoBoundBlock();
  if (box.isEmpty()) return Kv::eInvalidInput;
  ext = KvDbExtents(box.minPoint(), box.maxPoint());
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::getHullExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  // A spline of fit points alone that the host fits itself: its control points without making
  // the curve. The index boxes every spline of a drawing at its first snap; the curve is made
  // when something needs it.
  if (!(m_curveKnown && m_curveOf == groupChanges()) && numControlPoints() == 0) {
    KvGePoint3dArray points, poles;
    int deg;
    double fitTol;
    bool tangents;
    KvGeVector3d start, end;
    if (getFitData(points, deg, fitTol, tangents, start, end) == Kv::eOk && start.isZeroLength() &&
        end.isZeroLength() &&
        KvGeNurbCurve3d::fitControlPoints(deg, points, KvGeTol(fitTol, KvGeContext::gTol.equalVector()), poles)) {
      for (const KvGePoint3d& p : poles) ext.addPoint(p);
      return Kv::eOk;
    }
  }
  const KvGeNurbCurve3d* curve = nurbCurve();
  if (!curve || curve->numControlPoints() == 0) return Kv::eInvalidInput;
  for (int i = 0; i < curve->numControlPoints(); ++i) ext.addPoint(curve->controlPointAt(i));
  return Kv::eOk;
}

void KvDbSpline::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  const KvGeNurbCurve3d* kept = nurbCurve();
  if (!kept) return;
  KvGeNurbCurve3d curve = *kept;
  // Chords: a few to each span of the knots, as many as a turn of an arc gets in all.
  KvGeDoubleArray breaks;
  curve.knots().getDistinctKnots(breaks);
  const double t0 = curve.startParam(), t1 = curve.endParam();
  std::vector<double> params{t0};
  const int perSpan = std::max(4, KvGeOutline::kChordsPerTurn / std::max(1, breaks.length() - 1));
  double last = t0;
  for (int b = 0; b <= breaks.length(); ++b) {
    const double next = b < breaks.length() ? std::clamp(breaks[b], t0, t1) : t1;
    if (next <= last) continue;
    for (int i = 1; i <= perSpan; ++i) params.push_back(last + (next - last) * i / perSpan);
    last = next;
  }
  std::vector<KvGePoint3d> path;
  for (double t : params) path.push_back(xf * curve.evalPoint(t));
  out.addPolyline(path, false, false);
  // The extents of the outline are the curve's own, not its chords'.
  if (curve.transformBy(xf)) out.curves.push_back(std::move(curve));
}
