/*
 * Stores spline data and routes each spline to an implementation object, either one made by the
 * installed handler or the built-in one that only keeps data. A new spline picks its
 * implementation once, at construction; later calls go to that object, and copies duplicate it
 * without asking the handler again. The built-in implementation holds definition data or fit data,
 * not both: accepting one kind drops the other. Fit tangents belong to the fit data and must be
 * set after it.
 */
#include "mavren/mv_db_spline.h"

#include <algorithm>

namespace {

// Keeps the data; computes no geometry.
class MvDbSplineDataImp : public MvDbSplineImp {
 public:
  std::unique_ptr<MvDbSplineImp> create() const override { return std::make_unique<MvDbSplineDataImp>(); }
  std::unique_ptr<MvDbSplineImp> copy() const override { return std::make_unique<MvDbSplineDataImp>(*this); }

  int setDefinitionData(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
                        const MvArray<double>& weights, bool periodic) override {
    const int n = controlPoints.count();
    // The periodic layout has one knot per control point: 7 points of degree 3 may come with 7
    // knots instead of the usual 7 + 3 + 1 = 11. The first and last points must then be exactly
    // equal, without a tolerance.
    const bool periodicLayout = periodic && knots.count() == n && n >= 2 && controlPoints.front() == controlPoints.back();
    if (degree < 1 || n < degree + 1 || (knots.count() != n + degree + 1 && !periodicLayout)) return 1;
    // The count check above guarantees at least two knots, so front() and back() exist. Finiteness
    // is tested before order because NaN would make the sort test meaningless. Equal end knots in
    // a sorted list mean that all knots are equal and the parameter range is empty.
    if (!std::all_of(knots.begin(), knots.end(), [](double k) { return std::isfinite(k); }) ||
        !std::is_sorted(knots.begin(), knots.end()) || knots.front() == knots.back())
      return 1;
    if (!std::all_of(controlPoints.begin(), controlPoints.end(), [](const MvPoint& p) { return p.isFinite(); })) return 1;
    if (!weights.empty() && (weights.count() != n || !std::all_of(weights.begin(), weights.end(), [](double w) {
                               return w > 0 && std::isfinite(w);
                             })))
      return 1;
    // Nothing is stored until every check has passed, so refused data leave the earlier curve in
    // place.
    m_degree = degree;
    m_knots = knots;
    m_controlPoints = controlPoints;
    m_weights = weights;
    m_periodic = periodic;
    // Empty fit points are what marks the fit data as absent; the old tolerance and tangents may
    // remain, as their getters refuse without points.
    m_fitPoints.clear();
    return 0;
  }

  int getDefinitionData(int& degree, bool& rational, bool& closed, bool& periodic, MvArray<double>& knots,
                        MvArray<MvPoint>& controlPoints, MvArray<double>& weights) const override {
    if (m_controlPoints.empty()) return 1;
    degree = m_degree;
    // Equal weights cancel out, so 2, 2, 2 is reported as not rational, although the weights are
    // still handed back.
    rational = !m_weights.empty() &&
               std::any_of(m_weights.begin(), m_weights.end(), [&](double w) { return w != m_weights.front(); });
    periodic = m_periodic;
    closed = m_periodic;
    knots = m_knots;
    controlPoints = m_controlPoints;
    weights = m_weights;
    return 0;
  }

  int setFitData(const MvArray<MvPoint>& points, const MvTol& tol) override {
    if (points.count() < 2 || !std::all_of(points.begin(), points.end(), [](const MvPoint& p) { return p.isFinite(); }))
      return 1;
    m_fitPoints = points;
    m_fitTol = tol;
    // Tangents of the previous fit must not carry over to the new points.
    m_startTangent = m_endTangent = MvVector();
    m_startDefined = m_endDefined = false;
    // Empty control points make getDefinitionData answer 1 from here on.
    m_controlPoints.clear();
    m_knots.clear();
    m_weights.clear();
    return 0;
  }

