// Entities: extents, the id iterator, the common data, sub-entities, the protocol's defaults,
// the sequence end and the generic entity.
#include "korvane/db/kvdb_entity.h"
#include "korvane/ge/kvge_outline_extents.h"

#include <algorithm>
#include <memory>

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- extents, iterator

void KvDbExtents::addPoint(const KvGePoint3d& p) {
  // The first point becomes both corners, since the default corners are no part of the box:
  // (3,1,0) then (1,4,0) give the minimum (1,1,0) and the maximum (3,4,0).
  if (!m_valid) { m_min = m_max = p; m_valid = true; return; }
  m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
  m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
}
void KvDbExtents::addExt(const KvDbExtents& e) {
  // An empty box still holds its default corners; adding them would stretch this one to a place
  // nothing occupies.
  if (!e.m_valid) return;
  addPoint(e.m_min);
  addPoint(e.m_max);
}

KVRX_DEFINE_MEMBERS(KvDbObjectIterator, KvRxObject)

KvDbObjectIterator::KvDbObjectIterator(std::vector<KvDbObjectId> ids, bool skipErased)
    : m_ids(std::move(ids)), m_skipErased(skipErased) {
  // Runs once the ids and the flag are set, so a new iterator already stands on its first id that
  // is not passed over, or is done.
  start(true);
}
// Moves on from the current position to the nearest id that is not erased, or just outside the
// list: -1 going backwards, the size going forwards. Erasure is asked as the walk gets there, not
// when the list was made.
void KvDbObjectIterator::skip(bool backwards) {
  if (!m_skipErased) return;
  while (m_pos >= 0 && m_pos < static_cast<long>(m_ids.size()) && m_ids[static_cast<size_t>(m_pos)].isErased())
    m_pos += backwards ? -1 : 1;
}
void KvDbObjectIterator::start(bool atBeginning) {
  // With no ids this gives 0 or -1, and done() holds for both.
  m_pos = atBeginning ? 0 : static_cast<long>(m_ids.size()) - 1;
  skip(!atBeginning);
}
bool KvDbObjectIterator::done() const { return m_pos < 0 || m_pos >= static_cast<long>(m_ids.size()); }
void KvDbObjectIterator::step(bool backwards) {
  // A finished walk stays finished: stepping the other way does not bring it back, only start() or
  // seek() does.
  if (done()) return;
  m_pos += backwards ? -1 : 1;
  skip(backwards);
}
KvDbObjectId KvDbObjectIterator::objectId() const { return done() ? KvDbObjectId() : m_ids[static_cast<size_t>(m_pos)]; }
// A linear search that takes the first match. It does not call skip(), so it can stand on an
// erased id; on a miss the position stays as it was.
bool KvDbObjectIterator::seek(KvDbObjectId id) {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) { m_pos = static_cast<long>(i); return true; }
  return false;
}

// ---------------------------------------------------------------- entity

KVRX_DEFINE_MEMBERS(KvDbEntity, KvDbObject)

