// Intersections of two entities in their common plane, polyline walks, and the segment, line and
// ray shortcuts. The entities are brought into the plane (common_plane.cpp), the matching routine
// of the intersection core or of the ellipse units runs there, and the points go back to world
// coordinates.
#include "korvm/geometry/entity_intersections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/ellipses.h"
#include "korvm/geometry/entity_intersections_internal.h"
#include "korvm/geometry/intersect_lines_circles.h"

using mvl_int::Frame;
using mvl_int::Operand;
using mvl_int::V3;
using mvl_int::Vertex;

namespace {

constexpr int kDirectRoom = 4;
constexpr int kGrowStep = 32;

// The result storage: the buffer of direct pairs and the growing array of the walks.
double g_direct[kDirectRoom][3];
double (*g_walk)[3] = nullptr;
int g_walkCount = 0;
int g_walkSize = 0;
double (*g_points)[3] = g_direct;
int g_count = 0;

bool appendWalk(const double (*points)[3], int n) {
  if (g_walkCount + n > g_walkSize) {
    int size = g_walkSize;
    while (size < g_walkCount + n) size += kGrowStep;
    auto* grown = static_cast<double(*)[3]>(std::realloc(g_walk, sizeof(double[3]) * static_cast<size_t>(size)));
    if (!grown) return false;
    g_walk = grown;
    g_walkSize = size;
  }
  std::memcpy(g_walk[g_walkCount], points, sizeof(double[3]) * static_cast<size_t>(n));
  g_walkCount += n;
  return true;
}

// A LINE and an ARC list that a segment is written into; made on first use and kept.
struct SegmentLists {
  KvRbChain line, arc;
  bool ready() {
    if (!line || !arc) {
      const double o[3] = {0, 0, 0};
      line.reset(kvutBuildList(RTDXF0, "LINE", 10, o, 11, o, RTNONE));
      arc.reset(kvutBuildList(RTDXF0, "ARC", 10, o, 40, 1.0, 50, 0.0, 51, 0.0, RTNONE));
    }
    return line && arc;
  }
  // The segment's list: the LINE list for bulge 0, else the ARC list.
  resbuf* put(const double* start, const double* end, double bulge) {
    MvlPokeRecord r{start, end, bulge, arc.get(), line.get()};
    return mvl_poke_rb(&r);
  }
};

// Pairs 0 and 1 alternate between a walk and the walk nested in it; 2 and 3 are the two segments
// of mvl_int2seg.
SegmentLists g_lists[4];

int32_t lineBitFirst(int kind) { return kind == 3 ? MVL_INT_A_LINE : kind == 5 ? MVL_INT_A_XLINE : kind == 6 ? MVL_INT_A_RAY : 0; }
int32_t lineBitSecond(int kind) { return lineBitFirst(kind) << MVL_INT_B_SHIFT; }
bool isLine(int kind) { return lineBitFirst(kind) != 0; }

// A segment against a partner list of the kind, in the XY plane. The partner keeps its own line
// kind: the group 11 of a ray or construction line is a direction.
int segmentWith(SegmentLists& lists, const double* start, const double* end, double bulge, const resbuf* partner,
                int kind, int32_t extra, double (*out)[3], double* centre, double* radius) {
  const int32_t f = MVL_INT_KINDS | extra;
  const resbuf* seg = lists.put(start, end, bulge);
  if (!seg) return 0;
  int n = 0;
  if (bulge == 0) {
    switch (kind) {
      case 1: n = mvl_intal(partner, seg, out, f | MVL_INT_B_LINE); break;
      case 2: n = mvl_intcl(partner, seg, out, f | MVL_INT_B_LINE); break;
      case 3:
      case 5:
      case 6: n = mvl_intll(partner, seg, out, f | lineBitFirst(kind) | MVL_INT_B_LINE); break;
      case 9: n = mvl_intell(partner, seg, out, f | MVL_INT_B_LINE); break;
      default: return 0;
    }
  } else {
    switch (kind) {
      case 1: n = mvl_intaa(seg, partner, out, f); break;
      case 2: n = mvl_intac(seg, partner, out, f); break;
      case 3:
      case 5:
      case 6: n = mvl_intal(seg, partner, out, f | lineBitSecond(kind)); break;
      case 9: n = mvl_intea(partner, seg, out, f); break;
      default: return 0;
    }
    if (centre) std::memcpy(centre, mvl_entassoc(10, const_cast<resbuf*>(seg))->resval.point, 3 * sizeof(double));
    if (radius) *radius = mvl_entassoc(40, const_cast<resbuf*>(seg))->resval.real;
  }
  return n < 0 ? 0 : n;
}

using Box = std::array<double, 4>;

// What a walked segment meets: a list of a kind, or a polyline walked in turn.
struct Partner {
  const resbuf* list = nullptr;
  int kind = 0;
  const Operand* polyline = nullptr;
  // A segment of an outer walk, straight: its points (the line routine without a list).
  const double* start = nullptr;
  const double* end = nullptr;
  Box box{};  // a straight outer segment's, widened
};

// A segment's box, widened by what the line routine accepts beyond its ends: the coarse
// tolerance as a fraction of its length, plus the tolerance itself on the outer segment's.
// Two straight segments whose widened boxes are apart have no point in common, so the line
// routine need not be asked; an arc segment's box holds everything.
Box segmentBox(const Vertex& a, const Vertex& b, double extra) {
  if (a.bulge != 0) return {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
  const double w = mvl_int_tolcoarse * (extra + std::fabs(b.p.x - a.p.x) + std::fabs(b.p.y - a.p.y));
  return {std::min(a.p.x, b.p.x) - w, std::min(a.p.y, b.p.y) - w, std::max(a.p.x, b.p.x) + w,
          std::max(a.p.y, b.p.y) + w};
}

bool apart(const Box& a, const Box& b) { return a[2] < b[0] || a[0] > b[2] || a[3] < b[1] || a[1] > b[3]; }

bool walk(const Operand& poly, const Partner& partner, int level, int32_t extra);

// One segment of the walk against the partner; false when the points cannot be kept.
bool walkSegment(const Operand& poly, size_t i, const Partner& partner, int level, int32_t extra) {
  SegmentLists& lists = g_lists[level];
  const Vertex& a = poly.vertices[i];
  const Vertex& b = poly.vertices[(i + 1) % poly.vertices.size()];
  const double s[3] = {a.p.x, a.p.y, a.p.z}, e[3] = {b.p.x, b.p.y, b.p.z};
  if (partner.polyline) {
    // The other polyline against this segment, as a LINE or an ARC.
    Partner outer;
    outer.kind = a.bulge == 0 ? 3 : 1;
    if (a.bulge == 0) {
      outer.start = s;
      outer.end = e;
      outer.box = segmentBox(a, b, 1);
    } else {
      outer.list = lists.put(s, e, a.bulge);
    }
    return walk(*partner.polyline, outer, level + 1, extra);
  }
  double out[kDirectRoom][3];
  int k;
  if (partner.start && a.bulge == 0) {
    // Two straight segments: the line routine on the points, as the list form would read them.
    k = mvl_intlli(partner.start, partner.end, s, e, MVL_INT_KINDS | extra | MVL_INT_A_LINE | MVL_INT_B_LINE, out);
  } else if (partner.start) {
    resbuf* line = g_lists[level - 1].put(partner.start, partner.end, 0);
    k = segmentWith(lists, s, e, a.bulge, line, 3, extra, out, nullptr, nullptr);
  } else {
    k = segmentWith(lists, s, e, a.bulge, partner.list, partner.kind, extra, out, nullptr, nullptr);
  }
  return k <= 0 || appendWalk(out, k);
}

bool walk(const Operand& poly, const Partner& partner, int level, int32_t extra) {
  const size_t n = poly.vertices.size();
  if (poly.mesh || n < 2) return true;
  const size_t segments = poly.closed ? n : n - 1;
  if (!partner.start) {
    for (size_t i = 0; i < segments; ++i)
      if (!walkSegment(poly, i, partner, level, extra)) return false;
    return true;
  }
  // Against a straight segment of an outer walk: each pair is looked at through the boxes first.
  if (poly.boxes.size() != segments) {
    poly.boxes.clear();
    for (size_t i = 0; i < segments; ++i) poly.boxes.push_back(segmentBox(poly.vertices[i], poly.vertices[(i + 1) % n], 0));
  }
  const Box* boxes = poly.boxes.data();
  for (size_t i = 0; i < segments; ++i)
    if (!apart(boxes[i], partner.box) && !walkSegment(poly, i, partner, level, extra)) return false;
  return true;
}

// The direct pairs, by the kinds of the two (line kinds counted as LINE).
int direct(const Operand& a, const Operand& b, int32_t extra) {
  const int fa = isLine(a.kind) ? 3 : a.kind, fb = isLine(b.kind) ? 3 : b.kind;
  const int32_t f = MVL_INT_KINDS | extra | lineBitFirst(a.kind) | lineBitSecond(b.kind);
  const int32_t moved = (f & ~MVL_INT_A_FIELD) | ((f & MVL_INT_A_FIELD) << MVL_INT_B_SHIFT);
  const resbuf* A = a.list;
  const resbuf* B = b.list;
  double(*out)[3] = g_direct;
  int n = 0;
  switch (fb * 16 + fa) {
    case 1 * 16 + 1: n = mvl_intaa(A, B, out, f); break;
    case 1 * 16 + 2: n = mvl_intac(B, A, out, f); break;
    case 1 * 16 + 3: n = mvl_intal(B, A, out, moved); break;
    case 1 * 16 + 9: n = mvl_intea(A, B, out, f); break;
    case 2 * 16 + 1: n = mvl_intac(A, B, out, f); break;
    case 2 * 16 + 2: n = mvl_intcc(A, B, out, f); break;
    case 2 * 16 + 3: n = mvl_intcl(B, A, out, moved); break;
    case 2 * 16 + 9: n = mvl_intea(A, B, out, f | MVL_INT_B_CIRCLE); break;
    case 3 * 16 + 1: n = mvl_intal(A, B, out, f); break;
    case 3 * 16 + 2: n = mvl_intcl(A, B, out, f); break;
    case 3 * 16 + 3: n = mvl_intll(A, B, out, f); break;
    case 3 * 16 + 9: n = mvl_intell(A, B, out, f); break;
    case 9 * 16 + 1: n = mvl_intea(B, A, out, f); break;
    case 9 * 16 + 2: n = mvl_intea(B, A, out, f | MVL_INT_B_CIRCLE); break;
    case 9 * 16 + 3: n = mvl_intell(B, A, out, moved); break;
    case 9 * 16 + 9: n = mvl_intee(A, B, out, f); break;
    default: return -1;
  }
  return n < 0 ? 0 : n;
}

bool listsReady() {
  for (SegmentLists& l : g_lists)
    if (!l.ready()) return false;
  return true;
}

int16_t intepl(MvlIntRequest* request) {
  request->count = 0;
  request->points = g_direct;
  g_points = g_direct;
  g_count = 0;
  g_walkCount = 0;
  Operand a, b;
  if (!mvl_int::readOperand(a, request->ent1, request->list1) ||
      !mvl_int::readOperand(b, request->ent2, request->list2))
    return 0;
  Frame frame;
  if (!mvl_int::commonPlane(a, b, frame)) return 1;
  const bool change = mvl_int::needsChange(a, frame) || mvl_int::needsChange(b, frame);
  if (!mvl_int::bringIntoPlane(a, frame) || !mvl_int::bringIntoPlane(b, frame) || !listsReady()) return 0;

  int n = 0;
  if (a.isPolyline() || b.isPolyline()) {
    const Operand& walked = a.isPolyline() ? a : b;
    const Operand& other = a.isPolyline() ? b : a;
    Partner partner;
    if (other.isPolyline()) partner.polyline = &other;
    partner.list = other.list;
    partner.kind = other.kind;
    if (!walk(walked, partner, 0, request->flags)) g_walkCount = 0;
    if (request->removeDuplicates) mvl_int_rm_consecutive(g_walk, &g_walkCount);
    g_points = g_walk;
    n = g_walkCount;
  } else {
    n = direct(a, b, request->flags);
    if (n < 0) return 0;
  }
  if (change) {
    for (int i = 0; i < n; ++i) {
      const V3 w = frame.fromPlane({g_points[i][0], g_points[i][1], 0});
      g_points[i][0] = w.x;
      g_points[i][1] = w.y;
      g_points[i][2] = w.z;
    }
  }
  g_count = n;
  request->points = g_points;
  request->count = n;
  return 1;
}

}  // namespace

extern "C" {

resbuf* mvl_int_entget(const kds_name name) {
  if (!name || (name[0] == 0 && name[1] == 0)) return nullptr;
  if (resbuf* list = mvl_entget(name)) return list;
  // An erased entity the reader refuses: brought back for the read and erased again.
  int erased = 0;
  if (mvl_ele_is_erased(name, &erased) != 1 || !erased || kvdbEntDel(name) != RTNORM) return nullptr;
  resbuf* list = mvl_entget(name);
  kvdbEntDel(name);
  return list;
}

double (*mvl_int_results(int* count))[3] {
  if (count) *count = g_count;
  return g_points;
}

int mvl_int_rm_consecutive(double (*points)[3], int* count) {
  if (!points || !count || *count < 2) return 1;
  const double tol = mvl_int_tolcoarse;
  int kept = 1;
  for (int i = 1; i < *count; ++i) {
    const double* last = points[kept - 1];
    if (std::fabs(points[i][0] - last[0]) < tol && std::fabs(points[i][1] - last[1]) < tol &&
        std::fabs(points[i][2] - last[2]) < tol)
      continue;
    if (kept != i) std::memcpy(points[kept], points[i], sizeof(double[3]));
    ++kept;
  }
  *count = kept;
  return 1;
}

int16_t mvl_intepl(MvlIntRequest* request) {
  if (!request) return 0;
  try {
    return intepl(request);
  } catch (...) {
    request->count = 0;
    return 0;
  }
}

int mvl_intent_world(const resbuf* entityA, const resbuf* entityB, double (*out)[3]) {
  if (!entityA || !entityB || !out) return 0;
  try {
    Operand a, b;
    if (!mvl_int::readOperand(a, nullptr, entityA) || !mvl_int::readOperand(b, nullptr, entityB) || a.isPolyline() ||
        b.isPolyline())
      return 0;
    if (!mvl_int::levelInWorld(a) || !mvl_int::levelInWorld(b)) {
      MvlIntRequest r{{0, 0}, const_cast<resbuf*>(entityA), {0, 0}, const_cast<resbuf*>(entityB), 1, nullptr, 0, 0};
      if (!intepl(&r)) return 0;
      const int n = std::min(r.count, kDirectRoom);
      std::memcpy(out, r.points, sizeof(double[3]) * static_cast<size_t>(n));
      return n;
    }
    const Frame world;
    if (!mvl_int::bringIntoPlane(a, world) || !mvl_int::bringIntoPlane(b, world)) return 0;
    return mvl_intent(a.list, b.list, out);
  } catch (...) {
    return 0;
  }
}

int mvl_intel(const double* point1, const double* point2, const kds_name entity, int removeDuplicates) {
  if (!point1 || !point2) return 0;
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, point1, 11, point2, RTNONE));
  if (!line) return 0;
  MvlIntRequest r{{0, 0}, line.get(), {entity ? entity[0] : 0, entity ? entity[1] : 0}, nullptr,
                  static_cast<int16_t>(removeDuplicates), nullptr, 0, 0};
  return mvl_intepl(&r) ? r.count : 0;
}

