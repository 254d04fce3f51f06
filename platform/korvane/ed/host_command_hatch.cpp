#include "korvane/ed/host_command_hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ge/kvge_outline_extents.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"

using namespace kvdraw;

// ---------------------------------------------------------------- boundary detection

namespace {

// The curves the detection sees: what a draftsman reads as lines on the sheet.
bool bounds(const KvDbEntity* e) { return KvDbCurve::cast(e) || KvDbBlockReference::cast(e); }

// The outline of what a reference shows, every entity of it read (never its box).
void addWholeOutline(const KvDbBlockReference& ref, KvGeOutline& out) {
  ref.forEachShown(SIZE_MAX, [&](const KvDbEntity& e, const KvGeMatrix3d& m) {
    e.addOutline(out, m);
    return true;
  });
}

// The outline of the visible curves of the space in the plane of the normal, and the elevation
// of that plane (the first curve's).
KvGeOutline planeOutline(const KvDbObjectId& spaceId, const KvGeVector3d& normal, double& elevation) {
  KvGeOutline outline;
  KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForRead);
  if (space)
    for (const KvDbObjectId& id : space->entityIds()) {
      if (!id.isResident() || id.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (!e || !bounds(e.get()) || !kvedEntityShown(e.get())) continue;
      if (const auto* ref = KvDbBlockReference::cast(e.get()))
        addWholeOutline(*ref, outline);
      else
        e->addOutline(outline);
    }
  outline.transformBy(KvGeMatrix3d::worldToPlane(normal));
  elevation = 0;
  for (const KvGeOutline::Path& p : outline.paths)
    if (!p.pieces.empty()) {
      elevation = p.start.z;
      break;
    }
  return outline;
}

void widen(const KvGePoint2d& p, KvGePoint2d& lo, KvGePoint2d& hi) {
  lo.x = std::min(lo.x, p.x);
  lo.y = std::min(lo.y, p.y);
  hi.x = std::max(hi.x, p.x);
  hi.y = std::max(hi.y, p.y);
}

// The four rays from a point along the axes, as far as the sides of a box, and how near the
// point the boxes given meet each. A loop around the point inside the box crosses all four, each
// on a curve whose box meets that ray: while one ray meets nothing, no area around the point
// closes inside the box, and nothing need be read or fused to know it; and the loop reaches at
// least as far from the point as the nearest box on each ray.
class RaysFrom {
 public:
  RaysFrom(const KvGePoint2d& point, const KvGePoint2d& lo, const KvGePoint2d& hi) : m_p(point), m_lo(lo), m_hi(hi) {}
  // A box, widened by the slack on every side.
  void meet(const KvGePoint2d& a, const KvGePoint2d& b, double slack) {
    const double ax = a.x - slack, ay = a.y - slack, bx = b.x + slack, by = b.y + slack;
    if (ay <= m_p.y && m_p.y <= by) {
      if (bx >= m_p.x && ax <= m_hi.x) nearer(0, ax - m_p.x);
      if (ax <= m_p.x && bx >= m_lo.x) nearer(1, m_p.x - bx);
    }
    if (ax <= m_p.x && m_p.x <= bx) {
      if (by >= m_p.y && ay <= m_hi.y) nearer(2, ay - m_p.y);
      if (ay <= m_p.y && by >= m_lo.y) nearer(3, m_p.y - by);
    }
  }
  bool allMet() const { return std::all_of(m_near, m_near + 4, [](double d) { return d < kNone; }); }
  // How far the farthest of the rays' nearest boxes lies from the point (all met).
  double reach() const { return *std::max_element(m_near, m_near + 4); }

