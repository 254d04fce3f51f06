// Curves in space of the host geometry library (see kvge_curves.h).
#include "korvane/ge/kvge_curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvane/ge/kvge_curve_math.h"

namespace {

using kvge_math::kTwoPi;
using kvge_math::toTurn;

// Evaluates, measures, intersects and moves curves in space, each a function of one parameter over
// the range that getInterval gives. KvGeCurve3d answers the general questions through the
// kvge_math helpers, and the concrete curves override these with closed forms where they have
// them. paramOf and evalPoint work as a pair: the first finds the parameter nearest to a point,
// the second turns a parameter back into a point. The polyline and the composite curve first find
// the piece a parameter falls in and then work within that piece. The composite depends on
// m_starts matching m_curves, so layOut has to follow any change to its pieces.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// ---------------------------------------------------------------- kinds

bool KvGe::isKindOf(EntityId kind, EntityId base) {
  // The kind each kind derives from; the two roots derive from themselves.
  static constexpr EntityId kParent[] = {
      kEntity3d,     // kEntity3d
      kEntity3d,     // kPointEnt3d
      kPointEnt3d,   // kPosition3d
      kEntity3d,     // kCurve3d
      kCurve3d,      // kLinearEnt3d
      kLinearEnt3d,  // kLine3d
      kLinearEnt3d,  // kLineSeg3d
      kLinearEnt3d,  // kRay3d
      kCurve3d,      // kCircArc3d
      kCurve3d,      // kEllipArc3d
      kCurve3d,      // kPolyline3d
      kCurve3d,      // kCompositeCrv3d
      kCurve3d,      // kNurbCurve3d
      kEntity2d,     // kEntity2d
      kEntity2d,     // kPointEnt2d
      kPointEnt2d,   // kPosition2d
      kEntity2d,     // kCurve2d
      kCurve2d,      // kLinearEnt2d
      kLinearEnt2d,  // kLine2d
      kLinearEnt2d,  // kLineSeg2d
      kLinearEnt2d,  // kRay2d
      kCurve2d,      // kCircArc2d
      kCurve2d,      // kEllipArc2d
      kSplineEnt2d,  // kNurbCurve2d
      kCurve2d,      // kSplineEnt2d
  };
  // The table is indexed by the enum value, so its rows must stand in enum order. This check
  // catches a missing or extra row but not two rows swapped.
  static_assert(sizeof kParent / sizeof kParent[0] == kSplineEnt2d + 1);
  // Climbs from the kind to its root and compares before each step, so a kind counts as its own
  // base. kRay3d goes to kLinearEnt3d, kCurve3d and kEntity3d; asked for kEntity2d it stops at the
  // root, which is its own parent, and answers false.
  for (EntityId k = kind;; k = kParent[k]) {
    if (k == base) return true;
    if (kParent[k] == k) return false;
  }
}

bool KvGePosition3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  m_point.transformBy(m);
  return true;
}

// ---------------------------------------------------------------- every curve

bool KvGeCurve3d::hasStartPoint(KvGePoint3d& p) const { return kvge_math::startOf(*this, p); }
bool KvGeCurve3d::hasEndPoint(KvGePoint3d& p) const { return kvge_math::endOf(*this, p); }
bool KvGeCurve3d::isOn(const KvGePoint3d& p, const KvGeTol& tol) const {
  double param;
  return isOn(p, param, tol);
}
bool KvGeCurve3d::isOn(const KvGePoint3d& p, double& param, const KvGeTol& tol) const {
  return kvge_math::onCurve(*this, p, param, tol);
}
bool KvGeCurve3d::isClosed(const KvGeTol& tol) const { return kvge_math::endsMeet<KvGeCurve3d, KvGePoint3d>(*this, tol); }
double KvGeCurve3d::length(double fromParam, double toParam, double tol) const {
  return kvge_math::speedLength<KvGeVector3dArray>(*this, fromParam, toParam, tol);
}

