// The paged dialog that edits the attribute values of a block reference, or of a free list of
// tags, values and prompts: ten fields a page, locked tags shown but not editable.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"

struct MvlAttEditRequest {
  kds_name entity;         // a block reference, or zero
  const resbuf* inputList;  // without an entity: a list of (tag value [prompt]) lists
  const char* header;       // the text of the tile "ddatte", or null
  const char* const* lockedTags;  // null-terminated, or null; compared up to a "{"
  mvl_al_att* result;       // written by the call: (tag, value) entries
  mvl_al_att* definitions;  // (tag, prompt) entries, optional
  int16_t changedOnly;      // 1: the result holds only the values that changed
};

extern "C" {
// 1 after OK, -5002 (RTCAN) when cancelled (no result list), 0 on failure.
int mvl_attedit1(MvlAttEditRequest* request);
// The entries of an attribute list as a script list of (tag value) lists, the entries whose tag
// is one of the excluded tags (null-terminated, or null; compared without regard to case, each
// up to a "{") left out. *listOut is the new list (the caller's), null when no entry is left.
// 1, or 0 when memory runs out.
int mvl_attlisp(const mvl_al_att* attributes, const char* const* excludedTags, resbuf** listOut);
}
