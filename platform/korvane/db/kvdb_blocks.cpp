// Block references: accessors, the block transform, attributes, extents and outlines.
#include "korvane/db/kvdb_blocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ge/kvge_hull.h"
#include "korvane/ge/kvge_outline_extents.h"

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
  if (sx == 0 || sy == 0) return Kv::eInvalidInput;
  KvGeVector3d n;
  if (sz == 0) {
    // A flat reference (a Z scale of 0, as some programs file their library parts) lies in the
    // plane of its X and Y axes, on the side where they turn counter-clockwise; its Z scale
    // stays 0.
    n = x.crossProduct(y);
    if (!(n.length() > 1e-12 * sx * sy)) return Kv::eInvalidInput;
    n = n.normal();
  } else {
    n = z.normal();
    if (m.det() < 0) { n = -n; sz = -sz; }
  }
  KvGeVector3d xe = KvGeMatrix3d::worldToPlane(n) * x;
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  setPosition(o);
  setRotation(std::atan2(xe.y, xe.x));
  if (sz != 0) return setScaleFactors({sx, sy, sz});
  setField(KvDbField::ofReal(41, sx));
  return setField(KvDbField::ofReal(42, sy));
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
  // A grid's steps go where the matrix takes them: along the new axes they are its spacings
  // (scaled with it, turned and mirrored with its axes).
  const KvGeVector3d column = m * cellOffset(0, 1), row = m * cellOffset(1, 0);
  const KvDbFieldList before = fields();
  if (Kv::ErrorStatus es = setBlockTransform(m * blockTransform())) return es;
  if (field(44) || field(45)) {
    const KvGeMatrix3d toAxes =
        KvGeMatrix3d::rotation(-rotation(), KvGeVector3d::kZAxis) * KvGeMatrix3d::worldToPlane(normal());
    const KvGeVector3d c = toAxes * column, r = toAxes * row;
    // A stretch across a turned grid would shear it, which no spacing gives: it stays as it was.
    const double tol = 1e-9 * std::max({1.0, c.length(), r.length()});
    if (std::hypot(c.y, c.z) > tol || std::hypot(r.x, r.z) > tol) {
      fieldsForWrite() = before;
      return Kv::eNotApplicable;
    }
    if (field(44)) setField(KvDbField::ofReal(44, c.x));
    if (field(45)) setField(KvDbField::ofReal(45, r.y));
  }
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

// The attributes a reference shows: attached, not erased, not invisible (as it is drawn).
template <class F>
void forShownAttributes(const std::vector<KvDbObjectId>& subs, F&& f) {
  for (const KvDbObjectId& id : subs) {
    if (!id.isResident() || id.isErased()) continue;
    const KvDbAttribute* a = KvDbAttribute::cast(id.stub()->obj);
    if (a && !a->isInvisible()) f(a);
  }
}

const std::vector<KvGePoint3d>* shownHull(KvDbObjectId btr);

// Appends points whose convex hull holds what the reference shows, through xf after its own
// transform: its block's hull, its attributes' outlines.
void addReferenceHull(const KvDbBlockReference& ref, const KvGeMatrix3d& xf, std::vector<KvGePoint3d>& points) {
  const KvDbObjectId btr = ref.blockTableRecord();
  if (const auto* hull = shownHull(btr)) {
    const KvGeMatrix3d m = xf * transformTo(ref, btr);
    for (const KvGePoint3d& p : *hull) points.push_back(m * p);
  }
  forShownAttributes(ref.subEntityIds(), [&](const KvDbAttribute* a) {
    KvGeOutline outline;
    a->addOutline(outline, xf);
    kvgeOutlineHullPoints(outline, points);
  });
}

