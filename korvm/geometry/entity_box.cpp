// Boxes of single entities: the object path (mvl_entbox) and the entity-list path
// (mvl_entbox1).
#include "korvm/geometry/entity_box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstring>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge_outline_extents.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/text_measure.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/geometry/selection_box.h"
#include "korvm/geometry/trans_args.h"
#include "win/kvwin_time.h"

namespace {

constexpr double kEmpty = 1e99;

// ---------------------------------------------------------------- boxes and matrices

struct Box {
  double lo[3] = {kEmpty, kEmpty, 0};
  double hi[3] = {-kEmpty, -kEmpty, 0};
  bool any = false;
  void add(double x, double y) {
    if (x < lo[0]) lo[0] = x;
    if (y < lo[1]) lo[1] = y;
    if (x > hi[0]) hi[0] = x;
    if (y > hi[1]) hi[1] = y;
    any = true;
  }
  void add(const double* p) { add(p[0], p[1]); }
  void add(const KvGePoint3d& p) { add(p.x, p.y); }
  void add(const Box& b) {
    if (!b.any) return;
    add(b.lo);
    add(b.hi);
  }
};

KvGeMatrix3d fromArray(const double* m) {
  KvGeMatrix3d out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.entry[i][j] = m[i * 4 + j];
  return out;
}

resbuf* targetRb(int16_t target) {
  switch (target) {
    case 1: return mvl_rb_ucs();
    case 2: return mvl_rb_dcs();
    default: return mvl_rb_wcs();
  }
}

// World to the target system, translation in the last column.
bool targetMatrix(int16_t target, KvGeMatrix3d& out) {
  if (target < 0 || target > 2) return false;
  if (target == 0) {
    out = KvGeMatrix3d::kIdentity;
    return true;
  }
  double rows[4][4], cols[4][4];
  if (!mvl_transmat(rows, mvl_rb_wcs(), targetRb(target))) return false;
  mvl_transpon_matrix(rows, cols);
  out = fromArray(&cols[0][0]);
  return true;
}

// ---------------------------------------------------------------- entity lists

using mvlgeo::blockNamed;
using mvlgeo::group;
using mvlgeo::isType;
using mvlgeo::pointOf;
using mvlgeo::real;
using mvlgeo::shortOf;

int16_t attmode() {
  int16_t mode = 1;
  if (!mvl_getvar_short("ATTMODE", &mode)) mode = 1;
  return mode;
}

// An ATTRIB or ATTDEF that ATTMODE hides (an ATTDEF inside a block also when not constant).
bool attributeHidden(bool invisible, bool isDefinitionInBlock, bool constant) {
  const int16_t mode = attmode();
  if (mode == 0) return true;
  if (isDefinitionInBlock && !constant) return true;
  return invisible && mode == 1;
}

// ---------------------------------------------------------------- module state

// The references being expanded by the list path, and the transformation of the innermost.
int s_depth = 0;
double s_blockMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

std::vector<KvDbObjectId> s_openBlocks;  // outermost first

// The progress record's clock: true when the measuring is to stop.
bool stepProgress(MvlBoxProgress* p) {
  if (!p) return false;
  if (p->abort) return true;
  ++p->counter;
  if (p->interval > 0 && p->counter % p->interval == 0 && GetTickCount() - p->start >= p->limit) p->abort = 1;
  return p->abort != 0;
}

// ---------------------------------------------------------------- object path

// The text box of a text-like entity in the drawing, its corners through the matrix.
bool textCorners(const KvDbEntity* e, const KvGeMatrix3d& m, int16_t mtext, Box& box) {
  kds_name name;
  if (kvdbGetKdsName(name, e->objectId()) != Kv::eOk) return false;
  KvRbChain list(mvl_entget(name));
  if (!list) return false;
  double corners[4][3];
  MvlTextBoxReq req{list.get(), corners, 0, mtext};
  if (mvl_textbox(&req) != 1) return false;
  for (const double* c : corners) box.add(m * KvGePoint3d(c[0], c[1], c[2]));
  return true;
}

// The extents of the entity's outline through the matrix.
bool outlineExtents(const KvDbEntity* e, const KvGeMatrix3d& m, Box& box) {
  KvGeOutline outline;
  e->addOutline(outline, m);
  KvGePoint3d lo, hi;
  if (!kvgeOutlineExtents(outline, lo, hi)) return false;
  box.add(lo);
  box.add(hi);
  return true;
}

bool proportional(const KvGeVector3d& s) {
  const double tol = 1e-10 * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  return std::fabs(s.x - s.y) <= tol && std::fabs(s.x - s.z) <= tol;
}

// Measures drawing objects under a matrix. Status 0 done, 312 a proxy (nothing added), other
// values end the measuring of the block or polyline at hand.
class ObjectMeasure {
 public:
  ObjectMeasure(int16_t mtext, MvlBoxProgress* progress) : m_mtext(mtext), m_progress(progress) {}

