// Writing traced loops into the drawing: the vertices of a loop (elliptical pieces approximated
// by arcs, one a sector of the division by radius of curvature), a closed lightweight polyline
// in the plane of the user system, or separate lines, arcs and ellipses, each with its item.
#include <algorithm>
#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// The tolerance serves both ellipse parameters in radians and distances between points.
constexpr double kTol = 1e-9;

void at(const MvlTopoNode* n, double* p) {
  p[0] = n->x, p[1] = n->y, p[2] = n->z;
}
// An element without an edge or with a sweep of 0 counts as a straight segment, whatever curve the
// edge describes, so e->edge may be read only after this answers false.
bool straight(const MvlTopoLoopElement* e) {
  return !e->edge || e->edge->kind == 'L' || e->edge->kind == 'N' || e->sweep == 0;
}

// The plane of the written boundaries: the user system's z axis in world coordinates.
struct Plane {
  double normal[3];
  bool ok;
  Plane() {
    const double z[3] = {0, 0, 1};
    // The 1 transforms z as a direction, so the origin of the user system is not added to the
    // normal.
    ok = kvdbUcs2Wcs(z, normal, 1) == RTNORM;
  }
  bool world(const double* ucs, double* w) const { return kvdbUcs2Wcs(ucs, w, 0) == RTNORM; }
  // Goes by way of world coordinates into the entity system that the normal defines, where
  // polyline vertices and arc angles are measured.
  bool own(const double* ucs, double* e) const {
    double w[3];
    return world(ucs, w) && kvdbWcs2Ecs(w, e, normal, 0) == RTNORM;
  }
  KvGeVector3d normalVector() const { return KvGeVector3d(normal[0], normal[1], normal[2]); }
};

KvGePoint3d point3(const double* p) { return KvGePoint3d(p[0], p[1], p[2]); }

// Appends the entity to model space and to the run's boundary set and written list.
bool add(std::unique_ptr<KvDbEntity> entity, MvlKonturRun* run) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  // A piece whose geometry its class refused has none: it is no boundary, and the contour fails.
  if (!db || entity->missingRequiredGroup()) return false;
  entity->setDatabaseDefaults(db);
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> space(db->modelSpaceId(), KvDb::kForWrite);
    if (!space || space->appendKvDbEntity(id, entity.get()) != Kv::eOk) return false;
  }
  // After a successful append the database owns the entity, so the pointer must let go of it; on
  // the failures above, the pointer still deletes it.
  entity.release()->close();
  kds_name name = {0, 0};
  if (kvdbGetKdsName(name, id) != Kv::eOk) return false;
  run->written.push_back({name[0], name[1]});
  if (run->boundary) {
    // A name of 0,0 means there is no set yet: the null argument then asks for a new one holding
    // this entity, and its name is stored for the next call.
    kds_name set = {(*run->boundary)[0], (*run->boundary)[1]};
    if (set[0] || set[1]) {
      if (kvedSSAdd(name, set, set) != RTNORM) return false;
    } else {
      if (kvedSSAdd(name, nullptr, set) != RTNORM) return false;
      (*run->boundary)[0] = set[0], (*run->boundary)[1] = set[1];
    }
  }
  return true;
}

bool hasEllipse(const MvlTopoLoop* loop) {
  const MvlTopoLoopElement* first = *loop->handle;
  const MvlTopoLoopElement* e = first;
  do {
    if (!straight(e) && e->edge->kind == 'E') return true;
    e = e->next;
  } while (e != first);
  return false;
}