double KvGeCurve3d::length() const {
  KvGeInterval i = getInterval();
  return length(i.lowerBound(), i.upperBound());
}

// ---------------------------------------------------------------- straight lines

bool KvGeLinearEnt3d::isParallelTo(const KvGeLinearEnt3d& other, const KvGeTol& tol) const {
  return m_dir.isParallelTo(other.m_dir, tol);
}

bool KvGeLinearEnt3d::intersectWith(const KvGeLinearEnt3d& other, KvGePoint3d& point, const KvGeTol& tol) const {
  // A zero direction has no carrier line and parallel ones have no single crossing, so both are
  // ruled out before the closest points are solved for.
  if (m_dir.isZeroLength(tol) || other.m_dir.isZeroLength(tol) || isParallelTo(other, tol)) return false;
  // The closest points of the two carrier lines; they must meet.
  double s, t;
  if (!kvge_math::closestLineParams(m_point, m_dir, other.m_point, other.m_dir, s, t)) return false;
  KvGePoint3d p1 = m_point + m_dir * s;
  KvGePoint3d p2 = other.m_point + other.m_dir * t;
  // Skew lines also have closest points, but these lie apart. Only a gap within the point
  // tolerance counts as a crossing.
  if (p1.distanceTo(p2) > tol.equalPoint()) return false;
  // The carriers are unbounded, so a crossing can still miss the entities: at s = 5 it lies off a
  // segment of length 2. The caller's point is written only after this test.
  if (!isInRange(s, tol) || !other.isInRange(t, tol)) return false;
  point = p1;
  return true;
}

bool KvGeLinearEnt3d::isInRange(double param, const KvGeTol& tol) const {
  return kvge_math::inRange(getInterval(), param, tol);
}

KvGePoint3d KvGeLinearEnt3d::evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const {
  kvge_math::lineDerivatives(m_dir, numDeriv, derivatives);
  return evalPoint(param);
}

double KvGeLinearEnt3d::paramOf(const KvGePoint3d& p, const KvGeTol&) const {
  // The dot product with the unit direction is the signed distance from m_point, and the clamp
  // brings it onto the entity. On a segment of length 4 from the origin along X, the point (7, 1,
  // 0) gives 7 and then 4, the end.
  return getInterval().clamp((p - m_point).dotProduct(m_dir));
}

bool KvGeLinearEnt3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  bool point = kvge_math::lineIsPoint(getInterval(), m_dir, tol);
  if (point) degenerateTo = KvGe::kPosition3d;
  return point;
}

double KvGeLinearEnt3d::length(double fromParam, double toParam, double) const {
  // With a unit direction the parameter is a distance, so the difference is the length. With a
  // zero direction each parameter gives the same point, hence 0.
  return m_dir.isZeroLength(KvGeTol(0, 0)) ? 0.0 : std::fabs(toParam - fromParam);
}

KvGeLine3d& KvGeLine3d::set(const KvGePoint3d& point, const KvGeVector3d& direction) {
  m_point = point;
  double l = direction.length();
  // A zero direction is stored as zero instead of being divided by its length; intersectWith and
  // length test for that value.
  m_dir = l > 0.0 ? direction / l : KvGeVector3d();
  return *this;
}

// The moved direction goes through set and becomes a unit vector again, so parameters remain
// distances. Under a uniform scale of 3 the point at parameter 1 ends up at parameter 3.
bool KvGeLine3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_dir);
  return true;
}

// Leaves m_reversed alone, so a reversed ray stays reversed when transformBy calls this.
KvGeRay3d& KvGeRay3d::set(const KvGePoint3d& base, const KvGeVector3d& direction) {
  m_point = base;
  double l = direction.length();
  m_dir = l > 0.0 ? direction / l : KvGeVector3d();
  return *this;
}

bool KvGeRay3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_dir);
  return true;
}

