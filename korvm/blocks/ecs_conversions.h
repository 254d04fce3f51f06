// Conversions between the current user coordinate system (UCS), the world and the coordinate
// system of an entity's normal (the arbitrary-axis rule of the drawing-exchange format), for the
// block functions that place texts and references in the UCS. Vectors and points are three
// doubles; angles are radians. Each answers 1 on success, 0 on failure.
#pragma once

extern "C" {
// The current UCS's Z axis: UCSXDIR cross UCSYDIR. 0 when a variable cannot be read.
int mvl_v210_ucs(double* zAxis);
// The Y and X axes of the entity coordinate system of a normal. 0 when every component of the
// normal is below 1e-10 (the axes untouched).
int mvl_arbaxis(double* yAxis, double* xAxis, const double* normal);
// A displacement from world into UCS coordinates; on failure the input is copied and 0 answered.
int mvl_wcs2ucs_vec(double* out, const double* in);
// An angle measured in the UCS, measured in the coordinate system of the normal instead, in
// [0, 2 pi).
int mvl_angle_ucs2ecs(const double* normal, double angle, double* out);
// A UCS point in the coordinate system whose normal is the UCS's Z axis.
int mvl_trans_ucs_ecs(const double* ucsPoint, double* out);
}
