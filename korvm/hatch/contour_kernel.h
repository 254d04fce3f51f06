// The contour engine's small helpers: the items array of a contour search, the plane matrix,
// planar tolerance tests, the elliptical-edge geometry (points, parameters, tangents, radii of
// curvature and the division of a quarter into arcs), the user break, the yes/no question, the
// erasing of a selection set's entities, and temporary debug marks and coordinate listings.
//
// The other matrix work of the engine is the base's: mvl_transmat builds the row-convention
// matrix of a change of coordinate system, mvl_vmult transforms a point with it, and
// mvl_mmult(A, B) gives B x A, the matrix that applies B first and then A.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/hatch/contour_records.h"

extern "C" {

// --- Items ---

// Appends {start, kind}; the array grows geometrically, its capacity the next power of two of
// the count. The new count; the old one, the array unchanged, when memory runs out.
int mvl_kontur_items_append(MvlKonturItem** items, int* count, int32_t start, int32_t kind);
// Releases an items array of the engine (null accepted) and sets it to null, the count to 0.
void mvl_kontur_items_free(MvlKonturItem** items, int* count);

// --- Matrices ---

// Row convention: row 0 the polar vector of length xScale at the angle, row 1 that of length
// yScale at angle + pi/2, row 2 the given values with 0 appended, row 3 the translation with 1.
void mvl_topo_plane_matrix(double angle, double xScale, double yScale, const double* zRow,
                           const double* translation, double matrix[4][4]);

// --- Planar geometry and tolerances ---

// The distance of a and b with z ignored.
double mvl_topo_dist2d(const double* a, const double* b);
// a d - b c.
double mvl_topo_cross(double a, double b, double c, double d);
// Scales (x, y) to unit length; 0 (unchanged) when the length is not above 1e-9.
int mvl_topo_unit2d(double* vector);
// ((b - a) p + a q) / b in x and y, z 0.
void mvl_topo_interpolate(const double* p, const double* q, double a, double b, double* out);
// 1 when the angle from the centre to the point lies within [from, to]; when from exceeds to,
// outside the open range (to, from).
int mvl_topo_angle_in_range(const double* point, const double* centre, double from, double to);
// 1 when the angle brought into [0, 2 pi] is not above the limit.
int mvl_topo_angle_within(double limit, double angle);
// 1 when b lies strictly within (a - tolerance, a + tolerance).
int mvl_topo_near(double a, double b, double tolerance);
// x and y each near within the tolerance; z ignored.
int mvl_topo_same_point(const double* p, const double* q, double tolerance);
// Mode bit 1 the x ranges, bit 2 the y ranges of the two boxes overlap (touching overlaps).
int mvl_topo_boxes_overlap(const MvlTopoEdge* a, const MvlTopoEdge* b, int mode);
int mvl_topo_loop_boxes_overlap(const MvlTopoLoop* a, const MvlTopoLoop* b);

// --- Elliptical edges (every helper answers 0 for another kind of edge) ---

// 1 outside the ellipse grown by 1e-9 on both semi-axes, -1 inside it shrunk by 1e-9, 0 between
// (and for a semi-axis not above 1e-9); -2 for an edge that is not elliptical.
int mvl_topo_point_vs_ellipse(const MvlTopoEdge* edge, const double* point);
// The point at the parameter (brought into (-1e-9, 2 pi + 1e-9]).
int mvl_topo_ell_point(const MvlTopoEdge* edge, double parameter, double* out);
// The parameter of a point, raised by 2 pi when below the start value.
int mvl_topo_ell_param(const MvlTopoEdge* edge, const double* point, double start, double* parameter);
// The unit tangent at the parameter, in the sense of rising parameters.
int mvl_topo_ell_tangent(const MvlTopoEdge* edge, double parameter, double* tangent);
// The parameter in [0, pi/2] at which the radius of curvature is the given one (between b^2/a
// and a^2/b); 0 for a circle or a radius outside that range.
int mvl_topo_ell_param_for_radius(const MvlTopoEdge* edge, double radius, double* parameter);
// The three parameters dividing the first quarter where the radius of curvature takes the inner
// terms of the geometric sequence of five from b^2/a to a^2/b (the radii out when given); for a
// circle pi/8, pi/4, 3 pi/8.
int mvl_topo_ell_quarter(const MvlTopoEdge* edge, double* parameters, double* radii);
// A vector of the ellipse's own axes turned by the major axis's angle, plus the centre.
int mvl_topo_ell_to_plane(const MvlTopoEdge* edge, const double* vector, double* out);
// The radius of curvature at a point given in the ellipse's own axes.
int mvl_topo_ell_radius_at(const MvlTopoEdge* edge, const double* point, double* radius);
// The sectors (1 to 16 a turn, 17 to 32 past 2 pi) of a start and an end parameter among the
// sixteen dividing parameters of a turn; an end not above the start lies in the next turn.
int mvl_topo_ell_sectors(const MvlTopoEdge* edge, double start, double end, int* startSector, int* endSector);
// The bulge and centre of the circular arc of the signed radius (negative clockwise) from p to
// q; 0 when half the chord is not below the radius.
int mvl_topo_arc_bulge(const double* p, const double* q, double radius, double* bulge, double* centre);

// --- Interaction ---

// 1 after printing message 3 of "mvlhatch" when the user pressed the break key, else 0.
int mvl_topo_userbreak(void);
// The message asked as a yes/no question (default yes): 1 yes, 0 no; 0 with the script layer's
// trace flag set to 1 when the text cannot be found or the user cancels.
int mvl_topo_question(const char* catalogue, int message);
// Erases every entity of the selection set; 1 when all were erased.
int mvl_topo_erase_set(const kds_name ss);

// --- Debug marks (temporary vectors, gone at the next regeneration; size VIEWSIZE / 60) ---

int mvl_topo_diamond(const double* point, int colour);
int mvl_topo_cross_mark(const double* point, int colour);
// A cross at a point of the coordinate system of the code (passed through kvedTrans from and to
// that code).
int mvl_topo_cross_ucs(const double* point, int colour, int16_t code);
// Prints a newline, the label (message 58 of "mvlhatch" with the diagnose kind, else 57) and the
// coordinates in the format of LUPREC (0 to 8; the label alone for other values).
int mvl_topo_list_point(const double* point, int diagnose);
int mvl_topo_list_point_prec(const double* point, int diagnose, int luprec);

}  // extern "C"