// Keeps m_point, m_end, m_length and m_dir in step, so a change to either end has to come through
// here. From (0, 0, 0) to (3, 4, 0) the length is 5 and the direction (0.6, 0.8, 0).
KvGeLineSeg3d& KvGeLineSeg3d::set(const KvGePoint3d& start, const KvGePoint3d& end) {
  m_point = start;
  m_end = end;
  m_length = start.distanceTo(end);
  m_dir = m_length > 0.0 ? (end - start) / m_length : KvGeVector3d();
  return *this;
}

// The parameter is a distance, so dividing by m_length gives the fraction of the way. It is not
// clamped: values outside the interval carry on along the line. A segment of no length gives its
// start for any parameter.
KvGePoint3d KvGeLineSeg3d::evalPoint(double param) const {
  // Between the two points, so that the end parameter gives the end point exactly.
  return m_length > 0.0 ? m_point + (m_end - m_point) * (param / m_length) : m_point;
}

// The length is worked out anew from the moved ends, so a scaling matrix changes the interval, and
// a parameter kept from before may name another point.
bool KvGeLineSeg3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  set(m * m_point, m * m_end);
  return true;
}

// ---------------------------------------------------------------- circular arcs

KvGeCircArc3d& KvGeCircArc3d::set(const KvGePoint3d& center, const KvGeVector3d& normal, double radius) {
  KvGeVector3d n = normal.normal();
  return set(center, n, kvgeArbitraryXAxis(n), radius, 0.0, kTwoPi);
}

KvGeCircArc3d& KvGeCircArc3d::set(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec,
                                  double radius, double startAngle, double endAngle) {
  m_center = center;
  m_normal = normal.normal();
  // The reference vector in the plane; one along the normal falls back to the plane's own.
  KvGeVector3d ref = refVec - m_normal * refVec.dotProduct(m_normal);
  m_ref = ref.isZeroLength() ? kvgeArbitraryXAxis(m_normal) : ref.normal();
  m_radius = std::fabs(radius);
  // The end may pass a full turn: from 3 pi / 2 to pi / 2 is kept as 3 pi / 2 to 5 pi / 2. Code
  // that compares angles with m_end must allow for this.
  kvge_math::arcAngles(startAngle, endAngle, m_start, m_end);
  return *this;
}

bool KvGeCircArc3d::set(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3, const KvGeTol& tol) {
  KvGeVector3d a = p2 - p1, b = p3 - p1;
  KvGeVector3d n = a.crossProduct(b);
  // The length of n is twice the area of the triangle, so it vanishes for points on one line.
  // Leaving here also keeps the division by nn below from meeting zero.
  if (a.isZeroLength(tol) || b.isZeroLength(tol) || (p3 - p2).isZeroLength(tol) || n.length() <= tol.equalVector())
    return false;
  // The centre from the perpendicular bisectors: c = p1 + (|a|^2 (b x n) + |b|^2 (n x a)) / (2 |n|^2).
  double nn = n.dotProduct(n);
  // For (0, 0, 0), (2, 0, 0) and (0, 2, 0), n is (0, 0, 4) and nn is 16. The sum is (32, 32, 0),
  // divided by 32 it gives (1, 1, 0), so the centre is (1, 1, 0) and the radius the square root of
  // 2.
  KvGeVector3d off = (b.crossProduct(n) * a.dotProduct(a) + n.crossProduct(a) * b.dotProduct(b)) / (2.0 * nn);
  KvGePoint3d c = p1 + off;
  KvGeVector3d unitN = n.normal();
  // With the normal of the triangle p1 p2 p3 the circle passes p1, p2, p3 in this order.
  KvGeCircArc3d arc;
  arc.m_center = c;
  arc.m_normal = unitN;
  // Pointing the reference vector at p1 puts p1 at angle 0, so the arc can start there.
  arc.m_ref = (p1 - c).normal();
  arc.m_radius = off.length();
  arc.m_start = 0.0;
  // angleOf reads the centre, normal and reference vector, so these must be set first. In the
  // example above p2 lies at pi / 2 and p3 at 3 pi / 2, which becomes the end.
  arc.m_end = arc.angleOf(p3);
  if (arc.m_end <= 0.0) return false;
  *this = arc;
  return true;
}

