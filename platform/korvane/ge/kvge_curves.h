// Curves in space of the host geometry library: straight lines (infinite lines, rays,
// segments), circular and elliptical arcs, polylines and composite curves. NURBS curves are in
// kvge_nurb_curve3d.h, curves in the plane in kvge_curves2d.h.
//
// Every curve runs over a parameter interval (KvGeInterval) and answers its point and
// derivatives at a parameter, its nearest point and parameter to a given point, whether a point
// lies on it, whether it is closed or degenerate, its length and a moved copy of itself.
// Comparisons take a tolerance (KvGeTol, the global one by default).
//
// Parameters: a straight line runs along its unit direction from its point, so the parameter is
// the distance from that point (a segment from 0 at its start to its length at its end); arcs
// run over angles; a polyline over 0 .. points - 1, one unit a segment; a composite curve over
// its pieces' own intervals laid end to end from 0.
//
// A circular arc lies in the plane through its centre with its normal. Angles are measured from
// the reference vector (a unit vector in the plane) counter-clockwise about the normal; the arc
// runs from the start angle to the end angle (0 <= start < end, end - start at most 2 pi). A
// full circle runs from 0 to 2 pi. An elliptical arc takes the same angles between its major
// and minor axis: center + majorAxis * majorRadius * cos t + minorAxis * minorRadius * sin t.
// Its axes need not be perpendicular (an ellipse that a shear or a scale in one direction made
// keeps its parameters), and the arc turns from the major towards the minor axis.
#pragma once

#include <memory>
#include <vector>

#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_curve_math.h"
#include "korvane/ge/kvge_interval.h"
#include "korvane/kv/kv_status.h"

// Kinds of geometry entities, for the kind tests of code that holds them by their base class.
namespace KvGe {
enum EntityId {
  kEntity3d,
  kPointEnt3d,
  kPosition3d,
  kCurve3d,
  kLinearEnt3d,
  kLine3d,
  kLineSeg3d,
  kRay3d,
  kCircArc3d,
  kEllipArc3d,
  kPolyline3d,
  kCompositeCrv3d,
  kNurbCurve3d,
  kEntity2d,
  kPointEnt2d,
  kPosition2d,
  kCurve2d,
  kLinearEnt2d,
  kLine2d,
  kLineSeg2d,
  kRay2d,
  kCircArc2d,
  kEllipArc2d,
  kNurbCurve2d,
  kSplineEnt2d,
};
// Whether a kind is the other kind or derives from it.
bool isKindOf(EntityId kind, EntityId base);
}  // namespace KvGe

// The root of the 3D geometry entities: a kind (type, isKindOf) and a copy on the heap.
class KvGeEntity3d {
 public:
  virtual ~KvGeEntity3d() = default;
  virtual KvGe::EntityId type() const = 0;
  // Whether the entity is of the kind or of a kind derived from it.
  bool isKindOf(KvGe::EntityId kind) const { return KvGe::isKindOf(type(), kind); }
  // A heap copy the caller deletes.
  virtual KvGeEntity3d* copy() const = 0;
  virtual bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  // Moves the entity by the matrix. False, and the entity unchanged, when the matrix is not
  // affine or the entity could not stay of its kind (a circular arc stays circular only under
  // a matrix that keeps angles).
  virtual bool transformBy(const KvGeMatrix3d& m) = 0;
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
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  KvGePoint3d m_point;
};

