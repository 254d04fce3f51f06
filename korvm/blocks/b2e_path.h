// Entities out of nested block references: the matrix of a nesting path (innermost reference
// first, then optionally one more outermost reference given as its entity list), the type
// dispatch over the converters of b2e_convert.h, the mapping of layer "0", BYBLOCK linetype and
// BYBLOCK colour from the references around an entity, points through a path, and a block
// definition moved into the current user system.
//
// Level matrices are built in row form (rows = images of the axes, row 3 = image of the
// origin); the path matrix handed out is in column form (translation in the last column).
// Failures come as a code (what) and a location (where), written only when the caller gives both
// pointers; the codes are those of mvl_b2e_req::error.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The whole conversion of one entity.
struct mvl_b2e_req {
  kds_name ename;        // the entity to convert
  resbuf* blockEntity;   // an outermost reference's entity list (matrix only), or null
  resbuf* path;          // entity names of the references, innermost first, or null
  int16_t inverse;       // 1: from insert coordinates back into block coordinates
  int16_t layer;         // 1: map layer, linetype and colour from the path
  resbuf* result;        // out: (matrix rows) then the converted list(s); the caller's
  int16_t error;         // out: 0, or the code of the failure (21: a skipped type)
};

// The matrix of a path.
struct mvl_b2e_matreq {
  double matrix[4][4];  // out, column form
  resbuf* blockEntity;
  resbuf* path;
  int16_t inverse;
  int16_t* errorCode;      // may be null
  int16_t* errorLocation;  // may be null
};

// A point through a path.
struct mvl_blocktrans_req {
  double point[3];  // in and out
  resbuf* path;
  resbuf* blockEntity;
  int16_t inverse;
};

extern "C" {

// 1 with the result filled (also for a skipped type: error 21, no result), 0 with the error.
int mvl_b2e(mvl_b2e_req* request);
// 1 with the matrix, 0 with the error pair of the first level that fails.
int mvl_b2e_trafomatbest(mvl_b2e_matreq* request);
// Converts the held entity list by its type (a POLYLINE's list is replaced by a chain of lists).
// 1, 0 with the error pair, or -1 for a type that is skipped (3DSOLID, REGION, ENDBLK, SEQEND).
int mvl_b2e_trafo(resbuf** holder, const double matrix[4][4], const resbuf* path, int16_t* errorCode,
                  int16_t* errorLocation, int16_t inverse);
// The point through the path's matrix. 1, or 0 when the matrix cannot be built.
int mvl_blocktrans(mvl_blocktrans_req* request);
// Layer "0", linetype BYBLOCK and colour BYBLOCK taken from the references of the path (a chain
// of lists, as a converted POLYLINE, has each list mapped). 1, or 0 with the error pair.
int mvl_b2e_layertrafo(resbuf* list, const resbuf* path, int16_t* errorCode, int16_t* errorLocation);
// destination = source combined with the arbitrary-axis matrix of the list's group 210 (row
// form): after it (inverse 0, extrusion to world), or before it (inverse 1, world to
// extrusion). 0 when group 210 is not of unit length (within 1e-6) or the transform fails.
int mvl_b2e_hzrmat(const double source[4][4], double destination[4][4], const resbuf* list, int16_t inverse);
// Row form: x axis scaled by sx and turned by the angle, y axis by sy at the angle plus pi/2, z
// axis scaled by sz, no translation.
int mvl_b2e_zerrdreh(double destination[4][4], double sx, double sy, double sz, double angle);
// The rotation of a dimension's block, from its definition points. 1, or 0.
int mvl_b2e_dimrotation(const resbuf* dimension, double* rotation);
// Moves the block definition of the reference into the current user system and the reference
// with it, so the drawing looks the same. 1, or 0 with *code: 10 no object id, 20 not openable,
// 30 not a block reference, 40 block not openable, 50 not a block, 60 no iterator.
int mvl_b2etrans2ucs(const kds_name reference, int* code);

}  // extern "C"
