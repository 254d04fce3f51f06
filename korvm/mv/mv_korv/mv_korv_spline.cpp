// The neutral spline on the host's NURBS curve.
#include "korvm/mv/mv_korv/mv_korv_spline.h"

#include <algorithm>
#include <cmath>

#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

// Tolerance given to the knot vectors built here, independent of the system tolerance that the
// comparisons use.
constexpr double kKnotTol = 1e-9;

double tSys() { return MvSystem::tolerance().equalPoint(); }
// The system tolerance is read afresh on each call. The factor loosens both parts of it: isEqualTo
// passes 100.
KvGeTol hostTolOfSys(double factor = 1) {
  const MvTol& t = MvSystem::tolerance();
  return KvGeTol(t.equalPoint() * factor, t.equalVector() * factor);
}
KvGeTol hostTol(const MvTol& t) { return KvGeTol(t.equalPoint(), t.equalVector()); }

KvGePoint3dArray hostPoints(const MvArray<MvPoint>& points) {
  KvGePoint3dArray out;
  for (const MvPoint& p : points) out.append(mvCast(p));
  return out;
}

}  // namespace

// Null when the spline runs on another implementation; callers have to test for that before they
// touch the host curve.
const MvKvDbSplineImp* MvKvDbSplineImp::of(const MvDbSpline& spline) {
  return dynamic_cast<const MvKvDbSplineImp*>(&spline.imp());
}
MvKvDbSplineImp* MvKvDbSplineImp::of(MvDbSpline& spline) { return dynamic_cast<MvKvDbSplineImp*>(&spline.imp()); }

// ---------------------------------------------------------------- data

int MvKvDbSplineImp::setDefinitionData(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& points,
                                       const MvArray<double>& weights, bool periodic) {
  const int n = points.count(), k = knots.count();
  const double tol = tSys();
  if (degree < 1 || n == 0) return 1;
  if (periodic) {
    // The periodic form has as many knots as control points, and its last point repeats the first.
    if (k != n || !points.front().isEqualTo(points.back(), MvSystem::tolerance())) return 1;
  } else {
    // The clamped form: a cubic with 4 points needs 4 + 3 + 1 = 8 knots, such as 0 0 0 0 1 1 1 1,
    // where knots[0] must equal knots[3] and knots[7] equal knots[4]. The count is tested first
    // because the indexes rely on it.
    if (k != n + degree + 1 || std::fabs(knots[0] - knots[degree]) > tol ||
        std::fabs(knots[k - 1] - knots[k - degree - 1]) > tol)
      return 1;
  }
  // No weights at all means a non-rational curve; otherwise there is one for each control point.
  if (!weights.empty() && weights.count() != n) return 1;
  KvGeKnotVector kv(kKnotTol);
  for (double v : knots) kv.append(v);
  KvGeDoubleArray w;
  for (double v : weights) w.append(v);
  auto curve = std::make_unique<KvGeNurbCurve3d>();
  // The curve is built aside, so a refusal by the host leaves the spline with its old one.
  if (curve->set(degree, kv, hostPoints(points), w, periodic) != Kv::eOk) return 1;
  replaceCurve(std::move(curve));
  return 0;
}

int MvKvDbSplineImp::getDefinitionData(int& degree, bool& rational, bool& closed, bool& periodic,
                                       MvArray<double>& knots, MvArray<MvPoint>& controlPoints,
                                       MvArray<double>& weights) const {
  degree = m_curve->degree();
  rational = m_curve->isRational();
  closed = m_curve->numControlPoints() != 0 && m_curve->isClosed(KvGeContext::gTol);
  periodic = m_curve->isPeriodic();
  knots.clear();
  controlPoints.clear();
  weights.clear();
  // controlPointAt is not const because it fills the point cache; apart from that cache nothing
  // changes here.
  MvKvDbSplineImp& self = const_cast<MvKvDbSplineImp&>(*this);
  for (int i = 0; i < numKnots(); ++i) knots.push_back(knotAt(i));
  // A periodic curve hands out its distinct control points (past the wrap point) and the wrap
  // point again, so that the data define the same curve.
  for (int i = 0; i < numControlPoints(); ++i) controlPoints.push_back(self.controlPointAt(i));
  for (int i = 0; i < numWeights(); ++i) weights.push_back(weightAt(i));
  return 0;
}

int MvKvDbSplineImp::setFitData(const MvArray<MvPoint>& points, const MvTol& tol) {
  auto curve = std::make_unique<KvGeNurbCurve3d>(hostPoints(points), hostTol(tol));
  // A fit that did not succeed shows as a curve without control points; the old curve then stays.
  if (curve->numControlPoints() == 0) return 1;
  replaceCurve(std::move(curve));
  return 0;
}

int MvKvDbSplineImp::getFitData(MvArray<MvPoint>& points, MvTol& tol) const {
  if (!hasFitData()) return 1;
  points.clear();
  KvGePoint3d p;
  for (int i = 0; i < m_curve->numFitPoints(); ++i)
    if (m_curve->getFitPointAt(i, p)) points.push_back(mvCast(p));
  KvGeTol t;
  m_curve->getFitTolerance(t);
  tol = MvTol(t.equalPoint(), t.equalVector());
  return 0;
}

int MvKvDbSplineImp::setFitTangents(const MvVector& start, const MvVector& end, bool startGiven, bool endGiven) {
  return m_curve->setFitTangents(mvCast(start), mvCast(end), startGiven, endGiven) == Kv::eOk ? 0 : 1;
}

int MvKvDbSplineImp::getFitTangents(MvVector& start, MvVector& end, bool& startGiven, bool& endGiven) const {
  if (!hasFitData()) return 1;
  KvGeVector3d s, e;
  // Without tangents from the host both flags are false, and the vectors handed out carry no
  // meaning.
  if (!m_curve->getFitTangents(s, e, startGiven, endGiven)) startGiven = endGiven = false;
  start = mvCast(s);
  end = mvCast(e);
  return 0;
}

// ---------------------------------------------------------------- geometry

bool MvKvDbSplineImp::inRange(double t) const {
  // A curve may run from a larger to a smaller parameter, hence the swap. Values up to the system
  // tolerance outside either end still count as in range.
  double s = startParam(), e = endParam();
  if (s > e) std::swap(s, e);
  return s - t <= tSys() && t - e <= tSys();
}

int MvKvDbSplineImp::getPointAtParam(MvPoint& p, double t) const {
  // A parameter outside the range is refused with 3, so the host is not asked to extrapolate.
  if (numControlPoints() == 0 || !inRange(t)) return 3;
  p = mvCast(m_curve->evalPoint(t));
  return 0;
}