 private:
  static constexpr double kNone = 1e308;
  void nearer(int ray, double d) { m_near[ray] = std::min(m_near[ray], std::max(d, 0.0)); }
  KvGePoint2d m_p, m_lo, m_hi;
  double m_near[4] = {kNone, kNone, kNone, kNone};
};

// The ray from a point along an axis (0 +x, 1 -x, 2 +y, 3 -y), widened by a slack on every
// side; in its own frame a point is `along` it and `across` it, and the strip it sweeps is
// along >= -slack, |across| <= slack.
struct AxisRay {
  KvGePoint2d from;
  int axis;
  double slack;
  double along(const KvGePoint2d& q) const {
    const double d = axis < 2 ? q.x - from.x : q.y - from.y;
    return axis % 2 ? -d : d;
  }
  double across(const KvGePoint2d& q) const { return axis < 2 ? q.y - from.y : q.x - from.x; }
  // The box of the strip from begin to end along the ray.
  void span(double begin, double end, KvGePoint2d& lo, KvGePoint2d& hi) const {
    const double a = axis % 2 ? -end : begin, b = axis % 2 ? -begin : end;
    if (axis < 2) {
      lo = KvGePoint2d(from.x + a, from.y - slack);
      hi = KvGePoint2d(from.x + b, from.y + slack);
    } else {
      lo = KvGePoint2d(from.x - slack, from.y + a);
      hi = KvGePoint2d(from.x + slack, from.y + b);
    }
  }
  // How far along the ray a box reaches.
  double reach(const KvGePoint2d& lo, const KvGePoint2d& hi) const { return std::max(along(lo), along(hi)); }
  bool meetsSegment(const KvGePoint2d& a, const KvGePoint2d& b) const {
    const double ua = along(a), ub = along(b), va = across(a), vb = across(b);
    double t0 = 0, t1 = 1;
    if (va == vb) {
      if (std::fabs(va) > slack) return false;
    } else {
      // Where the segment runs within the slack of the ray's line.
      double s0 = (-slack - va) / (vb - va), s1 = (slack - va) / (vb - va);
      if (s0 > s1) std::swap(s0, s1);
      t0 = std::max(t0, s0);
      t1 = std::min(t1, s1);
      if (!(t0 <= t1)) return false;
    }
    return std::max(ua + (ub - ua) * t0, ua + (ub - ua) * t1) >= -slack;
  }
};

bool boxesMeet(const KvGePoint2d& alo, const KvGePoint2d& ahi, const KvGePoint2d& blo, const KvGePoint2d& bhi) {
  return ahi.x >= blo.x && alo.x <= bhi.x && ahi.y >= blo.y && alo.y <= bhi.y;
}

// The box, in the plane, of a box of the world: of its eight corners taken into the plane.
void boxInPlane(const KvDbExtents& box, const KvGeMatrix3d& toPlane, KvGePoint2d& lo, KvGePoint2d& hi) {
  lo = KvGePoint2d(1e300, 1e300);
  hi = KvGePoint2d(-1e300, -1e300);
  const KvGePoint3d& a = box.minPoint();
  const KvGePoint3d& b = box.maxPoint();
  for (int k = 0; k < 8; ++k) {
    const KvGePoint3d c = toPlane * KvGePoint3d(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z);
    widen(KvGePoint2d(c.x, c.y), lo, hi);
  }
}

}  // namespace

KvEdBoundaryDetection::KvEdBoundaryDetection(KvDbDatabase* db, const KvDbObjectId& spaceId,
                                             const KvGeVector3d& normal) {
  (void)db;
  m_areas.build(planeOutline(spaceId, normal, m_elevation));
}

KvEdBoundaryDetection::KvEdBoundaryDetection(const KvGeOutline& plane, double elevation) : m_elevation(elevation) {
  m_areas.build(plane);
}

bool KvEdBoundaryDetection::outerBox(int area, KvGePoint2d& lo, KvGePoint2d& hi) const {
  std::vector<KvGeAreas::Loop> found;
  if (!m_areas.loopsOf(area, found)) return false;
  lo = KvGePoint2d(1e300, 1e300);
  hi = KvGePoint2d(-1e300, -1e300);
  for (const KvGeAreas::Loop& loop : found) {
    if (loop.depth != 0) continue;
    for (const auto& e : loop.edges) {
      if (const auto* c = dynamic_cast<const KvGeCircArc2d*>(e.get())) {
        const KvGeVector2d r(c->radius(), c->radius());
        widen(c->center() - r, lo, hi);
        widen(c->center() + r, lo, hi);
      } else if (const auto* a = dynamic_cast<const KvGeEllipArc2d*>(e.get())) {
        // The whole ellipse's box: each coordinate reaches as far as its two axes together.
        const KvGeVector2d u = a->majorAxis() * a->majorRadius(), v = a->minorAxis() * a->minorRadius();
        const KvGeVector2d r(std::hypot(u.x, v.x), std::hypot(u.y, v.y));
        widen(a->center() - r, lo, hi);
        widen(a->center() + r, lo, hi);
      } else {
        const KvGeInterval i = e->getInterval();
        widen(e->evalPoint(i.lowerBound()), lo, hi);
        widen(e->evalPoint(i.upperBound()), lo, hi);
      }
    }
  }
  return lo.x <= hi.x;
}

// The entries read of each entity of the space, once the index gave it (none when it is not a
// visible curve or reference of the space).
struct KvEdBoundaryCurves::Read {
  std::unordered_map<const KvDbStub*, std::optional<Entry>> entries;
};

KvEdBoundaryCurves::~KvEdBoundaryCurves() = default;

