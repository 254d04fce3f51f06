// The neutral spline computed on the host's NURBS curve. Installed as the framework's spline
// handler (mvSetSplineHandler) while the bridge module is loaded, it answers every query and
// edit of every neutral spline of the process through the host geometry library.
//
// Status codes of the int operations: 0 done, 1 refused or not available, 3 index or parameter
// out of range. An empty curve (no control points) answers 3 to what needs a curve, and its
// accessors a neutral value (0, the origin).
//
// Tolerances: t_sys, the framework's MvSystem::tolerance() (comparisons use its point value);
// t_host, the host's KvGeContext::gTol. Knot vectors are made with the knot tolerance 1e-9.
//
// The record (serialize), through any archive, every value unnamed: scope "MvDbSpline"; int
// degree; bool has fit data; with fit data int n, n fit points, bool start tangent given and
// the start vector when it is, bool end tangent given and the end vector when it is; without
// int n, n control points, int m, m knots, int w, w weights, bool periodic; scope closed.
// Fit data reads back as the host's interpolating curve of the points and tangents; definition
// data as the curve of degree, knots, points and weights. A read that throws leaves the spline
// as it was.
#pragma once

#include <functional>
#include <memory>

#include "korvane/ge/kvge_nurb_curve3d.h"
#include "mavren/mv_archive.h"
#include "mavren/mv_db_spline.h"

class MvKvDbSplineImp : public MvDbSplineImp {
 public:
  MvKvDbSplineImp() : m_curve(std::make_unique<KvGeNurbCurve3d>()) {}
  explicit MvKvDbSplineImp(const KvGeNurbCurve3d& curve) : m_curve(std::make_unique<KvGeNurbCurve3d>(curve)) {}
  MvKvDbSplineImp(const MvKvDbSplineImp& o) : MvDbSplineImp(o), m_curve(std::make_unique<KvGeNurbCurve3d>(*o.m_curve)) {}
  MvKvDbSplineImp& operator=(const MvKvDbSplineImp&) = delete;

  static constexpr int kTypeCode = 523;
  int16_t typeCode() const { return kTypeCode; }
  const KvGeNurbCurve3d& curve() const { return *m_curve; }
  // The spline's implementation when it is of this kind, else null.
  static const MvKvDbSplineImp* of(const MvDbSpline& spline);
  static MvKvDbSplineImp* of(MvDbSpline& spline);

