// Matrices, vectors, angles and roots: the geometry helpers the module uses for placing and
// converting entities. Points and vectors are three doubles (x, y, z); angles are radians.
//
// A matrix is 16 doubles, row major (element [row][column]). Two conventions are in use:
// - column convention: p' = M (x, y, z, 1)^T; the upper-left 3x3 block holds the images of
//   the axes as columns and the translation stands in the last column. mvl_mat_x_pt,
//   mvl_mat_x_vec, mvl_mat_rot, mvl_mat_mir, mvl_mat_scale, mvl_get_ucsmat, mvl_pts2xfm and
//   mvl_splitMatrix follow it;
// - row convention: p' = (x, y, z, w) M; rows 0 to 2 hold the images of the axes and row 3 the
//   image of the origin. mvl_transmat builds such matrices and mvl_vmult applies them.
// mvl_transpon_matrix converts between the two.
//
// Functions answer 1 for success unless stated otherwise.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The tangent record of mvl_tan: two circles or arcs, each by its entity list when one is given,
// else by its entity name; the common tangent lines found (up to four, each from its point on
// the first curve to its point on the second, in the current user system) and their number.
struct MvlTanRequest {
  kds_name ent1;
  resbuf* list1;
  kds_name ent2;
  resbuf* list2;
  double tangents[4][2][3];
  int16_t count;
};

