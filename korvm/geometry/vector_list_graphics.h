// Vector lists (colour entries, then point pairs) drawn as temporary vectors, and arcs and
// curves added to them as chords.
#pragma once

#include <functional>

#include "korvane/db/resbuf.h"

extern "C" {
// Draws a vector list as temporary vectors; its leading colour entry becomes colour x factor
// first. mode non-zero: the host's vector-list drawing; 0: pair by pair. RTNORM, RTERROR for a
// malformed list, 0 for a null one. The matrix form transforms every point (column convention,
// translation in the last column).
int mvl_draw_veclist(resbuf* list, int colour, int factor, int mode);
int mvl_draw_veclist_xform(resbuf* list, const double matrix[4][4], int colour, int factor, int mode);
// Adds an arc (centre, radius, angles in radians) as chords and a colour entry -256, each
// prepended (the chain begins with the colour entry).
int mvl_veclist_add_arc(const double* centre, double radius, double start, double end, resbuf** holder);
}

// Adds a curve given by its points at a parameter (pointAt fills x, y, z) from lower over span
// as chords, sixty to a full turn of span but never fewer than thirty nor more than sixty, each
// pair prepended (so they stand last to first), then a colour entry -256 in front. 1; 0 for a
// null holder, a span that is negative or not finite, or a node that cannot be made.
int mvl_veclist_add_chords(double lower, double span, const std::function<void(double, double*)>& pointAt,
                           resbuf** holder);
