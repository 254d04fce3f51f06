// Where two ellipses or elliptical arcs meet. Two records of one and the same ellipse give the
// ends of their common parts and the pairs across their gaps, explained in result records;
// every other pair goes to the general intersection. From entity lists, the intersection core's
// ellipse partners: an ellipse and a line, a circle or arc, or another ellipse (flags as the
// core's, MVL_INT_KINDS required), for which the dispatchers call them.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/geometry/ellipse_general.h"
#include "korvm/geometry/ellipse_line.h"

extern "C" {

// Two ellipse records within the tolerance. Points (x, y, 0) go to the caller's array (room for
// MVL_ELLINT_ROOM), a point equal within the tolerance to one written not written again. For
// two records of one ellipse the points are the ends of the common parts (a type-0 record each)
// and each gap between the arcs gives a type-2 record whose partner is the gap's first end (a
// point too when the gap is shorter than the tolerance); other pairs make no records. 1 on
// success; 0 on failure (bad record, more points than room), the chain released and *head null.
int mvl_intellaella_struct(const mvl_ell_rec* first, const mvl_ell_rec* second, double tolerance,
                           mvl_intell_resinfo** head, double (*points)[3], int* count);
// Two ELLIPSE lists (room for 4): the number of points; 0 for bad input.
int mvl_intee(const resbuf* ellipseA, const resbuf* ellipseB, double (*out)[3], int32_t flags);
// An ELLIPSE list and an ARC list, or a CIRCLE (or ARC taken whole) with MVL_INT_B_CIRCLE
// (room for 4): the number of points; 0 for bad input.
int mvl_intea(const resbuf* ellipse, const resbuf* arc, double (*out)[3], int32_t flags);

}  // extern "C"

// The points of two ellipse records within the tolerance, found with a quartic in the frame of
// the flatter one after a box pre-test (none when the boxes say the arcs cannot meet); points
// equal within the tolerance once, room for MVL_ELLINT_ROOM. false for a bad record, a singular
// frame or more points than room.
bool mvl_ellell_cut(const mvl_ell_rec& first, const mvl_ell_rec& second, double tolerance, double (*out)[3],
                    int& count);
