// Small point questions about lines, rays, arcs and polylines: whether a point is an end point,
// the midpoint of a line or arc, the first and last point of a polyline and the midpoint of one
// polyline segment. Arc points are answered in the world system (an arc's own system comes from
// its normal, group 210).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {

// 1 when the point coincides (coarse intersection tolerance) with the start point of the LINE,
// RAY or ARC, or with the end point of the LINE or ARC; 0 otherwise and for other kinds. With
// closedTest set a LINE or ARC whose start and end coincide answers 0.
int mvl_isep(const double* point, const resbuf* list, int closedTest);
// 1 with the midpoint of the LINE (mean of its end points) or ARC (the point at the mean of its
// angles); 0 for other kinds.
int mvl_midp(const resbuf* list, double* out);
// 1 with the first vertex and the last one (the first again for a closed polyline) of an
// old-style or lightweight polyline; 0 with both points untouched for anything else.
int mvl_plep(const kds_name polyline, double* first, double* last);
// The segment that starts at the VERTEX after the entity: out becomes that vertex's point, and
// when a VERTEX follows it too, the segment's midpoint (on the arc for a bulged segment). Out
// stays as it was when no VERTEX follows the entity. 1 when out was set, else 0.
int mvl_plmdp(const kds_name entity, double* out);

}  // extern "C"
