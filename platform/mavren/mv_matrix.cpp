/*
 * Builds and combines 4x4 transforms and keeps planes and coordinate systems in usable form. The
 * factory methods start from an identity matrix and overwrite only the cells they need, so the
 * bottom row stays 0 0 0 1. Rotation and scaling about a center are products of such matrices,
 * where the rightmost factor acts first. Failures come back as nonzero codes or a neutral result,
 * not as exceptions raised here.
 */
#include "mavren/mv_matrix.h"

#include <algorithm>
#include <cstring>

#include "mavren/mv_system.h"

const MvMatrix MvMatrix::kIdentity;

MvMatrix::MvMatrix(const double* rowMajor) { std::memcpy(m_e, rowMajor, sizeof m_e); }

MvMatrix& MvMatrix::setToIdentity() {
  // The diagonal of a 4x4 array stored row by row sits at indices 0, 5, 10 and 15, the multiples
  // of 5.
  for (int i = 0; i < 16; ++i) m_e[i] = i % 5 == 0 ? 1 : 0;
  return *this;
}

// Tolerance 0 makes this an exact test: an element off by 1e-16 from zero already fails it.
bool MvMatrix::isIdentity() const { return isEqualTo(kIdentity, 0); }

bool MvMatrix::isFinite() const {
  return std::all_of(m_e, m_e + 16, [](double v) { return std::isfinite(v); });
}

MvMatrix MvMatrix::operator*(const MvMatrix& m) const {
  MvMatrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(r, k) * m(k, c);
      out(r, c) = s;
    }
  return out;
}

int MvMatrix::inverse(MvMatrix& out) const {
  if (!isFinite()) return 1;
  // Gauss-Jordan with partial pivoting on [A | I].
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? (*this)(r, c) : (c - 4 == r ? 1 : 0);
  double scale = 0;
  for (double v : m_e) scale = std::max(scale, std::fabs(v));
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // The limit is relative to the largest element, so uniformly tiny matrices still invert. With
    // <=, an all-zero matrix (scale 0) is also refused.
    if (std::fabs(a[pivot][c]) <= 1e-14 * scale) return 1;
    if (pivot != c) std::swap(a[pivot], a[c]);
    const double p = a[c][c];
    for (double& v : a[c]) v /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c || a[r][c] == 0) continue;
      // Copied first, because the loop overwrites a[r][c] at k == c while later columns still need
      // the factor.
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  // Written only once all four pivots have passed, so a failure leaves out unchanged and out may
  // be this very matrix.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = a[r][c + 4];
  return 0;
}

bool MvMatrix::isEqualTo(const MvMatrix& m, double tol) const {
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(m_e[i] - m.m_e[i]) <= tol)) return false;
  return true;
}

MvMatrix MvMatrix::translation(const MvVector& v) {
  MvMatrix m;
  m(0, 3) = v.x;
  m(1, 3) = v.y;
  m(2, 3) = v.z;
  return m;
}

MvMatrix MvMatrix::rotation(double angle, const MvVector& axis, const MvPoint& center) {
  MvMatrix m;
  // The images of the unit axes are the columns.
  MvVector cols[3] = {MvVector::kXAxis, MvVector::kYAxis, MvVector::kZAxis};
  for (MvVector& c : cols)
    if (c.rotate(angle, axis) != 0) return m;
  for (int c = 0; c < 3; ++c) {
    m(0, c) = cols[c].x;
    m(1, c) = cols[c].y;
    m(2, c) = cols[c].z;
  }
  // Moves center to the origin, turns, then moves back, so center itself stays fixed.
  return translation(center.asVector()) * m * translation(-center.asVector());
}

MvMatrix MvMatrix::scaling(double factor, const MvPoint& center) {
  MvMatrix m;
  // Element (3, 3) stays 1. Factor 2 about (1, 0, 0) takes x = 3 to 2, then 4, then 5.
  for (int i = 0; i < 3; ++i) m(i, i) = factor;
  return translation(center.asVector()) * m * translation(-center.asVector());
}

MvMatrix MvMatrix::coordSystem(const MvPoint& origin, const MvVector& x, const MvVector& y, const MvVector& z) {
  MvMatrix m;
  const MvVector axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    m(0, c) = axes[c].x;
    m(1, c) = axes[c].y;
    m(2, c) = axes[c].z;
  }
  m(0, 3) = origin.x;
  m(1, 3) = origin.y;
  m(2, 3) = origin.z;
  return m;
}

int MvPlane::set(double a, double b, double c, double d) {
  const MvVector n(a, b, c);
  const double len = n.length();
  // Checked before any member is assigned, so a refused call keeps the old plane.
  if (!std::isfinite(d) || !std::isfinite(len) || len <= MvSystem::tolerance().equalPoint()) return 3;
  m_a = a / len;
  m_b = b / len;
  m_c = c / len;
  // d is divided too, so the plane stays the same: (0, 0, 2, -10) becomes (0, 0, 1, -5), still z =
  // 5.
  m_d = d / len;
  return 0;
}

int MvPlane::set(const MvPoint& point, const MvVector& normal) {
  if (!point.isFinite()) return 3;
  MvVector n = normal;
  if (n.normalize() != 0) return 3;
  return set(n.x, n.y, n.z, -n.dot(point.asVector()));
}

void MvPlane::getCoefficients(double& a, double& b, double& c, double& d) const {
  a = m_a;
  b = m_b;
  c = m_c;
  d = m_d;
}

MvCoSystem MvCoSystem::ofNormal(const MvPoint& origin, const MvVector& normal) {
  const MvVector z = normal.normal();
  if (z == MvVector()) return MvCoSystem(origin, MvVector::kXAxis, MvVector::kYAxis, MvVector::kZAxis);
  const MvVector x = z.perpend();
  // The order z cross x gives the y axis of a right-handed system; x cross z would flip it.
  return MvCoSystem(origin, x, z.cross(x), z);
}