int MvKvDbSplineImp::getParamAtPoint(double& t, const MvPoint& p) const {
  if (numControlPoints() == 0) return 3;
  return m_curve->isOn(mvCast(p), t, hostTolOfSys()) ? 0 : 1;
}

int MvKvDbSplineImp::getParamRange(double& start, double& end) const {
  start = startParam();
  end = endParam();
  return 0;
}

int MvKvDbSplineImp::getStartPoint(MvPoint& p) const {
  if (numControlPoints() == 0) return 3;
  p = mvCast(m_curve->startPoint());
  return 0;
}

int MvKvDbSplineImp::getEndPoint(MvPoint& p) const {
  if (numControlPoints() == 0) return 3;
  p = mvCast(m_curve->endPoint());
  return 0;
}

int MvKvDbSplineImp::getPlane(MvPlane& plane) const {
  KvGePlane hp;
  if (numControlPoints() == 0 || !m_curve->isPlanar(hp, hostTolOfSys())) return 1;
  plane.set(mvCast(hp.pointOnPlane()), mvCast(hp.normal()));
  return 0;
}

bool MvKvDbSplineImp::isPlanar() const {
  KvGePlane hp;
  return numControlPoints() != 0 && m_curve->isPlanar(hp, hostTolOfSys());
}

bool MvKvDbSplineImp::isClosed() const { return numControlPoints() != 0 && m_curve->isClosed(hostTolOfSys()); }

int MvKvDbSplineImp::transformBy(const MvMatrix& m) {
  // The host moves control points, fit points and tangents alike.
  return m_curve->transformBy(mvCast(m)) ? 0 : 1;
}

int MvKvDbSplineImp::getGeomExtents(MvExtents& ext) const {
  if (numControlPoints() == 0) return 3;
  const KvGeBoundBlock3d box = m_curve->orthoBoundBlock();
  ext = MvExtents(mvCast(box.minPoint()), mvCast(box.maxPoint()));
  return 0;
}

bool MvKvDbSplineImp::isEqualTo(const MvDbSplineImp& other) const {
  // A spline on another implementation is unequal, whatever its shape.
  const auto* o = dynamic_cast<const MvKvDbSplineImp*>(&other);
  return o && m_curve->isEqualTo(*o->m_curve, hostTolOfSys(100));
}

// ---------------------------------------------------------------- knots and control data

double MvKvDbSplineImp::knotAt(int i) const {
  if (numKnots() == 0) return 0;
  // An index outside the range gives the first or the last knot; a curve without knots gives 0.
  return m_curve->knotAt(std::clamp(i, 0, numKnots() - 1));
}

const MvArray<double>& MvKvDbSplineImp::knots() {
  // Refilled from the curve on every call, so a reference kept from an earlier call shows the new
  // content.
  m_knotCache.clear();
  for (int i = 0; i < numKnots(); ++i) m_knotCache.push_back(m_curve->knotAt(i));
  return m_knotCache;
}

// Maps the index callers use to the host's, or -1 when there are no points. In a periodic curve of
// 5 points the host's point 4 repeats point 0; indexes 0 to 4 become 1, 2, 3, 0, 1, so the list
// again ends with the point it began with.
int MvKvDbSplineImp::hostControlIndex(int i) const {
  const int n = numControlPoints();
  if (n == 0) return -1;
  i = std::clamp(i, 0, n - 1);
  // Past the wrap point; a single control point has nothing to wrap.
  if (isPeriodic() && n > 1) i = (i + 1) % (n - 1);
  return i;
}

// The reference is to a one-point cache that the next call overwrites: copy the point before
// asking for another.
const MvPoint& MvKvDbSplineImp::controlPointAt(int i) {
  const int h = hostControlIndex(i);
  m_pointCache = h < 0 ? MvPoint() : mvCast(m_curve->controlPointAt(h));
  return m_pointCache;
}

int MvKvDbSplineImp::getControlPointAt(int i, MvPoint& p) {
  const int n = numControlPoints();
  if (n == 0) {
    p = MvPoint();
    return 3;
  }
  // Any index outside the range, a negative one too, gives the last point together with 3.
  if (i >= 0 && i < n) {
    p = controlPointAt(i);
    return 0;
  }
  p = controlPointAt(n - 1);
  return 3;
}

double MvKvDbSplineImp::weightAt(int i) const {
  if (numWeights() == 0) return 0;
  // The same mapping as for the control points, so that weight i belongs to control point i.
  const int h = hostControlIndex(i);
  return h < 0 || h >= numWeights() ? 0 : m_curve->weightAt(h);
}

int MvKvDbSplineImp::setControlPointAt(int i, const MvPoint& p) {
  if (i < 0 || i >= numControlPoints()) return 3;
  return m_curve->setControlPointAt(i, mvCast(p)) == Kv::eOk ? 0 : 1;
}

int MvKvDbSplineImp::setKnotAt(int i, double value) {
  const int n = numKnots();
  if (i < 0 || i >= n) return 3;
  // The knots must not decrease: a new value may equal a neighbour but not pass it. Between knots
  // 1 and 3, the value 3 is accepted and 3.5 answers 3.
  if ((i > 0 && value < m_curve->knotAt(i - 1)) || (i + 1 < n && value > m_curve->knotAt(i + 1))) return 3;
  return m_curve->setKnotAt(i, value) == Kv::eOk ? 0 : 1;
}

int MvKvDbSplineImp::setWeightAt(int i, double w) {
  if (i < 0 || i >= numWeights()) return 3;
  return m_curve->setWeightAt(i, w) == Kv::eOk ? 0 : 1;
}

// ---------------------------------------------------------------- derivatives

int MvKvDbSplineImp::previousKnot(double t, double& knot) const {
  // Searches down for the nearest knot clearly below t, but stops at the start parameter. With
  // knots 0 0 0 0 1 2 2 2 2, t = 1 gives index 3 (knot 0), and t = 0 gives index 3 as well.
  const double tol = tSys(), s = startParam();
  int i = numKnots() - 1;
  for (; i > 0; --i) {
    const double k = m_curve->knotAt(i);
    if (k < t - tol || std::fabs(k - s) <= tol) break;
  }
  knot = knotAt(i);
  return i;
}

int MvKvDbSplineImp::nextKnot(double t, double& knot) const {
  // The counterpart going up, stopping at the end parameter. With knots 0 0 0 0 1 2 2 2 2, t = 1
  // gives index 5 (knot 2) and t = 0.5 gives index 4 (knot 1).
  const double tol = tSys(), e = endParam();
  int i = 0;
  for (; i < numKnots() - 1; ++i) {
    const double k = m_curve->knotAt(i);
    if (k > t + tol || std::fabs(k - e) <= tol) break;
  }
  knot = knotAt(i);
  return i;
}