// Tests the sweep and not the gap between the ends, so a short arc on a circle much larger than
// the tolerance is not taken as closed. The point tolerance is turned into an angle: 0.001 at
// radius 10 is 0.0001 radians.
bool KvGeCircArc3d::isClosed(const KvGeTol& tol) const {
  double angular = m_radius > 0.0 ? tol.equalPoint() / m_radius : 0.0;
  return m_end - m_start >= kTwoPi - angular;
}

KvGePoint3d KvGeCircArc3d::evalPoint(double angle) const {
  // Normal, reference vector and y form a right-handed frame, which makes angles grow
  // counter-clockwise about the normal: pi / 2 lies along y.
  KvGeVector3d y = m_normal.crossProduct(m_ref);
  return m_center + (m_ref * std::cos(angle) + y * std::sin(angle)) * m_radius;
}

KvGePoint3d KvGeCircArc3d::evalPoint(double angle, int numDeriv, KvGeVector3dArray& derivatives) const {
  return kvge_math::ellipsePoint(m_center, m_ref * m_radius, m_normal.crossProduct(m_ref) * m_radius, angle, numDeriv,
                                 derivatives);
}

double KvGeCircArc3d::paramOf(const KvGePoint3d& p, const KvGeTol&) const {
  KvGeVector3d v = p - m_center;
  KvGeVector3d inPlane = v - m_normal * v.dotProduct(m_normal);
  // A point on the axis is equally far from the whole arc, so the start stands for all.
  if (inPlane.length() <= 0.0) return m_start;
  // angleOf answers within one turn while m_end may lie beyond it, so the angle is first counted
  // on from m_start. On an arc from 3 pi / 2 to 5 pi / 2 a point at pi / 4 becomes 9 pi / 4, which
  // is in range.
  double a = kvge_math::angleFrom(m_start, angleOf(p));
  if (a <= m_end) return a;
  // Outside the sweep the nearest point is one of the ends; a tie goes to the start.
  return p.distanceTo(startPoint()) <= p.distanceTo(endPoint()) ? m_start : m_end;
}

bool KvGeCircArc3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  if (m_radius > tol.equalPoint()) return false;
  degenerateTo = KvGe::kPosition3d;
  return true;
}

double KvGeCircArc3d::length(double fromParam, double toParam, double) const {
  return m_radius * std::fabs(toParam - fromParam);
}

bool KvGeCircArc3d::transformBy(const KvGeMatrix3d& m) {
  double scale;
  if (!m.isConformal(scale)) return false;
  // Both in-plane axes are moved before m_ref is overwritten, because y is built from the old
  // reference vector.
  KvGeVector3d x = (m * m_ref).normal(), y = (m * m_normal.crossProduct(m_ref)).normal();
  m_center.transformBy(m);
  m_ref = x;
  // Taking the normal from the moved axes lets m_start and m_end stay as they are, even under a
  // mirror. With x negated, the axes (1, 0, 0) and (0, 1, 0) become (-1, 0, 0) and (0, 1, 0), and
  // the normal turns from +Z to -Z.
  m_normal = x.crossProduct(y).normal();
  m_radius *= scale;
  return true;
}

double KvGeCircArc3d::angleOf(const KvGePoint3d& p) const {
  KvGeVector3d v = p - m_center;
  KvGeVector3d y = m_normal.crossProduct(m_ref);
  // Both products ignore the part of v along the normal, so the point need not lie in the plane.
  // The distance from the centre does not matter either.
  double a = std::atan2(v.dotProduct(y), v.dotProduct(m_ref));
  return toTurn(a);
}

