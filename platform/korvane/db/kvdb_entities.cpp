// Entities: common data, the accessors of each kind over its groups, transforms and extents.
#include "korvane/db/kvdb_entities.h"

#include <cmath>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Folds an angle into one turn counted from zero. fmod keeps the sign of its argument, so a
// negative remainder gets a turn added: -π/2 becomes 3π/2, and 5π becomes π. The arc, text and
// insert setters pass their angles through this, so the values they file do not grow with repeated
// rotations.
double normAngle(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}
// The pair converts between the world and the plane coordinates that go with an extrusion. Both
// depend on the normal in force, so a point filed under one normal must be read back under that
// same normal. With normal (0,0,-1) the plane's X axis is (-1,0,0), so the world point (3,2,0) is
// filed as (-3,2,0).
KvGePoint3d ecsToWcs(const KvGePoint3d& p, const KvGeVector3d& n) { return KvGeMatrix3d::planeToWorld(n) * p; }
KvGePoint3d wcsToEcs(const KvGePoint3d& p, const KvGeVector3d& n) { return KvGeMatrix3d::worldToPlane(n) * p; }
// The extrusion as a unit vector, whatever group 210 holds: a missing group and a zero vector both
// give the world Z axis. Callers build plane matrices from the result and rely on its length being
// one.
KvGeVector3d safeNormal(const KvDbObject* o) {
  KvGeVector3d n = o->pointField(210, {0, 0, 1}) - KvGePoint3d::kOrigin;
  return n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
}
// Uniform scale of a transform in the plane of a normal.
double planeScale(const KvGeMatrix3d& m, const KvGeVector3d& normal) {
  // Measures the length that the plane's unit X axis has after the transform, so a uniform scale
  // of 2 gives 2 and a pure rotation gives 1. Only that one direction is sampled: where the scales
  // differ within the plane, the factor along X is the one returned.
  KvGeVector3d x = kvgeArbitraryXAxis(normal);
  return KvGeVector3d(x).transformBy(m).length();
}
}  // namespace

// ---------------------------------------------------------------- extents, iterator

void KvDbExtents::addPoint(const KvGePoint3d& p) {
  // The first point becomes both corners, because an unset box has no meaningful corners to
  // compare with. Later points can only widen the box, never shrink it.
  if (!m_valid) { m_min = m_max = p; m_valid = true; return; }
  m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
  m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
}
// An unset box adds nothing; its corners must not be read as points. Two opposite corners are
// enough here because both boxes lie along the same world axes.
void KvDbExtents::addExt(const KvDbExtents& e) {
  if (!e.m_valid) return;
  addPoint(e.m_min);
  addPoint(e.m_max);
}

KVRX_DEFINE_MEMBERS(KvDbObjectIterator, KvRxObject)

KvDbObjectIterator::KvDbObjectIterator(std::vector<KvDbObjectId> ids, bool skipErased)
    : m_ids(std::move(ids)), m_skipErased(skipErased) {
  start(true);
}
// Moves off erased ids in the direction of travel and stops at the first live one or just outside
// the list. Erasure is tested at the moment of moving, so an object erased while the iterator
// stands on it is still the current one until the next step.
void KvDbObjectIterator::skip(bool backwards) {
  if (!m_skipErased) return;
  while (m_pos >= 0 && m_pos < static_cast<long>(m_ids.size()) && m_ids[static_cast<size_t>(m_pos)].isErased())
    m_pos += backwards ? -1 : 1;
}
// Starting at the end of an empty list gives position -1, which done() takes as finished. Skipping
// runs in the direction of the walk to come, so a backward walk over live, live, erased begins at
// index 1.
void KvDbObjectIterator::start(bool atBeginning) {
  m_pos = atBeginning ? 0 : static_cast<long>(m_ids.size()) - 1;
  skip(!atBeginning);
}
// The position is signed so that both ways out of the list can be told apart from a valid index:
// -1 after walking backwards and the list size after walking forwards.
bool KvDbObjectIterator::done() const { return m_pos < 0 || m_pos >= static_cast<long>(m_ids.size()); }
// A finished iterator stays finished: stepping the other way does not bring it back into the list.
// Call start() or seek() to use it again.
void KvDbObjectIterator::step(bool backwards) {
  if (done()) return;
  m_pos += backwards ? -1 : 1;
  skip(backwards);
}
KvDbObjectId KvDbObjectIterator::objectId() const { return done() ? KvDbObjectId() : m_ids[static_cast<size_t>(m_pos)]; }
// Searches the ids in order and leaves the position as it was when the id is not there. It does
// not skip, so seeking an erased id lands on it even when the iterator passes over erased ones
// while stepping.
bool KvDbObjectIterator::seek(KvDbObjectId id) {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) { m_pos = static_cast<long>(i); return true; }
  return false;
}

// Sub-entities are changed through their owner's write open: each is write-enabled for the
// call when nobody else has it open.
template <class F>
static void withSubForWrite(const KvDbObjectId& id, F f) {
  if (!id.isResident()) return;
  KvDbStub* st = id.stub();
  // A sub-entity that is open elsewhere, for reading or writing, is passed over and keeps its
  // values; nothing is reported to the caller. The writer mark is held only while the function
  // runs, and it lets the write checks in the setters succeed.
  if (st->writer || st->readers) return;
  st->writer = true;
  f(st->obj);
  st->writer = false;
}

// ---------------------------------------------------------------- entity

KVRX_DEFINE_MEMBERS(KvDbEntity, KvDbObject)
KVRX_DEFINE_MEMBERS(KvDbCurve, KvDbEntity)

const char* KvDbEntity::layer() const { return textField(8, "0"); }
// The layer is filed by name, so its id is looked up anew at each call. An entity that is in no
// database is resolved against the working database, and the id is null when there is none.
KvDbObjectId KvDbEntity::layerId() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "LAYER", layer()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbEntity::setLayer(const char* name) {
  if (!name || kvdbSNValid(name, 1) != RTNORM) return Kv::eInvalidSymbolTableName;
  // The layer must exist only once the entity is in a database. Before that a valid name is
  // enough, so an entity can be prepared before it is appended.
  if (database() && kvdbFindRecord(database(), "LAYER", name).isNull()) return Kv::eKeyNotFound;
  return setField(KvDbField::ofText(8, name));
}
Kv::ErrorStatus KvDbEntity::setLayer(KvDbObjectId layerId) {
  KvDbLayerTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, layerId, KvDb::kForRead)) return es;
  // The name is copied into a string of its own because the record is closed before the name is
  // used. The other setters that take a record's id follow the same order: open, copy, close, then
  // file the name.
  std::string name = rec->getName();
  rec->close();
  return setLayer(name.c_str());
}
const char* KvDbEntity::linetype() const { return textField(6, "BYLAYER"); }
Kv::ErrorStatus KvDbEntity::setLinetype(const char* name) {
  if (!name || !*name) return Kv::eInvalidInput;
  // BYLAYER and BYBLOCK are accepted without a table lookup, since they tell where the linetype is
  // taken from. Any other name needs a record, but only when the entity is in a database.
  if (database() && !kvdbNameEq(name, "BYLAYER") && !kvdbNameEq(name, "BYBLOCK") &&
      kvdbFindRecord(database(), "LTYPE", name).isNull())
    return Kv::eKeyNotFound;
  return setField(KvDbField::ofText(6, name));
}
int16_t KvDbEntity::colorIndex() const { return static_cast<int16_t>(intField(62, 256)); }
// Accepts 0 (by block) to 256 (by layer). An entity without the group reads as 256, so an entity
// whose colour was never set follows its layer.
Kv::ErrorStatus KvDbEntity::setColorIndex(int16_t c) {
  if (c < 0 || c > 256) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(62, c));
}
int16_t KvDbEntity::lineWeight() const { return static_cast<int16_t>(intField(370, -1)); }
// Weights are in hundredths of a millimetre, up to 211 for 2.11 mm. The negative values are the
// special ones: -1 by layer, -2 by block and -3 the default weight. An entity without the group
// reads as -1.
Kv::ErrorStatus KvDbEntity::setLineWeight(int16_t lw) {
  if (lw < -3 || lw > 211) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(370, lw));
}
double KvDbEntity::linetypeScale() const { return realField(48, 1.0); }
Kv::ErrorStatus KvDbEntity::setLinetypeScale(double s) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values; a
  // plain "s <= 0" would let NaN through. The radius, height, width and ratio setters use the same
  // form.
  if (!(s > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(48, s));
}
KvDb::Visibility KvDbEntity::visibility() const { return intField(60, 0) ? KvDb::kInvisible : KvDb::kVisible; }
// The entity's own flag is written first, and a failure there leaves the sub-entities untouched.
// The flag is then repeated on each vertex or attribute, because each is an entity with a group 60
// of its own.
Kv::ErrorStatus KvDbEntity::setVisibility(KvDb::Visibility v) {
  if (Kv::ErrorStatus es = setField(KvDbField::ofInt(60, v == KvDb::kInvisible ? 1 : 0))) return es;
  for (const KvDbObjectId& s : m_subs)
    withSubForWrite(s, [&](KvDbObject* o) { o->setField(KvDbField::ofInt(60, v == KvDb::kInvisible ? 1 : 0)); });
  return Kv::eOk;
}
Kv::ErrorStatus KvDbEntity::setPropertiesFrom(const KvDbEntity* o) {
  if (!o) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Copies the layer, linetype, colour, line weight, linetype scale and visibility as filed. A
  // group the source lacks is removed here too, so the entity falls back to the same default: a
  // source without 62 makes this one read as 256, even if it had a colour before. The values are
  // not looked up in tables again.
  for (int code : {8, 6, 62, 370, 48, 60}) {
    if (const KvDbField* f = o->field(code)) setField(*f);
    else removeField(code);
  }
  return Kv::eOk;
}
// A null database means the entity's own, then the working one; with neither, nothing is changed.
// Values that equal the getters' defaults are not filed, apart from the layer, which is filed in
// every case.
void KvDbEntity::setDatabaseDefaults(KvDbDatabase* db) {
  if (!db) db = database() ? database() : kvdbWorkingDatabase();
  if (!db) return;
  std::string clayer = db->headerText("$CLAYER", "0");
  // A current layer that has no record in this database would leave the entity on a layer that
  // cannot be found, so layer 0 takes its place.
  if (kvdbFindRecord(db, "LAYER", clayer.c_str()).isNull()) clayer = "0";
  setField(KvDbField::ofText(8, clayer.c_str()));
  std::string celtype = db->headerText("$CELTYPE", "BYLAYER");
  // BYLAYER needs no group since linetype() returns it by default. BYBLOCK passes without a
  // record, and a name must be in this database's linetype table; otherwise the linetype is left
  // as it is.
  if (!kvdbNameEq(celtype.c_str(), "BYLAYER") &&
      (kvdbNameEq(celtype.c_str(), "BYBLOCK") || !kvdbFindRecord(db, "LTYPE", celtype.c_str()).isNull()))
    setLinetype(celtype.c_str());
  int cecolor = db->headerInt("$CECOLOR", 256);
  if (cecolor != 256) setColorIndex(static_cast<int16_t>(cecolor));
  int celweight = db->headerInt("$CELWEIGHT", -1);
  if (celweight != -1) setLineWeight(static_cast<int16_t>(celweight));
}
// Kinds that do not override these answer eNotApplicable and change nothing. KvDbBlockReference
// relies on that: it passes over block members that cannot give their extents.
Kv::ErrorStatus KvDbEntity::transformBy(const KvGeMatrix3d&) { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbEntity::getGeomExtents(KvDbExtents&) const { return Kv::eNotApplicable; }

// The shared way for polylines to take vertices and for block references to take attributes. The
// owner must be open for write and already in a database, since the sub-entity is filed under the
// owner's id. On success the sub-entity is still open, and the appendVertex and appendAttribute
// callers close it. On failure it is not recorded here.
Kv::ErrorStatus KvDbEntity::appendSubEntity(KvDbEntity* sub, KvDbObjectId& id) {
  if (!sub) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!database()) return Kv::eNotInDatabase;
  // A sub-entity that was given a layer keeps it; only one without the group takes the owner's.
  if (!sub->field(8)) sub->setField(KvDbField::ofText(8, layer()));
  Kv::ErrorStatus es = database()->addKvDbObject(id, sub, objectId());
  if (es != Kv::eOk) return es;
  m_subs.push_back(id);
  // The first sub-entity also brings the SEQEND that closes the list, on the owner's layer, so
  // there is one per owner. If the database refuses it, it is deleted and the id stays null, and
  // the next append tries again.
  if (m_seqEnd.isNull()) {
    KvDbSequenceEnd* se = new KvDbSequenceEnd;
    se->setField(KvDbField::ofText(8, layer()));
    KvDbObjectId seId;
    if (database()->addKvDbObject(seId, se, objectId()) == Kv::eOk) {
      se->close();
      m_seqEnd = seId;
    } else {
      delete se;
    }
  }
  // The id lists were changed directly and not through setField, so the change has to be announced
  // by hand. The methods that edit m_tail directly do the same.
  noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCurve::getStartPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbCurve::getEndPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }

// Table-filed kinds: one implementation.
#define KVDB_TABLE_FILING(CLASS, NAME)                                                            \
  const char* CLASS::dxfName() const { return NAME; }                                             \
  Kv::ErrorStatus CLASS::dxfOutFields(KvDbDxfFiler* f) const { return tableDxfOut(f); }          \
  Kv::ErrorStatus CLASS::dxfInFields(KvDbDxfFiler* f) {                                           \
    if (Kv::ErrorStatus es = assertWriteEnabled()) return es;                                     \
    return tableDxfIn(f);                                                                         \
  }

// ---------------------------------------------------------------- LINE

KVRX_DEFINE_CREATABLE(KvDbLine, KvDbCurve, "LINE")
KVDB_TABLE_FILING(KvDbLine, "LINE")
KvDbLine::KvDbLine() = default;
// Both ends are filed in world coordinates, whatever the normal is. That is why setNormal here
// writes group 210 alone, while for circles, arcs, texts and inserts the points have to be filed
// again.
KvDbLine::KvDbLine(const KvGePoint3d& s, const KvGePoint3d& e) {
  m_fields.push_back(KvDbField::ofPoint(10, s));
  m_fields.push_back(KvDbField::ofPoint(11, e));
}
KvGePoint3d KvDbLine::startPoint() const { return pointField(10); }
KvGePoint3d KvDbLine::endPoint() const { return pointField(11); }
Kv::ErrorStatus KvDbLine::setStartPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
Kv::ErrorStatus KvDbLine::setEndPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(11, p)); }
double KvDbLine::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbLine::setThickness(double t) { return setField(KvDbField::ofReal(39, t)); }
KvGeVector3d KvDbLine::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbLine::setNormal(const KvGeVector3d& n) {
  // A zero vector has no direction to normalise, so it is refused before anything is written. What
  // is filed is the unit vector, measured from the origin as a point.
  if (n.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
Kv::ErrorStatus KvDbLine::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setStartPoint(m * startPoint());
  setEndPoint(m * endPoint());
  return setNormal(m * normal());
}
Kv::ErrorStatus KvDbLine::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  ext.addPoint(startPoint());
  ext.addPoint(endPoint());
  return Kv::eOk;
}

// ---------------------------------------------------------------- POINT

KVRX_DEFINE_CREATABLE(KvDbPoint, KvDbEntity, "POINT")
KVDB_TABLE_FILING(KvDbPoint, "POINT")
KvDbPoint::KvDbPoint() = default;
KvDbPoint::KvDbPoint(const KvGePoint3d& p) { m_fields.push_back(KvDbField::ofPoint(10, p)); }
KvGePoint3d KvDbPoint::position() const { return pointField(10); }
Kv::ErrorStatus KvDbPoint::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
KvGeVector3d KvDbPoint::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbPoint::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
double KvDbPoint::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbPoint::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setPosition(m * position());
  return setNormal(m * normal());
}
Kv::ErrorStatus KvDbPoint::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  ext.addPoint(position());
  return Kv::eOk;
}

// ---------------------------------------------------------------- CIRCLE, ARC

KVRX_DEFINE_CREATABLE(KvDbCircle, KvDbCurve, "CIRCLE")
KVDB_TABLE_FILING(KvDbCircle, "CIRCLE")
KvDbCircle::KvDbCircle() = default;
// The normal is made a unit vector first because the centre is converted into the plane it
// defines. A zero normal is replaced by Z here, whereas setNormal refuses it. The radius is filed
// as given, without the check that setRadius makes.
KvDbCircle::KvDbCircle(const KvGePoint3d& c, const KvGeVector3d& n, double r) {
  KvGeVector3d nn = n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
  m_fields.push_back(KvDbField::ofPoint(10, wcsToEcs(c, nn)));
  m_fields.push_back(KvDbField::ofReal(40, r));
  m_fields.push_back(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
}
KvGePoint3d KvDbCircle::center() const { return ecsToWcs(pointField(10), normal()); }
// Converts with the normal currently filed. When both change, the normal must be filed before the
// centre, or the centre is later read back in a different plane from the one it was written in.
Kv::ErrorStatus KvDbCircle::setCenter(const KvGePoint3d& c) { return setField(KvDbField::ofPoint(10, wcsToEcs(c, normal()))); }
double KvDbCircle::radius() const { return realField(40, 0); }
Kv::ErrorStatus KvDbCircle::setRadius(double r) {
  if (!(r > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, r));
}
KvGeVector3d KvDbCircle::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbCircle::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The world centre is read before group 210 changes and filed again afterwards. Left alone, the
  // old plane coordinates would be read in the new plane and the circle would jump to another
  // place.
  KvGePoint3d c = center();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setCenter(c);
}
double KvDbCircle::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbCircle::setThickness(double t) { return setField(KvDbField::ofReal(39, t)); }
Kv::ErrorStatus KvDbCircle::getStartPoint(KvGePoint3d& p) const {
  // The parameter of a circle starts on the X axis of its plane. As the curve is closed, the end
  // point is the same point.
  p = center() + kvgeArbitraryXAxis(normal()) * radius();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbCircle::getEndPoint(KvGePoint3d& p) const { return getStartPoint(p); }
Kv::ErrorStatus KvDbCircle::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Centre, radius and normal are all read before group 210 is replaced, since both center() and
  // the scale are measured in the old plane. The new normal is then filed before setCenter, which
  // converts with it. A transform that shrinks the radius to zero is refused by setRadius at the
  // end.
  KvGePoint3d c = m * center();
  double r = radius() * planeScale(m, normal());
  KvGeVector3d n = m * normal();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  setCenter(c);
  return setRadius(r);
}
Kv::ErrorStatus KvDbCircle::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  KvGeVector3d n = normal(), x = kvgeArbitraryXAxis(n), y = n.crossProduct(x);
  KvGePoint3d c = center();
  double r = radius();
  // Extent of a circle in each world axis: r * sqrt(1 - n_i^2).
  KvGeVector3d d(r * std::sqrt(std::max(0.0, 1 - n.x * n.x)), r * std::sqrt(std::max(0.0, 1 - n.y * n.y)),
                 r * std::sqrt(std::max(0.0, 1 - n.z * n.z)));
  (void)x; (void)y;
  // A circle of radius 2 around Z has d = (2, 2, 0), a flat box; around X it has d = (0, 2, 2).
  // The max with zero keeps a component that rounding has pushed slightly above 1 from giving the
  // root of a negative number.
  ext.addPoint(c - d);
  ext.addPoint(c + d);
  return Kv::eOk;
}