  bool found = false;  // an entity was measured (also an invisible one)

  int entity(const KvDbEntity* e, const KvGeMatrix3d& m, Box& box) {
    const int status = measure(e, m, box);
    stepProgress(m_progress);
    return status;
  }

  // The entities of a block under the matrix (block coordinates relative to its origin).
  int block(KvDbObjectId btr, const KvGeMatrix3d& m, Box& box) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(btr, KvDb::kForRead);
    if (!rec) return 1;
    if (!mvl_box_block_enter(btr)) return 0;  // a block inside itself adds nothing again
    const KvGeMatrix3d full = m * KvGeMatrix3d::translation(KvGePoint3d::kOrigin - rec->origin());
    int status = 0;
    for (const KvDbObjectId& id : rec->entityIds()) {
      if (m_progress && m_progress->abort) break;
      if (id.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> sub(id, KvDb::kForRead);
      if (!sub) continue;
      const int s = entity(sub.get(), full, box);
      if (s != 0 && s != 312) {
        status = s;
        break;
      }
    }
    mvl_box_block_leave(btr);
    return status;
  }

 private:
  int measure(const KvDbEntity* e, const KvGeMatrix3d& m, Box& box) {
    if (e->visibility() == KvDb::kInvisible) {
      found = true;
      return 0;
    }
    if (const auto* ref = KvDbBlockReference::cast(e)) {
      // Only proportionally scaled references are measured; the others count as seen.
      if (!proportional(ref->scaleFactors())) {
        found = true;
        return 0;
      }
      // blockTransform already takes the block's origin off; block() does that itself.
      const KvGeMatrix3d toWorld =
          ref->blockTransform() * KvGeMatrix3d::translation(blockOrigin(ref->blockTableRecord()) - KvGePoint3d::kOrigin);
      block(ref->blockTableRecord(), m * toWorld, box);
      std::unique_ptr<KvDbObjectIterator> it(ref->attributeIterator());
      for (it->start(); !it->done() && !(m_progress && m_progress->abort); it->step()) {
        KvDbObjectPointer<KvDbEntity> attr(it->objectId(), KvDb::kForRead);
        if (attr) entity(attr.get(), m, box);
      }
      return 0;
    }
    if (const auto* def = KvDbAttributeDefinition::cast(e)) {
      found = true;
      if (inLayout(def)) return textCorners(def, m, m_mtext, box) ? 0 : 1;
      if (attributeHidden(def->isInvisible(), true, def->isConstant())) return 0;
      return outlineExtents(def, m, box) ? 0 : 1;
    }
    if (const auto* attr = KvDbAttribute::cast(e)) {
      found = true;
      if (attributeHidden(attr->isInvisible(), false, true)) return 0;
      return outlineExtents(attr, m, box) ? 0 : 1;
    }
    if (KvDbText::cast(e) || KvDbMText::cast(e)) {
      found = true;
      return textCorners(e, m, m_mtext, box) ? 0 : 1;
    }
    if (KvDbFcf::cast(e)) return toleranceCorners(e, m, box);
    if (KvDbProxyEntity::cast(e)) return 312;
    found = true;
    return outlineExtents(e, m, box) ? 0 : 1;
  }

