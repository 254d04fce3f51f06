// The six dimension kinds between the host's database dimensions and the neutral dimensions,
// both ways, with the data every dimension shares.
//
// The neutral side keeps a rotated dimension's rotation as a direction and the text rotation
// as a full turn less the host's angle; radial and diametric leader lengths are measured to
// where the leader meets the text's horizontal, negative when the text lies inside the circle.
#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The tolerance is asked of the system on each call and not kept here, so a conversion follows the
// setting in force when it runs.
const MvTol& tolerance() { return MvSystem::tolerance(); }
// This point tolerance also serves as the slack for angles below: an angle counts as negative, and
// gets a full turn added, only when it lies below minus this value. Rounding noise just under zero
// is therefore not turned into almost a full turn.
double tol() { return tolerance().equalPoint(); }

// The world direction of the x axis of the plane of that normal; false when the host refuses
// the normal. Every conversion needs it, even one that does not use it further.
bool ecsXAxis(const MvVector& normal, MvVector& axis) {
  const double x[3] = {1, 0, 0}, n[3] = {normal.x, normal.y, normal.z};
  double w[3];
  // A refusal leaves the caller's axis untouched, so the axis may be read only after a true
  // result.
  if (kvdbEcs2Wcs(x, w, n, 1) != RTNORM) return false;
  axis = {w[0], w[1], w[2]};
  return true;
}

// The vector is taken by value because rotate turns it in place; the caller's own vector keeps its
// direction.
MvVector rotated(MvVector v, double angle, const MvVector& axis) {
  v.rotate(angle, axis);
  return v;
}

bool samePoint(const MvPoint& a, const MvPoint& b) { return a.isEqualTo(b, tolerance()); }

bool finite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The neutral result with the shared data, or null when they do not carry over.
MvDbDimension* finishNeutral(std::unique_ptr<MvDbDimension> out, const KvDbDimension* host) {
  // Ownership passes to the caller only when the shared data went over. On failure the half-filled
  // dimension is destroyed with the unique_ptr.
  return MvCast::copyDimData(host, out.get()) == 0 ? out.release() : nullptr;
}

// The same ownership rule towards the host. The database is handed on for looking up the dimension
// style; nothing here adds the new dimension to it.
KvDbDimension* finishHost(std::unique_ptr<KvDbDimension> out, const MvDbDimension* neutral, KvDbDatabase* db) {
  return MvCast::copyDimData(neutral, out.get(), db) == 0 ? out.release() : nullptr;
}

