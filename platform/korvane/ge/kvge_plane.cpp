// Planes of the host geometry library.
#include "korvane/ge/kvge_plane.h"

#include <cmath>

// Keeps a plane as a unit normal and its point nearest the origin, and answers distance, equality
// and transform questions from these two. Both constructors and transformBy go through set, which
// checks its input before it writes, so refused input leaves the earlier plane standing.
const KvGePlane KvGePlane::kXYPlane;

namespace {
bool finite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const KvGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

bool KvGePlane::set(const KvGePoint3d& point, const KvGeVector3d& normal) {
  double l = normal.length();
  // The negated test also catches a NaN length; finite components can still overflow to an
  // infinite one.
  if (!finite(point) || !finite(normal) || !(l > 0) || !std::isfinite(l)) return false;
  m_normal = normal / l;
  // Kept as the point nearest the origin, so that equal planes keep equal data.
  m_point = KvGePoint3d::kOrigin + m_normal * (point - KvGePoint3d::kOrigin).dotProduct(m_normal);
  return true;
}

bool KvGePlane::set(double a, double b, double c, double d) {
  KvGeVector3d n(a, b, c);
  double l = n.length();
  // The length covers bad a, b and c. For 0, 0, 2, -6 it is 2 and the point becomes (0, 0, 3).
  if (!std::isfinite(d) || !(l > 0) || !std::isfinite(l)) return false;
  // a x + b y + c z + d = 0: the point -d n / |n|^2 lies on it.
  return set(KvGePoint3d::kOrigin + n * (-d / (l * l)), n);
}

void KvGePlane::getCoefficients(double& a, double& b, double& c, double& d) const {
  a = m_normal.x;
  b = m_normal.y;
  c = m_normal.z;
  d = -(m_point - KvGePoint3d::kOrigin).dotProduct(m_normal);
}

double KvGePlane::distanceTo(const KvGePoint3d& p) const { return std::fabs(signedDistanceTo(p)); }

bool KvGePlane::isOn(const KvGePoint3d& p, const KvGeTol& tol) const { return distanceTo(p) <= tol.equalPoint(); }

bool KvGePlane::isEqualTo(const KvGePlane& other, const KvGeTol& tol) const {
  // Points are tested both ways because normals equal only within tolerance can give two different
  // distances.
  return m_normal.isEqualTo(other.m_normal, tol) && isOn(other.m_point, tol) && other.isOn(m_point, tol);
}

void KvGePlane::getCoordSystem(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const {
  origin = m_point;
  xAxis = kvgeArbitraryXAxis(m_normal);
  yAxis = m_normal.crossProduct(xAxis).normal();
}

KvGePlane& KvGePlane::transformBy(const KvGeMatrix3d& m) {
  KvGePoint3d o;
  KvGeVector3d x, y;
  getCoordSystem(o, x, y);
  KvGePoint3d p = m * o;
  // The normal is rebuilt from two moved axes, as an uneven scale would tilt a normal moved by
  // itself. When the axes collapse onto one line the product is zero and set keeps the old plane.
  KvGeVector3d n = (m * x).crossProduct(m * y);
  set(p, n);
  return *this;
}