// Appends points whose convex hull holds the entity (of a block, in its coordinates), whose
// extents are box: those of its outline, and the corners of its box where the outline does not
// reach as far as its extents (a kind whose extents are its own).
void addEntityHull(const KvDbEntity* e, const KvDbExtents& box, std::vector<KvGePoint3d>& points) {
  if (const auto* ref = KvDbBlockReference::cast(e)) return addReferenceHull(*ref, KvGeMatrix3d::kIdentity, points);
  const size_t from = points.size();
  KvGeOutline outline;
  e->addOutline(outline);
  if (!outline.infinite) kvgeOutlineHullPoints(outline, points);
  KvDbExtents reached;
  for (size_t i = from; i < points.size(); ++i) reached.addPoint(points[i]);
  const KvGePoint3d& lo = box.minPoint();
  const KvGePoint3d& hi = box.maxPoint();
  bool holds = reached.isValid();
  for (int k = 0; holds && k < 3; ++k) {
    // Rounding aside: the polygons around arcs touch the arcs' extremes.
    const double slack = 1e-9 * (hi[k] - lo[k] + std::fabs(lo[k]) + std::fabs(hi[k]));
    holds = reached.minPoint()[k] <= lo[k] + slack && reached.maxPoint()[k] >= hi[k] - slack;
  }
  if (holds) return;
  for (int k = 0; k < 8; ++k) points.emplace_back(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
}

// The entities of a block a reference shows (invisible entities and attribute definitions that
// are not constant left out) that have extents, each with its box: f(entity, box). With
// holding, the box is one that holds the entity without bounding its curves (kvdbHoldingBox).
template <class F>
void forShownExtents(const KvDbBlockTableRecord& rec, F&& f, bool holding = false) {
  for (const KvDbObjectId& id : rec.entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents box;
    if (e && e->intField(60, 0) != 1 && shownInReference(e) &&
        (holding ? kvdbHoldingBox(e, box) : e->getGeomExtents(box)) == Kv::eOk && box.isValid())
      f(e, box);
  }
}

// What a block shows as a reference shows it, in the block's coordinates: the box of its
// entities' extents, worked out once for the drawing's edit stamp, nested references from their
// own blocks' boxes, so that a drawing of nested references is measured in time linear in its
// size. Null when the record is no block.
KvDbDatabase::BlockExtentsCache::Block* shownBlock(KvDbObjectId btr) {
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  KvDbDatabase* db = btr.database();
  if (!rec || !db) return nullptr;
  auto& cache = db->blockExtentsCache();
  if (auto it = cache.blocks.find(btr.stub()); it != cache.blocks.end()) return &it->second;
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return nullptr;  // a block inside itself adds nothing again
  KvDbDatabase::BlockExtentsCache::Block block;
  forShownExtents(*rec, [&](const KvDbEntity*, const KvDbExtents& box) { block.all.addExt(box); });
  // Measuring may have opened objects, which moves no stamp on: the entry is kept.
  return &(db->blockExtentsCache().blocks[btr.stub()] = std::move(block));
}

// The corners of a convex hull that holds what the block shows, in its coordinates: worked out
// the first time a reference that does not keep boxes is measured, and kept as its box is, so
// that a turned reference is as tight at any depth as at the first. Null when the record is no
// block.
const std::vector<KvGePoint3d>* shownHull(KvDbObjectId btr) {
  auto* block = shownBlock(btr);
  if (!block || block->hullKnown) return block ? &block->hull : nullptr;
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return nullptr;  // a block inside itself adds nothing again
  std::vector<KvGePoint3d> points;
  size_t reduceAt = 65536;
  forShownExtents(*KvDbBlockTableRecord::cast(btr.stub()->obj), [&](const KvDbEntity* e, const KvDbExtents& box) {
    addEntityHull(e, box, points);
    // The corners so far, now and then: a block of many curves holds few corners.
    if (points.size() < reduceAt) return;
    points = kvgeConvexHull(std::move(points));
    reduceAt = std::max<size_t>(65536, 2 * points.size());
  });
  block->hull = kvgeConvexHull(std::move(points));
  block->hullKnown = true;
  return &block->hull;
}

}  // namespace

