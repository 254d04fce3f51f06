// The framework's neutral lines, circles, arcs and ellipses. Parameters: a line's is the
// distance from its start (a construction line's and a ray's from the base point along the unit
// direction); a circle's and an arc's the angle from the reference direction (the arc's start
// vector, the circle's X axis of its plane by the arbitrary-axis rule) counter-clockwise about
// the normal; an ellipse's and an elliptical arc's the parametric angle from the major axis (an
// arc's range may reach beyond 2 pi).
#pragma once

#include "mavren/mv_db_entity.h"

class MvDbLine : public MvCloneable<MvDbLine, MvDbCurve> {
 public:
  MvDbLine() = default;
  MvDbLine(const MvPoint& start, const MvPoint& end) : m_start(start), m_end(end) {}
  const MvPoint& startPoint() const { return m_start; }
  const MvPoint& endPoint() const { return m_end; }
  void setStartPoint(const MvPoint& p) { m_start = p; }
  void setEndPoint(const MvPoint& p) { m_end = p; }

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;
  int getPlane(MvPlane& plane) const override;
  bool isClosed() const override { return false; }
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;

 private:
  MvPoint m_start, m_end;
};

// A line through a base point along a unit direction: endless both ways (MvDbXLine) or from
// the base point on (MvDbRay).
class MvDbLinearCurve : public MvDbCurve {
 public:
  const MvPoint& basePoint() const { return m_base; }
  const MvVector& direction() const { return m_dir; }
  void setBasePoint(const MvPoint& p) { m_base = p; }
  // 3 (unchanged) for a zero-length direction.
  int setDirection(const MvVector& v);

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents&) const override { return 1; }
  int getPlane(MvPlane& plane) const override;
  bool isClosed() const override { return false; }
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;
  int getStartPoint(MvPoint& p) const override;
  int getEndPoint(MvPoint&) const override { return 1; }

 protected:
  MvDbLinearCurve() = default;
  MvDbLinearCurve(const MvPoint& base, const MvVector& direction, bool fromBaseOnly);

 private:
  MvPoint m_base;
  MvVector m_dir = MvVector::kXAxis;
  bool m_fromBaseOnly = false;
};

class MvDbXLine : public MvCloneable<MvDbXLine, MvDbLinearCurve> {
 public:
  MvDbXLine() = default;
  MvDbXLine(const MvPoint& base, const MvVector& direction) : MvCloneable(base, direction, false) {}
};

class MvDbRay : public MvCloneable<MvDbRay, MvDbLinearCurve> {
 public:
  MvDbRay() : MvCloneable(MvPoint(), MvVector::kXAxis, true) {}
  MvDbRay(const MvPoint& base, const MvVector& direction) : MvCloneable(base, direction, true) {}
};

// Circles and circular arcs: a center, a radius and a unit normal.
class MvDbCircularCurve : public MvDbCurve {
 public:
  const MvPoint& center() const { return m_center; }
  double radius() const { return m_radius; }
  const MvVector& normal() const { return m_normal; }
  void setCenter(const MvPoint& p) { m_center = p; }
  // 3 (unchanged) for a radius that is not positive and finite.
  int setRadius(double r);

  int getGeomExtents(MvExtents& ext) const override;
  int getPlane(MvPlane& plane) const override;
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;

 protected:
  MvDbCircularCurve() = default;
  // The direction of parameter 0 and the angle the curve spans.
  virtual MvVector reference() const = 0;
  virtual double sweep() const = 0;
  // Moves center, radius and normal; false (unchanged) for a matrix that is not conformal.
  bool transformFrame(const MvMatrix& m);
  MvPoint m_center;
  double m_radius = 1;
  MvVector m_normal = MvVector::kZAxis;
};

class MvDbCircle : public MvCloneable<MvDbCircle, MvDbCircularCurve> {
 public:
  MvDbCircle() = default;
  // Invalid values leave the defaults (unit circle about the origin in the XY plane).
  MvDbCircle(const MvPoint& center, double radius, const MvVector& normal = MvVector::kZAxis);
  // 3 (unchanged) for a zero-length normal.
  int setNormal(const MvVector& n);
  int transformBy(const MvMatrix& m) override { return transformFrame(m) ? 0 : 1; }
  bool isClosed() const override { return true; }

