// Block references: accessors, the block transform, attributes, extents and outlines.
#include "korvane/db/kvdb_blocks.h"

#include <algorithm>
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
int16_t KvDbBlockReference::columnCount() const { return static_cast<int16_t>(std::max(intField(70, 1), 1)); }
int16_t KvDbBlockReference::rowCount() const { return static_cast<int16_t>(std::max(intField(71, 1), 1)); }
KvGeVector3d KvDbBlockReference::cellOffset(int row, int column) const {
  const KvGeVector3d step(column * realField(44, 0), row * realField(45, 0), 0);
  return KvGeMatrix3d::planeToWorld(normal()) * (KvGeMatrix3d::rotation(rotation(), KvGeVector3d::kZAxis) * step);
}
void KvDbBlockReference::widenToGrid(KvDbExtents& box) const {
  const int rows = rowCount(), columns = columnCount();
  if (!box.isValid() || (rows == 1 && columns == 1)) return;
  // The cells are the first one moved: those at the grid's corners reach as far as any.
  const KvDbExtents first = box;
  for (const KvGeVector3d& at : {cellOffset(rows - 1, 0), cellOffset(0, columns - 1), cellOffset(rows - 1, columns - 1)}) {
    box.addPoint(first.minPoint() + at);
    box.addPoint(first.maxPoint() + at);
  }
}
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

// The eight corners of a box through the transform, into ext.
void addBox(KvDbExtents& ext, const KvDbExtents& box, const KvGeMatrix3d& xf) {
  const KvGePoint3d& a = box.minPoint();
  const KvGePoint3d& b = box.maxPoint();
  for (int k = 0; k < 8; ++k) ext.addPoint(xf * KvGePoint3d(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z));
}

// Whether the transform takes boxes to boxes: each axis goes to an axis (scaled, mirrored,
// turned by quarter turns). The box of a union is then the union of the boxes.
bool keepsBoxes(const KvGeMatrix3d& xf) {
  for (int c = 0; c < 3; ++c) {
    int nonZero = 0;
    for (int r = 0; r < 3; ++r) nonZero += xf(r, c) != 0;
    if (nonZero > 1) return false;
  }
  return true;
}

// The boxes of a block's entities as a reference shows them (invisible entities and attribute
// definitions that are not constant left out), in the block's coordinates: worked out once for
// the drawing's edit stamp, nested references from their own blocks' boxes, so that a drawing of
// nested references is measured in time linear in its size. Null when the record is no block.
const KvDbDatabase::BlockExtentsCache::Block* shownBoxes(KvDbObjectId btr) {
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  KvDbDatabase* db = btr.database();
  if (!rec || !db) return nullptr;
  auto& cache = db->blockExtentsCache();
  if (auto it = cache.blocks.find(btr.stub()); it != cache.blocks.end()) return &it->second;
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return nullptr;  // a block inside itself adds nothing again
  KvDbDatabase::BlockExtentsCache::Block block;
  for (const KvDbObjectId& id : rec->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents sub;
    if (!e || e->intField(60, 0) == 1 || !shownInReference(e) || e->getGeomExtents(sub) != Kv::eOk || !sub.isValid())
      continue;
    block.all.addExt(sub);
    block.boxes.push_back(sub);
  }
  // Measuring may have opened objects, which moves no stamp on: the entry is kept.
  return &(db->blockExtentsCache().blocks[btr.stub()] = std::move(block));
}

// The union of the extents of a block's entities, each box through the transform; for a
// reference (inReference) without what it does not show (invisible entities, attribute definitions
// that are not constant).
Kv::ErrorStatus blockExtents(KvDbObjectId btr, const KvGeMatrix3d& xf, bool inReference, KvDbExtents& ext) {
  ext = KvDbExtents();
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return Kv::eInvalidInput;
  if (inReference) {
    const auto* block = shownBoxes(btr);
    if (!block || !block->all.isValid()) return Kv::eInvalidInput;
    if (keepsBoxes(xf)) {
      addBox(ext, block->all, xf);
    } else {
      for (const KvDbExtents& box : block->boxes) addBox(ext, box, xf);
    }
    return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
  }
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return Kv::eInvalidInput;
  for (const KvDbObjectId& id : rec->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents sub;
    if (!e || e->getGeomExtents(sub) != Kv::eOk) continue;
    addBox(ext, sub, xf);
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
  widenToGrid(ext);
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

namespace {

// The walk of the outermost reference being outlined: the entities it has visited in its blocks
// (an entity of a nested block counts each time a reference shows it).
struct OutlineWalk {
  bool active = false;
  size_t visited = 0;
};
thread_local OutlineWalk t_outline;

}  // namespace

void KvDbBlockReference::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int depth) const {
  if (depth > 16) return;
  const bool outermost = !t_outline.active;
  if (outermost) t_outline = {true, 0};
  struct Reset {
    bool outermost;
    ~Reset() {
      if (outermost) t_outline = {};
    }
  } reset{outermost};
  const size_t before = out.paths.size();
  // Past the bound nothing more is walked; the outermost reference then gives its box.
  if (t_outline.visited > kvdbMaxReferenceOutlineEntities) return;
  const KvGeMatrix3d inBlock = xf * blockTransform();
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  const KvDbObjectId btr = db && *blockName() ? kvdbFindRecord(db, "BLOCK", blockName()) : KvDbObjectId();
  if (auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr) {
    for (const KvDbObjectId& id : rec->entityIds()) {
      if (++t_outline.visited > kvdbMaxReferenceOutlineEntities) break;
      if (!id.isResident() || id.isErased()) continue;
      auto* e = KvDbEntity::cast(id.stub()->obj);
      // Invisible entities are neither shown nor picked.
      if (e && e->intField(60, 0) != 1 && shownInReference(e)) e->addOutline(out, inBlock, depth + 1);
    }
  }
  forShownAttributes(m_subs, [&](const KvDbAttribute* a) { a->addOutline(out, xf, depth + 1); });
  if (!outermost || t_outline.visited <= kvdbMaxReferenceOutlineEntities) return;
  // References nested so that they show more than an outline walks: the outermost one is
  // outlined by its box (its extents come from its blocks measured once).
  out.paths.resize(before);
  KvDbExtents ext;
  if (getGeomExtents(ext) != Kv::eOk || !ext.isValid()) return;
  const KvGePoint3d& a = ext.minPoint();
  const KvGePoint3d& b = ext.maxPoint();
  out.addPolyline({xf * a, xf * KvGePoint3d(b.x, a.y, a.z), xf * KvGePoint3d(b.x, b.y, a.z), xf * KvGePoint3d(a.x, b.y, a.z)},
                  true, false);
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
