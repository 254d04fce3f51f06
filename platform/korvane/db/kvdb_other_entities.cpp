// Points, solids, traces, 3D faces, viewports and 3D solids: accessors, transforms, extents
// and outlines.
#include "korvane/db/kvdb_other_entities.h"

#include <vector>

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- POINT

KVRX_DEFINE_CREATABLE(KvDbPoint, KvDbEntity, "POINT")
KVDB_TABLE_FILING(KvDbPoint, "POINT")
KvDbPoint::KvDbPoint() = default;
// A new point has no group 10 yet, so the field is appended directly instead of going through
// setField.
KvDbPoint::KvDbPoint(const KvGePoint3d& p) { m_fields.push_back(KvDbField::ofPoint(10, p)); }
KvGePoint3d KvDbPoint::position() const { return pointField(10); }
Kv::ErrorStatus KvDbPoint::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
KvGeVector3d KvDbPoint::normal() const { return safeNormal(this); }
// The direction is stored at unit length, held as a point measured from the origin. A zero vector
// has no direction and is refused before anything is written.
Kv::ErrorStatus KvDbPoint::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
double KvDbPoint::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbPoint::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setPosition(m * position());
  // setNormal brings the mapped vector back to unit length, so a matrix that scales by 3 still
  // leaves a unit normal in group 210.
  return setNormal(m * normal());
}
// The position is a world point, so unlike the corners of a solid it goes into the box without
// passing through the plane of the normal.
Kv::ErrorStatus KvDbPoint::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  ext.addPoint(position());
  return Kv::eOk;
}

// ---------------------------------------------------------------- SOLID, TRACE, 3DFACE

KVRX_DEFINE_CREATABLE(KvDbSolid, KvDbEntity, "SOLID")
KVDB_TABLE_FILING(KvDbSolid, "SOLID")
KvDbSolid::KvDbSolid() = default;
// Corner i lives in group 10 + i, so index 2 reads group 12. An index outside 0 to 3 leaves p
// untouched.
Kv::ErrorStatus KvDbSolid::getPointAt(int i, KvGePoint3d& p) const {
  if (i < 0 || i > 3) return Kv::eInvalidIndex;
  // The fourth corner is optional. Without group 13 it reads as the third, which makes the shape a
  // triangle, and callers can still ask for four corners.
  p = i == 3 && !field(13) ? pointField(12) : pointField(10 + i);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSolid::setPointAt(int i, const KvGePoint3d& p) {
  if (i < 0 || i > 3) return Kv::eInvalidIndex;
  return setField(KvDbField::ofPoint(10 + i, p));
}
// Solids and traces keep their corners in the plane of their normal, 3D faces in the world.
Kv::ErrorStatus KvDbSolid::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The three kinds share this code, and KvDbFace derives from KvDbSolid, so the cast on the
  // object itself is what tells a 3D face from the other two.
  const bool face = KvDbFace::cast(this) != nullptr;
  const KvGeVector3d n = safeNormal(this);
  KvGeVector3d to = n;
  // The new normal is worked out before any corner is written, so a matrix that gives no usable
  // normal is refused with the entity unchanged.
  if (!face && !mappedNormal(m, n, to)) return Kv::eInvalidInput;
  for (int i = 0; i < 4; ++i) {
    KvGePoint3d p;
    getPointAt(i, p);
    setPointAt(i, face ? m * p : mapOcsPoint(m, p, n, to));
  }
  // Group 210 is written only when it is already there or the new normal is not Z. A solid drawn
  // flat in the world plane and moved within it therefore gains no extra group.
  if (!face && (field(210) || to != KvGeVector3d::kZAxis)) return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSolid::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  // Corners of solids and traces must be brought from the plane of their normal to the world
  // before they are added, or the box of a tilted solid would be wrong. A missing fourth corner
  // adds the third again, which does not change the box.
  const KvGeMatrix3d toWorld = KvDbFace::cast(this) ? KvGeMatrix3d::kIdentity : ecsMatrix(this);
  for (int i = 0; i < 4; ++i) {
    KvGePoint3d p;
    getPointAt(i, p);
    ext.addPoint(toWorld * p);
  }
  return Kv::eOk;
}
KVRX_DEFINE_CREATABLE(KvDbTrace, KvDbSolid, "TRACE")
KVDB_TABLE_FILING(KvDbTrace, "TRACE")
KvDbTrace::KvDbTrace() = default;
KVRX_DEFINE_CREATABLE(KvDbFace, KvDbSolid, "3DFACE")
KVDB_TABLE_FILING(KvDbFace, "3DFACE")
KvDbFace::KvDbFace() = default;

// ---------------------------------------------------------------- VIEWPORT