int MvKvDbSplineImp::derivative(double t, double stepFactor, const std::function<bool(double, MvVector&)>& f,
                                MvVector& out) const {
  if (numControlPoints() == 0 || !inRange(t)) return 3;
  // An empty or descending parameter range has no usable step.
  if (startParam() >= endParam()) return 1;
  double k0, k1;
  const int i0 = previousKnot(t, k0), i1 = nextKnot(t, k1);
  // Indexes more than one apart mean that t sits on an inner knot, as with 3 and 5 around t = 1.
  // The span is then taken from t onwards, which leads to a one-sided estimate within the
  // following span rather than one across the knot.
  if (std::abs(i1 - i0) > 1) k0 = t;
  double h = (k1 - k0) * stepFactor;
  const double tol = tSys();
  bool oneSided = false;
  // No room for a step forward, as at the end of the curve: step backwards instead. The branch
  // below handles a t with no room behind it, which keeps the forward step.
  if (std::fabs(k1 - t) - std::fabs(h) <= tol) {
    h = -h;
    oneSided = true;
  } else if (std::fabs(t - k0) - std::fabs(h) <= tol) {
    oneSided = true;
  }
  // The estimates divide by the step.
  if (h == 0) return 1;
  MvVector at;
  if (oneSided && !f(t, at)) return 1;
  MvVector est[3];
  double steps[3];
  // Three estimates with shrinking steps: a span from 0 to 1 and a factor of 0.001 give 0.001,
  // 0.0001 and 0.00001.
  for (int j = 0; j < 3; ++j, h *= 0.1) {
    MvVector plus, minus;
    if (!f(t + h, plus)) return 1;
    if (oneSided) {
      // A negative step needs no special case, since numerator and divisor change sign together.
      est[j] = (plus - at) / h;
    } else {
      if (!f(t - h, minus)) return 1;
      est[j] = (plus - minus) / (2 * h);
    }
    steps[j] = h;
  }
  // Polynomial extrapolation of the estimates to step 0 (Neville).
  for (int level = 1; level < 3; ++level)
    for (int j = 0; j + level < 3; ++j) est[j] = est[j + 1] + (est[j + 1] - est[j]) / (steps[j] / steps[j + level] - 1);
  // With steps a factor of 10 apart, the corrections above divided by 9 on the first level and by
  // 99 on the second; est[0] has been through both.
  out = est[0];
  return 0;
}

int MvKvDbSplineImp::getTangentAtParam(MvVector& v, double t) const {
  // The position is handed over as a vector from the origin, since derivative works on vectors.
  // The result is not a unit vector: its length is the speed of the curve at t, which the methods
  // below divide by.
  return derivative(t, 0.001, [this](double s, MvVector& p) {
    p = mvCast(m_curve->evalPoint(s)) - MvPoint::kOrigin;
    return true;
  }, v);
}

// The change of the unit tangent per unit of length. On a circle of radius 2 with the angle as
// parameter, the speed is 2 and the unit tangent changes at rate 1, which gives 1 / 2 = 0.5, the
// inverse of the radius.
int MvKvDbSplineImp::getCurvVecAtParam(MvVector& v, double t) const {
  MvVector tangent;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  const double speed = tangent.length();
  if (speed == 0) return 1;
  int rc = derivative(t, 0.001 * speed, [this](double s, MvVector& u) {
    // Each sample is itself a numeric derivative. A tangent that fails or cannot be normalized
    // ends the whole computation with 1.
    if (getTangentAtParam(u, s) != 0) return false;
    return u.normalize() == 0;
  }, v);
  if (rc == 0) v = v / speed;
  return rc;
}

int MvKvDbSplineImp::getCurvatureAtParam(double& k, double t) const {
  MvVector v;
  if (int rc = getCurvVecAtParam(v, t)) return rc;
  // A length, so the curvature is not signed and does not tell which way the curve bends.
  k = v.length();
  return 0;
}

int MvKvDbSplineImp::getCurvChangeAtParam(double& dk, double t) const {
  // A curve that is not planar has no answer here: 3.
  if (!isPlanar()) return 3;
  MvVector tangent;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  const double speed = tangent.length();
  if (speed == 0) return 1;
  MvVector d;
  int rc = derivative(t, 0.01, [this](double s, MvVector& k) {
    // The curvature travels in the x of a vector, so that derivative can be used for a single
    // number too.
    k = MvVector();
    return getCurvatureAtParam(k.x, s) == 0;
  }, d);
  // From change per parameter to change per unit of length.
  if (rc == 0) dk = d.x / speed;
  return rc;
}

int MvKvDbSplineImp::getBinormalAtParam(MvVector& v, double t) const {
  MvVector tangent, curv;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  if (int rc = getCurvVecAtParam(curv, t)) return rc;
  // Where the curve is straight, its curvature vector has no usable direction: the answer is 1
  // with a null vector. Elsewhere both vectors are normalized before the cross product.
  if (curv.length() <= tSys() || tangent.normalize() != 0 || curv.normalize() != 0) {
    v = MvVector();
    return 1;
  }
  v = tangent.cross(curv);
  return 0;
}

// ---------------------------------------------------------------- edits

int MvKvDbSplineImp::reverse() {
  if (numControlPoints() == 0) return 3;
  // A spline with fit data is fitted anew through its points in reverse order. The old end
  // tangent, negated, becomes the start tangent and the other way round, and the two flags change
  // places with them.
  if (hasFitData()) {
    MvArray<MvPoint> points;
    MvTol tol;
    MvVector start, end;
    bool sg = false, eg = false;
    getFitData(points, tol);
    getFitTangents(start, end, sg, eg);
    std::reverse(points.begin(), points.end());
    auto curve = std::make_unique<KvGeNurbCurve3d>(hostPoints(points), mvCast(-end), mvCast(-start), eg, sg,
                                                   hostTolOfSys());
    if (curve->numControlPoints() == 0) return 1;
    replaceCurve(std::move(curve));
    return 0;
  }
  m_curve->reverseParam();
  return 0;
}

