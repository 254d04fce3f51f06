// Polyline vertices to host curves.
#include "korvm/geometry/vertex_geom.h"

#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ge/kvge_bulge.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/geometry/trans_args.h"

namespace {

// The polyline of the vertex and the vertex before it (for the first vertex of a closed
// polyline, the last one); each opened object is closed by its holder.
template <typename Polyline, typename Vertex>
struct Segment {
  struct Closer {
    void operator()(KvDbObject* o) const {
      if (o) o->close();
    }
  };
  // Declared before the vertex so that it is destroyed after it: members go in reverse order, and
  // the vertex is closed while its polyline is still open.
  std::unique_ptr<Polyline, Closer> polyline;
  std::unique_ptr<Vertex, Closer> previous;

  // True means that both holders are filled. After a failure the polyline may already be held; the
  // destructor closes it, so callers just return.
  bool open(const Vertex* vertex) {
    if (!vertex) return false;
    Polyline* p = nullptr;
    if (kvdbOpenObject(p, vertex->ownerId(), KvDb::kForRead) != Kv::eOk || !p) return false;
    polyline.reset(p);
    std::unique_ptr<KvDbObjectIterator> it(p->vertexIterator());
    if (!it) return false;
    int count = 0;
    for (it->start(); !it->done(); it->step()) ++count;
    if (count < 2 || !it->seek(vertex->objectId())) return false;
    // Steps backwards. With vertices V0, V1, V2 a call for V1 lands on V0; a call for V0 runs off
    // the list, and a closed polyline then gives V2.
    it->step(true);
    if (it->done()) {
      if (!p->isClosed()) return false;
      it->start(false);  // the closing segment starts at the last vertex
    }
    Vertex* v = nullptr;
    if (kvdbOpenObject(v, it->objectId(), KvDb::kForRead) != Kv::eOk || !v) return false;
    previous.reset(v);
    return true;
  }
};

}  // namespace

int Knv2dVertexToGeEntity::toGeEntity(KvGeEntity3d*& out) const {
  out = nullptr;
  Segment<KvDb2dPolyline, KvDb2dVertex> s;
  if (!s.open(m_vertex)) return 0;
  double z = s.polyline->elevation();
  KvGePoint3d a = s.previous->position(), b = m_vertex->position();
  // Both ends take the polyline's elevation, so chord and arc lie in one plane whatever z the
  // vertices carry.
  a.z = b.z = z;
  // A segment's bulge is stored at the vertex where it starts, hence the previous one and not
  // m_vertex.
  double bulge = s.previous->bulge();
  if (a.isEqualTo(b)) return 0;
  // This conversion takes a bulge below 1e-8 in size for a straight segment.
  if (kvgeBulgeIsStraight(bulge, 1e-8)) {
    out = new KvGeLineSeg3d(a, b);
    return 1;
  }
  const KvGePoint2d m = kvgeBulgeMidpoint({a.x, a.y}, {b.x, b.y}, bulge);
  KvGePoint3d mid(m.x, m.y, z);
  if (mid.isEqualTo(a)) return 0;
  // Held by a smart pointer until set succeeds, so points that define no circle free the arc and
  // leave out null.
  auto arc = std::make_unique<KvGeCircArc3d>();
  if (!arc->set(a, mid, b)) return 0;
  out = arc.release();
  return 1;
}

int Knv3dVertexToGeEntity::toGeEntity(KvGeEntity3d*& out) const {
  out = nullptr;
  Segment<KvDb3dPolyline, KvDb3dPolylineVertex> s;
  if (!s.open(m_vertex)) return 0;
  KvGePoint3d a = s.previous->position(), b = m_vertex->position();
  if (a.isEqualTo(b)) return 0;
  out = new KvGeLineSeg3d(a, b);
  return 1;
}

namespace {

// From the object system of a normal (world when null) into the user system.
bool toUser(const KvGePoint3d& p, const KvGeVector3d* normal, KvGePoint3d& out) {
  const double in[3] = {p.x, p.y, p.z};
  double r[3];
  // A copy of the static buffer, so a later call that rewrites the buffer cannot change this
  // argument.
  resbuf from = *mvl_rb_wcs();
  if (normal) {
    const double n[3] = {normal->x, normal->y, normal->z};
    from = *mvl_rb_vector(n);
  }
  if (kvedTrans(in, &from, mvl_rb_ucs(), 0, r) != RTNORM) return false;
  out = KvGePoint3d(r[0], r[1], r[2]);
  return true;
}

bool fromOcs(const KvGePoint3d& p, const KvGeVector3d& normal, KvGePoint3d& world) {
  const double in[3] = {p.x, p.y, p.z}, n[3] = {normal.x, normal.y, normal.z};
  double r[3];
  resbuf from = *mvl_rb_vector(n);
  if (kvedTrans(in, &from, mvl_rb_wcs(), 0, r) != RTNORM) return false;
  world = KvGePoint3d(r[0], r[1], r[2]);
  return true;
}

bool toOcs(const KvGePoint3d& world, const KvGeVector3d& normal, KvGePoint3d& p) {
  const double in[3] = {world.x, world.y, world.z}, n[3] = {normal.x, normal.y, normal.z};
  double r[3];
  resbuf to = *mvl_rb_vector(n);
  if (kvedTrans(in, mvl_rb_wcs(), &to, 0, r) != RTNORM) return false;
  p = KvGePoint3d(r[0], r[1], r[2]);
  return true;
}

}  // namespace

