// Splines between the host's database spline, the host's NURBS curve and the neutral spline.
#include <memory>

#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

// Knot vectors made for the host geometry.
constexpr double kKnotTol = 1e-9;

// A tangent counts as given when the data say so and it has a length (by the tolerance of the
// side it comes from).
bool present(bool exists, const KvGeVector3d& t) { return exists && !t.isZeroLength(); }
bool present(bool exists, const MvVector& t) { return exists && !t.isZeroLength(MvSystem::tolerance()); }

// Turns a cyclic list by one place. Where the last element repeats the first, the result does so
// too: P0, P1, P2, P0 becomes P1, P2, P0, P1.
template <class T>
int rotateDown(KvArray<T>& a) {
  // (a0, a1, ..., an-1) becomes (a1, ..., an-1, a1).
  if (a.length() < 2) return 0;
  // The shift overwrites the old first element, so a[0] holds the old a1 when the last place is
  // filled from it.
  for (int i = 0; i + 1 < a.length(); ++i) a[i] = a[i + 1];
  a[a.length() - 1] = a[0];
  return 0;
}

}  // namespace

// Points and weights are turned by the same rule, and for a periodic curve both must be turned, or
// a weight would end up at its neighbour's point.
int MvCast::rearrangeKvDbControlPoints(KvArray<KvGePoint3d>& points) { return rotateDown(points); }
int MvCast::rearrangeKvDbWeights(KvArray<double>& weights) { return rotateDown(weights); }

// Appends to knots without clearing it, so callers pass an empty array. The knots of a curve that
// is not periodic are copied as they are. The return value is 1 on each path and carries no error.
int MvCast::convertMvKnotsToDb(const KvGeNurbCurve3d& curve, KvArray<double>& knots, double tolerance) {
  const KvGeKnotVector& k = curve.knots();
  if (!curve.isPeriodic()) {
    for (int i = 0; i < k.length(); ++i) knots.append(k[i]);
    return 1;
  }
  // The seam value at both ends goes degree + 1 times; the first value's missing copies are
  // paid once the next distinct value comes.
  const int degree = curve.degree(), n = k.length();
  if (n == 0) return 1;
  double distinct = k[0];
  // For degree 2 the knots 0, 1, 2, 3 become 0, 0, 0, 1, 2, 3, 3, 3. The debt starts at 2, because
  // the first value is written once in any case, and is paid as two more zeros when the 1 arrives.
  int debt = degree, timesDistinct = 0;
  for (int i = 0; i < n; ++i) {
    // Compared with the first knot of the run, not with the one before, so many tiny steps cannot
    // add up unnoticed. Relies on the knots being in ascending order.
    if (i > 0 && k[i] - distinct > tolerance) {
      for (; debt > 0; --debt) knots.append(distinct);
      distinct = k[i];
      timesDistinct = 0;
    }
    knots.append(k[i]);
    ++timesDistinct;
    // A copy of the first value that the curve already has lowers the debt: for degree 2 the knots
    // 0, 0, 1 need one more zero, not two.
    if (i > 0 && debt > 0 && timesDistinct > 1) --debt;
  }
  // timesDistinct now counts the copies of the last value. If there are degree + 1 or more
  // already, nothing is added.
  for (int extra = degree + 1 - timesDistinct; extra > 0; --extra) knots.append(k[n - 1]);
  return 1;
}

// Fit data take precedence; the control point definition is read just when the spline has none.
// The caller owns the curve.
KvGeNurbCurve3d* MvCast::Mv3dFromKvDb(const KvDbSpline* spline) {
  if (!spline) return nullptr;
  auto curve = std::make_unique<KvGeNurbCurve3d>();
  KvGePoint3dArray fit;
  int degree;
  double fitTol;
  bool tangents;
  KvGeVector3d start, end;
  if (spline->getFitData(fit, degree, fitTol, tangents, start, end) == Kv::eOk) {
    // The host has one flag for both tangents, so each end is tested by itself, and a tangent of
    // zero length counts as not given.
    curve = std::make_unique<KvGeNurbCurve3d>(fit, start, end, present(tangents, start), present(tangents, end),
                                              KvGeTol(fitTol, KvGeContext::gTol.equalVector()));
  } else if (spline->getNurbCurve(*curve) != Kv::eOk) {
    return nullptr;
  }
  // The constructor reports no status; a curve without control points is the sign that it failed.
  if (curve->numControlPoints() == 0) return nullptr;
  return curve.release();
}