int mvl_intelray(const double* base, const double* direction, const kds_name entity, int removeDuplicates,
                 int* count) {
  if (count) *count = 0;
  if (!base || !direction) return 0;
  KvRbChain ray(kvutBuildList(RTDXF0, "RAY", 10, base, 11, direction, RTNONE));
  if (!ray) return 0;
  MvlIntRequest r{{0, 0}, ray.get(), {entity ? entity[0] : 0, entity ? entity[1] : 0}, nullptr,
                  static_cast<int16_t>(removeDuplicates), nullptr, 0, 0};
  const int16_t status = mvl_intepl(&r);
  int n = r.count;
  const double tol = 0.1 * mvl_int_tolcoarse;
  for (int i = 0; i < r.count; ++i)
    if (std::fabs(r.points[i][0] - base[0]) < tol && std::fabs(r.points[i][1] - base[1]) < tol &&
        std::fabs(r.points[i][2] - base[2]) < tol) {
      n = -n;
      break;
    }
  if (count) *count = n;
  return status;
}

int mvl_int1seg(const double* start, const double* end, double bulge, const resbuf* partner, int partnerKind,
                double (*out)[3], double* centre, double* radius) {
  if (!start || !end || !partner || !out || !std::isfinite(bulge) || !g_lists[0].ready()) return 0;
  try {
    return segmentWith(g_lists[0], start, end, bulge, partner, partnerKind, 0, out, centre, radius);
  } catch (...) {
    return 0;
  }
}

int mvl_int2seg(const double* start1, const double* end1, double bulge1, const double* start2, const double* end2,
                double bulge2, double (*out)[3]) {
  if (!start1 || !end1 || !start2 || !end2 || !out || !std::isfinite(bulge1) || !std::isfinite(bulge2) ||
      !g_lists[2].ready() || !g_lists[3].ready())
    return 0;
  const resbuf* first = g_lists[2].put(start1, end1, bulge1);
  const resbuf* second = g_lists[3].put(start2, end2, bulge2);
  if (!first || !second) return 0;
  const int n = mvl_intent(first, second, out);
  return n < 0 ? 0 : n;
}

}  // extern "C"
