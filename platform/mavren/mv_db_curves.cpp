/*
 * Computes points, parameters, extents and transforms for lines, rays, circles, ellipses and their
 * arcs. getParamAtPoint works backwards: it finds a candidate parameter, evaluates it with
 * getPointAtParam and accepts it only if the result matches the given point within the system
 * tolerance. The circular and elliptic bases serve full and partial curves alike and ask the
 * derived class for the span through sweep or limits. transformBy tests the matrix and the new
 * values before storing anything, so a refused transform leaves the curve as it was.
 */
#include "mavren/mv_db_curves.h"

#include <numbers>

#include "mavren/mv_system.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double tol() { return MvSystem::tolerance().equalPoint(); }

// The linear part of a matrix applied to a vector.
MvVector linear(const MvMatrix& m, MvVector v) { return v.transformBy(m); }

// The direction projected into the plane of the unit normal, made a unit vector; zero when it
// lies along the normal.
MvVector inPlane(const MvVector& v, const MvVector& n) { return (v - n * v.dot(n)).normal(); }

}  // namespace

// ---------------------------------------------------------------- lines

int MvDbLine::transformBy(const MvMatrix& m) {
  if (!m.isFinite()) return 1;
  m_start.transformBy(m);
  m_end.transformBy(m);
  return 0;
}

int MvDbLine::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents(m_start, m_end);
  return 0;
}

int MvDbLine::getPlane(MvPlane& plane) const {
  const MvVector d = m_end - m_start;
  // Without a direction there is nothing to build a normal from. Many planes contain a line; this
  // one is fixed by the perpendicular that perpend picks.
  if (d.isZeroLength(MvSystem::tolerance())) return 1;
  return plane.set(m_start, d.perpend()) == 0 ? 0 : 1;
}

int MvDbLine::getParamRange(double& start, double& end) const {
  start = 0;
  end = m_start.distanceTo(m_end);
  return 0;
}

int MvDbLine::getPointAtParam(MvPoint& p, double param) const {
  if (!inRange(param)) return 3;
  // The parameter is a length, not a fraction: from (0,0,0) to (3,4,0) the range is 0 to 5, and
  // 2.5 gives (1.5,2,0).
  p = m_start + (m_end - m_start).normal() * param;
  return 0;
}

int MvDbLine::getParamAtPoint(double& param, const MvPoint& p) const {
  // The projection gives a parameter even for a point beside the line, so the evaluation below has
  // to refuse it: on a line along X, (4,1,0) projects to 4, but the curve point there is (4,0,0).
  const double t = (p - m_start).dot((m_end - m_start).normal());
  MvPoint on;
  if (getPointAtParam(on, t) != 0 || !on.isEqualTo(p, MvSystem::tolerance())) return 1;
  param = t;
  return 0;
}

MvDbLinearCurve::MvDbLinearCurve(const MvPoint& base, const MvVector& direction, bool fromBaseOnly)
    : m_base(base), m_fromBaseOnly(fromBaseOnly) {
  setDirection(direction);
}

int MvDbLinearCurve::setDirection(const MvVector& v) { return mvgeom::setUnit(m_dir, v); }

int MvDbLinearCurve::transformBy(const MvMatrix& m) {
  // The direction is made a unit vector again, so parameters remain true distances after a
  // scaling. A matrix that flattens it to zero is refused before the base point moves.
  MvVector d = linear(m, m_dir);
  if (!m.isFinite() || d.normalize() != 0) return 1;
  m_base.transformBy(m);
  m_dir = d;
  return 0;
}

int MvDbLinearCurve::getPlane(MvPlane& plane) const { return plane.set(m_base, m_dir.perpend()) == 0 ? 0 : 1; }

int MvDbLinearCurve::getParamRange(double& start, double& end) const {
  start = m_fromBaseOnly ? 0 : -INFINITY;
  end = INFINITY;
  return 0;
}

int MvDbLinearCurve::getPointAtParam(MvPoint& p, double param) const {
  if (!inRange(param)) return 3;
  p = m_base + m_dir * param;
  return 0;
}

