// Blocks of the product: loaded from their drawing files, inserted with their attributes the
// product's way, and lists of row blocks placed as their container lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/input/snap_settings.h"

// Blocks from drawing files: a product block the drawing lacks is loaded from its drawing file
// (an ASCII DXF file whatever its extension; the ".dwg" names formed here hold DXF text), its
// text styles given fonts that exist, the drawing's locked layers unlocked for the load and
// locked again, and its texts brought into the current language. A block is named by a
// designation "name=file" or by the file alone; a name that is no valid symbol name can be
// corrected in the dialog "block_equal" (dialog file "mvlblkeq"). A block is also inserted or
// attached through the host's INSERT and XREF, and the position of a row block nested in its
// container found.

class KvDbDatabase;

// The check of a designation's block name.
struct mvl_blkeq_req {
  const char* designation;  // in
  char* result;             // out: heap text (mvl_free), or null
  int32_t dialog;           // 1: the dialog may correct an invalid name
  int32_t status;           // out: 1 valid, 2 entered in the dialog, 0 invalid, -1 dialog cancelled
};

// A block made sure of.
struct mvl_attchk_req {
  const char* path;        // the folder of the drawing file; "=file" names the file itself
  const char* name;        // the block name (at most 511 characters used)
  int16_t lower;           // the file name made from the block name is in lower case
  const char* layer_data;  // the layer key whose data every entity of a loaded block takes, or null
  int16_t force;           // load even when the block exists
  int16_t status;          // out: 1 success, 0 failure
};

extern "C" {

// Checks the block name of a designation (the part before "=", else the drawing name of the
// file); an invalid one goes to the dialog when it may. 1, or 0 on failure (see the status).
int mvl_blkeq(mvl_blkeq_req* request);
// Joins up to 50 texts (null ones skipped) into a new heap text that replaces *result (the one
// held before is freed). 1, or 0 (result null) for more than 50 or when memory runs out.
int mvl_strcat_alloc(char** result, int count, ...);
// Removes trailing blanks and, when at least 5 characters remain, a final ".DWG" (any case).
void mvl_blk_trim_dwg(char* text);
// 1 when the drawing-name filter answers for the name and a block named like its answer exists.
int mvl_blk_dwg_exists(const char* name);
// Loads the block from the drawing file (".dwg" added to a name without extension); with file
// and name equal only whether the block exists. 1, 0 on failure, -5002 when the user cancelled
// a font replacement. The drawing's locked layers are locked again also when loading fails.
int mvl_blk_load_file(const char* file, const char* name);
// Gives every text style of the database a font file that exists: a missing ".shx" (or
// extensionless) font is asked for until an existing file is given, and the answer serves every
// style of that font. 1, 0 on failure, -5002 cancelled.
int mvl_blk_fonts(KvDbDatabase* db);
// Unlocks every locked layer of the drawing; their names (strings, table order) into *names.
// 1, or 0 when the layer table cannot be opened.
int mvl_unlock_all_layers(resbuf** names);
// Locks the layers named in such a list. 1, or 0 when one cannot be locked.
int mvl_lock_layers(const resbuf* names);
// Makes sure the block exists, loading it from its file when it does not (or with force), and
// brings the loaded block's texts into the current language. 1 or 0.
int mvl_attchk1(mvl_attchk_req* request);
// The same with lower set.
int mvl_attchk_lower(const char* path, const char* name);

// Resolves a block designation (designation, or alternative when that is null):
// "[*]name=file", "[*]name=" (the file named as the block) or "[*]file". A leading "*" sets *uniform. The name
// is checked (the dialog may correct it). Out texts are heap texts (mvl_free), each pointer may
// be null: *resolved the designation as checked, *blockName the block's name (both without
// trailing blanks and ".DWG"), *fromEq the part from "=" on ("" without one); *hasEq 1 when the
// designation names its file after "=". file (512 bytes) receives the drawing file, "" when
// the designation names a drawing whose block the drawing has. 1; 0 on failure; -5002 when
// the dialog was cancelled or the file is no usable path.
int mvl_blk_spec(const char* designation, const char* alternative, int16_t* uniform, char** resolved,
                 char** blockName, int16_t* hasEq, char** fromEq, char* file);
// Makes sure the block of a designation is in the drawing, loading it from its ".dwg" file
// when it is missing; with attach the file is attached as an external reference through the
// host's XREF instead. 1, 0, or the -5002 of mvl_blk_spec.
int mvl_block_to_tab(const char* designation, int attach);
// Runs the host's INSERT with the designation (or, with attach, XREF Attach) and finishes it
// with Enter answers, at most 256, so that it defines the block (attaches the drawing) and
// places nothing. With echo the command's prompts show. The drawing's locked layers are
// unlocked for an INSERT and locked again. 1; 0 when the command ended at the designation,
// failed at an Enter or the layers could not be locked again.
int mvl_blk_cmd_insert(const char* designation, int echo, int attach);
// For a reference whose block name ends in a digit: makes sure the container block is in the
// drawing (loaded from path like mvl_attchk_lower), finds the first reference of that block
// name inside it and gives its position through the reference's block transform in point.
// 1 when found, else 0.
int mvl_blk_nested_insert_point(KvDbObjectId reference, double point[3], const char* container, const char* path);

}  // extern "C"

// Block insertion with attributes: a block (or an external reference) inserted the product's
// way: loaded from its drawing file when the drawing lacks it, with the layer, colour, linetype
// and lineweight of the product's layer scheme, its insertion point, scale and rotation given or
// asked with a drag that shows the block, and its attribute values from a list, from prompts on
// the command line or from the attribute dialog.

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

// Block lists: rows of block references with attributes, placed as a container block lays them
// out. The container NAME holds references of its row blocks NAME0 (the head) to NAME9 at their
// offsets, and optionally a LINE that limits a column; for each attribute list of the caller the
// row blocks NAME1, NAME2 ... are inserted one after another, each only when the row has a value
// for one of its tags (or every row block is asked for, or the container's "_ALWAYS" definition
// names its digit). Offsets are multiplied by the drawing scale.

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