void KvEdBoundaryCurves::addPieces(const KvGeOutline& plane, std::vector<Piece>& pieces) {
  for (const KvGeOutline::Path& path : plane.paths) {
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& piece : path.pieces) {
      Piece p{at, piece, KvGePoint2d(at.x, at.y), KvGePoint2d(at.x, at.y)};
      at = piece.end;
      widen(KvGePoint2d(piece.end.x, piece.end.y), p.lo, p.hi);
      if (piece.isArc) {
        KvGePoint3d lo(p.lo.x, p.lo.y, 0), hi(p.hi.x, p.hi.y, 0);
        kvgeArcExtents(piece.arc, lo, hi);
        p.lo = KvGePoint2d(lo.x, lo.y);
        p.hi = KvGePoint2d(hi.x, hi.y);
      }
      // Smaller than a billionth of its distance from the origin: a point at the precision of
      // its coordinates, which no area can be told by (and which the kernel cannot fuse).
      const double size = std::max(p.hi.x - p.lo.x, p.hi.y - p.lo.y);
      const double far = std::max({std::fabs(p.lo.x), std::fabs(p.lo.y), std::fabs(p.hi.x), std::fabs(p.hi.y)});
      if (!std::isfinite(size) || size < 1e-9 * far) continue;
      pieces.push_back(std::move(p));
    }
  }
}

bool KvEdBoundaryCurves::entryOf(const KvDbEntity* e, Entry& entry) const {
  if (!e || !bounds(e) || !kvedEntityShown(e)) return false;
  entry.lo = KvGePoint2d(1e300, 1e300);
  entry.hi = KvGePoint2d(-1e300, -1e300);
  if (const auto* ref = KvDbBlockReference::cast(e)) {
    // Read where the search looks.
    KvDbExtents box;
    if (ref->extentsThrough(m_toPlane, box) != Kv::eOk) return false;
    entry.lo = KvGePoint2d(box.minPoint().x, box.minPoint().y);
    entry.hi = KvGePoint2d(box.maxPoint().x, box.maxPoint().y);
    entry.reference = ref->objectId();
    entry.whole = false;
    return true;
  }
  KvGeOutline outline;
  e->addOutline(outline);
  outline.transformBy(m_toPlane);
  addPieces(outline, entry.pieces);
  for (const Piece& p : entry.pieces) {
    widen(p.lo, entry.lo, entry.hi);
    widen(p.hi, entry.lo, entry.hi);
  }
  return true;
}

bool KvEdBoundaryCurves::readNear(Entry& entry, const KvGePoint2d& lo, const KvGePoint2d& hi) const {
  if (entry.whole ||
      (entry.readLo.x <= lo.x && entry.readLo.y <= lo.y && entry.readHi.x >= hi.x && entry.readHi.y >= hi.y))
    return true;
  KvDbObjectPointer<KvDbBlockReference> ref(entry.reference, KvDb::kForRead);
  if (!ref) return true;
  std::vector<Piece> pieces;
  const KvDbExtents box(KvGePoint3d(lo.x, lo.y, -1e300), KvGePoint3d(hi.x, hi.y, 1e300));
  // The walk counted first: a reference that holds too many is refused before any of it is read.
  if (!ref->forEachShownNear(m_toPlane, box, kvdbMaxReferenceOutlineEntities,
                             [](const KvDbEntity&, const KvGeMatrix3d&) { return true; }))
    return false;
  const bool read = ref->forEachShownNear(m_toPlane, box, kvdbMaxReferenceOutlineEntities,
                                          [&](const KvDbEntity& e, const KvGeMatrix3d& m) {
                                            KvGeOutline outline;
                                            e.addOutline(outline, m);
                                            outline.transformBy(m_toPlane);
                                            addPieces(outline, pieces);
                                            return true;
                                          });
  if (!read) return false;
  entry.pieces = std::move(pieces);
  entry.readLo = lo;
  entry.readHi = hi;
  // A box that holds the reference's reads every piece of it.
  entry.whole = lo.x <= entry.lo.x && lo.y <= entry.lo.y && hi.x >= entry.hi.x && hi.y >= entry.hi.y;
  return true;
}

KvEdBoundaryCurves::Entry* KvEdBoundaryCurves::entryFor(const KvDbObjectId& id) const {
  auto [it, made] = m_read->entries.try_emplace(id.stub());
  if (made) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    Entry entry;
    if (e && e->ownerId() == m_space && entryOf(e.get(), entry)) it->second = std::move(entry);
  }
  return it->second ? &*it->second : nullptr;
}

