// Dimensions, leaders and feature control frames: accessors over their groups, outlines.
#include "korvane/db/kvdb_dimensions.h"

#include <cmath>

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- DIMENSION

KVRX_DEFINE_MEMBERS(KvDbDimension, KvDbEntity)
KVDB_TABLE_FILING(KvDbDimension, "DIMENSION")
const char* KvDbDimension::schemaName() const { return isA()->name(); }
const char* KvDbDimension::dimBlockName() const { return textField(2, ""); }
// Looks the block up by name on each call, so the result follows the current content of group 2. A
// dimension not yet in a drawing is resolved against the working database. With no database or an
// empty name the result is a null id.
KvDbObjectId KvDbDimension::dimBlockId() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db && *dimBlockName() ? kvdbFindRecord(db, "BLOCK", dimBlockName()) : KvDbObjectId();
}
// The dimension keeps the block's name, not its id. If the id does not open as a block record,
// group 2 stays as it was.
Kv::ErrorStatus KvDbDimension::setDimBlockId(KvDbObjectId btr) {
  KvDbBlockTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, btr, KvDb::kForRead)) return es;
  // Copied before the close, so the new field does not depend on the record staying open.
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(2, n.c_str()));
}
const char* KvDbDimension::dimensionStyleName() const { return textField(3, "Standard"); }
// With no group 3 the lookup is for "Standard", so a dimension that was never given a style still
// gets that style's sizes when its block is drawn.
KvDbObjectId KvDbDimension::dimensionStyle() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "DIMSTYLE", dimensionStyleName()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbDimension::setDimensionStyle(KvDbObjectId id) {
  KvDbDimStyleTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, id, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(3, n.c_str()));
}
// Empty text means the measured value alone is shown. Otherwise placeText puts the measured value
// in place of the first "<>": "<> mm" shows the measurement followed by " mm", and text without
// "<>" replaces the measurement entirely.
const char* KvDbDimension::dimensionText() const { return textField(1, ""); }
Kv::ErrorStatus KvDbDimension::setDimensionText(const char* t) { return setField(KvDbField::ofText(1, t)); }
// The text's middle is kept in the dimension's plane (its entity system), as files keep it.
KvGePoint3d KvDbDimension::textPosition() const { return ecsToWcs(pointField(11), normal()); }
// The world point is converted with the current normal. This does not mark the place as the
// user's: while bit 128 of group 70 is clear, placeText writes its default position over group 11
// at the next drawing, so a lasting place also needs useSetTextPosition.
Kv::ErrorStatus KvDbDimension::setTextPosition(const KvGePoint3d& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(11, wcsToEcs(p, normal())));
}
// Bit 128 of group 70 marks a place chosen by the user. A value of 33 gives true; 161 (33 + 128)
// gives false.
bool KvDbDimension::isUsingDefaultTextPosition() const { return !(intField(70, 0) & 128); }
// Clears only bit 128, so the kind in the low bits and the other flags survive: 161 becomes 33.
// Group 11 keeps the old place until the block is next drawn.
Kv::ErrorStatus KvDbDimension::useDefaultTextPosition() {
  return setField(KvDbField::ofInt(70, static_cast<int16_t>(intField(70, 0) & ~128)));
}
Kv::ErrorStatus KvDbDimension::useSetTextPosition() {
  return setField(KvDbField::ofInt(70, static_cast<int16_t>(intField(70, 0) | 128)));
}
// In radians. Zero stands for "follow the dimension line", with the text turned to stay readable;
// any other value is used by placeText as it is.
double KvDbDimension::textRotation() const { return realField(53, 0); }
Kv::ErrorStatus KvDbDimension::setTextRotation(double r) {
  if (!std::isfinite(r)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(53, r));
}
double KvDbDimension::elevation() const { return pointField(11).z; }
// Moves the text point along the normal only, since group 11 is in the dimension's plane system.
// The defining points are separate groups and do not move.
Kv::ErrorStatus KvDbDimension::setElevation(double e) {
  if (!std::isfinite(e)) return Kv::eInvalidInput;
  KvGePoint3d p = pointField(11);
  p.z = e;
  return setField(KvDbField::ofPoint(11, p));
}
// The value stored by the last placeText, not one computed here; it is 0 before the first drawing.
// For the angular kinds it is the sweep in radians, although the text shows degrees. The point
// setters write only their own group, so after them this value waits for a redraw.
double KvDbDimension::measurement() const { return realField(42, 0); }
KvGeVector3d KvDbDimension::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbDimension::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength() || !std::isfinite(n.length())) return Kv::eInvalidInput;
  // Checked before anything is written, so a dimension not open for write keeps both its normal
  // and its text point.
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The text stays where it stands in the world.
  const KvGePoint3d text = textPosition();
  // Without a group 11 there is no place to preserve, and writing one would give the dimension a
  // text point it never had.
  const bool placed = field(11) != nullptr;
  // The text must be read before this line and written back after it, because both conversions use
  // the current normal. Turning the normal from (0,0,1) to (0,0,-1) changes the kept point for a
  // text at world (5,2,3) from (5,2,3) to (-5,2,-3). The unit vector is stored as a point measured
  // from the origin.
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return placed ? setTextPosition(text) : Kv::eOk;
}
int16_t KvDbDimension::dimensionKind() const { return kindBits(); }

