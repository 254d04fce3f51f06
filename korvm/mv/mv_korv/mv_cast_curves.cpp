// Neutral curves and the host's geometry curves, in the plane and in space.
#include <cmath>
#include <memory>
#include <vector>

#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

// Converts curves both ways between the neutral MvDb classes and the host's KvGe geometry, with
// one set of overloads for the plane and one for space. In each direction a general overload finds
// the concrete kind and hands over to the overload for that kind. Curves the target form cannot
// hold come back as null, and a non-null result is a new object the caller must delete. The plane
// forms drop z, so they first check that the curve lies level; on the way back an optional matrix
// places the plane result in space. Polylines with bulges and loops become composites, whose
// pieces run through the same general space overload.
constexpr double kTwoPi = 6.283185307179586;

// Read from the system on each call rather than cached, so a changed tolerance takes effect at
// once.
double tol() { return MvSystem::tolerance().equalPoint(); }

// Tells only whether the curve's plane is level. Which way the normal points matters for the
// direction of arcs, so the arc overloads test the sign of z themselves.
bool normalAlongZ(const MvVector& n) { return n.isParallelTo(MvVector::kZAxis, MvSystem::tolerance()); }

KvGePoint2d xy(const MvPoint& p) { return {p.x, p.y}; }

// A null matrix means no placement: the value passes through unchanged, so callers need no branch
// of their own.
MvPoint moved(MvPoint p, const MvMatrix* m) { return m ? p.transformBy(*m) : p; }
MvVector moved(MvVector v, const MvMatrix* m) { return m ? v.transformBy(*m) : v; }
MvPoint point3(const KvGePoint2d& p) { return mvCast(p); }
MvVector vector3(const KvGeVector2d& v) { return mvCast(v); }

// The parametric angle of a direction from the center of an ellipse (unit axes, radii): the
// angle of the point of the ellipse that lies in that direction.
double ellipseParam(const MvVector& v, const MvVector& major, const MvVector& minor, double a, double b) {
  // A point at parameter t has the components a·cos t and b·sin t along the axes, so dividing by
  // the radii leaves cos t and sin t times a common factor, which atan2 ignores; v therefore needs
  // no unit length. With a = 2 and b = 1, the direction at 45 degrees gives atan2(1, 0.5), about
  // 63.4 degrees.
  return std::atan2(v.dot(minor) / b, v.dot(major) / a);
}