const char* KvDbEntity::layer() const { return textField(8, "0"); }
KvDbObjectId KvDbEntity::layerId() const {
  // An entity outside any database looks its layer up in the working one; with neither there is no
  // id to give.
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "LAYER", layer()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbEntity::setLayer(const char* name) {
  if (!name || kvdbSNValid(name, 1) != RTNORM) return Kv::eInvalidSymbolTableName;
  // Existence is checked only against the entity's own database; outside one, a well-formed name
  // is enough.
  if (database() && kvdbFindRecord(database(), "LAYER", name).isNull()) return Kv::eKeyNotFound;
  return setField(KvDbField::ofText(8, name));
}
Kv::ErrorStatus KvDbEntity::setLayer(KvDbObjectId layerId) {
  KvDbLayerTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, layerId, KvDb::kForRead)) return es;
  // The name is copied while the record is open, and the record is closed before the overload by
  // name looks the layer up again.
  std::string name = rec->getName();
  rec->close();
  return setLayer(name.c_str());
}
Kv::ErrorStatus KvDbEntity::setLayer(KvDbObjectId layerId, bool doSubents) {
  if (Kv::ErrorStatus es = setLayer(layerId)) return es;
  if (!doSubents) return Kv::eOk;
  // The owner's call has already checked the layer, so the sub-entities get the name written
  // straight into group 8.
  const std::string name = layer();
  for (const KvDbObjectId& s : m_subs)
    withSubForWrite(s, [&](KvDbObject* o) { o->setField(KvDbField::ofText(8, name.c_str())); });
  return Kv::eOk;
}
const char* KvDbEntity::linetype() const { return textField(6, "BYLAYER"); }
Kv::ErrorStatus KvDbEntity::setLinetype(const char* name) {
  if (!name || !*name) return Kv::eInvalidInput;
  // BYLAYER and BYBLOCK pass without a lookup in the linetype table; other names need a record
  // once the entity is in a database.
  if (database() && !kvhostNameEq(name, "BYLAYER") && !kvhostNameEq(name, "BYBLOCK") &&
      kvdbFindRecord(database(), "LTYPE", name).isNull())
    return Kv::eKeyNotFound;
  return setField(KvDbField::ofText(6, name));
}
int16_t KvDbEntity::colorIndex() const { return static_cast<int16_t>(intField(62, 256)); }
Kv::ErrorStatus KvDbEntity::setColorIndex(int16_t c) {
  if (c < 0 || c > 256) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(62, c));
}
int16_t KvDbEntity::lineWeight() const { return static_cast<int16_t>(intField(370, -1)); }
Kv::ErrorStatus KvDbEntity::setLineWeight(int16_t lw) {
  if (lw < -3 || lw > 211) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(370, lw));
}
double KvDbEntity::linetypeScale() const { return realField(48, 1.0); }
Kv::ErrorStatus KvDbEntity::setLinetypeScale(double s) {
  // Written as a negated comparison so that NaN is refused along with zero and negative scales.
  if (!(s > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(48, s));
}
KvDb::Visibility KvDbEntity::visibility() const { return intField(60, 0) ? KvDb::kInvisible : KvDb::kVisible; }
Kv::ErrorStatus KvDbEntity::setVisibility(KvDb::Visibility v) {
  // The entity itself goes first: if it cannot be written, no sub-entity is touched.
  if (Kv::ErrorStatus es = setField(KvDbField::ofInt(60, v == KvDb::kInvisible ? 1 : 0))) return es;
  for (const KvDbObjectId& s : m_subs)
    withSubForWrite(s, [&](KvDbObject* o) { o->setField(KvDbField::ofInt(60, v == KvDb::kInvisible ? 1 : 0)); });
  return Kv::eOk;
}
Kv::ErrorStatus KvDbEntity::setPropertiesFrom(const KvDbEntity* o) {
  if (!o) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // A group the source lacks is removed here too, so its default comes back: when the source has
  // no 62, colorIndex() answers 256 afterwards, not this entity's former colour.
  for (int code : {8, 6, 62, 370, 48, 60}) {
    if (const KvDbField* f = o->field(code)) setField(*f);
    else removeField(code);
  }
  return Kv::eOk;
}
void KvDbEntity::setDatabaseDefaults(KvDbDatabase* db) {
  if (!db) db = database() ? database() : kvdbWorkingDatabase();
  if (!db) return;
  const std::string clayer = db->headerText("$CLAYER", "0");
  // The layer is written in any case, falling back to "0" when $CLAYER names no record. It
  // bypasses setLayer(), which would look in the entity's own database and not in db.
  setField(KvDbField::ofText(8, kvdbFindRecord(db, "LAYER", clayer.c_str()).isNull() ? "0" : clayer.c_str()));
  std::string celtype = db->headerText("$CELTYPE", "BYLAYER");
  if (!kvhostNameEq(celtype.c_str(), "BYLAYER") &&
      (kvhostNameEq(celtype.c_str(), "BYBLOCK") || !kvdbFindRecord(db, "LTYPE", celtype.c_str()).isNull()))
    setLinetype(celtype.c_str());
  int cecolor = db->headerInt("$CECOLOR", 256);
  // By layer is what a missing group 62 already means, so only another colour is written; the
  // lineweight below is treated the same way with -1.
  if (cecolor != 256) setColorIndex(static_cast<int16_t>(cecolor));
  int celweight = db->headerInt("$CELWEIGHT", -1);
  if (celweight != -1) setLineWeight(static_cast<int16_t>(celweight));
}
Kv::ErrorStatus KvDbEntity::transformBy(const KvGeMatrix3d& m) {
  // Of the kinds kept as groups, those with a place (multilines, shapes, images, wipeouts) move
  // by their groups.
  if (!KvDbGenericEntity::cast(this)) return Kv::eNotApplicable;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const Kv::ErrorStatus es = kvdbent::transformKeptGroups(*this, m);
  // The change is noted only once the groups were really transformed.
  if (es == Kv::eOk) noteModified();
  return es;
}
Kv::ErrorStatus KvDbEntity::getGeomExtents(KvDbExtents& ext) const {
  // Kinds without extents of their own: the tight box of their outline, arcs by their extremes.
  ext = KvDbExtents();
  KvGeOutline outline;
  // A virtual call: a kind that overrides addOutline() gets matching extents without overriding
  // this method.
  addOutline(outline);
  // Construction lines and rays run without end: they have no extents to give.
  if (outline.infinite) return Kv::eNotApplicable;
  KvGePoint3d lo, hi;
  if (!kvgeOutlineExtents(outline, lo, hi)) return Kv::eInvalidInput;
  ext = KvDbExtents(lo, hi);
  return Kv::eOk;
}

// Has the kind write its groups to a list and takes the points from there, so it needs no
// knowledge of the kind's members. If the writing fails, nothing is added to out.
void KvDbEntity::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  // The points of the groups 10 to 18 as the kind files them.
  KvDbListDxfFiler filer(database());
  if (dxfOutFields(&filer) != Kv::eOk) return;
  KvRbChain list(filer.takeList());
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype >= 10 && rb->restype <= 18) out.addPoint(xf * KvGePoint3d(rb->resval.point));
}

