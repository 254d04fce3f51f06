// Entity lists carried out of a block into the coordinates where the block is inserted: one
// converter per entity type, each editing the list in place with a 4x4 matrix in column form
// (translation in the last column, points multiplied as column vectors), as the nested pick
// answers it. Points in an entity's own coordinate system (OCS points) go to the world, are
// mapped, and come back into the system of the mapped and normalised extrusion; scalars of the
// geometry (radii, heights, angles) are measured anew between mapped helper points. Each
// answers 1, or 0 when a group the type needs is missing or the matrix is singular.
#pragma once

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
// The angle reduced into [0, modulus).
double mvl_b2e_modulo(double value, double modulus);
}
