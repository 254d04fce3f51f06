// Blocks from drawing files: a product block the drawing lacks is loaded from its drawing file
// (an ASCII DXF file whatever its extension; the ".dwg" names formed here hold DXF text), its
// text styles given fonts that exist, the drawing's locked layers unlocked for the load and
// locked again, and its texts brought into the current language. A block is named by a
// designation "name=file" or by the file alone; a name that is no valid symbol name can be
// corrected in the dialog "block_equal" (dialog file "mvlblkeq"). A block is also inserted or
// attached through the host's INSERT and XREF, and the position of a row block nested in its
// container found.
#pragma once

#include <cstdint>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"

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
