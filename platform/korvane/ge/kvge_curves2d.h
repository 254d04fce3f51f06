// Curves in the plane of the host geometry library: straight lines (infinite lines, rays,
// segments), circular arcs and elliptical arcs. They answer what curves in space answer (see
// kvge_curves.h), with the same parameters.
//
// A circular arc in the plane turns counter-clockwise from its reference vector, or clockwise
// when it is a clockwise arc: its point at the angle t is center + radius * (ref cos t + s ref'
// sin t) with ref' the reference vector turned a quarter counter-clockwise and s = 1, or -1 for a
// clockwise arc. An elliptical arc turns from its major towards its minor axis (clockwise when
// the minor axis lies clockwise of the major one); its axes need not be perpendicular.
#pragma once

#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_interval.h"

class KvGeEntity2d {
 public:
  virtual ~KvGeEntity2d() = default;
  virtual KvGe::EntityId type() const = 0;
  bool isKindOf(KvGe::EntityId kind) const { return KvGe::isKindOf(type(), kind); }
  // A heap copy the caller deletes.
  virtual KvGeEntity2d* copy() const = 0;
  virtual bool isOn(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  // As KvGeEntity3d::transformBy.
  virtual bool transformBy(const KvGeMatrix2d& m) = 0;
};

class KvGeCurve2d : public KvGeEntity2d {
 public:
  virtual KvGeInterval getInterval() const = 0;
  void getInterval(KvGeInterval& interval) const { interval = getInterval(); }
  virtual KvGePoint2d evalPoint(double param) const = 0;
  virtual KvGePoint2d evalPoint(double param, int numDeriv, KvGeVector2dArray& derivatives) const = 0;
  bool hasStartPoint(KvGePoint2d& p) const;
  bool hasEndPoint(KvGePoint2d& p) const;
  virtual double paramOf(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  KvGePoint2d closestPointTo(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const {
    return evalPoint(paramOf(p, tol));
  }
  double distanceTo(const KvGePoint2d& p) const { return p.distanceTo(closestPointTo(p)); }
  bool isOn(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isOn(const KvGePoint2d& p, double& param, const KvGeTol& tol = KvGeContext::gTol) const;
  virtual bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const;
  // To a point (kPosition2d) or a straight segment (kLineSeg2d).
  virtual bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  bool isDegenerate(const KvGeTol& tol = KvGeContext::gTol) const {
    KvGe::EntityId kind;
    return isDegenerate(kind, tol);
  }
  virtual double length(double fromParam, double toParam, double tol = 1e-10) const;
  double length() const;
};

class KvGeLinearEnt2d : public KvGeCurve2d {
 public:
  KvGe::EntityId type() const override { return KvGe::kLinearEnt2d; }
  KvGePoint2d pointOnLine() const { return m_point; }
  KvGeVector2d direction() const { return m_dir; }
  bool isParallelTo(const KvGeLinearEnt2d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  // The one point both entities share; false for parallel entities, or a crossing outside a
  // segment or behind a ray.
  bool intersectWith(const KvGeLinearEnt2d& other, KvGePoint2d& point, const KvGeTol& tol = KvGeContext::gTol) const;
  bool isInRange(double param, const KvGeTol& tol = KvGeContext::gTol) const;

  KvGePoint2d evalPoint(double param) const override { return m_point + m_dir * param; }
  KvGePoint2d evalPoint(double param, int numDeriv, KvGeVector2dArray& derivatives) const override;
  double paramOf(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& = KvGeContext::gTol) const override { return false; }
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve2d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve2d::length;

 protected:
  void setLine(const KvGePoint2d& point, const KvGeVector2d& direction);
  KvGePoint2d m_point;
  KvGeVector2d m_dir;
};

class KvGeLine2d : public KvGeLinearEnt2d {
 public:
  KvGeLine2d() : KvGeLine2d(KvGePoint2d::kOrigin, KvGeVector2d::kXAxis) {}
  KvGeLine2d(const KvGePoint2d& point, const KvGeVector2d& direction) { set(point, direction); }
  KvGeLine2d(const KvGePoint2d& p1, const KvGePoint2d& p2) { set(p1, p2 - p1); }
  KvGeLine2d& set(const KvGePoint2d& point, const KvGeVector2d& direction) {
    setLine(point, direction);
    return *this;
  }
  KvGe::EntityId type() const override { return KvGe::kLine2d; }
  KvGeEntity2d* copy() const override { return new KvGeLine2d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(); }
  bool transformBy(const KvGeMatrix2d& m) override;
};

// As KvGeRay3d.
class KvGeRay2d : public KvGeLinearEnt2d {
 public:
  KvGeRay2d() : KvGeRay2d(KvGePoint2d::kOrigin, KvGeVector2d::kXAxis) {}
  KvGeRay2d(const KvGePoint2d& base, const KvGeVector2d& direction) { set(base, direction); }
  KvGeRay2d& set(const KvGePoint2d& base, const KvGeVector2d& direction) {
    setLine(base, direction);
    return *this;
  }
  KvGePoint2d basePoint() const { return m_point; }
  KvGeRay2d& reverseParam() {
    m_reversed = !m_reversed;
    return *this;
  }
  KvGe::EntityId type() const override { return KvGe::kRay2d; }
  KvGeEntity2d* copy() const override { return new KvGeRay2d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(!m_reversed, 0.0); }
  bool transformBy(const KvGeMatrix2d& m) override;

 private:
  bool m_reversed = false;
};

class KvGeLineSeg2d : public KvGeLinearEnt2d {
 public:
  KvGeLineSeg2d() : KvGeLineSeg2d(KvGePoint2d::kOrigin, KvGePoint2d(1, 0)) {}
  KvGeLineSeg2d(const KvGePoint2d& start, const KvGePoint2d& end) { set(start, end); }
  KvGeLineSeg2d& set(const KvGePoint2d& start, const KvGePoint2d& end);
  KvGePoint2d startPoint() const { return m_point; }
  KvGePoint2d endPoint() const { return m_end; }
  KvGePoint2d midPoint() const { return m_point + (m_end - m_point) * 0.5; }
  using KvGeLinearEnt2d::length;
  double length() const { return m_length; }
  KvGe::EntityId type() const override { return KvGe::kLineSeg2d; }
  KvGeEntity2d* copy() const override { return new KvGeLineSeg2d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(0.0, m_length); }
  KvGePoint2d evalPoint(double param) const override;
  using KvGeLinearEnt2d::evalPoint;
  bool transformBy(const KvGeMatrix2d& m) override;

 private:
  KvGePoint2d m_end;
  double m_length = 0;
};

class KvGeCircArc2d : public KvGeCurve2d {
 public:
  // The unit circle about the origin.
  KvGeCircArc2d() = default;
  // A full circle, counter-clockwise from the x axis.
  KvGeCircArc2d(const KvGePoint2d& center, double radius) { set(center, radius, 0.0, 6.283185307179586); }
  KvGeCircArc2d(const KvGePoint2d& center, double radius, double startAngle, double endAngle,
                const KvGeVector2d& refVec = KvGeVector2d::kXAxis, bool isClockWise = false) {
    set(center, radius, startAngle, endAngle, refVec, isClockWise);
  }
  // The arc from start to end with the bulge: the tangent of a quarter of its included angle,
  // positive for an arc that turns counter-clockwise (as a polyline's bulge); a negative bulge
  // makes a clockwise arc. With valueIsHeight the value is the signed height of the arc's
  // middle over the chord instead (half the chord times the bulge). A straight or empty chord
  // leaves the unit circle (set answers false).
  KvGeCircArc2d(const KvGePoint2d& start, const KvGePoint2d& end, double bulge, bool valueIsHeight) {
    set(start, end, bulge, valueIsHeight);
  }
  // The reference vector is normalised (one of zero length is the x axis); the angles are
  // brought into the arc's convention, as in space.
  KvGeCircArc2d& set(const KvGePoint2d& center, double radius, double startAngle, double endAngle,
                     const KvGeVector2d& refVec = KvGeVector2d::kXAxis, bool isClockWise = false);
  // False, and the arc unchanged, for coincident points, a bulge (or height) of 0 or values
  // that are not finite.
  bool set(const KvGePoint2d& start, const KvGePoint2d& end, double bulge, bool valueIsHeight);

  KvGePoint2d center() const { return m_center; }
  double radius() const { return m_radius; }
  double startAng() const { return m_start; }
  double endAng() const { return m_end; }
  KvGeVector2d refVec() const { return m_ref; }
  bool isClockWise() const { return m_clockwise; }
  KvGePoint2d startPoint() const { return evalPoint(m_start); }
  KvGePoint2d endPoint() const { return evalPoint(m_end); }

  KvGe::EntityId type() const override { return KvGe::kCircArc2d; }
  KvGeEntity2d* copy() const override { return new KvGeCircArc2d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(m_start, m_end); }
  KvGePoint2d evalPoint(double angle) const override;
  KvGePoint2d evalPoint(double angle, int numDeriv, KvGeVector2dArray& derivatives) const override;
  double paramOf(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve2d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve2d::length;
  // Only under a matrix that keeps angles; a mirror makes a clockwise arc counter-clockwise and
  // the other way round.
  bool transformBy(const KvGeMatrix2d& m) override;

 private:
  // The reference vector turned a quarter in the arc's sense of rotation.
  KvGeVector2d sideVec() const { return m_clockwise ? -m_ref.perpVector() : m_ref.perpVector(); }
  KvGePoint2d m_center;
  double m_radius = 1;
  double m_start = 0, m_end = 6.283185307179586;
  KvGeVector2d m_ref{1, 0};
  bool m_clockwise = false;
};

class KvGeEllipArc2d : public KvGeCurve2d {
 public:
  // The unit circle about the origin.
  KvGeEllipArc2d() = default;
  KvGeEllipArc2d(const KvGePoint2d& center, const KvGeVector2d& majorAxis, const KvGeVector2d& minorAxis,
                 double majorRadius, double minorRadius) {
    set(center, majorAxis, minorAxis, majorRadius, minorRadius);
  }
  KvGeEllipArc2d(const KvGePoint2d& center, const KvGeVector2d& majorAxis, const KvGeVector2d& minorAxis,
                 double majorRadius, double minorRadius, double startAngle, double endAngle) {
    set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
  }
  // As KvGeEllipArc3d::set.
  KvGeEllipArc2d& set(const KvGePoint2d& center, const KvGeVector2d& majorAxis, const KvGeVector2d& minorAxis,
                      double majorRadius, double minorRadius, double startAngle = 0.0,
                      double endAngle = 6.283185307179586) {
    m_e.set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
    return *this;
  }

  KvGePoint2d center() const { return m_e.center; }
  KvGeVector2d majorAxis() const { return m_e.major; }
  KvGeVector2d minorAxis() const { return m_e.minor; }
  double majorRadius() const { return m_e.majorRadius; }
  double minorRadius() const { return m_e.minorRadius; }
  double startAng() const { return m_e.start; }
  double endAng() const { return m_e.end; }
  bool isClockWise() const { return m_e.major.crossProduct(m_e.minor) < 0; }
  KvGePoint2d startPoint() const { return evalPoint(m_e.start); }
  KvGePoint2d endPoint() const { return evalPoint(m_e.end); }
  bool isCircular(const KvGeTol& tol = KvGeContext::gTol) const { return m_e.isCircular(tol); }
  // The same arc on perpendicular axes, the longer the major (transformBy keeps conjugate ones).
  KvGeEllipArc2d& toPrincipalAxes() {
    m_e.toPrincipalAxes();
    return *this;
  }

  KvGe::EntityId type() const override { return KvGe::kEllipArc2d; }
  KvGeEntity2d* copy() const override { return new KvGeEllipArc2d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(m_e.start, m_e.end); }
  KvGePoint2d evalPoint(double angle) const override { return m_e.at(angle); }
  KvGePoint2d evalPoint(double angle, int numDeriv, KvGeVector2dArray& derivatives) const override {
    return m_e.at(angle, numDeriv, derivatives);
  }
  double paramOf(const KvGePoint2d& p, const KvGeTol& = KvGeContext::gTol) const override { return m_e.nearest(p); }
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override { return m_e.isClosed(tol); }
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve2d::isDegenerate;
  double length(double fromParam, double toParam, double = 1e-10) const override {
    return m_e.length(fromParam, toParam);
  }
  using KvGeCurve2d::length;
  bool transformBy(const KvGeMatrix2d& m) override;

 private:
  kvge_math::Ellipse<KvGePoint2d, KvGeVector2d> m_e{{0, 0}, {1, 0}, {0, 1}};
};