Kv::ErrorStatus KvDbEntity::subEntityAtPoint(const KvGePoint3d&, double, KvDbObjectId&, int64_t&) const {
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::explode(KvArray<KvDbEntity*>&) const { return Kv::eNotApplicable; }

Kv::ErrorStatus KvDbEntity::getClosestPointTo(const KvGePoint3d& p, KvGePoint3d& closest) const {
  // Works on the same outline as getGeomExtents(), but does not turn infinite outlines away.
  KvGeOutline outline;
  addOutline(outline);
  return outline.closestPointTo(p, closest) ? Kv::eOk : Kv::eInvalidInput;
}

// Adds sub to this entity's database with this entity as owner, then records its id in the list.
// Only an owner already in a database can do this. On success sub is not closed here.
Kv::ErrorStatus KvDbEntity::appendSubEntity(KvDbEntity* sub, KvDbObjectId& id) {
  if (!sub) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!database()) return Kv::eNotInDatabase;
  // A sub-entity without a layer takes its owner's; one it already has is kept.
  if (!sub->field(8)) sub->setField(KvDbField::ofText(8, layer()));
  Kv::ErrorStatus es = database()->addKvDbObject(id, sub, objectId());
  if (es != Kv::eOk) return es;
  m_subs.push_back(id);
  // The stored position must equal the index in m_subs; subEntityAfter() uses it to avoid a
  // search.
  id.stub()->listPos = static_cast<uint32_t>(m_subs.size() - 1);
  // The sequence end is made once, with the first sub-entity. If the database refuses it, it is
  // deleted, m_seqEnd stays null and the next append tries again; the sub-entity just added
  // remains.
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
  noteModified();
  return Kv::eOk;
}

// Replaces the list and the sequence end together and renumbers the positions, as those from an
// earlier list would no longer fit.
void KvDbEntity::setSubEntities(std::vector<KvDbObjectId> subs, KvDbObjectId seqEnd) {
  m_subs = std::move(subs);
  m_seqEnd = seqEnd;
  for (size_t i = 0; i < m_subs.size(); ++i)
    if (m_subs[i].isValid()) m_subs[i].stub()->listPos = static_cast<uint32_t>(i);
}

KvDbObjectId KvDbEntity::subEntityAfter(KvDbObjectId after) const {
  auto walkable = [](const KvDbObjectId& x) { return x.isResident() && !x.isErased(); };
  size_t i = 0;
  if (!after.isNull()) {
    // The position the sub-entity was given, else a search (the list changed since).
    size_t at = after.isValid() ? after.stub()->listPos : m_subs.size();
    // The stored position is only a hint and is checked. In A, B, C, B has position 1 and C
    // follows; if the list is now B, C, position 1 holds C, so the search finds B at 0 and the
    // walk goes on at 1.
    if (at >= m_subs.size() || m_subs[at] != after) {
      at = static_cast<size_t>(std::find(m_subs.begin(), m_subs.end(), after) - m_subs.begin());
      // This also ends the walk: the sequence end is not in m_subs, so asking for what follows it
      // gives null.
      if (at == m_subs.size()) return KvDbObjectId();
    }
    i = at + 1;
  }
  // Only the candidates must be resident and not erased, so a walk can go on from a sub-entity
  // that was erased meanwhile.
  for (; i < m_subs.size(); ++i)
    if (walkable(m_subs[i])) return m_subs[i];
  return walkable(m_seqEnd) ? m_seqEnd : KvDbObjectId();
}

// ---------------------------------------------------------------- SEQEND

KVRX_DEFINE_CREATABLE(KvDbSequenceEnd, KvDbEntity, "SEQEND")
KVDB_TABLE_FILING(KvDbSequenceEnd, "SEQEND")

// ---------------------------------------------------------------- kinds kept as groups

