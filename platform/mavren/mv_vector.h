// The framework's points, vectors, tolerances and extents. Plain values: every operation on
// them is total (no exceptions); what can fail (normalising a zero vector) answers a status,
// 0 for success, as the framework's operations do.
#pragma once

#include <cmath>

class MvMatrix;

// Tolerances of a comparison: two points are equal within equalPoint of each other, two
// directions within equalVector of each other's unit vectors.
class MvTol {
 public:
  MvTol() = default;
  MvTol(double equalPoint, double equalVector) : m_point(equalPoint), m_vector(equalVector) {}
  double equalPoint() const { return m_point; }
  double equalVector() const { return m_vector; }
  void setEqualPoint(double t) { m_point = t; }
  void setEqualVector(double t) { m_vector = t; }

 private:
  double m_point = 1e-10;
  double m_vector = 1e-12;
};

class MvVector {
 public:
  double x = 0, y = 0, z = 0;
  MvVector() = default;
  MvVector(double xx, double yy, double zz = 0) : x(xx), y(yy), z(zz) {}
  // The zero vector: adding it changes nothing.
  static const MvVector kIdentity;
  static const MvVector kXAxis, kYAxis, kZAxis;

  double length() const { return std::sqrt(x * x + y * y + z * z); }
  bool isZeroLength(const MvTol& tol) const { return length() <= tol.equalPoint(); }
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
  // Makes this vector of length 1: 0, or 1 (unchanged) for a zero-length or non-finite vector.
  int normalize(const MvTol& tol);
  int normalize();
  // This vector's unit vector, or the zero vector.
  MvVector normal() const;
  double dot(const MvVector& v) const { return x * v.x + y * v.y + z * v.z; }
  MvVector cross(const MvVector& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
  // Turns this vector by angle (radians, counter-clockwise looking against the axis) about the
  // axis through the origin; 1 (unchanged) for a zero-length axis.
  int rotate(double angle, const MvVector& axis);
  // The angle, 0 to 2 pi, that turns this vector onto v about the normal (counter-clockwise
  // seen from the side the normal points to), both projected into the normal's plane.
  double dirAngleTo(const MvVector& v, const MvVector& normal) const;
  // A unit vector perpendicular to this one, by the arbitrary-axis rule (the X axis of the
  // plane this vector is the normal of); the zero vector for a zero-length vector.
  MvVector perpend() const;
  bool isEqualTo(const MvVector& v, const MvTol& tol) const;
  bool isParallelTo(const MvVector& v, const MvTol& tol) const;
  MvVector& transformBy(const MvMatrix& m);

  MvVector operator+(const MvVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  MvVector operator-(const MvVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  MvVector operator-() const { return {-x, -y, -z}; }
  MvVector operator*(double s) const { return {x * s, y * s, z * s}; }
  MvVector operator/(double s) const { return {x / s, y / s, z / s}; }
  MvVector& operator+=(const MvVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
  MvVector& operator-=(const MvVector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  MvVector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const MvVector& v) const { return x == v.x && y == v.y && z == v.z; }
};

inline MvVector operator*(double s, const MvVector& v) { return v * s; }

// A point; its fourth (homogeneous) coordinate is always 1.
class MvPoint {
 public:
  double x = 0, y = 0, z = 0, w = 1;
  MvPoint() = default;
  MvPoint(double xx, double yy, double zz = 0) : x(xx), y(yy), z(zz) {}
  static const MvPoint kOrigin;

  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
  double distanceTo(const MvPoint& p) const { return (*this - p).length(); }
  bool isEqualTo(const MvPoint& p, const MvTol& tol) const { return distanceTo(p) <= tol.equalPoint(); }
  MvPoint& transformBy(const MvMatrix& m);
  MvVector asVector() const { return {x, y, z}; }

  MvVector operator-(const MvPoint& p) const { return {x - p.x, y - p.y, z - p.z}; }
  MvPoint operator+(const MvVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  MvPoint operator-(const MvVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  MvPoint& operator+=(const MvVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
  bool operator==(const MvPoint& p) const { return x == p.x && y == p.y && z == p.z; }
};

// An axis-aligned box; empty until a point is added.
class MvExtents {
 public:
  MvExtents() = default;
  MvExtents(const MvPoint& a, const MvPoint& b) { addPoint(a); addPoint(b); }
  bool isValid() const { return m_valid; }
  const MvPoint& minPoint() const { return m_min; }
  const MvPoint& maxPoint() const { return m_max; }
  void addPoint(const MvPoint& p);
  void addExtents(const MvExtents& e);
  bool contains(const MvPoint& p, const MvTol& tol) const;

 private:
  bool m_valid = false;
  MvPoint m_min, m_max;
};
