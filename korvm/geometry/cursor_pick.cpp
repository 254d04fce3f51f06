// Coordinate-system arguments, chains, vector lists and picked lines as host geometry.
#include "korvm/geometry/cursor_pick.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/input/selection_sets.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

resbuf* staticShort(resbuf& rb, int16_t value) {
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  rb.next = nullptr;
  return &rb;
}

resbuf* lastOf(resbuf* chain) {
  while (chain && chain->next) chain = chain->next;
  return chain;
}

bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }

void pointOf(const resbuf* rb, const double (*m)[4], double* out) {
  double p[3] = {rb->resval.point[0], rb->resval.point[1], rb->restype == RTPOINT ? 0.0 : rb->resval.point[2]};
  if (!m) {
    std::memcpy(out, p, sizeof p);
    return;
  }
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
}

// Pair by pair with the host's single vectors; a colour entry sets colour and highlighting.
int walk(const resbuf* list, const double (*m)[4]) {
  int colour = 7, highlight = 0;
  for (const resbuf* rb = list; rb;) {
    if (rb->restype == RTSHORT) {
      int c = rb->resval.i16;
      highlight = c < 0 ? 1 : 0;
      colour = c < 0 ? (c < -255 ? -1 : -c) : (c > 255 ? -1 : c);
      rb = rb->next;
      continue;
    }
    if (!isPoint(rb) || !isPoint(rb->next)) return RTERROR;
    double a[3], b[3];
    pointOf(rb, m, a);
    pointOf(rb->next, m, b);
    kvedGrDraw(a, b, colour, highlight);
    rb = rb->next->next;
  }
  return RTNORM;
}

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

extern "C" {

resbuf* mvl_rb_wcs(void) {
  static resbuf rb{};
  return staticShort(rb, 0);
}
resbuf* mvl_rb_ucs(void) {
  static resbuf rb{};
  return staticShort(rb, 1);
}
resbuf* mvl_rb_dcs(void) {
  static resbuf rb{};
  return staticShort(rb, 2);
}
resbuf* mvl_rb_psdcs(void) {
  static resbuf rb{};
  return staticShort(rb, 3);
}
resbuf* mvl_rb_ename(const kds_name ent) {
  static resbuf rb{};
  rb.restype = RTENAME;
  rb.resval.name[0] = ent ? ent[0] : 0;
  rb.resval.name[1] = ent ? ent[1] : 0;
  return &rb;
}
resbuf* mvl_rb_vector(const double* normal) {
  static resbuf rb{};
  rb.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) rb.resval.point[i] = normal ? normal[i] : 0.0;
  return &rb;
}

int mvl_rb_prepend(resbuf** holder, resbuf* chain) {
  if (!holder || !chain) return 0;
  lastOf(chain)->next = *holder;
  *holder = chain;
  return 1;
}

int mvl_rb_append(resbuf** holder, resbuf* chain) {
  if (!holder || !chain) return 0;
  if (*holder) lastOf(*holder)->next = chain;
  else *holder = chain;
  return 1;
}

int mvl_draw_veclist(resbuf* list, int colour, int factor, int mode) {
  return mvl_draw_veclist_xform(list, nullptr, colour, factor, mode);
}

int mvl_draw_veclist_xform(resbuf* list, const double matrix[4][4], int colour, int factor, int mode) {
  if (!list) return 0;
  list->resval.i16 = static_cast<int16_t>(colour * factor);
  if (mode) return kvedGrVecs(list, matrix);
  return walk(list, matrix);
}

int mvl_veclist_add_arc(const double* centre, double radius, double start, double end, resbuf** holder) {
  if (!centre || !holder) return 0;
  double sweep = end - start;
  if (sweep < 0) sweep += 2 * kPi;
  return mvl_veclist_add_chords(start, sweep, [&](double angle, double* p) {
    kvutPolar(centre, angle, radius, p);
    p[2] = centre[2];
  }, holder);
}

int16_t mvl_iso_snap_pair(void) {
  resbuf style{}, pair{};
  if (kvedGetVar("SNAPSTYL", &style) != RTNORM || style.restype != RTSHORT || style.resval.i16 == 0) return -1;
  if (kvedGetVar("SNAPISOPAIR", &pair) != RTNORM || pair.restype != RTSHORT) return -1;
  return pair.resval.i16;
}

}  // extern "C"