// One piece as its own entity: a line, an arc or an elliptical arc.
bool writePiece(const MvlTopoLoopElement* e, const Plane& plane, MvlKonturRun* run) {
  double s[3], t[3], ws[3], wt[3];
  at(e->node, s);
  at(e->next->node, t);
  if (!plane.world(s, ws) || !plane.world(t, wt)) return false;
  if (straight(e)) return add(std::make_unique<KvDbLine>(point3(ws), point3(wt)), run);
  const MvlTopoEdge* edge = e->edge;
  if (edge->kind == 'A') {
    double c[3], wc[3], os[3], ot[3], oc[3];
    std::copy(edge->first, edge->first + 3, c);
    // The centre takes the height of the start node, so that the curve lies in the plane of its
    // ends.
    c[2] = s[2];
    if (!plane.world(c, wc) || !plane.own(c, oc) || !plane.own(s, os) || !plane.own(t, ot)) return false;
    // An arc entity runs counterclockwise, so a piece with a negative sweep is written from its
    // end to its start. The shape stays the same; the direction of travel is lost.
    if (e->sweep < 0) std::swap(os, ot);
    double a0 = std::atan2(os[1] - oc[1], os[0] - oc[0]), a1 = std::atan2(ot[1] - oc[1], ot[0] - oc[0]);
    // atan2 can answer a negative angle: a start straight below the centre gives -pi/2, which
    // becomes 3pi/2 here.
    if (a0 < 0) a0 += kTwoPi;
    if (a1 < 0) a1 += kTwoPi;
    return add(std::make_unique<KvDbArc>(point3(wc), plane.normalVector(), edge->second[2], a0, a1), run);
  }
  double from, to;
  mvl_topo_piece_span(edge, s, t, e->sweep, &from, &to);
  if (from > to) std::swap(from, to);
  // Folds a parameter into one turn with a slack of 1e-8, so that 2pi stays 2pi instead of
  // becoming 0. A piece from -pi/2 to pi/2 gets start 3pi/2 and end pi/2.
  auto bring = [](double v) {
    while (v <= -1e-8) v += kTwoPi;
    while (v > kTwoPi + 1e-8) v -= kTwoPi;
    return v;
  };
  double start = bring(from), end = bring(to);
  // A whole ellipse from 1 to 1 + 2pi leaves a remainder of about 0 or, by rounding, just under
  // 2pi. Both are tested, and the ellipse is then written from 0 to 2pi.
  const double span = std::fmod(to - from, kTwoPi);
  if (std::fabs(span) <= 1e-8 || std::fabs(span - kTwoPi) <= 1e-8) start = 0, end = kTwoPi;
  double c[3], wc[3], axis[3] = {edge->direction[0], edge->direction[1], 0}, waxis[3];
  std::copy(edge->first, edge->first + 3, c);
  c[2] = s[2];
  if (!plane.world(c, wc) || kvdbUcs2Wcs(axis, waxis, 1) != RTNORM) return false;
  auto ellipse = std::make_unique<KvDbEllipse>(point3(wc), plane.normalVector(),
                                               KvGeVector3d(waxis[0], waxis[1], waxis[2]), edge->second[2], start, end);
  return add(std::move(ellipse), run);
}

}  // namespace

