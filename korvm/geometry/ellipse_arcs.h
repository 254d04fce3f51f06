// Elliptical arcs by their ends and their boxes: the end points of an arc, the parameters of an
// arc from two points on its ellipse, the axis-parallel box of an arc, and the quick test on two
// boxes that decides whether two arcs can meet at all. Points are three doubles, z written as 0;
// boxes are a minimum and a maximum corner of two doubles. A record with a semi-axis that is
// zero or not finite, or a null argument, answers 0 and writes nothing.
#pragma once

#include "korvm/geometry/ellipses.h"

// Kinds of mvl_getellstartendpoints.
enum : int { MVL_ELLARC_POINT = 0, MVL_ELLARC_FULL = 1, MVL_ELLARC_ARC = 2 };

extern "C" {

// The start and end points and the kind: a single point (both the same), the full ellipse (both
// the end of the major axis, parameter 0) or an arc. 1.
int mvl_getellstartendpoints(const mvl_ell_rec* rec, double* start, double* end, int* kind);
// Start and end parameters from two points on the ellipse: 1; 0, the record unchanged, when a
// point lies within 1e-9 of the centre. The same point twice makes the ellipse full.
int mvl_setellstartendpar(mvl_ell_rec* rec, const double* start, const double* end);

// The box of the arc. 1.
int mvl_ellarc_box(const mvl_ell_rec* rec, double* min, double* max);
// 0 when the two arcs cannot meet (boxes apart, or one arc inside the other's inscribed disc),
// else 1.
int mvl_ellarc_boxtest(const mvl_ell_rec* first, const mvl_ell_rec* second, double tolerance);
// Two boxes within the tolerance: 0 apart, 1 overlapping (overlap written), 2 box 1 inside box 2,
// 3 box 2 inside box 1.
int mvl_box_overlap(const double* min1, const double* max1, const double* min2, const double* max2, double* omin,
                    double* omax, double tolerance);
// 1 when the box's four corners lie within radius + tolerance of the centre, else 0.
int mvl_box_indisc(const double* min, const double* max, const double* centre, double radius, double tolerance);

}  // extern "C"