// Gives the stretch travelled from a to b, in the curve's direction or against it, as a new spline
// that the caller owns. A stretch that passes the closing point exists for closed curves only; for
// an open one the answer is 1.
int MvKvDbSplineImp::getSplitCurve(double a, double b, MvDbSpline*& result, bool forward, double tol) {
  result = nullptr;
  if (numControlPoints() == 0 || std::fabs(a - b) <= tol) return 3;
  const bool ascending = a <= b;
  if (!ascending) std::swap(a, b);
  double s = startParam(), e = endParam();
  // The whole range needs no cutting, and the copy stays periodic if this curve is.
  if (std::fabs(s - a) < tol && std::fabs(e - b) < tol) {
    result = new MvDbSpline;
    MvKvDbSplineImp* imp = of(*result);
    if (!imp) {
      delete result;
      result = nullptr;
      return 1;
    }
    imp->replaceCurve(std::make_unique<KvGeNurbCurve3d>(*m_curve));
    return 0;
  }
  // The parts are taken of the clamped form; this spline keeps its own curve.
  KvGeNurbCurve3d work(*m_curve);
  // Asked of this spline's own curve, before the working copy is changed.
  const bool closed = isClosed();
  if (work.isPeriodic()) work.makeNonPeriodic();
  if (s > e) {
    std::swap(s, e);
    work.reverseParam();
  }
  // After the swaps a < b and s < e hold; an interval that lies wholly outside the curve's range
  // is refused.
  if (!(a < e - tol && b > s + tol)) return 3;
  std::unique_ptr<KvGeNurbCurve3d> before, middle(new KvGeNurbCurve3d(work)), after;
  // Cuts at a and then at b, skipping a cut that falls on an end. For the range 0 to 10 with a = 2
  // and b = 5, before is 0 to 2, middle is 2 to 5 and after is 5 to 10.
  if (a > s + tol) {
    KvGeNurbCurve3d *p1 = nullptr, *p2 = nullptr;
    if (middle->getSplitCurves(a, p1, p2) != Kv::eOk) return 1;
    before.reset(p1);
    middle.reset(p2);
  }
  if (middle && e - b > tol) {
    KvGeNurbCurve3d *p1 = nullptr, *p2 = nullptr;
    if (middle->getSplitCurves(b, p1, p2) != Kv::eOk) return 1;
    middle.reset(p1);
    after.reset(p2);
  }
  // The part outside [a, b], through the closing point.
  auto around = [&]() -> std::unique_ptr<KvGeNurbCurve3d> {
    // The way around leaves b, passes the closing point and arrives at a, so before is joined to
    // the end of after: 5 to 10, then 0 to 2. A failed join gives no part, which ends in answer 1.
    if (after && before) {
      if (after->joinWith(*before, KvGeContext::gTol) != Kv::eOk) return nullptr;
      return std::move(after);
    }
    return after ? std::move(after) : std::move(before);
  };
  std::unique_ptr<KvGeNurbCurve3d> part;
  if (forward && ascending) {
    // Forward with a below b is the plain middle.
    part = std::move(middle);
  } else if (forward) {
    if (!closed) return 1;
    // Forward with a above b: after the swap the larger value is the caller's a, which is where
    // the way around begins.
    part = around();
  } else if (ascending) {
    if (!closed) return 1;
    part = around();
    // Backward from a to a larger b leaves through the closing point. The way around runs from b
    // to a, so it is turned.
    if (part) part->reverseParam();
  } else {
    // Backward from the larger value to the smaller is the middle, turned.
    part = std::move(middle);
    if (part) part->reverseParam();
  }
  if (!part) return 1;
  result = new MvDbSpline;
  MvKvDbSplineImp* imp = of(*result);
  if (!imp) {
    delete result;
    result = nullptr;
    return 1;
  }
  imp->replaceCurve(std::move(part));
  return 0;
}

// ---------------------------------------------------------------- point position

int MvKvDbSplineImp::pointPosition(const MvPoint& p, int& position, double tol) const {
  // The position is 1 outside, 2 on the curve, 3 inside. An open curve encloses nothing, so a
  // point off it is outside.
  if (numControlPoints() == 0) return 3;
  const KvGePoint3d hp = mvCast(p);
  if (m_curve->isOn(hp, KvGeTol(tol, tol))) {
    position = 2;
    return 0;
  }
  if (!isClosed()) {
    position = 1;
    return 0;
  }
  // A ray from the point in a direction along which no three knot points of the curve lie:
  // odd crossings are inside.
  MvVector d;
  KvGePlane plane;
  const bool planar = m_curve->isPlanar(plane, hostTolOfSys());
  const MvVector n = mvCast(plane.normal()).normal();
  // Starts with a direction in the curve's plane and turns it about the normal while it runs along
  // a straight stretch, for at most 16 attempts.
  if (planar && numKnots() > 2) {
    const double turn = 9.869604401089358;
    d = n.perpend();
    d.rotate(turn, n);
    for (int attempt = 0; attempt < 16; ++attempt) {
      bool along = false;
      for (int i = 0; i + 2 < numKnots() && !along; ++i) {
        const MvPoint p0 = mvCast(m_curve->evalPoint(knotAt(i))), p1 = mvCast(m_curve->evalPoint(knotAt(i + 1))),
                      p2 = mvCast(m_curve->evalPoint(knotAt(i + 2)));
        const MvVector u = p1 - p0;
        // Repeated knots give the same point twice, which defines no direction.
        if (u.isZeroLength(MvSystem::tolerance())) continue;
        // The cross product divided by the length of u is the distance of p2 from the line through
        // p0 and p1. Three points within tolerance of one line, parallel to d, rule this direction
        // out.
        along = u.cross(p2 - p0).length() <= tSys() * u.length() && u.isParallelTo(d, MvSystem::tolerance());
      }
      if (!along) break;
      d.rotate(turn, n);
    }
  }
  // No direction was chosen above for a curve that is not planar or has too few knots. The fixed
  // direction is used, and for a planar curve its part along the normal is taken off so that the
  // ray stays in the plane.
  if (d.isZeroLength(MvSystem::tolerance())) {
    d = MvVector(3.141592653589793, 9.869604401089358, 31.006276680299816);
    if (planar) d = d - n * d.dot(n);
  }
  const KvGeBoundBlock3d box = m_curve->orthoBoundBlock();
  // Long enough to leave the box from wherever the point lies: no point of the box is farther away
  // than the diagonal plus the distance to the minimum corner. A 3 by 4 box with the point at that
  // corner gives 5 + 0 + 1 = 6.
  const double reach = (box.maxPoint() - box.minPoint()).length() + (hp - box.minPoint()).length() + 1;
  KvGeLineSeg3d ray(hp, hp + mvCast(d.normal() * reach));
  KvArray<KvGeCurveIntersection3d> hits;
  if (m_curve->intersectWith(ray, hits, hostTolOfSys()) != Kv::eOk) return 1;
  // Tangential hits are left out, because the ray touches the curve there without changing sides.
  // One crossing means inside, two or none mean outside.
  int crossings = 0;
  for (int i = 0; i < hits.length(); ++i)
    if (!hits[i].tangential) ++crossings;
  position = crossings % 2 ? 3 : 1;
  return 0;
}

// ---------------------------------------------------------------- filing