// One composite of the host forms of count neutral curves in order; null when one of them
// does not convert or they do not chain.
template <class CurveAt>
KvGeCurve3d* compositeOf(int count, CurveAt curveAt) {
  KvArray<KvGeCurve3d*> pieces;
  bool ok = count > 0;
  // Stops at the first curve that does not convert, since a composite with a gap would be a
  // different curve.
  for (int i = 0; ok && i < count; ++i) {
    KvGeCurve3d* piece = MvCast::toKvGe3d(curveAt(i));
    if (piece) pieces.append(piece);
    else ok = false;
  }
  auto composite = std::make_unique<KvGeCompositeCurve3d>();
  if (ok && composite->setCurveList(pieces) != Kv::eOk) ok = false;
  // The pieces belong to this function and are freed on success and failure alike, including those
  // made before a later one failed.
  for (KvGeCurve3d* piece : pieces) delete piece;
  return ok ? composite.release() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- plane forms

KvGeLineSeg2d* MvCast::toKvGe2d(const MvDbLine* line) {
  // Both ends must share one height, because the plane form has no z. The height itself is lost: a
  // line wholly at z = 5 converts just like one at z = 0.
  if (!line || std::abs(line->startPoint().z - line->endPoint().z) > tol()) return nullptr;
  return new KvGeLineSeg2d(xy(line->startPoint()), xy(line->endPoint()));
}

KvGeCircArc2d* MvCast::toKvGe2d(const MvDbCircle* circle) {
  if (!circle || !normalAlongZ(circle->normal())) return nullptr;
  return new KvGeCircArc2d(xy(circle->center()), circle->radius());
}

KvGeCircArc2d* MvCast::toKvGe2d(const MvDbArc* arc) {
  if (!arc || !normalAlongZ(arc->normal())) return nullptr;
  const MvVector& n = arc->normal();
  // Both angles are measured from the X axis around the arc's own normal. For a downward normal
  // they therefore count clockwise seen from above: an end vector along +Y gives 270 degrees, not
  // 90.
  const double start = MvVector::kXAxis.dirAngleTo(arc->startVector(), n);
  double end = MvVector::kXAxis.dirAngleTo(arc->endVector(), n);
  // Keeps the end beyond the start when the arc crosses the X axis: 270 to 90 degrees becomes 270
  // to 450, a sweep of 180.
  if (end < start) end += kTwoPi;
  // The clockwise flag must agree with the normal used for the angles above; changing one without
  // the other would mirror the arc.
  return new KvGeCircArc2d(xy(arc->center()), arc->radius(), start, end, KvGeVector2d::kXAxis, !(n.z > 0));
}

KvGeEllipArc2d* MvCast::toKvGe2d(const MvDbEllipse* ellipse) {
  if (!ellipse || !normalAlongZ(ellipse->normal())) return nullptr;
  // Dropping z loses nothing here, as the major axis lies in a plane already found to be level.
  const KvGeVector2d major = KvGeVector2d(ellipse->majorAxis().x, ellipse->majorAxis().y).normal();
  if (major.isZeroLength()) return nullptr;
  return new KvGeEllipArc2d(xy(ellipse->center()), major, major.perpVector(), ellipse->majorRadius(),
                            ellipse->minorRadius());
}

KvGeEllipArc2d* MvCast::toKvGe2d(const MvDbEllArc* arc) {
  if (!arc || !normalAlongZ(arc->normal())) return nullptr;
  const KvGeVector2d major = KvGeVector2d(arc->majorAxis().x, arc->majorAxis().y).normal();
  if (major.isZeroLength()) return nullptr;
  KvGeVector2d minor = major.perpVector();
  // Parameters run from the major axis towards the minor one, so for a downward normal the minor
  // axis is turned over to make the arc run clockwise seen from above. It has to point the same
  // way as the arc's own minor axis, in which the end parameters are measured.
  if (!(arc->normal().z > 0)) minor = -minor;
  // The arc's ends as parameters of the ellipse (not as angles, which differ unless it is a
  // circle).
  const double a = arc->majorRadius(), b = arc->minorRadius();
  const MvVector M = arc->majorAxis(), m = arc->minorAxis();
  return new KvGeEllipArc2d(xy(arc->center()), major, minor, a, b, ellipseParam(arc->startVector(), M, m, a, b),
                            ellipseParam(arc->endVector(), M, m, a, b));
}

// A null curve fails each cast and ends as null, so it needs no check of its own. Kinds not
// listed, such as polylines and rays, have no plane form here.
KvGeCurve2d* MvCast::toKvGe2d(const MvDbCurve* curve) {
  if (auto* c = dynamic_cast<const MvDbLine*>(curve)) return toKvGe2d(c);
  if (auto* c = dynamic_cast<const MvDbCircle*>(curve)) return toKvGe2d(c);
  if (auto* c = dynamic_cast<const MvDbArc*>(curve)) return toKvGe2d(c);
  if (auto* c = dynamic_cast<const MvDbEllipse*>(curve)) return toKvGe2d(c);
  if (auto* c = dynamic_cast<const MvDbEllArc*>(curve)) return toKvGe2d(c);
  return nullptr;
}

MvDbCurve* MvCast::fromKvGe2d(const KvGeLineSeg2d* line, const MvMatrix* m) {
  if (!line) return nullptr;
  return new MvDbLine(moved(point3(line->startPoint()), m), moved(point3(line->endPoint()), m));
}

MvDbCurve* MvCast::fromKvGe2d(const KvGeLine2d* line, const MvMatrix* m) {
  if (!line) return nullptr;
  return new MvDbXLine(moved(point3(line->pointOnLine()), m), moved(vector3(line->direction()), m));
}

MvDbCurve* MvCast::fromKvGe2d(const KvGeRay2d* ray, const MvMatrix* m) {
  if (!ray) return nullptr;
  return new MvDbRay(moved(point3(ray->basePoint()), m), moved(vector3(ray->direction()), m));
}

// The direction of travel moves into the normal: a clockwise arc gets one pointing down, and its
// angles are then turned around that. The radius is passed on as it is, so m is expected to keep
// lengths.
MvDbCurve* MvCast::fromKvGe2d(const KvGeCircArc2d* arc, const MvMatrix* m) {
  if (!arc) return nullptr;
  const MvPoint center = moved(point3(arc->center()), m);
  const MvVector normal = moved(MvVector(0, 0, arc->isClockWise() ? -1 : 1), m);
  const MvVector ref = moved(vector3(arc->refVec()), m);
  // A full circle needs no end vectors, so it leaves before they are worked out.
  if (arc->isClosed()) return new MvDbCircle(center, arc->radius(), normal);
  MvVector start = ref, end = ref;
  // The reference vector and the normal have both been through m already, so the turning happens
  // in the target position. For a clockwise arc with its reference along +X and no matrix, a start
  // angle of 90 degrees gives -Y.
  if (start.rotate(arc->startAng(), normal) != 0 || end.rotate(arc->endAng(), normal) != 0) return nullptr;
  return new MvDbArc(center, arc->radius(), start, end, normal);
}

// Finds the perpendicular half axes of an ellipse given by two conjugate ones that may be skew.
// Returns 0 on success and 3 for parallel axes, leaving first and second untouched in that case.
// Only the directions of the axis vectors count, since their lengths are replaced by the radii.
int MvCast::calcEllOrthAxes(const KvGeVector2d& majorAxis, double majorRadius, const KvGeVector2d& minorAxis,
                            double minorRadius, KvGeVector2d& first, KvGeVector2d& second) {
  // Parallel axes span no ellipse. Equal radii are no reason to refuse: the formula turns
  // conjugate diameters of a circle by 45 degrees, and leaves perpendicular ones as they are.
  if (majorAxis.isParallelTo(minorAxis)) return 3;
  const KvGeVector2d M = majorAxis.normal() * majorRadius, m = minorAxis.normal() * minorRadius;
  // The ellipse is M·cos t + m·sin t, and phi is the t at which the distance from the center is
  // greatest. For M = (1, 0) and m = (1, 1), 2·phi = atan2(2, -1), about 116.6 degrees, which
  // gives half axes of about 1.618 and 0.618. Using atan2 avoids a division by zero when the radii
  // are equal.
  const double phi = 0.5 * std::atan2(2 * M.dotProduct(m), (majorRadius + minorRadius) * (majorRadius - minorRadius));
  const double s = std::sin(phi), c = std::cos(phi);
  first = M * c + m * s;
  second = m * c - M * s;
  if (second.length() > first.length()) {
    const KvGeVector2d oldFirst = first;
    first = second;
    // The sign change keeps the turn from first to second in the same sense: (1, 0) and (0, 2)
    // become (0, 2) and (-1, 0), still counterclockwise.
    second = -oldFirst;
  }
  return 0;
}

MvDbCurve* MvCast::fromKvGe2d(const KvGeEllipArc2d* arc, const MvMatrix* m) {
  if (!arc) return nullptr;
  KvGeVector2d first, second;
  if (calcEllOrthAxes(arc->majorAxis(), arc->majorRadius(), arc->minorAxis(), arc->minorRadius(), first, second) != 0)
    return nullptr;
  // The radii must be read before the vectors are normalized, which wipes out their lengths.
  const double R = first.length(), r = second.length();
  MvVector A = vector3(first), B = vector3(second);
  if (A.normalize() != 0 || B.normalize() != 0) return nullptr;
  const MvPoint center = moved(point3(arc->center()), m);
  A = moved(A, m);
  B = moved(B, m);
  // Taken from the placed axes, so the normal follows both the matrix and the sense in which the
  // axes turn.
  MvVector normal = A.cross(B);
  if (normal.normalize() != 0) return nullptr;
  if (arc->isClosed()) return new MvDbEllipse(center, A, R, r, normal);
  // The ends are taken as points, not parameters, because the arc's parameters refer to its
  // original axes and those may just have been replaced. Subtracting the placed center leaves
  // directions.
  MvVector start = moved(point3(arc->startPoint()), m) - center, end = moved(point3(arc->endPoint()), m) - center;
  if (start.normalize() != 0 || end.normalize() != 0) return nullptr;
  return new MvDbEllArc(center, A, R, r, start, end, normal);
}

MvDbCurve* MvCast::fromKvGe2d(const KvGeCurve2d* curve, const MvMatrix* m) {
  if (!curve) return nullptr;
  // The casts below are unchecked and rely on this type tag, so each case must name exactly the
  // class it casts to.
  switch (curve->type()) {
    case KvGe::kLineSeg2d: return fromKvGe2d(static_cast<const KvGeLineSeg2d*>(curve), m);
    case KvGe::kCircArc2d: return fromKvGe2d(static_cast<const KvGeCircArc2d*>(curve), m);
    case KvGe::kEllipArc2d: return fromKvGe2d(static_cast<const KvGeEllipArc2d*>(curve), m);
    case KvGe::kLine2d: return fromKvGe2d(static_cast<const KvGeLine2d*>(curve), m);
    case KvGe::kRay2d: return fromKvGe2d(static_cast<const KvGeRay2d*>(curve), m);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- space forms

KvGeCurve3d* MvCast::toKvGe3d(const MvDbLine* line) {
  if (!line) return nullptr;
  return new KvGeLineSeg3d(mvCast(line->startPoint()), mvCast(line->endPoint()));
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbXLine* line) {
  if (!line) return nullptr;
  return new KvGeLine3d(mvCast(line->basePoint()), mvCast(line->direction()));
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbRay* ray) {
  if (!ray) return nullptr;
  return new KvGeRay3d(mvCast(ray->basePoint()), mvCast(ray->direction()));
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbCircle* circle) {
  // Written as a negated comparison so that a radius that is not a number is refused along with
  // one that is too small.
  if (!circle || !(circle->radius() > tol())) return nullptr;
  return new KvGeCircArc3d(mvCast(circle->center()), mvCast(circle->normal()), circle->radius());
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbArc* arc) {
  if (!arc || !(arc->radius() > tol())) return nullptr;
  // The start vector serves as the reference direction, so the arc runs from 0 to its sweep and
  // needs no wrap past a full turn: from 270 to 90 degrees is simply 0 to 180.
  const double sweep = arc->startVector().dirAngleTo(arc->endVector(), arc->normal());
  return new KvGeCircArc3d(mvCast(arc->center()), mvCast(arc->normal()), mvCast(arc->startVector()), arc->radius(), 0,
                           sweep);
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbEllipse* ellipse) {
  if (!ellipse) return nullptr;
  // Normal cross major gives the minor axis that makes parameters increase counterclockwise around
  // the normal.
  const MvVector minor = ellipse->normal().cross(ellipse->majorAxis()).normal();
  return new KvGeEllipArc3d(mvCast(ellipse->center()), mvCast(ellipse->majorAxis()), mvCast(minor),
                            ellipse->majorRadius(), ellipse->minorRadius());
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbEllArc* arc) {
  if (!arc) return nullptr;
  const MvVector major = arc->majorAxis(), minor = arc->normal().cross(major).normal();
  const double a = arc->majorRadius(), b = arc->minorRadius();
  // The ends as parameters, measured in the ellipse's own axes (whatever its plane and turn).
  return new KvGeEllipArc3d(mvCast(arc->center()), mvCast(major), mvCast(minor), a, b,
                            ellipseParam(arc->startVector(), major, minor, a, b),
                            ellipseParam(arc->endVector(), major, minor, a, b));
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbPolyline* polyline) {
  if (!polyline || polyline->numVerts() == 0) return nullptr;
  bool straight = true;
  for (int i = 0; i < polyline->numVerts(); ++i) {
    double bulge = 0;
    polyline->getBulgeAt(i, bulge);
    // An exact test: even a tiny bulge sends the whole polyline down the composite route.
    straight = straight && bulge == 0;
  }
  if (straight) {
    KvGePoint3dArray points;
    for (int i = 0; i < polyline->numVerts(); ++i) {
      MvPoint p;
      polyline->getPointAt(i, p);
      points.append(mvCast(p));
    }
    // The host polyline gets its closing side from a repeated first point, so a closed square of 4
    // vertices gives 5 points.
    if (polyline->isClosed()) points.append(points.first());
    return new KvGePolyline3d(points);
  }
  // Owns the segments while compositeOf borrows them by raw pointer. Empty segments are left out
  // here, since a null one would make the whole composite fail; if none remain, the result is
  // null.
  std::vector<std::unique_ptr<MvDbCurve>> segments;
  for (int i = 0; i < polyline->numSegments(); ++i)
    if (MvDbCurve* segment = polyline->getSegment(i)) segments.emplace_back(segment);  // none: of no length
  return compositeOf(static_cast<int>(segments.size()), [&](int i) { return segments[i].get(); });
}

KvGeCurve3d* MvCast::toKvGe3d(const MvDbLoop* loop) {
  if (!loop || loop->numCurves() == 0) return nullptr;
  // The curves stay the loop's own and are not freed here. A loop inside a loop works by
  // recursion, and one curve that does not convert makes the whole loop null.
  return compositeOf(loop->numCurves(), [&](int i) { return loop->curveAt(i); });
}

// Each class cast to here needs its own toKvGe3d overload; without one the call would pick this
// function again and recurse without end.
KvGeCurve3d* MvCast::toKvGe3d(const MvDbCurve* curve) {
  if (auto* c = dynamic_cast<const MvDbLine*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbArc*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbCircle*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbPolyline*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbEllipse*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbEllArc*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbSpline*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbXLine*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbRay*>(curve)) return toKvGe3d(c);
  if (auto* c = dynamic_cast<const MvDbLoop*>(curve)) return toKvGe3d(c);
  return nullptr;
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeLineSeg3d* line) {
  if (!line) return nullptr;
  return new MvDbLine(mvCast(line->startPoint()), mvCast(line->endPoint()));
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeLine3d* line) {
  if (!line) return nullptr;
  return new MvDbXLine(mvCast(line->pointOnLine()), mvCast(line->direction()));
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeRay3d* ray) {
  if (!ray) return nullptr;
  KvGePoint3d p;
  if (ray->hasStartPoint(p)) return new MvDbRay(mvCast(p), mvCast(ray->direction()));
  // A ray bounded at its far end is turned round to start there: one arriving at the origin along
  // +X becomes a ray from the origin along -X, covering the same points.
  if (ray->hasEndPoint(p)) return new MvDbRay(mvCast(p), mvCast(-ray->direction()));
  return nullptr;
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeCircArc3d* arc) {
  if (!arc) return nullptr;
  const KvGePoint3d c = arc->center(), s = arc->startPoint(), e = arc->endPoint();
  // Coinciding ends are read as a full turn, because an arc built from two equal end vectors could
  // not show that it goes all the way round.
  if (s.isEqualTo(e)) return new MvDbCircle(mvCast(c), arc->radius(), mvCast(arc->normal()));
  return new MvDbArc(mvCast(c), arc->radius(), mvCast(s - c), mvCast(e - c), mvCast(arc->normal()));
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeEllipArc3d* arc) {
  if (!arc) return nullptr;
  const KvGePoint3d c = arc->center(), s = arc->startPoint(), e = arc->endPoint();
  // The same rule as for circular arcs: ends that meet mean the whole ellipse. Otherwise the ends
  // are passed as vectors from the center, not as parameters.
  if (s.isEqualTo(e))
    return new MvDbEllipse(mvCast(c), mvCast(arc->majorAxis()), arc->majorRadius(), arc->minorRadius(),
                           mvCast(arc->normal()));
  return new MvDbEllArc(mvCast(c), mvCast(arc->majorAxis()), arc->majorRadius(), arc->minorRadius(), mvCast(s - c),
                        mvCast(e - c), mvCast(arc->normal()));
}

MvDbCurve* MvCast::fromKvGe3d(const KvGeCurve3d* curve) {
  // Needed before the type is read; the dynamic_cast chains in the other direction cope with null
  // by themselves.
  if (!curve) return nullptr;
  switch (curve->type()) {
    case KvGe::kLineSeg3d: return fromKvGe3d(static_cast<const KvGeLineSeg3d*>(curve));
    case KvGe::kCircArc3d: return fromKvGe3d(static_cast<const KvGeCircArc3d*>(curve));
    case KvGe::kEllipArc3d: return fromKvGe3d(static_cast<const KvGeEllipArc3d*>(curve));
    case KvGe::kNurbCurve3d: return fromKvGe3d(static_cast<const KvGeNurbCurve3d*>(curve));
    case KvGe::kLine3d: return fromKvGe3d(static_cast<const KvGeLine3d*>(curve));
    case KvGe::kRay3d: return fromKvGe3d(static_cast<const KvGeRay3d*>(curve));
    default: return nullptr;
  }
}
