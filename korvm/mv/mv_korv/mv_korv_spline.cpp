// The neutral spline on the host's NURBS curve.
#include "korvm/mv/mv_korv/mv_korv_spline.h"

#include <algorithm>
#include <cmath>

#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kKnotTol = 1e-9;

double tSys() { return MvSystem::tolerance().equalPoint(); }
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

MvVector vec(const MvVector& v) { return v; }

}  // namespace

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
    if (k != n || !points.front().isEqualTo(points.back(), MvSystem::tolerance())) return 1;
  } else {
    if (k != n + degree + 1 || std::fabs(knots[0] - knots[degree]) > tol ||
        std::fabs(knots[k - 1] - knots[k - degree - 1]) > tol)
      return 1;
  }
  if (!weights.empty() && weights.count() != n) return 1;
  KvGeKnotVector kv(kKnotTol);
  for (double v : knots) kv.append(v);
  KvGeDoubleArray w;
  for (double v : weights) w.append(v);
  auto curve = std::make_unique<KvGeNurbCurve3d>();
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
  if (!m_curve->getFitTangents(s, e, startGiven, endGiven)) startGiven = endGiven = false;
  start = mvCast(s);
  end = mvCast(e);
  return 0;
}

// ---------------------------------------------------------------- geometry

bool MvKvDbSplineImp::inRange(double t) const {
  double s = startParam(), e = endParam();
  if (s > e) std::swap(s, e);
  return s - t <= tSys() && t - e <= tSys();
}

int MvKvDbSplineImp::getPointAtParam(MvPoint& p, double t) const {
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
  const auto* o = dynamic_cast<const MvKvDbSplineImp*>(&other);
  return o && m_curve->isEqualTo(*o->m_curve, hostTolOfSys(100));
}

// ---------------------------------------------------------------- knots and control data

double MvKvDbSplineImp::knotAt(int i) const {
  if (numKnots() == 0) return 0;
  return m_curve->knotAt(std::clamp(i, 0, numKnots() - 1));
}

const MvArray<double>& MvKvDbSplineImp::knots() {
  m_knotCache.clear();
  for (int i = 0; i < numKnots(); ++i) m_knotCache.push_back(m_curve->knotAt(i));
  return m_knotCache;
}

int MvKvDbSplineImp::hostControlIndex(int i) const {
  const int n = numControlPoints();
  if (n == 0) return -1;
  i = std::clamp(i, 0, n - 1);
  // Past the wrap point; a single control point has nothing to wrap.
  if (isPeriodic() && n > 1) i = (i + 1) % (n - 1);
  return i;
}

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
  if (i >= 0 && i < n) {
    p = controlPointAt(i);
    return 0;
  }
  p = controlPointAt(n - 1);
  return 3;
}

double MvKvDbSplineImp::weightAt(int i) const {
  if (numWeights() == 0) return 0;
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
  if ((i > 0 && value < m_curve->knotAt(i - 1)) || (i + 1 < n && value > m_curve->knotAt(i + 1))) return 3;
  return m_curve->setKnotAt(i, value) == Kv::eOk ? 0 : 1;
}

int MvKvDbSplineImp::setWeightAt(int i, double w) {
  if (i < 0 || i >= numWeights()) return 3;
  return m_curve->setWeightAt(i, w) == Kv::eOk ? 0 : 1;
}

// ---------------------------------------------------------------- derivatives

