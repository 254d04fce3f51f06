// Straight lines and circular arcs of the host geometry library.
#include "korvane/ge/kvge_curves.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

double toTurn(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a -= kTwoPi;
  return a;
}

}  // namespace

// ---------------------------------------------------------------- kinds

bool KvGeEntity3d::isKindOf(KvGe::EntityId kind) const {
  using namespace KvGe;
  EntityId t = type();
  if (kind == t || kind == kEntity3d) return true;
  switch (kind) {
    case kPointEnt3d:
      return t == kPosition3d;
    case kCurve3d:
      return t == kLinearEnt3d || t == kLine3d || t == kLineSeg3d || t == kRay3d || t == kCircArc3d;
    case kLinearEnt3d:
      return t == kLine3d || t == kLineSeg3d || t == kRay3d;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- straight lines

KvGePoint3d KvGeLinearEnt3d::closestPointTo(const KvGePoint3d& p) const {
  return m_point + m_dir * clampParam(paramOf(p));
}

bool KvGeLinearEnt3d::isOn(const KvGePoint3d& p, const KvGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}

bool KvGeLinearEnt3d::isParallelTo(const KvGeLinearEnt3d& other, const KvGeTol& tol) const {
  return m_dir.isParallelTo(other.m_dir, tol);
}

bool KvGeLinearEnt3d::intersectWith(const KvGeLinearEnt3d& other, KvGePoint3d& point, const KvGeTol& tol) const {
  if (m_dir.isZeroLength(tol) || other.m_dir.isZeroLength(tol) || isParallelTo(other, tol)) return false;
  // The closest points of the two carrier lines; they must meet.
  KvGeVector3d w = m_point - other.m_point;
  double b = m_dir.dotProduct(other.m_dir);
  double d = m_dir.dotProduct(w);
  double e = other.m_dir.dotProduct(w);
  double denom = 1.0 - b * b;
  if (denom <= 0.0) return false;
  double s = (b * e - d) / denom;
  double t = (e - b * d) / denom;
  KvGePoint3d p1 = m_point + m_dir * s;
  KvGePoint3d p2 = other.m_point + other.m_dir * t;
  if (p1.distanceTo(p2) > tol.equalPoint()) return false;
  if (!isInRange(s, tol) || !other.isInRange(t, tol)) return false;
  point = p1;
  return true;
}

KvGeLine3d& KvGeLine3d::set(const KvGePoint3d& point, const KvGeVector3d& direction) {
  m_point = point;
  double l = direction.length();
  m_dir = l > 0.0 ? direction / l : KvGeVector3d();
  return *this;
}

KvGeRay3d& KvGeRay3d::set(const KvGePoint3d& base, const KvGeVector3d& direction) {
  m_point = base;
  double l = direction.length();
  m_dir = l > 0.0 ? direction / l : KvGeVector3d();
  return *this;
}

KvGeLineSeg3d& KvGeLineSeg3d::set(const KvGePoint3d& start, const KvGePoint3d& end) {
  m_point = start;
  m_end = end;
  m_length = start.distanceTo(end);
  m_dir = m_length > 0.0 ? (end - start) / m_length : KvGeVector3d();
  return *this;
}

bool KvGeLineSeg3d::isInRange(double param, const KvGeTol& tol) const {
  return param >= -tol.equalPoint() && param <= m_length + tol.equalPoint();
}

double KvGeLineSeg3d::clampParam(double param) const { return std::clamp(param, 0.0, m_length); }

// ---------------------------------------------------------------- circular arcs

KvGeCircArc3d& KvGeCircArc3d::set(const KvGePoint3d& center, const KvGeVector3d& normal, double radius) {
  KvGeVector3d n = normal.normal();
  return set(center, n, kvgeArbitraryXAxis(n), radius, 0.0, kTwoPi);
}

KvGeCircArc3d& KvGeCircArc3d::set(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec,
                                  double radius, double startAngle, double endAngle) {
  m_center = center;
  m_normal = normal.normal();
  // The reference vector in the plane; one along the normal falls back to the plane's own.
  KvGeVector3d ref = refVec - m_normal * refVec.dotProduct(m_normal);
  m_ref = ref.isZeroLength() ? kvgeArbitraryXAxis(m_normal) : ref.normal();
  m_radius = std::fabs(radius);
  double sweep = endAngle - startAngle;
  m_start = toTurn(startAngle);
  if (sweep >= kTwoPi) {
    sweep = kTwoPi;
  } else {
    sweep = std::fmod(sweep, kTwoPi);
    if (sweep <= 0.0) sweep += kTwoPi;
  }
  m_end = m_start + sweep;
  return *this;
}

bool KvGeCircArc3d::set(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3, const KvGeTol& tol) {
  KvGeVector3d a = p2 - p1, b = p3 - p1;
  KvGeVector3d n = a.crossProduct(b);
  if (a.isZeroLength(tol) || b.isZeroLength(tol) || (p3 - p2).isZeroLength(tol) || n.length() <= tol.equalVector())
    return false;
  // The centre from the perpendicular bisectors: c = p1 + (|a|^2 (b x n) + |b|^2 (n x a)) / (2 |n|^2).
  double nn = n.dotProduct(n);
  KvGeVector3d off = (b.crossProduct(n) * a.dotProduct(a) + n.crossProduct(a) * b.dotProduct(b)) / (2.0 * nn);
  KvGePoint3d c = p1 + off;
  KvGeVector3d unitN = n.normal();
  // With the normal of the triangle p1 p2 p3 the circle passes p1, p2, p3 in this order.
  KvGeCircArc3d arc;
  arc.m_center = c;
  arc.m_normal = unitN;
  arc.m_ref = (p1 - c).normal();
  arc.m_radius = off.length();
  arc.m_start = 0.0;
  arc.m_end = arc.angleOf(p3);
  if (arc.m_end <= 0.0) return false;
  *this = arc;
  return true;
}

bool KvGeCircArc3d::isClosed(const KvGeTol& tol) const {
  double angular = m_radius > 0.0 ? tol.equalPoint() / m_radius : 0.0;
  return m_end - m_start >= kTwoPi - angular;
}

KvGePoint3d KvGeCircArc3d::evalPoint(double angle) const {
  KvGeVector3d y = m_normal.crossProduct(m_ref);
  return m_center + (m_ref * std::cos(angle) + y * std::sin(angle)) * m_radius;
}

double KvGeCircArc3d::angleOf(const KvGePoint3d& p) const {
  KvGeVector3d v = p - m_center;
  KvGeVector3d y = m_normal.crossProduct(m_ref);
  double a = std::atan2(v.dotProduct(y), v.dotProduct(m_ref));
  return toTurn(a);
}

bool KvGeCircArc3d::isInRange(double angle, const KvGeTol& tol) const {
  if (isClosed(tol)) return true;
  double angular = m_radius > 0.0 ? tol.equalPoint() / m_radius : 0.0;
  double d = toTurn(angle - m_start);
  return d <= (m_end - m_start) + angular || d >= kTwoPi - angular;
}

bool KvGeCircArc3d::isOn(const KvGePoint3d& p, const KvGeTol& tol) const {
  KvGeVector3d v = p - m_center;
  double h = v.dotProduct(m_normal);
  if (std::fabs(h) > tol.equalPoint()) return false;
  KvGeVector3d inPlane = v - m_normal * h;
  if (std::fabs(inPlane.length() - m_radius) > tol.equalPoint()) return false;
  return isInRange(angleOf(p), tol);
}

KvGePoint3d KvGeCircArc3d::closestPointTo(const KvGePoint3d& p) const {
  KvGeVector3d v = p - m_center;
  KvGeVector3d inPlane = v - m_normal * v.dotProduct(m_normal);
  if (inPlane.length() <= 0.0) return startPoint();
  double a = angleOf(p);
  if (isInRange(a, KvGeTol(0.0, 0.0))) return evalPoint(a);
  KvGePoint3d s = startPoint(), e = endPoint();
  return p.distanceTo(s) <= p.distanceTo(e) ? s : e;
}

bool KvGeCircArc3d::tangent(const KvGePoint3d& p, KvGeLine3d& line, const KvGeTol& tol) const {
  if (m_radius <= 0.0 || !isOn(p, tol)) return false;
  line.set(p, m_normal.crossProduct(p - m_center));
  return true;
}

bool KvGeCircArc3d::intersectWith(const KvGeLinearEnt3d& line, int& count, KvGePoint3d& p1, KvGePoint3d& p2,
                                  const KvGeTol& tol) const {
  count = 0;
  KvGeVector3d d = line.direction();
  if (d.isZeroLength(tol)) return false;
  KvGePoint3d base = line.pointOnLine();
  KvGePoint3d found[2];
  int n = 0;
  auto keep = [&](double t) {
    KvGePoint3d q = base + d * t;
    if (!line.isInRange(t, tol) || !isInRange(angleOf(q), tol)) return;
    found[n++] = q;
  };
  double along = d.dotProduct(m_normal);
  if (std::fabs(along) <= tol.equalVector()) {
    // In a plane parallel to the circle's: it must be the circle's plane.
    KvGeVector3d w = base - m_center;
    double h = w.dotProduct(m_normal);
    if (std::fabs(h) > tol.equalPoint()) return true;
    w = w - m_normal * h;
    double b = w.dotProduct(d);
    double dist2 = std::max(0.0, w.dotProduct(w) - b * b);
    double dist = std::sqrt(dist2);
    if (dist > m_radius + tol.equalPoint()) return true;
    if (std::fabs(dist - m_radius) <= tol.equalPoint()) {
      keep(-b);
    } else {
      double half = std::sqrt(m_radius * m_radius - dist2);
      keep(-b - half);
      keep(-b + half);
    }
  } else {
    double t = (m_center - base).dotProduct(m_normal) / along;
    KvGePoint3d q = base + d * t;
    if (std::fabs(q.distanceTo(m_center) - m_radius) <= tol.equalPoint()) keep(t);
  }
  count = n;
  if (n > 0) p1 = found[0];
  if (n > 1) p2 = found[1];
  return true;
}
