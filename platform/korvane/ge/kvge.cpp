// Basic geometry of the host: tolerance-based comparisons, 4x4 matrices and the arbitrary-axis
// rule.
#include "korvane/ge/kvge.h"

#include <algorithm>

KvGeTol KvGeContext::gTol;

const KvGePoint2d KvGePoint2d::kOrigin(0, 0);
const KvGeVector2d KvGeVector2d::kXAxis(1, 0);
const KvGeVector2d KvGeVector2d::kYAxis(0, 1);
const KvGePoint3d KvGePoint3d::kOrigin(0, 0, 0);
const KvGeVector3d KvGeVector3d::kXAxis(1, 0, 0);
const KvGeVector3d KvGeVector3d::kYAxis(0, 1, 0);
const KvGeVector3d KvGeVector3d::kZAxis(0, 0, 1);
const KvGeMatrix3d KvGeMatrix3d::kIdentity;

static constexpr double kTwoPi = 6.283185307179586476925286766559;

KvGePoint2d KvGePoint2d::operator+(const KvGeVector2d& v) const { return {x + v.x, y + v.y}; }
KvGePoint2d KvGePoint2d::operator-(const KvGeVector2d& v) const { return {x - v.x, y - v.y}; }
KvGeVector2d KvGePoint2d::operator-(const KvGePoint2d& p) const { return {x - p.x, y - p.y}; }
double KvGePoint2d::distanceTo(const KvGePoint2d& p) const { return std::hypot(x - p.x, y - p.y); }
bool KvGePoint2d::isEqualTo(const KvGePoint2d& p, const KvGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}

double KvGeVector2d::angle() const {
  double a = std::atan2(y, x);
  return a < 0 ? a + kTwoPi : a;
}
KvGeVector2d KvGeVector2d::normal(const KvGeTol& tol) const {
  double l = length();
  return l <= tol.equalVector() ? *this : KvGeVector2d(x / l, y / l);
}
bool KvGeVector2d::isEqualTo(const KvGeVector2d& v, const KvGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}

KvGePoint3d KvGePoint3d::operator+(const KvGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
KvGePoint3d KvGePoint3d::operator-(const KvGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
KvGeVector3d KvGePoint3d::operator-(const KvGePoint3d& p) const { return {x - p.x, y - p.y, z - p.z}; }
double KvGePoint3d::distanceTo(const KvGePoint3d& p) const { return (*this - p).length(); }
bool KvGePoint3d::isEqualTo(const KvGePoint3d& p, const KvGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}
KvGePoint3d& KvGePoint3d::transformBy(const KvGeMatrix3d& m) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m.entry[i][0] * x + m.entry[i][1] * y + m.entry[i][2] * z + m.entry[i][3];
  double w = m.entry[3][0] * x + m.entry[3][1] * y + m.entry[3][2] * z + m.entry[3][3];
  if (w != 0.0 && w != 1.0) { r[0] /= w; r[1] /= w; r[2] /= w; }
  x = r[0]; y = r[1]; z = r[2];
  return *this;
}

KvGeVector3d KvGeVector3d::normal(const KvGeTol& tol) const {
  double l = length();
  return l <= tol.equalVector() ? *this : KvGeVector3d(x / l, y / l, z / l);
}
KvGeVector3d& KvGeVector3d::transformBy(const KvGeMatrix3d& m) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m.entry[i][0] * x + m.entry[i][1] * y + m.entry[i][2] * z;
  x = r[0]; y = r[1]; z = r[2];
  return *this;
}
double KvGeVector3d::angleTo(const KvGeVector3d& v) const {
  double c = crossProduct(v).length();
  double d = dotProduct(v);
  return std::atan2(c, d);
}
bool KvGeVector3d::isParallelTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  double a = length(), b = v.length();
  if (a <= tol.equalPoint() || b <= tol.equalPoint()) return false;
  return crossProduct(v).length() / (a * b) <= tol.equalVector();
}
bool KvGeVector3d::isPerpendicularTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  double a = length(), b = v.length();
  if (a <= tol.equalPoint() || b <= tol.equalPoint()) return false;
  return std::fabs(dotProduct(v)) / (a * b) <= tol.equalVector();
}
bool KvGeVector3d::isEqualTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}
KvGeVector3d KvGeVector3d::perpVector() const { return kvgeArbitraryXAxis(*this); }