  static KvGePoint3d blockOrigin(KvDbObjectId btr) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(btr, KvDb::kForRead);
    return rec ? rec->origin() : KvGePoint3d::kOrigin;
  }

  static bool inLayout(const KvDbEntity* e) {
    KvDbObjectPointer<KvDbBlockTableRecord> owner(e->blockId(), KvDb::kForRead);
    return !owner || owner->isLayout();
  }

  // A feature control frame by its text: the box of mvl_tolbox in the frame's own system.
  int toleranceCorners(const KvDbEntity* e, const KvGeMatrix3d& m, Box& box) {
    found = true;
    kds_name name;
    if (kvdbGetKdsName(name, e->objectId()) != Kv::eOk) return 1;
    KvRbChain app(kvutBuildList(RTSTR, "KORV", 0));
    KvRbChain list(kvdbEntGetX(name, app.get()));
    if (!list) return 1;
    double hi[3], lo[3];
    if (!mvl_tolbox(list.get(), hi, lo, nullptr)) return 1;
    KvGeMatrix3d ocs = KvGeMatrix3d::kIdentity;
    double n[3] = {0, 0, 1};
    if (pointOf(list.get(), 210, n)) ocs = KvGeMatrix3d::planeToWorld(KvGeVector3d(n[0], n[1], n[2]));
    for (int k = 0; k < 4; ++k)
      box.add(m * (ocs * KvGePoint3d(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], lo[2])));
    return 0;
  }

  int16_t m_mtext;
  MvlBoxProgress* m_progress;
};

// The drawing limits as the box; false when they cannot be read.
bool limits(Box& box) {
  resbuf lo{}, hi{};
  if (kvedGetVar("LIMMIN", &lo) != RTNORM || kvedGetVar("LIMMAX", &hi) != RTNORM) return false;
  box = Box();
  box.add(lo.resval.point);
  box.add(hi.resval.point);
  return true;
}

void writeBox(MvlBoxRequest* r, const Box& box) {
  r->lowerLeft[0] = box.lo[0];
  r->lowerLeft[1] = box.lo[1];
  r->upperRight[0] = box.hi[0];
  r->upperRight[1] = box.hi[1];
  r->lowerLeft[2] = r->upperRight[2] = 0;
}

// The object path's ending: limits when nothing was found and nothing failed.
int16_t finishObject(MvlBoxRequest* r, const ObjectMeasure& measure, int status, Box box) {
  r->found = box.any ? 1 : 0;
  if (!box.any && !measure.found && status == 0 && !limits(box)) return 2;
  writeBox(r, box);
  return 1;
}

// An INSERT list without a name: its block under the list's own transformation.
int16_t insertListBox(MvlBoxRequest* r, const KvGeMatrix3d& m) {
  const resbuf* list = r->elist;
  const resbuf* name = group(list, 2);
  if (!name || !name->resval.str || !*name->resval.str) return 0;
  KvDbObjectId btr;
  if (!blockNamed(name->resval.str, btr)) return 0;
  const double sx = real(list, 41, 1.0), sy = real(list, 42, sx);
  ObjectMeasure measure(r->mtext, r->progress);
  Box box;
  if (std::fabs(sx - sy) > 1e-10 * std::max(std::fabs(sx), std::fabs(sy))) {
    r->found = 0;
    writeBox(r, box);
    return 1;
  }
  double p[3] = {0, 0, 0}, n[3];
  pointOf(list, 10, p);
  KvGeMatrix3d scale;
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = sx;
  KvGeMatrix3d place = KvGeMatrix3d::translation(KvGeVector3d(p[0], p[1], p[2])) * scale *
                       KvGeMatrix3d::rotation(real(list, 50), KvGeVector3d::kZAxis);
  if (pointOf(list, 210, n)) place = KvGeMatrix3d::planeToWorld(KvGeVector3d(n[0], n[1], n[2])) * place;
  const int status = measure.block(btr, m * place, box);
  return finishObject(r, measure, status, box);
}

// ---------------------------------------------------------------- list path

// The system of an entity's normal (group 210), the world without one.
const resbuf* ocsOf(const resbuf* list) {
  const resbuf* n = group(list, 210);
  if (!n) return mvl_rb_wcs();
  return mvl_rb_vector(n->resval.point);
}

