// Helpers shared by the entity families of the database library (not part of its interface).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"

namespace kvdbent {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// An angle in [0, 2 pi) (a tiny negative one would round up to 2 pi itself: it is 0).
inline double normAngle(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a < kTwoPi ? a : 0.0;
}
inline KvGePoint3d ecsToWcs(const KvGePoint3d& p, const KvGeVector3d& n) { return KvGeMatrix3d::planeToWorld(n) * p; }
inline KvGePoint3d wcsToEcs(const KvGePoint3d& p, const KvGeVector3d& n) { return KvGeMatrix3d::worldToPlane(n) * p; }
// The kind's extrusion direction as a unit vector (world z when unset or of zero length).
inline KvGeVector3d safeNormal(const KvDbObject* o) {
  KvGeVector3d n = o->pointField(210, {0, 0, 1}) - KvGePoint3d::kOrigin;
  return n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
}
// The entity coordinate system of the stored extrusion direction, as a matrix to world (the
// identity when the kind has none or it is of zero length).
inline KvGeMatrix3d ecsMatrix(const KvDbObject* o) {
  KvGeVector3d n = o->pointField(210, {0, 0, 1}) - KvGePoint3d::kOrigin;
  if (n.x == 0 && n.y == 0 && n.z == 0) return KvGeMatrix3d::kIdentity;
  return KvGeMatrix3d::planeToWorld(n);
}
// Uniform scale of a transform in the plane of a normal.
inline double planeScale(const KvGeMatrix3d& m, const KvGeVector3d& normal) {
  KvGeVector3d x = kvgeArbitraryXAxis(normal);
  return KvGeVector3d(x).transformBy(m).length();
}
// The image of an extrusion under a transform: normalised, refused when the matrix flattens it.
inline bool mappedNormal(const KvGeMatrix3d& m, const KvGeVector3d& n, KvGeVector3d& out) {
  const KvGeVector3d v = m * n;
  if (v.isZeroLength()) return false;
  out = v.normal();
  return true;
}
// A point of an entity's own system (of the extrusion from) carried by a world transform into
// the system of the extrusion's image (to).
inline KvGePoint3d mapOcsPoint(const KvGeMatrix3d& m, const KvGePoint3d& p, const KvGeVector3d& from,
                               const KvGeVector3d& to) {
  return wcsToEcs(m * ecsToWcs(p, from), to);
}
// An angle of an entity's own system carried the same way.
inline double mapOcsAngle(const KvGeMatrix3d& m, double angle, const KvGeVector3d& from, const KvGeVector3d& to) {
  const KvGeVector3d along = KvGeMatrix3d::planeToWorld(from) * KvGeVector3d(std::cos(angle), std::sin(angle), 0);
  const KvGeVector3d d = KvGeMatrix3d::worldToPlane(to) * (m * along);
  return normAngle(std::atan2(d.y, d.x));
}
// Repeated groups: how many of a code, and the nth of a code.
inline int countCode(const KvDbFieldList& t, int code) {
  int n = 0;
  for (auto& f : t) n += f.code == code;
  return n;
}
inline const KvDbField* nthCode(const KvDbFieldList& t, int code, int index) {
  for (auto& f : t)
    if (f.code == code && index-- == 0) return &f;
  return nullptr;
}
// The arc of a circle of radius r around c in the plane of matrix m (plane to world), from
// angle a0 over the sweep.
inline KvGeEllipArc3d planeArc(const KvGeMatrix3d& m, const KvGePoint3d& c, double r, double a0, double sweep) {
  return KvGeOutline::arc(m * c, m * KvGeVector3d(r, 0, 0), m * KvGeVector3d(0, r, 0), a0, sweep);
}

// The sweep of an arc from angle a0 counterclockwise to a1: above 0, at most a turn for angles
// within a turn of each other (angles far apart are taken modulo a turn).
inline double ccwSweep(double a0, double a1) {
  double s = a1 - a0;
  if (!(s > -1e6 * kTwoPi)) s = std::fmod(s, kTwoPi);
  while (s <= 0) s += kTwoPi;
  return s;
}

// Adds to the path the segment from a to b (plane coordinates, m plane to world) with a
// bulge: a straight line, or the arc whose included angle is 4 atan(bulge) (the sign its
// direction). A bent segment of no length adds nothing.
void addBulgeSegment(KvGeOutline& out, const KvGeMatrix3d& m, const KvGePoint3d& a, const KvGePoint3d& b,
                     double bulge, int part);

// Adds the outlines of the visible entities of a block (by name, in the entity's database or
// else the working one) through the matrix, one level of blocks deeper.
void addBlockOutline(const KvDbEntity* ent, const char* blockName, KvGeOutline& out, const KvGeMatrix3d& m,
                     int depth);
// Whether an entity of a block shows where the block is referenced: attribute definitions that
// are not constant are the reference's attributes' business.
bool shownInReference(const KvDbEntity* e);

// Each cell a reference shows its block in, by the block's transform there: the reference's
// first (first, its block transform through parent, the matrix of the coordinates the reference
// stands in) for a single reference, and for a grid (MINSERT) every cell, the first moved by the
// cell's offset, columns first; cells that coincide (a spacing of 0) are one. The visit answers
// false to end the walk. No walk visits more than kvdbMaxReferenceOutlineEntities cells (a grid
// of an empty block costs as much as one of a full one). False when the walk ended early.
template <class Visit>
bool forEachCell(const KvDbBlockReference& ref, const KvGeMatrix3d& parent, const KvGeMatrix3d& first, Visit&& visit) {
  const int rows = ref.cellOffset(1, 0).isZeroLength() ? 1 : ref.rowCount();
  const int columns = ref.cellOffset(0, 1).isZeroLength() ? 1 : ref.columnCount();
  size_t visited = 0;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (++visited > kvdbMaxReferenceOutlineEntities ||
          !visit(row == 0 && column == 0 ? first
                                         : KvGeMatrix3d::translation(parent * ref.cellOffset(row, column)) * first))
        return false;
  return true;
}

// A block entered while a walk is inside it: a block reference that leads back to its own block
// (a drawing from outside can hold one) is followed once, not forever. Each kind of walk keeps
// its own list of the blocks it is inside.
class BlockWalkGuard {
 public:
  BlockWalkGuard(std::vector<const KvDbStub*>& inside, KvDbObjectId block) : m_inside(inside) {
    const KvDbStub* s = block.stub();
    // Beyond this depth a chain of distinct blocks is taken for damage as well.
    if (!s || inside.size() >= 64 || std::find(inside.begin(), inside.end(), s) != inside.end()) return;
    inside.push_back(s);
    m_entered = true;
  }
  ~BlockWalkGuard() {
    if (m_entered) m_inside.pop_back();
  }
  BlockWalkGuard(const BlockWalkGuard&) = delete;
  BlockWalkGuard& operator=(const BlockWalkGuard&) = delete;
  bool entered() const { return m_entered; }