KvGeVector3d kvgeArbitraryXAxis(const KvGeVector3d& normal) {
  KvGeVector3d n = normal.normal();
  const double limit = 1.0 / 64.0;
  KvGeVector3d ax = (std::fabs(n.x) < limit && std::fabs(n.y) < limit) ? KvGeVector3d::kYAxis.crossProduct(n)
                                                                       : KvGeVector3d::kZAxis.crossProduct(n);
  return ax.normal();
}

KvGeMatrix3d::KvGeMatrix3d() { setToIdentity(); }

KvGeMatrix3d& KvGeMatrix3d::setToIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) entry[r][c] = r == c ? 1.0 : 0.0;
  return *this;
}

bool KvGeMatrix3d::isEqualTo(const KvGeMatrix3d& m, const KvGeTol& tol) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(entry[r][c] - m.entry[r][c]) > tol.equalVector()) return false;
  return true;
}

KvGeMatrix3d KvGeMatrix3d::operator*(const KvGeMatrix3d& m) const {
  KvGeMatrix3d out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += entry[r][k] * m.entry[k][c];
      out.entry[r][c] = s;
    }
  return out;
}
KvGeMatrix3d& KvGeMatrix3d::preMultBy(const KvGeMatrix3d& left) { return *this = left * *this; }
KvGeMatrix3d& KvGeMatrix3d::postMultBy(const KvGeMatrix3d& right) { return *this = *this * right; }

// Determinant and inverse by Gauss-Jordan elimination with partial pivoting.
double KvGeMatrix3d::det() const {
  double a[4][4];
  std::copy(&entry[0][0], &entry[0][0] + 16, &a[0][0]);
  double d = 1.0;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0.0) return 0.0;
    if (p != c) {
      for (int k = 0; k < 4; ++k) std::swap(a[p][k], a[c][k]);
      d = -d;
    }
    d *= a[c][c];
    for (int r = c + 1; r < 4; ++r) {
      double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return d;
}

