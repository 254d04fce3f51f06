// Curves in the plane of the host geometry library (see kvge_curves2d.h).
#include "korvane/ge/kvge_curves2d.h"

#include <algorithm>
#include <cmath>

#include "korvane/ge/kvge_bulge.h"
#include "korvane/ge/kvge_curve_math.h"

using kvge_math::kTwoPi;

// ---------------------------------------------------------------- every curve

bool KvGeCurve2d::hasStartPoint(KvGePoint2d& p) const { return kvge_math::startOf(*this, p); }
bool KvGeCurve2d::hasEndPoint(KvGePoint2d& p) const { return kvge_math::endOf(*this, p); }
// Forwards to the overload that also reports the parameter and drops that value.
bool KvGeCurve2d::isOn(const KvGePoint2d& p, const KvGeTol& tol) const {
  double param;
  return isOn(p, param, tol);
}
bool KvGeCurve2d::isOn(const KvGePoint2d& p, double& param, const KvGeTol& tol) const {
  return kvge_math::onCurve(*this, p, param, tol);
}
bool KvGeCurve2d::isClosed(const KvGeTol& tol) const { return kvge_math::endsMeet<KvGeCurve2d, KvGePoint2d>(*this, tol); }
double KvGeCurve2d::length(double fromParam, double toParam, double tol) const {
  return kvge_math::speedLength<KvGeVector2dArray>(*this, fromParam, toParam, tol);
}
// The call is virtual, so lines and arcs answer with their own formulas and speedLength serves
// only curves without an override.
double KvGeCurve2d::length() const {
  KvGeInterval i = getInterval();
  return length(i.lowerBound(), i.upperBound());
}

// ---------------------------------------------------------------- straight lines

void KvGeLinearEnt2d::setLine(const KvGePoint2d& point, const KvGeVector2d& direction) {
  m_point = point;
  double l = direction.length();
  // A unit direction makes the parameter a distance: (3, 4) is stored as (0.6, 0.8), so parameter
  // 5 lies 5 units along. A zero direction stays zero, which the callers test for, instead of
  // dividing by zero.
  m_dir = l > 0.0 ? direction / l : KvGeVector2d();
}

bool KvGeLinearEnt2d::isParallelTo(const KvGeLinearEnt2d& other, const KvGeTol& tol) const {
  return m_dir.isParallelTo(other.m_dir, tol);
}

bool KvGeLinearEnt2d::intersectWith(const KvGeLinearEnt2d& other, KvGePoint2d& point, const KvGeTol& tol) const {
  if (m_dir.isZeroLength(tol) || other.m_dir.isZeroLength(tol) || isParallelTo(other, tol)) return false;
  double s, t;
  if (!kvge_math::closestLineParams(m_point, m_dir, other.m_point, other.m_dir, s, t)) return false;
  // Both directions are of unit length, so s and t are distances from each base point, and each is
  // held against its own entity's interval. On false, point is left as it was.
  if (!isInRange(s, tol) || !other.isInRange(t, tol)) return false;
  point = m_point + m_dir * s;
  return true;
}

bool KvGeLinearEnt2d::isInRange(double param, const KvGeTol& tol) const {
  return kvge_math::inRange(getInterval(), param, tol);
}

KvGePoint2d KvGeLinearEnt2d::evalPoint(double param, int numDeriv, KvGeVector2dArray& derivatives) const {
  kvge_math::lineDerivatives(m_dir, numDeriv, derivatives);
  // Virtual, so a segment gets the point from its own interpolation.
  return evalPoint(param);
}

double KvGeLinearEnt2d::paramOf(const KvGePoint2d& p, const KvGeTol&) const {
  // The projection is a signed distance along the unit direction; the clamp moves a point beyond
  // an end to that end, so 7 on a segment of length 5 gives 5.
  return getInterval().clamp((p - m_point).dotProduct(m_dir));
}

bool KvGeLinearEnt2d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  bool point = kvge_math::lineIsPoint(getInterval(), m_dir, tol);
  if (point) degenerateTo = KvGe::kPosition2d;
  return point;
}

double KvGeLinearEnt2d::length(double fromParam, double toParam, double) const {
  return m_dir.isZeroLength(KvGeTol(0, 0)) ? 0.0 : std::fabs(toParam - fromParam);
}

bool KvGeLine2d::transformBy(const KvGeMatrix2d& m) {
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_dir);
  return true;
}

bool KvGeRay2d::transformBy(const KvGeMatrix2d& m) {
  // The set call below leaves m_reversed alone, so a reversed ray stays reversed. It also
  // normalises the direction again, so parameters stay distances under a scaling matrix.
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_dir);
  return true;
}

KvGeLineSeg2d& KvGeLineSeg2d::set(const KvGePoint2d& start, const KvGePoint2d& end) {
  m_end = end;
  // Must change together with m_end: the interval runs to m_length, and evalPoint divides by it to
  // reach m_end.
  m_length = start.distanceTo(end);
  setLine(start, end - start);
  return *this;
}

