// Lines, rays, construction lines and lightweight-polyline segments as host geometry.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge_curves.h"

// A LINE, RAY or XLINE as new host geometry (the caller deletes it), transformed by the matrix
// (column convention): 1, or 0 for another entity or a line whose ends coincide.
int mvl_line_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out);
int mvl_ray_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out);
int mvl_xline_to_geom(const kds_name ent, const double matrix[4][4], KvGeEntity3d** out);
// Segment *number (1-based) of a lightweight polyline as new host geometry in the world (the
// caller deletes it): a line segment, a circular arc (bulge), or a position (a polyline of one
// vertex). 1 with no object for a segment whose ends coincide or a polyline without vertices;
// 0 for another entity or a number outside the polyline.
int mvl_lwpline_segment_geom(const kds_name ent, const int* number, KvGeEntity3d** out);
