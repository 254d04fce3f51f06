/*
 * Does the arithmetic behind vectors, points and extents. Normalising underlies much of it:
 * normal(), rotate(), perpend(), dirAngleTo() and isParallelTo() all go through it with the system
 * tolerance, so a direction that is too short turns into a status of 1 or the zero vector. Extents
 * grow point by point from an empty state, which a flag tells apart from a box at the origin.
 */
#include "mavren/mv_vector.h"

#include <algorithm>
#include <numbers>

#include "mavren/mv_matrix.h"
#include "mavren/mv_system.h"

const MvVector MvVector::kIdentity(0, 0, 0);
const MvVector MvVector::kXAxis(1, 0, 0);
const MvVector MvVector::kYAxis(0, 1, 0);
const MvVector MvVector::kZAxis(0, 0, 1);
const MvPoint MvPoint::kOrigin(0, 0, 0);

int MvVector::normalize(const MvTol& tol) {
  const double len = length();
  // Tested before anything is written, so a refused vector keeps its coordinates.
  if (!std::isfinite(len) || len <= tol.equalPoint()) return 1;
  x /= len;
  y /= len;
  z /= len;
  return 0;
}

int MvVector::normalize() { return normalize(MvSystem::tolerance()); }

MvVector MvVector::normal() const {
  MvVector v = *this;
  return v.normalize() == 0 ? v : MvVector();
}

int MvVector::rotate(double angle, const MvVector& axis) {
  // A copy, so the caller's axis is not normalised and may even be this same vector.
  MvVector k = axis;
  if (k.normalize() != 0 || !std::isfinite(angle)) return 1;
  // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
  const double c = std::cos(angle), s = std::sin(angle);
  *this = *this * c + k.cross(*this) * s + k * (k.dot(*this) * (1 - c));
  return 0;
}

double MvVector::dirAngleTo(const MvVector& v, const MvVector& normal) const {
  const MvVector n = normal.normal();
  // Taking away the part along n leaves the projection into the normal's plane.
  const MvVector a = *this - n * dot(n);
  const MvVector b = v - n * v.dot(n);
  double angle = std::atan2(a.cross(b).dot(n), a.dot(b));
  if (angle < 0) angle += 2 * std::numbers::pi;
  // A tiny negative angle such as -1e-20 plus 2 pi rounds to 2 pi itself; 0 is answered for it.
  return angle >= 2 * std::numbers::pi ? 0 : angle;
}

MvVector MvVector::perpend() const {
  const MvVector n = normal();
  if (n == MvVector()) return {};
  // The arbitrary-axis rule: near the world Z axis the X axis comes from world Y, else from Z.
  const MvVector ax = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? kYAxis.cross(n) : kZAxis.cross(n);
  // For n = (0, 0, 1) the product is Y x Z = (1, 0, 0).
  return ax.normal();
}

bool MvVector::isEqualTo(const MvVector& v, const MvTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}

bool MvVector::isParallelTo(const MvVector& v, const MvTol& tol) const {
  const MvVector a = normal(), b = v.normal();
  if (a == MvVector() || b == MvVector()) return false;
  // The length is the sine of the angle between them, so opposite directions count as parallel
  // too.
  return a.cross(b).length() <= tol.equalVector();
}

MvVector& MvVector::transformBy(const MvMatrix& m) {
  // The old coordinates are needed for all three rows. The matrix's translation column is left
  // out, since a direction does not move.
  const MvVector v = *this;
  x = m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z;
  y = m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z;
  z = m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z;
  return *this;
}

MvPoint& MvPoint::transformBy(const MvMatrix& m) {
  const MvPoint p = *this;
  double out[4];
  for (int r = 0; r < 4; ++r) out[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3);
  // A projective matrix divides by the fourth coordinate; the point keeps w = 1.
  const double w = out[3] != 0 ? out[3] : 1;
  x = out[0] / w;
  y = out[1] / w;
  z = out[2] / w;
  return *this;
}

void MvExtents::addPoint(const MvPoint& p) {
  if (!m_valid) {
    m_min = m_max = p;
    m_valid = true;
    return;
  }
  m_min = MvPoint(std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z));
  m_max = MvPoint(std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z));
}

void MvExtents::addExtents(const MvExtents& e) {
  // An empty box still holds corners at the origin, which must not be added.
  if (!e.m_valid) return;
  addPoint(e.m_min);
  addPoint(e.m_max);
}

bool MvExtents::contains(const MvPoint& p, const MvTol& tol) const {
  const double t = tol.equalPoint();
  return m_valid && p.x >= m_min.x - t && p.y >= m_min.y - t && p.z >= m_min.z - t && p.x <= m_max.x + t &&
         p.y <= m_max.y + t && p.z <= m_max.z + t;
}