KVRX_DEFINE_CREATABLE(KvDbViewport, KvDbEntity, "VIEWPORT")
KVDB_TABLE_FILING(KvDbViewport, "VIEWPORT")
KvDbViewport::KvDbViewport() = default;
KvGePoint3d KvDbViewport::centerPoint() const { return pointField(10); }
Kv::ErrorStatus KvDbViewport::setCenterPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
double KvDbViewport::width() const { return realField(40, 0); }
double KvDbViewport::height() const { return realField(41, 0); }
Kv::ErrorStatus KvDbViewport::setWidth(double w) {
  // Written as a negated comparison so that NaN is refused along with zero and negative widths; w
  // <= 0 would let NaN through.
  if (!(w > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, w));
}
Kv::ErrorStatus KvDbViewport::setHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, h));
}
Kv::ErrorStatus KvDbViewport::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Only an even scale along the sheet's own axes keeps it upright (a move has the scale 1).
  const double s = m(0, 0);
  // The upper 3x3 part must equal s times the identity, within a tolerance that grows with s. A
  // quarter turn about Z has s = 0 but -1 beside it, and a half turn has s = -1 but 1 on the Z
  // diagonal, so both stop here. All tests come before the first setter, so a refused matrix
  // changes nothing.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(m(r, c) - (r == c ? s : 0.0)) > 1e-12 * std::max(1.0, s)) return Kv::eNotApplicable;
  // Catches what the loop lets pass: a mirror through a point (-1 on the whole diagonal), an
  // all-zero matrix, and an s that is NaN or infinite, for which the comparisons above are false.
  if (!(s > 0) || !std::isfinite(s)) return Kv::eNotApplicable;
  // The view stays: the frame shows the same part of the model, larger or smaller with it.
  setCenterPoint(m * centerPoint());
  // Group 45 is not touched. A frame 50 high with a view height of 100 shows the model at 0.5;
  // scaled by 2 it is 100 high and shows the same 100 units at 1.
  setWidth(width() * s);
  return setHeight(height() * s);
}
// A viewport without group 68 counts as on, with status 1.
int16_t KvDbViewport::status() const { return static_cast<int16_t>(intField(68, 1)); }
int16_t KvDbViewport::number() const { return static_cast<int16_t>(intField(69, 2)); }
Kv::ErrorStatus KvDbViewport::setNumber(int16_t n) { return setField(KvDbField::ofInt(69, n)); }
// A positive status is kept because it carries the stacking order: 3 stays 3, while 0 and -1
// become 1.
Kv::ErrorStatus KvDbViewport::setOn() { return setField(KvDbField::ofInt(68, status() > 0 ? status() : 1)); }
// The stacking number is overwritten, so a viewport with status 3 that is turned off and on again
// comes back with 1.
Kv::ErrorStatus KvDbViewport::setOff() { return setField(KvDbField::ofInt(68, 0)); }
KvGePoint2d KvDbViewport::viewCenter() const { return pointField(12).convert2d(); }
// Without group 45 the view is as high as the frame, which means a scale of 1.
double KvDbViewport::viewHeight() const { return realField(45, height()); }
// The result is not brought to unit length. A missing group and a stored zero vector both give Z,
// so callers never get a vector without direction.
KvGeVector3d KvDbViewport::viewDirection() const {
  KvGeVector3d d = pointField(16, {0, 0, 1}) - KvGePoint3d::kOrigin;
  return d.isZeroLength() ? KvGeVector3d::kZAxis : d;
}
KvGePoint3d KvDbViewport::viewTarget() const { return pointField(17); }
double KvDbViewport::twistAngle() const { return realField(51, 0); }
KvDbObjectId KvDbViewport::nonRectClipEntityId() const { return idField(340); }
// The clipping entity lists the viewport among its persistent reactors, so that it can be told
// from any other curve.
Kv::ErrorStatus KvDbViewport::setNonRectClipEntityId(KvDbObjectId id) {
  Kv::ErrorStatus es = setField(KvDbField::ofId(340, id));
  // The link back is made only when there is something to link: not after a failed write, not when
  // the clip is cleared with a null id, not for a viewport that has no id of its own yet, and not
  // for the viewport itself.
  if (es != Kv::eOk || id.isNull() || objectId().isNull() || id == objectId()) return es;
  KvDbObject* clip = nullptr;
  if (kvdbOpenKvDbObject(clip, id, KvDb::kForWrite) == Kv::eOk && clip) {
    clip->addPersistentReactor(objectId());
    // The entity was opened for write here, so it has to be closed here too. The value returned
    // below is the status of writing group 340.
    clip->close();
  }
  return es;
}
// Any nonzero value of group 71 counts as saved; the setter writes just 1 or 0.
bool KvDbViewport::isUcsSavedWithViewport() const { return intField(71, 0) != 0; }
Kv::ErrorStatus KvDbViewport::setUcsPerViewport(bool saved) { return setField(KvDbField::ofInt(71, saved ? 1 : 0)); }
Kv::ErrorStatus KvDbViewport::getUcs(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const {
  if (Kv::ErrorStatus es = assertReadEnabled()) return es;
  kvdbViewportUcs(this, origin, xAxis, yAxis);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbViewport::setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis) {
  return kvdbSetViewportUcs(this, origin, xAxis, yAxis, KvDbObjectId());
}
Kv::ErrorStatus KvDbViewport::setUcs(KvDbObjectId ucsId) { return kvdbSetViewportNamedUcs(this, ucsId); }
KvDbObjectId KvDbViewport::ucsName() const { return idField(345); }

// ---------------------------------------------------------------- outlines

void KvDbPoint::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const { out.addPoint(xf * position()); }

void KvDbSolid::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  KvGePoint3d p[4];
  for (int i = 0; i < 4; ++i) getPointAt(i, p[i]);
  // Solids and traces list their corners as 1 2 4 3, in the plane of their normal; 3D faces
  // in order, in world coordinates.
  bool face = KvDbFace::cast(this) != nullptr;
  // Taken in stored order the outline of a solid would cross itself. Corners (0,0), (1,0), (0,1),
  // (1,1) become (0,0), (1,0), (1,1), (0,1) once the last two are swapped, which runs round the
  // square. In a triangle the last two are equal, so the swap has no effect.
  std::vector<KvGePoint3d> area = face ? std::vector<KvGePoint3d>{p[0], p[1], p[2], p[3]}
                                       : std::vector<KvGePoint3d>{p[0], p[1], p[3], p[2]};
  // The matrix on the right acts first: corners go from the plane of the normal to the world, and
  // then through xf.
  KvGeMatrix3d m = face ? xf : xf * ecsMatrix(this);
  for (KvGePoint3d& q : area) q = m * q;
  out.addPolyline(area, true, true);
}