bool KvGeCircArc3d::isInRange(double angle, const KvGeTol& tol) const {
  if (isClosed(tol)) return true;
  double angular = m_radius > 0.0 ? tol.equalPoint() / m_radius : 0.0;
  double d = toTurn(angle - m_start);
  // The second test accepts angles just before the start, which wrap round to almost a full turn.
  // At radius 10 with a tolerance of 0.01, an angle 0.0005 before the start gives d = 2 pi -
  // 0.0005, within the allowed 0.001.
  return d <= (m_end - m_start) + angular || d >= kTwoPi - angular;
}


bool KvGeCircArc3d::tangent(const KvGePoint3d& p, KvGeLine3d& line, const KvGeTol& tol) const {
  if (m_radius <= 0.0 || !isOn(p, tol)) return false;
  // The normal crossed with the radius vector points the way the arc turns. Its length does not
  // matter, since set normalises it.
  line.set(p, m_normal.crossProduct(p - m_center));
  return true;
}

// False means only that the line has no direction; a miss returns true with a count of 0, so
// callers must look at count. p1 and p2 are written only as far as count reaches.
bool KvGeCircArc3d::intersectWith(const KvGeLinearEnt3d& line, int& count, KvGePoint3d& p1, KvGePoint3d& p2,
                                  const KvGeTol& tol) const {
  count = 0;
  KvGeVector3d d = line.direction();
  if (d.isZeroLength(tol)) return false;
  KvGePoint3d base = line.pointOnLine();
  KvGePoint3d found[2];
  int n = 0;
  // Takes a point of the full circle and the unbounded line only if it lies on both the arc and
  // the line entity. Each path below calls it at most twice, which is what found has room for.
  auto keep = [&](double t) {
    KvGePoint3d q = base + d * t;
    if (!line.isInRange(t, tol) || !isInRange(angleOf(q), tol)) return;
    found[n++] = q;
  };
  double along = d.dotProduct(m_normal);
  if (std::fabs(along) <= tol.equalVector()) {
    // In a plane parallel to the circle's: it must be the circle's plane.
    KvGeVector3d w = base - m_center;
    double h = w.dotProduct(m_normal);
    if (std::fabs(h) > tol.equalPoint()) return true;
    // Drops the small height still allowed by the tolerance, so that the distances below are
    // measured in the plane.
    w = w - m_normal * h;
    double b = w.dotProduct(d);
    // As d is a unit vector, the foot of the perpendicular from the centre lies at t = -b, and
    // this is its squared distance. Rounding could make it slightly negative, which the square
    // root would not take.
    double dist2 = std::max(0.0, w.dotProduct(w) - b * b);
    double dist = std::sqrt(dist2);
    if (dist > m_radius + tol.equalPoint()) return true;
    // A line that grazes the circle gives one point instead of two nearly equal ones. With this
    // band and the misses gone, dist is below the radius and the root below is real.
    if (std::fabs(dist - m_radius) <= tol.equalPoint()) {
      keep(-b);
    } else {
      // Half the chord, by Pythagoras. For radius 5 about the origin and a line from (-10, 3, 0)
      // along X, b is -10, dist 3 and half 4, so t is 6 and 14 and the points have x = -4 and x =
      // 4, in order along the line.
      double half = std::sqrt(m_radius * m_radius - dist2);
      keep(-b - half);
      keep(-b + half);
    }
  } else {
    // Where the line crosses the circle's plane; along is not near zero on this branch, so the
    // division holds.
    double t = (m_center - base).dotProduct(m_normal) / along;
    KvGePoint3d q = base + d * t;
    if (std::fabs(q.distanceTo(m_center) - m_radius) <= tol.equalPoint()) keep(t);
  }
  count = n;
  if (n > 0) p1 = found[0];
  if (n > 1) p2 = found[1];
  return true;
}

// ---------------------------------------------------------------- elliptical arcs

KvGeEllipArc3d::KvGeEllipArc3d(const KvGeCircArc3d& arc) {
  set(arc.center(), arc.refVec(), arc.normal().crossProduct(arc.refVec()), arc.radius(), arc.radius(), arc.startAng(),
      arc.endAng());
}

