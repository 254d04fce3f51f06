// Entity lists of plane curves in the XY plane, as the geometry tests hand them to functions
// that take lists (ellipses, lines of a type LINE/RAY/XLINE, circles, arcs).
#pragma once

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"

namespace entity_lists {

inline KvRbChain ellipseList(double cx, double cy, double ax, double ay, double ratio, double start = 0,
                             double end = 6.283185307179586) {
  const double c[3] = {cx, cy, 0}, axis[3] = {ax, ay, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, axis, 40, ratio, 41, start, 42, end, 0));
}
inline KvRbChain lineList(const char* type, double x0, double y0, double x1, double y1) {
  const double p[3] = {x0, y0, 0}, q[3] = {x1, y1, 0};
  return KvRbChain(kvutBuildList(RTDXF0, type, 10, p, 11, q, 0));
}
inline KvRbChain circleList(double cx, double cy, double r) {
  const double c[3] = {cx, cy, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, r, 0));
}
inline KvRbChain arcList(double cx, double cy, double r, double start, double end) {
  const double c[3] = {cx, cy, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ARC", 10, c, 40, r, 50, start, 51, end, 0));
}

}  // namespace entity_lists