// A viewport is its border: what lies inside it is the model space it shows (a pick there is
// no pick of the viewport, and a double click there enters that model space).
void KvDbViewport::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  KvGePoint3d c = centerPoint();
  // Half sizes, because group 10 is the centre: a width of 40 about x = 100 gives a border from 80
  // to 120. The border is this rectangle even when a clipping entity is set.
  double w = width() / 2, h = height() / 2;
  std::vector<KvGePoint3d> border = {{c.x - w, c.y - h, c.z}, {c.x + w, c.y - h, c.z}, {c.x + w, c.y + h, c.z},
                                     {c.x - w, c.y + h, c.z}};
  for (KvGePoint3d& q : border) q = xf * q;
  // The last argument is false where KvDbSolid passes true, since the inside of a viewport does
  // not belong to it.
  out.addPolyline(border, true, false);
}

// ---------------------------------------------------------------- rows

void kvdbOtherEntityRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  v.push_back(entity("POINT", {{"KvDbPoint", {opt(39), req(10), normal(), opt(50)}}}));
  // SOLID and TRACE share the subclass name KvDbTrace and the same groups, although in the class
  // tree KvDbTrace derives from KvDbSolid. Group 13 is optional, which getPointAt allows for.
  v.push_back(entity("SOLID", {{"KvDbTrace", {req(10), req(11), req(12), opt(13), opt(39), normal()}}}));
  v.push_back(entity("TRACE", {{"KvDbTrace", {req(10), req(11), req(12), opt(13), opt(39), normal()}}}));
  // No normal is listed, in keeping with corners held in world coordinates.
  v.push_back(entity("3DFACE", {{"KvDbFace", {req(10), req(11), req(12), opt(13), opt(70)}}}));
  // The defaults for 68 and 69 are the same 1 and 2 that status() and number() fall back to;
  // change them together.
  v.push_back(entity("VIEWPORT",
                     {{"KvDbViewport", {req(10), req(40), req(41), def(68, 1), def(69, 2), opt(12), opt(13), opt(14),
                                        opt(15), opt(16), opt(17), opt(42), opt(43), opt(44), opt(45), opt(50),
                                        opt(51), opt(72), opt(90), opt(1), opt(281), opt(71), opt(74), opt(340),
                                        opt(110), opt(111), opt(112), opt(79), opt(146), opt(345), opt(346),
                                        opt(170), opt(61),
                                        opt(332), opt(333), opt(348), opt(292), opt(282), opt(141), opt(142),
                                        opt(63), opt(421), opt(431), tailHere()}}},
                     {331, 341}));
  // The names must match those of the rows above. 3DSOLID gets a maker here but no row from this
  // function.
  rows.makers.insert(rows.makers.end(), {{"POINT", make<KvDbPoint>},
                                         {"SOLID", make<KvDbSolid>},
                                         {"TRACE", make<KvDbTrace>},
                                         {"3DFACE", make<KvDbFace>},
                                         {"VIEWPORT", make<KvDbViewport>},
                                         {"3DSOLID", make<KvDb3dSolid>, true, false}});
  // A viewport's view centre and snap and grid settings are 2D, its snap and twist angles in
  // degrees; an image's (or a wipeout's) pixel vectors and size are 2D. Files keep a point's
  // angle and a shape's rotation and oblique angle in degrees.
  rows.spellings.push_back({.dxfName = "VIEWPORT", .flatPoints = {12, 13, 14, 15}, .degreeAngles = {50, 51}});
  rows.spellings.push_back({.dxfName = "POINT", .degreeAngles = {50}});
  rows.spellings.push_back({.dxfName = "SHAPE", .degreeAngles = {50, 51}});
  for (const char* name : {"IMAGE", "WIPEOUT"}) rows.spellings.push_back({name, 5, {13, 14}});
}