int MvKvDbSplineImp::previousKnot(double t, double& knot) const {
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
  if (startParam() >= endParam()) return 1;
  double k0, k1;
  const int i0 = previousKnot(t, k0), i1 = nextKnot(t, k1);
  if (std::abs(i1 - i0) > 1) k0 = t;
  double h = (k1 - k0) * stepFactor;
  const double tol = tSys();
  bool oneSided = false;
  if (std::fabs(k1 - t) - std::fabs(h) <= tol) {
    h = -h;
    oneSided = true;
  } else if (std::fabs(t - k0) - std::fabs(h) <= tol) {
    oneSided = true;
  }
  if (h == 0) return 1;
  MvVector at;
  if (oneSided && !f(t, at)) return 1;
  MvVector est[3];
  double steps[3];
  for (int j = 0; j < 3; ++j, h *= 0.1) {
    MvVector plus, minus;
    if (!f(t + h, plus)) return 1;
    if (oneSided) {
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
  out = est[0];
  return 0;
}

int MvKvDbSplineImp::getTangentAtParam(MvVector& v, double t) const {
  return derivative(t, 0.001, [this](double s, MvVector& p) {
    p = mvCast(m_curve->evalPoint(s)) - MvPoint::kOrigin;
    return true;
  }, v);
}

int MvKvDbSplineImp::getCurvVecAtParam(MvVector& v, double t) const {
  MvVector tangent;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  const double speed = tangent.length();
  if (speed == 0) return 1;
  int rc = derivative(t, 0.001 * speed, [this](double s, MvVector& u) {
    if (getTangentAtParam(u, s) != 0) return false;
    return u.normalize() == 0;
  }, v);
  if (rc == 0) v = v / speed;
  return rc;
}

int MvKvDbSplineImp::getCurvatureAtParam(double& k, double t) const {
  MvVector v;
  if (int rc = getCurvVecAtParam(v, t)) return rc;
  k = v.length();
  return 0;
}

int MvKvDbSplineImp::getCurvChangeAtParam(double& dk, double t) const {
  if (!isPlanar()) return 3;
  MvVector tangent;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  const double speed = tangent.length();
  if (speed == 0) return 1;
  MvVector d;
  int rc = derivative(t, 0.01, [this](double s, MvVector& k) {
    k = MvVector();
    return getCurvatureAtParam(k.x, s) == 0;
  }, d);
  if (rc == 0) dk = d.x / speed;
  return rc;
}

int MvKvDbSplineImp::getBinormalAtParam(MvVector& v, double t) const {
  MvVector tangent, curv;
  if (int rc = getTangentAtParam(tangent, t)) return rc;
  if (int rc = getCurvVecAtParam(curv, t)) return rc;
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
  if (hasFitData()) {
    MvArray<MvPoint> points;
    MvTol tol;
    MvVector start, end;
    bool sg = false, eg = false;
    getFitData(points, tol);
    getFitTangents(start, end, sg, eg);
    std::reverse(points.begin(), points.end());
    auto curve = std::make_unique<KvGeNurbCurve3d>(hostPoints(points), mvCast(vec(end) * -1.0),
                                                   mvCast(vec(start) * -1.0), eg, sg, hostTolOfSys());
    if (curve->numControlPoints() == 0) return 1;
    replaceCurve(std::move(curve));
    return 0;
  }
  m_curve->reverseParam();
  return 0;
}

int MvKvDbSplineImp::getSplitCurve(double a, double b, MvDbSpline*& result, bool forward, double tol) {
  result = nullptr;
  if (numControlPoints() == 0 || std::fabs(a - b) <= tol) return 3;
  const bool ascending = a <= b;
  if (!ascending) std::swap(a, b);
  double s = startParam(), e = endParam();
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
  const bool closed = isClosed();
  if (work.isPeriodic()) work.makeNonPeriodic();
  if (s > e) {
    std::swap(s, e);
    work.reverseParam();
  }
  if (!(a < e - tol && b > s + tol)) return 3;
  std::unique_ptr<KvGeNurbCurve3d> before, middle(new KvGeNurbCurve3d(work)), after;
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
    if (after && before) {
      if (after->joinWith(*before, KvGeContext::gTol) != Kv::eOk) return nullptr;
      return std::move(after);
    }
    return after ? std::move(after) : std::move(before);
  };
  std::unique_ptr<KvGeNurbCurve3d> part;
  if (forward && ascending) {
    part = std::move(middle);
  } else if (forward) {
    if (!closed) return 1;
    part = around();
  } else if (ascending) {
    if (!closed) return 1;
    part = around();
    if (part) part->reverseParam();
  } else {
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
        if (u.isZeroLength(MvSystem::tolerance())) continue;
        along = u.cross(p2 - p0).length() <= tSys() * u.length() && u.isParallelTo(d, MvSystem::tolerance());
      }
      if (!along) break;
      d.rotate(turn, n);
    }
  }
  if (d.isZeroLength(MvSystem::tolerance())) {
    d = MvVector(3.141592653589793, 9.869604401089358, 31.006276680299816);
    if (planar) d = d - n * d.dot(n);
  }
  const KvGeBoundBlock3d box = m_curve->orthoBoundBlock();
  const double reach = (box.maxPoint() - box.minPoint()).length() + (hp - box.minPoint()).length() + 1;
  KvGeLineSeg3d ray(hp, hp + mvCast(d.normal() * reach));
  KvArray<KvGeCurveIntersection3d> hits;
  if (m_curve->intersectWith(ray, hits, hostTolOfSys()) != Kv::eOk) return 1;
  int crossings = 0;
  for (int i = 0; i < hits.length(); ++i)
    if (!hits[i].tangential) ++crossings;
  position = crossings % 2 ? 3 : 1;
  return 0;
}

// ---------------------------------------------------------------- filing

int MvKvDbSplineImp::serialize(MvArchive& ar, int) {
  const char* const none = "";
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
    if (!points.empty() && curve->set(deg, knots, hostPoints(points), weights, periodic) != Kv::eOk)
      throw MvSysErr(1);
  }
  ar.popScope();
  replaceCurve(std::move(curve));
  return 0;
}
