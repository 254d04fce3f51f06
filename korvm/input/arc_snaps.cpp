// The arc-radial and arc-tangent object snaps: for an arc under the cursor the host's engine gets
// the two radii from the arc's ends to its centre, or the two tangents that leave its ends.
#include <memory>
#include <new>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/geometry/vertex_geom.h"
#include "korvm/input/snap_services.h"
#include "kvme/kvme_modules.h"

namespace {

// Offers two snap modes whose only difference is a flag handed to the shared KvNvArcSnapInfo. A
// pick reaches getOsnapInfo, which finds the arc in one of three ways and passes its centre, ends
// and normal to step; step builds two segments and appends them to the host's curve list. The two
// mode objects are made on the first call of instance() and live in the globals below until
// release(). The module callbacks at the end pass module events to a common template, one
// instantiation per mode.
KvRxClass* g_radClass = nullptr;
KvRxClass* g_tanClass = nullptr;
KvNvArcRadMode* g_rad = nullptr;
KvNvArcTanMode* g_tan = nullptr;

KvMeClassInitializer s_radInit([] { return mvl_snap_create_class(g_radClass, "KvNvArcRadMode", "KvNvSnap"); },
                               [] { mvl_snap_delete_class(g_radClass); }, [] { return "KvNvArcRadMode"; },
                               [] { return "KvNvSnap"; });
KvMeClassInitializer s_tanInit([] { return mvl_snap_create_class(g_tanClass, "KvNvArcTanMode", "KvNvSnap"); },
                               [] { mvl_snap_delete_class(g_tanClass); }, [] { return "KvNvArcTanMode"; },
                               [] { return "KvNvSnap"; });

MvlModuleCallback s_radComponent(mvl_arcradsnap_callback);
MvlModuleCallback s_tanComponent(mvl_arctansnap_callback);

}  // namespace

// --- Geometry ------------------------------------------------------------------------------

void KvNvArcSnapInfo::step(const KvGePoint3d& c, const KvGePoint3d& s, const KvGePoint3d& e, const KvGeVector3d& n,
                           const KvGeMatrix3d& toWorld, std::vector<KvGeCurve3d*>& curves) {
  // With the centre on the start there is no radius direction to normalise, and with equal ends
  // both lines would leave the same point. In either case nothing is appended, so the snap offers
  // no curves.
  if (c.isEqualTo(s) || s.isEqualTo(e)) return;
  if (!m_tangent) {
    m_seg1.set(toWorld * s, toWorld * c);
    m_seg2.set(toWorld * e, toWorld * c);
  } else {
    // Both tangents leave the arc: backwards out of the start, forwards out of the end of an
    // arc that runs counter-clockwise about its normal.
    const KvGeVector3d t1 = (s - c).normal().crossProduct(n);
    // The operands are swapped compared with t1, which turns the direction forwards. With c at the
    // origin, n = +Z, s = (1,0,0) and e = (0,1,0), t1 is (0,-1,0) and t2 is (-1,0,0).
    const KvGeVector3d t2 = (c - e).normal().crossProduct(n);
    // The offset is added in the arc's own system and the sum is then transformed, so the line
    // follows any rotation in toWorld. The tangent is a finite segment 1000 units long, whatever
    // the radius.
    m_seg1.set(toWorld * s, toWorld * (s + t1 * 1000.0));
    m_seg2.set(toWorld * e, toWorld * (e + t2 * 1000.0));
  }
  // The list receives addresses of this object's own segments, not copies. They stay good only
  // while this object lives, and the next step() call that gets past the guard rewrites them.
  curves.push_back(&m_seg1);
  curves.push_back(&m_seg2);
}