// A point from the system of `from` into the target.
void convert(double* p, const resbuf* from, int16_t target) {
  resbuf* to = targetRb(target);
  if (from->restype == RTSHORT && from->resval.i16 == to->resval.i16) return;
  double out[3];
  if (kvedTrans(p, from, to, 0, out) == RTNORM) std::memcpy(p, out, sizeof out);
}
void convertVector(double* v, const resbuf* from, int16_t target) {
  resbuf* to = targetRb(target);
  if (from->restype == RTSHORT && from->resval.i16 == to->resval.i16) return;
  double out[3];
  if (kvedTrans(v, from, to, 1, out) == RTNORM) std::memcpy(v, out, sizeof out);
}

// The arc's box: its ends and the axis directions it passes, seen in the target system.
void arcBox(const double* centreIn, double radius, double start, double end, const resbuf* from, int16_t target,
            Box& box) {
  double c[3], s[3], e[3];
  std::memcpy(c, centreIn, sizeof c);
  kvutPolar(c, start, radius, s);
  kvutPolar(c, end, radius, e);
  convert(c, from, target);
  convert(s, from, target);
  convert(e, from, target);
  // An arc seen from below its plane runs the other way round in the target.
  double z[3] = {0, 0, 1};
  if (from->restype == RT3DPOINT) std::memcpy(z, from->resval.point, sizeof z);
  convertVector(z, mvl_rb_wcs(), target);
  if (z[2] < 0) std::swap(s, e);
  box.add(s);
  box.add(e);
  double a0 = 0, a1 = 0;
  mvl_ang(kvutAngle(c, s), &a0);
  a1 = mvl_posang(a0, kvutAngle(c, e));
  const double half = 1.570796326794897, pi = 3.141592653589793, threeHalf = 4.71238898038469,
               two = 6.283185307179586, fiveHalf = 7.853981633974483, three = 9.42477796076938,
               sevenHalf = 10.99557428756428;
  if ((a0 < half && half < a1) || a1 > fiveHalf) box.add(c[0], c[1] + radius);
  if ((a0 < pi && pi < a1) || a1 > three) box.add(c[0] - radius, c[1]);
  if ((a0 < threeHalf && threeHalf < a1) || a1 > sevenHalf) box.add(c[0], c[1] - radius);
  if (a1 > two) box.add(c[0] + radius, c[1]);
}

// The box of one polyline segment whose points are in the system `from` (the world, or the own
// system of a polyline's normal): the straight segment, or the arc of the bulge, which the arc's
// box sees the right way round also from below.
void segmentBox(const double* start, const double* end, double bulge, const resbuf* from, int16_t target, Box& box) {
  if (bulge == 0) {
    double a[3], b[3];
    std::memcpy(a, start, sizeof a);
    std::memcpy(b, end, sizeof b);
    convert(a, from, target);
    convert(b, from, target);
    box.add(a);
    box.add(b);
    return;
  }
  double centre[3], radius = 0, angle = 0;
  mvl_arcseg(start, end, bulge, centre, &radius, &angle, nullptr);
  // The arc runs counter-clockwise from the start for a positive bulge, else from the end.
  const double a0 = kvutAngle(centre, bulge > 0 ? start : end), a1 = kvutAngle(centre, bulge > 0 ? end : start);
  arcBox(centre, radius, a0, a1, from, target, box);
}

// Points with the bulge of the segment that starts at each.
using Vertices = std::vector<std::pair<std::array<double, 3>, double>>;

// The box of a run of vertices in the system `from`: its segments, the closing one for a closed
// run, a lone vertex as a point.
void verticesBox(const Vertices& vertices, bool closed, const resbuf* from, int16_t target, Box& box) {
  for (size_t i = 0; i + 1 < vertices.size(); ++i)
    segmentBox(vertices[i].first.data(), vertices[i + 1].first.data(), vertices[i].second, from, target, box);
  if (closed && vertices.size() > 1)
    segmentBox(vertices.back().first.data(), vertices.front().first.data(), vertices.back().second, from, target,
               box);
  if (vertices.size() == 1) {
    double p[3];
    std::memcpy(p, vertices[0].first.data(), sizeof p);
    convert(p, from, target);
    box.add(p);
  }
}