 private:
  std::vector<const KvDbStub*>& m_inside;
  bool m_entered = false;
};

// The transform of a kind kept as groups (KvDbGenericEntity) that has a place: MLINE, SHAPE,
// IMAGE and WIPEOUT move by their groups (the caller write-enabled it and notes the change); any
// other kind answers eNotApplicable.
Kv::ErrorStatus transformKeptGroups(KvDbEntity& entity, const KvGeMatrix3d& m);

// Sub-entities, and the entities of an owner's own anonymous block (a dimension's picture), are
// changed through their owner's write open: each is write-enabled for the call when nobody
// else has it open, and taken by the undo journal first, so that undo puts it back with its
// owner.
template <class F>
void withSubForWrite(const KvDbObjectId& id, F f) {
  if (!id.isResident()) return;
  KvDbStub* st = id.stub();
  if (st->writer || st->readers) return;
  kvdbUndoTake(st->obj);
  st->writer = true;
  f(st->obj);
  st->writer = false;
}

}  // namespace kvdbent

// Table-filed kinds: one implementation.
#define KVDB_TABLE_FILING(CLASS, NAME)                                                            \
  const char* CLASS::dxfName() const { return NAME; }                                             \
  Kv::ErrorStatus CLASS::dxfOutFields(KvDbDxfFiler* f) const { return tableDxfOut(f); }          \
  Kv::ErrorStatus CLASS::dxfInFields(KvDbDxfFiler* f) {                                           \
    if (Kv::ErrorStatus es = assertWriteEnabled()) return es;                                     \
    return tableDxfIn(f);                                                                         \
  }

class KvDbDimension;
class KvGiWorldDraw;
// Draws what a dimension's block would hold, for a dimension outside any drawing (it has no
// block), in the style the dimension names; false when the defining points draw nothing.
bool kvdbDrawDimensionWithoutBlock(KvDbDimension* dim, KvGiWorldDraw* wd);
class KvDbLeader;
// A leader drawn whole (its segments and its arrow, in the style it names), and its outline.
bool kvdbDrawLeader(const KvDbLeader* leader, KvGiWorldDraw* wd);
void kvdbLeaderOutline(const KvDbLeader* leader, KvGeOutline& out, const KvGeMatrix3d& xf);
// Measures a dimension of a drawing again from its defining points and draws its own anonymous
// block anew: the block's entities give way to the new ones, its name stays. eInvalidInput
// (nothing changed) when it has no block of its own or its points draw nothing.
Kv::ErrorStatus kvdbRedrawDimensionBlock(KvDbDimension* dim);
