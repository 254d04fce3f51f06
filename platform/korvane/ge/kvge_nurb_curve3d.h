// NURBS curves of the host geometry library, kept in the host's own layout.
//
// Definition data: the degree p, a flat knot vector (every knot as often as its multiplicity),
// the control points and, for a rational curve, one weight per control point (a curve without
// weights is not rational). The curve runs over [knot p, knot n] (n control points).
//
// A periodic curve keeps the layout the host keeps for it: its last control point repeats the
// first (the wrap point), and it has as many knots as control points, the first knot counted
// as often as its multiplicity at the seam and the last (the seam again, one period on) once.
// Its n - 1 distinct control points repeat with the period; the first span of non-zero length
// (from the seam) is shaped by the control points 0 .. p, each next span by the next p + 1
// (taken round); the curve runs over [first knot, last knot].
//
// A curve made from fit points also keeps its fit data: the fit points, the end tangents and
// whether each is given, and the fit tolerance (the fit interpolates the points when the
// tolerance's point value is at most the global one, and approximates them within it when it
// is above). The fit data stays as long as it describes the curve: edits that keep the curve's
// shape (knot insertion, degree elevation, reversal, moves) keep it (moved along), edits that
// change the shape (of control points, weights, knots; joins and closing) drop it. An edit of
// the fit data fits the curve again.
//
// Evaluation, knot insertion, degree elevation, splitting, joining, reversal and the periodic
// layout are this library's own code; nearest points, intersections with other curves, fits,
// lengths and tight boxes are computed by OpenCASCADE inside the library. Edits answer the
// host's status: eOk, eInvalidIndex for an index out of range, eInvalidInput for data that do
// not fit (the curve then stays as it was), eNotApplicable for an edit the curve cannot take.
#pragma once

#include <vector>

#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_interval.h"
#include "korvane/ge/kvge_knot_vector.h"
#include "korvane/ge/kvge_plane.h"
#include "korvane/kv/kv_status.h"

// A point two curves share: the parameter on each, and whether they touch there (tangential)
// or cross (transversal).
struct KvGeCurveIntersection3d {
  KvGePoint3d point;
  double param1 = 0, param2 = 0;
  bool tangential = false;
};

class KvGeNurbCurve3d : public KvGeCurve3d {
 public:
  // The highest degree the host takes.
  static constexpr int kMaxDegree = 25;

  // An empty curve: no control points, every query answers nothing of substance.
  KvGeNurbCurve3d() = default;
  // From definition data; data that do not fit (see set) leave an empty curve.
  KvGeNurbCurve3d(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                  bool isPeriodic = false);
  KvGeNurbCurve3d(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                  const KvGeDoubleArray& weights, bool isPeriodic = false);
  // The cubic through the fit points with the end tangents given by the flags (see setFitData);
  // an empty curve when it cannot be made.
  KvGeNurbCurve3d(const KvGePoint3dArray& fitPoints, const KvGeVector3d& startTangent,
                  const KvGeVector3d& endTangent, bool startTangentDefined = true, bool endTangentDefined = true,
                  const KvGeTol& fitTolerance = KvGeContext::gTol);
  KvGeNurbCurve3d(const KvGePoint3dArray& fitPoints, const KvGeTol& fitTolerance = KvGeContext::gTol);
  // The same curve as a rational quadratic (elliptical arcs) or a line of degree 1 (segments),
  // over the knots of its own construction.
  explicit KvGeNurbCurve3d(const KvGeEllipArc3d& arc);
  explicit KvGeNurbCurve3d(const KvGeLineSeg3d& segment);

  // Checks and takes definition data; the fit data goes. eInvalidInput (unchanged) for a degree
  // outside 1 .. kMaxDegree, too few control points, a knot count that does not fit, knots that
  // decrease or an empty parameter range, an inner knot more often than the degree, weights
  // not one per control point or not above 0, a periodic curve whose wrap point (or weight)
  // does not repeat the first, or values that are not finite.
  Kv::ErrorStatus set(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                      const KvGeDoubleArray& weights, bool isPeriodic = false);

  // ------------------------------------------------------------ definition data
  int degree() const { return m_degree; }
  bool isRational() const { return !m_weights.isEmpty(); }
  bool isPeriodic() const { return m_periodic; }
  // The length of the period (0 for a curve that is not periodic).
  double period() const;
  int numKnots() const { return m_knots.length(); }
  double knotAt(int index) const;
  const KvGeKnotVector& knots() const { return m_knots; }
  void getKnots(KvGeKnotVector& knots) const { knots = m_knots; }
  int numControlPoints() const { return m_points.length(); }
  KvGePoint3d controlPointAt(int index) const;
  void getControlPoints(KvGePoint3dArray& points) const { points = m_points; }
  // As many as control points for a rational curve, else none.
  int numWeights() const { return m_weights.length(); }
  // 1 for a curve that is not rational.
  double weightAt(int index) const;
  void getWeights(KvGeDoubleArray& weights) const { weights = m_weights; }
  void getDefinitionData(int& degree, bool& rational, bool& periodic, KvGeKnotVector& knots,
                         KvGePoint3dArray& controlPoints, KvGeDoubleArray& weights) const;
  double startParam() const;
  double endParam() const;
  // The points at the ends of the range (the origin for an empty curve).
  KvGePoint3d startPoint() const { return evalPoint(startParam()); }
  KvGePoint3d endPoint() const { return evalPoint(endParam()); }