// The leader length of a radial or diametric dimension: from the chord point P to where the
// line from the centre (or far chord point) C through P meets the horizontal of the text
// position T; negative when that point lies inside the circle.
bool leaderLength(const MvPoint& C, const MvPoint& P, const MvPoint& T, const MvVector& normal, double& length) {
  MvVector xAxis;
  if (!ecsXAxis(normal, xAxis)) return false;
  const MvVector v = P - C;
  // Turning v by its own angle to the x axis makes it parallel to that axis. It keeps the length
  // of v, which does not matter, since it only gives the direction of the line through T.
  const MvVector horizontal = rotated(v, v.dirAngleTo(xAxis, normal), normal);
  // The plane of P, T and P + v; when T lies on the leader's line these three span none, and
  // the dimension's own plane through P serves.
  MvVector planeNormal = (T - P).cross(v);
  if (planeNormal.normalize() != 0) planeNormal = normal;
  // S starts as T and goes back to T when no crossing is counted, as when the leader is itself
  // horizontal. The length is then simply the distance from P to the text.
  MvPoint S = T;
  int count = 0;
  if (MvMath::intersect(P, v, T, horizontal, MvPlane(P, planeNormal), S, count) != 0) return false;
  if (count == 0) S = T;
  length = S.distanceTo(P);
  // With C (0,0), P (3,4) and an x axis of (1,0), a text at height 8 gives S (6,8), which is 10
  // from C against a radius of 5, so the length is 5. A text at height 2 gives S (1.5,2), 2.5 from
  // C, so the length is -2.5. The tolerance keeps a meeting point on P itself from turning
  // negative.
  if (S.distanceTo(C) < v.length() - tol()) length = -length;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- host to neutral

int MvCast::copyDimData(const KvDbDimension* from, MvDbDimension* to) {
  if (!from || !to) return 1;
  copyEntData(from, to);
  to->setDimensionText(from->dimensionText());
  // A host angle of -π/2 becomes 3π/2 here and is stored as π/2. The way back takes 2π - π/2 =
  // 3π/2, the same direction as the original. An angle of 0 is stored as a full turn and comes
  // back as 0.
  double t = from->textRotation();
  if (t < -tol()) t += kTwoPi;
  if (to->setTextRotation(kTwoPi - t) != 0 || to->setNormal(mvCast(from->normal())) != 0) return 1;
  const MvPoint position = mvCast(from->textPosition());
  if (!position.isFinite()) return 1;
  to->setTextPosition(position);
  // This comes after the position has been set, so that the default placement has the last word.
  if (from->isUsingDefaultTextPosition()) to->useDefaultTextPosition();
  const KvDbObjectId style = from->dimensionStyle();
  if (!style.isNull()) {
    // The style travels by name, since an object id means nothing outside its database. A null id
    // or a record that does not open leaves the neutral dimension's own style and is no failure.
    KvDbObjectPointer<KvDbDimStyleTableRecord> record(style, KvDb::kForRead);
    if (record) to->setDimensionStyle(record->getName());
  }
  return 0;
}

MvDbDimension* MvCast::from(const KvDbRotatedDimension* dim) {
  if (!dim) return nullptr;
  const MvVector n = mvCast(dim->normal());
  MvVector xAxis;
  if (!ecsXAxis(n, xAxis)) return nullptr;
  const MvPoint p1 = mvCast(dim->xLine1Point()), p2 = mvCast(dim->xLine2Point());
  // Coincident extension line points give no measured distance, so there is no dimension to make.
  // The aligned kind and the way back to the host apply the same test.
  if (samePoint(p1, p2)) return nullptr;
  // The angle becomes a direction by turning the x axis about the normal: with x axis (1,0,0),
  // normal (0,0,1) and angle π/2 the neutral rotation is (0,1,0).
  double r = dim->rotation();
  if (r < -tol()) r += kTwoPi;
  auto out = std::make_unique<MvDbRotatedDim>(p1, p2, mvCast(dim->dimLinePoint()), rotated(xAxis, r, n), dim->oblique());
  return finishNeutral(std::move(out), dim);
}

MvDbDimension* MvCast::from(const KvDbAlignedDimension* dim) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(mvCast(dim->normal()), xAxis)) return nullptr;
  const MvPoint p1 = mvCast(dim->xLine1Point()), p2 = mvCast(dim->xLine2Point());
  if (samePoint(p1, p2)) return nullptr;
  return finishNeutral(std::make_unique<MvDbAlignedDim>(p1, p2, mvCast(dim->dimLinePoint()), dim->oblique()), dim);
}

MvDbDimension* MvCast::from(const KvDb2LineAngularDimension* dim) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(mvCast(dim->normal()), xAxis)) return nullptr;
  const MvPoint s1 = mvCast(dim->xLine1Start()), e1 = mvCast(dim->xLine1End());
  const MvPoint s2 = mvCast(dim->xLine2Start()), e2 = mvCast(dim->xLine2End());
  // Each line needs two distinct ends to have a direction, and parallel lines have no single
  // crossing to serve as vertex. Opposite directions are refused here too, though the way to the
  // host accepts them on one line.
  if (samePoint(s1, e1) || samePoint(s2, e2) || (e1 - s1).isParallelTo(e2 - s2, tolerance())) return nullptr;
  return finishNeutral(std::make_unique<MvDb2LAngularDim>(s1, e1, s2, e2, mvCast(dim->arcPoint())), dim);
}

MvDbDimension* MvCast::from(const KvDb3PointAngularDimension* dim) {
  if (!dim) return nullptr;
  const MvVector n = mvCast(dim->normal());
  MvVector xAxis;
  if (!ecsXAxis(n, xAxis)) return nullptr;
  const MvPoint c = mvCast(dim->centerPoint()), p1 = mvCast(dim->xLine1Point()), p2 = mvCast(dim->xLine2Point());
  // Parallel legs must go before the plane is built, because their cross product is zero and gives
  // no plane normal.
  if (samePoint(c, p1) || samePoint(c, p2) || (p1 - c).isParallelTo(p2 - c, tolerance())) return nullptr;
  // The arc point moved along the normal into the plane of the angle.
  const MvPlane plane(c, (p1 - c).cross(p2 - c));
  const double along = n.dot(plane.normal());
  // A value near zero means that the dimension's normal lies in the plane of the angle. Moving
  // along it would never reach that plane, and the division below would blow up.
  if (std::fabs(along) <= tolerance().equalVector()) return nullptr;
  MvPoint arc = mvCast(dim->arcPoint());
  // With c at the origin, legs along x and y, and normal z, an arc point (1,1,5) has distance 5
  // and along 1, giving (1,1,0). Swapping the legs flips both signs, so the quotient and the
  // result stay the same.
  arc = arc - n * (plane.signedDistanceTo(arc) / along);
  return finishNeutral(std::make_unique<MvDb3PAngularDim>(c, p1, p2, arc), dim);
}