namespace {
// Values a dimension cannot hold: the group stays as it was.
Kv::ErrorStatus setReal(KvDbObject* o, int code, double v) {
  if (!std::isfinite(v)) return Kv::eInvalidInput;
  return o->setField(KvDbField::ofReal(code, v));
}
Kv::ErrorStatus setPointOf(KvDbObject* o, int code, const KvGePoint3d& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Kv::eInvalidInput;
  return o->setField(KvDbField::ofPoint(code, p));
}
}  // namespace

// Group 70 gets the kind's bits at construction, and makeDimension picks the class from the same
// bits on reading, so the two must agree. kindBits is called in the body of CLASS's own
// constructor, where an override in CLASS is already in effect; from the base constructor it would
// not be.
#define KVDB_DIM_CLASS(CLASS)                                         \
  KVRX_DEFINE_CREATABLE(CLASS, KvDbDimension, nullptr)                \
  CLASS::CLASS() { m_fields.push_back(KvDbField::ofInt(70, kindBits())); }
KVDB_DIM_CLASS(KvDbAlignedDimension)
KVDB_DIM_CLASS(KvDbRotatedDimension)
KVDB_DIM_CLASS(KvDb2LineAngularDimension)
KVDB_DIM_CLASS(KvDbDiametricDimension)
KVDB_DIM_CLASS(KvDbRadialDimension)
KVDB_DIM_CLASS(KvDb3PointAngularDimension)
KVDB_DIM_CLASS(KvDbOrdinateDimension)

// The host's constructors: the defining points by their groups, then the text and the style.
#define KVDB_DIM_POINT(CLASS, NAME, CODE)                                                     \
  KvGePoint3d CLASS::NAME() const { return pointField(CODE); }
#define KVDB_DIM_SET_POINT(CLASS, NAME, CODE)                                                 \
  Kv::ErrorStatus CLASS::NAME(const KvGePoint3d& p) { return setPointOf(this, CODE, p); }

namespace {
// A null text or style leaves its group out, and the getters then answer with empty text and
// "Standard". A style id that does not open has the same effect as a null one.
void textAndStyle(KvDbDimension* d, const char* text, KvDbObjectId style) {
  if (text) d->setDimensionText(text);
  if (!style.isNull()) d->setDimensionStyle(style);
}
}  // namespace

// Measures straight between the two points: (0,0) and (3,4) give 5. The third point only sets how
// far off the dimension line runs. The delegated constructor has already put the kind into group
// 70.
KvDbAlignedDimension::KvDbAlignedDimension(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& line,
                                           const char* text, KvDbObjectId style)
    : KvDbAlignedDimension() {
  setPointOf(this, 13, p1);
  setPointOf(this, 14, p2);
  setPointOf(this, 10, line);
  textAndStyle(this, text, style);
}
// Defining points are returned as stored, in world coordinates, while the text point in group 11
// goes through the plane conversion.
KVDB_DIM_POINT(KvDbAlignedDimension, xLine1Point, 13)
KVDB_DIM_POINT(KvDbAlignedDimension, xLine2Point, 14)
KVDB_DIM_POINT(KvDbAlignedDimension, dimLinePoint, 10)
KVDB_DIM_SET_POINT(KvDbAlignedDimension, setXLine1Point, 13)
KVDB_DIM_SET_POINT(KvDbAlignedDimension, setXLine2Point, 14)
KVDB_DIM_SET_POINT(KvDbAlignedDimension, setDimLinePoint, 10)
double KvDbAlignedDimension::oblique() const { return realField(52, 0); }
Kv::ErrorStatus KvDbAlignedDimension::setOblique(double a) { return setReal(this, 52, a); }