KVRX_DEFINE_CREATABLE(KvDbArc, KvDbCurve, "ARC")
KVDB_TABLE_FILING(KvDbArc, "ARC")
KvDbArc::KvDbArc() = default;
// Angles are in radians from the X axis of the arc's plane and run counterclockwise around the
// normal from s to e. Both are folded into one turn, so an end smaller than the start is normal:
// it means that the arc passes through angle zero, as 3π/2 to π/2 does.
KvDbArc::KvDbArc(const KvGePoint3d& c, const KvGeVector3d& n, double r, double s, double e) {
  KvGeVector3d nn = n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
  m_fields.push_back(KvDbField::ofPoint(10, wcsToEcs(c, nn)));
  m_fields.push_back(KvDbField::ofReal(40, r));
  m_fields.push_back(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
  m_fields.push_back(KvDbField::ofReal(50, normAngle(s)));
  m_fields.push_back(KvDbField::ofReal(51, normAngle(e)));
}
KvGePoint3d KvDbArc::center() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbArc::setCenter(const KvGePoint3d& c) { return setField(KvDbField::ofPoint(10, wcsToEcs(c, normal()))); }
double KvDbArc::radius() const { return realField(40, 0); }
Kv::ErrorStatus KvDbArc::setRadius(double r) {
  if (!(r > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, r));
}
double KvDbArc::startAngle() const { return realField(50, 0); }
double KvDbArc::endAngle() const { return realField(51, 0); }
Kv::ErrorStatus KvDbArc::setStartAngle(double a) { return setField(KvDbField::ofReal(50, normAngle(a))); }
Kv::ErrorStatus KvDbArc::setEndAngle(double a) { return setField(KvDbField::ofReal(51, normAngle(a))); }
KvGeVector3d KvDbArc::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbArc::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Only the centre keeps its place in the world. The angles stay as filed and are from now on
  // counted from the X axis of the new plane.
  KvGePoint3d c = center();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setCenter(c);
}
double KvDbArc::thickness() const { return realField(39, 0); }
static KvGePoint3d arcPoint(const KvDbArc* a, double ang) {
  // Takes the centre as filed, in plane coordinates, because the cosine and sine are offsets in
  // that plane. The finished point is converted to the world once.
  KvGePoint3d c = a->pointField(10);
  KvGePoint3d e(c.x + a->radius() * std::cos(ang), c.y + a->radius() * std::sin(ang), c.z);
  return ecsToWcs(e, a->normal());
}
Kv::ErrorStatus KvDbArc::getStartPoint(KvGePoint3d& p) const { p = arcPoint(this, startAngle()); return Kv::eOk; }
Kv::ErrorStatus KvDbArc::getEndPoint(KvGePoint3d& p) const { p = arcPoint(this, endAngle()); return Kv::eOk; }
Kv::ErrorStatus KvDbArc::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGePoint3d s, e;
  getStartPoint(s);
  getEndPoint(e);
  KvGePoint3d c = m * center();
  double r = radius() * planeScale(m, normal());
  KvGeVector3d n = (m * normal()).normal();
  // A mirroring transform reverses the arc's direction.
  bool mirrored = m.det() < 0;
  if (mirrored) n = -n;
  s = m * s;
  e = m * e;
  if (mirrored) std::swap(s, e);
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  setCenter(c);
  setRadius(r);
  // The angles are measured afresh from the moved end points around the moved centre, all in the
  // new plane. They cannot simply be shifted, because the new normal can bring a different X axis
  // to count from.
  KvGePoint3d cs = wcsToEcs(c, n), ss = wcsToEcs(s, n), es2 = wcsToEcs(e, n);
  setStartAngle(std::atan2(ss.y - cs.y, ss.x - cs.x));
  return setEndAngle(std::atan2(es2.y - cs.y, es2.x - cs.x));
}
Kv::ErrorStatus KvDbArc::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  double s = startAngle(), e = endAngle();
  // Puts the end after the start so that the arc is one rising interval. An arc from 270 to 90
  // degrees becomes 270 to 450.
  if (e < s) e += kTwoPi;
  ext.addPoint(arcPoint(this, s));
  ext.addPoint(arcPoint(this, e));
  // The ends alone miss the places where the arc bulges past them, so the quadrant points of its
  // plane that lie strictly inside are added. The interval can reach almost two turns, which is
  // why eight quarter turns are tried: for 270 to 450 degrees it is 360, the fifth, that adds the
  // rightmost point.
  for (int q = 0; q < 8; ++q) {
    double a = q * kPi / 2;
    if (a > s && a < e) ext.addPoint(arcPoint(this, a));
  }
  return Kv::eOk;
}

// ---------------------------------------------------------------- ELLIPSE

KVRX_DEFINE_CREATABLE(KvDbEllipse, KvDbCurve, "ELLIPSE")
KVDB_TABLE_FILING(KvDbEllipse, "ELLIPSE")
KvDbEllipse::KvDbEllipse() = default;
KvGePoint3d KvDbEllipse::center() const { return pointField(10); }
// A vector from the centre, in world coordinates, whose length is the major radius. The minor
// radius is not filed: it is this length times the ratio.
KvGeVector3d KvDbEllipse::majorAxis() const { return pointField(11) - KvGePoint3d::kOrigin; }
KvGeVector3d KvDbEllipse::normal() const { return safeNormal(this); }
double KvDbEllipse::radiusRatio() const { return realField(40, 1); }
double KvDbEllipse::startParam() const { return realField(41, 0); }
double KvDbEllipse::endParam() const { return realField(42, kTwoPi); }
Kv::ErrorStatus KvDbEllipse::set(const KvGePoint3d& c, const KvGeVector3d& n, const KvGeVector3d& major, double ratio,
                                 double sp, double ep) {
  // The ratio is the minor radius over the major one, so it lies above 0 and at most at 1; an
  // ellipse with a longer second axis has to be given with its axes exchanged. All checks come
  // before the first write, so a refused call leaves the ellipse as it was.
  if (n.isZeroLength() || major.isZeroLength() || !(ratio > 0) || ratio > 1) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofPoint(10, c));
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + major));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  setField(KvDbField::ofReal(40, ratio));
  // The parameters are filed as given, without folding. Folding would turn the end of a whole
  // ellipse, 2π, into 0 and so make it equal to the start.
  setField(KvDbField::ofReal(41, sp));
  return setField(KvDbField::ofReal(42, ep));
}
Kv::ErrorStatus KvDbEllipse::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofPoint(10, m * center()));
  // The moved axis vector carries the scale with it: under a uniform scale of 2 it is twice as
  // long, and the minor radius follows through the unchanged ratio.
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + m * majorAxis()));
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + (m * normal()).normal()));
}

// ---------------------------------------------------------------- LWPOLYLINE

KVRX_DEFINE_CREATABLE(KvDbPolyline, KvDbCurve, "LWPOLYLINE")
KVDB_TABLE_FILING(KvDbPolyline, "LWPOLYLINE")
KvDbPolyline::KvDbPolyline() = default;

// The index of the nth vertex group (10) in the repeated groups, and the end of its block.
static bool vertexRange(const KvDbFieldList& tail, unsigned index, size_t& begin, size_t& end) {
  // Each vertex is a run of groups that starts with its 10 and lasts until the next 10 or the end
  // of the list. For the codes 10 40 41 42 10 42, index 1 gives begin 4 and end 6. When the index
  // is too large, the result is false and the two outputs are not set.
  unsigned n = 0;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (tail[i].code != 10) continue;
    if (n++ == index) {
      begin = i;
      end = i + 1;
      while (end < tail.size() && tail[end].code != 10) ++end;
      return true;
    }
  }
  return false;
}
// The value of one group inside a vertex's run, or the default when the vertex does not file it. A
// missing vertex gives the default as well, so callers that must report a bad index test it first.
static double vertexValue(const KvDbFieldList& tail, unsigned index, int code, double def) {
  size_t b, e;
  if (!vertexRange(tail, index, b, e)) return def;
  for (size_t i = b; i < e; ++i)
    if (tail[i].code == code) return tail[i].real[0];
  return def;
}