extern "C" {

// --- Matrices ---

// Row convention: rows 0-2 are the unit vectors carried from one coordinate system to the
// other (kvedTrans, as displacements) with 0 appended, row 3 the origin carried as a point with
// 1 appended. 0 when a transformation fails.
int mvl_transmat(double matrix[4][4], const resbuf* from, const resbuf* to);
// result = b times a (the second argument on the left); result may be a or b.
int mvl_mmult(const double a[4][4], const double b[4][4], double result[4][4]);
// Row convention: (x', y', z', w') = (x, y, z, w) times the matrix; w is in and out.
int mvl_vmult(const double matrix[4][4], const double* vector, double* result, double* w);
// Column convention, the upper-left 3x3 block only.
int mvl_mat_x_vec(const double matrix[4][4], const double* vector, double* result);
// Column convention, with the translation.
int mvl_mat_x_pt(const double matrix[4][4], const double* point, double* result);
// The rotation by the angle about the axis (0 x, 1 y, 2 z); 0 for another axis.
int mvl_mat_rot(double angle, int axis, double result[4][4]);
// The mirror at the plane through the axis whose trace in the plane of the two other axes lies
// at half the angle; 0 for an axis other than 0, 1, 2.
int mvl_mat_mir(double angle, int axis, double result[4][4]);
int mvl_mat_scale(double sx, double sy, double sz, double result[4][4]);
// The transposed matrix; result may be the matrix.
int mvl_transpon_matrix(const double matrix[4][4], double result[4][4]);
// A list of four lists of four reals, row by row; 0 (and null) when memory runs out.
int mvl_matrix2resbuf(const double matrix[4][4], resbuf** chain);
// Reads that list shape from the cursor (list begin, four rows of list begin, four reals, list
// end, then list end) and moves the cursor past it; 0 when the shape differs.
int mvl_resbuf2matrix(resbuf** cursor, double matrix[4][4]);
// Column convention: the current user coordinate system (UCSXDIR, UCSYDIR, their cross product,
// UCSORG). 0 when a variable cannot be read.
int mvl_get_ucsmat(double matrix[4][4]);
// Transforms the point with the matrix (column convention), then into the current user
// coordinate system. 0 when that system cannot be read.
int mvl_ucs_ucs_trans(const double matrix[4][4], const double* point, double* result);
// Column convention: the frame at the origin. With a third point: x towards the second point,
// y towards the third point's side, z = x cross y. Without: z towards the second point, x and
// y by the arbitrary-axis rule. 0 for coincident points (or a third point on the line).
int mvl_pts2xfm(const double* origin, const double* second, const double* third, double matrix[4][4]);
// The factors of a column-convention matrix: M = T X S R with T the translation, X the mirror at
// the origin or the identity, S the scaling and R the rotation. 0 when an output is missing,
// the matrix is singular or it shears.
int mvl_splitMatrix(const double matrix[4][4], double translation[4][4], double mirror[4][4], double scale[4][4],
                    double rotation[4][4]);
// 1, -1 or 0: the sign of the determinant of the upper-left 3x3 block.
int mvl_mat_det_sign(const double matrix[4][4]);

// --- Points and vectors ---

// The foot of the perpendicular from p to the line ab (a itself when a and b coincide).
int mvl_lot(const double* a, const double* b, const double* p, double* foot);
// The foot and the distance from p to it.
int mvl_dist_lp(const double* a, const double* b, const double* p, double* foot, double* distance);
// p mirrored at the line ab.
int mvl_mirr_lp(const double* a, const double* b, const double* p, double* result);
// The unit vector; a vector not longer than 1e-10 is copied unchanged.
int mvl_normiere_vektor(const double* vector, double* result);
// For u = b - a and v = d - c: 1 with the signed length ratio |u| / |v| (negative when they
// point opposite ways) when they are parallel; else 0 with 0.0. A vector not longer than 1e-10
// is parallel to none.
int mvl_vekparallel(const double* a, const double* b, const double* c, const double* d, double* ratio);
// Points at the distance from the line ab, perpendicular to it through the foot of p, in the XY
// plane; p is replaced by its foot. With a reference point (not on the line) one point on its
// side; without, mode 1 both sides (right of the direction a to b first), 2 the right side, 3
// the left side, anything else none. Mode 4 without a reference asks for it (a rubber band from
// the foot; the point given in the user system is taken into the world) until it lies off the
// line; 0 when that input is cancelled. The points (room for two) have z 0.
int mvl_point_per_line(const double* a, const double* b, double* p, const double* reference, int16_t mode,
                       double distance, double (*points)[3], int16_t* count);

// --- Angles ---

// The angle brought into [0, 2 pi] by whole turns (2 pi stays 2 pi). 0, with the angle copied,
// when it is not finite.
int mvl_ang(double angle, double* result);
// "+" the counter-clockwise angle from the first to the second, "-" the clockwise one, "min"
// the smaller of both; 0 for any other mode.
int mvl_angdiff(double first, double second, const char* mode, double* result);
// 1 with the angle turned by pi when, normalised, it lies strictly between pi/2 and 3 pi/2 (a
// text there would read upside down); else 0 with the normalised angle.
int mvl_angtex(double angle, double* result);
// The angle plus the smallest number of whole turns that makes it not less than the bound.
double mvl_posang(double lower, double angle);

// --- Roots ---

// The real roots of a x^3 + b x^2 + c x + d = 0 (room for 3), the largest first; their number.
int mvl_root3(double a, double b, double c, double d, double* roots);
// The real roots of a x^4 + b x^3 + c x^2 + d x + e = 0 (room for 4), ascending; their number.
int mvl_root4(double a, double b, double c, double d, double e, double* roots);

// --- Point lists ---

// Removes near-duplicate points (x and y within 1e-6; z is not compared); the points kept are
// packed to the front, ordered by x runs and y, and the count is set to their number.
int mvl_rm_dbl_pt(double (*points)[3], int* count);
int mvl_rm_dbl_pt2(double (*points)[3], int* count, double tolerance);

// --- Small services ---

// The even group size for n items in groups of at most d: ceil(n / ceil(n / d)), 0 for n 0.
// 0 when d is 0 or less or n is negative.
int mvl_mitteln(int16_t n, int16_t d, int16_t* result);
// 1 when the point (world) lies in the visible area of the current view, else 0.
int mvl_isPointOnScreen(const double* point);
// Fills the record with the common tangent lines of its two entities (the geometry's tangent
// construction); 1 when they were computed (the count may be 0), 0 otherwise.
int mvl_tan(MvlTanRequest* request);

}  // extern "C"