// Measures along the rotation, in radians within the dimension's plane, not along the line between
// the points. For (0,0) and (3,4) a rotation of 0 gives 3 and a rotation of pi/2 gives 4, where an
// aligned dimension gives 5.
KvDbRotatedDimension::KvDbRotatedDimension(double rotation, const KvGePoint3d& p1, const KvGePoint3d& p2,
                                           const KvGePoint3d& line, const char* text, KvDbObjectId style)
    : KvDbRotatedDimension() {
  setField(KvDbField::ofReal(50, rotation));
  setPointOf(this, 13, p1);
  setPointOf(this, 14, p2);
  setPointOf(this, 10, line);
  textAndStyle(this, text, style);
}
KVDB_DIM_POINT(KvDbRotatedDimension, xLine1Point, 13)
KVDB_DIM_POINT(KvDbRotatedDimension, xLine2Point, 14)
KVDB_DIM_POINT(KvDbRotatedDimension, dimLinePoint, 10)
KVDB_DIM_SET_POINT(KvDbRotatedDimension, setXLine1Point, 13)
KVDB_DIM_SET_POINT(KvDbRotatedDimension, setXLine2Point, 14)
KVDB_DIM_SET_POINT(KvDbRotatedDimension, setDimLinePoint, 10)
double KvDbRotatedDimension::rotation() const { return realField(50, 0); }
Kv::ErrorStatus KvDbRotatedDimension::setRotation(double r) { return setReal(this, 50, r); }
double KvDbRotatedDimension::oblique() const { return realField(52, 0); }
Kv::ErrorStatus KvDbRotatedDimension::setOblique(double a) { return setReal(this, 52, a); }

// The two lines need not touch; their vertex is where they meet when extended. (2,0)-(5,0) and
// (0,1)-(0,4) meet at (0,0), and the ends farther from it, (5,0) and (0,4), carry the extension
// lines.
KvDb2LineAngularDimension::KvDb2LineAngularDimension(const KvGePoint3d& s1, const KvGePoint3d& e1,
                                                     const KvGePoint3d& s2, const KvGePoint3d& e2,
                                                     const KvGePoint3d& arc, const char* text, KvDbObjectId style)
    : KvDb2LineAngularDimension() {
  setPointOf(this, 13, s1);
  setPointOf(this, 14, e1);
  setPointOf(this, 15, s2);
  // The second line's end goes into group 10, the point shared by all kinds, which is why the arc
  // point has group 16 here but group 10 in the three-point kind.
  setPointOf(this, 10, e2);
  // Sets the arc's radius by its distance from the vertex, and its side by its direction. With
  // lines along +x and +y, (1,1) gives the 90 degree arc and (-1,1) the 270 degree one.
  setPointOf(this, 16, arc);
  textAndStyle(this, text, style);
}
KVDB_DIM_POINT(KvDb2LineAngularDimension, xLine1Start, 13)
KVDB_DIM_POINT(KvDb2LineAngularDimension, xLine1End, 14)
KVDB_DIM_POINT(KvDb2LineAngularDimension, xLine2Start, 15)
KVDB_DIM_POINT(KvDb2LineAngularDimension, xLine2End, 10)
KVDB_DIM_POINT(KvDb2LineAngularDimension, arcPoint, 16)
KVDB_DIM_SET_POINT(KvDb2LineAngularDimension, setXLine1Start, 13)
KVDB_DIM_SET_POINT(KvDb2LineAngularDimension, setXLine1End, 14)
KVDB_DIM_SET_POINT(KvDb2LineAngularDimension, setXLine2Start, 15)
KVDB_DIM_SET_POINT(KvDb2LineAngularDimension, setXLine2End, 10)
KVDB_DIM_SET_POINT(KvDb2LineAngularDimension, setArcPoint, 16)