MvDbDimension* MvCast::from(const KvDbRadialDimension* dim) {
  if (!dim) return nullptr;
  const MvPoint c = mvCast(dim->center()), p = mvCast(dim->chordPoint());
  double length;
  // The coincidence test comes first because leaderLength needs a direction from c to p. The
  // length has no value until that call succeeds.
  if (samePoint(c, p) || !leaderLength(c, p, mvCast(dim->textPosition()), mvCast(dim->normal()), length))
    return nullptr;
  return finishNeutral(std::make_unique<MvDbRadialDim>(c, p, length), dim);
}

MvDbDimension* MvCast::from(const KvDbDiametricDimension* dim) {
  if (!dim) return nullptr;
  const MvPoint p = mvCast(dim->chordPoint()), f = mvCast(dim->farChordPoint());
  double length;
  // The far chord point takes the place of the centre, so the meeting point is compared with the
  // whole diameter instead of the radius.
  if (samePoint(f, p) || !leaderLength(f, p, mvCast(dim->textPosition()), mvCast(dim->normal()), length))
    return nullptr;
  return finishNeutral(std::make_unique<MvDbDiametricDim>(p, f, length), dim);
}

MvDbDimension* MvCast::from(const KvDbDimension* dim) {
  // Each cast yields a more specific pointer, so the call picks that kind's own overload and does
  // not return here. A dimension of none of the six kinds gives null.
  if (auto* d = KvDbRotatedDimension::cast(dim)) return from(d);
  if (auto* d = KvDbAlignedDimension::cast(dim)) return from(d);
  if (auto* d = KvDb2LineAngularDimension::cast(dim)) return from(d);
  if (auto* d = KvDb3PointAngularDimension::cast(dim)) return from(d);
  if (auto* d = KvDbRadialDimension::cast(dim)) return from(d);
  if (auto* d = KvDbDiametricDimension::cast(dim)) return from(d);
  return nullptr;
}

// ---------------------------------------------------------------- neutral to host

int MvCast::copyDimData(const MvDbDimension* from, KvDbDimension* to, KvDbDatabase* db) {
  if (!from || !to) return 1;
  copyEntData(from, to, db);
  // A normalized copy is used since the elevation below is a distance along this vector; a normal
  // without length ends the conversion.
  MvVector n = from->normal();
  if (n.normalize() != 0) return 1;
  const MvPoint& position = from->textPosition();
  // The chain stops at the first refusal and may leave the target partly set, which is why
  // finishHost discards it. The elevation is the origin's signed distance from the text's plane,
  // negated: for a position (0,0,5) and normal z the origin lies at -5, so the elevation is 5.
  if (to->setTextRotation(kTwoPi - from->textRotation()) != Kv::eOk ||
      to->setDimensionText(from->dimensionText().c_str()) != Kv::eOk || to->setNormal(mvCast(n)) != Kv::eOk ||
      !finite(mvCast(position)) || to->setTextPosition(mvCast(position)) != Kv::eOk ||
      to->setElevation(-MvPlane(position, n).signedDistanceTo(MvPoint::kOrigin)) != Kv::eOk)
    return 1;
  if ((from->isUsingDefaultTextPosition() ? to->useDefaultTextPosition() : to->useSetTextPosition()) != Kv::eOk) return 1;
  // Without a database there is nowhere to look the style up, and it is skipped. A name the table
  // does not hold is skipped as well, and the result still counts as success.
  if (db) {
    KvDbObjectPointer<KvDbDimStyleTable> table(db->dimStyleTableId(), KvDb::kForRead);
    KvDbObjectId style;
    if (table && table->getAt(from->dimensionStyle().c_str(), style) == Kv::eOk && !style.isNull())
      to->setDimensionStyle(style);
  }
  return 0;
}

KvDbDimension* MvCast::from(const MvDbRotatedDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  const MvVector& n = dim->normal();
  MvVector xAxis;
  if (!ecsXAxis(n, xAxis) || samePoint(dim->xLine1Point(), dim->xLine2Point())) return nullptr;
  const MvVector along = dim->xLine2Point() - dim->xLine1Point();
  // The angle is summed in two steps, x axis to the measured line and from there to the rotation,
  // so it can pass a full turn. For a line at 30° and a rotation at 90° it is 30 + 60 - 360 =
  // -270, which the next line brings to 90.
  double rotation = xAxis.dirAngleTo(along, n) + along.dirAngleTo(dim->rotation(), n) - kTwoPi;
  if (rotation < -tol()) rotation += kTwoPi;
  auto out = std::make_unique<KvDbRotatedDimension>(rotation, mvCast(dim->xLine1Point()), mvCast(dim->xLine2Point()),
                                                    mvCast(dim->dimLinePoint()));
  if (out->setOblique(dim->obliqueAng()) != Kv::eOk) return nullptr;
  return finishHost(std::move(out), dim, db);
}

