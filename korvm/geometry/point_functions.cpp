// Point questions about lines, rays, arcs and polylines (the script functions that ask for
// intersections and points from the command line: point_functions_script.cpp).
#include "korvm/geometry/point_functions.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/polyline_access.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/geometry/entity_intersections.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "korvm/geometry/trans_args.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

using mvlgeo::group;
using mvlgeo::typeOf;

using mvlgeo::pointOf;
using mvlgeo::real;

// A point of an arc's own system into the world (nothing to do for the world's normal).
void ocsToWorld(const resbuf* list, double* p) {
  const resbuf* n = group(list, 210);
  if (!n || (n->resval.point[0] == 0 && n->resval.point[1] == 0 && n->resval.point[2] > 0)) return;
  double w[3];
  if (kvedTrans(p, mvl_rb_vector(n->resval.point), mvl_rb_wcs(), 0, w) == RTNORM) std::memcpy(p, w, sizeof w);
}

// The arc's point at the angle, in the world.
bool arcPoint(const resbuf* arc, double angle, double* out) {
  double centre[3];
  if (!pointOf(arc, 10, centre)) return false;
  kvutPolar(centre, angle, real(arc, 40), out);
  ocsToWorld(arc, out);
  return true;
}

// Start and end of a LINE, RAY or ARC in the world; a RAY has no end (false in hasEnd).
bool ends(const resbuf* list, double* start, double* end, bool* hasEnd) {
  const char* type = typeOf(list);
  *hasEnd = true;
  if (!std::strcmp(type, "LINE")) return pointOf(list, 10, start) && pointOf(list, 11, end);
  if (!std::strcmp(type, "RAY")) {
    *hasEnd = false;
    return pointOf(list, 10, start);
  }
  if (!std::strcmp(type, "ARC")) return arcPoint(list, real(list, 50), start) && arcPoint(list, real(list, 51), end);
  return false;
}

bool same(const double* a, const double* b) { return kvutDistance(a, b) <= mvl_int_tolcoarse; }

}  // namespace

extern "C" int mvl_isep(const double* p, const resbuf* list, int closedTest) {
  if (!p || !list) return 0;
  double start[3], end[3];
  bool hasEnd = false;
  if (!ends(list, start, end, &hasEnd)) return 0;
  if (closedTest && hasEnd && same(start, end)) return 0;
  return same(p, start) || (hasEnd && same(p, end)) ? 1 : 0;
}

extern "C" int mvl_midp(const resbuf* list, double* out) {
  if (!list || !out) return 0;
  const char* type = typeOf(list);
  if (!std::strcmp(type, "LINE")) {
    double a[3], b[3];
    if (!pointOf(list, 10, a) || !pointOf(list, 11, b)) return 0;
    for (int k = 0; k < 3; ++k) out[k] = (a[k] + b[k]) / 2;
    return 1;
  }
  if (!std::strcmp(type, "ARC")) {
    double start = real(list, 50), end = real(list, 51);
    if (end < start) end += kTwoPi;
    return arcPoint(list, (start + end) / 2, out) ? 1 : 0;
  }
  return 0;
}

extern "C" int mvl_plep(const kds_name polyline, double* first, double* last) {
  MvlPlineCursor cursor{};
  if (!polyline || !first || !last || mvl_plinehead(polyline, &cursor) != RTNORM) return 0;
  KvRbChain header(mvl_plineget(&cursor));
  if (!header) return 0;
  const bool closed = (group(header.get(), 70) ? group(header.get(), 70)->resval.i16 : 0) & 1;
  double a[3], b[3];
  bool any = false;
  MvlPlineCursor next{};
  while (mvl_plinenext(&cursor, &next) == RTNORM) {
    cursor = next;
    KvRbChain v(mvl_plineget(&cursor));
    if (!v || std::strcmp(typeOf(v.get()), "VERTEX")) break;
    if (!pointOf(v.get(), 10, any ? b : a)) return 0;
    if (!any) std::memcpy(b, a, sizeof a);
    any = true;
  }
  if (!any) return 0;
  std::memcpy(first, a, sizeof a);
  std::memcpy(last, closed ? a : b, sizeof b);
  return 1;
}

extern "C" int mvl_plmdp(const kds_name entity, double* out) {
  kds_name v1, v2;
  if (!entity || !out || mvl_entnext(entity, v1) != 1) return 0;
  KvRbChain l1(mvl_entget(v1));
  double a[3];
  if (!l1 || std::strcmp(typeOf(l1.get()), "VERTEX") || !pointOf(l1.get(), 10, a)) return 0;
  std::memcpy(out, a, sizeof a);
  if (mvl_entnext(v1, v2) != 1) return 1;
  KvRbChain l2(mvl_entget(v2));
  double b[3];
  if (!l2 || std::strcmp(typeOf(l2.get()), "VERTEX") || !pointOf(l2.get(), 10, b)) return 1;
  const double bulge = real(l1.get(), 42);
  if (bulge != 0) {
    double centre[3], radius = 0, angle = 0;
    mvl_arcseg(a, b, bulge, centre, &radius, &angle, out);
  } else {
    for (int k = 0; k < 3; ++k) out[k] = (a[k] + b[k]) / 2;
  }
  return 1;
}