  int getFitData(MvArray<MvPoint>& points, MvTol& tol) const override {
    if (m_fitPoints.empty()) return 1;
    points = m_fitPoints;
    tol = m_fitTol;
    return 0;
  }
  bool hasFitData() const override { return !m_fitPoints.empty(); }
  int setFitTangents(const MvVector& start, const MvVector& end, bool startDefined, bool endDefined) override {
    if (m_fitPoints.empty() || !start.isFinite() || !end.isFinite()) return 1;
    m_startTangent = start;
    m_endTangent = end;
    m_startDefined = startDefined;
    m_endDefined = endDefined;
    return 0;
  }
  int getFitTangents(MvVector& start, MvVector& end, bool& startDefined, bool& endDefined) const override {
    if (m_fitPoints.empty()) return 1;
    start = m_startTangent;
    end = m_endTangent;
    startDefined = m_startDefined;
    endDefined = m_endDefined;
    return 0;
  }

  int getPointAtParam(MvPoint&, double) const override { return 1; }
  int getParamAtPoint(double&, const MvPoint&) const override { return 1; }
  int getParamRange(double&, double&) const override { return 1; }
  int getStartPoint(MvPoint&) const override { return 1; }
  int getEndPoint(MvPoint&) const override { return 1; }
  int getPlane(MvPlane&) const override { return 1; }
  bool isClosed() const override { return m_periodic; }
  int getGeomExtents(MvExtents&) const override { return 1; }

  // An affine map moves a spline exactly by moving its control points (and fit points).
  int transformBy(const MvMatrix& m) override {
    // The bottom row must be exactly 0 0 0 1. A perspective matrix would also change the weights,
    // which this method leaves alone along with the knots.
    if (!m.isFinite() || m(3, 0) != 0 || m(3, 1) != 0 || m(3, 2) != 0 || m(3, 3) != 1) return 1;
    for (MvPoint& p : m_controlPoints) p.transformBy(m);
    for (MvPoint& p : m_fitPoints) p.transformBy(m);
    m_startTangent.transformBy(m);
    m_endTangent.transformBy(m);
    return 0;
  }

 private:
  int m_degree = 3;
  MvArray<double> m_knots, m_weights;
  MvArray<MvPoint> m_controlPoints, m_fitPoints;
  bool m_periodic = false;
  MvTol m_fitTol;
  MvVector m_startTangent, m_endTangent;
  bool m_startDefined = false, m_endDefined = false;
};

// Not owned here; it serves only as a prototype for create().
const MvDbSplineImp* g_handler = nullptr;

std::unique_ptr<MvDbSplineImp> newImp() {
  // A handler whose create() returns null falls through to the built-in implementation, so a
  // spline still gets one.
  if (g_handler)
    if (auto imp = g_handler->create()) return imp;
  return std::make_unique<MvDbSplineDataImp>();
}

}  // namespace

void mvSetSplineHandler(const MvDbSplineImp* handler) { g_handler = handler; }
// Changing the handler affects only splines made afterwards.
const MvDbSplineImp* mvSplineHandler() { return g_handler; }

MvDbSpline::MvDbSpline() : m_imp(newImp()) {}

MvDbSpline::MvDbSpline(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
                       const MvArray<double>& weights, bool periodic)
    : MvDbSpline() {
  // The status is dropped, so callers that need to know whether the data were accepted should call
  // setDefinitionData themselves.
  setDefinitionData(degree, knots, controlPoints, weights, periodic);
}

MvDbSpline::MvDbSpline(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints, bool periodic)
    : MvDbSpline(degree, knots, controlPoints, MvArray<double>(), periodic) {}

MvDbSpline::MvDbSpline(const MvArray<MvPoint>& fitPoints, const MvVector& startTangent, const MvVector& endTangent,
                       bool startTangentDefined, bool endTangentDefined, const MvTol& tol)
    : MvDbSpline() {
  // The order matters: setFitData clears the tangents, and setFitTangents refuses while there are
  // no fit points.
  if (setFitData(fitPoints, tol) == 0) setFitTangents(startTangent, endTangent, startTangentDefined, endTangentDefined);
}

// Declaring the copy operations leaves the class without implicit moves, so std::move on a spline
// still copies and the source keeps its implementation.
MvDbSpline::MvDbSpline(const MvDbSpline& other) : MvCloneable(other), m_imp(other.m_imp->copy()) {}

MvDbSpline& MvDbSpline::operator=(const MvDbSpline& other) {
  if (this != &other) {
    MvCloneable::operator=(other);
    // The target takes on the source's kind of implementation, whichever handler is installed now.
    m_imp = other.m_imp->copy();
  }
  return *this;
}