  // On a periodic curve the first and the wrap point move together.
  Kv::ErrorStatus setControlPointAt(int index, const KvGePoint3d& point);
  // A weight other than 1 makes the curve rational.
  Kv::ErrorStatus setWeightAt(int index, double weight);
  // The value must keep the knots in order (and the range and multiplicities as set checks).
  Kv::ErrorStatus setKnotAt(int index, double value);
  // Inserts the value once more (the curve keeps its shape, one control point more): inside
  // the range, while its multiplicity stays within the degree.
  Kv::ErrorStatus insertKnot(double value);
  // As insertKnot, for a value that is not a knot yet; a knot already there is left as it is.
  Kv::ErrorStatus addKnot(double value);

  // ------------------------------------------------------------ fit data
  bool hasFitData() const { return !m_fitPoints.isEmpty(); }
  int numFitPoints() const { return m_fitPoints.length(); }
  bool getFitPointAt(int index, KvGePoint3d& point) const;
  bool getFitTolerance(KvGeTol& tol) const;
  bool getFitTangents(KvGeVector3d& start, KvGeVector3d& end) const;
  bool getFitTangents(KvGeVector3d& start, KvGeVector3d& end, bool& startDefined, bool& endDefined) const;
  bool getFitData(KvGePoint3dArray& points, KvGeTol& tol, bool& tangentsExist, KvGeVector3d& start,
                  KvGeVector3d& end) const;
  // Each of these fits the curve again; eNotApplicable on a curve without fit data, and
  // eInvalidInput (unchanged) when the new fit cannot be made.
  Kv::ErrorStatus setFitPointAt(int index, const KvGePoint3d& point);
  Kv::ErrorStatus addFitPointAt(int index, const KvGePoint3d& point);
  Kv::ErrorStatus deleteFitPointAt(int index);
  Kv::ErrorStatus setFitTolerance(const KvGeTol& tol);
  Kv::ErrorStatus setFitTangents(const KvGeVector3d& start, const KvGeVector3d& end);
  Kv::ErrorStatus setFitTangents(const KvGeVector3d& start, const KvGeVector3d& end, bool startDefined,
                                 bool endDefined);
  // A new cubic through (or, with a tolerance above the global one, near) at least two points,
  // which must differ one from the next; a tangent of zero length counts as not given.
  Kv::ErrorStatus setFitData(const KvGePoint3dArray& points, const KvGeVector3d& start, const KvGeVector3d& end,
                             bool startDefined, bool endDefined, const KvGeTol& tol = KvGeContext::gTol);
  Kv::ErrorStatus setFitData(const KvGePoint3dArray& points, const KvGeVector3d& start, const KvGeVector3d& end,
                             const KvGeTol& tol = KvGeContext::gTol);
  // As above without end tangents, of the degree (1 .. kMaxDegree).
  Kv::ErrorStatus setFitData(int degree, const KvGePoint3dArray& points, const KvGeTol& tol = KvGeContext::gTol);
  // Drops the fit data; the curve stays.
  Kv::ErrorStatus purgeFitData();
  // The control points setFitData(degree, points, tol) gives the curve where the host makes the
  // fit itself (a cubic through four or more points, no end tangents, the points interpolated),
  // without making the curve: the box of a drawing's fit-point splines costs their control points
  // alone. False where the fit is made otherwise, or cannot be.
  static bool fitControlPoints(int degree, const KvGePoint3dArray& points, const KvGeTol& tol,
                               KvGePoint3dArray& controlPoints);

  // ------------------------------------------------------------ edits of the whole curve
  // Appends the other curve, whose start must meet this one's end (point tolerance); the lower
  // degree is raised, weights are matched, and the junction keeps as few knots as the joined
  // shape allows.
  Kv::ErrorStatus joinWith(const KvGeNurbCurve3d& other, const KvGeTol& tol = KvGeContext::gTol);
  // Raises the degree by the increment (the curve keeps its shape).
  Kv::ErrorStatus elevateDegree(int increment);
  // Weights of the value for a curve without weights (its shape stays); a rational curve stays
  // as it is.
  Kv::ErrorStatus makeRational(double weight = 1.0);
  // A curve whose ends do not meet gets a straight closing span from its end to its start.
  Kv::ErrorStatus makeClosed();
  // A closed curve becomes periodic (seam as smooth as the curve allows); eNotApplicable for a
  // curve whose ends do not meet.
  Kv::ErrorStatus makePeriodic();
  // A periodic curve becomes the same curve with clamped ends.
  Kv::ErrorStatus makeNonPeriodic();
  // As makeNonPeriodic; a curve that is not periodic stays as it is.
  Kv::ErrorStatus makeOpen();
  // The same points in the other direction over the same parameter range.
  KvGeNurbCurve3d& reverseParam();
  // The parts before and after the parameter, each a new curve the caller deletes (null for a
  // part of no length: the parameter at an end). eInvalidInput outside the range.
  Kv::ErrorStatus getSplitCurves(double param, KvGeNurbCurve3d*& before, KvGeNurbCurve3d*& after) const;