// The box of a text list by the measure given (mvl_textbox or mvl_textbox_measured), its corners
// converted from the world into the target system.
void textBox(const resbuf* list, int16_t mtext, int16_t target, Box& box, bool& ok,
             int (*measure)(MvlTextBoxReq*) = mvl_textbox) {
  double corners[4][3];
  MvlTextBoxReq req{const_cast<resbuf*>(list), corners, 0, mtext};
  if (measure(&req) != 1) {
    ok = false;
    return;
  }
  for (double* c : corners) {
    convert(c, mvl_rb_wcs(), target);
    box.add(c);
  }
}

// Where a POLYLINE's vertices lie: a 3D one's in the world, a 2D one's in the own system of its
// normal at the elevation its header's point carries (their own heights are not used).
struct PolylinePlane {
  const resbuf* from;
  bool flat;
  double elevation;
};
PolylinePlane polylinePlane(const resbuf* header) {
  if (shortOf(header, 70) & 8) return {mvl_rb_wcs(), false, 0.0};
  double at[3] = {0, 0, 0};
  pointOf(header, 10, at);
  return {ocsOf(header), true, at[2]};
}

// A POLYLINE at the top: its vertices walked on from its name.
bool polylineWalkBox(const resbuf* header, int16_t target, Box& box) {
  const int16_t flags = shortOf(header, 70);
  if (flags & (16 | 64)) return false;
  const PolylinePlane plane = polylinePlane(header);
  const resbuf* nameRb = group(header, -1);
  if (!nameRb) return false;
  Vertices vertices;
  kds_name at = {nameRb->resval.name[0], nameRb->resval.name[1]}, next;
  while (mvl_entnext(at, next) == 1) {
    if (kvedUsrBrk()) return false;
    KvRbChain v(mvl_entget(next));
    if (!v || !isType(v.get(), "VERTEX")) break;
    at[0] = next[0];
    at[1] = next[1];
    if (shortOf(v.get(), 70) & 16) continue;  // frame control points are not on the curve
    std::array<double, 3> p{};
    pointOf(v.get(), 10, p.data());
    if (plane.flat) p[2] = plane.elevation;
    vertices.push_back({p, real(v.get(), 42)});
  }
  verticesBox(vertices, flags & 1, plane.from, target, box);
  return true;
}

// A POLYLINE inside a block: the converted chain of its lists.
bool polylineChainBox(const resbuf* chain, int16_t target, Box& box) {
  const resbuf* header = chain;
  if (header && header->restype == RTLB) header = header->next;
  const int16_t flags = shortOf(header, 70);
  if (flags & (16 | 64)) return false;
  const PolylinePlane plane = polylinePlane(header);
  Vertices vertices;
  for (int n = 1;; ++n) {
    resbuf* cursor = const_cast<resbuf*>(chain);
    if (mvl_kds_nth(n, &cursor) != 1 || !cursor) break;
    const resbuf* v = cursor->restype == RTLB ? cursor->next : cursor;
    if (!isType(v, "VERTEX")) break;
    if (shortOf(v, 70) & 16) continue;
    std::array<double, 3> p{};
    pointOf(v, 10, p.data());
    if (plane.flat) p[2] = plane.elevation;
    vertices.push_back({p, real(v, 42)});
  }
  verticesBox(vertices, flags & 1, plane.from, target, box);
  return true;
}

}  // namespace

MvlBoxRequest mvl_box_request(const kds_name entity, double* lowerLeft, double* upperRight, int16_t target,
                              int16_t mtext, const double* matrix) {
  MvlBoxRequest r{};
  r.lowerLeft = lowerLeft;
  r.upperRight = upperRight;
  r.ename[0] = entity[0];
  r.ename[1] = entity[1];
  r.target = target;
  r.mtext = mtext;
  r.matrix = matrix;
  return r;
}