unsigned KvDbPolyline::numVerts() const {
  unsigned n = 0;
  for (const KvDbField& f : m_tail) n += f.code == 10;
  return n;
}
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned index, KvGePoint2d& p) const {
  size_t b, e;
  if (!vertexRange(m_tail, index, b, e)) return Kv::eInvalidIndex;
  p = {m_tail[b].real[0], m_tail[b].real[1]};
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned index, KvGePoint3d& p) const {
  KvGePoint2d q;
  if (Kv::ErrorStatus es = getPointAt(index, q)) return es;
  // Vertices are filed as flat points. The height above the plane is the polyline's single
  // elevation, added here as Z before the point is converted to the world.
  p = ecsToWcs({q.x, q.y, elevation()}, normal());
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getBulgeAt(unsigned index, double& bulge) const {
  if (index >= numVerts()) return Kv::eInvalidIndex;
  // The bulge belongs to the segment that starts at this vertex and is the tangent of a quarter of
  // its included angle: 0 is straight, 1 is a half circle, and the sign gives the side.
  bulge = vertexValue(m_tail, index, 42, 0);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getWidthsAt(unsigned index, double& s, double& e) const {
  if (index >= numVerts()) return Kv::eInvalidIndex;
  // A vertex without widths of its own takes the polyline's constant width. With 43 at 0.5 and
  // only 40 filed as 1, the segment starts 1 wide and ends 0.5 wide.
  double cw = constantWidth();
  s = vertexValue(m_tail, index, 40, cw);
  e = vertexValue(m_tail, index, 41, cw);
  return Kv::eOk;
}
// Inserts before the vertex that has this index now, moving it and the later ones up by one. An
// index past the end is cut to the count and appends, so a large number can be passed to mean the
// end.
Kv::ErrorStatus KvDbPolyline::addVertexAt(unsigned index, const KvGePoint2d& p, double bulge, double sw, double ew) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  unsigned n = numVerts();
  if (index > n) index = n;
  // The insertion place starts as the end of the list and is replaced by the start of a vertex's
  // run only when such a vertex exists. The new run goes in as a whole, with its 10 first, so that
  // it does not split the groups of its neighbours.
  size_t at = m_tail.size(), e;
  if (index < n) vertexRange(m_tail, index, at, e);
  KvDbFieldList block = {KvDbField::ofPoint(10, {p.x, p.y, 0}), KvDbField::ofReal(40, sw), KvDbField::ofReal(41, ew),
                         KvDbField::ofReal(42, bulge)};
  m_tail.insert(m_tail.begin() + static_cast<long>(at), block.begin(), block.end());
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::setPointAt(unsigned index, const KvGePoint2d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(m_tail, index, b, e)) return Kv::eInvalidIndex;
  m_tail[b].real[0] = p.x;
  m_tail[b].real[1] = p.y;
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::setBulgeAt(unsigned index, double bulge) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(m_tail, index, b, e)) return Kv::eInvalidIndex;
  for (size_t i = b; i < e; ++i)
    if (m_tail[i].code == 42) { m_tail[i].real[0] = bulge; noteModified(); return Kv::eOk; }
  // A vertex that files no bulge gets the group at the end of its own run, before the next 10. One
  // place further on it would count as the next vertex's bulge.
  m_tail.insert(m_tail.begin() + static_cast<long>(e), KvDbField::ofReal(42, bulge));
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::removeVertexAt(unsigned index) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(m_tail, index, b, e)) return Kv::eInvalidIndex;
  // The whole run goes, not just the point. Widths or a bulge left behind would join the run of
  // the vertex before it.
  m_tail.erase(m_tail.begin() + static_cast<long>(b), m_tail.begin() + static_cast<long>(e));
  noteModified();
  return Kv::eOk;
}
bool KvDbPolyline::isClosed() const { return intField(70, 0) & 1; }
Kv::ErrorStatus KvDbPolyline::setClosed(bool c) {
  int32_t f = intField(70, 0);
  // Only bit 1 is changed, since group 70 carries other flags as well: 129 opened becomes 128, and
  // 128 closed becomes 129.
  return setField(KvDbField::ofInt(70, c ? (f | 1) : (f & ~1)));
}
double KvDbPolyline::elevation() const { return realField(38, 0); }
Kv::ErrorStatus KvDbPolyline::setElevation(double e) { return setField(KvDbField::ofReal(38, e)); }
double KvDbPolyline::constantWidth() const { return realField(43, 0); }
KvGeVector3d KvDbPolyline::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbPolyline::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
Kv::ErrorStatus KvDbPolyline::getStartPoint(KvGePoint3d& p) const { return getPointAt(0u, p); }
Kv::ErrorStatus KvDbPolyline::getEndPoint(KvGePoint3d& p) const {
  unsigned n = numVerts();
  // A closed polyline ends where it starts, at vertex 0. The test of the count comes first because
  // n - 1 on an unsigned zero would wrap round to a huge index.
  return n ? getPointAt(isClosed() ? 0u : n - 1, p) : Kv::eInvalidIndex;
}
Kv::ErrorStatus KvDbPolyline::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  for (unsigned i = 0; i < numVerts(); ++i) {
    KvGePoint3d p;
    getPointAt(i, p);
    ext.addPoint(p);
  }
  // A polyline without vertices never sets the box and is reported as an error, so an unset box is
  // not passed on as a result.
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

// ---------------------------------------------------------------- SEQEND, VERTEX, POLYLINE

KVRX_DEFINE_CREATABLE(KvDbSequenceEnd, KvDbEntity, "SEQEND")
KVDB_TABLE_FILING(KvDbSequenceEnd, "SEQEND")

KVRX_DEFINE_MEMBERS(KvDbVertex, KvDbEntity)
KVDB_TABLE_FILING(KvDbVertex, "VERTEX")
const char* KvDbVertex::schemaName() const { return vertexMarker(); }
KvGePoint3d KvDbVertex::position() const { return pointField(10); }
Kv::ErrorStatus KvDbVertex::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
int16_t KvDbVertex::vertexFlags() const { return static_cast<int16_t>(intField(70, 0)); }

KVRX_DEFINE_CREATABLE(KvDb2dVertex, KvDbVertex, nullptr)
KvDb2dVertex::KvDb2dVertex() = default;
// Zero widths and a zero bulge are left out of the groups, because the getters return 0 for a
// missing group anyway.
KvDb2dVertex::KvDb2dVertex(const KvGePoint3d& p, double bulge, double sw, double ew) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  if (sw != 0) m_fields.push_back(KvDbField::ofReal(40, sw));
  if (ew != 0) m_fields.push_back(KvDbField::ofReal(41, ew));
  if (bulge != 0) m_fields.push_back(KvDbField::ofReal(42, bulge));
}
double KvDb2dVertex::bulge() const { return realField(42, 0); }
Kv::ErrorStatus KvDb2dVertex::setBulge(double b) { return setField(KvDbField::ofReal(42, b)); }
double KvDb2dVertex::startWidth() const { return realField(40, 0); }
double KvDb2dVertex::endWidth() const { return realField(41, 0); }
KVRX_DEFINE_CREATABLE(KvDb3dPolylineVertex, KvDbVertex, nullptr)
KvDb3dPolylineVertex::KvDb3dPolylineVertex() { m_fields.push_back(KvDbField::ofInt(70, 32)); }
// Builds on the default constructor so that the flag that marks a 3D polyline vertex, 32, is filed
// for points added this way too.
KvDb3dPolylineVertex::KvDb3dPolylineVertex(const KvGePoint3d& p) : KvDb3dPolylineVertex() {
  m_fields.push_back(KvDbField::ofPoint(10, p));
}
KVRX_DEFINE_CREATABLE(KvDbPolygonMeshVertex, KvDbVertex, nullptr)
KvDbPolygonMeshVertex::KvDbPolygonMeshVertex() { m_fields.push_back(KvDbField::ofInt(70, 64)); }
// The flags are 64 for a mesh vertex plus 128, together 192. Face records carry 128 alone, so a
// test of bit 128 finds both kinds.
KVRX_DEFINE_CREATABLE(KvDbPolyFaceMeshVertex, KvDbVertex, nullptr)
KvDbPolyFaceMeshVertex::KvDbPolyFaceMeshVertex() { m_fields.push_back(KvDbField::ofInt(70, 192)); }
KVRX_DEFINE_CREATABLE(KvDbFaceRecord, KvDbVertex, nullptr)
KvDbFaceRecord::KvDbFaceRecord() { m_fields.push_back(KvDbField::ofInt(70, 128)); }

KVRX_DEFINE_MEMBERS(KvDbPolylineBase, KvDbCurve)
KVDB_TABLE_FILING(KvDbPolylineBase, "POLYLINE")
const char* KvDbPolylineBase::schemaName() const { return polylineMarker(); }
int16_t KvDbPolylineBase::polylineFlags() const { return static_cast<int16_t>(intField(70, 0)); }
bool KvDbPolylineBase::isClosed() const { return polylineFlags() & 1; }
Kv::ErrorStatus KvDbPolylineBase::setClosed(bool c) {
  // The same group also tells which kind of polyline this is, such as 8 for a 3D one, so the
  // closed bit is set or cleared by itself: a closed 3D polyline holds 9.
  int32_t f = polylineFlags();
  return setField(KvDbField::ofInt(70, c ? (f | 1) : (f & ~1)));
}
Kv::ErrorStatus KvDbPolylineBase::appendVertex(KvDbVertex* v) {
  KvDbObjectId id;
  return appendVertex(id, v);
}
// On success the vertex is closed here, so the caller must open it by its id for further changes.
// On failure it is left open and stays with the caller. The overload without an id drops it.
Kv::ErrorStatus KvDbPolylineBase::appendVertex(KvDbObjectId& id, KvDbVertex* v) {
  Kv::ErrorStatus es = appendSubEntity(v, id);
  if (es == Kv::eOk) v->close();
  return es;
}
// The iterator is created with new and belongs to the caller, who deletes it. It holds its own
// copy of the ids, so vertices appended afterwards are not visited.
KvDbObjectIterator* KvDbPolylineBase::vertexIterator() const { return new KvDbObjectIterator(m_subs); }
Kv::ErrorStatus KvDbPolylineBase::openSequenceEnd(KvDbSequenceEnd*& se, KvDb::OpenMode mode) const {
  return kvdbOpenObject(se, m_seqEnd, mode, true);
}
// Finds the first usable vertex from the front or, with last set, from the back: of five ids the
// backward walk begins at index 4. Erased vertices are passed over, and so are control points of a
// spline frame (bit 16) and everything marked 128. A polyface mesh therefore has no start or end
// and gives eInvalidIndex.
static Kv::ErrorStatus vertexPoint(const std::vector<KvDbObjectId>& subs, bool last, KvGePoint3d& p) {
  for (size_t k = 0; k < subs.size(); ++k) {
    const KvDbObjectId& id = subs[last ? subs.size() - 1 - k : k];
    if (!id.isResident() || id.isErased()) continue;
    const KvDbVertex* v = KvDbVertex::cast(id.stub()->obj);
    if (v && !(v->vertexFlags() & 16) && !(v->vertexFlags() & 128)) {
      p = v->position();
      return Kv::eOk;
    }
  }
  return Kv::eInvalidIndex;
}
Kv::ErrorStatus KvDbPolylineBase::getStartPoint(KvGePoint3d& p) const { return vertexPoint(m_subs, false, p); }
Kv::ErrorStatus KvDbPolylineBase::getEndPoint(KvGePoint3d& p) const {
  return isClosed() ? vertexPoint(m_subs, false, p) : vertexPoint(m_subs, true, p);
}
Kv::ErrorStatus KvDbPolylineBase::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  for (const KvDbObjectId& id : m_subs)
    withSubForWrite(id, [&](KvDbObject* o) {
      if (KvDbVertex* v = KvDbVertex::cast(o)) v->setField(KvDbField::ofPoint(10, m * v->position()));
    });
  return Kv::eOk;
}
KVRX_DEFINE_CREATABLE(KvDb2dPolyline, KvDbPolylineBase, nullptr)
KvDb2dPolyline::KvDb2dPolyline() = default;
// An old-style polyline has no elevation group of its own. The height is the Z of the point it
// files under 10.
double KvDb2dPolyline::elevation() const { return pointField(10).z; }
KvGeVector3d KvDb2dPolyline::normal() const { return safeNormal(this); }
double KvDb2dPolyline::defaultStartWidth() const { return realField(40, 0); }
double KvDb2dPolyline::defaultEndWidth() const { return realField(41, 0); }
KVRX_DEFINE_CREATABLE(KvDb3dPolyline, KvDbPolylineBase, nullptr)
KvDb3dPolyline::KvDb3dPolyline() { m_fields.push_back(KvDbField::ofInt(70, 8)); }
KVRX_DEFINE_CREATABLE(KvDbPolygonMesh, KvDbPolylineBase, nullptr)
KvDbPolygonMesh::KvDbPolygonMesh() { m_fields.push_back(KvDbField::ofInt(70, 16)); }
int16_t KvDbPolygonMesh::mSize() const { return static_cast<int16_t>(intField(71, 0)); }
int16_t KvDbPolygonMesh::nSize() const { return static_cast<int16_t>(intField(72, 0)); }
KVRX_DEFINE_CREATABLE(KvDbPolyFaceMesh, KvDbPolylineBase, nullptr)
KvDbPolyFaceMesh::KvDbPolyFaceMesh() { m_fields.push_back(KvDbField::ofInt(70, 64)); }