KvGeEllipArc3d& KvGeEllipArc3d::set(const KvGePoint3d& center, const KvGeVector3d& majorAxis,
                                    const KvGeVector3d& minorAxis, double majorRadius, double minorRadius,
                                    double startAngle, double endAngle) {
  m_e.set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAngle, endAngle);
  return *this;
}

bool KvGeEllipArc3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  int d = m_e.degenerate(tol);
  // The helper's 0 means neither case, 1 a point and any other value a segment. degenerateTo is
  // left unwritten for 0.
  if (d) degenerateTo = d == 1 ? KvGe::kPosition3d : KvGe::kLineSeg3d;
  return d != 0;
}

bool KvGeEllipArc3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  m_e.transformBy(m);
  return true;
}

// ---------------------------------------------------------------- polylines

KvGeInterval KvGePolyline3d::getInterval() const { return KvGeInterval(0.0, std::max(0, numPoints() - 1)); }

int KvGePolyline3d::segmentAt(double param, double& local) const {
  int last = numPoints() - 2;
  if (last < 0) {
    local = 0;
    return -1;
  }
  double t = std::clamp(param, 0.0, last + 1.0);
  // The end parameter belongs to the last segment and not to one past it. With 4 points last is 2,
  // so 3 gives segment 2 with local 1, while 1.25 gives segment 1 with local 0.25.
  int i = std::min(static_cast<int>(std::floor(t)), last);
  local = t - i;
  return i;
}

KvGePoint3d KvGePolyline3d::evalPoint(double param) const {
  if (m_points.isEmpty()) return KvGePoint3d::kOrigin;
  double local;
  int i = segmentAt(param, local);
  // A single point has no segment, so it answers for any parameter.
  if (i < 0) return m_points[0];
  return local >= 1.0 ? m_points[i + 1] : m_points[i] + (m_points[i + 1] - m_points[i]) * local;
}

KvGePoint3d KvGePolyline3d::evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const {
  double local;
  int i = segmentAt(param, local);
  derivatives.removeAll();
  // One unit of parameter spans a whole segment, so the first derivative is the full vector
  // between its points, and higher ones are zero. At an inner corner it is that of the segment
  // that follows.
  for (int k = 1; k <= numDeriv; ++k)
    derivatives.append(k == 1 && i >= 0 ? m_points[i + 1] - m_points[i] : KvGeVector3d());
  return evalPoint(param);
}

double KvGePolyline3d::paramOf(const KvGePoint3d& p, const KvGeTol& tol) const {
  double best = 0, bestD = kInfinity;
  for (int i = 0; i + 1 < numPoints(); ++i) {
    double t = KvGeLineSeg3d(m_points[i], m_points[i + 1]).paramOf(p, tol);
    double l = m_points[i].distanceTo(m_points[i + 1]);
    // The segment answers in distance, while the polyline counts 0 to 1 a segment. Repeated points
    // make a segment of no length, which must not be divided by.
    double local = l > 0 ? t / l : 0.0;
    double d = p.distanceTo(evalPoint(i + local));
    // The strict comparison keeps the earliest of equally near places, so on a closed polyline the
    // shared point answers 0.
    if (d < bestD) {
      bestD = d;
      best = i + local;
    }
  }
  return best;
}

bool KvGePolyline3d::isClosed(const KvGeTol& tol) const {
  // Two points only run along one segment, so at least three are needed. The count is tested
  // first, so an empty array is never asked for its first point.
  return numPoints() > 2 && m_points.first().isEqualTo(m_points.last(), tol);
}

bool KvGePolyline3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  // Each point is compared with the first and not with its neighbour, so many small steps cannot
  // add up unnoticed.
  for (const KvGePoint3d& p : m_points)
    if (!p.isEqualTo(m_points.first(), tol)) return false;
  degenerateTo = KvGe::kPosition3d;
  return true;
}