bool KvEdBoundaryCurves::rayMeetsCurve(const KvGePoint2d& point, int axis, double slack) const {
  const AxisRay ray{point, axis, slack};
  constexpr double kFar = 1e300;
  // How far along the ray the boxes of the curves reach (those without a box come with every
  // part of the ray asked for).
  KvGePoint2d lo(kFar, kFar), hi(-kFar, -kFar);
  std::vector<Entry*> listed;  // every entry, when the index cannot be followed
  if (!m_read) {
    lo = m_lo;
    hi = m_hi;
    for (Entry& e : m_entries) listed.push_back(&e);
  } else if (KvDbExtents all; [&] {
               size_t count = 0;
               return m_db->spatialIndex().extents(m_paper, all, count);
             }()) {
    boxInPlane(all, m_toPlane, lo, hi);
  }
  double far = lo.x <= hi.x ? ray.reach(lo, hi) : 0;
  // A segment by its ends, an arc by its box: an arc that passes by the ray may be taken to
  // meet it, which only leaves the answer to the search of the box.
  auto meets = [&](const Piece& p) {
    KvGePoint2d rlo, rhi;
    ray.span(-slack, kFar, rlo, rhi);
    return boxesMeet(p.lo, p.hi, rlo, rhi) &&
           (p.piece.isArc || ray.meetsSegment(KvGePoint2d(p.from.x, p.from.y), KvGePoint2d(p.piece.end.x, p.piece.end.y)));
  };
  // The ray in parts, each twice as long as the one before: what lies near the point is read
  // first, and the first curve met ends the search.
  std::vector<Entry*> here;
  for (double begin = -slack, end = slack;; begin = end, end *= 2) {
    KvGePoint2d plo, phi;
    ray.span(begin, end, plo, phi);
    here.clear();
    if (!m_read) {
      for (Entry* e : listed)
        if (boxesMeet(e->lo, e->hi, plo, phi)) here.push_back(e);
    } else {
      auto mayMeet = [&](const KvDbExtents& e) {
        KvGePoint2d elo, ehi;
        boxInPlane(e, m_toPlane, elo, ehi);
        return boxesMeet(elo, ehi, plo, phi);
      };
      for (const KvDbObjectId& id : m_db->spatialIndex().entitiesMeeting(m_paper, mayMeet)) {
        Entry* e = entryFor(id);
        if (!e || !(e->lo.x <= e->hi.x)) continue;
        // The index gives the entities it has no box of at every ask: the ray goes as far as
        // their curves too.
        far = std::max(far, ray.reach(e->lo, e->hi));
        if (boxesMeet(e->lo, e->hi, plo, phi)) here.push_back(e);
      }
    }
    for (const Entry* e : here) {
      if (e->reference.isNull()) {
        if (std::any_of(e->pieces.begin(), e->pieces.end(), meets)) return true;
        continue;
      }
      // What the reference shows along this part of the ray.
      KvDbObjectPointer<KvDbBlockReference> ref(e->reference, KvDb::kForRead);
      if (!ref) continue;
      const KvDbExtents box(KvGePoint3d(plo.x, plo.y, -kFar), KvGePoint3d(phi.x, phi.y, kFar));
      bool met = false;
      const bool read = ref->forEachShownNear(m_toPlane, box, kvdbMaxReferenceOutlineEntities,
                                              [&](const KvDbEntity& leaf, const KvGeMatrix3d& m) {
                                                KvGeOutline outline;
                                                leaf.addOutline(outline, m);
                                                outline.transformBy(m_toPlane);
                                                std::vector<Piece> pieces;
                                                addPieces(outline, pieces);
                                                met = std::any_of(pieces.begin(), pieces.end(), meets);
                                                return !met;
                                              });
      if (met || !read) return true;
    }
    if (!(end < far)) return false;
  }
}

bool KvEdBoundaryCurves::firstCurveZ(const KvDbEntity* e, double& z) const {
  bool found = false;
  auto look = [&](const KvGeOutline& world) {
    KvGeOutline outline = world;
    outline.transformBy(m_toPlane);
    for (const KvGeOutline::Path& p : outline.paths)
      if (!p.pieces.empty()) {
        z = p.start.z;
        found = true;
        break;
      }
  };
  if (const auto* ref = KvDbBlockReference::cast(e)) {
    // The first entity it shows that has a curve, without a walk of the rest.
    ref->forEachShown(kvdbMaxReferenceOutlineEntities, [&](const KvDbEntity& leaf, const KvGeMatrix3d& m) {
      KvGeOutline outline;
      leaf.addOutline(outline, m);
      look(outline);
      return !found;
    });
    return found;
  }
  KvGeOutline outline;
  e->addOutline(outline);
  look(outline);
  return found;
}