// ---------------------------------------------------------------- SPLINE

KVRX_DEFINE_CREATABLE(KvDbSpline, KvDbCurve, "SPLINE")
KVDB_TABLE_FILING(KvDbSpline, "SPLINE")
KvDbSpline::KvDbSpline() = default;
int16_t KvDbSpline::degree() const { return static_cast<int16_t>(intField(71, 3)); }
// Both defaults are for a spline that does not file the groups: degree 3 and flags 8.
int16_t KvDbSpline::splineFlags() const { return static_cast<int16_t>(intField(70, 8)); }
bool KvDbSpline::isClosed() const { return splineFlags() & 1; }
static int countCode(const KvDbFieldList& t, int code) {
  int n = 0;
  for (auto& f : t) n += f.code == code;
  return n;
}
// The index is only reduced at a matching code, since the second test is not reached otherwise, so
// it counts occurrences and not places in the list. The pointer leads into the list itself and is
// good only until the list changes.
static const KvDbField* nthCode(const KvDbFieldList& t, int code, int index) {
  for (auto& f : t)
    if (f.code == code && index-- == 0) return &f;
  return nullptr;
}
// All the repeated spline data shares one list and is told apart by code: 10 for control points,
// 11 for fit points, 40 for knots and 41 for weights. Each count and each indexed read looks at
// one code only, so how the codes are mixed does not matter.
int KvDbSpline::numControlPoints() const { return countCode(m_tail, 10); }
int KvDbSpline::numFitPoints() const { return countCode(m_tail, 11); }
int KvDbSpline::numKnots() const { return countCode(m_tail, 40); }
Kv::ErrorStatus KvDbSpline::getControlPointAt(int i, KvGePoint3d& p) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 10, i) : nullptr;
  if (!f) return Kv::eInvalidIndex;
  p = f->point();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSpline::getFitPointAt(int i, KvGePoint3d& p) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 11, i) : nullptr;
  if (!f) return Kv::eInvalidIndex;
  p = f->point();
  return Kv::eOk;
}
double KvDbSpline::knotAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 40, i) : nullptr;
  return f ? f->real[0] : 0.0;
}
// A spline without weights files no 41 groups. Each weight then reads as 1, which is what a
// non-rational spline means, so the caller needs no separate case.
double KvDbSpline::weightAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 41, i) : nullptr;
  return f ? f->real[0] : 1.0;
}
Kv::ErrorStatus KvDbSpline::setNurbsData(int deg, bool closed, const std::vector<KvGePoint3d>& cps,
                                         const std::vector<double>& knots, const std::vector<double>& weights) {
  // A curve of degree d needs at least d + 1 control points and exactly points + d + 1 knots: a
  // cubic with 4 points takes 8 knots, one with 6 takes 10. Weights are optional, but when given
  // there must be one for each point.
  if (deg < 1 || cps.size() < static_cast<size_t>(deg) + 1 || knots.size() != cps.size() + static_cast<size_t>(deg) + 1 ||
      (!weights.empty() && weights.size() != cps.size()))
    return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Bit 1 marks a closed spline and bit 4 one with weights, on top of the 8 that is set in both
  // cases. A closed spline with weights files 13.
  int flags = 8 | (closed ? 1 : 0) | (weights.empty() ? 0 : 4);
  setField(KvDbField::ofInt(70, flags));
  setField(KvDbField::ofInt(71, deg));
  // The old list is dropped as a whole, fit points included, so a spline never keeps fit points
  // that belong to an earlier shape.
  m_tail.clear();
  for (double k : knots) m_tail.push_back(KvDbField::ofReal(40, k));
  for (double w : weights) m_tail.push_back(KvDbField::ofReal(41, w));
  for (auto& p : cps) m_tail.push_back(KvDbField::ofPoint(10, p));
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSpline::setFitData(const std::vector<KvGePoint3d>& fit, int deg) {
  if (fit.size() < 2) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofInt(71, deg));
  // Replaces the control points, knots and weights as well. After this call numControlPoints() and
  // numKnots() give 0, and the shape is given by the fit points and the degree.
  m_tail.clear();
  for (auto& p : fit) m_tail.push_back(KvDbField::ofPoint(11, p));
  noteModified();
  return Kv::eOk;
}

// ---------------------------------------------------------------- TEXT, ATTDEF, ATTRIB

static Kv::ErrorStatus setStyleByName(KvDbObject* o, const char* name) {
  // Shared by the text kinds, which file their style by name. As with layers, the record must
  // exist only once the entity is in a database.
  if (!name || !*name) return Kv::eInvalidInput;
  if (o->database() && kvdbFindRecord(o->database(), "STYLE", name).isNull()) return Kv::eKeyNotFound;
  return o->setField(KvDbField::ofText(7, name));
}
static Kv::ErrorStatus setStyleById(KvDbObject* o, KvDbObjectId id) {
  KvDbTextStyleTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, id, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setStyleByName(o, n.c_str());
}
static KvDbObjectId styleIdOf(const KvDbObject* o) {
  KvDbDatabase* db = o->database() ? o->database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "STYLE", o->textField(7, "Standard")) : KvDbObjectId();
}

KVRX_DEFINE_CREATABLE(KvDbText, KvDbEntity, "TEXT")
KVDB_TABLE_FILING(KvDbText, "TEXT")
KvDbText::KvDbText() = default;
// The point is filed as given, which is right because a new text has no extrusion yet and its
// plane is then the world's. A height of zero or less is left out, and height() answers 2.5 for
// it.
KvDbText::KvDbText(const KvGePoint3d& p, const char* text, double height, double rotation) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  m_fields.push_back(KvDbField::ofText(1, text));
  if (height > 0) m_fields.push_back(KvDbField::ofReal(40, height));
  m_fields.push_back(KvDbField::ofReal(50, rotation));
}
KvGePoint3d KvDbText::position() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbText::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, wcsToEcs(p, normal()))); }
KvGePoint3d KvDbText::alignmentPoint() const { return ecsToWcs(pointField(11), normal()); }
Kv::ErrorStatus KvDbText::setAlignmentPoint(const KvGePoint3d& p) {
  return setField(KvDbField::ofPoint(11, wcsToEcs(p, normal())));
}
const char* KvDbText::textString() const { return textField(1, ""); }
Kv::ErrorStatus KvDbText::setTextString(const char* s) { return setField(KvDbField::ofText(1, s)); }
double KvDbText::height() const { return realField(40, 2.5); }
Kv::ErrorStatus KvDbText::setHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, h));
}
double KvDbText::rotation() const { return realField(50, 0); }
Kv::ErrorStatus KvDbText::setRotation(double r) { return setField(KvDbField::ofReal(50, normAngle(r))); }
double KvDbText::widthFactor() const { return realField(41, 1); }
Kv::ErrorStatus KvDbText::setWidthFactor(double w) {
  if (!(w > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, w));
}
double KvDbText::oblique() const { return realField(51, 0); }
const char* KvDbText::textStyleName() const { return textField(7, "Standard"); }
KvDbObjectId KvDbText::textStyle() const { return styleIdOf(this); }
Kv::ErrorStatus KvDbText::setTextStyle(const char* name) { return setStyleByName(this, name); }
Kv::ErrorStatus KvDbText::setTextStyle(KvDbObjectId id) { return setStyleById(this, id); }
int16_t KvDbText::horizontalMode() const { return static_cast<int16_t>(intField(72, 0)); }
int16_t KvDbText::verticalMode() const {
  // Plain TEXT files its vertical alignment under 73. In attributes and their definitions 73 is
  // the field length, so theirs is under 74. The schema name decides, and reader and setter must
  // choose in the same way.
  return static_cast<int16_t>(intField(schemaName() && std::strcmp(schemaName(), "TEXT") == 0 ? 73 : 74, 0));
}
Kv::ErrorStatus KvDbText::setHorizontalMode(int16_t m) { return setField(KvDbField::ofInt(72, m)); }
Kv::ErrorStatus KvDbText::setVerticalMode(int16_t m) {
  return setField(KvDbField::ofInt(std::strcmp(schemaName(), "TEXT") == 0 ? 73 : 74, m));
}
KvGeVector3d KvDbText::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbText::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Both points are taken in the world before the plane changes and are filed again after it.
  // Rewriting only one would tear the text's position and its alignment point apart.
  KvGePoint3d p = position(), a = alignmentPoint();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  setPosition(p);
  return setAlignmentPoint(a);
}
double KvDbText::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbText::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGeVector3d n = normal();
  KvGeMatrix3d toW = KvGeMatrix3d::planeToWorld(n);
  // The writing direction is turned into a world vector while the old normal still applies. The
  // rotation angle alone could not be carried over, because it is counted from the X axis of a
  // plane that may change.
  KvGeVector3d dir = toW * KvGeVector3d(std::cos(rotation()), std::sin(rotation()), 0);
  KvGePoint3d p = m * position(), a = m * alignmentPoint();
  double s = planeScale(m, n);
  KvGeVector3d nn = (m * n).normal();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
  setPosition(p);
  setAlignmentPoint(a);
  // Brings the moved direction into the new plane and reads the angle there. A text at rotation 0
  // that is turned a quarter around Z has the direction (0,1,0), so atan2(1, 0) files π/2.
  KvGeVector3d d = KvGeMatrix3d::worldToPlane(nn) * (m * dir);
  setRotation(std::atan2(d.y, d.x));
  // The height takes the in-plane scale that was measured before the normal changed. The width
  // factor is a ratio to the height and so needs no change.
  return setHeight(height() * s);
}

