// The small operations the ellipse routines stand on: points and tangents at a parameter, the
// local frame of an ellipse (centred at the origin, major axis along X), parameter ranges and
// the on-arc test; and the point queries: is a point on an arc, the feet of the normals from a
// point, the nearest of them. Points are three doubles whose third is written as 0. Every
// routine answers 1, or 0 for a null argument, unless said otherwise.
#pragma once

#include "korvm/geometry/ellipse_records.h"

// A frame maps a point P to M (P + t): M row by row (m11, m12, m21, m22), then t.
struct mvl_frame {
  double m[4];
  double t[2];
};

extern "C" {

// The 2-D vector turned by the angle.
int mvl_vec_rotate(double angle, const double* vec, double* out);
// Centre x, y, axis angle, semi-axes, start and end (not the third field).
int mvl_ellrec_copy(mvl_ell_rec* dst, const mvl_ell_rec* src);
// The point and the tangent vector at a parameter.
int mvl_ellrec_point(const mvl_ell_rec* rec, double t, double* point);
int mvl_ellrec_deriv(const mvl_ell_rec* rec, double t, double* vec);
// 1 when the span is a whole turn within mvl_ell_tol.
int mvl_ellrec_isfull(const mvl_ell_rec* rec);
// The ellipse's local frame; the record to move (may be null) is taken into it (its centre
// mapped, the axis angle made relative), then the ellipse itself is made local.
int mvl_ellrec_frame(mvl_ell_rec* move, mvl_ell_rec* rec, mvl_frame* frame);
// In place: P <- M (P + t).
int mvl_frame_apply(double* point, const mvl_frame* frame);
// In place: P <- M^-1 P - t; 0 for a singular matrix.
int mvl_frame_invert(const mvl_frame* frame, double* point);
// A's matrix <- A B (A's translation kept).
int mvl_frame_mult(mvl_frame* a, const mvl_frame* b);
// Normalises a parameter range: flag -1 for a zero span (unchanged), 1 for a full turn
// (unchanged), 0 for an arc with its start brought into [0, 2 pi].
int mvl_ellrec_normpar(double* start, double* end, int* flag);
// 1 when the point's parameter lies on the arc (mvl_ell_tol), else 0.
int mvl_ellrec_onarc(const double* point, const mvl_ell_rec* rec);

// 1 when the point lies on the arc within the tolerance, else 0 (also for a degenerate record
// or a value that is not finite).
int mvl_isonellipse(const mvl_ell_rec* rec, const double* point, double tolerance);
// The feet of the normals from the point onto the arc, each once, at most 4 (room for 4), in the
// order of their cosines; count -1 (points untouched) when the point is the centre of a circle. 0 for a
// null argument or when mapping back fails.
int mvl_normalonell(const mvl_ell_rec* rec, const double* point, double (*points)[3], int* count);
// The nearest foot on the whole ellipse, and the second nearest when the distance has a local
// minimum there, each kept when it lies on the arc; nearest first (room for 2).
int mvl_ellrec_nearfeet(const double* point, int* count, const mvl_ell_rec* rec, double (*points)[3]);
// Of those, the feet ahead of the point in the direction: countAll as found, countKept written.
int mvl_ellrec_dirfeet(const mvl_ell_rec* rec, int* countAll, int* countKept, const double* point,
                       const double* direction, double (*points)[3]);

}  // extern "C"