KvDbDimension* MvCast::from(const MvDbAlignedDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(dim->normal(), xAxis) || samePoint(dim->xLine1Point(), dim->xLine2Point())) return nullptr;
  auto out = std::make_unique<KvDbAlignedDimension>(mvCast(dim->xLine1Point()), mvCast(dim->xLine2Point()),
                                                    mvCast(dim->dimLinePoint()));
  if (out->setOblique(dim->obliqueAng()) != Kv::eOk) return nullptr;
  return finishHost(std::move(out), dim, db);
}

KvDbDimension* MvCast::from(const MvDb2LAngularDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(dim->normal(), xAxis)) return nullptr;
  const MvPoint &s1 = dim->xLine1Start(), &e1 = dim->xLine1End(), &s2 = dim->xLine2Start(), &e2 = dim->xLine2End();
  if (samePoint(s1, e1) || samePoint(s2, e2)) return nullptr;
  const MvVector d1 = e1 - s1, d2 = e2 - s2;
  // Lines from (0,0) to (1,0) and from (0,0) to (-1,0) pass as a straight angle. If the second
  // runs from (0,1) to (-1,1) instead, the starts are not joined along the first line and it is
  // refused. Equal starts are tested apart because their difference has no direction.
  if (d1.isParallelTo(d2, tolerance())) {
    // Lines the same way make no angle; opposite ones a straight angle only on one line.
    if (d1.dot(d2) > 0) return nullptr;
    if (!(s2 - s1).isParallelTo(d1, tolerance()) && !samePoint(s1, s2)) return nullptr;
  }
  auto out = std::make_unique<KvDb2LineAngularDimension>(mvCast(s1), mvCast(e1), mvCast(s2), mvCast(e2),
                                                         mvCast(dim->arcPoint()));
  // The arc point is given again after the normal, so keep this order.
  if (out->setNormal(mvCast(dim->normal())) != Kv::eOk || out->setArcPoint(mvCast(dim->arcPoint())) != Kv::eOk)
    return nullptr;
  return finishHost(std::move(out), dim, db);
}

KvDbDimension* MvCast::from(const MvDb3PAngularDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(dim->normal(), xAxis)) return nullptr;
  const MvPoint &c = dim->centerPoint(), &p1 = dim->xLine1Point(), &p2 = dim->xLine2Point();
  if (samePoint(c, p1) || samePoint(c, p2)) return nullptr;
  // Only legs in the same direction are refused. Opposite ones, a straight angle, go through here
  // although the conversion from the host turns them down.
  if ((p1 - c).isParallelTo(p2 - c, tolerance()) && (p1 - c).dot(p2 - c) > 0) return nullptr;
  return finishHost(
      std::make_unique<KvDb3PointAngularDimension>(mvCast(c), mvCast(p1), mvCast(p2), mvCast(dim->arcPoint())), dim, db);
}

KvDbDimension* MvCast::from(const MvDbRadialDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(dim->normal(), xAxis)) return nullptr;
  // The leader length goes over with its sign, so a text inside the circle stays inside.
  return finishHost(
      std::make_unique<KvDbRadialDimension>(mvCast(dim->center()), mvCast(dim->chordPoint()), dim->leaderLength()), dim,
      db);
}

KvDbDimension* MvCast::from(const MvDbDiametricDim* dim, KvDbDatabase* db) {
  if (!dim) return nullptr;
  MvVector xAxis;
  if (!ecsXAxis(dim->normal(), xAxis)) return nullptr;
  return finishHost(std::make_unique<KvDbDiametricDimension>(mvCast(dim->chordPoint()), mvCast(dim->farChordPoint()),
                                                             dim->leaderLength()),
                    dim, db);
}

KvDbDimension* MvCast::from(const MvDbDimension* dim, KvDbDatabase* db) {
  // A null dimension passes through all the casts as null and ends in the null result, so it needs
  // no test of its own.
  if (auto* d = dynamic_cast<const MvDbRotatedDim*>(dim)) return from(d, db);
  if (auto* d = dynamic_cast<const MvDbAlignedDim*>(dim)) return from(d, db);
  if (auto* d = dynamic_cast<const MvDb2LAngularDim*>(dim)) return from(d, db);
  if (auto* d = dynamic_cast<const MvDb3PAngularDim*>(dim)) return from(d, db);
  if (auto* d = dynamic_cast<const MvDbRadialDim*>(dim)) return from(d, db);
  if (auto* d = dynamic_cast<const MvDbDiametricDim*>(dim)) return from(d, db);
  return nullptr;
}
