// Block contents and the product's layer scheme: the scale a symbol or a drawing-scale block is
// inserted at, moving a block's entities into another layer group, and the stored layers of
// block entities ("MVLBLLY"): "c:mvlklein" puts every entity of every block definition onto the
// layer the scheme prescribes, remembering its former layer, and mvl_blk_layers_restore brings
// a block's entities back onto the scheme's layer of the one they remember. The layer scheme is
// the layer module's, the text height of a dimension style the dimension module's (late-bound:
// without them the scale fails and no layer is known).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The scale of a block to insert; the template values are those of mvl_blkscale_template().
struct mvl_blkscale_req {
  int16_t issymbol;     // a symbol: scaled by the dimension style's text height
  int16_t pt_given;     // pt holds the insertion point
  double pt[3];
  const char* style;    // the dimension style (null: the current one)
  int16_t def_in_inch;  // the block is drawn in inches
  double oriheight;     // a symbol's text height as drawn
  double coef;
  double scale;         // out
};

// What the dimension module is asked (mvl_pmscdim): the product of the named (null: current)
// dimension style's values of the group codes (40 DIMSCALE, 140 DIMTXT; ended by -1), for the
// point when one is given. Answers 1 with the result.
struct MvlPmscdimRequest {
  const char* style;
  const int16_t* codes;
  const double* point;
  double result;
};

// Moving a block reference's entities into another layer group.
struct mvl_chlaygrp_req {
  kds_name ename;       // the block reference
  const char* laygrp;   // the group
  int16_t subblocks;    // nested references' blocks too
  int16_t layer0;       // entities on layer "0" too
};

// The stored layer of a block entity: application "MAVREN_MVLBLLY_14", one 1000 group.
inline constexpr char MVL_BLLY_NAME[] = "MVLBLLY";
inline constexpr char MVL_BLLY_SUFFIX[] = "14";

extern "C" {

// The template: not a symbol, no point, no style, millimetres, text height 3.5, factor 1.
const mvl_blkscale_req* mvl_blkscale_template(void);
// A symbol: the style's text height (DIMTXT x DIMSCALE) / oriheight x coef (oriheight 0
// fails); otherwise (25.4 for a block in inches, else 1) x DIMSCALE x "mvl@drawing@mvl_fiso" x
// coef. 1 with scale set, 0 when the dimension module does not answer or the setting is missing.
int mvl_getblockscale(mvl_blkscale_req* request);
// The same for a request (null: the template) whose point is the given one, else (when the
// request has none) the point system variable's (as VIEWCTR); the scale into *scale.
int mvl_getblockscale_at(const mvl_blkscale_req* request, const double* point, const char* pointVariable,
                         double* scale);
// Reads a keyword list of the block scale ("ISSYMBOL" T/nil, "PT" point, "STYLE" text,
// "DEF_IN_INCH" T/nil, "ORIHEIGHT" real, "COEF" real), as mvl_init_getassocargs reads its one
// argument, over the request's values (texts point into the list); nil or no list keeps them.
// 1, or 0 with the request unchanged on a parse error.
int mvl_blkscale_lisp_c(resbuf* argument, mvl_blkscale_req* request);
// Moves the block's entities onto the same layer of the request's group (the layer module's
// naming); entities on layer "0" only with layer0, nested blocks' entities with subblocks (a
// block already being walked is not entered again). 1, also for an entity that is no block
// reference or an external reference; 0 when an entity cannot be read or written, the walk
// ends on an error or the user breaks.
int mvl_blk_chlaygrp(const mvl_chlaygrp_req* request);
// Brings the entities of the block definition that carry a stored layer onto the scheme's data
// of that layer, removing the stored layer, and purges the layers no longer used. 1, or 0 at
// the first failure (what was changed stays changed).
int mvl_blk_layers_restore(const char* blockName);
// Every entity of every block definition shrunk onto the layers it needs and the layers left
// empty purged, with the counts printed (c:mvlklein). 1, or 0 at the first failure.
int mvl_blk_klein(void);

}  // extern "C"
