// Tangency of lines and ellipses in the XY plane: the points at which the tangents from a point
// touch an ellipse or elliptical arc, and whether a line, ray or segment touches one. Points
// are three doubles, z written as 0.
#pragma once

#include "korvm/geometry/ellipses.h"

// Room mvl_tangentonell needs in the caller's point array.
constexpr int MVL_TANGENT_ROOM = 2;

extern "C" {

// The touching points of the tangents from the point: two from outside the ellipse (in the
// order the construction gives them), the point itself when it lies on the ellipse within the
// tolerance, none from inside; only those on the arc. The tolerance (null: 1e-10) is made
// positive in place. 1; 0 for a null or unsound record, a null point or count, a value that is
// not finite or when mapping back fails.
int mvl_tangentonell(const mvl_ell_rec* rec, const double* point, double* tolerance, double (*points)[3],
                     int* count);
// Whether the line, ray or segment touches the arc within the tolerance: 1 with count 1 and the
// touching point, or count 0; 0 when the line's second vector is not longer than 0.001, or for a
// null argument or an unsound record. A ray or segment touches only where the foot of the
// touching point lies on it.
int mvl_linetangentialtoellipse(const mvl_ell_rec* rec, const mvl_line_rec* line, double* point, int* count,
                                double tolerance);
// Whether a point of the ellipse in its local frame (centre at the origin, major axis along X)
// lies on the arc of the local record.
int mvl_tangentpt_onarc(const double* local, const mvl_ell_rec* rec);
// 1 when the record spans a whole turn within 1e-9; a span of at most 1e-9 sets *zero (may be
// null) and answers 0.
int mvl_ellrec_isfull_par(const mvl_ell_rec* rec, int* zero);

}  // extern "C"
