// An unbounded plane: a point on it and its unit normal, or the coefficients of
// a*x + b*y + c*z + d = 0 (a, b, c the unit normal).
#pragma once

#include "korvane/ge/kvge.h"

class KvGePlane {
 public:
  // The world XY plane.
  KvGePlane() = default;
  // A normal of zero length (or values that are not finite) leave the world XY plane.
  KvGePlane(const KvGePoint3d& point, const KvGeVector3d& normal) { set(point, normal); }
  KvGePlane(double a, double b, double c, double d) { set(a, b, c, d); }
  static const KvGePlane kXYPlane;

  // False (and the plane unchanged) for a normal of zero length or values that are not finite.
  bool set(const KvGePoint3d& point, const KvGeVector3d& normal);
  bool set(double a, double b, double c, double d);
  void getCoefficients(double& a, double& b, double& c, double& d) const;

  // The point of the plane nearest to the origin.
  KvGePoint3d pointOnPlane() const { return m_point; }
  KvGeVector3d normal() const { return m_normal; }
  // Positive on the side the normal points to.
  double signedDistanceTo(const KvGePoint3d& p) const { return (p - m_point).dotProduct(m_normal); }
  double distanceTo(const KvGePoint3d& p) const;
  bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const;
  KvGePoint3d closestPointTo(const KvGePoint3d& p) const { return p - m_normal * signedDistanceTo(p); }
  // The same plane with the same normal: the normals agree within the vector tolerance and the
  // point of one lies on the other within the point tolerance. (A plane with the opposite
  // normal is another plane here.)
  bool isEqualTo(const KvGePlane& other, const KvGeTol& tol = KvGeContext::gTol) const;
  // Axes in the plane by the arbitrary-axis rule of its normal, for plane coordinates.
  void getCoordSystem(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const;
  KvGePlane& transformBy(const KvGeMatrix3d& m);

 private:
  KvGePoint3d m_point;
  KvGeVector3d m_normal{0, 0, 1};
};