KVRX_DEFINE_CREATABLE(KvDbAttributeDefinition, KvDbText, "ATTDEF")
KVDB_TABLE_FILING(KvDbAttributeDefinition, "ATTDEF")
KvDbAttributeDefinition::KvDbAttributeDefinition() = default;
const char* KvDbAttributeDefinition::tag() const { return textField(2, ""); }
Kv::ErrorStatus KvDbAttributeDefinition::setTag(const char* t) { return setField(KvDbField::ofText(2, t)); }
const char* KvDbAttributeDefinition::prompt() const { return textField(3, ""); }
Kv::ErrorStatus KvDbAttributeDefinition::setPrompt(const char* p) { return setField(KvDbField::ofText(3, p)); }
int16_t KvDbAttributeDefinition::attributeFlags() const { return static_cast<int16_t>(intField(70, 0)); }
Kv::ErrorStatus KvDbAttributeDefinition::setAttributeFlags(int16_t f) { return setField(KvDbField::ofInt(70, f)); }
int16_t KvDbAttributeDefinition::fieldLength() const { return static_cast<int16_t>(intField(73, 0)); }

KVRX_DEFINE_CREATABLE(KvDbAttribute, KvDbText, "ATTRIB")
KVDB_TABLE_FILING(KvDbAttribute, "ATTRIB")
KvDbAttribute::KvDbAttribute() = default;
const char* KvDbAttribute::tag() const { return textField(2, ""); }
Kv::ErrorStatus KvDbAttribute::setTag(const char* t) { return setField(KvDbField::ofText(2, t)); }
int16_t KvDbAttribute::attributeFlags() const { return static_cast<int16_t>(intField(70, 0)); }
Kv::ErrorStatus KvDbAttribute::setAttributeFlags(int16_t f) { return setField(KvDbField::ofInt(70, f)); }
// Makes this attribute a copy of the definition and then moves it from the block's coordinates to
// the world. The transform would normally be that of the block reference. It must come last, since
// it works on the position, alignment point, angle and height just copied.
Kv::ErrorStatus KvDbAttribute::setAttributeFromBlock(const KvDbAttributeDefinition* def, const KvGeMatrix3d& xf) {
  if (!def) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Only groups the definition files are copied, so a group it lacks keeps the value this
  // attribute already had. The prompt, group 3, is not taken over.
  for (int code : {8, 6, 62, 370, 48, 39, 10, 40, 1, 50, 41, 51, 7, 71, 72, 11, 210})
    if (const KvDbField* f = def->field(code)) setField(*f);
  setField(KvDbField::ofText(2, def->tag()));
  setField(KvDbField::ofInt(70, def->attributeFlags()));
  // Written even when the definition has no such group, so that a vertical alignment left from
  // earlier is reset to 0. The tag and the flags above are treated the same way.
  setField(KvDbField::ofInt(74, def->intField(74, 0)));
  return transformBy(xf);
}

// ---------------------------------------------------------------- MTEXT

KVRX_DEFINE_CREATABLE(KvDbMText, KvDbEntity, "MTEXT")
KVDB_TABLE_FILING(KvDbMText, "MTEXT")
KvDbMText::KvDbMText() = default;
KvGePoint3d KvDbMText::location() const { return pointField(10); }
Kv::ErrorStatus KvDbMText::setLocation(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
// Joins the chunks in the order they are filed and adds the 1 group last, the reverse of what
// setContents does.
std::string KvDbMText::contents() const {
  std::string s;
  for (const KvDbField& f : m_tail)
    if (f.code == 3) s += f.text;
  return s + textField(1, "");
}
Kv::ErrorStatus KvDbMText::setContents(const char* text) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  std::string s = text ? text : "";
  m_tail.clear();
  // Chunks of 250 characters in 3 groups, the rest in the 1 group (never splitting a UTF-8
  // sequence).
  size_t pos = 0;
  // A text of 600 bytes becomes chunks of 250 and 250 and leaves 100 for group 1; one of exactly
  // 250 makes no chunk at all. The byte after the cut is always inside the string, because more
  // than 250 bytes remain. If it is a continuation byte, the cut moves back to the start of that
  // character.
  while (s.size() - pos > 250) {
    size_t n = 250;
    while (n > 1 && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80) --n;
    m_tail.push_back(KvDbField::ofText(3, s.substr(pos, n).c_str()));
    pos += n;
  }
  return setField(KvDbField::ofText(1, s.substr(pos).c_str()));
}
double KvDbMText::textHeight() const { return realField(40, 2.5); }
Kv::ErrorStatus KvDbMText::setTextHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, h));
}
double KvDbMText::width() const { return realField(41, 0); }
Kv::ErrorStatus KvDbMText::setWidth(double w) {
  // Zero is allowed, unlike for the text height: it stands for a text that is not wrapped.
  if (w < 0) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, w));
}
double KvDbMText::rotation() const {
  // An angle filed under 50 takes precedence. Without one, the angle comes from the direction
  // vector, measured in the plane of the normal.
  if (const KvDbField* f = field(50)) return f->real[0];
  KvGeVector3d d = KvGeMatrix3d::worldToPlane(normal()) * direction();
  return normAngle(std::atan2(d.y, d.x));
}
Kv::ErrorStatus KvDbMText::setRotation(double r) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The angle is kept as a direction vector from here on. A 50 group left in place would still be
  // preferred by rotation(), and the new value would have no effect.
  removeField(50);
  KvGeVector3d d = KvGeMatrix3d::planeToWorld(normal()) * KvGeVector3d(std::cos(r), std::sin(r), 0);
  return setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d));
}
int16_t KvDbMText::attachment() const { return static_cast<int16_t>(intField(71, 1)); }
Kv::ErrorStatus KvDbMText::setAttachment(int16_t a) {
  // The nine values run row by row from top left, 1, to bottom right, 9. A text without the group
  // reads as 1.
  if (a < 1 || a > 9) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(71, a));
}
KvGeVector3d KvDbMText::direction() const {
  KvGeVector3d d = pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin;
  return d.isZeroLength() ? KvGeVector3d::kXAxis : d.normal();
}
KvGeVector3d KvDbMText::normal() const { return safeNormal(this); }
const char* KvDbMText::textStyleName() const { return textField(7, "Standard"); }
KvDbObjectId KvDbMText::textStyle() const { return styleIdOf(this); }
Kv::ErrorStatus KvDbMText::setTextStyle(KvDbObjectId id) { return setStyleById(this, id); }
Kv::ErrorStatus KvDbMText::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The scale is taken first, because it is measured along the X axis of the plane that is about
  // to be replaced. The wrapping width grows with the text height, so the lines break at the same
  // words.
  double s = planeScale(m, normal());
  KvGeVector3d d = m * direction();
  setLocation(m * location());
  removeField(50);
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d.normal()));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + (m * normal()).normal()));
  setWidth(width() * s);
  return setTextHeight(textHeight() * s);
}

// ---------------------------------------------------------------- INSERT

