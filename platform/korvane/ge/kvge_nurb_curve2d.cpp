/*
 * Plane curves are handled by lifting points to z = 0, letting the wrapped space curve do the
 * work, and dropping z from what comes back. That curve is the only state, so validation,
 * evaluation and the nearest-parameter search follow its rules. Edits pass through its setters,
 * which also keep its internal evaluation form up to date.
 */
#include "korvane/ge/kvge_nurb_curve2d.h"

namespace {
KvGePoint2d flat(const KvGePoint3d& p) { return {p.x, p.y}; }
}  // namespace

KvGeNurbCurve2d::KvGeNurbCurve2d(int degree, const KvGeKnotVector& knots, const KvGePoint2dArray& controlPoints,
                                 const KvGeDoubleArray& weights, bool isPeriodic) {
  set(degree, knots, controlPoints, weights, isPeriodic);
}

Kv::ErrorStatus KvGeNurbCurve2d::set(int degree, const KvGeKnotVector& knots, const KvGePoint2dArray& controlPoints,
                                     const KvGeDoubleArray& weights, bool isPeriodic) {
  KvGePoint3dArray points;
  for (const KvGePoint2d& p : controlPoints) points.append(KvGePoint3d(p.x, p.y, 0));
  // The space curve checks everything before it stores anything, so refused data leave the
  // previous curve as it was.
  return m_curve.set(degree, knots, points, weights, isPeriodic);
}

KvGePoint2d KvGeNurbCurve2d::controlPointAt(int index) const { return flat(m_curve.controlPointAt(index)); }

Kv::ErrorStatus KvGeNurbCurve2d::setControlPointAt(int index, const KvGePoint2d& point) {
  // This test runs before the index is looked at, so a non-finite point at a bad index gives
  // eInvalidInput, not eInvalidIndex.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return Kv::eInvalidInput;
  return m_curve.setControlPointAt(index, KvGePoint3d(point.x, point.y, 0));
}

KvGePoint2d KvGeNurbCurve2d::evalPoint(double param) const { return flat(m_curve.evalPoint(param)); }

KvGePoint2d KvGeNurbCurve2d::evalPoint(double param, int numDeriv, KvGeVector2dArray& derivatives) const {
  KvGeVector3dArray d;
  const KvGePoint3d p = m_curve.evalPoint(param, numDeriv, d);
  // Old contents are discarded. The space curve clamps numDeriv to its supported range, so fewer
  // derivatives than asked for may come back; the first derivative is at index 0.
  derivatives.setLogicalLength(0);
  for (const KvGeVector3d& v : d) derivatives.append(KvGeVector2d(v.x, v.y));
  return flat(p);
}

double KvGeNurbCurve2d::paramOf(const KvGePoint2d& p, const KvGeTol& tol) const {
  return m_curve.paramOf(KvGePoint3d(p.x, p.y, 0), tol);
}

bool KvGeNurbCurve2d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  if (!m_curve.isDegenerate(degenerateTo, tol)) return false;
  // The space curve answers with a 3d entity id, which callers in the plane must not see:
  // kPosition3d becomes kPosition2d.
  degenerateTo = degenerateTo == KvGe::kLineSeg3d ? KvGe::kLineSeg2d : KvGe::kPosition2d;
  return true;
}

bool KvGeNurbCurve2d::transformBy(const KvGeMatrix2d& m) {
  // The work is done on a copy, so a failure partway through the points returns false with m_curve
  // untouched.
  KvGeNurbCurve3d moved = m_curve;
  for (int i = 0; i < moved.numControlPoints(); ++i) {
    KvGePoint2d p = flat(moved.controlPointAt(i));
    p.transformBy(m);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (moved.setControlPointAt(i, KvGePoint3d(p.x, p.y, 0)) != Kv::eOk) return false;
  }
  m_curve = moved;
  return true;
}