  // ------------------------------------------------------------ queries
  // The order of continuity at the knot: how many derivatives (0 .. degree) agree from both
  // sides within the tolerance (relative for derivatives). -1 at an end of a curve that is not
  // periodic, or for an index out of range.
  int continuityAtKnot(int index, const KvGeTol& tol = KvGeContext::gTol) const;
  // The parameters of the distinct inner knots (and the seam of a periodic curve) where the
  // first derivative (C1) or the tangent direction (G1) jumps; the array is emptied first.
  void getParamsOfC1Discontinuity(KvGeDoubleArray& params, const KvGeTol& tol = KvGeContext::gTol) const;
  void getParamsOfG1Discontinuity(KvGeDoubleArray& params, const KvGeTol& tol = KvGeContext::gTol) const;
  // The tight box along the world axes.
  KvGeBoundBlock3d orthoBoundBlock() const;
  // The same definition data: degree, flags, knots (point tolerance), control points (point
  // tolerance), weights (vector tolerance).
  bool isEqualTo(const KvGeNurbCurve3d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  // The foot of the perpendicular from the point nearest to the start parameter; param is the
  // start on entry and the foot's parameter on success.
  bool getNormalPoint(const KvGePoint3d& point, double& param, KvGePoint3d& foot,
                      const KvGeTol& tol = KvGeContext::gTol) const;
  // The curve moved onto the plane along the direction: a new curve the caller deletes, or null
  // for a direction parallel to the plane (or of zero length).
  KvGeNurbCurve3d* project(const KvGePlane& plane, const KvGeVector3d& direction,
                           const KvGeTol& tol = KvGeContext::gTol) const;
  // The points this curve shares with the other one (within the point tolerance), in order
  // along this curve; eInvalidInput for an empty curve.
  Kv::ErrorStatus intersectWith(const KvGeCurve3d& other, KvArray<KvGeCurveIntersection3d>& points,
                                const KvGeTol& tol = KvGeContext::gTol) const;
  // The area between the curve from start to end and the chord that closes it (the enclosed
  // area of a closed curve), for a planar curve; false for a curve that is not planar.
  bool area(double startParam, double endParam, double& value, const KvGeTol& tol = KvGeContext::gTol) const;
  // Whether every control point lies in one plane (then the curve does); the plane is one
  // through them (for a straight curve, one of those that hold it).
  bool isPlanar(KvGePlane& plane, const KvGeTol& tol = KvGeContext::gTol) const;

  // ------------------------------------------------------------ every curve
  KvGe::EntityId type() const override { return KvGe::kNurbCurve3d; }
  KvGeEntity3d* copy() const override { return new KvGeNurbCurve3d(*this); }
  KvGeInterval getInterval() const override { return KvGeInterval(startParam(), endParam()); }
  KvGePoint3d evalPoint(double param) const override;
  KvGePoint3d evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const override;
  double paramOf(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override;
  // To a point when the whole curve lies within the tolerance of one.
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve3d::isDegenerate;
  double length(double fromParam, double toParam, double tol = 1e-10) const override;
  using KvGeCurve3d::length;
  // Under any affine matrix (control points, fit points and tangents move).
  bool transformBy(const KvGeMatrix3d& m) override;

  // The evaluation form: knots without the periodic layout (a periodic curve unwrapped to the
  // same curve over one period, its control points taken round) and control points times their
  // weights. Rebuilt from the host layout after every change.
  struct Homogeneous {
    double x = 0, y = 0, z = 0, w = 1;
  };
  struct Flat {
    int degree = 0;
    std::vector<double> knots;
    std::vector<Homogeneous> points;
  };

 private:
  // set without touching the fit data.
  Kv::ErrorStatus assign(int degree, const KvGeKnotVector& knots, const KvGePoint3dArray& controlPoints,
                         const KvGeDoubleArray& weights, bool isPeriodic);
  // Takes flat data of a curve that is not periodic as the new definition (weights only when
  // rational); the fit data stays as it is.
  void takeFlat(const Flat& f, bool rational);
  void rebuildFlat();
  Kv::ErrorStatus refit(const KvGePoint3dArray& points, const KvGeVector3d& start, const KvGeVector3d& end,
                        bool startDefined, bool endDefined, const KvGeTol& tol, int degree);
  void dropFitData();

  int m_degree = 0;
  KvGeKnotVector m_knots;
  KvGePoint3dArray m_points;
  KvGeDoubleArray m_weights;
  bool m_periodic = false;

  KvGePoint3dArray m_fitPoints;
  KvGeVector3d m_startTangent, m_endTangent;
  bool m_startTangentDefined = false, m_endTangentDefined = false;
  KvGeTol m_fitTol;
  int m_fitDegree = 3;

  Flat m_flat;
};
