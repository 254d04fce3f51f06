// Host hatches and regions to neutral hatches and regions and back. A host hatch keeps its
// boundary in its own plane's coordinates; the neutral hatch keeps a region of neutral loops in
// world coordinates, built by the framework's loop algorithms. A host region is faces of the
// geometry kernel, built from neutral loops by Boolean operations and read back by exploding
// it into curves.
#include <cmath>
#include <memory>
#include <vector>

#include "korvane/db/kvdb_hatches.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_geom.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

// The tolerance hatch loops are chained with.
const MvTol kLoopTol(1e-6, 1e-6);

// Owns the neutral objects of an array until the end of the scope.
template <class T>
struct OwnedArray {
  // The array holds plain pointers, so a copy of this object would delete them a second time; that
  // is why copying is ruled out.
  MvArray<T*> items;
  OwnedArray() = default;
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  ~OwnedArray() { clear(); }
  void clear() {
    for (T* t : items) delete t;
    // Emptied after the deletes, so that a later clear, the destructor's included, finds no stale
    // pointers.
    items.clear();
  }
};

// The neutral curves of one host loop, moved into world coordinates by the plane matrix; false
// for a loop the conversion does not take.
bool loopCurves(const KvDbHatch* hatch, int index, const MvMatrix& toWorld, MvArray<MvDbCurve*>& out) {
  // The host describes a loop in one of two forms. The edge form is asked for first;
  // eNotApplicable sends the code on to the form of vertices and bulges. On false, curves already
  // appended stay in out, and the caller has to free them.
  int type = 0;
  KvArray<KvGeCurve2d*> edges;
  KvArray<int> edgeTypes;
  const Kv::ErrorStatus es = hatch->getLoopAt(index, type, edges, edgeTypes);
  if (es == Kv::eOk) {
    // Takes over the edges at once, so that the early returns below free them too.
    std::vector<std::unique_ptr<KvGeCurve2d>> owned(edges.begin(), edges.end());
    for (int i = 0; i < edges.length(); ++i) {
      // Edge types outside kLine to kEllArc refuse the whole loop rather than leave a gap in it.
      if (edgeTypes[i] < KvDbHatch::kLine || edgeTypes[i] > KvDbHatch::kEllArc) return false;
      MvDbCurve* c = MvCast::fromKvGe2d(edges[i], &toWorld);
      if (!c) return false;
      out.append(c);
    }
    return true;
  }
  // Another status is a real failure, not a sign that the loop is kept in the other form.
  if (es != Kv::eNotApplicable) return false;
  KvGePoint2dArray vertices;
  KvGeDoubleArray bulges;
  if (hatch->getLoopAt(index, type, vertices, bulges) != Kv::eOk) return false;
  const int n = vertices.length();
  // The last vertex must repeat the first, and bulges are either absent or one for each vertex.
  // Without the repeated vertex the loop below would leave out the closing segment.
  if (n < 2 || (bulges.length() != 0 && bulges.length() != n) || vertices[n - 1] != vertices[0]) return false;
  // Vertex k and its successor make one segment with the bulge of vertex k: a square given as 5
  // vertices makes 4 segments, and the fifth bulge is not read.
  for (int k = 0; k + 1 < n; ++k) {
    // A repeated vertex would make a segment of no length; its bulge is dropped with it.
    if (vertices[k] == vertices[k + 1]) continue;
    const double bulge = bulges.isEmpty() ? 0.0 : bulges[k];
    std::unique_ptr<KvGeCurve2d> seg;
    // A bulge of 0 is a straight segment, for which no arc of finite radius exists.
    if (bulge == 0) seg = std::make_unique<KvGeLineSeg2d>(vertices[k], vertices[k + 1]);
    else seg = std::make_unique<KvGeCircArc2d>(vertices[k], vertices[k + 1], bulge, false);
    MvDbCurve* c = MvCast::fromKvGe2d(seg.get(), &toWorld);
    if (!c) return false;
    out.append(c);
  }
  return true;
}

// The hatch edge type of a plane curve, or 0.
int edgeType(const KvGeCurve2d* c) {
  switch (c->type()) {
    case KvGe::kLineSeg2d: return KvDbHatch::kLine;
    case KvGe::kCircArc2d: return KvDbHatch::kCirArc;
    case KvGe::kEllipArc2d: return KvDbHatch::kEllArc;
    default: return 0;
  }
}

}  // namespace