int MvKvDbSplineImp::serialize(MvArchive& ar, int) {
  const char* const none = "";
  // The values carry no names, so the reading half below must ask for the same types in the same
  // order. The fit flag decides which of the two layouts follows.
  if (ar.isStoring()) {
    ar.pushScope("MvDbSpline");
    ar.write(degree(), none);
    const bool fit = hasFitData();
    ar.write(fit, none);
    if (fit) {
      MvArray<MvPoint> points;
      MvTol tol;
      getFitData(points, tol);
      ar.write(points.count(), none);
      for (const MvPoint& p : points) ar.write(p, none);
      MvVector start, end;
      bool sg = false, eg = false;
      if (getFitTangents(start, end, sg, eg) != 0) sg = eg = false;
      // Each flag goes before its vector, since a tangent that is not given is not filed at all.
      ar.write(sg, none);
      if (sg) ar.write(start, none);
      ar.write(eg, none);
      if (eg) ar.write(end, none);
    } else {
      ar.write(numControlPoints(), none);
      for (int i = 0; i < numControlPoints(); ++i) ar.write(controlPointAt(i), none);
      ar.write(numKnots(), none);
      for (int i = 0; i < numKnots(); ++i) ar.write(knotAt(i), none);
      ar.write(numWeights(), none);
      for (int i = 0; i < numWeights(); ++i) ar.write(weightAt(i), none);
      ar.write(isPeriodic(), none);
    }
    ar.popScope();
    return 0;
  }
  // Reading builds the new curve whole before it replaces the old one.
  auto count = [&ar]() {
    // Every list is preceded by its count. A negative one marks a damaged record and throws, just
    // as a failed read does.
    int n = 0;
    ar.read(n);
    if (n < 0) throw MvSysErr(1);
    return n;
  };
  ar.pushScope("MvDbSpline");
  int deg = 0;
  bool fit = false;
  ar.read(deg);
  ar.read(fit);
  std::unique_ptr<KvGeNurbCurve3d> curve;
  if (fit) {
    KvGePoint3dArray points;
    // The count is read once, in the loop's initializer, and so ahead of the first item.
    for (int i = 0, n = count(); i < n; ++i) {
      MvPoint p;
      ar.read(p);
      points.append(mvCast(p));
    }
    MvVector start, end;
    bool sg = false, eg = false;
    ar.read(sg);
    if (sg) ar.read(start);
    ar.read(eg);
    if (eg) ar.read(end);
    // The fit tolerance is not in the record; the curve is fitted with the host's global
    // tolerance.
    curve = std::make_unique<KvGeNurbCurve3d>(points, mvCast(start), mvCast(end), sg, eg, KvGeContext::gTol);
  } else {
    MvArray<MvPoint> points;
    for (int i = 0, n = count(); i < n; ++i) {
      MvPoint p;
      ar.read(p);
      points.push_back(p);
    }
    KvGeKnotVector knots(kKnotTol);
    for (int i = 0, n = count(); i < n; ++i) {
      double k = 0;
      ar.read(k);
      knots.append(k);
    }
    KvGeDoubleArray weights;
    for (int i = 0, n = count(); i < n; ++i) {
      double w = 0;
      ar.read(w);
      weights.append(w);
    }
    bool periodic = false;
    ar.read(periodic);
    curve = std::make_unique<KvGeNurbCurve3d>();
    // A spline without control points is filed with counts of 0 and comes back as an empty curve;
    // it must not reach set, whose refusal means a damaged record.
    if (!points.empty() && curve->set(deg, knots, hostPoints(points), weights, periodic) != Kv::eOk)
      throw MvSysErr(1);
  }
  ar.popScope();
  replaceCurve(std::move(curve));
  return 0;
}

// ---------------------------------------------------------------- the host's answers

bool MvKvDbSplineImp::containsPoint(const MvPoint& p, const MvTol& tol) const {
  return numControlPoints() != 0 && m_curve->isOn(mvCast(p), hostTol(tol));
}

bool MvKvDbSplineImp::isDegenerate(const MvTol& tol) const {
  KvGe::EntityId to;
  return numControlPoints() != 0 && m_curve->isDegenerate(to, hostTol(tol));
}

bool MvKvDbSplineImp::isOnPlane(const MvPlane& plane, const MvTol& tol) const {
  KvGePlane own;
  if (numControlPoints() == 0 || !m_curve->isPlanar(own, hostTolOfSys())) return false;
  // A plane and the same plane with its normal turned round hold the same points, so either
  // orientation matches.
  const KvGePlane given = mvCast(plane), flipped(own.pointOnPlane(), -own.normal());
  return given.isEqualTo(own, hostTol(tol)) || given.isEqualTo(flipped, hostTol(tol));
}

// Compares the points first: two parameters that lead to the same place give 0, such as both ends
// of a closed curve. Otherwise 1 means that t2 is the larger one.
int MvKvDbSplineImp::compareParams(double t1, double t2, const MvTol& tol) const {
  if (m_curve->evalPoint(t1).isEqualTo(m_curve->evalPoint(t2), hostTol(tol))) return 0;
  return t2 > t1 ? 1 : -1;
}

double MvKvDbSplineImp::length(double t1, double t2) const {
  return numControlPoints() == 0 ? 0 : m_curve->length(t1, t2, KvGeContext::gTol.equalPoint());
}

int MvKvDbSplineImp::continuityAtKnot(int i, const MvTol& tol) const { return m_curve->continuityAtKnot(i, hostTol(tol)); }

const MvTol& MvKvDbSplineImp::fitTolerance() {
  KvGeTol t;
  // When the host has no fit tolerance to give, the cache keeps the value it had.
  if (m_curve->getFitTolerance(t)) m_fitTolCache = MvTol(t.equalPoint(), t.equalVector());
  return m_fitTolCache;
}

// The index is clamped, and without fit points the result is a default point. As with
// controlPointAt, the next call overwrites what the reference shows.
const MvPoint& MvKvDbSplineImp::fitPointAt(int i) {
  KvGePoint3d p;
  m_fitPointCache = numFitPoints() && m_curve->getFitPointAt(std::clamp(i, 0, numFitPoints() - 1), p) ? mvCast(p) : MvPoint();
  return m_fitPointCache;
}

int MvKvDbSplineImp::getFitPointAt(int i, MvPoint& p) {
  const int n = numFitPoints();
  if (n == 0) {
    p = MvPoint();
    return 3;
  }
  // An index out of range still delivers a point along with the 3: of 4 points, index 7 gives the
  // last one and index -1 the first.
  p = fitPointAt(std::min(i, n - 1));
  return i >= 0 && i < n ? 0 : 3;
}