double KvGePolyline3d::length(double fromParam, double toParam, double) const {
  // The length from the start to a parameter.
  auto along = [&](double param) {
    double local;
    int i = segmentAt(param, local);
    double s = 0;
    // Whole segments first, then the part of the current one. For (0, 0, 0), (3, 0, 0), (3, 4, 0)
    // the parameter 1.5 gives 3 + 0.5 * 4 = 5.
    for (int k = 0; k < i; ++k) s += m_points[k].distanceTo(m_points[k + 1]);
    return i < 0 ? 0.0 : s + local * m_points[i].distanceTo(m_points[i + 1]);
  };
  return std::fabs(along(toParam) - along(fromParam));
}

bool KvGePolyline3d::transformBy(const KvGeMatrix3d& m) {
  if (!m.isAffine()) return false;
  for (KvGePoint3d& p : m_points) p.transformBy(m);
  return true;
}

// ---------------------------------------------------------------- composite curves

KvGeCompositeCurve3d::KvGeCompositeCurve3d(const KvArray<KvGeCurve3d*>& curves) { setCurveList(curves); }

KvGeCompositeCurve3d::KvGeCompositeCurve3d(const KvGeCompositeCurve3d& other)
    : KvGeCurve3d(other), m_starts(other.m_starts) {
  // Each composite owns its pieces through unique_ptr, so they are cloned one by one. The cast
  // holds because copying a curve gives a curve.
  for (const auto& c : other.m_curves) m_curves.emplace_back(static_cast<KvGeCurve3d*>(c->copy()));
}

KvGeCompositeCurve3d& KvGeCompositeCurve3d::operator=(const KvGeCompositeCurve3d& other) {
  if (this != &other) {
    // The copy is finished before anything is swapped, so a failed allocation leaves this curve as
    // it was.
    KvGeCompositeCurve3d copy(other);
    m_curves.swap(copy.m_curves);
    m_starts.swap(copy.m_starts);
  }
  return *this;
}

Kv::ErrorStatus KvGeCompositeCurve3d::setCurveList(const KvArray<KvGeCurve3d*>& curves, const KvGeTol& tol) {
  // Copies gather here and replace m_curves only once the whole list has passed, so a refusal
  // changes nothing. An empty list is accepted and empties the composite.
  std::vector<std::unique_ptr<KvGeCurve3d>> pieces;
  KvGePoint3d lastEnd;
  for (const KvGeCurve3d* c : curves) {
    KvGePoint3d s, e;
    if (!c || !c->hasStartPoint(s) || !c->hasEndPoint(e)) return Kv::eInvalidInput;
    if (!pieces.empty() && !s.isEqualTo(lastEnd, tol)) return Kv::eInvalidInput;
    // An endless piece would leave no finite start for the pieces after it.
    if (!std::isfinite(c->getInterval().length())) return Kv::eInvalidInput;
    pieces.emplace_back(static_cast<KvGeCurve3d*>(c->copy()));
    lastEnd = e;
  }
  m_curves.swap(pieces);
  layOut();
  return Kv::eOk;
}

// Writes one entry more than there are curves, the last being the total. An arc from 0 to 2 after
// a segment of length 5 gives 0, 5, 7; these are interval lengths, not lengths along the curve.
void KvGeCompositeCurve3d::layOut() {
  m_starts.clear();
  double at = 0;
  for (const auto& c : m_curves) {
    m_starts.push_back(at);
    at += c->getInterval().length();
  }
  m_starts.push_back(at);
}

KvGeInterval KvGeCompositeCurve3d::getInterval() const {
  // A default-built composite has not been laid out, so m_starts may be empty.
  return KvGeInterval(0.0, m_starts.empty() ? 0.0 : m_starts.back());
}