int MvDbLinearCurve::getParamAtPoint(double& param, const MvPoint& p) const {
  const double t = (p - m_base).dot(m_dir);
  MvPoint on;
  if (getPointAtParam(on, t) != 0 || !on.isEqualTo(p, MvSystem::tolerance())) return 1;
  param = t;
  return 0;
}

int MvDbLinearCurve::getStartPoint(MvPoint& p) const {
  if (!m_fromBaseOnly) return 1;
  p = m_base;
  return 0;
}

// ---------------------------------------------------------------- circles and arcs

int MvDbCircularCurve::setRadius(double r) {
  // Written as a negated comparison so that NaN, which fails every ordering test, is refused as
  // well.
  if (!(r > 0) || !std::isfinite(r)) return 3;
  m_radius = r;
  return 0;
}

int MvDbCircularCurve::getPlane(MvPlane& plane) const { return plane.set(m_center, m_normal) == 0 ? 0 : 1; }

int MvDbCircularCurve::getParamRange(double& start, double& end) const {
  start = 0;
  end = sweep();
  return 0;
}

int MvDbCircularCurve::getPointAtParam(MvPoint& p, double param) const {
  if (!inRange(param)) return 3;
  // y is a quarter turn from x counter-clockwise about the normal. With normal Z, x along X and
  // radius 2, parameter pi/2 gives the center plus (0,2,0).
  const MvVector x = reference(), y = m_normal.cross(x);
  p = m_center + (x * std::cos(param) + y * std::sin(param)) * m_radius;
  return 0;
}

int MvDbCircularCurve::getParamAtPoint(double& param, const MvPoint& p) const {
  const MvVector v = p - m_center;
  // Only the direction from the center counts here; a point at the wrong radius gets an angle too
  // and is refused by the comparison below.
  double t = reference().dirAngleTo(v, m_normal);
  // A point just before the start (by rounding) is the start.
  if ((kTwoPi - t) * m_radius <= tol()) t = 0;
  MvPoint on;
  if (getPointAtParam(on, t) != 0 || !on.isEqualTo(p, MvSystem::tolerance())) return 1;
  param = t;
  return 0;
}

int MvDbCircularCurve::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents();
  const MvVector x = reference(), y = m_normal.cross(x);
  const double end = sweep();
  MvPoint p;
  getPointAtParam(p, 0);
  ext.addPoint(p);
  getPointAtParam(p, end);
  ext.addPoint(p);
  // Where each world coordinate is extreme: the derivative of x cos t + y sin t is zero.
  const MvVector axes[3] = {MvVector::kXAxis, MvVector::kYAxis, MvVector::kZAxis};
  for (const MvVector& e : axes) {
    // The two extremes along an axis lie half a turn apart, hence two passes. For an axis along
    // the normal both products are zero and the angle is simply 0, which still gives points on the
    // curve.
    double t = std::atan2(y.dot(e), x.dot(e));
    for (int k = 0; k < 2; ++k, t += std::numbers::pi) {
      // atan2 can be negative; two added turns make the angle positive before fmod, so -pi/2
      // becomes 3 pi/2 and can be compared with the sweep. Extremes beyond an arc's end are left
      // out.
      const double u = std::fmod(t + 2 * kTwoPi, kTwoPi);
      if (u <= end) ext.addPoint(m_center + (x * std::cos(u) + y * std::sin(u)) * m_radius);
    }
  }
  return 0;
}

bool MvDbCircularCurve::transformFrame(const MvMatrix& m) {
  double scale;
  // Only a conformal matrix, with the same scale in all directions, keeps a circle a circle and
  // lets one factor update the radius.
  if (!mvgeom::isConformal(m, scale)) return false;
  const MvVector n = mvgeom::imageNormal(m, m_normal);
  if (n == MvVector()) return false;
  m_center.transformBy(m);
  m_radius *= scale;
  m_normal = n;
  return true;
}

