// Small geometry services of the input layer: the coordinate-system arguments of kvedTrans,
// result-buffer chains, temporary vector lists, the isometric snap plane, and picked lines,
// rays and construction lines as host geometry.
#pragma once

#include <cstdint>
#include <functional>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge_curves.h"

class KvDbFullSubentPath;

extern "C" {
// Static arguments of kvedTrans (overwritten by the next call where they carry a value): the
// world (0), the user system (1), the display (2), the paper-space display (3), an entity's
// object system, a normal's object system.
resbuf* mvl_rb_wcs(void);
resbuf* mvl_rb_ucs(void);
resbuf* mvl_rb_dcs(void);
resbuf* mvl_rb_psdcs(void);
resbuf* mvl_rb_ename(const kds_name ent);
resbuf* mvl_rb_vector(const double* normal);
// Links chain in front of (prepend) or behind (append) the chain *holder holds; 0 for null.
int mvl_rb_prepend(resbuf** holder, resbuf* chain);
int mvl_rb_append(resbuf** holder, resbuf* chain);
// Draws a vector list (colour entries, then point pairs) as temporary vectors; its leading
// colour entry becomes colour x factor first. mode non-zero: the host's vector-list drawing;
// 0: pair by pair. RTNORM, RTERROR for a malformed list, 0 for a null one. The matrix form
// transforms every point (column convention, translation in the last column).
int mvl_draw_veclist(resbuf* list, int colour, int factor, int mode);
int mvl_draw_veclist_xform(resbuf* list, const double matrix[4][4], int colour, int factor, int mode);
// Adds an arc (centre, radius, angles in radians) as chords and a colour entry -256, each
// prepended (the chain begins with the colour entry).
int mvl_veclist_add_arc(const double* centre, double radius, double start, double end, resbuf** holder);
// SNAPISOPAIR (0 left, 1 top, 2 right) when SNAPSTYL is isometric; -1 otherwise or when a
// variable cannot be read.
int16_t mvl_iso_snap_pair(void);
}

// Adds a curve given by its points at a parameter (pointAt fills x, y, z) from lower over span
// as chords, sixty to a full turn of span but never fewer than thirty nor more than sixty, each
// pair prepended (so they stand last to first), then a colour entry -256 in front. 1; 0 for a
// null holder, a span that is negative or not finite, or a node that cannot be made.
int mvl_veclist_add_chords(double lower, double span, const std::function<void(double, double*)>& pointAt,
                           resbuf** holder);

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
// Picks at the point (user system) with PICKSTYLE 0 and a pick box of pickbox pixels (-1
// keeps PICKBOX; both are written back) and answers the edge picked there: 1 with a new path
// (the caller deletes it) whose ids are the outermost entity, the nested inserts and the picked
// entity, and the graphics marker; 0 when nothing (or no edge) is found there.
int mvl_pick_nested_at(const double* point, const kds_name outer, const resbuf* nested, int pickbox,
                       KvDbFullSubentPath** path, int64_t* marker);