KvEdBoundaryCurves::KvEdBoundaryCurves(KvDbDatabase* db, const KvDbObjectId& spaceId, const KvGeVector3d& normal)
    : m_db(db), m_space(spaceId), m_toPlane(KvGeMatrix3d::worldToPlane(normal)) {
  KvDbSpatialIndex* index = db ? &db->spatialIndex() : nullptr;
  size_t firstLive = 0;
  KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForRead);
  m_paper = space && !space->isModelSpace();
  if (!index || !index->walksAsListed(spaceId, &firstLive)) {
    // Every entity, read at once (references where the search looks).
    m_known = true;
    m_lo = KvGePoint2d(1e300, 1e300);
    m_hi = KvGePoint2d(-1e300, -1e300);
    bool found = false;
    if (space)
      for (const KvDbObjectId& id : space->entityIds()) {
        if (!id.isResident() || id.isErased()) continue;
        KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
        Entry entry;
        if (!e || !entryOf(e.get(), entry)) continue;
        if (!found) found = firstCurveZ(e.get(), m_elevation);
        if (entry.lo.x <= entry.hi.x) {
          widen(entry.lo, m_lo, m_hi);
          widen(entry.hi, m_lo, m_hi);
        }
        m_entries.push_back(std::move(entry));
      }
    return;
  }
  m_read = std::make_unique<Read>();
  // The elevation: the first curve's of the walk, as when every curve is read.
  if (space)
    for (size_t i = firstLive; i < space->entityIds().size(); ++i) {
      const KvDbObjectId id = space->entityIds()[i];
      if (!id.isResident() || id.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (e && bounds(e.get()) && kvedEntityShown(e.get()) && firstCurveZ(e.get(), m_elevation)) break;
    }
}

bool KvEdBoundaryCurves::gather(const KvGePoint2d& point, double half, double margin,
                                std::vector<const Piece*>& near, bool& all, bool& surrounded,
                                double& reach) const {
  const KvGePoint2d wlo(point.x - half - margin, point.y - half - margin),
      whi(point.x + half + margin, point.y + half + margin);
  auto meets = [&](const KvGePoint2d& a, const KvGePoint2d& b) {
    return b.x >= wlo.x && a.x <= whi.x && b.y >= wlo.y && a.y <= whi.y;
  };
  std::vector<Entry*> read;
  bool every = true;
  if (!m_read) {
    for (Entry& e : m_entries) read.push_back(&e);
  } else {
    // The entities whose boxes, seen in the plane, may meet the widened box.
    auto mayMeet = [&](const KvDbExtents& e) {
      KvGePoint2d elo, ehi;
      boxInPlane(e, m_toPlane, elo, ehi);
      return meets(elo, ehi);
    };
    const std::vector<KvDbObjectId> ids = m_db->spatialIndex().entitiesMeeting(m_paper, mayMeet, every);
    read.reserve(ids.size());
    for (const KvDbObjectId& id : ids)
      if (Entry* e = entryFor(id)) read.push_back(e);
    if (every && !m_known) {
      // Every entity is read: the box of all of them.
      m_lo = KvGePoint2d(1e300, 1e300);
      m_hi = KvGePoint2d(-1e300, -1e300);
      for (const Entry* e : read)
        if (e->lo.x <= e->hi.x) {
          widen(e->lo, m_lo, m_hi);
          widen(e->hi, m_lo, m_hi);
        }
      m_known = true;
    }
  }
  // Until every entity is read, some piece lies outside the box.
  all = m_known && wlo.x <= m_lo.x && wlo.y <= m_lo.y && whi.x >= m_hi.x && whi.y >= m_hi.y;
  m_fusedEvery = false;
  // The entities first (a reference by its extents): when they leave a ray free, so do their
  // pieces, and no reference need be read.
  RaysFrom entities(point, wlo, whi), pieces(point, wlo, whi);
  for (const Entry* e : read)
    if (all || meets(e->lo, e->hi)) entities.meet(e->lo, e->hi, margin);
  surrounded = entities.allMet();
  if (!surrounded) return true;
  bool fusedEvery = m_known && every;
  for (Entry* e : read) {
    if (!e->reference.isNull() && meets(e->lo, e->hi) && !readNear(*e, wlo, whi)) return false;
    size_t taken = 0;
    for (const Piece& p : e->pieces)
      if (all || meets(p.lo, p.hi)) {
        near.push_back(&p);
        pieces.meet(p.lo, p.hi, margin);
        ++taken;
      }
    fusedEvery = fusedEvery && e->whole && taken == e->pieces.size();
  }
  surrounded = pieces.allMet();
  if (surrounded) reach = pieces.reach();
  m_fusedEvery = surrounded && fusedEvery;
  return true;
}