MvDbCircle::MvDbCircle(const MvPoint& center, double radius, const MvVector& normal) {
  if (setRadius(radius) == 0 && setNormal(normal) == 0) m_center = center;
}

int MvDbCircle::setNormal(const MvVector& n) { return mvgeom::setUnit(m_normal, n); }

double MvDbCircle::sweep() const { return kTwoPi; }

MvDbArc::MvDbArc(const MvPoint& center, double radius, const MvVector& startVector, const MvVector& endVector,
                 const MvVector& normal) {
  set(center, radius, startVector, endVector, normal);
}

int MvDbArc::set(const MvPoint& center, double radius, const MvVector& startVector, const MvVector& endVector,
                 const MvVector& normal) {
  const MvVector n = normal.normal();
  // The vectors may have any length and lean out of the plane: with normal Z, (2,0,5) becomes
  // (1,0,0). One along the normal projects to zero and is refused.
  const MvVector s = inPlane(startVector, n), e = inPlane(endVector, n);
  if (n == MvVector() || s == MvVector() || e == MvVector() || !(radius > 0) || !std::isfinite(radius) ||
      !center.isFinite())
    return 3;
  m_center = center;
  m_radius = radius;
  m_normal = n;
  m_startVector = s;
  m_endVector = e;
  return 0;
}

double MvDbArc::sweep() const {
  const double a = m_startVector.dirAngleTo(m_endVector, m_normal);
  // The gap is compared as a length on the arc, not as an angle. From X to Y about Z the sweep is
  // pi/2; equal vectors give 0, which is taken as 2 pi.
  return a * m_radius <= tol() ? kTwoPi : a;
}

int MvDbArc::transformBy(const MvMatrix& m) {
  const MvVector s = linear(m, m_startVector).normal(), e = linear(m, m_endVector).normal();
  // transformFrame comes last because it is the one test that also changes the arc; the vectors
  // must have passed by then.
  if (s == MvVector() || e == MvVector() || !transformFrame(m)) return 1;
  m_startVector = s;
  m_endVector = e;
  return 0;
}

// ---------------------------------------------------------------- ellipses

int MvDbEllipticCurve::setFrame(const MvPoint& center, const MvVector& majorAxis, double majorRadius,
                                double minorRadius, const MvVector& normal) {
  const MvVector n = normal.normal();
  const MvVector major = inPlane(majorAxis, n);
  if (n == MvVector() || major == MvVector() || !center.isFinite() || !(majorRadius > 0) || !std::isfinite(majorRadius) ||
      !(minorRadius > 0) || !std::isfinite(minorRadius))
    return 3;
  m_center = center;
  m_major = major;
  m_normal = n;
  m_majorRadius = majorRadius;
  m_minorRadius = minorRadius;
  return 0;
}

bool MvDbEllipticCurve::transformFrame(const MvMatrix& m) {
  double scale;
  if (!mvgeom::isConformal(m, scale)) return false;
  const MvVector major = linear(m, m_major).normal();
  // The normal is rebuilt from the images of both axes, so parameters keep their points under a
  // mirror: negating X turns major X into -X, leaves minor Y, and their cross product gives normal
  // -Z. It must be computed before m_major and m_normal change, as minorAxis reads both.
  const MvVector n = major.cross(linear(m, minorAxis())).normal();
  if (major == MvVector() || n == MvVector()) return false;
  m_center.transformBy(m);
  m_major = major;
  m_normal = n;
  m_majorRadius *= scale;
  m_minorRadius *= scale;
  return true;
}

double MvDbEllipticCurve::paramOf(const MvVector& v) const {
  // Dividing by the radii turns the direction's angle into the parametric one: with radii 2 and 1,
  // direction (2,1,0) gives atan2(1,1) = pi/4, not its geometric angle of about 26.6 degrees. The
  // length of v cancels out.
  const double t = std::atan2(v.dot(minorAxis()) / m_minorRadius, v.dot(m_major) / m_majorRadius);
  return t < 0 ? t + kTwoPi : t;
}

int MvDbEllipticCurve::getPlane(MvPlane& plane) const { return plane.set(m_center, m_normal) == 0 ? 0 : 1; }