extern "C" {

// Cuts the piece where the sector boundaries fall inside it and replaces each part by one arc
// through its two ends. Appends the start vertex of each arc but not the final end point, which
// the next element of the loop supplies.
int mvl_topo_ellipse_vertices(const MvlTopoEdge* edge, const double* from, const double* to, double sweep,
                              std::vector<MvlTopoVertex>* out) {
  if (!edge || edge->kind != 'E' || !out || edge->second[2] > 1) return 0;
  double t0, t1;
  mvl_topo_piece_span(edge, from, to, sweep, &t0, &t1);
  const double lo = std::min(t0, t1), hi = std::max(t0, t1);
  double q[3];
  if (!mvl_topo_ell_quarter(edge, q, nullptr)) return 0;
  // The three boundaries of the first quarter are mirrored into the other quarters and joined by
  // the axis points, which makes 16 boundaries a turn.
  const double turn[16] = {q[0],       q[1],       q[2],       kPi / 2,     kPi - q[2],      kPi - q[1],
                           kPi - q[0], kPi,        kPi + q[0], kPi + q[1],  kPi + q[2],      3 * kPi / 2,
                           kTwoPi - q[2], kTwoPi - q[1], kTwoPi - q[0], kTwoPi};
  std::vector<double> params{lo};
  // The piece may begin below 0 or cross a full turn, so the boundaries are laid out turn by turn.
  // For -1 to 1 the base starts at -2pi and then takes 0. The tolerance keeps out boundaries that
  // coincide with an end.
  for (double base = std::floor(lo / kTwoPi) * kTwoPi; base < hi; base += kTwoPi)
    for (double b : turn)
      if (base + b > lo + kTol && base + b < hi - kTol) params.push_back(base + b);
  params.push_back(hi);
  if (t1 < t0) std::reverse(params.begin(), params.end());
  const double a = std::hypot(edge->direction[0], edge->direction[1]), b = a * edge->second[2];
  auto pointAt = [&](double t, double* p, double& radius) {
    mvl_topo_ell_point(edge, t, p);
    const double own[2] = {a * std::cos(t), b * std::sin(t)};
    mvl_topo_ell_radius_at(edge, own, &radius);
  };
  double current[3], rc;
  pointAt(params[0], current, rc);
  for (size_t k = 1; k < params.size(); ++k) {
    double next[3], rn;
    pointAt(params[k], next, rn);
    // A part too short to matter is skipped without moving current, so the next arc starts from
    // the last point kept.
    if (mvl_topo_same_point(current, next, kTol)) continue;
    // The arc's radius is the geometric mean of the radii of curvature at its ends: 4 and 9 give
    // 6. The negative sign for falling parameters turns the bulge the other way.
    const double radius = std::sqrt(rc * rn) * (t1 < t0 ? -1 : 1);
    double bulge = 0;
    // A chord too long for the arc keeps its vertex, straight.
    if (!mvl_topo_arc_bulge(current, next, radius, &bulge, nullptr)) bulge = 0;
    out->push_back({{current[0], current[1], from[2]}, bulge});
    std::copy(next, next + 3, current);
    rc = rn;
  }
  return 1;
}

int mvl_topo_loop_vertices(const MvlTopoLoop* loop, std::vector<MvlTopoVertex>* out) {
  if (!loop || !loop->handle || !out) return 0;
  const MvlTopoLoopElement* first = *loop->handle;
  const MvlTopoLoopElement* e = first;
  // Each element gives its own start and none gives its end, so the closed polyline repeats no
  // vertex.
  do {
    double s[3], t[3];
    at(e->node, s);
    at(e->next->node, t);
    if (!straight(e) && e->edge->kind == 'E') {
      if (!mvl_topo_ellipse_vertices(e->edge, s, t, e->sweep, out)) return 0;
    } else {
      // A bulge is the tangent of a quarter of the swept angle: a half circle of pi gives 1, and a
      // negative sweep gives a negative bulge.
      out->push_back({{s[0], s[1], s[2]}, straight(e) ? 0.0 : std::tan(e->sweep / 4)});
    }
    e = e->next;
  } while (e != first);
  return 1;
}

int mvl_topo_write_polyline(const MvlTopoLoop* loop, MvlKonturRun* run) {
  std::vector<MvlTopoVertex> vertices;
  const Plane plane;
  if (!plane.ok || !mvl_topo_loop_vertices(loop, &vertices) || vertices.empty()) return 0;
  auto polyline = std::make_unique<KvDbPolyline>();
  if (polyline->setNormal(plane.normalVector()) != Kv::eOk) return 0;
  double elevation = 0;
  for (size_t k = 0; k < vertices.size(); ++k) {
    double own[3];
    if (!plane.own(vertices[k].point, own)) return 0;
    // Polyline vertices are flat, so their height survives only as this one elevation, taken from
    // the last vertex.
    elevation = own[2];
    if (polyline->addVertexAt(static_cast<unsigned>(k), KvGePoint2d(own[0], own[1]), vertices[k].bulge) != Kv::eOk)
      return 0;
  }
  polyline->setElevation(elevation);
  polyline->setClosed(true);
  return add(std::move(polyline), run) ? 1 : 0;
}

int mvl_topo_write_contour(const MvlTopoLoop* loop, MvlKonturRun* run, MvlKonturItem** items, int* count) {
  if (!loop || !loop->handle) return 0;
  const int32_t kind = loop->turning <= 0 ? 1 : 0;
  // Noted before anything is written, so that the item points at the first entity of this contour
  // in the written list.
  const auto start = static_cast<int32_t>(run->written.size());
  const uint32_t flags = run->topo.flags;
  // A polyline holds only lines and circular arcs, so a loop with ellipses goes into one only when
  // the flags allow the approximation. Otherwise every piece becomes its own entity.
  if ((flags & (MVL_KONTUR_NO_ELLIPSES | MVL_KONTUR_ELLIPSES_AS_POLYLINES)) || !hasEllipse(loop)) {
    resbuf rb{};
    if (kvedGetVar("PLINETYPE", &rb) != RTNORM) return 0;
    if (!mvl_topo_write_polyline(loop, run)) return 0;
  } else {
    const Plane plane;
    if (!plane.ok) return 0;
    const MvlTopoLoopElement* first = *loop->handle;
    const MvlTopoLoopElement* e = first;
    do {
      if (!writePiece(e, plane, run)) return 0;
      e = e->next;
    } while (e != first);
  }
  // The item is added only after the whole contour is written; after a failure half-way, pieces
  // already added stay in the written list without one.
  if (items && count) mvl_kontur_items_append(items, count, start, kind);
  return 1;
}

}  // extern "C"
