// Lines, rays, construction lines and lightweight-polyline segments as host geometry.
#include "korvm/geometry/entity_host_geom.h"

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"

namespace {

// Opens a drawing entity by name and turns it into newly allocated host geometry. The shared
// template opens the entity for reading, checks its exact class, fills the matrix (identity when
// null) and hands both to the caller's lambda, which builds the object and gives the result. The
// entity is closed after the lambda returns, so lambdas must not close it or keep its pointer. On
// a 0 result, *out stays unwritten.
template <typename Entity, typename Make>
int toGeom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out, Make make) {
  if (!ent || !out) return 0;
  KvDbObjectId id;
  KvDbEntity* e = nullptr;
  if (kvdbGetObjectId(id, ent) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
  int r = 0;
  // A ray is a construction line too: the classes must match exactly.
  if (e->isA() == Entity::desc()) {
    KvGeMatrix3d m;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m(i, j) = matrix ? matrix[i][j] : (i == j ? 1.0 : 0.0);
    r = make(static_cast<Entity*>(e), m, out);
  }
  e->close();
  return r;
}

}  // namespace

int mvl_line_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out) {
  return toGeom<KvDbLine>(ent, matrix, out, [](KvDbLine* l, const KvGeMatrix3d& m, KvGeEntity3d** o) {
    KvGePoint3d a = m * l->startPoint(), b = m * l->endPoint();
    // Compared after the transformation, so a matrix that flattens the line onto one point also
    // gives 0.
    if (a.isEqualTo(b)) return 0;
    *o = new KvGeLineSeg3d(a, b);
    return 1;
  });
}

int mvl_ray_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out) {
  return toGeom<KvDbRay>(ent, matrix, out, [](KvDbRay* r, const KvGeMatrix3d& m, KvGeEntity3d** o) {
    // A vector takes no translation from the matrix, but it does take scale, so a near-zero length
    // means the matrix collapsed the direction.
    KvGeVector3d d = m * r->unitDir();
    if (d.length() < 1e-12) return 0;
    *o = new KvGeRay3d(m * r->basePoint(), d);
    return 1;
  });
}

int mvl_xline_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out) {
  return toGeom<KvDbXline>(ent, matrix, out, [](KvDbXline* x, const KvGeMatrix3d& m, KvGeEntity3d** o) {
    KvGeVector3d d = m * x->unitDir();
    if (d.length() < 1e-12) return 0;
    *o = new KvGeLine3d(m * x->basePoint(), d);
    return 1;
  });
}

int mvl_lwpline_segment_geom(const kds_name ent, const int* number, KvGeEntity3d** out) {
  if (!number || !out) return 0;
  return toGeom<KvDbPolyline>(ent, nullptr, out, [number](KvDbPolyline* p, const KvGeMatrix3d&, KvGeEntity3d** o) {
    unsigned n = p->numVerts();
    // *out is not written here or for a coincident segment; a caller must null it beforehand to
    // recognise these results.
    if (n == 0) return 1;  // empty
    KvGePoint3d a;
    if (n == 1) {
      if (*number != 1 || p->getPointAt(0, a) != Kv::eOk) return 0;
      *o = new KvGePosition3d(a);
      return 1;
    }
    // Checked before the unsigned subtraction, where 0 would wrap to a huge index; number 3
    // becomes index 2.
    if (*number < 1) return 0;
    const unsigned i = static_cast<unsigned>(*number) - 1;
    switch (p->segType(i)) {
      case KvDbPolyline::kCoincident:
        return 1;
      case KvDbPolyline::kLine: {
        // Owned here until the read succeeds, so a failed read frees it.
        auto line = std::make_unique<KvGeLineSeg3d>();
        if (p->getLineSegAt(i, *line) != Kv::eOk) return 0;
        *o = line.release();
        return 1;
      }
      case KvDbPolyline::kArc: {
        auto arc = std::make_unique<KvGeCircArc3d>();
        if (p->getArcSegAt(i, *arc) != Kv::eOk) return 0;
        *o = arc.release();
        return 1;
      }
      default:
        return 0;
    }
  });
}