std::unique_ptr<KvEdBoundaryDetection> KvEdBoundaryCurves::around(const KvGePoint2d& point, int& area) const {
  area = -1;
  m_fusedEvery = false;
  const double scale = 1 + std::fabs(point.x) + std::fabs(point.y);
  const double least = 1e-6 * scale;
  // A ray that meets no curve, widened by far more than the kernel's tolerance, is a way out of
  // every loop the curves could close: the point lies in no area, whatever lies off the rays.
  for (int axis = 0; axis < 4; ++axis)
    if (!rayMeetsCurve(point, axis, least)) return std::make_unique<KvEdBoundaryDetection>(KvGeOutline(), m_elevation);
  // A first box far smaller than anything drawn: it doubles up to the pieces around the point
  // (fusing nothing while they leave a way out of the box), so that what lies far off, however
  // large or far, sets no size of it.
  double half = least;
  std::unique_ptr<KvEdBoundaryDetection> detection;
  size_t fused = 0;
  bool tightened = false;
  for (;;) {
    const KvGePoint2d lo(point.x - half, point.y - half), hi(point.x + half, point.y + half);
    // The pieces that meet the box widened by far more than the kernel's tolerance: a piece left
    // out keeps clear of anything inside the box.
    const double margin = 0.01 * half + 1e-6 * scale;
    std::vector<const Piece*> pieces;
    bool all = false, surrounded = false;
    double reach = 0;
    if (!gather(point, half, margin, pieces, all, surrounded, reach)) return nullptr;
    const bool last = all || !(half < 1e300);
    if (!surrounded) {
      // No curve closes around the point inside the box; with every curve in it, none at all.
      if (last) return std::make_unique<KvEdBoundaryDetection>(KvGeOutline(), m_elevation);
      half *= 2;
      continue;
    }
    // The first box whose pieces meet every ray may be twice the one that does: the loop needs
    // no more than the farthest ray's nearest piece (once, so that the search cannot swing).
    if (!tightened && !last) {
      tightened = true;
      if (const double tight = std::max(least, 1.01 * reach); tight < half) {
        half = tight;
        continue;
      }
    }
    // A box that grows keeps the pieces it had: as many are the same ones, fused already.
    if (!detection || pieces.size() != fused) {
      KvGeOutline near;
      near.paths.reserve(pieces.size());
      for (const Piece* p : pieces) {
        KvGeOutline::Path path;
        path.start = p->from;
        path.pieces.push_back(p->piece);
        near.paths.push_back(std::move(path));
      }
      detection = std::make_unique<KvEdBoundaryDetection>(near, m_elevation);
      fused = pieces.size();
    }
    bool onCurve = false;
    area = detection->areaAround(point, &onCurve);
    // On a curve that bounds an area here, the point is on it among all the curves: more curves
    // split that curve, and it still bounds an area on each side.
    if (last || onCurve) return detection;
    KvGePoint2d boxLo, boxHi;
    if (area < 0 || !detection->outerBox(area, boxLo, boxHi)) {
      area = -1;
      half *= 2;
      continue;
    }
    if (boxLo.x > lo.x && boxLo.y > lo.y && boxHi.x < hi.x && boxHi.y < hi.y) return detection;
    // More pieces only cut the area smaller: the area all the curves give lies in this one, and
    // a box just around this one's outer loop holds it.
    area = -1;
    const double out = std::max({point.x - boxLo.x, point.y - boxLo.y, boxHi.x - point.x, boxHi.y - point.y});
    half = std::max(1.01 * out, 1.1 * half);
  }
}

bool KvEdBoundaryDetection::addLoops(int area, std::vector<Loop>& loops) const {
  std::vector<KvGeAreas::Loop> found;
  if (!m_areas.loopsOf(area, found)) return false;
  for (KvGeAreas::Loop& f : found) {
    Loop loop;
    loop.type = f.depth == 0 ? KvDbHatch::kExternal | KvDbHatch::kDerived
                : f.depth == 1 ? KvDbHatch::kOutermost | KvDbHatch::kDerived
                               : KvDbHatch::kDerived;
    loop.edges = std::move(f.edges);
    loops.push_back(std::move(loop));
  }
  return true;
}

// ---------------------------------------------------------------- BHATCH

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The pattern of the answers.
struct Pattern {
  int type = KvDbHatch::kPreDefined;
  std::string name;  // SOLID for a solid fill, _USER for a user-defined pattern
  double angle = 0, scale = 1, space = 1;
  bool isDouble = false;
};

void setVar(const char* name, const std::string& text) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(text.c_str());
  kvedSetVar(name, &rb);
}

void setShortVar(const char* name, int value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(value);
  kvedSetVar(name, &rb);
}

