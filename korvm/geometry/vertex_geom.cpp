// Polyline vertices to host curves.
#include "korvm/geometry/vertex_geom.h"

#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"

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
  std::unique_ptr<Polyline, Closer> polyline;
  std::unique_ptr<Vertex, Closer> previous;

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
  a.z = b.z = z;
  double bulge = s.previous->bulge();
  if (a.isEqualTo(b)) return 0;
  if (std::fabs(bulge) < 1e-8) {
    out = new KvGeLineSeg3d(a, b);
    return 1;
  }
  double vx = b.x - a.x, vy = b.y - a.y;
  KvGePoint3d mid(a.x + vx / 2 - bulge / 2 * -vy, a.y + vy / 2 - bulge / 2 * vx, z);
  if (mid.isEqualTo(a)) return 0;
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