bool mvl_box_block_enter(const KvDbObjectId& block) {
  if (std::find(s_openBlocks.begin(), s_openBlocks.end(), block) != s_openBlocks.end()) return false;
  s_openBlocks.push_back(block);
  return true;
}

void mvl_box_block_leave(const KvDbObjectId& block) {
  if (!s_openBlocks.empty() && s_openBlocks.back() == block) s_openBlocks.pop_back();
}

extern "C" void mvl_box_empty(double* lo, double* hi) {
  lo[0] = lo[1] = kEmpty;
  hi[0] = hi[1] = -kEmpty;
  lo[2] = hi[2] = 0;
}

extern "C" void mvl_box_merge(double* lo, double* hi, const double* otherLo, const double* otherHi) {
  for (int k = 0; k < 2; ++k) {
    if (otherLo[k] < lo[k]) lo[k] = otherLo[k];
    if (otherHi[k] > hi[k]) hi[k] = otherHi[k];
  }
}

extern "C" int mvl_box1seg(const double* start, const double* end, double bulge, double* lowerLeft,
                           double* upperRight, int16_t target) {
  Box box;
  segmentBox(start, end, bulge, mvl_rb_wcs(), target, box);
  std::memcpy(lowerLeft, box.lo, sizeof box.lo);
  std::memcpy(upperRight, box.hi, sizeof box.hi);
  return 1;
}

extern "C" int16_t mvl_entbox(MvlBoxRequest* r) {
  if (!r || !r->lowerLeft || !r->upperRight) return 0;
  r->found = 0;
  KvGeMatrix3d m;
  if (r->matrix) m = fromArray(r->matrix);
  else if (!targetMatrix(r->target, m)) return 0;
  kds_name name = {r->ename[0], r->ename[1]};
  if (r->elist) {
    const resbuf* named = group(r->elist, -1);
    if (named) {
      name[0] = named->resval.name[0];
      name[1] = named->resval.name[1];
    } else if (!isType(r->elist, "INSERT")) {
      return mvl_entbox1(r);
    } else {
      return insertListBox(r, m);
    }
  }
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return 0;
  KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForRead);
  if (!entity) return 0;
  ObjectMeasure measure(r->mtext, r->progress);
  Box box;
  const int status = measure.entity(entity.get(), m, box);
  return finishObject(r, measure, status, box);
}

namespace {

// The box of an INSERT or DIMENSION list: its block under the transformation of its path, then
// the attributes that follow it.
int16_t referenceBox(MvlBoxRequest* r, const resbuf* list, Box& box) {
  const resbuf* nameRb = group(list, -1);
  KvRbChain path;
  KvRbAppender out(path);
  if (nameRb) out.append(kvutCopyRb(nameRb))->restype = RTENAME;
  for (const resbuf* rb = r->path; rb; rb = rb->next) out.append(kvutCopyRb(rb));
  if (out.failed()) return 0;
  int16_t code = 0, location = 0;
  mvl_b2e_matreq mr{};
  mr.path = nameRb ? path.get() : r->path;
  mr.blockEntity = nameRb ? nullptr : const_cast<resbuf*>(list);
  mr.errorCode = &code;
  mr.errorLocation = &location;
  if (!mvl_b2e_trafomatbest(&mr)) return code == 7 || code == 8 || code == 13 ? -1 : 0;
  KvGeMatrix3d target;
  if (r->matrix) target = fromArray(r->matrix);
  else if (!targetMatrix(r->target, target)) return 0;
  const KvGeMatrix3d full = target * fromArray(&mr.matrix[0][0]);
  double saved[4][4];
  std::memcpy(saved, s_blockMatrix, sizeof saved);
  std::memcpy(s_blockMatrix, mr.matrix, sizeof saved);
  ++s_depth;
  double fullArray[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) fullArray[i * 4 + j] = full.entry[i][j];
  MvlBlockSizeRequest b{};
  b.nameHolder = nullptr;
  b.insert = const_cast<resbuf*>(list);
  b.target = r->target;
  b.mtext = r->mtext;
  b.matrix = fullArray;
  const int16_t measured = mvl_bloinssiz(&b);
  --s_depth;
  std::memcpy(s_blockMatrix, saved, sizeof saved);
  if (!measured) {
    s_depth = 0;
    return 0;
  }
  if (b.lowerLeft[0] <= b.upperRight[0]) {
    box.add(b.lowerLeft);
    box.add(b.upperRight);
  }
  // The attributes of the reference, up to its SEQEND.
  if (nameRb && shortOf(list, 66) == 1) {
    kds_name at = {nameRb->resval.name[0], nameRb->resval.name[1]}, next;
    while (mvl_entnext(at, next) == 1) {
      KvRbChain a(mvl_entget(next));
      if (!a || !isType(a.get(), "ATTRIB")) break;
      at[0] = next[0];
      at[1] = next[1];
      double lo[3], hi[3];
      MvlBoxRequest ar = mvl_box_request(next, lo, hi, r->target, r->mtext, r->matrix);
      if (mvl_entbox(&ar) && ar.found) {
        box.add(lo);
        box.add(hi);
      }
    }
  }
  return 1;
}

// The "other" kinds: the object itself, through the block's transformation and into the target.
int16_t objectBox(MvlBoxRequest* r, const resbuf* list, Box& box) {
  const resbuf* nameRb = group(list, -1);
  kds_name name = {nameRb ? nameRb->resval.name[0] : r->ename[0], nameRb ? nameRb->resval.name[1] : r->ename[1]};
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return 0;
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  if (!e) return 0;
  KvGeMatrix3d target;
  if (!targetMatrix(r->target, target)) return 0;
  const KvGeMatrix3d m = target * (s_depth > 0 ? fromArray(&s_blockMatrix[0][0]) : KvGeMatrix3d::kIdentity);
  return outlineExtents(e.get(), m, box) ? 1 : 0;
}

}  // namespace

