// Edge sub-entities: the segments of a lightweight polyline, addressed by their number as
// graphics marker and handed out as separate LINE and ARC entities; the same entities for all
// segments at once when the polyline is exploded.
#include <cmath>

#include "korvane/db/kvdb_curves.h"
#include "korvane/ge/kvge_bulge.h"

namespace {

// Segment i of a polyline runs from vertex i to the next one (to vertex 0 for the closing
// segment of a closed polyline); false when there is no such segment.
bool segmentEnds(const KvDbPolyline* pl, int64_t i, unsigned& a, unsigned& b) {
  unsigned n = pl->numVerts();
  if (i < 0 || n < 2) return false;
  unsigned count = pl->isClosed() ? n : n - 1;
  if (static_cast<uint64_t>(i) >= count) return false;
  a = static_cast<unsigned>(i);
  b = a + 1 == n ? 0 : a + 1;
  return true;
}

// The segment from vertex a to vertex b as a new LINE or ARC outside any database, with the
// polyline's properties; null when a vertex cannot be read.
KvDbEntity* segmentEntity(const KvDbPolyline* pl, unsigned a, unsigned b) {
  KvGePoint2d p1, p2;
  double bulge = 0;
  if (pl->getPointAt(a, p1) != Kv::eOk || pl->getPointAt(b, p2) != Kv::eOk || pl->getBulgeAt(a, bulge) != Kv::eOk)
    return nullptr;
  const KvGeVector3d n = pl->normal();
  const KvGeMatrix3d toWorld = KvGeMatrix3d::planeToWorld(n);
  const double z = pl->elevation();
  KvDbEntity* out = nullptr;
  KvGeBulgeArc arc;
  if (kvgeBulgeIsStraight(bulge) || !kvgeBulgeArc(p1, p2, bulge, arc)) {
    out = new KvDbLine(toWorld * KvGePoint3d(p1.x, p1.y, z), toWorld * KvGePoint3d(p2.x, p2.y, z));
  } else {
    // An arc entity always runs counter-clockwise, so a negative bulge swaps its ends.
    const KvGePoint2d& c = arc.center;
    double a1 = (p1 - c).angle(), a2 = (p2 - c).angle();
    if (bulge < 0) std::swap(a1, a2);
    out = new KvDbArc(toWorld * KvGePoint3d(c.x, c.y, z), n, arc.radius, a1, a2);
  }
  out->setPropertiesFrom(pl);
  return out;
}

}  // namespace

Kv::ErrorStatus KvDbEntity::getSubentPathsAtGsMarker(KvDb::SubentType type, int64_t gsMark,
                                                     const KvGePoint3d& pickPoint, const KvGeMatrix3d& viewXform,
                                                     int& numPaths, KvDbFullSubentPath*& subentPaths) const {
  (void)pickPoint;
  (void)viewXform;
  numPaths = 0;
  subentPaths = nullptr;
  const KvDbPolyline* pl = KvDbPolyline::cast(this);
  unsigned a, b;
  if (type != KvDb::kEdgeSubentType || !pl || !segmentEnds(pl, gsMark, a, b)) return Kv::eInvalidInput;
  subentPaths = new KvDbFullSubentPath[1];
  subentPaths[0] = KvDbFullSubentPath({objectId()}, KvDbSubentId(KvDb::kEdgeSubentType, gsMark));
  numPaths = 1;
  return Kv::eOk;
}

KvDbEntity* KvDbEntity::subentPtr(const KvDbFullSubentPath& path) const {
  const KvDbPolyline* pl = KvDbPolyline::cast(this);
  KvDbSubentId sub = path.subentId();
  unsigned a, b;
  if (!pl || sub.type() != KvDb::kEdgeSubentType || !segmentEnds(pl, sub.index(), a, b)) return nullptr;
  return segmentEntity(pl, a, b);
}

Kv::ErrorStatus KvDbPolyline::explode(KvArray<KvDbEntity*>& entities) const {
  const unsigned n = numVerts();
  const unsigned count = n < 2 ? 0 : isClosed() ? n : n - 1;
  KvArray<KvDbEntity*> made;
  for (unsigned i = 0; i < count; ++i) {
    // Segments whose ends coincide are no curves.
    if (segType(i) == kCoincident) continue;
    KvDbEntity* e = segmentEntity(this, i, i + 1 == n ? 0 : i + 1);
    if (!e) {
      for (KvDbEntity* m : made) delete m;
      return Kv::eInvalidInput;
    }
    made.append(e);
  }
  for (KvDbEntity* e : made) entities.append(e);
  return Kv::eOk;
}