// Gives null when a step fails, never a hatch with some loops left out. The caller owns the
// result.
MvDbEntity* MvCast::from(const KvDbHatch* hatch) {
  if (!hatch) return nullptr;
  const double e = hatch->elevation();
  MvVector n = mvCast(hatch->normal());
  // The normal must have unit length before it is multiplied by the elevation: with normal (0, 0,
  // 1) and elevation 5 the plane goes through (0, 0, 5).
  if (n.normalize() != 0) return nullptr;
  MvPlane plane;
  if (plane.set(MvPoint::kOrigin + n * e, n) != 0) return nullptr;
  MvMatrix toWorld;
  if (getTransfEcsToWcs(toWorld, e, n) != 0) return nullptr;
  // The pattern angle counts from the plane's own x axis, so that axis is brought into the world
  // first and then turned about the normal. For a normal along world Z, an angle of a quarter turn
  // gives world Y.
  MvVector direction = MvVector::kXAxis;
  direction.transformBy(toWorld);
  if (direction.rotate(hatch->patternAngle(), n) != 0) return nullptr;

  // Collects the neutral loops of the whole hatch, because the search for twins below has to
  // compare loops that come from different host loops.
  OwnedArray<MvDbLoop> loops;
  for (int i = 0; i < hatch->numLoops(); ++i) {
    OwnedArray<MvDbCurve> curves;
    if (!loopCurves(hatch, i, toWorld, curves.items)) return nullptr;
    if (MvMath::createLoops(curves.items, plane, loops.items, 0, nullptr, kLoopTol, nullptr, nullptr) != 0)
      return nullptr;
  }
  // A loop listed twice bounds nothing: both go.
  const MvTol& shared = MvSystem::tolerance();
  // Loops cancel in pairs, so an odd one survives: A, B, A, A loses its first A and the next one,
  // and leaves B, A. The index stays put after a removal, since another loop has moved into its
  // place.
  for (int i = 0; i < loops.items.count();) {
    int twin = -1;
    for (int j = i + 1; j < loops.items.count() && twin < 0; ++j)
      if (MvGeom::loopEqualToLoop(loops.items[i], loops.items[j], false, shared)) twin = j;
    if (twin < 0) {
      ++i;
      continue;
    }
    // Both are deleted by hand and then taken out of the array, or the array's owner would delete
    // them again.
    delete loops.items[twin];
    delete loops.items[i];
    // The twin lies behind i and goes first; removing i first would shift the twin down by one.
    loops.items.removeAt(twin);
    loops.items.removeAt(i);
  }
  MvDbRegion region(plane);
  if (MvMath::createRegion(loops.items, &region, shared) != 0) return nullptr;
  auto out = std::make_unique<MvDbHatch>(region, direction, hatch->patternSpace(), hatch->patternName(),
                                         hatch->patternScale(), hatch->patternType(), hatch->hatchStyle());
  copyEntData(hatch, out.get());
  return out.release();
}