KvDbDiametricDimension::KvDbDiametricDimension(const KvGePoint3d& chord, const KvGePoint3d& far, double leader,
                                               const char* text, KvDbObjectId style)
    : KvDbDiametricDimension() {
  // The leader runs on from this end, away from the far chord point, so swapping the two points
  // moves the leader to the opposite side.
  setPointOf(this, 15, chord);
  setPointOf(this, 10, far);
  setField(KvDbField::ofReal(40, leader));
  textAndStyle(this, text, style);
}
KVDB_DIM_POINT(KvDbDiametricDimension, chordPoint, 15)
KVDB_DIM_POINT(KvDbDiametricDimension, farChordPoint, 10)
KVDB_DIM_SET_POINT(KvDbDiametricDimension, setChordPoint, 15)
KVDB_DIM_SET_POINT(KvDbDiametricDimension, setFarChordPoint, 10)
double KvDbDiametricDimension::leaderLength() const { return realField(40, 0); }
// With a length of zero or less no leader is drawn, and the default text place moves from the
// leader's end to the middle of the measured line.
Kv::ErrorStatus KvDbDiametricDimension::setLeaderLength(double l) { return setReal(this, 40, l); }

KvDbRadialDimension::KvDbRadialDimension(const KvGePoint3d& center, const KvGePoint3d& chord, double leader,
                                         const char* text, KvDbObjectId style)
    : KvDbRadialDimension() {
  // Group 10 is the centre here but the far chord point in a diametric dimension. The same two
  // points (0,0) and (10,0) measure 10 in both; only the kind decides between the "R" and the
  // "%%c" prefix.
  setPointOf(this, 10, center);
  setPointOf(this, 15, chord);
  setField(KvDbField::ofReal(40, leader));
  textAndStyle(this, text, style);
}
KVDB_DIM_POINT(KvDbRadialDimension, center, 10)
KVDB_DIM_POINT(KvDbRadialDimension, chordPoint, 15)
KVDB_DIM_SET_POINT(KvDbRadialDimension, setCenter, 10)
KVDB_DIM_SET_POINT(KvDbRadialDimension, setChordPoint, 15)
double KvDbRadialDimension::leaderLength() const { return realField(40, 0); }
Kv::ErrorStatus KvDbRadialDimension::setLeaderLength(double l) { return setReal(this, 40, l); }

KvDb3PointAngularDimension::KvDb3PointAngularDimension(const KvGePoint3d& center, const KvGePoint3d& p1,
                                                       const KvGePoint3d& p2, const KvGePoint3d& arc,
                                                       const char* text, KvDbObjectId style)
    : KvDb3PointAngularDimension() {
  // The centre is the vertex itself, so no intersection is computed; the two points give only the
  // directions of the sides and where the extension lines start.
  setPointOf(this, 15, center);
  setPointOf(this, 13, p1);
  setPointOf(this, 14, p2);
  setPointOf(this, 10, arc);
  textAndStyle(this, text, style);
}
KVDB_DIM_POINT(KvDb3PointAngularDimension, centerPoint, 15)
KVDB_DIM_POINT(KvDb3PointAngularDimension, xLine1Point, 13)
KVDB_DIM_POINT(KvDb3PointAngularDimension, xLine2Point, 14)
KVDB_DIM_POINT(KvDb3PointAngularDimension, arcPoint, 10)
KVDB_DIM_SET_POINT(KvDb3PointAngularDimension, setCenterPoint, 15)
KVDB_DIM_SET_POINT(KvDb3PointAngularDimension, setXLine1Point, 13)
KVDB_DIM_SET_POINT(KvDb3PointAngularDimension, setXLine2Point, 14)
KVDB_DIM_SET_POINT(KvDb3PointAngularDimension, setArcPoint, 10)

// ---------------------------------------------------------------- LEADER, TOLERANCE

