// Pairs of points, one on each of two ellipses or elliptical arcs, whose connecting segment is
// normal to both curves: the locally closest points of disjoint ellipses, of an ellipse inside
// another, and the touching points of tangent ellipses. Both curves are mapped into a frame in
// which the first is the unit circle and the second axis-parallel; a pair is then one angle (the
// direction of the first curve's normal), and the distance as a function of it is searched for
// its minima by stepping, bracketing and golden sections. Two circles are answered in closed
// form. The engine keeps its set-up between the steps of one call in module state: not
// re-entrant, like every ellipse routine.
#pragma once

#include "korvm/geometry/ellipses.h"

// Normal directions the distance extrema look at.
enum : int {
  MVL_ELLDIST_SAME = 0,      // both normals the same way: one curve inside the other
  MVL_ELLDIST_OPPOSITE = 1,  // opposite normals: curves apart
  MVL_ELLDIST_BOTH = 2,
};

// The most pairs the distance extrema answer: two conics have at most this many segments normal
// to both that are local minima of the distance; more means the search went wrong.
constexpr int MVL_ELLDIST_MAXPAIRS = 8;
// The most touching points of two distinct conics.
constexpr int MVL_ELLTANG_ROOM = 4;

extern "C" {

// The distance extrema of two records within the tolerance: *first and *second receive new
// arrays (mvl_free them) of the points on the first curve and their partners on the second,
// *count their number, the pairs sorted by ascending distance. 1 on success, also with no pair
// (arrays null); 0 with null arrays and count 0 for a null argument, a record with a zero or
// non-finite semi-axis, a mode other than 0, 1 and 2, more than MVL_ELLDIST_MAXPAIRS pairs or a
// failed step. Two circles (semi-axes equal within the tolerance) are answered in closed form.
int mvl_elldist(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                double (**secondPoints)[3], int* count, int mode, double tolerance);
// As mvl_elldist, without the closed form and the limit of pairs, keeping every local minimum
// of the distance in the window of normals and only the pairs closer than the tolerance.
int mvl_elldist_tangential(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                           double (**secondPoints)[3], int* count, int mode, double tolerance);
// Two circles or circular arcs: the pair of closest points of disjoint circles, or of one inside
// the other, when its directions lie on both arcs; concentric and crossing circles have none.
int mvl_circdist(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                 double (**secondPoints)[3], int* count, double tolerance);

// The points of the first curve at which the two touch within the tolerance (room for
// MVL_ELLTANG_ROOM), nearest pairs first. 1 on success (also with count 0, and at once for two
// records of one ellipse); -1 when either arc spans less than 1e-8; 0 for a null argument, a
// record with a zero or non-finite semi-axis, a failed search or more than MVL_ELLTANG_ROOM
// points.
int mvl_ellipsestangential(const mvl_ell_rec* first, const mvl_ell_rec* second, double (*points)[3], int* count,
                           double tolerance);

// The expansion factor of the bracketing (at least 1; initially 1.618034) and the number of
// golden-section steps without progress after which a search stops (at least 1; initially 20).
// They keep their values while the module is loaded. 1 when taken, 0 for a value out of range.
int mvl_elldist_setgold(double factor);
int mvl_elldist_setiter(int count);
double mvl_elldist_gold();
int mvl_elldist_iter();

}  // extern "C"