KvGePoint2d KvGeLineSeg2d::evalPoint(double param) const {
  // Interpolates between the stored ends: on a segment of length 5, parameter 2.5 gives the
  // middle. A segment of no length answers its start instead of dividing by zero.
  return m_length > 0.0 ? m_point + (m_end - m_point) * (param / m_length) : m_point;
}

bool KvGeLineSeg2d::transformBy(const KvGeMatrix2d& m) {
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_end);
  return true;
}

// ---------------------------------------------------------------- circular arcs

KvGeCircArc2d& KvGeCircArc2d::set(const KvGePoint2d& center, double radius, double startAngle, double endAngle,
                                  const KvGeVector2d& refVec, bool isClockWise) {
  m_center = center;
  m_radius = std::fabs(radius);
  m_ref = refVec.isZeroLength(KvGeTol(0, 0)) ? KvGeVector2d::kXAxis : refVec.normal(KvGeTol(0, 0));
  m_clockwise = isClockWise;
  kvge_math::arcAngles(startAngle, endAngle, m_start, m_end);
  return *this;
}

bool KvGeCircArc2d::set(const KvGePoint2d& start, const KvGePoint2d& end, double bulge, bool valueIsHeight) {
  double c = (end - start).length();
  // Written as !(c > 0) so that NaN fails too; this must precede the division by c.
  if (!(c > 0) || !std::isfinite(c) || !std::isfinite(bulge) || bulge == 0) return false;
  // Chord 4 with height 2 is a half circle and gives bulge 1.
  if (valueIsHeight) bulge = 2 * bulge / c;
  KvGeBulgeArc arc;
  if (!kvgeBulgeArc(start, end, bulge, arc)) return false;
  // Angles of a clockwise arc grow clockwise, so a start a quarter turn counter-clockwise from the
  // x axis becomes -pi/2. Adding the size of the sweep keeps the end above the start.
  bool clockwise = arc.sweep < 0;
  // The start's angle in the arc's own sense from the x axis.
  double a0 = clockwise ? -arc.startAngle : arc.startAngle;
  set(arc.center, arc.radius, a0, a0 + std::fabs(arc.sweep), KvGeVector2d::kXAxis, clockwise);
  return true;
}

KvGePoint2d KvGeCircArc2d::evalPoint(double angle) const {
  return m_center + (m_ref * std::cos(angle) + sideVec() * std::sin(angle)) * m_radius;
}

KvGePoint2d KvGeCircArc2d::evalPoint(double angle, int numDeriv, KvGeVector2dArray& derivatives) const {
  return kvge_math::ellipsePoint(m_center, m_ref * m_radius, sideVec() * m_radius, angle, numDeriv, derivatives);
}

double KvGeCircArc2d::paramOf(const KvGePoint2d& p, const KvGeTol&) const {
  KvGeVector2d v = p - m_center;
  // The centre is equally far from every point of the arc, so the start serves.
  if (v.length() <= 0.0) return m_start;
  double a = kvge_math::angleFrom(m_start, std::atan2(v.dotProduct(sideVec()), v.dotProduct(m_ref)));
  // Only the upper end is tested, as angleFrom counts the angle on from m_start. Past the end the
  // nearer endpoint wins, and a tie goes to the start.
  if (a <= m_end) return a;
  return p.distanceTo(startPoint()) <= p.distanceTo(endPoint()) ? m_start : m_end;
}

bool KvGeCircArc2d::isClosed(const KvGeTol& tol) const {
  // The point tolerance as an angle: 0.01 on radius 100 allows a gap of 0.0001 radians.
  double angular = m_radius > 0.0 ? tol.equalPoint() / m_radius : 0.0;
  return m_end - m_start >= kTwoPi - angular;
}

bool KvGeCircArc2d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  if (m_radius > tol.equalPoint()) return false;
  degenerateTo = KvGe::kPosition2d;
  return true;
}

double KvGeCircArc2d::length(double fromParam, double toParam, double) const {
  return m_radius * std::fabs(toParam - fromParam);
}

bool KvGeCircArc2d::transformBy(const KvGeMatrix2d& m) {
  double scale;
  if (!m.isConformal(scale)) return false;
  // Both images are taken before m_ref and m_clockwise change, because sideVec reads them. The
  // angles need no change, being measured from the carried axes.
  KvGeVector2d x = (m * m_ref).normal(), y = (m * sideVec()).normal();
  m_center.transformBy(m);
  m_ref = x;
  // Mirroring in the x axis takes the side vector (0, 1) to (0, -1); the cross product with (1, 0)
  // is then -1, hence clockwise.
  m_clockwise = x.crossProduct(y) < 0;
  m_radius *= scale;
  return true;
}

// ---------------------------------------------------------------- elliptical arcs

bool KvGeEllipArc2d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  int d = m_e.degenerate(tol);
  if (d) degenerateTo = d == 1 ? KvGe::kPosition2d : KvGe::kLineSeg2d;
  return d != 0;
}

bool KvGeEllipArc2d::transformBy(const KvGeMatrix2d& m) {
  // Any affine matrix will do, unlike for a circular arc, since these axes need not stay
  // perpendicular.
  if (!m.isAffine()) return false;
  m_e.transformBy(m);
  return true;
}