int MvKvDbSplineImp::getFitData(MvArray<MvPoint>& points, MvTol& tol, bool& tangentsExist, MvVector& start,
                                MvVector& end) {
  if (!hasFitData()) return 1;
  points.clear();
  for (int i = 0; i < numFitPoints(); ++i) points.push_back(fitPointAt(i));
  tol = fitTolerance();
  KvGeVector3d s, e;
  tangentsExist = m_curve->getFitTangents(s, e);
  // Without tangents the caller gets the framework's identity vector for both, together with a
  // false flag.
  start = tangentsExist ? mvCast(s) : MvVector::kIdentity;
  end = tangentsExist ? mvCast(e) : MvVector::kIdentity;
  return 0;
}

namespace {

// The answer is 1 whether or not anything is found; callers have to look at the count in params,
// which is empty for a curve without control points.
int discontinuities(const KvGeNurbCurve3d& c, bool g1, MvArray<double>& params, const MvTol& tol) {
  params.clear();
  KvGeDoubleArray host;
  if (c.numControlPoints() != 0) {
    if (g1) c.getParamsOfG1Discontinuity(host, hostTol(tol));
    else c.getParamsOfC1Discontinuity(host, hostTol(tol));
  }
  for (int i = 0; i < host.length(); ++i) params.push_back(host[i]);
  return 1;
}

int status(Kv::ErrorStatus es) { return es == Kv::eOk ? 0 : 1; }

}  // namespace

int MvKvDbSplineImp::getParamsOfC1Discontinuity(MvArray<double>& params, const MvTol& tol) const {
  return discontinuities(*m_curve, false, params, tol);
}
int MvKvDbSplineImp::getParamsOfG1Discontinuity(MvArray<double>& params, const MvTol& tol) const {
  return discontinuities(*m_curve, true, params, tol);
}

// Each kind of curve has its own way into made, and this spline's curve is replaced only when that
// has succeeded. A kind with no way in leaves made null and answers 1.
int MvKvDbSplineImp::setFromCurve(const MvDbCurve& curve) {
  std::unique_ptr<KvGeNurbCurve3d> made;
  if (const auto* pl = dynamic_cast<const MvDbPolyline*>(&curve)) {
    // Line segments only: a curve of degree 1 through the vertices.
    KvGePoint3dArray points;
    for (int i = 0; i < pl->numVerts(); ++i) {
      MvPoint p;
      double bulge = 0;
      pl->getPointAt(i, p);
      pl->getBulgeAt(i, bulge);
      // An arc segment cannot be shown by straight pieces. The last vertex of an open polyline
      // starts no segment, so its bulge is ignored.
      if (bulge != 0 && (pl->isClosed() || i + 1 < pl->numVerts())) return 1;
      points.append(mvCast(p));
    }
    if (points.length() < 2) return 1;
    // The closing segment needs the first vertex once more at the end, unless the polyline already
    // repeats it.
    if (pl->isClosed() && points.first() != points.last()) points.append(points.first());
    KvGeKnotVector knots(kKnotTol);
    knots.append(0);
    // Three points give the knots 0 0 1 2 2, which is 3 + 1 + 1 = 5 as degree 1 requires; the
    // parameter at a vertex is then its index.
    for (int i = 0; i < points.length(); ++i) knots.append(i);
    knots.append(points.length() - 1);
    made = std::make_unique<KvGeNurbCurve3d>(1, knots, points);
  } else if (const auto* sp = dynamic_cast<const MvDbSpline*>(&curve)) {
    // The same implementation is copied directly. Any other goes through the conversion, whose
    // result for a spline is taken to be a NURBS curve.
    if (const MvKvDbSplineImp* imp = of(*sp)) made = std::make_unique<KvGeNurbCurve3d>(*imp->m_curve);
    else made.reset(static_cast<KvGeNurbCurve3d*>(MvCast::toKvGe3d(sp)));
  } else {
    std::unique_ptr<KvGeCurve3d> host(MvCast::toKvGe3d(&curve));
    if (!host) return 1;
    if (const auto* line = dynamic_cast<const KvGeLineSeg3d*>(host.get())) {
      made = std::make_unique<KvGeNurbCurve3d>(*line);
    } else if (const auto* ell = dynamic_cast<const KvGeEllipArc3d*>(host.get())) {
      made = std::make_unique<KvGeNurbCurve3d>(*ell);
    } else if (const auto* arc = dynamic_cast<const KvGeCircArc3d*>(host.get())) {
      // A circle or arc as the ellipse of two equal radii.
      const KvGeVector3d major = arc->refVec().normal(), minor = arc->normal().crossProduct(major).normal();
      // The minor axis is the normal crossed with the major axis, which keeps the arc's sense of
      // turning, so its start and end angles can be used unchanged.
      made = std::make_unique<KvGeNurbCurve3d>(KvGeEllipArc3d(arc->center(), major, minor, arc->radius(), arc->radius(),
                                                              arc->startAng(), arc->endAng()));
    }
  }
  if (!made || made->numControlPoints() == 0) return 1;
  replaceCurve(std::move(made));
  return 0;
}

int MvKvDbSplineImp::setFitData(const MvArray<MvPoint>& points, const MvVector& start, const MvVector& end,
                                bool startGiven, bool endGiven, const MvTol& tol) {
  auto curve = std::make_unique<KvGeNurbCurve3d>(hostPoints(points), mvCast(start), mvCast(end), startGiven, endGiven,
                                                 hostTol(tol));
  if (curve->numControlPoints() == 0) return 1;
  replaceCurve(std::move(curve));
  return 0;
}

int MvKvDbSplineImp::setFitData(int degree, const MvArray<MvPoint>& points, const MvTol& tol) {
  // Changes the present curve in place, unlike the overloads that build a new curve and swap it
  // in.
  return status(m_curve->setFitData(degree, hostPoints(points), hostTol(tol)));
}

int MvKvDbSplineImp::setFitData(const MvArray<MvPoint>& points, const MvVector& start, const MvVector& end,
                                const MvTol& tol) {
  if (points.empty()) return 1;
  const KvGeVector3d s = mvCast(start), e = mvCast(end);
  if (m_curve->setFitData(hostPoints(points), s, e, hostTol(tol)) != Kv::eOk) return 1;
  // A zero vector means that the tangent is not given. The answer does not depend on whether the
  // tangents were taken.
  m_curve->setFitTangents(s, e, !s.isZeroLength(), !e.isZeroLength());
  return 0;
}

