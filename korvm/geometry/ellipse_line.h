// Where a line, ray or segment meets an ellipse or elliptical arc, with a chain of result
// records that explains the answer: one record per intersection point and, when the curves do
// not cross twice, the pair of points of least distance between them (an inner pair, where the
// ellipse's tangent is parallel to the line, or pairs at the ends of the arc and the line). A
// pair closer than the tolerance is promoted to an intersection point.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/geometry/ellipse_records.h"

// One record of the chain, from the heap; release the chain with mvl_intell_freeResInfo.
struct mvl_intell_resinfo {
  mvl_intell_resinfo* next;
  char* label;         // a heap copy of the type's label; null for another type or without memory
  double partner[3];   // the intersection point, or the line's point of the pair
  int16_t used;        // 1 when the record's point was written as an intersection point
};

// Record types.
enum : int {
  MVL_RESINFO_CUT = 0,    // "intersection point"
  MVL_RESINFO_INNER = 1,  // "inner point of minimal distance"
  MVL_RESINFO_EDGE = 2,   // "edge point of minimal distance"
};

// Room the line worker needs in the caller's point array.
constexpr int MVL_INTEL_ROOM = 4;

extern "C" {

// The intersection of an ellipse record and a line record within the tolerance. Points go to
// the caller's array (room for MVL_INTEL_ROOM; z written as 0), the crossings first, then the
// pairs promoted to points; a point equal within the tolerance to one written is not written
// again. The records are appended to the chain at *head (null for a new one). 1 on success (the
// count may be 0); 0 on failure, the chain released and *head null: a null argument, a zero or
// non-finite semi-axis, a line without direction or a value that is not finite.
int mvl_intel_elll(const mvl_ell_rec* ellipse, const mvl_line_rec* line, double tolerance,
                   mvl_intell_resinfo** head, double (*points)[3], int* count);
// An ELLIPSE list and a LINE, RAY or XLINE list (the kind from the flags, as the intersection
// core's: MVL_INT_KINDS required; MVL_INT_B_LINE makes group 11 an end point; MVL_INT_B_XLINE
// unbounded, MVL_INT_B_RAY a ray, otherwise a segment), within mvl_int_tolcoarse. Room for 2:
// the number of points, 0 for bad input or when more than 2 distinct points would result.
int mvl_intell(const resbuf* ellipse, const resbuf* line, double (*out)[3], int32_t flags);

// A new record of the type (partner copied), linked behind prev when given; null without memory.
mvl_intell_resinfo* mvl_intell_newresinfo(mvl_intell_resinfo* prev, const double* partner, int type);
// Releases a chain from its head, labels included.
void mvl_intell_freeResInfo(mvl_intell_resinfo* chain);
// Prints each record on the command line: "\n<used|unused> <label>: Partner (x,y)\n". Answers 1.
int mvl_intell_ShowResInfo(const mvl_intell_resinfo* chain);

}  // extern "C"
