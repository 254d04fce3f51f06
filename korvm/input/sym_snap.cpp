// The symmetry-point object snap: the last input point mirrored about the straight entity under
// the cursor, with a glyph of its own.
#include <memory>
#include <new>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/geometry/vertex_geom.h"
#include "korvm/input/snap_services.h"
#include "kvme/kvme_modules.h"

namespace {

// Offers the mirror image of the last point as a snap point. Module events reach
// mvl_snap_component, instantiated for KvNvSymMode, whose newInfo and newGlyph supply the two
// working objects. KvNvSymSnapInfo reduces the picked entity to a straight axis and lets
// mvl_snap_mirror work out the point; KvNvSymSnapGlyph draws the marker at the location it was
// given. The class pointer and the single mode instance are shared by the whole module.
KvRxClass* g_symClass = nullptr;
KvNvSymMode* g_sym = nullptr;

KvMeClassInitializer s_symInit([] { return mvl_snap_create_class(g_symClass, "KvNvSymMode", "KvNvSnap"); },
                               [] { mvl_snap_delete_class(g_symClass); }, [] { return "KvNvSymMode"; },
                               [] { return "KvNvSnap"; });

// Coinciding ends give no direction and so no mirror point. The segment stands for its endless
// line: the foot of the perpendicular may lie beyond either end.
bool mirrorAboutSegment(const KvGePoint3d& p, const KvGePoint3d& a, const KvGePoint3d& b, KvGePoint3d& out) {
  if (a.isEqualTo(b)) return false;
  return mvl_snap_mirror(p, a, b - a, out);
}

MvlModuleCallback s_symComponent(mvl_symsnap_callback);

}  // namespace

// Drops a perpendicular from p to the axis and goes the same distance beyond its foot. With p (3,
// 4, 0), a at the origin and dir (10, 0, 0), u is (1, 0, 0), the foot (3, 0, 0) and out (3, -4,
// 0). When the answer is false, out is left alone.
bool mvl_snap_mirror(const KvGePoint3d& p, const KvGePoint3d& a, const KvGeVector3d& dir, KvGePoint3d& out) {
  const double len = dir.length();
  // Tested before the division below, which a zero length would spoil.
  if (len <= KvGeContext::gTol.equalPoint()) return false;
  const KvGeVector3d u = dir / len;
  const KvGePoint3d foot = a + u * (p - a).dotProduct(u);
  // A point on the axis is its own mirror image, so there is nothing to offer.
  if (foot.isEqualTo(p)) return false;
  out = foot + (foot - p);
  return true;
}

