// A NURBS curve in the plane: the same definition data as a curve in space (degree, knots,
// control points, weights, periodic flag) with z left out. It computes through a curve in
// space at z = 0, so both answer the same points for the same parameters.
#pragma once

#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_nurb_curve3d.h"

// What every spline in the plane answers: its definition data and the moving of one control
// point.
class KvGeSplineEnt2d : public KvGeCurve2d {
 public:
  virtual int degree() const = 0;
  virtual bool isRational() const = 0;
  virtual bool isPeriodic() const = 0;
  virtual const KvGeKnotVector& knots() const = 0;
  virtual int numControlPoints() const = 0;
  virtual KvGePoint2d controlPointAt(int index) const = 0;
  // eInvalidIndex outside the control points, eInvalidInput for a point that is not finite.
  virtual Kv::ErrorStatus setControlPointAt(int index, const KvGePoint2d& point) = 0;
  virtual int numWeights() const = 0;
  virtual double weightAt(int index) const = 0;
  KvGePoint2d startPoint() const { return evalPoint(getInterval().lowerBound()); }
  KvGePoint2d endPoint() const { return evalPoint(getInterval().upperBound()); }
};

class KvGeNurbCurve2d : public KvGeSplineEnt2d {
 public:
  KvGeNurbCurve2d() = default;
  // Data that do not fit (as KvGeNurbCurve3d::set refuses them) leave an empty curve.
  KvGeNurbCurve2d(int degree, const KvGeKnotVector& knots, const KvGePoint2dArray& controlPoints,
                  const KvGeDoubleArray& weights = {}, bool isPeriodic = false);
  // As KvGeNurbCurve3d::set.
  Kv::ErrorStatus set(int degree, const KvGeKnotVector& knots, const KvGePoint2dArray& controlPoints,
                      const KvGeDoubleArray& weights, bool isPeriodic = false);

  int degree() const override { return m_curve.degree(); }
  bool isRational() const override { return m_curve.isRational(); }
  bool isPeriodic() const override { return m_curve.isPeriodic(); }
  const KvGeKnotVector& knots() const override { return m_curve.knots(); }
  int numControlPoints() const override { return m_curve.numControlPoints(); }
  KvGePoint2d controlPointAt(int index) const override;
  Kv::ErrorStatus setControlPointAt(int index, const KvGePoint2d& point) override;
  int numWeights() const override { return m_curve.numWeights(); }
  double weightAt(int index) const override { return m_curve.weightAt(index); }
  // The same curve in space, at z = 0.
  const KvGeNurbCurve3d& curve3d() const { return m_curve; }

  KvGe::EntityId type() const override { return KvGe::kNurbCurve2d; }
  KvGeEntity2d* copy() const override { return new KvGeNurbCurve2d(*this); }
  KvGeInterval getInterval() const override { return m_curve.getInterval(); }
  KvGePoint2d evalPoint(double param) const override;
  KvGePoint2d evalPoint(double param, int numDeriv, KvGeVector2dArray& derivatives) const override;
  double paramOf(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const override;
  bool isClosed(const KvGeTol& tol = KvGeContext::gTol) const override { return m_curve.isClosed(tol); }
  bool isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol = KvGeContext::gTol) const override;
  using KvGeCurve2d::isDegenerate;
  // Moves the control points (the weights stay).
  bool transformBy(const KvGeMatrix2d& m) override;

 private:
  KvGeNurbCurve3d m_curve;
};
