// Curves of the host geometry library: straight lines (infinite lines and segments) and circular
// arcs in 3D. Comparisons take a tolerance (KvGeTol, the global one by default).
//
// A circular arc lies in the plane through its centre with its normal. Angles are measured from
// the reference vector (a unit vector in the plane) counter-clockwise about the normal; the arc
// runs from the start angle to the end angle (0 <= start < end, end - start at most 2 pi). A
// full circle runs from 0 to 2 pi.
#pragma once

#include "korvane/ge/kvge.h"

// Kinds of geometry entities, for the kind tests of code that holds them by their base class.
namespace KvGe {
enum EntityId { kEntity3d, kPointEnt3d, kPosition3d, kCurve3d, kLinearEnt3d, kLine3d, kLineSeg3d, kRay3d, kCircArc3d };
}

// The root of the 3D geometry entities: a kind (type, isKindOf) and a copy on the heap.
class KvGeEntity3d {
 public:
  virtual ~KvGeEntity3d() = default;
  virtual KvGe::EntityId type() const = 0;
  // Whether the entity is of the kind or of a kind derived from it.
  bool isKindOf(KvGe::EntityId kind) const;
  // A heap copy the caller deletes.
  virtual KvGeEntity3d* copy() const = 0;
  virtual bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const = 0;
};

// A single point as a geometry entity.
class KvGePosition3d : public KvGeEntity3d {
 public:
  KvGePosition3d() = default;
  explicit KvGePosition3d(const KvGePoint3d& p) : m_point(p) {}
  KvGePosition3d(double x, double y, double z) : m_point(x, y, z) {}
  KvGe::EntityId type() const override { return KvGe::kPosition3d; }
  KvGeEntity3d* copy() const override { return new KvGePosition3d(*this); }
  KvGePoint3d point3d() const { return m_point; }
  KvGePosition3d& set(const KvGePoint3d& p) {
    m_point = p;
    return *this;
  }
  bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override {
    return m_point.isEqualTo(p, tol);
  }

 private:
  KvGePoint3d m_point;
};

// A curve: the point of it closest to a given point is what object snaps need of it.
class KvGeCurve3d : public KvGeEntity3d {
 public:
  virtual KvGePoint3d closestPointTo(const KvGePoint3d& p) const = 0;
  double distanceTo(const KvGePoint3d& p) const { return p.distanceTo(closestPointTo(p)); }
};

class KvGeLinearEnt3d : public KvGeCurve3d {
 public:
  KvGe::EntityId type() const override { return KvGe::kLinearEnt3d; }
  KvGePoint3d pointOnLine() const { return m_point; }
  // The unit direction (zero for a degenerate entity).
  KvGeVector3d direction() const { return m_dir; }
  // The point of the entity closest to p (an end point when the foot lies outside a segment).
  KvGePoint3d closestPointTo(const KvGePoint3d& p) const override;
  bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isParallelTo(const KvGeLinearEnt3d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  // The one point both entities share; false for parallel or skew entities, or a crossing
  // outside a segment.
  bool intersectWith(const KvGeLinearEnt3d& other, KvGePoint3d& point, const KvGeTol& tol = KvGeContext::gTol) const;
  // Parameter of the foot of p along the unit direction from pointOnLine.
  double paramOf(const KvGePoint3d& p) const { return (p - m_point).dotProduct(m_dir); }
  // Whether a parameter lies on the entity (within the tolerance at a segment's ends).
  virtual bool isInRange(double param, const KvGeTol& tol = KvGeContext::gTol) const {
    (void)param;
    (void)tol;
    return true;
  }

 protected:
  virtual double clampParam(double param) const { return param; }
  KvGePoint3d m_point;
  KvGeVector3d m_dir;
};

// An infinite line through a point.
class KvGeLine3d : public KvGeLinearEnt3d {
 public:
  KvGeLine3d() : KvGeLine3d(KvGePoint3d::kOrigin, KvGeVector3d::kXAxis) {}
  KvGeLine3d(const KvGePoint3d& point, const KvGeVector3d& direction) { set(point, direction); }
  KvGeLine3d(const KvGePoint3d& p1, const KvGePoint3d& p2) { set(p1, p2); }
  KvGeLine3d& set(const KvGePoint3d& point, const KvGeVector3d& direction);
  KvGeLine3d& set(const KvGePoint3d& p1, const KvGePoint3d& p2) { return set(p1, p2 - p1); }
  KvGe::EntityId type() const override { return KvGe::kLine3d; }
  KvGeEntity3d* copy() const override { return new KvGeLine3d(*this); }
};

// A half line from its base point along its direction.
class KvGeRay3d : public KvGeLinearEnt3d {
 public:
  KvGeRay3d() : KvGeRay3d(KvGePoint3d::kOrigin, KvGeVector3d::kXAxis) {}
  KvGeRay3d(const KvGePoint3d& base, const KvGeVector3d& direction) { set(base, direction); }
  KvGeRay3d(const KvGePoint3d& base, const KvGePoint3d& through) { set(base, through - base); }
  KvGeRay3d& set(const KvGePoint3d& base, const KvGeVector3d& direction);
  KvGePoint3d basePoint() const { return m_point; }
  KvGe::EntityId type() const override { return KvGe::kRay3d; }
  KvGeEntity3d* copy() const override { return new KvGeRay3d(*this); }
  bool isInRange(double param, const KvGeTol& tol = KvGeContext::gTol) const override {
    return param >= -tol.equalPoint();
  }

