// Boxes of selection sets and of a block's contents under a reference, the minimal INSERT list,
// the overlap test of two quadrilaterals and the box of a feature control frame (TOLERANCE)
// measured from its text.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/geometry/entity_box.h"

// The request of mvl_ssbbox, the caller's.
struct MvlSsBoxRequest {
  double lowerLeft[3];      // in: the box to merge into (the empty box to start); out
  double upperRight[3];
  kds_name ss;
  int16_t target;           // 0 world, 1 current user system, 2 display
  int16_t mtext;
  int16_t noMargin;         // 1: no 1e-6 margin around the box
  const double* matrix;     // world to target (16 doubles), or null
  int16_t found;            // out
  MvlBoxProgress* progress; // optional; its start is set by the call
};

// The request of mvl_bloinssiz, the caller's.
struct MvlBlockSizeRequest {
  double lowerLeft[3];    // out (the empty box when the block has nothing to measure)
  double upperRight[3];
  resbuf* nameHolder;     // an element holding the reference's entity name, or null
  resbuf* insert;         // the reference's list when no name holder is given (not released)
  int16_t target;
  int16_t mtext;
  const double* matrix;   // block to target (16 doubles), or null: the reference's own
};

extern "C" {

// 1, or 0 when an entity's box failed; corners and found in the request.
int16_t mvl_ssbbox(MvlSsBoxRequest* request);
// 1, or 0 (no reference, a block not in the table, a failed entity box).
int16_t mvl_bloinssiz(MvlBlockSizeRequest* request);
// 1 with a new list (0 "INSERT") (2 name) (10 point) (41 1.0) (42 1.0) (50 rotation) (43 1.0)
// (210 0 0 1); 0 (nothing allocated) when memory runs out.
int mvl_makeins(const char* blockName, const double* point, double rotation, resbuf** list);
// 1 when the point lies inside the quadrilateral (four points in order around it; x and y).
int mvl_pt_insidebox(const double* point, const double (*quad)[3]);
// 1 when the quadrilaterals overlap: crossing edges, a corner inside the other, or the crossing
// of one's diagonals inside the other.
int mvl_boxtest(const double (*quad1)[3], const double (*quad2)[3]);
// The box of a TOLERANCE list (with its "KORV" extended data, if any) from its text, in the
// frame's own system; the reference point (optional) is where the first row ends. 1, or 0 when
// its dimension style, text style or a font switch cannot be used. The text style's font is as
// before afterwards, also when a piece fails.
int16_t mvl_tolbox(const resbuf* list, double* upperRight, double* lowerLeft, double* referencePoint);

}  // extern "C"
