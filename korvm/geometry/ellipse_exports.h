// Intersections of an ellipse, elliptical arc, circle or circular arc given as an entity list
// with a second curve given the same way, and the closest points of two ellipses: the entries
// the product's other modules call. They read the lists into ellipse and line records, reject
// pairs whose boxes lie apart and hand the work to the record routines, or, when neither curve is
// an ellipse, to the line, circle and arc intersections.
//
// Common arguments: the first curve (ARC, CIRCLE or ELLIPSE), the second (ARC, CIRCLE, ELLIPSE,
// LINE, XLINE or RAY), the flag word of the intersections (MVL_INT_KINDS says the kind bits
// are given: MVL_INT_A_CIRCLE, MVL_INT_A_ELLIPSE for the first, MVL_INT_B_* for the second,
// none an arc), the tolerance (the boxes are enlarged by it), a reserved pointer, the result-
// record chain (*info set; null where none results; may be null), the points (room for
// MVL_ELLEXPORT_ROOM) and their count (set to 0 first). Each answers 1 on success, 1 with count
// 0 when the boxes are apart, 0 on failure: MVL_INT_KINDS missing, a kind not taken, a list that
// cannot be read, more points than room.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/geometry/ellipses.h"

// Room the exports need in the caller's point array: two distinct conics share at most 4 points,
// and two arcs of one ellipse at most 4 ends.
constexpr int MVL_ELLEXPORT_ROOM = 4;

extern "C" {

// Works the kinds out from the lists (flags without MVL_INT_KINDS are replaced by the first
// curve's kind) and calls mvl_intellaella or mvl_intellal.
int mvl_intellx(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void* reserved,
                mvl_intell_resinfo** info, double (*points)[3], int* count);
// A curve against an ARC, CIRCLE or ELLIPSE.
int mvl_intellaella(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void* reserved,
                    mvl_intell_resinfo** info, double (*points)[3], int* count);
// A curve against a LINE, XLINE or RAY.
int mvl_intellal(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void* reserved,
                 mvl_intell_resinfo** info, double (*points)[3], int* count);
// As mvl_intellal without the box rejection, every first curve read as an ellipse record; prints
// both enlarged boxes.
int mvl_intelll(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void* reserved,
                mvl_intell_resinfo** info, double (*points)[3], int* count);
// Two ELLIPSE lists: the general intersection within the tolerance.
int mvl_intellell(const resbuf* first, const resbuf* second, double tolerance, void* reserved,
                  mvl_intell_resinfo** info, double (*points)[3], int* count);
// Two ELLIPSE lists: the distance extrema in both normal directions (tolerance 1e-9), as
// mvl_elldist hands them out (new arrays, mvl_free them).
int mvl_intellmindist(const resbuf* first, const resbuf* second, void* reserved, double (**firstPoints)[3],
                      double (**secondPoints)[3], int* count);

}  // extern "C"