 protected:
  double clampParam(double param) const override { return param < 0.0 ? 0.0 : param; }
};

// The segment between two points.
class KvGeLineSeg3d : public KvGeLinearEnt3d {
 public:
  KvGeLineSeg3d() : KvGeLineSeg3d(KvGePoint3d::kOrigin, KvGePoint3d(1, 0, 0)) {}
  KvGeLineSeg3d(const KvGePoint3d& start, const KvGePoint3d& end) { set(start, end); }
  KvGeLineSeg3d& set(const KvGePoint3d& start, const KvGePoint3d& end);
  KvGePoint3d startPoint() const { return m_point; }
  KvGePoint3d endPoint() const { return m_end; }
  KvGePoint3d midPoint() const { return m_point + (m_end - m_point) * 0.5; }
  double length() const { return m_length; }
  bool isInRange(double param, const KvGeTol& tol = KvGeContext::gTol) const override;
  KvGe::EntityId type() const override { return KvGe::kLineSeg3d; }
  KvGeEntity3d* copy() const override { return new KvGeLineSeg3d(*this); }

 protected:
  double clampParam(double param) const override;

 private:
  KvGePoint3d m_end;
  double m_length = 0;
};

class KvGeCircArc3d : public KvGeCurve3d {
 public:
  KvGe::EntityId type() const override { return KvGe::kCircArc3d; }
  KvGeEntity3d* copy() const override { return new KvGeCircArc3d(*this); }
  KvGeCircArc3d() { set(KvGePoint3d::kOrigin, KvGeVector3d::kZAxis, 1.0); }
  // A full circle; the reference vector follows the arbitrary-axis rule of the normal.
  KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, double radius) { set(center, normal, radius); }
  KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec, double radius,
                double startAngle, double endAngle) {
    set(center, normal, refVec, radius, startAngle, endAngle);
  }
  KvGeCircArc3d& set(const KvGePoint3d& center, const KvGeVector3d& normal, double radius);
  // The reference vector is projected into the plane and normalised; the angles are brought
  // into the arc's convention (an end at or before the start adds a turn).
  KvGeCircArc3d& set(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec,
                     double radius, double startAngle, double endAngle);
  // The arc from p1 through p2 to p3; false (and unchanged) when the points lie on one line or
  // two of them coincide.
  bool set(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3,
           const KvGeTol& tol = KvGeContext::gTol);

  KvGePoint3d center() const { return m_center; }
  KvGeVector3d normal() const { return m_normal; }
  KvGeVector3d refVec() const { return m_ref; }
  double radius() const { return m_radius; }
  double startAng() const { return m_start; }
  double endAng() const { return m_end; }
  KvGePoint3d startPoint() const { return evalPoint(m_start); }
  KvGePoint3d endPoint() const { return evalPoint(m_end); }
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const;
  // The point at an angle of the arc's convention.
  KvGePoint3d evalPoint(double angle) const;
  // The angle of a point's direction from the centre (projected into the plane), 0 to 2 pi.
  double angleOf(const KvGePoint3d& p) const;
  // Whether the angle lies within the arc (within the tolerance, measured along the circle).
  bool isInRange(double angle, const KvGeTol& tol = KvGeContext::gTol) const;

  // On the circle's plane, at the radius from the centre, within the arc.
  bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  // The point of the arc closest to p.
  KvGePoint3d closestPointTo(const KvGePoint3d& p) const override;
  // The tangent line at a point on the arc; false when the point is not on it.
  bool tangent(const KvGePoint3d& p, KvGeLine3d& line, const KvGeTol& tol = KvGeContext::gTol) const;
  // The points the arc shares with a straight line or segment (count 0, 1 or 2). A line in the
  // arc's plane meets the circle; one crossing the plane meets it at most at the crossing.
  bool intersectWith(const KvGeLinearEnt3d& line, int& count, KvGePoint3d& p1, KvGePoint3d& p2,
                     const KvGeTol& tol = KvGeContext::gTol) const;

 private:
  KvGePoint3d m_center;
  KvGeVector3d m_normal{0, 0, 1};
  KvGeVector3d m_ref{1, 0, 0};
  double m_radius = 1;
  double m_start = 0;
  double m_end = 6.283185307179586;
};