// The way back from world to plane coordinates. A failing setter returns a nonzero status, which
// ends the conversion with null, and the unfinished host hatch is freed by its owner.
KvDbEntity* MvCast::from(const MvDbHatch* hatch, KvDbDatabase* db) {
  if (!hatch) return nullptr;
  const MvDbRegion& region = hatch->region();
  const MvPlane& plane = region.plane();
  // The signed distance is taken from the plane to the origin, so its sign is turned to get the
  // elevation: for the plane through (0, 0, 5) with normal (0, 0, 1) it is -5, and the elevation
  // is 5.
  const double e = -plane.signedDistanceTo(MvPoint::kOrigin);
  const MvVector n = plane.normal();
  MvMatrix toPlane;
  if (getTransfWcsToEcs(toPlane, e, n) != 0) return nullptr;
  MvVector d = hatch->patternDirection();
  d.transformBy(toPlane);
  // A direction with no length within the plane has no angle for atan2 to find. Written as a
  // negated comparison, the test turns away NaN as well.
  if (!(std::hypot(d.x, d.y) > MvSystem::tolerance().equalPoint())) return nullptr;

  auto out = std::make_unique<KvDbHatch>();
  if (out->setNormal(mvCast(n)) || out->setElevation(e) || out->setAssociative(false) ||
      out->setPatternAngle(std::atan2(d.y, d.x)) || out->setPatternDouble(hatch->patternDouble()))
    return nullptr;
  // An empty name is handed to the host as a null pointer.
  const char* name = hatch->patternName().isEmpty() ? nullptr : hatch->patternName().c_str();
  switch (hatch->patternType()) {
    case KvDbHatch::kUserDefined:
      // The line distance belongs to the user-defined pattern: the pattern first.
      if (out->setPattern(KvDbHatch::kUserDefined, nullptr) || out->setPatternSpace(hatch->patternSpace()))
        return nullptr;
      break;
    case KvDbHatch::kPreDefined:
    case KvDbHatch::kCustomDefined:
      if (out->setPatternScale(hatch->patternScale()) || out->setPattern(hatch->patternType(), name)) return nullptr;
      break;
    // Other pattern types set no pattern and do not count as a failure.
    default:
      break;
  }

  OwnedArray<MvDbLoop> loops;
  MvArray<int> kinds;
  if (MvMath::getLoops(&region, loops.items, kinds) != 0) return nullptr;
  for (int i = 0; i < loops.items.count(); ++i) {
    // Kind 1 is an external loop, kind 2 an outermost one, and 3 or more, the deeper ones, become
    // default loops. A kind below 1 gives -1 and ends the conversion.
    const int loopType = kinds[i] == 1 ? KvDbHatch::kExternal : kinds[i] == 2 ? KvDbHatch::kOutermost
                         : kinds[i] >= 3 ? KvDbHatch::kDefault : -1;
    if (loopType < 0) return nullptr;
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    bool ok = true;
    for (int k = 0; ok && k < loops.items[i]->numCurves(); ++k) {
      // A clone is moved into plane coordinates, since the curve itself belongs to the region
      // being read and must stay in the world.
      std::unique_ptr<MvDbCurve> clone(static_cast<MvDbCurve*>(loops.items[i]->curveAt(k)->clone()));
      KvGeCurve2d* c = clone->transformBy(toPlane) == 0 ? toKvGe2d(clone.get()) : nullptr;
      ok = c && edgeType(c) != 0;
      // A curve of a refused type is appended as well, so that the cleanup below finds it and
      // deletes it.
      if (c) {
        edges.append(c);
        types.append(edgeType(c));
      }
    }
    if (!ok) {
      for (KvGeCurve2d* c : edges) delete c;
      return nullptr;
    }
    if (out->appendLoop(loopType, edges, types) != Kv::eOk) return nullptr;  // the hatch took the edges
  }
  // Styles other than 1 and 2 fall back to 0.
  const int style = hatch->hatchStyle() == 1 || hatch->hatchStyle() == 2 ? hatch->hatchStyle() : 0;
  // Evaluation comes last, when pattern, loops and style are in place.
  if (out->setHatchStyle(style) || out->evaluateHatch(false)) return nullptr;
  copyEntData(hatch, out.get(), db);
  return out.release();
}

// ---------------------------------------------------------------- regions

MvDbEntity* MvCast::from(const KvDbRegion* region) {
  if (!region) return nullptr;
  KvGePlane hostPlane;
  // The plane is taken from the host region as a whole, and the loops of its parts are then
  // chained in this one plane.
  if (region->getPlane(hostPlane) != Kv::eOk) return nullptr;
  MvPlane plane;
  if (plane.set(mvCast(hostPlane.pointOnPlane()), mvCast(hostPlane.normal())) != 0) return nullptr;
  auto out = std::make_unique<MvDbRegion>(plane);
  OwnedArray<MvDbLoop> loops;
  // The loops arrive as a flat list without their nesting; createRegion builds the region from
  // them.
  if (recReg(loops.items, region, plane) != 0) return nullptr;
  if (MvMath::createRegion(loops.items, out.get(), MvSystem::tolerance()) != 0) return nullptr;
  copyEntData(region, out.get());
  return out.release();
}

// Explodes the region and sorts the pieces: curves are chained into loops, while regions are
// exploded in their turn by a recursive call. A region that explodes into two regions thus adds
// the loops of both to the same array. Returns 0 on success, 3 for a null region and 1 for other
// failures; loops added before a failure stay in the array for the caller to free.
int MvCast::recReg(MvArray<MvDbLoop*>& loops, const KvDbRegion* region, const MvPlane& plane) {
  if (!region) return 3;
  KvArray<KvDbEntity*> pieces;
  if (region->explode(pieces) != Kv::eOk) return 1;
  // Owns the pieces until the return, which keeps the plain pointers in subRegions valid for the
  // recursion at the end.
  std::vector<std::unique_ptr<KvDbEntity>> owned(pieces.begin(), pieces.end());
  OwnedArray<MvDbCurve> curves;
  std::vector<const KvDbRegion*> subRegions;
  for (const auto& piece : owned) {
    if (auto* sub = KvDbRegion::cast(piece.get())) {
      subRegions.push_back(sub);
      continue;
    }
    std::unique_ptr<MvDbEntity> converted(from(static_cast<const KvDbEntity*>(piece.get())));
    auto* curve = dynamic_cast<MvDbCurve*>(converted.get());
    // One piece that does not become a curve fails the whole region, as its loop could not be
    // closed without it.
    if (!curve) return 1;
    converted.release();
    curves.items.append(curve);
  }
  // A region made of sub-regions alone has no curves of its own to chain.
  if (!curves.items.empty() &&
      MvMath::createLoops(curves.items, plane, loops, 0, nullptr, kLoopTol, nullptr, nullptr) != 0)
    return 1;
  for (const KvDbRegion* sub : subRegions)
    if (recReg(loops, sub, plane) != 0) return 1;
  return 0;
}

