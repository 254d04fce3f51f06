// The framework's neutral spline. Its geometry lives in an implementation object: every spline
// asks the installed spline handler (a prototype, mvSetSplineHandler) for a new one when it is
// made, so that a module can compute all splines of the process with its own geometry library.
// Without a handler the default implementation keeps the definition data (degree, knots,
// control points, weights, periodic flag) or the fit data (points and tolerance) and answers 1
// ("not available") for the geometry it cannot compute (points, parameters, planes, extents).
#pragma once

#include <memory>

#include "mavren/mv_db_entity.h"

class MvArchive;

// A point two curves share: the parameter on each, and flags (kTransversal they cross there,
// kTangential they touch, kEndOfFirst / kEndOfSecond it is an end point of the first / second
// curve).
struct MvIParam {
  enum Flags { kTransversal = 1, kEndOfFirst = 2, kEndOfSecond = 4, kTangential = 8 };
  MvPoint point;
  double param1 = 0, param2 = 0;
  int flags = 0;
};

class MvDbSplineImp {
 public:
  virtual ~MvDbSplineImp() = default;
  // A new empty implementation of the same kind (the handler is asked this).
  virtual std::unique_ptr<MvDbSplineImp> create() const = 0;
  // A new implementation holding the same curve.
  virtual std::unique_ptr<MvDbSplineImp> copy() const = 0;

  // 0, or 1 (unchanged) for data that define no spline: a degree below 1, fewer control points
  // than degree + 1, a knot count other than control points + degree + 1 (a periodic spline
  // may also have as many knots as control points: the host geometry's periodic layout, whose
  // last control point repeats the first), knots that decrease
  // or are not finite, weights that are given but not one per control point or not positive.
  virtual int setDefinitionData(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
                                const MvArray<double>& weights, bool periodic) = 0;
  // 1 when the spline has no definition data.
  virtual int getDefinitionData(int& degree, bool& rational, bool& closed, bool& periodic, MvArray<double>& knots,
                                MvArray<MvPoint>& controlPoints, MvArray<double>& weights) const = 0;
  // 0, or 1 (unchanged) for fewer than 2 points or points that are not finite.
  virtual int setFitData(const MvArray<MvPoint>& points, const MvTol& tol) = 0;
  // 1 when the spline has no fit data.
  virtual int getFitData(MvArray<MvPoint>& points, MvTol& tol) const = 0;
  virtual bool hasFitData() const = 0;
  // The end tangents of the fit data, each with whether it is given: 0, or 1 when there is no
  // fit data (or the implementation keeps no tangents).
  virtual int setFitTangents(const MvVector&, const MvVector&, bool, bool) { return 1; }
  virtual int getFitTangents(MvVector&, MvVector&, bool&, bool&) const { return 1; }

  virtual int getPointAtParam(MvPoint& p, double param) const = 0;
  virtual int getParamAtPoint(double& param, const MvPoint& p) const = 0;
  virtual int getParamRange(double& start, double& end) const = 0;
  virtual int getStartPoint(MvPoint& p) const = 0;
  virtual int getEndPoint(MvPoint& p) const = 0;
  virtual int getPlane(MvPlane& plane) const = 0;
  virtual bool isClosed() const = 0;
  virtual int transformBy(const MvMatrix& m) = 0;
  virtual int getGeomExtents(MvExtents& ext) const = 0;
  // Writes or reads (ar.isStoring()) the spline's record; reading throws the archive's
  // MvSysErr on a malformed record and leaves the spline as it was. 1: this implementation
  // files nothing.
  virtual int serialize(MvArchive&, int) { return 1; }
};

// Installs the prototype every new spline asks for its implementation (null: the default
// again). The handler stays its installer's, who removes it before it goes.
void mvSetSplineHandler(const MvDbSplineImp* handler);
const MvDbSplineImp* mvSplineHandler();

class MvDbSpline : public MvCloneable<MvDbSpline, MvDbCurve> {
 public:
  MvDbSpline();
  // From definition data (weights empty: not rational) or from fit data with end tangents;
  // data the implementation refuses leave an empty spline.
  MvDbSpline(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
             const MvArray<double>& weights, bool periodic);
  MvDbSpline(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints, bool periodic);
  MvDbSpline(const MvArray<MvPoint>& fitPoints, const MvVector& startTangent, const MvVector& endTangent,
             bool startTangentDefined, bool endTangentDefined, const MvTol& tol);
  MvDbSpline(const MvDbSpline& other);
  MvDbSpline& operator=(const MvDbSpline& other);

  MvDbSplineImp& imp() { return *m_imp; }
  const MvDbSplineImp& imp() const { return *m_imp; }
  int setDefinitionData(int degree, const MvArray<double>& knots, const MvArray<MvPoint>& controlPoints,
                        const MvArray<double>& weights, bool periodic) {
    return m_imp->setDefinitionData(degree, knots, controlPoints, weights, periodic);
  }
  int getDefinitionData(int& degree, bool& rational, bool& closed, bool& periodic, MvArray<double>& knots,
                        MvArray<MvPoint>& controlPoints, MvArray<double>& weights) const {
    return m_imp->getDefinitionData(degree, rational, closed, periodic, knots, controlPoints, weights);
  }
  int setFitData(const MvArray<MvPoint>& points, const MvTol& tol) { return m_imp->setFitData(points, tol); }
  int getFitData(MvArray<MvPoint>& points, MvTol& tol) const { return m_imp->getFitData(points, tol); }
  bool hasFitData() const { return m_imp->hasFitData(); }
  int setFitTangents(const MvVector& start, const MvVector& end, bool startDefined, bool endDefined) {
    return m_imp->setFitTangents(start, end, startDefined, endDefined);
  }
  int getFitTangents(MvVector& start, MvVector& end, bool& startDefined, bool& endDefined) const {
    return m_imp->getFitTangents(start, end, startDefined, endDefined);
  }

  int transformBy(const MvMatrix& m) override { return m_imp->transformBy(m); }
  int getGeomExtents(MvExtents& ext) const override { return m_imp->getGeomExtents(ext); }
  int getPlane(MvPlane& plane) const override { return m_imp->getPlane(plane); }
  bool isClosed() const override { return m_imp->isClosed(); }
  int getStartPoint(MvPoint& p) const override { return m_imp->getStartPoint(p); }
  int getEndPoint(MvPoint& p) const override { return m_imp->getEndPoint(p); }
  int getPointAtParam(MvPoint& p, double param) const override { return m_imp->getPointAtParam(p, param); }
  int getParamAtPoint(double& param, const MvPoint& p) const override { return m_imp->getParamAtPoint(param, p); }
  int getParamRange(double& start, double& end) const override { return m_imp->getParamRange(start, end); }
  int serialize(MvArchive& ar, int version) { return m_imp->serialize(ar, version); }

 private:
  std::unique_ptr<MvDbSplineImp> m_imp;
};
