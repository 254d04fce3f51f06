// The framework's 4x4 matrices, planes and coordinate systems. A matrix keeps its 16 reals row
// by row (element (r, c) at 4r + c), the order of the host geometry library's matrices, and maps
// a point p (a column vector) to M p.
#pragma once

#include "mavren/mv_vector.h"

class MvMatrix {
 public:
  MvMatrix() { setToIdentity(); }
  // From 16 reals, row by row.
  explicit MvMatrix(const double* rowMajor);
  static const MvMatrix kIdentity;

  double operator()(int r, int c) const { return m_e[4 * r + c]; }
  double& operator()(int r, int c) { return m_e[4 * r + c]; }
  const double* data() const { return m_e; }
  MvMatrix& setToIdentity();
  bool isIdentity() const;
  bool isFinite() const;

  MvMatrix operator*(const MvMatrix& m) const;
  // this = this * right (right applies first).
  MvMatrix& postMultBy(const MvMatrix& right) { return *this = *this * right; }
  MvMatrix& preMultBy(const MvMatrix& left) { return *this = left * *this; }
  // The inverse into out: 0, or 1 (out unchanged) for a singular or non-finite matrix.
  int inverse(MvMatrix& out) const;
  bool isEqualTo(const MvMatrix& m, double tol) const;

  static MvMatrix translation(const MvVector& v);
  // Turns by angle about the axis through center; the identity for a zero axis.
  static MvMatrix rotation(double angle, const MvVector& axis, const MvPoint& center = MvPoint::kOrigin);
  static MvMatrix scaling(double factor, const MvPoint& center = MvPoint::kOrigin);
  // Maps the coordinate system's own coordinates to world: the axes are the columns.
  static MvMatrix coordSystem(const MvPoint& origin, const MvVector& x, const MvVector& y, const MvVector& z);

 private:
  double m_e[16];
};

// A plane a*x + b*y + c*z + d = 0, kept with a unit normal (a, b, c).
class MvPlane {
 public:
  // The world XY plane.
  MvPlane() = default;
  // The coefficients are scaled so that (a, b, c) is of length 1.
  MvPlane(double a, double b, double c, double d) { set(a, b, c, d); }
  MvPlane(const MvPoint& point, const MvVector& normal) { set(point, normal); }
  // 0, or 3 (the plane unchanged) for a zero or non-finite normal or a non-finite value.
  int set(double a, double b, double c, double d);
  int set(const MvPoint& point, const MvVector& normal);
  void getCoefficients(double& a, double& b, double& c, double& d) const;
  MvVector normal() const { return {m_a, m_b, m_c}; }
  // The point of the plane nearest to the origin.
  MvPoint pointOnPlane() const { return MvPoint::kOrigin + normal() * -m_d; }
  // Positive on the side the normal points to.
  double signedDistanceTo(const MvPoint& p) const { return m_a * p.x + m_b * p.y + m_c * p.z + m_d; }
  bool isOn(const MvPoint& p, const MvTol& tol) const { return std::fabs(signedDistanceTo(p)) <= tol.equalPoint(); }

 private:
  double m_a = 0, m_b = 0, m_c = 1, m_d = 0;
};

// A coordinate system: an origin and three axes (not necessarily unit or orthogonal).
class MvCoSystem {
 public:
  MvCoSystem() = default;
  MvCoSystem(const MvPoint& origin, const MvVector& x, const MvVector& y, const MvVector& z)
      : m_origin(origin), m_x(x), m_y(y), m_z(z) {}
  // The right-handed system of a plane by the arbitrary-axis rule of its normal; the world
  // system for a zero normal.
  static MvCoSystem ofNormal(const MvPoint& origin, const MvVector& normal);
  const MvPoint& origin() const { return m_origin; }
  const MvVector& xAxis() const { return m_x; }
  const MvVector& yAxis() const { return m_y; }
  const MvVector& zAxis() const { return m_z; }
  // From the system's coordinates to world.
  MvMatrix toWorld() const { return MvMatrix::coordSystem(m_origin, m_x, m_y, m_z); }

 private:
  MvPoint m_origin;
  MvVector m_x = MvVector::kXAxis, m_y = MvVector::kYAxis, m_z = MvVector::kZAxis;
};