bool KvGeMatrix3d::inverse(KvGeMatrix3d& out, double tol) const {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? entry[r][c] : (c - 4 == r ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (std::fabs(a[p][c]) <= tol) return false;
    if (p != c)
      for (int k = 0; k < 8; ++k) std::swap(a[p][k], a[c][k]);
    double piv = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= piv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      if (f == 0.0) continue;
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.entry[r][c] = a[r][c + 4];
  return true;
}
KvGeMatrix3d KvGeMatrix3d::inverse() const {
  KvGeMatrix3d out;
  if (!inverse(out)) out.setToIdentity();
  return out;
}
KvGeMatrix3d& KvGeMatrix3d::invert() {
  KvGeMatrix3d out;
  if (inverse(out)) *this = out;
  return *this;
}
bool KvGeMatrix3d::isSingular(double tol) const { return std::fabs(det()) <= tol; }
KvGeMatrix3d KvGeMatrix3d::transpose() const {
  KvGeMatrix3d out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.entry[r][c] = entry[c][r];
  return out;
}
double KvGeMatrix3d::scale() const {
  double s = 0;
  for (int c = 0; c < 3; ++c) s = std::max(s, KvGeVector3d(entry[0][c], entry[1][c], entry[2][c]).length());
  return s;
}

KvGeMatrix3d& KvGeMatrix3d::setToTranslation(const KvGeVector3d& v) {
  setToIdentity();
  entry[0][3] = v.x; entry[1][3] = v.y; entry[2][3] = v.z;
  return *this;
}
KvGeMatrix3d& KvGeMatrix3d::setToRotation(double angle, const KvGeVector3d& axis, const KvGePoint3d& center) {
  KvGeVector3d u = axis.normal();
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  setToIdentity();
  entry[0][0] = t * u.x * u.x + c;       entry[0][1] = t * u.x * u.y - s * u.z; entry[0][2] = t * u.x * u.z + s * u.y;
  entry[1][0] = t * u.x * u.y + s * u.z; entry[1][1] = t * u.y * u.y + c;       entry[1][2] = t * u.y * u.z - s * u.x;
  entry[2][0] = t * u.x * u.z - s * u.y; entry[2][1] = t * u.y * u.z + s * u.x; entry[2][2] = t * u.z * u.z + c;
  KvGePoint3d rc = center;
  rc.transformBy(*this);
  entry[0][3] = center.x - rc.x; entry[1][3] = center.y - rc.y; entry[2][3] = center.z - rc.z;
  return *this;
}
KvGeMatrix3d& KvGeMatrix3d::setToScaling(double f, const KvGePoint3d& center) {
  setToIdentity();
  for (int i = 0; i < 3; ++i) entry[i][i] = f;
  entry[0][3] = center.x * (1 - f); entry[1][3] = center.y * (1 - f); entry[2][3] = center.z * (1 - f);
  return *this;
}
KvGeMatrix3d& KvGeMatrix3d::setToMirroring(const KvGePoint3d& p1, const KvGePoint3d& p2) {
  KvGeVector3d d = (p2 - p1);
  d.z = 0;
  d = d.normal();
  setToIdentity();
  // Reflection about the line through p1 with direction d in the XY plane.
  entry[0][0] = 2 * d.x * d.x - 1; entry[0][1] = 2 * d.x * d.y;
  entry[1][0] = 2 * d.x * d.y;     entry[1][1] = 2 * d.y * d.y - 1;
  KvGePoint3d r = p1;
  r.transformBy(*this);
  entry[0][3] = p1.x - r.x; entry[1][3] = p1.y - r.y;
  return *this;
}
KvGeMatrix3d& KvGeMatrix3d::setCoordSystem(const KvGePoint3d& o, const KvGeVector3d& x, const KvGeVector3d& y,
                                           const KvGeVector3d& z) {
  setToIdentity();
  for (int i = 0; i < 3; ++i) {
    entry[i][0] = x[i]; entry[i][1] = y[i]; entry[i][2] = z[i]; entry[i][3] = o[i];
  }
  return *this;
}
void KvGeMatrix3d::getCoordSystem(KvGePoint3d& o, KvGeVector3d& x, KvGeVector3d& y, KvGeVector3d& z) const {
  for (int i = 0; i < 3; ++i) {
    x[i] = entry[i][0]; y[i] = entry[i][1]; z[i] = entry[i][2]; o[i] = entry[i][3];
  }
}
KvGeMatrix3d& KvGeMatrix3d::setToAlignCoordSys(const KvGePoint3d& fo, const KvGeVector3d& fx, const KvGeVector3d& fy,
                                               const KvGeVector3d& fz, const KvGePoint3d& to, const KvGeVector3d& tx,
                                               const KvGeVector3d& ty, const KvGeVector3d& tz) {
  KvGeMatrix3d from, dest;
  from.setCoordSystem(fo, fx, fy, fz);
  dest.setCoordSystem(to, tx, ty, tz);
  return *this = dest * from.inverse();
}
KvGeMatrix3d& KvGeMatrix3d::setToPlaneToWorld(const KvGeVector3d& normal) {
  KvGeVector3d z = normal.normal();
  KvGeVector3d x = kvgeArbitraryXAxis(z);
  KvGeVector3d y = z.crossProduct(x).normal();
  return setCoordSystem(KvGePoint3d::kOrigin, x, y, z);
}
KvGeMatrix3d& KvGeMatrix3d::setToWorldToPlane(const KvGeVector3d& normal) {
  setToPlaneToWorld(normal);
  // The axes are orthonormal: the inverse is the transpose of the rotation.
  *this = transpose();
  return *this;
}
KvGeMatrix3d KvGeMatrix3d::translation(const KvGeVector3d& v) { return KvGeMatrix3d().setToTranslation(v); }
KvGeMatrix3d KvGeMatrix3d::rotation(double a, const KvGeVector3d& axis, const KvGePoint3d& c) {
  return KvGeMatrix3d().setToRotation(a, axis, c);
}
KvGeMatrix3d KvGeMatrix3d::scaling(double f, const KvGePoint3d& c) { return KvGeMatrix3d().setToScaling(f, c); }
KvGeMatrix3d KvGeMatrix3d::planeToWorld(const KvGeVector3d& n) { return KvGeMatrix3d().setToPlaneToWorld(n); }
KvGeMatrix3d KvGeMatrix3d::worldToPlane(const KvGeVector3d& n) { return KvGeMatrix3d().setToWorldToPlane(n); }