KVRX_DEFINE_CREATABLE(KvDbBlockReference, KvDbEntity, "INSERT")
KVDB_TABLE_FILING(KvDbBlockReference, "INSERT")
KvDbBlockReference::KvDbBlockReference() = default;
// The block is filed by its name, which is read straight from the record without opening it. If
// the id leads to no block table record, the name is left out and blockName() is empty.
KvDbBlockReference::KvDbBlockReference(const KvGePoint3d& p, KvDbObjectId btr) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) m_fields.push_back(KvDbField::ofText(2, rec->getName()));
}
const char* KvDbBlockReference::blockName() const { return textField(2, ""); }
// The name is resolved at each call, so the reference leads to whatever block carries that name in
// the database at that time. Nothing is cached that would have to be refreshed.
KvDbObjectId KvDbBlockReference::blockTableRecord() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "BLOCK", blockName()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbBlockReference::setBlockTableRecord(KvDbObjectId btr) {
  KvDbBlockTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, btr, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(2, n.c_str()));
}
KvGePoint3d KvDbBlockReference::position() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbBlockReference::setPosition(const KvGePoint3d& p) {
  return setField(KvDbField::ofPoint(10, wcsToEcs(p, normal())));
}
KvGeVector3d KvDbBlockReference::scaleFactors() const { return {realField(41, 1), realField(42, 1), realField(43, 1)}; }
Kv::ErrorStatus KvDbBlockReference::setScaleFactors(const KvGeVector3d& s) {
  // A zero factor would flatten the block, and the transform could no longer be taken apart into
  // its axes. Negative factors are allowed and mirror.
  if (s.x == 0 || s.y == 0 || s.z == 0) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofReal(41, s.x));
  setField(KvDbField::ofReal(42, s.y));
  return setField(KvDbField::ofReal(43, s.z));
}
double KvDbBlockReference::rotation() const { return realField(50, 0); }
Kv::ErrorStatus KvDbBlockReference::setRotation(double r) { return setField(KvDbField::ofReal(50, normAngle(r))); }
KvGeVector3d KvDbBlockReference::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbBlockReference::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The insertion point is kept in the world while the plane changes under it. The rotation is not
  // recomputed and counts from the X axis of the new plane.
  KvGePoint3d p = position();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setPosition(p);
}
KvGeMatrix3d KvDbBlockReference::blockTransform() const {
  KvGePoint3d base;
  KvDbObjectId btr = blockTableRecord();
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) base = rec->origin();
  KvGeVector3d s = scaleFactors();
  KvGeMatrix3d scale;
  scale.entry[0][0] = s.x;
  scale.entry[1][1] = s.y;
  scale.entry[2][2] = s.z;
  // Read from right to left: the base point goes to the origin, then come the scale, the rotation,
  // the turn into the plane and the shift to the insertion point. With base (1,0,0), scale 2, a
  // quarter turn and position (10,0,0), the block's point (2,0,0) passes through (1,0,0), (2,0,0)
  // and (0,2,0) to (10,2,0). Another order would scale or turn the insertion point too.
  KvGeMatrix3d m = KvGeMatrix3d::translation(position() - KvGePoint3d::kOrigin) * KvGeMatrix3d::planeToWorld(normal()) *
                   KvGeMatrix3d::rotation(rotation(), KvGeVector3d::kZAxis) * scale *
                   KvGeMatrix3d::translation(KvGePoint3d::kOrigin - base);
  return m;
}
Kv::ErrorStatus KvDbBlockReference::setBlockTransform(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGePoint3d base;
  KvDbObjectId btr = blockTableRecord();
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) base = rec->origin();
  KvGePoint3d o;
  KvGeVector3d x, y, z;
  // Undoes the shift by the base point that blockTransform() puts last. What remains maps the
  // origin to the insertion point, and its axes are the block's axes after scaling and rotation.
  KvGeMatrix3d full = m * KvGeMatrix3d::translation(base - KvGePoint3d::kOrigin);
  full.getCoordSystem(o, x, y, z);
  // The lengths of the axes are the scale factors. All three are tested before the first write, so
  // a transform that flattens the block leaves the reference unchanged.
  double sx = x.length(), sy = y.length(), sz = z.length();
  if (sx == 0 || sy == 0 || sz == 0) return Kv::eInvalidInput;
  KvGeVector3d n = z.normal();
  // A rotation and positive factors cannot express a mirror, so the normal is turned over and the
  // Z factor made negative, which leaves the Z axis where it was. A mirror that changes only the
  // sign of X gives the normal (0,0,-1), rotation 0 and factors (1, 1, -1). The rotation must be
  // measured after this, in the final plane.
  if (m.det() < 0) { n = -n; sz = -sz; }
  KvGeVector3d xe = KvGeMatrix3d::worldToPlane(n) * x;
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  setPosition(o);
  setRotation(std::atan2(xe.y, xe.x));
  return setScaleFactors({sx, sy, sz});
}
Kv::ErrorStatus KvDbBlockReference::appendAttribute(KvDbAttribute* a) {
  KvDbObjectId id;
  return appendAttribute(id, a);
}
// Besides closing the attribute, success sets group 66, which tells a reader of the file that
// attributes follow the insert. A refused attribute stays open with the caller and the flag is not
// touched.
Kv::ErrorStatus KvDbBlockReference::appendAttribute(KvDbObjectId& id, KvDbAttribute* a) {
  Kv::ErrorStatus es = appendSubEntity(a, id);
  if (es == Kv::eOk) {
    a->close();
    setField(KvDbField::ofInt(66, 1));
  }
  return es;
}
KvDbObjectIterator* KvDbBlockReference::attributeIterator() const { return new KvDbObjectIterator(m_subs); }
Kv::ErrorStatus KvDbBlockReference::openSequenceEnd(KvDbSequenceEnd*& se, KvDb::OpenMode mode) const {
  return kvdbOpenObject(se, m_seqEnd, mode, true);
}
Kv::ErrorStatus KvDbBlockReference::transformBy(const KvGeMatrix3d& m) {
  // The new placement is the transform applied after the present one, split again into position,
  // angle and factors. If it cannot be split, the attributes are not moved either, so they stay
  // with the block.
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = setBlockTransform(m * blockTransform())) return es;
  for (const KvDbObjectId& id : m_subs)
    withSubForWrite(id, [&](KvDbObject* o) {
      // Attributes are filed where they stand in the world, not in the block's coordinates. Each
      // is therefore moved by m alone and not by the block's whole transform.
      if (KvDbEntity* e = KvDbEntity::cast(o)) e->transformBy(m);
    });
  return Kv::eOk;
}
Kv::ErrorStatus KvDbBlockReference::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  KvDbObjectId btr = blockTableRecord();
  if (!btr.isResident()) return Kv::eInvalidInput;
  auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj);
  if (!rec) return Kv::eInvalidInput;
  KvGeMatrix3d xf = blockTransform();
  for (const KvDbObjectId& id : rec->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents sub;
    // Entities that cannot give their extents are left out instead of failing the whole call. This
    // reference is passed over too, since measuring it from inside its own block would not come to
    // an end. Nested references are measured through this same method.
    if (!e || e == this || e->getGeomExtents(sub) != Kv::eOk) continue;
    const KvGePoint3d& a = sub.minPoint();
    const KvGePoint3d& b = sub.maxPoint();
    // All eight corners are carried over, the bits of k choosing low or high in x, y and z. Two
    // would not do: for a unit square turned by 45 degrees, (0,0) and (1,1) both land on x = 0,
    // and only the other two corners give the width from -0.71 to 0.71.
    for (int k = 0; k < 8; ++k) ext.addPoint(xf * KvGePoint3d(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z));
  }
  // A block that is empty, or whose members have no extents, gives an error and no box.
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

// ---------------------------------------------------------------- SOLID, TRACE, 3DFACE

KVRX_DEFINE_CREATABLE(KvDbSolid, KvDbEntity, "SOLID")
KVDB_TABLE_FILING(KvDbSolid, "SOLID")
KvDbSolid::KvDbSolid() = default;
Kv::ErrorStatus KvDbSolid::getPointAt(int i, KvGePoint3d& p) const {
  if (i < 0 || i > 3) return Kv::eInvalidIndex;
  // A triangle may be filed with three corners only. Its fourth then reads as the third, so
  // callers can always ask for four.
  p = i == 3 && !field(13) ? pointField(12) : pointField(10 + i);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSolid::setPointAt(int i, const KvGePoint3d& p) {
  if (i < 0 || i > 3) return Kv::eInvalidIndex;
  return setField(KvDbField::ofPoint(10 + i, p));
}
Kv::ErrorStatus KvDbSolid::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  for (int i = 0; i < 4; ++i) {
    KvGePoint3d p;
    getPointAt(i, p);
    setPointAt(i, m * p);
  }
  return Kv::eOk;
}
Kv::ErrorStatus KvDbSolid::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  for (int i = 0; i < 4; ++i) {
    KvGePoint3d p;
    getPointAt(i, p);
    ext.addPoint(p);
  }
  return Kv::eOk;
}
KVRX_DEFINE_CREATABLE(KvDbTrace, KvDbSolid, "TRACE")
KVDB_TABLE_FILING(KvDbTrace, "TRACE")
KvDbTrace::KvDbTrace() = default;
KVRX_DEFINE_CREATABLE(KvDbFace, KvDbSolid, "3DFACE")
KVDB_TABLE_FILING(KvDbFace, "3DFACE")
KvDbFace::KvDbFace() = default;

// ---------------------------------------------------------------- XLINE, RAY

KVRX_DEFINE_CREATABLE(KvDbXline, KvDbCurve, "XLINE")
KVDB_TABLE_FILING(KvDbXline, "XLINE")
KvDbXline::KvDbXline() = default;
KvGePoint3d KvDbXline::basePoint() const { return pointField(10); }
Kv::ErrorStatus KvDbXline::setBasePoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
KvGeVector3d KvDbXline::unitDir() const { return (pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin).normal(); }
Kv::ErrorStatus KvDbXline::setUnitDir(const KvGeVector3d& d) {
  if (d.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d.normal()));
}
Kv::ErrorStatus KvDbXline::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setBasePoint(m * basePoint());
  // The setter normalises again, so a scaling transform does not lengthen the direction.
  return setUnitDir(m * unitDir());
}
KVRX_DEFINE_CREATABLE(KvDbRay, KvDbXline, "RAY")
KVDB_TABLE_FILING(KvDbRay, "RAY")
KvDbRay::KvDbRay() = default;

// ---------------------------------------------------------------- HATCH

KVRX_DEFINE_CREATABLE(KvDbHatch, KvDbEntity, "HATCH")
KVDB_TABLE_FILING(KvDbHatch, "HATCH")
KvDbHatch::KvDbHatch() = default;
const char* KvDbHatch::patternName() const { return textField(2, "SOLID"); }
// A hatch that files no fill flag counts as solid, in line with the default pattern name SOLID.
bool KvDbHatch::isSolidFill() const { return intField(70, 1) & 1; }
bool KvDbHatch::associative() const { return intField(71, 0) != 0; }
int KvDbHatch::numLoops() const {
  // The loop count is filed among the repeated groups, and the first 91 holds it. A hatch without
  // that group has no loops.
  for (const KvDbField& f : m_tail)
    if (f.code == 91) return f.integer;
  return 0;
}
double KvDbHatch::elevation() const { return pointField(10).z; }
KvGeVector3d KvDbHatch::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbHatch::setPattern(const char* name, bool solid) {
  if (!name || !*name) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofText(2, name));
  return setField(KvDbField::ofInt(70, solid ? 1 : 0));
}
Kv::ErrorStatus KvDbHatch::setAssociative(bool a) { return setField(KvDbField::ofInt(71, a ? 1 : 0)); }

// ---------------------------------------------------------------- DIMENSION