  // The framework's interface.
  std::unique_ptr<MvDbSplineImp> create() const override { return std::make_unique<MvKvDbSplineImp>(); }
  std::unique_ptr<MvDbSplineImp> copy() const override { return std::make_unique<MvKvDbSplineImp>(*this); }
  // Periodic: as many knots as control points, first and last control point equal; else
  // control points + degree + 1 knots with knot[0] = knot[degree] and the last degree + 1 equal
  // (t_sys); weights one per control point or none. 1 (unchanged) otherwise.
  int setDefinitionData(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
                        const MvArray<double>& weights, bool periodic) override;
  int getDefinitionData(int& degree, bool& rational, bool& closed, bool& periodic, MvArray<double>& knots,
                        MvArray<MvPoint>& controlPoints, MvArray<double>& weights) const override;
  int setFitData(const MvArray<MvPoint>& points, const MvTol& tol) override;
  int getFitData(MvArray<MvPoint>& points, MvTol& tol) const override;
  bool hasFitData() const override { return m_curve->numFitPoints() != 0; }
  int setFitTangents(const MvVector& start, const MvVector& end, bool startGiven, bool endGiven) override;
  // 1 when the curve has no fit data; else both tangents with whether each is given.
  int getFitTangents(MvVector& start, MvVector& end, bool& startGiven, bool& endGiven) const override;
  int getPointAtParam(MvPoint& p, double t) const override;
  int getParamAtPoint(double& t, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;
  int getStartPoint(MvPoint& p) const override;
  int getEndPoint(MvPoint& p) const override;
  int getPlane(MvPlane& plane) const override;
  bool isClosed() const override;
  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;
  int serialize(MvArchive& ar, int version) override;

  // The host's comparison of the two curves with t_sys times 100.
  bool isEqualTo(const MvDbSplineImp& other) const;
  bool isPlanar() const;
  bool isRational() const { return m_curve->isRational(); }
  bool isPeriodic() const { return m_curve->isPeriodic(); }
  int degree() const { return m_curve->degree(); }
  double startParam() const { return m_curve->startParam(); }
  double endParam() const { return m_curve->endParam(); }

  // Knots and control data. Indexes are clamped to the last one; a periodic curve's control
  // index i is the host's (i + 1) mod (n - 1), past the wrap point (a curve of one control
  // point has only index 0).
  int numKnots() const { return m_curve->numKnots(); }
  double knotAt(int i) const;
  const MvArray<double>& knots();
  int numControlPoints() const { return m_curve->numControlPoints(); }
  const MvPoint& controlPointAt(int i);
  // i within the control points: 0; else the last control point and 3.
  int getControlPointAt(int i, MvPoint& p);
  int numWeights() const { return m_curve->numWeights(); }
  double weightAt(int i) const;
  // 3 for an index outside, or a knot value below the knot before or above the knot after
  // (where they exist); else the host's edit.
  int setControlPointAt(int i, const MvPoint& p);
  int setKnotAt(int i, double value);
  int setWeightAt(int i, double w);

  // The derivatives, by finite differences extrapolated to step 0: the tangent (first
  // derivative), the curvature vector, its length, and the change of curvature along the
  // curve (planar splines). 3 for a parameter out of range (or, for the curvature change, a
  // spline that is not planar), 1 for an empty range.
  int getTangentAtParam(MvVector& v, double t) const;
  int getCurvVecAtParam(MvVector& v, double t) const;
  int getCurvatureAtParam(double& k, double t) const;
  int getCurvChangeAtParam(double& dk, double t) const;
  // Unit tangent cross unit curvature vector: 0; the zero vector and 1 where the curvature is
  // no more than t_sys (straight).
  int getBinormalAtParam(MvVector& v, double t) const;

  // The part between the parameters a and b into result (a new spline the caller owns),
  // following the curve's direction (forward true) or against it, through the closing point of
  // a closed spline where needed. 3 for a and b within tol or outside the range, 1 for a part
  // an open spline does not have.
  int getSplitCurve(double a, double b, MvDbSpline*& result, bool forward, double tol);
  // 2 on the curve (tol), 1 outside or not closed, 3 inside a closed spline.
  int pointPosition(const MvPoint& p, int& position, double tol) const;
  // Fit data: points reversed and tangents swapped and negated; else the host's reversal.
  int reverse();

  // The host's answers, as statuses (0 done, 1 refused, 3 index out of range).
  bool containsPoint(const MvPoint& p, const MvTol& tol) const;
  bool isDegenerate(const MvTol& tol) const;
  // Planar and in the plane (either normal).
  bool isOnPlane(const MvPlane& plane, const MvTol& tol) const;
  // 0 when the points at the parameters meet (tol); else 1 when t2 > t1, -1 otherwise.
  int compareParams(double t1, double t2, const MvTol& tol) const;
  double length(double t1, double t2) const;
  int continuityAtKnot(int i, const MvTol& tol) const;
  int numFitPoints() const { return m_curve->numFitPoints(); }
  // The host's fit tolerance (the cache is the answer).
  const MvTol& fitTolerance();
  const MvPoint& fitPointAt(int i);
  int getFitPointAt(int i, MvPoint& p);
  // 1 without fit data; tangentsExist false gives both tangents as zero vectors.
  int getFitData(MvArray<MvPoint>& points, MvTol& tol, bool& tangentsExist, MvVector& start, MvVector& end);
  // The parameters where the curve is not C1 (G1); the answer is 1 in every case.
  int getParamsOfC1Discontinuity(MvArray<double>& params, const MvTol& tol) const;
  int getParamsOfG1Discontinuity(MvArray<double>& params, const MvTol& tol) const;
  // A circle, arc, ellipse, elliptical arc, line, polyline of line segments or spline: 0; other
  // curves (polylines with arcs) 1.
  int setFromCurve(const MvDbCurve& curve);
  // The interpolating curve with end tangents replaces this one: 0, or 1 (unchanged).
  int setFitData(const MvArray<MvPoint>& points, const MvVector& start, const MvVector& end, bool startGiven,
                 bool endGiven, const MvTol& tol);
  int setFitData(int degree, const MvArray<MvPoint>& points, const MvTol& tol);
  // 1 for an empty point list; tangents of zero length count as not given.
  int setFitData(const MvArray<MvPoint>& points, const MvVector& start, const MvVector& end, const MvTol& tol);
  int addKnot(double value);
  int insertKnot(double value);
  int setFitTolerance(const MvTol& tol);
  int setFitPointAt(int i, const MvPoint& p);
  int addFitPointAt(int i, const MvPoint& p);
  int deleteFitPointAt(int i);
  int setFitTangents(const MvVector& start, const MvVector& end);
  int purgeFitData();
  // Edits of the given spline's own curve.
  static MvDbSpline& joinWith(MvDbSpline& self, const MvDbSpline& other);
  static MvDbSpline& elevateDegree(MvDbSpline& self, int increment);
  static int makeRational(MvDbSpline& self);
  static int makeClosed(MvDbSpline& self);
  static int makePeriodic(MvDbSpline& self);
  static int makeNonPeriodic(MvDbSpline& self);
  static int makeOpen(MvDbSpline& self);
  // The foot of the perpendicular from the point nearest to t (t and foot set): 0; else 1.
  int getNormalPoint(const MvPoint& p, double& t, MvPoint& foot, const MvTol& tol) const;
  // The curve moved onto the plane along the direction (the plane's normal when it has no
  // length): a new neutral curve the caller owns, or null.
  MvDbCurve* project(const MvPlane& plane, const MvVector& direction) const;
  // The points this spline shares with the curve, appended as records not yet in the sequence
  // (parameters on this spline and on the curve, flags of MvIParam): 0; 3 for a curve the
  // host has no geometry for.
  int intersectWith(const MvDbCurve& curve, MvSequence<MvIParam>& points, int mode, const MvTol& tol) const;
  // Whether the spline crosses itself (the split points between its spans aside); the crossings
  // as records (the sequence emptied first) and their number.
  static bool isSelfIntersecting(const MvDbSpline& spline);
  static int getSelfIntersections(const MvDbSpline& spline, MvSequence<MvIParam>& points);
  // The area between the curve and its chord: 0; 1 when the host cannot tell (not planar).
  int getArea(double& area) const;

 private:
  // The numeric derivative of f (a vector function of the parameter) at t with the step
  // factor; see the operations above.
  int derivative(double t, double stepFactor, const std::function<bool(double, MvVector&)>& f, MvVector& out) const;
  bool inRange(double t) const;
  int previousKnot(double t, double& knot) const;
  int nextKnot(double t, double& knot) const;
  int hostControlIndex(int i) const;
  void replaceCurve(std::unique_ptr<KvGeNurbCurve3d> curve) { m_curve = std::move(curve); }

  std::unique_ptr<KvGeNurbCurve3d> m_curve;
  MvArray<double> m_knotCache;
  MvPoint m_pointCache, m_fitPointCache;
  MvTol m_fitTolCache;
};