KvDbSpline* MvCast::KvDbFromMv3d(const KvGeNurbCurve3d* curve) {
  if (!curve || curve->numControlPoints() == 0) return nullptr;
  KvGeTol fitTol;
  // A curve without a fit tolerance uses the host's general one, which then also decides whether
  // the curve is closed and which knots are equal.
  if (!curve->getFitTolerance(fitTol)) fitTol = KvGeContext::gTol;
  const int degree = curve->degree();
  const bool rational = curve->isRational(), closed = curve->isClosed(fitTol), periodic = curve->isPeriodic();
  KvGePoint3dArray points;
  curve->getControlPoints(points);
  if (periodic) rearrangeKvDbControlPoints(points);
  KvGeDoubleArray knots, weights;
  convertMvKnotsToDb(*curve, knots, fitTol.equalPoint());
  curve->getWeights(weights);
  // Weights of fewer than two elements, as for a curve without any, pass through unchanged.
  if (periodic) rearrangeKvDbWeights(weights);

  std::unique_ptr<KvDbSpline> spline;
  KvGePoint3dArray fit;
  bool tangents;
  KvGeVector3d start, end;
  if (curve->getFitData(fit, fitTol, tangents, start, end)) {
    // The constructor wants the order, not the degree: a cubic curve passes 4.
    spline = tangents ? std::make_unique<KvDbSpline>(fit, start, end, degree + 1, fitTol.equalPoint())
                      : std::make_unique<KvDbSpline>(fit, degree + 1, fitTol.equalPoint());
    // The curve's own definition is set on top of the fit points, so the spline gets these control
    // points, knots and weights and not just what the host derives from the fit.
    if (spline->setNurbsData(degree, rational, closed, periodic, points, knots, weights, fitTol.equalPoint(),
                             fitTol.equalPoint()) != Kv::eOk)
      return nullptr;
  } else {
    // A constructor cannot return a status, so the count of control points afterwards shows
    // whether the definition was accepted.
    spline = std::make_unique<KvDbSpline>(degree, rational, closed, periodic, points, knots, weights, 0, 0);
    if (spline->numControlPoints() == 0) return nullptr;
  }
  return spline.release();
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeNurbCurve3d* curve) {
  if (!curve) return nullptr;
  std::unique_ptr<MvDbSpline> spline;
  KvGePoint3dArray fit;
  KvGeTol tol;
  bool tangents;
  KvGeVector3d start, end;
  // As in the other conversions here, a curve with fit data is rebuilt from its fit points and
  // tangents, and the definition is the second choice.
  if (curve->getFitData(fit, tol, tangents, start, end)) {
    MvArray<MvPoint> points;
    for (const KvGePoint3d& p : fit) points.append(mvCast(p));
    spline = std::make_unique<MvDbSpline>(points, mvCast(start), mvCast(end), present(tangents, start),
                                          present(tangents, end), MvTol(tol.equalPoint(), tol.equalVector()));
    // The test for a failed construction: the spline must have kept its fit data.
    if (!spline->hasFitData()) return nullptr;
    return spline.release();
  }
  int degree;
  bool rational, periodic;
  KvGeKnotVector knots;
  KvGePoint3dArray cps;
  KvGeDoubleArray weights;
  curve->getDefinitionData(degree, rational, periodic, knots, cps, weights);
  MvArray<double> k, w;
  MvArray<MvPoint> p;
  for (int i = 0; i < knots.length(); ++i) k.append(knots[i]);
  for (const KvGePoint3d& q : cps) p.append(mvCast(q));
  // For a curve that is not rational the weights stay out, and the constructor without weights is
  // used below.
  if (rational)
    for (double x : weights) w.append(x);
  spline = rational ? std::make_unique<MvDbSpline>(degree, k, p, w, periodic)
                    : std::make_unique<MvDbSpline>(degree, k, p, periodic);
  // The definition is read back just to learn whether the spline holds a valid one; the values
  // themselves are not used.
  int d;
  bool r, c, per;
  MvArray<double> kk, ww;
  MvArray<MvPoint> pp;
  if (spline->getDefinitionData(d, r, c, per, kk, pp, ww) != 0) return nullptr;
  return spline.release();
}

// The counterpart of fromKvGe3d, with the same order of fit data before definition. The caller
// owns the curve.
KvGeCurve3d* MvCast::toKvGe3d(const MvDbSpline* spline) {
  if (!spline) return nullptr;
  MvArray<MvPoint> fit;
  MvTol tol;
  if (spline->getFitData(fit, tol) == 0) {
    MvVector start, end;
    // Both start as false, so an end that getFitTangents does not mark is built without a tangent.
    bool s = false, e = false;
    spline->getFitTangents(start, end, s, e);
    KvGePoint3dArray points;
    for (const MvPoint& p : fit) points.append(mvCast(p));
    auto curve = std::make_unique<KvGeNurbCurve3d>(points, mvCast(start), mvCast(end), present(s, start),
                                                   present(e, end), KvGeTol(tol.equalPoint(), tol.equalVector()));
    return curve->numControlPoints() ? curve.release() : nullptr;
  }
  int degree;
  bool rational, closed, periodic;
  MvArray<double> knots, weights;
  MvArray<MvPoint> cps;
  if (spline->getDefinitionData(degree, rational, closed, periodic, knots, cps, weights) != 0) return nullptr;
  // The knot vector gets its own, finer tolerance before the knots are appended.
  KvGeKnotVector k(kKnotTol);
  for (double x : knots) k.append(x);
  KvGePoint3dArray points;
  for (const MvPoint& p : cps) points.append(mvCast(p));
  KvGeDoubleArray w;
  if (rational)
    for (double x : weights) w.append(x);
  auto curve = rational ? std::make_unique<KvGeNurbCurve3d>(degree, k, points, w, periodic)
                        : std::make_unique<KvGeNurbCurve3d>(degree, k, points, periodic);
  return curve->numControlPoints() ? curve.release() : nullptr;
}

// Goes through the host's NURBS curve, which is freed on return. A null spline needs no test here,
// because Mv3dFromKvDb answers it with null.
MvDbEntity* MvCast::from(const KvDbSpline* spline) {
  std::unique_ptr<KvGeNurbCurve3d> curve(Mv3dFromKvDb(spline));
  if (!curve) return nullptr;
  MvDbEntity* out = fromKvGe3d(curve.get());
  if (out) copyEntData(spline, out);
  return out;
}

KvDbEntity* MvCast::from(const MvDbSpline* spline, KvDbDatabase* db) {
  std::unique_ptr<KvGeCurve3d> curve(toKvGe3d(spline));
  if (!curve) return nullptr;
  // The cast holds because toKvGe3d returns nothing but KvGeNurbCurve3d objects or null; a new
  // curve type there would break it.
  KvDbEntity* out = KvDbFromMv3d(static_cast<const KvGeNurbCurve3d*>(curve.get()));
  if (out) copyEntData(spline, out, db);
  return out;
}