Pattern defaults() {
  Pattern p;
  p.name = kvhostNameUpper(textVar("HPNAME"));
  if (p.name.empty()) p.name = "STRIPES";
  p.type = p.name == "_USER" ? KvDbHatch::kUserDefined : KvDbHatch::kPreDefined;
  p.angle = realVar("HPANG", 0);
  p.scale = realVar("HPSCALE", 1);
  p.space = realVar("HPSPACE", 1);
  p.isDouble = shortVar("HPDOUBLE", 0) != 0;
  return p;
}

// A keyword answer as typed: without the leading "_" of a global keyword, upper-case.
std::string keyword(std::string text) {
  while (!text.empty() && (text[0] == '_' || text[0] == ' ')) text.erase(0, 1);
  return kvhostNameUpper(text);
}

// Whether the answer is the keyword or a start of it.
bool abbreviates(const std::string& answer, const char* word) {
  const std::string w = word;
  return !answer.empty() && answer.size() <= w.size() && w.compare(0, answer.size(), answer) == 0;
}

void listPatterns() {
  std::vector<KvDbPattern> patterns;
  std::string why;
  if (!kvdbReadPatternFile(kvdbHostPatternFile(), patterns, &why)) {
    kvutPrintf("\n%s", why.c_str());
    return;
  }
  kvutPrintf("\nThe host's patterns:");
  for (const KvDbPattern& p : patterns) kvutPrintf("\n  %-16s %s", p.name.c_str(), p.description.c_str());
}

// The Properties answers. RTNORM or RTCAN.
int askProperties(Pattern& p) {
  for (;;) {
    std::string answer;
    const std::string shown = p.type == KvDbHatch::kUserDefined ? "U" : p.name;
    if (getString(false, "\nEnter a pattern name or [?/Solid/User defined] <" + shown + ">: ", &answer) != RTNORM)
      return RTCAN;
    const std::string a = keyword(answer);
    if (a == "?") {
      listPatterns();
      continue;
    }
    if (a.empty() && p.type == KvDbHatch::kUserDefined) {
      // Enter keeps a user-defined default.
    } else if (a == "U" || (a.size() > 1 && abbreviates(a, "USER"))) {
      p.type = KvDbHatch::kUserDefined;
      p.name = "_USER";
    } else if (abbreviates(a, "SOLID")) {
      p.type = KvDbHatch::kPreDefined;
      p.name = "SOLID";
      return RTNORM;
    } else {
      const std::string name = a.empty() ? p.name : a;
      KvDbPattern found;
      if (kvdbFindPattern(KvDbHatch::kPreDefined, name, found))
        p.type = KvDbHatch::kPreDefined;
      else if (kvdbFindPattern(KvDbHatch::kCustomDefined, name, found))
        p.type = KvDbHatch::kCustomDefined;
      else {
        refuse(("Unknown pattern name " + name + ".").c_str());
        continue;
      }
      p.name = name;
    }
    break;
  }
  double v = 0;
  if (p.type == KvDbHatch::kUserDefined) {
    int st = getAngle(nullptr, "\nSpecify angle for crosshatch lines <" + shown(p.angle / kDeg) + ">: ", &v);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.angle = v;
    st = getDist(nullptr, "\nSpecify spacing between the lines <" + shown(p.space) + ">: ", &v, {2 | 4});
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.space = v;
    std::string kw;
    st = getKword(p.isDouble ? "\nDouble hatch area? [Yes/No] <Y>: " : "\nDouble hatch area? [Yes/No] <N>: ",
                  "Yes No", &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.isDouble = kw == "Yes";
  } else {
    int st = getDist(nullptr, "\nSpecify a scale for the pattern <" + shown(p.scale) + ">: ", &v, {2 | 4});
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.scale = v;
    st = getAngle(nullptr, "\nSpecify an angle for the pattern <" + shown(p.angle / kDeg) + ">: ", &v);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.angle = v;
  }
  return RTNORM;
}

// The edge type of a loop curve.
int edgeType(const KvGeCurve2d& c) {
  switch (c.type()) {
    case KvGe::kLineSeg2d: return KvDbHatch::kLine;
    case KvGe::kCircArc2d: return KvDbHatch::kCirArc;
    case KvGe::kEllipArc2d: return KvDbHatch::kEllArc;
    default: return KvDbHatch::kSpline;
  }
}

// The new hatch, evaluated; null (with a message) when it cannot be.
KvDbHatch* makeHatch(KvDbDatabase* db, const Pattern& p, std::vector<KvEdBoundaryDetection::Loop>& loops,
                     const KvGePoint2dArray& seeds, const KvGeVector3d& normal, double elevation) {
  auto h = std::make_unique<KvDbHatch>();
  h->setDatabaseDefaults(db);
  bool ok = h->setNormal(normal) == Kv::eOk && h->setElevation(elevation) == Kv::eOk &&
            h->setAssociative(false) == Kv::eOk;
  for (KvEdBoundaryDetection::Loop& loop : loops) {
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    for (auto& e : loop.edges) {
      types.append(edgeType(*e));
      edges.append(e.release());
    }
    ok = ok && h->appendLoop(loop.type, edges, types) == Kv::eOk;
    if (!ok)
      for (KvGeCurve2d* c : edges) delete c;
  }
  ok = ok && h->setPattern(p.type, p.name.c_str()) == Kv::eOk;
  if (ok && p.name != "SOLID") {
    // Only a user-defined pattern is crossed by the double flag.
    ok = h->setPatternAngle(p.angle) == Kv::eOk &&
         h->setPatternDouble(p.type == KvDbHatch::kUserDefined && p.isDouble) == Kv::eOk;
    if (p.type == KvDbHatch::kUserDefined)
      ok = ok && h->setPatternSpace(p.space) == Kv::eOk;
    else
      ok = ok && h->setPatternScale(p.scale) == Kv::eOk;
  }
  ok = ok && h->setSeedPoints(seeds) == Kv::eOk;
  if (!ok) {
    kvutPrintf("\nThe hatch could not be made of these areas.\n");
    return nullptr;
  }
  switch (h->evaluateHatch()) {
    case Kv::eOk:
      return h.release();
    case Kv::eOutOfMemory:
      kvutPrintf("\nThe pattern is too fine for these areas: it would make more than a million lines.\n");
      return nullptr;
    case Kv::eKeyNotFound:
      kvutPrintf("\nThe pattern %s is not found.\n", p.name.c_str());
      return nullptr;
    default:
      kvutPrintf("\nThe hatch's pattern cannot be drawn in these areas.\n");
      return nullptr;
  }
}

}  // namespace