int MvDbEllipticCurve::getParamRange(double& start, double& end) const {
  limits(start, end);
  return 0;
}

int MvDbEllipticCurve::getPointAtParam(MvPoint& p, double param) const {
  if (!inRange(param)) return 3;
  p = m_center + m_major * (m_majorRadius * std::cos(param)) + minorAxis() * (m_minorRadius * std::sin(param));
  return 0;
}

int MvDbEllipticCurve::getParamAtPoint(double& param, const MvPoint& p) const {
  double s, e;
  limits(s, e);
  double t = paramOf(p - m_center);
  // Into the range: an arc's may reach past 2 pi; a point just before the start is the start.
  if (t < s) t += kTwoPi;
  // The larger radius bounds how far the curve moves per unit of parameter, so a point snapped to
  // the start is truly within tolerance of it.
  if ((s + kTwoPi - t) * std::max(m_majorRadius, m_minorRadius) <= tol()) t = s;
  MvPoint on;
  if (getPointAtParam(on, t) != 0 || !on.isEqualTo(p, MvSystem::tolerance())) return 1;
  param = t;
  return 0;
}

int MvDbEllipticCurve::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents();
  double s, e;
  limits(s, e);
  MvPoint p;
  getPointAtParam(p, s);
  ext.addPoint(p);
  getPointAtParam(p, e);
  ext.addPoint(p);
  const MvVector x = m_major * m_majorRadius, y = minorAxis() * m_minorRadius;
  const MvVector axes[3] = {MvVector::kXAxis, MvVector::kYAxis, MvVector::kZAxis};
  for (const MvVector& a : axes) {
    double t = std::atan2(y.dot(a), x.dot(a));
    // t starts between -pi and pi, while an arc's range may end just short of 4 pi; six half-turn
    // steps reach at least 4 pi and so cover both extremes wherever the range lies.
    for (int k = 0; k < 6; ++k, t += std::numbers::pi)
      if (t >= s && t <= e) ext.addPoint(m_center + x * std::cos(t) + y * std::sin(t));
  }
  return 0;
}

void MvDbEllipse::limits(double& start, double& end) const {
  start = 0;
  end = kTwoPi;
}

MvDbEllArc::MvDbEllArc(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
                       const MvVector& startVector, const MvVector& endVector, const MvVector& normal) {
  set(center, majorAxis, majorRadius, minorRadius, startVector, endVector, normal);
}

int MvDbEllArc::set(const MvPoint& center, const MvVector& majorAxis, double majorRadius, double minorRadius,
                    const MvVector& startVector, const MvVector& endVector, const MvVector& normal) {
  const MvVector n = normal.normal();
  const MvVector s = inPlane(startVector, n), e = inPlane(endVector, n);
  // setFrame is tested last because it stores the frame when it succeeds. It also refuses a zero
  // normal, which the projections let through.
  if (s == MvVector() || e == MvVector() || setFrame(center, majorAxis, majorRadius, minorRadius, normal) != 0)
    return 3;
  m_startVector = s;
  m_endVector = e;
  return 0;
}

void MvDbEllArc::limits(double& start, double& end) const {
  start = paramOf(m_startVector);
  end = paramOf(m_endVector);
  // This catches an end before the start as well as equal ends: 3 pi/2 to pi/2 becomes 3 pi/2 to 5
  // pi/2, and pi/4 to pi/4 becomes a full turn ending at 9 pi/4.
  if ((end - start) * std::max(m_majorRadius, m_minorRadius) <= tol()) end += kTwoPi;
}

int MvDbEllArc::transformBy(const MvMatrix& m) {
  // The end vectors move with the axes, so paramOf finds the same end parameters afterwards, apart
  // from rounding.
  const MvVector s = linear(m, m_startVector).normal(), e = linear(m, m_endVector).normal();
  if (s == MvVector() || e == MvVector() || !transformFrame(m)) return 1;
  m_startVector = s;
  m_endVector = e;
  return 0;
}