// Answers Kv::eOk on every path, an exception included; finding nothing shows simply as no point
// added. At most one point is added per call.
Kv::ErrorStatus KvNvSymSnapInfo::getOsnapInfo(KvDbEntity* picked, int64_t marker, const KvGePoint3d& pickPoint,
                                              const KvGePoint3d& last, const KvGeMatrix3d& viewXform,
                                              std::vector<KvGePoint3d>& points, std::vector<int64_t>&,
                                              std::vector<KvGeCurve3d*>&, std::vector<int64_t>&) {
  try {
    if (!picked || mvl_snap_osmode_off()) return Kv::eOk;
    // A pending request that measures from no point (the first point of a line) has nothing to
    // mirror.
    const KvGePoint3d* base = nullptr;
    if (MyContextReactor::innermostBasePoint(base) == 1 && !base) return Kv::eOk;
    KvGePoint3d out;
    bool found = false;
    if (KvDb2dVertex* v2 = KvDb2dVertex::cast(picked)) {
      // The segment comes in the polyline's own system: carried into the world, where the last
      // point is and where the host takes the point given.
      KvGeEntity3d* curve = nullptr;
      Knv2dVertexToGeEntity(v2).toGeEntity(curve);
      // Takes ownership before the type is tested, so that an arc segment is freed too.
      std::unique_ptr<KvGeEntity3d> owned(curve);
      if (curve && curve->type() == KvGe::kLineSeg3d) {
        KvDbObjectPointer<KvDb2dPolyline> polyline(v2->ownerId(), KvDb::kForRead);
        const KvGeLineSeg3d* seg = static_cast<const KvGeLineSeg3d*>(curve);
        if (polyline) {
          const KvGeMatrix3d toWorld = KvGeMatrix3d::planeToWorld(polyline->normal());
          found = mirrorAboutSegment(last, toWorld * seg->startPoint(), toWorld * seg->endPoint(), out);
        }
      }
    } else if (KvDb3dPolylineVertex* v3 = KvDb3dPolylineVertex::cast(picked)) {
      // Unlike the 2D case, the segment's ends are used without a transformation.
      KvGeEntity3d* curve = nullptr;
      Knv3dVertexToGeEntity(v3).toGeEntity(curve);
      std::unique_ptr<KvGeEntity3d> owned(curve);
      if (curve && curve->type() == KvGe::kLineSeg3d) {
        const KvGeLineSeg3d* seg = static_cast<const KvGeLineSeg3d*>(curve);
        found = mirrorAboutSegment(last, seg->startPoint(), seg->endPoint(), out);
      }
    } else if (KvDbLine* line = KvDbLine::cast(picked)) {
      found = mirrorAboutSegment(last, line->startPoint(), line->endPoint(), out);
    } else if (KvDbXline* xline = KvDbXline::cast(picked)) {  // rays as well
      // There are no end points to subtract here, so the direction goes straight to the mirror
      // function.
      found = mvl_snap_mirror(last, xline->basePoint(), xline->unitDir(), out);
    } else {
      int count = 0;
      KvDbFullSubentPath* paths = nullptr;
      // Other kinds of entity are asked for the edge under the cursor by its graphics marker,
      // which reaches straight edges inside them.
      if (picked->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, marker, pickPoint, viewXform, count, paths) ==
              Kv::eOk &&
          paths) {
        // Owned before count is looked at, so the array is freed even when the count is 0.
        std::unique_ptr<KvDbFullSubentPath[]> ownedPaths(paths);
        if (count > 0) {
          std::unique_ptr<KvDbEntity> sub(picked->subentPtr(paths[0]));
          // A curved edge fails this cast and gives no point.
          if (KvDbLine* edge = KvDbLine::cast(sub.get()))
            found = mirrorAboutSegment(last, edge->startPoint(), edge->endPoint(), out);
        }
      }
    }
    if (found) points.push_back(out);
  } catch (...) {
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvNvSymSnapGlyph::setLocation(const KvGePoint3d& dcsPoint) {
  m_location = dcsPoint;
  return Kv::eOk;
}

// Sizes are worked out in pixels and divided by the pixels per drawing unit, so the glyph looks
// equally large at any zoom. A glyph size of 10 at 5 pixels per unit gives a half width hx of 10 /
// 5 / 2 = 1 unit.
void KvNvSymSnapGlyph::subViewportDraw(KvGiViewportDraw* vd) {
  if (!vd) return;
  KvGePoint2d ppu;
  vd->viewport().getNumPixelsInUnitSquare(KvGePoint3d::kOrigin, ppu);
  const double px = ppu.x, py = ppu.y;
  // px and py are divisors below, so a view without a usable scale draws nothing.
  if (px <= 0 || py <= 0) return;
  const double g = kvdbCustomOsnapManager()->osnapGlyphSize();
  const double hx = g / px / 2, hy = g / py / 2;
  const double x = m_location.x, y = m_location.y, z = m_location.z;
  KvGiViewportGeometry& geo = vd->geometry();
  // A bar two pixels high, two pixels wider than the glyph on each side.
  KvGePoint3d bar1[2] = {{x - hx - 2 / px, y, z}, {x + hx + 2 / px, y, z}};
  // The second line runs one pixel above the first, which gives the bar its thickness.
  KvGePoint3d bar2[2] = {{x - hx - 2 / px, y + 1 / py, z}, {x + hx + 2 / px, y + 1 / py, z}};
  geo.polyline(2, bar1);
  geo.polyline(2, bar2);
  // Small blocks at the top and the bottom.
  KvGePoint3d top[5] = {{x - hx / 6, y + hy, z},
                        {x - hx / 6, y + hy - hy / 3, z},
                        {x + hx / 6, y + hy - hy / 3, z},
                        {x + hx / 6, y + hy, z},
                        {x - hx / 6, y + hy, z}};
  // One pixel up from the lower edge; the block then rises a third of hy from there.
  const double yb = y - hy + 1 / py;
  KvGePoint3d bottom[5] = {{x - hx / 6, yb, z},
                           {x - hx / 6, yb + hy / 3, z},
                           {x + hx / 6, yb + hy / 3, z},
                           {x + hx / 6, yb, z},
                           {x - hx / 6, yb, z}};
  // Five points for four corners: the last repeats the first and closes the outline.
  geo.polyline(5, top);
  geo.polyline(5, bottom);
}

KvNvSymMode::KvNvSymMode() : KvNvCustomSnapService("_SYMPoint", "Mvl@Oswiz@SymSnap", "KvNvSymSnap", 5, 6) {}
KvRxClass* KvNvSymMode::desc() { return g_symClass; }
// Falls back to the parent's class while the run-time class is not created.
KvRxClass* KvNvSymMode::isA() const { return g_symClass ? g_symClass : KvNvSnap::isA(); }
KvNvSymMode* KvNvSymMode::instance() {
  // A failed allocation leaves g_sym null, so callers may get null, and the next call tries again.
  if (!g_sym) g_sym = new (std::nothrow) KvNvSymMode();
  return g_sym;
}
// The mode is unregistered before it is deleted, so that the host is not left with a dead pointer.
// Clearing g_sym lets instance() make a new one later.
void KvNvSymMode::release() {
  if (g_sym) g_sym->unregisterSnapMode();
  delete g_sym;
  g_sym = nullptr;
}
KvDbCustomOsnapInfo* KvNvSymMode::newInfo() { return new (std::nothrow) KvNvSymSnapInfo(); }
KvGiGlyph* KvNvSymMode::newGlyph() { return new (std::nothrow) KvNvSymSnapGlyph(); }

extern "C" int32_t mvl_symsnap_callback(int32_t event) {
  return mvl_snap_component<KvNvSymMode>(event, KVNV_SYM_SNAP_SERVICE);
}
