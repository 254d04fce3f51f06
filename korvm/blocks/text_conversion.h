// Walking every entity of the drawing and of its block definitions, and the conversion of the
// texts of old drawings.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Answers 1 to go on; anything else stops the walk. inBlock: 0 for an entity of the drawing,
// 1 for one of a block definition.
typedef int (*mvl_entity_cb)(const kds_name entity, intptr_t user, int inBlock);

extern "C" {
// Calls the callback for every entity of the drawing in database order (sub-entities included),
// then, with blocks set, for every entity of every block definition. 0 at the first callback
// that does not answer 1 and for a block definition without its first-entity group; else 1 (an
// empty definition, whose group names no entity, adds nothing).
int mvl_for_all_entities(int blocks, mvl_entity_cb callback, intptr_t user);
// Brings the entity's own texts into the current language when the list has the group (the
// translation of its records, a prompt's first): the translation's 1, or 0 when a write fails
// or the list names no entity. Without the group 1.
int mvl_attchg(const resbuf* entityList, int group);
// Converts the texts of an old drawing by the script variables repchar (T: the old special
// characters become their codes), cvtcp (T: converted from the code page named by codepage)
// and resets row and column counts of 1 of block references; the walk's answer (1 on success).
int mvl_cvt_translate_texts(void);
}