int KvGeCompositeCurve3d::curveIndexAt(double param, double& localParam) const {
  if (m_curves.empty()) {
    localParam = 0;
    return -1;
  }
  // The last curve whose start is at or before the parameter.
  auto it = std::upper_bound(m_starts.begin(), m_starts.end() - 1, param);
  // The search leaves out the closing total, so the end stays on the last curve, and a joint goes
  // to the later curve. With starts 0, 5, 8 both 5 and 8 give index 1. A negative parameter would
  // give -1 and is raised to 0.
  int i = std::max(0, static_cast<int>(it - m_starts.begin()) - 1);
  i = std::min(i, numCurves() - 1);
  // Shifts into the curve's own interval, which need not begin at 0. The value is not clamped, so
  // a parameter outside the composite runs past the first or last curve's interval.
  localParam = m_curves[i]->getInterval().lowerBound() + (param - m_starts[i]);
  return i;
}

KvGePoint3d KvGeCompositeCurve3d::evalPoint(double param) const {
  double local;
  int i = curveIndexAt(param, local);
  return i < 0 ? KvGePoint3d::kOrigin : m_curves[i]->evalPoint(local);
}

KvGePoint3d KvGeCompositeCurve3d::evalPoint(double param, int numDeriv, KvGeVector3dArray& derivatives) const {
  double local;
  int i = curveIndexAt(param, local);
  // The piece's derivatives need no scaling, since its parameter advances at the same rate as the
  // composite's.
  if (i >= 0) return m_curves[i]->evalPoint(local, numDeriv, derivatives);
  derivatives.removeAll();
  for (int k = 0; k < numDeriv; ++k) derivatives.append(KvGeVector3d());
  return KvGePoint3d::kOrigin;
}

double KvGeCompositeCurve3d::paramOf(const KvGePoint3d& p, const KvGeTol& tol) const {
  double best = 0, bestD = kInfinity;
  for (int i = 0; i < numCurves(); ++i) {
    double t = m_curves[i]->paramOf(p, tol);
    double d = p.distanceTo(m_curves[i]->evalPoint(t));
    if (d < bestD) {
      bestD = d;
      // The reverse of the shift in curveIndexAt: for a piece starting at 5 whose interval begins
      // at 1, t = 3 gives 7.
      best = m_starts[i] + (t - m_curves[i]->getInterval().lowerBound());
    }
  }
  return best;
}

bool KvGeCompositeCurve3d::isDegenerate(KvGe::EntityId& degenerateTo, const KvGeTol& tol) const {
  KvGePoint3d first;
  if (!hasStartPoint(first)) return false;
  for (const auto& c : m_curves) {
    KvGe::EntityId kind;
    KvGePoint3d e;
    // Each piece must shrink to a point, and to the same one. A piece flattened to a segment is
    // refused, as it still has extent.
    if (!c->isDegenerate(kind, tol) || kind != KvGe::kPosition3d || !c->hasEndPoint(e) || !e.isEqualTo(first, tol))
      return false;
  }
  degenerateTo = KvGe::kPosition3d;
  return true;
}

double KvGeCompositeCurve3d::length(double fromParam, double toParam, double tol) const {
  if (toParam < fromParam) std::swap(fromParam, toParam);
  double total = 0;
  for (int i = 0; i < numCurves(); ++i) {
    // Clips the stretch to this curve's share, so whatever lies outside the composite adds
    // nothing. With starts 0, 5, 8 the stretch 4 to 6 takes 4 to 5 from the first curve and 5 to 6
    // from the second.
    double lo = std::max(fromParam, m_starts[i]), hi = std::min(toParam, m_starts[i + 1]);
    if (hi <= lo) continue;
    double base = m_curves[i]->getInterval().lowerBound() - m_starts[i];
    total += m_curves[i]->length(lo + base, hi + base, tol);
  }
  return total;
}

bool KvGeCompositeCurve3d::transformBy(const KvGeMatrix3d& m) {
  // Works on a copy, because a later piece may refuse the matrix, as a circular arc does when
  // angles change. Moving in place would leave the earlier pieces moved and the chain broken.
  KvGeCompositeCurve3d moved(*this);
  for (auto& c : moved.m_curves)
    if (!c->transformBy(m)) return false;
  m_curves.swap(moved.m_curves);
  layOut();  // a piece's interval may have changed with it (a segment's length)
  return true;
}