// Reports eOk on every path: no arc, a failed read or a thrown exception simply leave the curve
// list as it was or partly extended. The cases are a 2D polyline vertex, an arc picked directly,
// and an arc edge inside some other entity.
Kv::ErrorStatus KvNvArcSnapInfo::getOsnapInfo(KvDbEntity* picked, int64_t marker, const KvGePoint3d& pickPoint,
                                              const KvGePoint3d&, const KvGeMatrix3d& viewXform,
                                              std::vector<KvGePoint3d>&, std::vector<int64_t>&,
                                              std::vector<KvGeCurve3d*>& curves, std::vector<int64_t>&) {
  try {
    if (!picked || mvl_snap_osmode_off()) return Kv::eOk;
    if (KvDb2dVertex* vertex = KvDb2dVertex::cast(picked)) {
      // The segment that ends at the vertex, converted in the polyline's own system and carried
      // from there into the world, where the host takes its snap curves.
      KvGeEntity3d* curve = nullptr;
      Knv2dVertexToGeEntity(vertex).toGeEntity(curve);
      // Takes ownership before the type test, so a converted segment that is not an arc is freed
      // as well.
      std::unique_ptr<KvGeEntity3d> owned(curve);
      if (curve && curve->type() == KvGe::kCircArc3d) {
        // The polyline is opened only for its normal, which defines the plane the converted arc is
        // expressed in. If it cannot be opened, no curve is added.
        KvDbObjectPointer<KvDb2dPolyline> polyline(vertex->ownerId(), KvDb::kForRead);
        const KvGeCircArc3d* arc = static_cast<const KvGeCircArc3d*>(curve);
        if (polyline)
          step(arc->center(), arc->startPoint(), arc->endPoint(), arc->normal(),
               KvGeMatrix3d::planeToWorld(polyline->normal()), curves);
      }
    } else if (KvDbArc* arc = KvDbArc::cast(picked)) {
      KvGePoint3d s, e;
      if (arc->getStartPoint(s) != Kv::eOk || arc->getEndPoint(e) != Kv::eOk) return Kv::eOk;
      step(arc->center(), s, e, arc->normal(), KvGeMatrix3d::kIdentity, curves);
    } else {
      int count = 0;
      KvDbFullSubentPath* paths = nullptr;
      if (picked->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, marker, pickPoint, viewXform, count, paths) ==
              Kv::eOk &&
          paths) {
        // The path array is taken over as soon as it is known to be non-null, so it is released
        // even when count is zero.
        std::unique_ptr<KvDbFullSubentPath[]> ownedPaths(paths);
        if (count > 0) {
          // Only the first path is looked at. The subentity is owned here and dies at the end of
          // the block, which is fine because step() copies what it needs into its segments.
          std::unique_ptr<KvDbEntity> sub(picked->subentPtr(paths[0]));
          if (KvDbArc* edge = KvDbArc::cast(sub.get())) {
            KvGePoint3d s, e;
            if (edge->getStartPoint(s) == Kv::eOk && edge->getEndPoint(e) == Kv::eOk)
              step(edge->center(), s, e, edge->normal(), KvGeMatrix3d::kIdentity, curves);
          }
        }
      }
    }
  } catch (...) {
  }
  return Kv::eOk;
}

// --- Services ------------------------------------------------------------------------------

KvNvArcRadMode::KvNvArcRadMode()
    : KvNvCustomSnapService("_ARCRadial", "Mvl@Oswiz@ArcRadSnap", "KvNvArcRadSnap", 1, 2) {}
KvRxClass* KvNvArcRadMode::desc() { return g_radClass; }
// desc() can be null while the runtime class is not registered; the parent's class is then
// reported instead of a null pointer.
KvRxClass* KvNvArcRadMode::isA() const { return g_radClass ? g_radClass : KvNvSnap::isA(); }
KvNvArcRadMode* KvNvArcRadMode::instance() {
  // A failed allocation leaves g_rad null, so the caller gets null and the next call tries again.
  if (!g_rad) g_rad = new (std::nothrow) KvNvArcRadMode();
  return g_rad;
}
void KvNvArcRadMode::release() {
  // The mode must leave the host's list before it is deleted, or the host would keep a pointer to
  // freed memory. Calling this with no instance does nothing, and a later instance() makes a new
  // one.
  if (g_rad) g_rad->unregisterSnapMode();
  delete g_rad;
  g_rad = nullptr;
}
// The flag false selects radii in step(); the tangent mode passes true. The result is null when
// memory runs out.
KvDbCustomOsnapInfo* KvNvArcRadMode::newInfo() { return new (std::nothrow) KvNvArcSnapInfo(false); }

KvNvArcTanMode::KvNvArcTanMode()
    : KvNvCustomSnapService("_ARCTangent", "Mvl@Oswiz@ArcTanSnap", "KvNvArcTanSnap", 3, 4) {}
KvRxClass* KvNvArcTanMode::desc() { return g_tanClass; }
KvRxClass* KvNvArcTanMode::isA() const { return g_tanClass ? g_tanClass : KvNvSnap::isA(); }
KvNvArcTanMode* KvNvArcTanMode::instance() {
  if (!g_tan) g_tan = new (std::nothrow) KvNvArcTanMode();
  return g_tan;
}
void KvNvArcTanMode::release() {
  if (g_tan) g_tan->unregisterSnapMode();
  delete g_tan;
  g_tan = nullptr;
}
KvDbCustomOsnapInfo* KvNvArcTanMode::newInfo() { return new (std::nothrow) KvNvArcSnapInfo(true); }

extern "C" {
int32_t mvl_arcradsnap_callback(int32_t event) {
  return mvl_snap_component<KvNvArcRadMode>(event, KVNV_ARCRAD_SNAP_SERVICE);
}
int32_t mvl_arctansnap_callback(int32_t event) {
  return mvl_snap_component<KvNvArcTanMode>(event, KVNV_ARCTAN_SNAP_SERVICE);
}
}