int MvKvDbSplineImp::addKnot(double value) { return status(m_curve->addKnot(value)); }
int MvKvDbSplineImp::insertKnot(double value) { return status(m_curve->insertKnot(value)); }
int MvKvDbSplineImp::setFitTolerance(const MvTol& tol) { return status(m_curve->setFitTolerance(hostTol(tol))); }
int MvKvDbSplineImp::setFitPointAt(int i, const MvPoint& p) {
  if (i < 0 || i >= numFitPoints()) return 3;
  return status(m_curve->setFitPointAt(i, mvCast(p)));
}
int MvKvDbSplineImp::addFitPointAt(int i, const MvPoint& p) {
  // The index may equal the number of fit points, which adds at the end; setting and deleting need
  // an existing point.
  if (i < 0 || i > numFitPoints()) return 3;
  return status(m_curve->addFitPointAt(i, mvCast(p)));
}
int MvKvDbSplineImp::deleteFitPointAt(int i) {
  if (i < 0 || i >= numFitPoints()) return 3;
  return status(m_curve->deleteFitPointAt(i));
}
int MvKvDbSplineImp::setFitTangents(const MvVector& start, const MvVector& end) {
  return status(m_curve->setFitTangents(mvCast(start), mvCast(end)));
}
int MvKvDbSplineImp::purgeFitData() { return status(m_curve->purgeFitData()); }

// Changes self in place and returns it, joined or not: the host's status is not passed on. When
// either spline has another implementation nothing happens.
MvDbSpline& MvKvDbSplineImp::joinWith(MvDbSpline& self, const MvDbSpline& other) {
  MvKvDbSplineImp* a = of(self);
  const MvKvDbSplineImp* b = of(other);
  if (a && b) a->m_curve->joinWith(*b->m_curve);
  return self;
}
MvDbSpline& MvKvDbSplineImp::elevateDegree(MvDbSpline& self, int increment) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->elevateDegree(increment);
  return self;
}
// Like the functions after it, answers 0 in every case, also when the spline has another
// implementation and stays as it was.
int MvKvDbSplineImp::makeRational(MvDbSpline& self) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->makeRational(1.0);
  return 0;
}
int MvKvDbSplineImp::makeClosed(MvDbSpline& self) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->makeClosed();
  return 0;
}
int MvKvDbSplineImp::makePeriodic(MvDbSpline& self) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->makePeriodic();
  return 0;
}
int MvKvDbSplineImp::makeNonPeriodic(MvDbSpline& self) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->makeNonPeriodic();
  return 0;
}
int MvKvDbSplineImp::makeOpen(MvDbSpline& self) {
  if (MvKvDbSplineImp* a = of(self)) a->m_curve->makeOpen();
  return 0;
}

int MvKvDbSplineImp::getNormalPoint(const MvPoint& p, double& t, MvPoint& foot, const MvTol& tol) const {
  if (numControlPoints() == 0) return 3;
  const KvGeNurbCurve3d copy(*m_curve);
  // The incoming t is handed to the host as the parameter's first value. Both t and foot are
  // written only on success, so a failed call leaves them as they were.
  double param = t;
  KvGePoint3d f;
  // The host gets 100 times the caller's tolerance: 0.001 becomes 0.1.
  if (!copy.getNormalPoint(mvCast(p), param, f, KvGeTol(tol.equalPoint() * 100, tol.equalVector() * 100))) return 1;
  t = param;
  foot = mvCast(f);
  return 0;
}

MvDbCurve* MvKvDbSplineImp::project(const MvPlane& plane, const MvVector& direction) const {
  if (numControlPoints() == 0) return nullptr;
  // A null direction means straight along the plane's normal.
  MvVector d = direction.isZeroLength(MvSystem::tolerance()) ? plane.normal() : direction;
  const KvGeVector3d dir = mvCast(d).normal();
  if (!hasFitData()) {
    std::unique_ptr<KvGeNurbCurve3d> projected(m_curve->project(mvCast(plane), dir));
    return projected ? MvCast::fromKvGe3d(projected.get()) : nullptr;
  }
  // The fit points' parameters are kept; the projected curve is evaluated there and fitted
  // again with its end derivatives.
  std::vector<double> params;
  for (int i = 0; i < numFitPoints(); ++i) {
    KvGePoint3d p;
    double t = 0;
    // Each fit point has to lie on the curve within the system tolerance; if one has no parameter
    // there is no projection.
    if (!m_curve->getFitPointAt(i, p) || !m_curve->isOn(p, t, hostTolOfSys())) return nullptr;
    params.push_back(t);
  }
  KvGeNurbCurve3d copy(*m_curve);
  // The fit data goes from the copy alone, which is then projected as a plain curve.
  copy.purgeFitData();
  std::unique_ptr<KvGeNurbCurve3d> projected(copy.project(mvCast(plane), dir));
  if (!projected || params.empty()) return nullptr;
  KvGePoint3dArray points;
  KvGeVector3d first, last;
  for (size_t i = 0; i < params.size(); ++i) {
    KvGeVector3dArray derivs;
    // Evaluated with the first derivative; the ones at the first and last point become the end
    // tangents of the new fit.
    points.append(projected->evalPoint(params[i], 1, derivs));
    if (i == 0) first = derivs[0];
    if (i + 1 == params.size()) last = derivs[0];
  }
  KvGeNurbCurve3d fitted(points, first, last, true, true, KvGeContext::gTol);
  return fitted.numControlPoints() ? MvCast::fromKvGe3d(&fitted) : nullptr;
}

