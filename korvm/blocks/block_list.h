// Block lists: rows of block references with attributes, placed as a container block lays them
// out. The container NAME holds references of its row blocks NAME0 (the head) to NAME9 at their
// offsets, and optionally a LINE that limits a column; for each attribute list of the caller the
// row blocks NAME1, NAME2 ... are inserted one after another, each only when the row has a value
// for one of its tags (or every row block is asked for, or the container's "_ALWAYS" definition
// names its digit). Offsets are multiplied by the drawing scale.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/blocks/attr_list.h"
#include "korvm/blocks/block_insert.h"
#include "korvm/input/input_services.h"

struct mvl_blocklis_req {
  int32_t size;
  double ins[3];            // the list's base point (user system)
  int16_t ask_ins;          // 1: the base point is asked with a drag
  double rotation;          // of the whole list, radians
  mvl_al_atts* rows;        // one attribute list per row
  mvl_blis_eed* row_eed;    // one extended-data request per row, or null
  const char* path;         // where the container's drawing file is looked for
  const char* name;         // the container block (trailing blanks and ".DWG" removed)
  mvl_blis_eed* xdata;      // for the head and for rows without a request of their own
  const char* laynr;
  const char* group;
  const char* lay;
  int16_t col;
  const char* ltyp;
  int16_t lweight;
  kds_name last;            // continue after this reference of an earlier call (zero: none)
  int16_t empty;            // insert every row block, even without values
  int16_t has_base_pt;
  double base_pt[3];        // the drag's start, and the point Enter takes
  const char* pr;           // the base point's prompt (null: the block functions' own)
  int32_t ofi;
  int16_t snap_override;
  resbuf* sysvarlist;
  const char* initstr;
  int16_t initbit;
  const char* keydef;
  int16_t hide_keydef;
  kvnv_snapwizardex_par* snap_settings;  // or null
  const char* draggsnap;                 // object-snap modes during the drag, or null
  int16_t check, extlst, del_eed;
  int16_t layset;
  int16_t pmspace;          // 0 the current space; 1 and 2 switch for the list
};

extern "C" {

// The template: every field at its default (ask_ins 1, col 256, ofi -33, snap override -1,
// check 1, layset 1).
const mvl_blocklis_req* mvl_blocklis_template(void);
// Places the list. 1 with *end the base point the next row would have used (user system), 0 on
// failure (references inserted before stay), -5005 a keyword entered at the base-point prompt
// (with initstr; its text is the host's last input).
int mvl_blocklis(mvl_blocklis_req* request, double end[3]);
// Inserts one row block without interaction: the position (user system) turned about the base
// point by the rotation, the reference turned by it and scaled uniformly, with the properties,
// the extended-data request and the attribute list. *changed: an attribute received a value.
// 1, 0 or the insertion's status.
int mvl_blocklis_insert_row(const double base[3], const char* blockName, const double position[3], double rotation,
                            mvl_blis_eed* xdata, mvl_al_att* atts, double scale, int16_t check, int16_t extlst,
                            int16_t delEed, int16_t layset, int16_t* changed, const mvl_blk_props* props);
// The digits 0 to 9 named in the default value of the block's "_ALWAYS" definition. 1, or 0
// when the block cannot be read.
int mvl_blocklis_always(const char* blockName, int16_t flags[10]);
// The tags (before "{") of the block's attribute definitions in block order, a chain of strings
// into *chain (the caller's). 1, or 0 (nothing left in *chain).
int mvl_blocklis_tags(const char* blockName, resbuf** chain);
// Orders the container's LINE so that its start is the end that limits the column (see
// block_list.cpp).
void mvl_blocklis_order_line(const double firstRow[3], double lineStart[3], double lineEnd[3]);

}  // extern "C"