Kv::ErrorStatus KvDbKeptKind::dwgOutKept(KvDbDwgFiler* f) const {
  // The order of name, class and stream is the format: dwgInKept() reads them back in the same
  // order, so both must change together.
  f->writeString(m_dxfName.c_str());
  f->writeString(m_originalClass.c_str());
  return f->writeBytes(m_stream.data(), m_stream.size());
}
Kv::ErrorStatus KvDbKeptKind::dwgInKept(KvDbDwgFiler* f) {
  Kv::ErrorStatus es;
  // Reading stops at the first error, and the members read before it keep their new values.
  if ((es = f->readString(&m_dxfName)) || (es = f->readString(&m_originalClass)) || (es = f->readBytes(&m_stream))) return es;
  return Kv::eOk;
}
// Reaches the kept data of an entity or of a plain object through their shared base; null for an
// object that is neither.
KvDbKeptKind* KvDbKeptKind::of(const KvDbObject* obj) {
  if (KvDbGenericEntity* e = KvDbGenericEntity::cast(obj)) return e;
  if (KvDbGenericObject* o = KvDbGenericObject::cast(obj)) return o;
  return nullptr;
}

KVRX_DEFINE_CREATABLE(KvDbGenericEntity, KvDbEntity, nullptr)
KvDbGenericEntity::KvDbGenericEntity(const char* dxfName) : KvDbKeptGroups(dxfName, "KORV_PROXY_ENTITY") {}

void KvDbGenericEntity::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int depth) const {
  // A kind of the host kept as its groups: its own groups read into a stand-in of the kind
  // (without the common data, whose values may be what the kind refused).
  const KvDbMaker* maker = kvdbMaker(dxfName());
  // The first group 70 is handed to the maker as its flags, or 0 when there is none.
  const KvDbField* flags = nullptr;
  for (const KvDbField& f : m_tail)
    if (f.code == 70) { flags = &f; break; }
  std::unique_ptr<KvDbObject> made(maker && maker->isEntity ? maker->make(flags ? static_cast<int16_t>(flags->integer) : 0)
                                                            : nullptr);
  auto* standIn = KvDbEntity::cast(made.get());
  if (standIn && !KvDbGenericEntity::cast(standIn)) {
    KvDbListDxfFiler groups(database());
    for (const KvDbField& f : m_tail) groups.writeField(f);
    KvRbChain list(groups.takeList());
    KvDbListDxfFiler in(database(), list.get());
    if (standIn->dxfInFields(&in) == Kv::eOk) return standIn->addOutline(out, xf, depth);
  }
  const std::string kind = dxfName() ? dxfName() : "";
  if (kind == "IMAGE" || kind == "WIPEOUT") {
    // A picture covers the parallelogram from its corner (10) along the world vectors of one
    // pixel (11, 12) times its size in pixels (13): the vectors and the size are no points.
    KvGePoint3d corner;
    KvGeVector3d u, v;
    double size[2] = {0, 0};
    for (const KvDbField& f : m_tail) {
      if (f.code == 10) corner = f.point();
      else if (f.code == 11) u = f.vector();
      else if (f.code == 12) v = f.vector();
      else if (f.code == 13) size[0] = f.point().x, size[1] = f.point().y;
    }
    // With a corner (10,10), pixel vectors (0.5,0) and (0,0.5) and a size of 200 by 100, the sides
    // are (100,0) and (0,50), and the corners (10,10), (110,10), (110,60) and (10,60). Each corner
    // is summed before xf applies, so a translation counts once.
    const KvGeVector3d w = u * size[0], h = v * size[1];
    out.addPolyline({xf * corner, xf * (corner + w), xf * (corner + w + h), xf * (corner + h)}, true, true);
    return;
  }
  // What is left gives its points from groups 10 to 18 as lone points.
  KvDbEntity::addOutline(out, xf, depth);
}

KVRX_DEFINE_CREATABLE(KvDbProxyEntity, KvDbGenericEntity, "KORV_PROXY_ENTITY")

// ---------------------------------------------------------------- rows

void kvdbEntityRows(KvDbKindRows& rows) {
  rows.kinds.push_back(entity("SEQEND", {}));
  // Kinds kept as their groups: the common data, then everything else in order.
  KvDbKindSpec g = entity("*GENERIC_ENTITY", {});
  g.rawTail = true;
  // The row's name is the one KvDbGenericEntity::schemaName() answers; the two strings must stay
  // the same.
  rows.kinds.push_back(g);
  rows.makers.push_back({"SEQEND", make<KvDbSequenceEnd>});
  // Proxies of module classes that are not there carry the file format's own type name.
  rows.spellings.push_back({"KORV_PROXY_ENTITY", 5, {}, 0, 0, 0, "ACAD_PROXY_ENTITY"});
}