KVRX_DEFINE_CREATABLE(KvDbLeader, KvDbCurve, "LEADER")
KVDB_TABLE_FILING(KvDbLeader, "LEADER")
KvDbLeader::KvDbLeader() = default;
// Vertices are repeated groups 10 in the tail, kept in order; the count is taken from them at each
// call.
int KvDbLeader::numVertices() const { return countCode(m_tail, 10); }
KvGePoint3d KvDbLeader::vertexAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 10, i) : nullptr;
  // An index out of range gives the default point and no error, so callers must check numVertices
  // first.
  return f ? f->point() : KvGePoint3d();
}
Kv::ErrorStatus KvDbLeader::appendVertex(const KvGePoint3d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Added straight to the tail because a leader has many groups 10. This bypasses setField, hence
  // the write check before and the modification note after.
  m_tail.push_back(KvDbField::ofPoint(10, p));
  noteModified();
  return Kv::eOk;
}
// A missing group 71 counts as having an arrow, matching the default of 1 in the LEADER row. The
// arrow is drawn only when there are at least two vertices to give it a direction.
bool KvDbLeader::hasArrowHead() const { return intField(71, 1) != 0; }
KvDbObjectId KvDbLeader::annotationObjId() const { return idField(340); }
const char* KvDbLeader::dimensionStyleName() const { return textField(3, "Standard"); }
KvGeVector3d KvDbLeader::normal() const { return safeNormal(this); }
// Drawn and outlined whole: its segments and its arrow.
bool KvDbLeader::subWorldDraw(KvGiWorldDraw* wd) { return kvdbDrawLeader(this, wd); }
// Built from the same temporary entities as the drawing, so the outline includes the arrow at its
// styled size. No block is involved, so the depth is not needed.
void KvDbLeader::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const { kvdbLeaderOutline(this, out, xf); }

KVRX_DEFINE_CREATABLE(KvDbFcf, KvDbEntity, "TOLERANCE")
KVDB_TABLE_FILING(KvDbFcf, "TOLERANCE")
KvDbFcf::KvDbFcf() = default;
const char* KvDbFcf::text() const { return textField(1, ""); }
Kv::ErrorStatus KvDbFcf::setText(const char* t) { return setField(KvDbField::ofText(1, t)); }
KvGePoint3d KvDbFcf::location() const { return pointField(10); }
Kv::ErrorStatus KvDbFcf::setLocation(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
const char* KvDbFcf::dimensionStyleName() const { return textField(3, "Standard"); }
// A missing group 11 means the x axis. Subtracting the origin turns the stored point into a
// vector.
KvGeVector3d KvDbFcf::direction() const { return (pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin).normal(); }
KvGeVector3d KvDbFcf::normal() const { return safeNormal(this); }


// ---------------------------------------------------------------- outlines

// A dimension shows as the entities of its block, which stand where the dimension does.
Kv::ErrorStatus KvDbDimension::subEntityAtPoint(const KvGePoint3d& point, double distance, KvDbObjectId& id,
                                                int64_t& index) const {
  // Finds the entity of the dimension's block nearest to the point. The point is compared without
  // a transform because the block's entities already stand at their world places. The id and index
  // are written only on a hit.
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  const char* name = dimBlockName();
  KvDbObjectId btr = db && name && *name ? kvdbFindRecord(db, "BLOCK", name) : KvDbObjectId();
  // The record and its entities are reached through their stubs, not opened, so there is nothing
  // to close on the early returns.
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return Kv::eInvalidInput;
  // Starts at the search distance, so the first hit must lie within it and later ones must be at
  // least as near.
  double best = distance;
  bool found = false;
  int64_t i = 0;
  for (const KvDbObjectId& sub : rec->entityIds()) {
    // Counted before the skips, so the index is the position in entityIds with erased and hidden
    // entries included. If the first of three entries is erased, a hit on the third gives 2.
    int64_t at = i++;
    if (!sub.isResident() || sub.isErased()) continue;
    auto* e = KvDbEntity::cast(sub.stub()->obj);
    KvGePoint3d c;
    // Entities with group 60 equal to 1 are invisible and cannot be hit.
    if (!e || e->intField(60, 0) == 1 || e->getClosestPointTo(point, c) != Kv::eOk) continue;
    double d = c.distanceTo(point);
    // A tie goes to the later entity in the block, and one exactly at the search distance still
    // counts.
    if (d <= best) {
      best = d;
      id = sub;
      index = at;
      found = true;
    }
  }
  return found ? Kv::eOk : Kv::eInvalidInput;
}

void KvDbDimension::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int depth) const {
  // Ends the descent when blocks and dimensions refer to each other in a circle.
  if (depth > 16) return;
  addBlockOutline(this, dimBlockName(), out, xf, depth);
}

// ---------------------------------------------------------------- rows

