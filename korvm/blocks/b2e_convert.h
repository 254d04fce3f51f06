// Entity lists carried out of a block into the coordinates where the block is inserted: one
// converter per entity type, each editing the list in place with a 4x4 matrix in column form
// (translation in the last column, points multiplied as column vectors), as the nested pick
// answers it. Points in an entity's own coordinate system (OCS points) go to the world, are
// mapped, and come back into the system of the mapped and normalised extrusion; scalars of the
// geometry (radii, heights, angles) are measured anew between mapped helper points. Each
// answers 1, or 0 when a group the type needs is missing or the matrix is singular.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {
int mvl_b2e_linie_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_arc_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_kreis_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_text_attrib_attdef_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_mtext_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_solid_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_xline_ray_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_point_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_spline_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_ellipse_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_trace_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_3dface_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_leader_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_mline_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_tolerance_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_shape_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_dim_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_lwpline_wandeln(resbuf* list, const double matrix[4][4]);
// A nested reference: its scales also multiplied (inverse: divided) by those of every INSERT
// on the path (entity names, innermost first).
int mvl_b2e_insert_wandeln(resbuf* list, const double matrix[4][4], const resbuf* path, int16_t inverse);
// One VERTEX of a polyline: a 3D one's point as a world point, a 2D one's in the system of the
// polyline's normal (null: the world Z axis) with its widths, tangent and (mirrored) bulge.
int mvl_b2e_vertex_wandeln(resbuf* list, const double matrix[4][4], int16_t is3d, const double* normal);
// An old-style POLYLINE: unless the held list already is a chain of lists (header, vertices), it
// is replaced by one, gathering the VERTEX entities that follow the header in the drawing.
int mvl_b2e_plinie_wandeln(resbuf** holder, const double matrix[4][4]);
// The angle reduced into [0, modulus).
double mvl_b2e_modulo(double value, double modulus);
}

// The chain wrapped in a list begin and end (*last: the end); false with nothing changed when
// memory runs out.
bool mvl_b2e_frame(resbuf* chain, resbuf** listBegin, resbuf** last);