// Hits are added to what points already holds, and one at a point already listed is passed over.
// That is how a polyline's vertex, met by two segments, is recorded only once.
int MvKvDbSplineImp::intersectWith(const MvDbCurve& curve, MvSequence<MvIParam>& points, int mode,
                                   const MvTol& tol) const {
  if (numControlPoints() == 0) return 3;
  const MvTol& sys = MvSystem::tolerance();
  std::vector<MvPoint> ownEnds, otherEnds;
  // A closed curve has no ends, so no hit on it can be marked as one.
  if (!isClosed()) ownEnds = {mvCast(m_curve->startPoint()), mvCast(m_curve->endPoint())};
  if (const auto* pl = dynamic_cast<const MvDbPolyline*>(&curve)) {
    bool straight = true;
    for (int i = 0; i < pl->numSegments() && straight; ++i) {
      double bulge = 0;
      pl->getBulgeAt(i, bulge);
      straight = bulge == 0;
    }
    // A polyline without bulges is met segment by segment, each as a line; one with an arc goes on
    // to the general way below.
    if (straight) {
      for (int i = 0; i < pl->numSegments(); ++i) {
        MvPoint a, b;
        pl->getPointAt(i, a);
        // The modulus closes the polyline: with 4 vertices, segment 3 runs from vertex 3 back to
        // vertex 0.
        pl->getPointAt((i + 1) % pl->numVerts(), b);
        if (int rc = intersectWith(MvDbLine(a, b), points, mode, tol)) return rc;
      }
      // The hits came in the order of the segments; callers get them in order along this spline.
      std::sort(points.begin(), points.end(), [](const MvIParam& x, const MvIParam& y) { return x.param1 < y.param1; });
      return 0;
    }
  }
  const bool isLine = dynamic_cast<const MvDbLine*>(&curve) != nullptr;
  MvPoint cs, ce;
  // Only kinds that can have ends supply them, and a ray has just its start.
  if (isLine || dynamic_cast<const MvDbArc*>(&curve) || dynamic_cast<const MvDbEllArc*>(&curve) ||
      (dynamic_cast<const MvDbSpline*>(&curve) && !curve.isClosed())) {
    if (curve.getStartPoint(cs) == 0) otherEnds.push_back(cs);
    if (curve.getEndPoint(ce) == 0) otherEnds.push_back(ce);
  } else if (const auto* ray = dynamic_cast<const MvDbRay*>(&curve)) {
    if (ray->getStartPoint(cs) == 0) otherEnds.push_back(cs);
  }
  std::unique_ptr<KvGeCurve3d> other(MvCast::toKvGe3d(&curve));
  if (!other) return 3;
  KvArray<KvGeCurveIntersection3d> hits;
  if (m_curve->intersectWith(*other, hits, hostTol(tol)) != Kv::eOk) return 3;
  double sC = 0, eC = 0;
  const KvGeInterval hostRange = other->getInterval();
  // The host's parameter on a line may have another range than the framework's, so it is mapped
  // linearly: with a host range of 0 to 1 and a line range of 0 to 10, 0.25 becomes 2.5. An empty
  // host range is left out because the mapping divides by its length.
  const bool mapLine = isLine && curve.getParamRange(sC, eC) == 0 && hostRange.length() > 0;
  auto endOf = [&sys](const std::vector<MvPoint>& ends, const MvPoint& p) {
    return std::any_of(ends.begin(), ends.end(), [&](const MvPoint& e) { return e.isEqualTo(p, sys); });
  };
  for (int i = 0; i < hits.length(); ++i) {
    const MvPoint p = mvCast(hits[i].point);
    if (std::any_of(points.begin(), points.end(), [&](const MvIParam& r) { return r.point.isEqualTo(p, sys); })) continue;
    MvIParam r;
    r.point = p;
    r.param1 = hits[i].param1;
    r.param2 = mapLine ? sC + (hits[i].param2 - hostRange.lowerBound()) * (eC - sC) / hostRange.length() : hits[i].param2;
    r.flags = hits[i].tangential ? MvIParam::kTangential : MvIParam::kTransversal;
    if (endOf(ownEnds, p)) r.flags |= MvIParam::kEndOfFirst;
    if (endOf(otherEnds, p)) r.flags |= MvIParam::kEndOfSecond;
    points.push_back(r);
  }
  return 0;
}

namespace {

// Walks the spans of the spline's curve: at each knot the part before it is intersected with
// the part after; each crossing goes to found (piece's parameter, whether it is the split point
// or the closing point of the first span of a closed curve).
void selfCrossings(const KvGeNurbCurve3d& curve, bool closed,
                   const std::function<void(const KvGeCurveIntersection3d&, bool expected)>& found) {
  const double tol = MvSystem::tolerance().equalPoint(), s = curve.startParam(), e = curve.endParam();
  // Holds the part not yet walked. For spans ending at 1, 2 and 3, the first round meets 0 to 1
  // with 1 to 3, the second 1 to 2 with 2 to 3.
  KvGeNurbCurve3d c(curve);
  bool firstSpan = true;
  double previous = s;
  for (int i = 0; i < curve.numKnots(); ++i) {
    const double k = curve.knotAt(i);
    // Passes over knots ahead of the start and repeats of the last split; the start parameter
    // itself falls under the second test.
    if (k < s - tol || k - previous <= tol) continue;
    // Behind the end parameter there is no remainder to meet.
    if (std::fabs(k - e) <= tol) break;
    KvGeNurbCurve3d *p1 = nullptr, *p2 = nullptr;
    if (c.getSplitCurves(k, p1, p2) != Kv::eOk || !p1 || !p2) {
      delete p1;
      delete p2;
      break;
    }
    std::unique_ptr<KvGeNurbCurve3d> before(p1), after(p2);
    KvArray<KvGeCurveIntersection3d> hits;
    before->intersectWith(*after, hits, KvGeContext::gTol);
    const KvGePoint3d split = curve.evalPoint(k), end = curve.endPoint();
    for (int j = 0; j < hits.length(); ++j) {
      // The two parts always share the split point, and the first span of a closed curve also
      // touches the end of the remainder. Neither says that the curve crosses itself.
      const bool expected = hits[j].point.isEqualTo(split, KvGeTol(tol, tol)) ||
                            (firstSpan && closed && hits[j].point.isEqualTo(end, KvGeTol(tol, tol)));
      found(hits[j], expected);
    }
    c = *after;
    previous = k;
    firstSpan = false;
  }
}

}  // namespace

bool MvKvDbSplineImp::isSelfIntersecting(const MvDbSpline& spline) {
  const MvKvDbSplineImp* imp = of(spline);
  if (!imp || imp->numControlPoints() == 0) return false;
  bool crossing = false;
  selfCrossings(*imp->m_curve, imp->isClosed(), [&crossing](const KvGeCurveIntersection3d&, bool expected) {
    // Only a hit away from the split and closing points counts.
    if (!expected) crossing = true;
  });
  return crossing;
}

int MvKvDbSplineImp::getSelfIntersections(const MvDbSpline& spline, MvSequence<MvIParam>& points) {
  points.clear();
  const MvKvDbSplineImp* imp = of(spline);
  if (!imp || imp->numControlPoints() == 0) return 0;
  const MvPoint start = mvCast(imp->m_curve->startPoint()), end = mvCast(imp->m_curve->endPoint());
  // Takes every hit, the split and closing points too, so the list can hold entries where
  // isSelfIntersecting answers false.
  selfCrossings(*imp->m_curve, imp->isClosed(), [&](const KvGeCurveIntersection3d& hit, bool) {
    MvIParam r;
    r.point = mvCast(hit.point);
    r.param1 = hit.param1;
    r.flags = hit.tangential ? MvIParam::kTangential : MvIParam::kTransversal;
    if (r.point.isEqualTo(start, MvSystem::tolerance()) || r.point.isEqualTo(end, MvSystem::tolerance()))
      r.flags |= MvIParam::kEndOfFirst;
    points.push_back(r);
  });
  return points.count();
}

int MvKvDbSplineImp::getArea(double& area) const {
  // Set first, so the caller has 0 for a curve without control points.
  area = 0;
  if (numControlPoints() == 0) return 1;
  return m_curve->area(startParam(), endParam(), area, KvGeContext::gTol) ? 0 : 1;
}
