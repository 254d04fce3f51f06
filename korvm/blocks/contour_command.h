// The contour drawing command: an outline of straight and three-point arc segments, each drawn
// at once with the host's LINE or ARC and made a polyline of the drawing's width, joined into
// one polyline at the end.
#pragma once

#include "korvane/db/resbuf.h"

// The circle through three points of a plane, as the arc preview draws it: the arc from start
// to end (radians, counter-clockwise) passes through the middle point.
struct MvlArc3 {
  double centre[2] = {0, 0};
  double radius = 0;
  double start = 0, end = 0;
};

// The arc that starts at a, passes b and ends at c (the preview's current point, picked second
// point and cursor; only x and y are read). False when the three points lie on one line.
bool mvl_klidraw_arc3(const double* a, const double* b, const double* c, MvlArc3& out);

extern "C" {
// Runs the contour dialogue: 1 after drawing (also when the draftsman stopped at the first
// point), 0 on a failure (the segments drawn so far stay).
int mvl_klidraw(void);
// Joins the segment polylines of the set (each of two vertices, in drawing order) into one new
// old-form POLYLINE that starts at start (user system): a segment drawn the other way round is
// turned (its bulge negated, its widths swapped). A closed outline ends at its start point
// without a last vertex. 1, or 0 when an entity cannot be read or made.
int mvl_klidraw_join(const double* start, const kds_name set, int closed);
}