namespace {

// The common section comes first, followed by the kind's own. Group 10 is in the common one, so
// the kinds' own lists leave it out, although each kind gives that point a different meaning.
std::vector<KvDbSectionSpec> dimSection(const char* marker, std::vector<KvDbFieldSpec> own) {
  std::vector<KvDbSectionSpec> s = {{"KvDbDimension",
                                     {opt(2), def(10, 0, 0, 0), def(11, 0, 0, 0), opt(12), def(70, 0), opt(71),
                                      opt(72), opt(41), opt(42), deft(1, ""), opt(53), opt(51), normal(),
                                      deft(3, "Standard")}}};
  if (marker) s.push_back({marker, own});
  return s;
}

// The kind of a dimension is in the bits 0-2 of its 70 flags.
KvDbObject* makeDimension(int16_t flags) {
  // The other bits are masked off: 161 & 7 is 1, an aligned dimension, and 160 & 7 is 0, a rotated
  // one. The unassigned value 7 also becomes a rotated dimension.
  switch (flags & 7) {
    case 1: return new KvDbAlignedDimension;
    case 2: return new KvDb2LineAngularDimension;
    case 3: return new KvDbDiametricDimension;
    case 4: return new KvDbRadialDimension;
    case 5: return new KvDb3PointAngularDimension;
    case 6: return new KvDbOrdinateDimension;
    default: return new KvDbRotatedDimension;
  }
}

}  // namespace

// Dimension rows are keyed by class name because schemaName returns the runtime class's name.
// Renaming a class, or adding one, needs the matching row here.
void kvdbDimensionRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  v.push_back(entity("KvDbRotatedDimension",
                     dimSection("KvDbAlignedDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), opt(50), opt(52)})));
  // A rotated dimension keeps its points and angles in the aligned section and adds only an empty
  // marker of its own. This must directly follow the push above, since back() is the row just
  // added.
  v.back().sections.push_back({"KvDbRotatedDimension", {}});
  v.push_back(entity("KvDbAlignedDimension",
                     dimSection("KvDbAlignedDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), opt(50), opt(52)})));
  // Four points are listed here; the fifth, the second line's end, is group 10 of the common
  // section.
  v.push_back(entity("KvDb2LineAngularDimension",
                     dimSection("KvDb2LineAngularDimension",
                                {def(13, 0, 0, 0), def(14, 0, 0, 0), def(15, 0, 0, 0), def(16, 0, 0, 0)})));
  v.push_back(entity("KvDbDiametricDimension", dimSection("KvDbDiametricDimension", {def(15, 0, 0, 0), def(40, 0)})));
  v.push_back(entity("KvDbRadialDimension", dimSection("KvDbRadialDimension", {def(15, 0, 0, 0), def(40, 0)})));
  v.push_back(entity("KvDb3PointAngularDimension",
                     dimSection("KvDb3PointAngularDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), def(15, 0, 0, 0)})));
  v.push_back(entity("KvDbOrdinateDimension",
                     dimSection("KvDbOrdinateDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0)})));
  // The vertices stay out of the single fields: the 10 at the end names them as tail groups,
  // tailHere gives their place in the order, and 76 is their count, so appendVertex has no counter
  // to update.
  v.push_back(entity("LEADER", {{"KvDbLeader", {deft(3, "Standard"), def(71, 1), def(72, 0), def(73, 3), opt(74),
                                                opt(75), opt(40), opt(41), countOf(76, 10), tailHere(), opt(77),
                                                opt(340), normal(), opt(211), opt(212), opt(213)}}},
                     {10}));
  // The default of 11 is the same x axis that direction falls back on; keep the two in step.
  v.push_back(entity("TOLERANCE", {{"KvDbFcf", {deft(3, "Standard"), req(10), deft(1, ""), normal(), def(11, 1, 0, 0)}}}));
  // All dimension classes share one DXF name, so their maker chooses by the flags, while the other
  // two names each stand for a single class.
  rows.makers.insert(rows.makers.end(),
                     {{"DIMENSION", makeDimension}, {"LEADER", make<KvDbLeader>}, {"TOLERANCE", make<KvDbFcf>}});
  // Files keep the rotation, the horizontal direction, the oblique angle of the extension lines
  // and the text's rotation in degrees.
  rows.spellings.push_back({.dxfName = "DIMENSION", .degreeAngles = {50, 51, 52, 53}});
}