// Makes a host region from the curves of a single loop, whichever role the loop has;
// recursiveRegion decides whether it is added or cut out. The caller owns the result.
KvDbRegion* MvCast::from(const MvDbLoop* loop, KvDbDatabase* db) {
  if (!loop) return nullptr;
  MvVector n = loop->normal();
  if (n.normalize() != 0) return nullptr;
  KvArray<KvDbEntity*> curves;
  std::vector<std::unique_ptr<KvDbEntity>> owned;
  for (int i = 0; i < loop->numCurves(); ++i) {
    const MvDbCurve* curve = loop->curveAt(i);
    std::unique_ptr<MvDbCurve> clone(static_cast<MvDbCurve*>(curve->clone()));
    // Arcs take the loop's normal. One running the other way round it is taken backwards about
    // the loop's normal, which keeps its points: its own vectors under the other normal would
    // make the rest of the circle.
    const MvVector* own = nullptr;
    if (auto* a = dynamic_cast<const MvDbArc*>(curve)) own = &a->normal();
    else if (auto* e = dynamic_cast<const MvDbEllArc*>(curve)) own = &e->normal();
    // Lines and other curves without a normal of their own skip this step. An arc that does not
    // lie parallel to the loop's plane is refused.
    if (own) {
      if (!own->isParallelTo(n, MvSystem::tolerance())) return nullptr;
      if (own->dot(n) < 0) clone.reset(MvMath::reversed(curve));
      if (!clone) return nullptr;
    }
    KvDbEntity* host = from(static_cast<const MvDbEntity*>(clone.get()), nullptr, 0);
    if (!host) return nullptr;
    // owned keeps the host curve alive while curves lends it to createFromCurves; it is freed on
    // return in success and failure alike.
    owned.emplace_back(host);
    curves.append(host);
  }
  KvArray<KvDbRegion*> regions;
  const Kv::ErrorStatus es = KvDbRegion::createFromCurves(curves, regions);
  if (es != Kv::eOk) return nullptr;
  // One loop has to give exactly one region. With another count there is no telling which one
  // stands for the loop, so they are deleted.
  if (regions.length() != 1) {
    for (KvDbRegion* r : regions) delete r;
    return nullptr;
  }
  copyEntData(loop, regions[0], db);
  return regions[0];
}

// Walks the tree of loops below id and applies a loop to the region before the loops inside it.
// The order matters: for a disc with a hole and an island in the hole, the disc is united, the
// hole subtracted and the island united last; an island added before the hole would be cut away
// with it. On failure the region is deleted and the caller's pointer becomes null, so the outer
// levels then delete null, which does nothing.
int MvCast::recursiveRegion(KvDbRegion*& region, const MvDbRegion* neutral, unsigned id, int& depth) {
  ++depth;
  bool ok = region && neutral;
  for (int i = 0; ok && i < neutral->numSubLoops(id); ++i) {
    const unsigned child = neutral->loopAt(id, i);
    const MvDbLoop* loop = neutral->loopData(child);
    // A missing loop gives no piece, and the test below then stops before it asks the loop whether
    // it is outer.
    std::unique_ptr<KvDbRegion> piece(from(loop, nullptr));
    ok = piece && region->booleanOper(loop->isOuter() ? KvDbRegion::kBoolUnite : KvDbRegion::kBoolSubtract,
                                      piece.get()) == Kv::eOk;
    // A failure further down has deleted the region already.
    if (ok) ok = recursiveRegion(region, neutral, child, depth) == 0;
  }
  --depth;
  if (ok) return 0;
  delete region;
  region = nullptr;
  return 1;
}

KvDbRegion* MvCast::from(const MvDbRegion* region, KvDbDatabase* db) {
  if (!region) return nullptr;
  // An empty host region is the start for the Boolean operations; the first outer loop is united
  // with it.
  auto* out = new KvDbRegion;
  if (region->numSubLoops(0) == 0) {
    delete out;
    return nullptr;
  }
  int depth = 0;
  // Nothing to delete here: a failing recursiveRegion has freed the region.
  if (recursiveRegion(out, region, 0, depth) != 0) return nullptr;
  copyEntData(region, out, db);
  return out;
}