class KvGeCurve3d : public KvGeEntity3d {
 public:
  virtual KvGeInterval getInterval() const = 0;
  void getInterval(KvGeInterval& interval) const { interval = getInterval(); }
  virtual KvGePoint3d evalPoint(double param) const = 0;
  // The point at the parameter and its first numDeriv derivatives (derivatives[0] the first).
  virtual KvGePoint3d evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const = 0;
  // The point at the lower (upper) bound of the interval; false when it has none.
  bool hasStartPoint(KvGePoint3d& p) const;
  bool hasEndPoint(KvGePoint3d& p) const;
  // The parameter of the point of the curve nearest to p.
  virtual double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  KvGePoint3d closestPointTo(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const {
    return evalPoint(paramOf(p, tol));
  }
  double distanceTo(const KvGePoint3d& p) const { return p.distanceTo(closestPointTo(p)); }
  // Within the point tolerance of the curve; param gets the parameter of the nearest point.
  bool isOn(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isOn(const KvGePoint3d& p, double& param, const KvGeTol& tol = KvGeContext::gTol) const;
  // Both ends exist and meet.
  virtual bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const;
  // Whether the curve collapses to a simpler kind within the tolerance (a point, kPosition3d, or
  // a straight segment, kLineSeg3d), and to which.
  virtual bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const = 0;
  bool isDegenerate(const KvGeTol& tol = KvGeContext::gTol) const {
    KvGe::EntityId kind;
    return isDegenerate(kind, tol);
  }
  // The length between two parameters (in either order); tol is the relative accuracy of a
  // computed length. Infinite over an unbounded stretch.
  virtual double length(double fromParam, double toParam, double tol = 1e-10) const;
  // The length of the whole curve.
  double length() const;
};

class KvGeLinearEnt3d : public KvGeCurve3d {
 public:
  KvGe::EntityId type() const override { return KvGe::kLinearEnt3d; }
  KvGePoint3d pointOnLine() const { return m_point; }
  // The unit direction (zero for a degenerate entity).
  KvGeVector3d direction() const { return m_dir; }
  bool isParallelTo(const KvGeLinearEnt3d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  // The one point both entities share; false for parallel or skew entities, or a crossing
  // outside a segment or behind a ray.
  bool intersectWith(const KvGeLinearEnt3d& other, KvGePoint3d& point, const KvGeTol& tol = KvGeContext::gTol) const;
  // Whether a parameter lies on the entity (within the point tolerance at its ends).
  bool isInRange(double param, const KvGeTol& tol = KvGeContext::gTol) const;

  KvGePoint3d evalPoint(double param) const override { return m_point + m_dir * param; }
  KvGePoint3d evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const override;
  double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& = KvGeContext::gTol) const override { return false; }
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve3d::length;

 protected:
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
  KvGeInterval getInterval() const override { return KvGeInterval(); }
  bool transformBy(const KvGeMatrix3d& m) override;
};

// A half line from its base point along its direction; reversed (reverseParam), it comes from
// infinity and ends at its base point.
class KvGeRay3d : public KvGeLinearEnt3d {
 public:
  KvGeRay3d() : KvGeRay3d(KvGePoint3d::kOrigin, KvGeVector3d::kXAxis) {}
  KvGeRay3d(const KvGePoint3d& base, const KvGeVector3d& direction) { set(base, direction); }
  KvGeRay3d(const KvGePoint3d& base, const KvGePoint3d& through) { set(base, through - base); }
  KvGeRay3d& set(const KvGePoint3d& base, const KvGeVector3d& direction);
  KvGePoint3d basePoint() const { return m_point; }
  KvGeRay3d& reverseParam() {
    m_reversed = !m_reversed;
    return *this;
  }
  KvGe::EntityId type() const override { return KvGe::kRay3d; }
  KvGeEntity3d* copy() const override { return new KvGeRay3d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(!m_reversed, 0.0); }
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  bool m_reversed = false;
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
  using KvGeCurve3d::length;
  double length() const { return m_length; }
  KvGe::EntityId type() const override { return KvGe::kLineSeg3d; }
  KvGeEntity3d* copy() const override { return new KvGeLineSeg3d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(0.0, m_length); }
  KvGePoint3d evalPoint(double param) const override;
  using KvGeLinearEnt3d::evalPoint;
  bool transformBy(const KvGeMatrix3d& m) override;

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
  // The angle of a point's direction from the centre (projected into the plane), 0 to 2 pi.
  double angleOf(const KvGePoint3d& p) const;
  // Whether the angle lies within the arc (within the tolerance, measured along the circle).
  bool isInRange(double angle, const KvGeTol& tol = KvGeContext::gTol) const;
  // The tangent line at a point on the arc; false when the point is not on it.
  bool tangent(const KvGePoint3d& p, KvGeLine3d& line, const KvGeTol& tol = KvGeContext::gTol) const;
  // The points the arc shares with a straight line or segment (count 0, 1 or 2). A line in the
  // arc's plane meets the circle; one crossing the plane meets it at most at the crossing.
  bool intersectWith(const KvGeLinearEnt3d& line, int& count, KvGePoint3d& p1, KvGePoint3d& p2,
                     const KvGeTol& tol = KvGeContext::gTol) const;

  KvGeInterval getInterval() const override { return KvGeInterval(m_start, m_end); }
  // The point at an angle of the arc's convention.
  KvGePoint3d evalPoint(double angle) const override;
  KvGePoint3d evalPoint(double angle, int numDeriv, KvGeVector3dArray& derivatives) const override;
  double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve3d::length;
  // Only under a matrix that keeps angles (the radius takes its scale; a mirror keeps the arc's
  // points and turns its normal).
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  KvGePoint3d m_center;
  KvGeVector3d m_normal{0, 0, 1};
  KvGeVector3d m_ref{1, 0, 0};
  double m_radius = 1;
  double m_start = 0;
  double m_end = 6.283185307179586;
};

class KvGeEllipArc3d : public KvGeCurve3d {
 public:
  // The unit circle about the origin in the XY plane.
  KvGeEllipArc3d() = default;
  // A full ellipse.
  KvGeEllipArc3d(const KvGePoint3d& center, const KvGeVector3d& majorAxis, const KvGeVector3d& minorAxis,
                 double majorRadius, double minorRadius) {
    set(center, majorAxis, minorAxis, majorRadius, minorRadius);
  }
  KvGeEllipArc3d(const KvGePoint3d& center, const KvGeVector3d& majorAxis, const KvGeVector3d& minorAxis,
                 double majorRadius, double minorRadius, double startAngle, double endAngle) {
    set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
  }
  // The same points over the same angles as the circular arc.
  explicit KvGeEllipArc3d(const KvGeCircArc3d& arc);
  // The axes are normalised (a negative radius turns its axis round); the angles are brought
  // into the arc's convention, as a circular arc's.
  KvGeEllipArc3d& set(const KvGePoint3d& center, const KvGeVector3d& majorAxis, const KvGeVector3d& minorAxis,
                      double majorRadius, double minorRadius, double startAngle = 0.0,
                      double endAngle = 6.283185307179586);

  KvGePoint3d center() const { return m_e.center; }
  KvGeVector3d majorAxis() const { return m_e.major; }
  KvGeVector3d minorAxis() const { return m_e.minor; }
  double majorRadius() const { return m_e.majorRadius; }
  double minorRadius() const { return m_e.minorRadius; }
  double startAng() const { return m_e.start; }
  double endAng() const { return m_e.end; }
  // majorAxis x minorAxis, normalised.
  KvGeVector3d normal() const { return m_e.major.crossProduct(m_e.minor).normal(); }
  KvGePoint3d startPoint() const { return evalPoint(m_e.start); }
  KvGePoint3d endPoint() const { return evalPoint(m_e.end); }
  // Perpendicular axes of equal radii.
  bool isCircular(const KvGeTol& tol = KvGeContext::gTol) const { return m_e.isCircular(tol); }

  KvGe::EntityId type() const override { return KvGe::kEllipArc3d; }
  KvGeEntity3d* copy() const override { return new KvGeEllipArc3d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(m_e.start, m_e.end); }
  KvGePoint3d evalPoint(double angle) const override { return m_e.at(angle); }
  KvGePoint3d evalPoint(double angle, int numDeriv, KvGeVector3dArray& derivatives) const override {
    return m_e.at(angle, numDeriv, derivatives);
  }
  double paramOf(const KvGePoint3d& p, const KvGeTol& = KvGeContext::gTol) const override { return m_e.nearest(p); }
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override { return m_e.isClosed(tol); }
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double = 1e-10) const override {
    return m_e.length(fromParam, toParam);
  }
  using KvGeCurve3d::length;
  // Under any affine matrix: the axes are conjugate semi-diameters, and stay so.
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  kvge_math::Ellipse<KvGePoint3d, KvGeVector3d> m_e{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

// Straight segments through points in order.
class KvGePolyline3d : public KvGeCurve3d {
 public:
  KvGePolyline3d() = default;
  explicit KvGePolyline3d(const KvGePoint3dArray& points) : m_points(points) {}
  int numPoints() const { return m_points.length(); }
  KvGePoint3d pointAt(int i) const { return m_points[i]; }
  const KvGePoint3dArray& points() const { return m_points; }

  KvGe::EntityId type() const override { return KvGe::kPolyline3d; }
  KvGeEntity3d* copy() const override { return new KvGePolyline3d(*this); }
  KvGeInterval getInterval() const override;
  KvGePoint3d evalPoint(double param) const override;
  KvGePoint3d evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const override;
  double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve3d::length;
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  // The segment a parameter falls in and the parameter within it (0..1).
  int segmentAt(double param, double& local) const;
  KvGePoint3dArray m_points;
};

// Bounded curves joined end to start, each a copy the composite owns.
class KvGeCompositeCurve3d : public KvGeCurve3d {
 public:
  KvGeCompositeCurve3d() = default;
  // Empty when the curves do not chain (see setCurveList).
  explicit KvGeCompositeCurve3d(const KvArray<KvGeCurve3d*>& curves);
  KvGeCompositeCurve3d(const KvGeCompositeCurve3d& other);
  KvGeCompositeCurve3d& operator=(const KvGeCompositeCurve3d& other);
  // Copies of the curves, in order. eInvalidInput (and unchanged) for a null or unbounded
  // curve, or a curve that does not start where the one before it ends.
  Kv::ErrorStatus setCurveList(const KvArray<KvGeCurve3d*>& curves, const KvGeTol& tol = KvGeContext::gTol);
  int numCurves() const { return static_cast<int>(m_curves.size()); }
  const KvGeCurve3d* curveAt(int i) const { return m_curves[i].get(); }
  // The index of the curve a parameter falls in, and its own parameter there.
  int curveIndexAt(double param, double& localParam) const;

  KvGe::EntityId type() const override { return KvGe::kCompositeCrv3d; }
  KvGeEntity3d* copy() const override { return new KvGeCompositeCurve3d(*this); }
  KvGeInterval getInterval() const override;
  KvGePoint3d evalPoint(double param) const override;
  KvGePoint3d evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const override;
  double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve3d::length;
  bool transformBy(const KvGeMatrix3d& m) override;

 private:
  void layOut();
  std::vector<std::unique_ptr<KvGeCurve3d>> m_curves;
  std::vector<double> m_starts;  // the composite parameter where each curve begins
};
