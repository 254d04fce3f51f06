// Block references: accessors, the block transform, attributes, extents and outlines.
#include "korvane/db/kvdb_blocks.h"

#include <cmath>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_texts.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- INSERT

KVRX_DEFINE_CREATABLE(KvDbBlockReference, KvDbEntity, "INSERT")
KVDB_TABLE_FILING(KvDbBlockReference, "INSERT")
KvDbBlockReference::KvDbBlockReference() = default;
KvDbBlockReference::KvDbBlockReference(const KvGePoint3d& p, KvDbObjectId btr) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) m_fields.push_back(KvDbField::ofText(2, rec->getName()));
}
const char* KvDbBlockReference::blockName() const { return textField(2, ""); }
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
  KvGePoint3d p = position();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setPosition(p);
}
namespace {

// The block transform of the reference to the record (its block's, looked up once by the caller).
KvGeMatrix3d transformTo(const KvDbBlockReference& ref, KvDbObjectId btr) {
  KvGePoint3d base;
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) base = rec->origin();
  KvGeVector3d s = ref.scaleFactors();
  KvGeMatrix3d scale;
  scale.entry[0][0] = s.x;
  scale.entry[1][1] = s.y;
  scale.entry[2][2] = s.z;
  KvGeMatrix3d m = KvGeMatrix3d::translation(ref.position() - KvGePoint3d::kOrigin) *
                   KvGeMatrix3d::planeToWorld(ref.normal()) * KvGeMatrix3d::rotation(ref.rotation(), KvGeVector3d::kZAxis) *
                   scale * KvGeMatrix3d::translation(KvGePoint3d::kOrigin - base);
  return m;
}

}  // namespace

KvGeMatrix3d KvDbBlockReference::blockTransform() const { return transformTo(*this, blockTableRecord()); }
Kv::ErrorStatus KvDbBlockReference::setBlockTransform(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGePoint3d base;
  KvDbObjectId btr = blockTableRecord();
  if (btr.isResident())
    if (auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj)) base = rec->origin();
  KvGePoint3d o;
  KvGeVector3d x, y, z;
  KvGeMatrix3d full = m * KvGeMatrix3d::translation(base - KvGePoint3d::kOrigin);
  full.getCoordSystem(o, x, y, z);
  double sx = x.length(), sy = y.length(), sz = z.length();
  if (sx == 0 || sy == 0 || sz == 0) return Kv::eInvalidInput;
  KvGeVector3d n = z.normal();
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
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = setBlockTransform(m * blockTransform())) return es;
  for (const KvDbObjectId& id : m_subs)
    withSubForWrite(id, [&](KvDbObject* o) {
      if (KvDbEntity* e = KvDbEntity::cast(o)) e->transformBy(m);
    });
  return Kv::eOk;
}
namespace {

// The blocks whose extents are being measured.
thread_local std::vector<const KvDbStub*> t_measuring;

// The union of the extents of a block's entities, each box through the transform; for a
// reference (inReference) without what it does not show (invisible entities, attribute definitions
// that are not constant).
Kv::ErrorStatus blockExtents(KvDbObjectId btr, const KvGeMatrix3d& xf, bool inReference, KvDbExtents& ext) {
  ext = KvDbExtents();
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return Kv::eInvalidInput;
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return Kv::eInvalidInput;
  for (const KvDbObjectId& id : rec->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents sub;
    if (!e || (inReference && (e->intField(60, 0) == 1 || !shownInReference(e))) || e->getGeomExtents(sub) != Kv::eOk)
      continue;
    const KvGePoint3d& a = sub.minPoint();
    const KvGePoint3d& b = sub.maxPoint();
    for (int k = 0; k < 8; ++k) ext.addPoint(xf * KvGePoint3d(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z));
  }
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

// The attributes a reference shows: attached, not erased, not invisible (as it is drawn).
template <class F>
void forShownAttributes(const std::vector<KvDbObjectId>& subs, F&& f) {
  for (const KvDbObjectId& id : subs) {
    if (!id.isResident() || id.isErased()) continue;
    const KvDbAttribute* a = KvDbAttribute::cast(id.stub()->obj);
    if (a && !a->isInvisible()) f(a);
  }
}

}  // namespace

Kv::ErrorStatus KvDbBlockReference::getGeomExtents(KvDbExtents& ext) const {
  const KvDbObjectId btr = blockTableRecord();
  blockExtents(btr, transformTo(*this, btr), true, ext);  // an empty block leaves ext empty
  // Its attributes are where they stand already (world), not in the block.
  forShownAttributes(subEntityIds(), [&](const KvDbAttribute* a) {
    KvDbExtents sub;
    if (a->getGeomExtents(sub) == Kv::eOk) {
      ext.addPoint(sub.minPoint());
      ext.addPoint(sub.maxPoint());
    }
  });
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus KvDbBlockTableRecord::getGeomExtents(KvDbExtents& ext) const {
  return blockExtents(objectId(), KvGeMatrix3d::kIdentity, false, ext);
}


// ---------------------------------------------------------------- outlines

bool kvdbent::shownInReference(const KvDbEntity* e) {
  const KvDbAttributeDefinition* def = KvDbAttributeDefinition::cast(e);
  return !def || def->isConstant();
}

void kvdbent::addBlockOutline(const KvDbEntity* ent, const char* blockName, KvGeOutline& out, const KvGeMatrix3d& m,
                              int depth) {
  KvDbDatabase* db = ent->database() ? ent->database() : kvdbWorkingDatabase();
  KvDbObjectId btr = db && blockName && *blockName ? kvdbFindRecord(db, "BLOCK", blockName) : KvDbObjectId();
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return;
  for (const KvDbObjectId& id : rec->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    // Invisible entities are neither shown nor picked.
    if (e && e->intField(60, 0) != 1 && shownInReference(e)) e->addOutline(out, m, depth + 1);
  }
}

void KvDbBlockReference::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int depth) const {
  if (depth > 16) return;
  addBlockOutline(this, blockName(), out, xf * blockTransform(), depth);
  forShownAttributes(m_subs, [&](const KvDbAttribute* a) { a->addOutline(out, xf, depth + 1); });
}

// ---------------------------------------------------------------- rows

void kvdbBlockRows(KvDbKindRows& rows) {
  rows.kinds.push_back(entity("INSERT", {{"KvDbBlockReference", {opt(66), req(2), def(10, 0, 0, 0), def(41, 1),
                                                                 def(42, 1), def(43, 1), def(50, 0), opt(70), opt(71),
                                                                 opt(44), opt(45), normal()}}}));
  // Attributes follow a reference flagged with 66 = 1.
  rows.kinds.back().subEntities = "ATTRIB";
  rows.kinds.back().subEntitiesFlag = 66;
  rows.makers.push_back({"INSERT", make<KvDbBlockReference>});
  // Files keep the rotation in degrees.
  rows.spellings.push_back({.dxfName = "INSERT", .degreeAngles = {50}});
}