KVRX_DEFINE_MEMBERS(KvDbDimension, KvDbEntity)
KVDB_TABLE_FILING(KvDbDimension, "DIMENSION")
const char* KvDbDimension::schemaName() const { return isA()->name(); }
const char* KvDbDimension::dimBlockName() const { return textField(2, ""); }
KvDbObjectId KvDbDimension::dimBlockId() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  // A dimension that names no block has not been drawn yet. It gives a null id without a search
  // for an empty name.
  return db && *dimBlockName() ? kvdbFindRecord(db, "BLOCK", dimBlockName()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbDimension::setDimBlockId(KvDbObjectId btr) {
  KvDbBlockTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, btr, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(2, n.c_str()));
}
const char* KvDbDimension::dimensionStyleName() const { return textField(3, "Standard"); }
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
const char* KvDbDimension::dimensionText() const { return textField(1, ""); }
Kv::ErrorStatus KvDbDimension::setDimensionText(const char* t) { return setField(KvDbField::ofText(1, t)); }
KvGePoint3d KvDbDimension::textPosition() const { return pointField(11); }
Kv::ErrorStatus KvDbDimension::setTextPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(11, p)); }
double KvDbDimension::measurement() const { return realField(42, 0); }
KvGeVector3d KvDbDimension::normal() const { return safeNormal(this); }
// The kind comes from the class and not from group 70, so the block and text flags that share that
// group do not have to be masked out.
int16_t KvDbDimension::dimensionKind() const { return kindBits(); }

// Each kind files its own number when it is constructed. The call to the virtual kindBits()
// belongs in this constructor: by the time its body runs the object is already of this class,
// while in the base constructor the function would still be pure.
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
KvGePoint3d KvDbAlignedDimension::xLine1Point() const { return pointField(13); }
KvGePoint3d KvDbAlignedDimension::xLine2Point() const { return pointField(14); }
KvGePoint3d KvDbAlignedDimension::dimLinePoint() const { return pointField(10); }
// Same groups as for the aligned kind. What differs is the direction of the dimension line: here
// it is the angle under 50 and does not follow from the two points.
KvGePoint3d KvDbRotatedDimension::xLine1Point() const { return pointField(13); }
KvGePoint3d KvDbRotatedDimension::xLine2Point() const { return pointField(14); }
KvGePoint3d KvDbRotatedDimension::dimLinePoint() const { return pointField(10); }
double KvDbRotatedDimension::rotation() const { return realField(50, 0); }
// The roles of the points depend on the kind: for a radius 10 is the centre, while the aligned and
// rotated kinds keep the dimension line's point there.
KvGePoint3d KvDbRadialDimension::center() const { return pointField(10); }
KvGePoint3d KvDbRadialDimension::chordPoint() const { return pointField(15); }

// ---------------------------------------------------------------- LEADER, TOLERANCE, VIEWPORT

KVRX_DEFINE_CREATABLE(KvDbLeader, KvDbCurve, "LEADER")
KVDB_TABLE_FILING(KvDbLeader, "LEADER")
KvDbLeader::KvDbLeader() = default;
int KvDbLeader::numVertices() const { return countCode(m_tail, 10); }
// An index out of range gives a default point and no error, so callers should check it against
// numVertices() first.
KvGePoint3d KvDbLeader::vertexAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 10, i) : nullptr;
  return f ? f->point() : KvGePoint3d();
}
Kv::ErrorStatus KvDbLeader::appendVertex(const KvGePoint3d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_tail.push_back(KvDbField::ofPoint(10, p));
  noteModified();
  return Kv::eOk;
}
// A leader that does not file the flag has an arrowhead.
bool KvDbLeader::hasArrowHead() const { return intField(71, 1) != 0; }
KvDbObjectId KvDbLeader::annotationObjId() const { return idField(340); }
const char* KvDbLeader::dimensionStyleName() const { return textField(3, "Standard"); }
KvGeVector3d KvDbLeader::normal() const { return safeNormal(this); }

KVRX_DEFINE_CREATABLE(KvDbFcf, KvDbEntity, "TOLERANCE")
KVDB_TABLE_FILING(KvDbFcf, "TOLERANCE")
KvDbFcf::KvDbFcf() = default;
const char* KvDbFcf::text() const { return textField(1, ""); }
Kv::ErrorStatus KvDbFcf::setText(const char* t) { return setField(KvDbField::ofText(1, t)); }
KvGePoint3d KvDbFcf::location() const { return pointField(10); }
Kv::ErrorStatus KvDbFcf::setLocation(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
const char* KvDbFcf::dimensionStyleName() const { return textField(3, "Standard"); }
KvGeVector3d KvDbFcf::direction() const { return (pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin).normal(); }
KvGeVector3d KvDbFcf::normal() const { return safeNormal(this); }

KVRX_DEFINE_CREATABLE(KvDbViewport, KvDbEntity, "VIEWPORT")
KVDB_TABLE_FILING(KvDbViewport, "VIEWPORT")
KvDbViewport::KvDbViewport() = default;
KvGePoint3d KvDbViewport::centerPoint() const { return pointField(10); }
Kv::ErrorStatus KvDbViewport::setCenterPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
double KvDbViewport::width() const { return realField(40, 0); }
double KvDbViewport::height() const { return realField(41, 0); }
Kv::ErrorStatus KvDbViewport::setWidth(double w) {
  if (!(w > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, w));
}
Kv::ErrorStatus KvDbViewport::setHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, h));
}
int16_t KvDbViewport::status() const { return static_cast<int16_t>(intField(68, 1)); }
int16_t KvDbViewport::number() const { return static_cast<int16_t>(intField(69, 2)); }
Kv::ErrorStatus KvDbViewport::setNumber(int16_t n) { return setField(KvDbField::ofInt(69, n)); }
// A positive status is kept, since it also gives the viewport's place in the stacking order: 3
// stays 3, while 0 or a negative value becomes 1. Switching off files 0 and so forgets the place;
// on again, the viewport has status 1.
Kv::ErrorStatus KvDbViewport::setOn() { return setField(KvDbField::ofInt(68, status() > 0 ? status() : 1)); }
Kv::ErrorStatus KvDbViewport::setOff() { return setField(KvDbField::ofInt(68, 0)); }
KvGePoint2d KvDbViewport::viewCenter() const { return pointField(12).convert2d(); }
// Without a view height of its own the viewport shows as much of the model as it is high, which is
// a scale of one to one.
double KvDbViewport::viewHeight() const { return realField(45, height()); }
KvGeVector3d KvDbViewport::viewDirection() const {
  KvGeVector3d d = pointField(16, {0, 0, 1}) - KvGePoint3d::kOrigin;
  // The length is kept as filed, unlike for the normals elsewhere here. A caller that needs a unit
  // vector must normalise it.
  return d.isZeroLength() ? KvGeVector3d::kZAxis : d;
}
KvGePoint3d KvDbViewport::viewTarget() const { return pointField(17); }
double KvDbViewport::twistAngle() const { return realField(51, 0); }
KvDbObjectId KvDbViewport::nonRectClipEntityId() const { return idField(340); }
Kv::ErrorStatus KvDbViewport::setNonRectClipEntityId(KvDbObjectId id) { return setField(KvDbField::ofId(340, id)); }
bool KvDbViewport::isUcsSavedWithViewport() const { return intField(71, 0) != 0; }
Kv::ErrorStatus KvDbViewport::setUcsPerViewport(bool saved) { return setField(KvDbField::ofInt(71, saved ? 1 : 0)); }
Kv::ErrorStatus KvDbViewport::getUcs(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const {
  // When the viewport may not be read, the three outputs are left untouched.
  if (Kv::ErrorStatus es = assertReadEnabled()) return es;
  kvdbViewportUcs(this, origin, xAxis, yAxis);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbViewport::setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis) {
  // The axes are given directly, so the null id goes with them: this coordinate system has no
  // named record. The overload below takes the id of a named one.
  return kvdbSetViewportUcs(this, origin, xAxis, yAxis, KvDbObjectId());
}
Kv::ErrorStatus KvDbViewport::setUcs(KvDbObjectId ucsId) { return kvdbSetViewportNamedUcs(this, ucsId); }
KvDbObjectId KvDbViewport::ucsName() const { return idField(345); }

// ---------------------------------------------------------------- kinds kept as groups

KVRX_DEFINE_CREATABLE(KvDbGenericEntity, KvDbEntity, nullptr)
KvDbGenericEntity::KvDbGenericEntity(const char* dxfName) : m_dxfName(dxfName ? dxfName : "KORV_PROXY_ENTITY") {}
Kv::ErrorStatus KvDbGenericEntity::dxfOutFields(KvDbDxfFiler* f) const { return tableDxfOut(f); }
Kv::ErrorStatus KvDbGenericEntity::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  return tableDxfIn(f);
}
// Writes the common entity data, then the two names, then the raw bytes. dwgInFields reads them in
// exactly this order, so a change to one must be made in the other.
Kv::ErrorStatus KvDbGenericEntity::dwgOutFields(KvDbDwgFiler* f) const {
  if (Kv::ErrorStatus es = KvDbEntity::dwgOutFields(f)) return es;
  f->writeString(m_dxfName.c_str());
  f->writeString(m_originalClass.c_str());
  return f->writeBytes(m_stream.data(), m_stream.size());
}
Kv::ErrorStatus KvDbGenericEntity::dwgInFields(KvDbDwgFiler* f) {
  if (Kv::ErrorStatus es = KvDbEntity::dwgInFields(f)) return es;
  Kv::ErrorStatus es;
  // The reads are chained so that the first failure stops the rest, because after it the position
  // in the stream can no longer be relied on. Members read before the failure keep their new
  // values.
  if ((es = f->readString(&m_dxfName)) || (es = f->readString(&m_originalClass)) || (es = f->readBytes(&m_stream))) return es;
  return Kv::eOk;
}
KVRX_DEFINE_CREATABLE(KvDb3dSolid, KvDbGenericEntity, "3DSOLID")
KVRX_DEFINE_CREATABLE(KvDbRegion, KvDbGenericEntity, "REGION")
KVRX_DEFINE_CREATABLE(KvDbProxyEntity, KvDbGenericEntity, "KORV_PROXY_ENTITY")

// Entities of a table-filed kind must name a schema; the generic kinds share one.