 protected:
  MvVector reference() const override { return m_normal.perpend(); }
  double sweep() const override;
};

// A circular arc counter-clockwise about its normal from its start vector to its end vector
// (unit directions from the center in its plane; equal vectors make a full turn).
class MvDbArc : public MvCloneable<MvDbArc, MvDbCircularCurve> {
 public:
  MvDbArc() = default;
  MvDbArc(const MvPoint& center, double radius, const MvVector& startVector, const MvVector& endVector,
          const MvVector& normal = MvVector::kZAxis);
  const MvVector& startVector() const { return m_startVector; }
  const MvVector& endVector() const { return m_endVector; }
  // 3 (unchanged) for a zero normal or vectors that do not lie off the normal.
  int set(const MvPoint& center, double radius, const MvVector& startVector, const MvVector& endVector,
          const MvVector& normal);
  int transformBy(const MvMatrix& m) override;
  bool isClosed() const override { return false; }

 protected:
  MvVector reference() const override { return m_startVector; }
  double sweep() const override;

 private:
  MvVector m_startVector = MvVector::kXAxis, m_endVector = MvVector::kYAxis;
};

// Ellipses and elliptical arcs: a center, a unit major axis perpendicular to the unit normal,
// and the two radii as given (the "minor" one may be the larger: the curve's longer axis is then
// normal x major axis).
class MvDbEllipticCurve : public MvDbCurve {
 public:
  const MvPoint& center() const { return m_center; }
  const MvVector& majorAxis() const { return m_major; }
  MvVector minorAxis() const { return m_normal.cross(m_major); }
  double majorRadius() const { return m_majorRadius; }
  double minorRadius() const { return m_minorRadius; }
  double radiusRatio() const { return m_minorRadius / m_majorRadius; }
  const MvVector& normal() const { return m_normal; }

  int getPlane(MvPlane& plane) const override;
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;
  int getGeomExtents(MvExtents& ext) const override;

 protected:
  MvDbEllipticCurve() = default;
  // 3 (unchanged) for a zero normal, an axis along the normal, or radii that are not positive
  // and finite.
  int setFrame(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
               const MvVector& normal);
  bool transformFrame(const MvMatrix& m);
  // The parametric angle of a direction from the center, 0 to 2 pi.
  double paramOf(const MvVector& v) const;
  // The parameters of the ends (0 and 2 pi for a full ellipse).
  virtual void limits(double& start, double& end) const = 0;
  MvPoint m_center;
  MvVector m_major = MvVector::kXAxis;
  double m_majorRadius = 1, m_minorRadius = 1;
  MvVector m_normal = MvVector::kZAxis;
};

class MvDbEllipse : public MvCloneable<MvDbEllipse, MvDbEllipticCurve> {
 public:
  MvDbEllipse() = default;
  // Invalid values leave the defaults (unit circle about the origin in the XY plane).
  MvDbEllipse(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
              const MvVector& normal = MvVector::kZAxis) {
    setFrame(center, majorAxis, majorRadius, minorRadius, normal);
  }
  int set(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
          const MvVector& normal) {
    return setFrame(center, majorAxis, majorRadius, minorRadius, normal);
  }
  int transformBy(const MvMatrix& m) override { return transformFrame(m) ? 0 : 1; }
  bool isClosed() const override { return true; }

 protected:
  void limits(double& start, double& end) const override;
};

// An elliptical arc counter-clockwise about the normal from its start vector to its end vector
// (directions from the center; equal directions make a full turn).
class MvDbEllArc : public MvCloneable<MvDbEllArc, MvDbEllipticCurve> {
 public:
  MvDbEllArc() = default;
  MvDbEllArc(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
             const MvVector& startVector, const MvVector& endVector, const MvVector& normal = MvVector::kZAxis);
  const MvVector& startVector() const { return m_startVector; }
  const MvVector& endVector() const { return m_endVector; }
  // 3 (unchanged) for a frame as the ellipse refuses it or vectors along the normal.
  int set(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
          const MvVector& startVector, const MvVector& endVector, const MvVector& normal);
  int transformBy(const MvMatrix& m) override;
  bool isClosed() const override { return false; }

 protected:
  void limits(double& start, double& end) const override;

 private:
  MvVector m_startVector = MvVector::kXAxis, m_endVector = MvVector::kYAxis;
};
