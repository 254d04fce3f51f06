// Block insertion with attributes: a block (or an external reference) inserted the product's
// way: loaded from its drawing file when the drawing lacks it, with the layer, colour, linetype
// and lineweight of the product's layer scheme, its insertion point, scale and rotation given or
// asked with a drag that shows the block, and its attribute values from a list, from prompts on
// the command line or from the attribute dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/blocks/attr_list.h"
#include "korvm/blocks/block_layers.h"

// The settings of one stage of the insertion drag (point, scale or rotation input).
struct mvl_alblock_input {
  const char* prompt;     // null: the stage's own message
  int32_t ofi;            // the point input's snap modes
  int16_t snap_override;  // -1: none
  resbuf* sysvarlist;     // system variables set during the input, or null
  const char* initstr;    // keywords of the input, or null
  int16_t initbit;        // input-option bits
  void* snap_settings;    // the object-snap settings record, or null
};

struct mvl_alblock_req {
  int32_t size;
  double ins[3];             // the insertion point (user system); out: the point used
  int16_t ask_ins;           // 1: asked with the drag
  const char* block;         // "name", "name=file" or "file"; a leading "*": one uniform scale
  const char* xref;          // a drawing to attach, used when block is null
  double rotation;           // radians from ANGBASE; out: with ANGBASE
  int16_t ask_rot;           // 1: asked with the drag
  int16_t attri_man;         // the values come from the user
  mvl_al_att* atts;          // the values, or null
  mvl_blis_eed* xdata;       // one extended-data record for the new reference, or null
  resbuf* xdatal;            // extended data appended as it stands, or null
  const char* laynr;         // a layer key of the layer scheme, or null
  const char* group;         // its layer group, or null
  const char* lay;           // an explicit layer, or null (the current one)
  int16_t col;               // 256: by layer
  const char* ltyp;          // null: BYLAYER
  int16_t lweight;           // below -3: 0
  const char* table_laynr;   // a layer key for every entity of a block loaded from file
  int16_t size_man;          // the scale is asked with the drag
  double scale[3];           // zero factors take scale1; out: the factors used
  double scale1;
  int16_t trans;             // 0: check blocks named "MV...", 1 never, 2 always with a reload
  int16_t has_base_pt;       // base_pt is given
  double base_pt[3];         // the drag's start, and the point that Enter takes
  mvl_alblock_input in_ins, in_scl, in_ang;
  int16_t ins_rtnone_possible;  // Enter at the insertion point ends with 5000
  mvl_blkscale_req sizesym;     // how a missing scale is computed
  int16_t ended_by_enter;       // out: the point was base_pt, taken by Enter
  int16_t check, extlst, del_eed;
  int16_t layset;               // the block's entities onto their stored layers
  char* file_out;               // out: the file part of the designation, or null
  size_t file_out_size;
  char* name_out;               // out: the block name inserted, or null
  size_t name_out_size;
  int16_t keywords;             // the insertion prompt offers scale and rotation options
  double anglezero;             // the zero direction of the rotation drag (radians)
  const char* draggsnap;        // object-snap modes during the drag, or null
};

// The properties a new reference takes.
struct mvl_blk_props {
  char* layer;     // heap
  int16_t color;
  char* linetype;  // heap
  int16_t lineweight;
};

extern "C" {

// The template: every field at its default (ask_ins 1, col 256, check 1, layset 1, the snap
// overrides -1 and the inputs' option words -33, 0 and -512).
const mvl_alblock_req* mvl_alblock_template(void);
// 1 inserted, 0 failed, -5002 cancelled, -5005 a keyword (the host's last input), 5000 Enter
// with ins_rtnone_possible. *changed: 1 when an attribute received a non-empty value.
int mvl_alblock(mvl_alblock_req* request, int16_t* changed);
// The properties from the layer key (asked of the layer module), else the layer given or the
// current one, the linetype or BYLAYER, the colour and the lineweight. 1 or 0.
int mvl_blk_props_get(const char* linetype, const char* layerKey, mvl_blk_props* props, const char* group,
                      const char* layer, int16_t color, int16_t lineweight);
void mvl_blk_props_free(mvl_blk_props* props);
// Appends a reference of the block to the current space: point, scale and rotation in the user
// system, with one attribute per non-constant definition. 1 or 0.
int mvl_insert_blockref(const double scale[3], const double point[3], const char* blockName, double rotation);
// Asks the values of the new reference's attributes on the command line (with noPrompt only
// tells, in *met, whether an attribute that is not preset was met). 1, 0 or -5002.
int mvl_alblock_prompt_atts(const kds_name reference, int16_t noPrompt, int16_t* met);

}  // extern "C"
