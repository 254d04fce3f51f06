// Temporary graphics for the add-on's other modules: lines and curves gathered into one vector
// list (a colour entry -256, then pairs of 3D points, each primitive linked in front of the list
// held) and drawn without creating entities. The caller owns the list and releases it with
// kvutRelRb.
#pragma once

#include "korvane/db/resbuf.h"

class KvGeCurve3d;

extern "C" {
// Links {RTSHORT -256} {RT3DPOINT start} {RT3DPOINT end} in front of *list. 1, also when the
// nodes cannot be made (the list is then unchanged); 0 for a null argument.
int mvl_line_drawrb(const double* start, const double* end, resbuf** list);
// Links the bounded curve's chords in front of *list (sixty to a full turn of its parameter
// span, at least thirty, at most sixty; they stand last to first), then a colour entry -256 in
// front of them. 1, also when the curve is unbounded (nothing is added) or a node cannot be
// made; 0 for a null argument.
int mvl_ellipse_drawrb(const KvGeCurve3d* curve, resbuf** list);
// Draws the list as temporary vectors: colour x factor becomes the value of its first node;
// mode non-zero draws it in one call, 0 segment by segment. 1 whatever the drawing did.
int mvl_draw_rb(resbuf* list, int colour, int factor, int mode);
}