int mvl_veclist_add_chords(double lower, double span, const std::function<void(double, double*)>& pointAt,
                           resbuf** holder) {
  if (!holder || !std::isfinite(lower) || !std::isfinite(span) || span < 0) return 0;
  // Sixty chords to a full turn, never fewer than thirty even for a short piece; a span that
  // misses a whole number of sixtieths by rounding alone counts as that number.
  const int count = std::clamp(static_cast<int>(span * 60 / (2 * kPi) + 1e-9), 30, 60);
  const double step = span / count;
  for (int i = 0; i < count; ++i) {
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    pointAt(lower + i * step, a);
    pointAt(lower + (i + 1) * step, b);
    resbuf* pair = kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, 0);
    if (!pair) return 0;
    mvl_rb_prepend(holder, pair);
  }
  resbuf* colour = kvutBuildList(RTSHORT, -256, 0);
  return colour ? mvl_rb_prepend(holder, colour) : 0;
}

int mvl_line_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out) {
  return toGeom<KvDbLine>(ent, matrix, out, [](KvDbLine* l, const KvGeMatrix3d& m, KvGeEntity3d** o) {
    KvGePoint3d a = m * l->startPoint(), b = m * l->endPoint();
    if (a.isEqualTo(b)) return 0;
    *o = new KvGeLineSeg3d(a, b);
    return 1;
  });
}

int mvl_ray_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out) {
  return toGeom<KvDbRay>(ent, matrix, out, [](KvDbRay* r, const KvGeMatrix3d& m, KvGeEntity3d** o) {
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
    if (n == 0) return 1;  // empty
    KvGePoint3d a;
    if (n == 1) {
      if (*number != 1 || p->getPointAt(0, a) != Kv::eOk) return 0;
      *o = new KvGePosition3d(a);
      return 1;
    }
    if (*number < 1) return 0;
    const unsigned i = static_cast<unsigned>(*number) - 1;
    switch (p->segType(i)) {
      case KvDbPolyline::kCoincident:
        return 1;
      case KvDbPolyline::kLine: {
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

namespace {

// Sets a 16-bit variable for the time of a scope (value -1: left alone).
struct ShortFor {
  const char* name;
  resbuf old{};
  bool restore = false;
  ShortFor(const char* n, int value) : name(n) {
    if (value == -1 || kvedGetVar(n, &old) != RTNORM) return;
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.i16 = static_cast<int16_t>(value);
    restore = kvedSetVar(n, &v) == RTNORM;
  }
  ~ShortFor() {
    if (restore) kvedSetVar(name, &old);
  }
};

}  // namespace

int mvl_pick_nested_at(const double* point, const kds_name outer, const resbuf* nested, int pickbox,
                       KvDbFullSubentPath** path, int64_t* marker) {
  if (!point || !path) return 0;
  kds_name ss = {0, 0};
  {
    ShortFor style("PICKSTYLE", 0), box("PICKBOX", pickbox);
    if (kvedSSGet(nullptr, point, nullptr, nullptr, ss) != RTNORM) return 0;
  }
  resbuf* how = nullptr;
  int r = kvedSSNameX(&how, ss, 0, 0);
  KvRbChain keep(how);
  mvl_ssfree(ss);
  if (r != RTNORM) return 0;
  // (method ename marker (0 point)): the picked entity, its marker and where the pick went.
  kds_name picked = {0, 0};
  int64_t mark = 0;
  double at[3] = {point[0], point[1], point[2]};
  for (const resbuf* rb = how; rb; rb = rb->next) {
    if (rb->restype == RTENAME && !picked[0]) {
      picked[0] = rb->resval.name[0];
      picked[1] = rb->resval.name[1];
      if (rb->next && rb->next->restype == RTSHORT) mark = rb->next->resval.i16;
    }
    if (rb->restype == RT3DPOINT) std::memcpy(at, rb->resval.point, sizeof at);
  }
  std::vector<KvDbObjectId> stack;
  KvDbObjectId id;
  if (outer && outer[0] && kvdbGetObjectId(id, outer) == Kv::eOk) stack.push_back(id);
  for (const resbuf* rb = nested; rb && rb->restype == RTENAME; rb = rb->next)
    if (kvdbGetObjectId(id, rb->resval.name) == Kv::eOk) stack.push_back(id);
  KvDbEntity* e = nullptr;
  if (kvdbGetObjectId(id, picked) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
  double w[3];
  kvdbUcs2Wcs(at, w, 0);
  int count = 0;
  KvDbFullSubentPath* paths = nullptr;
  Kv::ErrorStatus es = e->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, mark, KvGePoint3d(w[0], w[1], w[2]),
                                                   KvGeMatrix3d::kIdentity, count, paths);
  e->close();
  std::unique_ptr<KvDbFullSubentPath[]> own(paths);
  if (es != Kv::eOk || count < 1) return 0;
  for (const KvDbObjectId& p : paths[0].objectIds())
    if (stack.empty() || !(stack.back() == p)) stack.push_back(p);
  *path = new KvDbFullSubentPath(stack, paths[0].subentId());
  if (marker) *marker = mark;
  return 1;
}