int kvedCmdBhatch() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  Pattern p = defaults();
  const KvGeVector3d normal = ucsNormal();
  std::unique_ptr<KvEdBoundaryCurves> curves;
  // Each picked area with the detection that found it: a point in it picks it again.
  std::vector<std::pair<std::unique_ptr<KvEdBoundaryDetection>, int>> picked;
  std::vector<KvEdBoundaryDetection::Loop> loops;
  KvGePoint2dArray seeds;
  for (;;) {
    double pt[3];
    std::string kw;
    const int st = getPoint(nullptr, "\nPick internal point or [Properties]: ", pt, {0, "Properties"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) break;
    if (st == RTKWORD) {
      if (askProperties(p) != RTNORM) return RTCAN;
      continue;
    }
    if (!curves) curves = std::make_unique<KvEdBoundaryCurves>(db, db->currentSpaceId(), normal);
    const KvGePoint2d at = (KvGeMatrix3d::worldToPlane(normal) * toWorld(pt)).convert2d();
    if (std::any_of(picked.begin(), picked.end(),
                    [&](const auto& a) { return a.first->areaAround(at) == a.second; })) {
      kvutPrintf("\nThat area is already picked.");
      continue;
    }
    int area = -1;
    std::unique_ptr<KvEdBoundaryDetection> detection = curves->around(at, area);
    if (!detection) {
      kvutPrintf("\nThe block references around that point hold too many entities to be read: it is left out.");
      continue;
    }
    if (area < 0) {
      kvutPrintf("\nNo closed area lies around that point: it is left out.");
      continue;
    }
    if (!detection->addLoops(area, loops)) {
      kvutPrintf("\nThe loops of that area cannot be read: it is left out.");
      continue;
    }
    picked.emplace_back(std::move(detection), area);
    seeds.append(at);
  }
  if (loops.empty()) {
    kvutPrintf("\nNo hatch made: no closed area was picked.\n");
    return RTNORM;
  }
  KvDbHatch* h = makeHatch(db, p, loops, seeds, normal, curves->elevation());
  if (!h) return RTERROR;
  KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
  if (!space || space->appendKvDbEntity(h) != Kv::eOk) {
    delete h;
    kvutPrintf("\nThe drawing refused the new hatch.\n");
    return RTERROR;
  }
  h->close();
  // The answers become the defaults of the next hatch.
  setVar("HPNAME", p.name);
  setRealVar("HPANG", p.angle);
  setRealVar("HPSCALE", p.scale);
  setRealVar("HPSPACE", p.space);
  setShortVar("HPDOUBLE", p.isDouble ? 1 : 0);
  kvutPrintf("\n1 hatch made.\n");
  return RTNORM;
}
