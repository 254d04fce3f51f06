// Attribute values written into block references: an attribute list's values put into the
// attributes of an existing reference (update), or a new reference made from an entity list
// with attributes from its block's definitions (create). Several attributes of one tag take the
// list's entries of that tag in turn; every text is fitted into the field width its tag may
// carry ("TAG{n}": n text heights); the attributes' translation records are stored, kept or
// dropped with the values.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"

struct mvl_alexchg_req {
  int32_t size;       // the record's size
  kds_name ename;     // update: the reference to change
  resbuf* elist;      // create: the entity list of the reference to make (selects create mode)
  mvl_al_att* atts;   // the values (tag, value, format)
  int32_t check;      // with extlst: a format is stored only when it translates to the value
  int32_t extlst;     // the list's formats are translation sources to store
  int32_t del_eed;    // an attribute given a value without a format loses its record
};

extern "C" {
// The template: the size set, check 1, everything else zero.
const mvl_alexchg_req* mvl_alexchg_template(void);
// 1 on success (also when the reference has no attributes or is an external reference), 0 on
// failure or a user break (what was written before stays). *changed (may be null) becomes 1
// when an attribute received a value other than "", " " and "-".
int mvl_alexchg(const mvl_alexchg_req* request, int16_t* changed);
}