extern "C" int16_t mvl_entbox1(MvlBoxRequest* r) {
  if (!r || !r->lowerLeft || !r->upperRight) return 0;
  r->found = 0;
  KvRbChain owned;
  resbuf* list = r->elist;
  if (!list) {
    owned.reset(mvl_entget(r->ename));
    if (!owned) return 0;
    list = owned.get();
  }
  if (kvedUsrBrk()) {
    s_depth = 0;
    return 0;
  }
  if (shortOf(list, 60) == 1) return 1;
  // Inside a block the list is first carried into the reference's coordinates.
  KvRbChain carried;
  if (s_depth > 0) {
    resbuf* held = kvutCopyChain(list);
    if (!held) return 0;
    int16_t code = 0, location = 0;
    const int done = mvl_b2e_trafo(&held, s_blockMatrix, r->path, &code, &location, 0);
    carried.reset(held);
    if (done == -1) return 1;
    if (done != 1 && code != 13) return 0;
    if (done == 1) list = carried.get()->restype == RTLB ? carried.get()->next : carried.get();
  }
  const int16_t target = r->target;
  const resbuf* ocs = ocsOf(list);
  Box box;
  bool ok = true;
  bool replaces = true;
  double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  if (isType(list, "ARC")) {
    pointOf(list, 10, p);
    arcBox(p, real(list, 40), real(list, 50), real(list, 51), ocs, target, box);
  } else if (isType(list, "CIRCLE")) {
    pointOf(list, 10, p);
    convert(p, ocs, target);
    const double radius = real(list, 40);
    box.add(p[0] - radius, p[1] - radius);
    box.add(p[0] + radius, p[1] + radius);
  } else if (isType(list, "LINE")) {
    pointOf(list, 10, p);
    pointOf(list, 11, q);
    convert(p, mvl_rb_wcs(), target);
    convert(q, mvl_rb_wcs(), target);
    box.add(p);
    box.add(q);
  } else if (isType(list, "ELLIPSE")) {
    // The major axis is a displacement: it keeps its length and turns with the system, but a
    // moved origin does not move it.
    double n[3] = {0, 0, 1};
    pointOf(list, 10, p);
    pointOf(list, 11, q);
    pointOf(list, 210, n);
    const double ratio = real(list, 40, 1.0);
    KvGeVector3d major(q[0], q[1], q[2]), normal(n[0], n[1], n[2]);
    const KvGeVector3d minor = normal.normal().crossProduct(major) * ratio;
    double a[3] = {major.x, major.y, major.z}, b[3] = {minor.x, minor.y, minor.z};
    convert(p, mvl_rb_wcs(), target);
    convertVector(a, mvl_rb_wcs(), target);
    convertVector(b, mvl_rb_wcs(), target);
    const double hx = std::hypot(a[0], b[0]), hy = std::hypot(a[1], b[1]);
    box.add(p[0] - hx, p[1] - hy);
    box.add(p[0] + hx, p[1] + hy);
  } else if (isType(list, "LWPOLYLINE")) {
    // The vertices lie in the own system of the normal, at the elevation.
    const double elevation = real(list, 38);
    Vertices vertices;
    for (const resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype == 10) vertices.push_back({{rb->resval.point[0], rb->resval.point[1], elevation}, 0.0});
      else if (rb->restype == 42 && !vertices.empty()) vertices.back().second = rb->resval.real;
    }
    verticesBox(vertices, shortOf(list, 70) & 1, ocs, target, box);
  } else if (isType(list, "POLYLINE")) {
    ok = s_depth > 0 && carried ? polylineChainBox(carried.get(), target, box) : polylineWalkBox(list, target, box);
  } else if (isType(list, "ATTRIB") || isType(list, "ATTDEF") || isType(list, "TEXT")) {
    const bool invisible = shortOf(list, 70) & 1;
    const bool insideBlock = s_depth > 0 || r->path || r->insert;
    if (isType(list, "ATTRIB") && attributeHidden(invisible, false, true)) return 1;
    if (isType(list, "ATTDEF") && insideBlock && attributeHidden(invisible, true, shortOf(list, 70) & 2)) return 1;
    textBox(list, r->mtext, target, box, ok);
  } else if (isType(list, "MTEXT")) {
    const bool insideBlock = s_depth > 0 || r->path || r->insert;
    if (insideBlock && r->mtext) {
      // The list carried out of the block keeps the block's size groups: a temporary copy gives
      // the size the text has in the reference.
      textBox(list, r->mtext, target, box, ok, mvl_textbox_measured);
      for (const resbuf* rb = r->path; rb; rb = rb->next)
        if (rb->restype == RTENAME) {  // the innermost reference, where the copy was drawn
          kvedRedraw(rb->resval.name, 1);
          break;
        }
    } else {
      textBox(list, r->mtext, target, box, ok);
    }
  } else if (isType(list, "POINT")) {
    pointOf(list, 10, p);
    convert(p, mvl_rb_wcs(), target);
    box.add(p);
  } else if (isType(list, "INSERT") || isType(list, "DIMENSION")) {
    const int16_t done = referenceBox(r, list, box);
    if (done != 1) return done;
  } else if (isType(list, "SOLID") || isType(list, "TRACE") || isType(list, "3DFACE")) {
    const resbuf* from = isType(list, "3DFACE") ? mvl_rb_wcs() : ocs;
    for (int code = 10; code <= 13; ++code)
      if (pointOf(list, code, p)) {
        convert(p, from, target);
        box.add(p);
      }
  } else if (isType(list, "TOLERANCE")) {
    double hi[3], lo[3];
    ok = mvl_tolbox(list, hi, lo, nullptr) == 1;
    if (ok) {
      convert(lo, ocs, target);
      convert(hi, ocs, target);
      box.add(lo);
      box.add(hi);
    }
  } else if (isType(list, "VIEWPORT")) {
    replaces = false;
    pointOf(list, 10, p);
    const double w = real(list, 40) / 2, h = real(list, 41) / 2;
    box.add(p[0] - w, p[1] - h);
    box.add(p[0] + w, p[1] + h);
  } else {
    if (!objectBox(r, list, box)) return 0;
  }
  if (!ok) return 0;
  if (!box.any) return 1;
  if (replaces) {
    writeBox(r, box);
  } else {
    mvl_box_merge(r->lowerLeft, r->upperRight, box.lo, box.hi);
  }
  r->found = 1;
  return 1;
}
