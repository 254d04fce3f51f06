// Symbol selection: a symmetry axis for a drafting tool, either an existing centre line under
// the pick (the layer module's centre-line layers) or a new line by a second point, drawn as a
// symmetry line or only described by its entity list.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

struct kvnv_snapwizardex_par;

// One line found or made. Points in the user system; for an existing line the start point is the
// foot of the pick on it and the end point one unit further along it.
struct mvl_symsel_erg {
  int16_t kind;         // 1 an existing or newly drawn line, 0 a described one
  kds_name line;        // zero for a described line
  double start[3];
  double end[3];
  resbuf* entityList;   // the line's list (for a described one: in the world, never drawn)
  mvl_symsel_erg* next;
};

struct mvl_symsel_req {
  int32_t size;
  const char* prompt;      // null: the product's prompt
  const char* keywords;    // keywords allowed at the first point, or null
  int16_t virt;            // a new line is only described
  int16_t stdlayer;        // the standard layers (N_ keys)
  double overshoot;        // negative: the utility module's
  double scale;
  int16_t onlyNew;         // no existing lines are looked for
  int16_t multiple;        // every line under the pick, not only the first
  int32_t startOfi;        // the first point's input setting
  resbuf* startSysvars;
  kvnv_snapwizardex_par* startSnap;
  int32_t endOfi;          // the end point's
  resbuf* endSysvars;
  kvnv_snapwizardex_par* endSnap;
  int16_t allowEmpty;      // Enter at a prompt ends the selection
  mvl_symsel_erg* result;  // out
};

extern "C" {

// The template: size set, overshoot -1, both input settings 0x8000, zero elsewhere.
const mvl_symsel_req* mvl_symsel_template(void);
// 1 with the chain in result; 5000 Enter with allowEmpty; -5005 a keyword (when keywords were
// given); -5002 cancelled; 0 failure. On every answer but 1 result is null.
int mvl_symsel(mvl_symsel_req* request);
// Frees a chain, with the nodes' entity lists when withLists is non-zero.
void mvl_symsel_erg_free(mvl_symsel_erg* chain, int withLists);

}  // extern "C"