int mvl_vertex_to_geom(const kds_name vertex, const double matrix[4][4], KvGeEntity3d** out) {
  if (!vertex || !out) return 0;
  KvDbObjectId id;
  KvDbVertex* v = nullptr;
  if (kvdbGetObjectId(id, vertex) != Kv::eOk || kvdbOpenObject(v, id, KvDb::kForRead) != Kv::eOk || !v) return 0;
  struct Closer {
    void operator()(KvDbObject* o) const {
      if (o) o->close();
    }
  };
  std::unique_ptr<KvDbVertex, Closer> self(v);
  KvDbPolylineBase* p = nullptr;
  if (kvdbOpenObject(p, v->ownerId(), KvDb::kForRead) != Kv::eOk || !p) return 0;
  std::unique_ptr<KvDbPolylineBase, Closer> poly(p);
  std::unique_ptr<KvDbObjectIterator> it(p->vertexIterator());
  if (!it || !it->seek(v->objectId())) return 0;
  // Steps forwards, unlike Segment::open: here the given vertex starts the segment. With V0, V1,
  // V2 closed, V2 runs off the end and start() brings V0.
  it->step();
  if (it->done()) {
    if (!p->isClosed()) return 0;  // the last vertex of an open polyline
    it->start();
  }
  KvDbVertex* n = nullptr;
  if (kvdbOpenObject(n, it->objectId(), KvDb::kForRead) != Kv::eOk || !n) return 0;
  std::unique_ptr<KvDbVertex, Closer> next(n);

  KvGeMatrix3d m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m(i, j) = matrix ? matrix[i][j] : (i == j ? 1.0 : 0.0);
  KvGePoint3d a = v->position(), b = n->position();
  double bulge = 0;
  KvGeVector3d normal;
  bool planar = false;
  if (auto* p2 = KvDb2dPolyline::cast(p)) {
    planar = true;
    a.z = b.z = p2->elevation();
    if (auto* v2 = KvDb2dVertex::cast(v)) bulge = v2->bulge();
    KvGeVector3d n0 = p2->normal();
    // A matrix that scales by 2 gives a normal of length 2, which is brought back to 1 below; one
    // flattened to almost nothing has no direction left, and the call fails.
    normal = m * n0;
    if (normal.length() < 1e-12) return 0;
    normal = normal * (1.0 / normal.length());
    KvGePoint3d wa, wb;
    // A 2D polyline's points are stored in the system of its normal. They go to the world with the
    // old normal, through the matrix, and back with the new normal, so that the bulge can be
    // applied in the plane of the transformed segment.
    if (!fromOcs(a, n0, wa) || !fromOcs(b, n0, wb) || !toOcs(m * wa, normal, a) || !toOcs(m * wb, normal, b)) return 0;
  } else {
    a = m * a;
    b = m * b;
  }
  const KvGeVector3d* ocs = planar ? &normal : nullptr;
  if (!kvgeBulgeIsStraight(bulge, 0)) {  // an arc whenever the bulge is not 0
    if (a.isEqualTo(b)) return 0;
    // The bulge is worked out in the object system's plane, and the three points go to the user
    // system afterwards. This m is the midpoint and hides the matrix of the same name.
    const KvGePoint2d m = kvgeBulgeMidpoint({a.x, a.y}, {b.x, b.y}, bulge);
    KvGePoint3d mid(m.x, m.y, a.z);
    KvGePoint3d ua, um, ub;
    // The end takes the start's z, so all three points share one plane before they are
    // transformed.
    if (!toUser(a, ocs, ua) || !toUser(mid, ocs, um) || !toUser(KvGePoint3d(b.x, b.y, a.z), ocs, ub)) return 0;
    auto arc = std::make_unique<KvGeCircArc3d>();
    if (!arc->set(ua, um, ub)) return 0;
    *out = arc.release();
    return 1;
  }
  KvGePoint3d ua, ub;
  if (!toUser(a, ocs, ua) || !toUser(b, ocs, ub)) return 0;
  // Success without a curve: the caller must set its pointer to null beforehand to tell this from
  // a new segment.
  if (ua.isEqualTo(ub)) return 1;
  *out = new KvGeLineSeg3d(ua, ub);
  return 1;
}