Kv::ErrorStatus kvdbBlockHoldingBox(KvDbObjectId btr, KvDbExtents& box) {
  box = KvDbExtents();
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  KvDbDatabase* db = btr.database();
  if (!rec || !db) return Kv::eInvalidInput;
  if (auto it = db->blockExtentsCache().held.find(btr.stub()); it != db->blockExtentsCache().held.end()) {
    box = it->second;
    return box.isValid() ? Kv::eOk : Kv::eInvalidInput;
  }
  BlockWalkGuard guard(t_measuring, btr);
  if (!guard.entered()) return Kv::eInvalidInput;  // a block inside itself adds nothing again
  forShownExtents(*rec, [&](const KvDbEntity*, const KvDbExtents& sub) { box.addExt(sub); }, true);
  // Measuring may have opened objects, which moves no stamp on: the entry is kept.
  db->blockExtentsCache().held[btr.stub()] = box;
  return box.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus kvdbHoldingBox(const KvDbEntity* e, KvDbExtents& box) {
  box = KvDbExtents();
  if (!e) return Kv::eInvalidInput;
  if (const auto* spline = KvDbSpline::cast(e)) return spline->getHullExtents(box);
  const auto* ref = KvDbBlockReference::cast(e);
  if (!ref) return e->getGeomExtents(box);
  const KvDbObjectId btr = ref->blockTableRecord();
  KvDbExtents block;
  const KvGeMatrix3d xf = transformTo(*ref, btr);
  if (!xf.isSingular() && kvdbBlockHoldingBox(btr, block) == Kv::eOk) {
    addBox(box, block, xf);
    ref->widenToGrid(box);
  }
  // Its attributes are where they stand already, not in the block.
  forShownAttributes(ref->subEntityIds(), [&](const KvDbAttribute* a) {
    KvGeOutline outline;
    a->addOutline(outline);
    KvGePoint3d lo, hi;
    if (!outline.infinite && kvgeOutlineExtents(outline, lo, hi)) {
      box.addPoint(lo);
      box.addPoint(hi);
    }
  });
  return box.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus KvDbBlockReference::getGeomExtents(KvDbExtents& ext) const {
  return extentsThrough(KvGeMatrix3d::kIdentity, ext);
}

Kv::ErrorStatus KvDbBlockReference::extentsThrough(const KvGeMatrix3d& xform, KvDbExtents& ext) const {
  ext = KvDbExtents();
  const KvDbObjectId btr = blockTableRecord();
  // An empty block leaves ext empty. Under a transform that keeps boxes the block's box is
  // exact; under another its hull is. The cells of a grid are the first one moved: those at its
  // corners reach as far as any.
  if (const auto* block = shownBlock(btr); block && block->all.isValid()) {
    const int rows = rowCount(), columns = columnCount();
    std::vector<KvGeVector3d> cells{KvGeVector3d(0, 0, 0)};
    if (rows > 1 || columns > 1)
      for (const KvGeVector3d& at : {cellOffset(rows - 1, 0), cellOffset(0, columns - 1), cellOffset(rows - 1, columns - 1)})
        cells.push_back(at);
    for (const KvGeVector3d& at : cells) {
      const KvGeMatrix3d m = xform * KvGeMatrix3d::translation(at) * transformTo(*this, btr);
      if (keepsBoxes(m)) {
        addBox(ext, block->all, m);
      } else if (const auto* hull = shownHull(btr)) {
        for (const KvGePoint3d& p : *hull) ext.addPoint(m * p);
      }
    }
  }
  // Its attributes are where they stand already (world), not in the block.
  forShownAttributes(subEntityIds(), [&](const KvDbAttribute* a) {
    KvGeOutline outline;
    a->addOutline(outline, xform);
    KvGePoint3d lo, hi;
    if (!outline.infinite && kvgeOutlineExtents(outline, lo, hi)) {
      ext.addPoint(lo);
      ext.addPoint(hi);
    }
  });
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus KvDbBlockTableRecord::getGeomExtents(KvDbExtents& ext) const {
  // The union of the extents of every entity of the block.
  ext = KvDbExtents();
  BlockWalkGuard guard(t_measuring, objectId());
  if (!guard.entered()) return Kv::eInvalidInput;
  for (const KvDbObjectId& id : entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    auto* e = KvDbEntity::cast(id.stub()->obj);
    KvDbExtents sub;
    if (e && e->getGeomExtents(sub) == Kv::eOk && sub.isValid()) ext.addExt(sub);
  }
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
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
    const std::vector<KvDbObjectId>& ids = rec->entityIds();
    const bool whole = forEachCell(*this, xf, inBlock, [&](const KvGeMatrix3d& cell) {
      for (const KvDbObjectId& id : ids) {
        if (++t_outline.visited > kvdbMaxReferenceOutlineEntities) return false;
        if (!id.isResident() || id.isErased()) continue;
        auto* e = KvDbEntity::cast(id.stub()->obj);
        // Invisible entities are neither shown nor picked.
        if (e && e->intField(60, 0) != 1 && shownInReference(e)) e->addOutline(out, cell, depth + 1);
      }
      return true;
    });
    // A grid of more cells than a walk visits is outlined by its box, as a walk too long is.
    if (!whole) t_outline.visited = std::max(t_outline.visited, kvdbMaxReferenceOutlineEntities + 1);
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

namespace {

bool meets(const KvDbExtents& a, const KvDbExtents& b) {
  for (int k = 0; k < 3; ++k)
    if (a.maxPoint()[k] < b.minPoint()[k] || a.minPoint()[k] > b.maxPoint()[k]) return false;
  return true;
}

enum class Walk { Done, Stopped, TooLong };

// The walk of forEachShownNear and forEachShown through one reference, which stands in
// coordinates that xf takes to those of the outermost one, through every cell of a grid;
// every nested reference without a box.
Walk walkNear(const KvDbBlockReference& ref, const KvGeMatrix3d& xf, const KvGeMatrix3d& toBox, const KvDbExtents* box,
              size_t limit, size_t& visited, int depth,
              const std::function<bool(const KvDbEntity&, const KvGeMatrix3d&)>& f) {
  // As deep as an outline goes.
  if (depth > 16) return Walk::Done;
  KvDbDatabase* db = ref.database() ? ref.database() : kvdbWorkingDatabase();
  const KvDbObjectId btr = db && *ref.blockName() ? kvdbFindRecord(db, "BLOCK", ref.blockName()) : KvDbObjectId();
  Walk w = Walk::Done;
  if (auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr) {
    const bool whole = forEachCell(ref, xf, xf * transformTo(ref, btr), [&](const KvGeMatrix3d& inBlock) {
      for (const KvDbObjectId& id : rec->entityIds()) {
        if (++visited > limit) {
          w = Walk::TooLong;
          return false;
        }
        if (!id.isResident() || id.isErased()) continue;
        auto* e = KvDbEntity::cast(id.stub()->obj);
        // Invisible entities are neither shown nor picked.
        if (!e || e->intField(60, 0) == 1 || !shownInReference(e)) continue;
        if (const auto* nested = KvDbBlockReference::cast(e)) {
          KvDbExtents ext;
          if (box && (nested->extentsThrough(toBox * inBlock, ext) != Kv::eOk || !meets(ext, *box))) continue;
          w = walkNear(*nested, inBlock, toBox, box, limit, visited, depth + 1, f);
          if (w != Walk::Done) return false;
        } else if (!f(*e, inBlock)) {
          w = Walk::Stopped;
          return false;
        }
      }
      return true;
    });
    // A grid of more cells than a walk visits is too long to read, as a walk of too many entities is.
    if (!whole && w == Walk::Done) w = Walk::TooLong;
    if (w != Walk::Done) return w;
  }
  forShownAttributes(ref.subEntityIds(), [&](const KvDbAttribute* a) {
    if (w == Walk::Done && !f(*a, xf)) w = Walk::Stopped;
  });
  return w;
}

}  // namespace

bool KvDbBlockReference::forEachShownNear(const KvGeMatrix3d& toBox, const KvDbExtents& box, size_t limit,
                                          const std::function<bool(const KvDbEntity&, const KvGeMatrix3d&)>& f) const {
  size_t visited = 0;
  return walkNear(*this, KvGeMatrix3d::kIdentity, toBox, &box, limit, visited, 0, f) != Walk::TooLong;
}

bool KvDbBlockReference::forEachShown(size_t limit,
                                      const std::function<bool(const KvDbEntity&, const KvGeMatrix3d&)>& f) const {
  size_t visited = 0;
  return walkNear(*this, KvGeMatrix3d::kIdentity, KvGeMatrix3d::kIdentity, nullptr, limit, visited, 0, f) !=
         Walk::TooLong;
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
