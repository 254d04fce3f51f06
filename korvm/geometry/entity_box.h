// Boxes of drawing entities: the axis-parallel box (lower-left and upper-right corner) of one
// entity in the world, the current user system or the display system. mvl_entbox measures the
// drawing's object (block references through their blocks, attributes by ATTMODE, texts by
// their text boxes, everything else by its outline: an elliptical arc by its own course);
// mvl_entbox1 measures an entity list by its type (an elliptical arc's list by its whole
// ellipse). Boxes are two-dimensional: only x and y are compared and merged.
//
// Matrices are 16 doubles, row major, translation in the last column (a point p goes to M p).
// A block that refers to itself, directly or through other blocks, is measured once: the inner
// reference adds nothing, so damaged drawings end.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Time limit of a long measuring.
struct MvlBoxProgress {
  uint32_t start;     // tick count (milliseconds) when the measuring began
  uint32_t limit;     // milliseconds allowed
  int32_t interval;   // entities between two looks at the clock (0: never)
  int16_t counter;    // entities measured so far
  int16_t abort;      // set when the limit was reached
};

// The request of mvl_entbox and mvl_entbox1, the caller's.
struct MvlBoxRequest {
  double* lowerLeft;        // out: a point of three doubles
  double* upperRight;       // out
  kds_name ename;           // the entity, unless the list is given
  resbuf* elist;            // the entity's list (optional; used instead of reading it)
  resbuf* path;             // names of the references around an entity of a block, innermost first
  resbuf* insert;           // the enclosing reference's list (optional)
  int16_t target;           // 0 world, 1 current user system, 2 display
  int16_t mtext;            // MTEXT flag, handed to mvl_textbox
  const double* matrix;     // world to target (16 doubles), or null: built from the target
  int16_t found;            // out: 1 when the entity gave a box
  MvlBoxProgress* progress; // optional
};

extern "C" {

// 1 done (corners and found in the request), 0 failure (an entity that cannot be opened, an
// INSERT list without a known block).
int16_t mvl_entbox(MvlBoxRequest* request);
// 1 done (also for a skipped entity: corners unchanged), 0 failure, -1 a reference whose
// transformation cannot be built (codes 7, 8 and 13 of the block path).
int16_t mvl_entbox1(MvlBoxRequest* request);
// The box of one polyline segment from start to end (bulge 0 straight, else the arc), in the
// target system. 1.
int mvl_box1seg(const double* start, const double* end, double bulge, double* lowerLeft, double* upperRight,
                int16_t target);

// The empty box (1e99, 1e99) to (-1e99, -1e99), and merging a box into another.
void mvl_box_empty(double* lowerLeft, double* upperRight);
void mvl_box_merge(double* lowerLeft, double* upperRight, const double* otherLow, const double* otherHigh);

}  // extern "C"

class KvDbObjectId;

// A request for the box of the named entity into the corners given.
MvlBoxRequest mvl_box_request(const kds_name entity, double* lowerLeft, double* upperRight, int16_t target,
                              int16_t mtext, const double* matrix);

// The blocks being measured, shared by every box function: enter answers false (and records
// nothing) when the block is being measured already, so that a block met again inside itself
// adds nothing; leave forgets the innermost one.
bool mvl_box_block_enter(const KvDbObjectId& block);
void mvl_box_block_leave(const KvDbObjectId& block);
