// Attribute lists: the attribute values of a block reference, or the attribute definitions of a
// block, as a singly linked list of entries (mvl_al_att, declared with the base helpers that
// convert them). Every text of an entry is the list's own heap copy (mvl_strdup); an entry is a
// calloc block. A list is named by its first entry (null: empty) and belongs to whoever holds
// that head; mvl_al_att_free releases it. Tags are compared without regard to case.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"

extern "C" {

// Appends one entry per triple of texts (tag, value, format) given after the cursor, ended by a
// null tag; a null value or format leaves the field null. The cursor is the caller's append
// cursor: null, the first new entry starts a new list and is stored there; else the new entries
// follow the entry it points to (entries that followed it come after them); on return it points
// to the last entry appended. Answers the first new entry; null when none was given or memory
// ran out (entries appended before stay linked; the caller frees the list).
mvl_al_att* mvl_al_att_build(mvl_al_att** cursor, ...);
// Releases every entry with its texts; the head is null afterwards. 1 (also for an empty list).
int mvl_al_att_free(mvl_al_att** head);
// Looks up each tag given as a triple (tag, char** value out, char** format out; either out may
// be null), ended by a null tag. A found tag's first entry fills the outs with pointers into the
// list. The position (may be null) starts at 1 and grows by one per tag found, so after a
// failure it names the missing tag. 1 when every tag was found; 0 at the first missing one
// (the outs of the tags before it are set).
int mvl_al_att_getval(const mvl_al_att* list, int* position, ...);
// Copies every entry of source into a new list stored in *copy, which must be empty. An empty
// source is a success with an empty copy. 1; 0 when memory runs out (nothing is left in *copy)
// or *copy already holds a list (left as it is).
int mvl_make_copy_attrlist(const mvl_al_att* source, mvl_al_att** copy);

// The attributes (tag, value) of a block reference up to its sequence end, appended to the list
// at *head in drawing order; a tag is stored up to a "{" in it, and of attributes with the same
// tag the first is kept. A reference without attributes gives 1 and adds nothing. 0 when the
// reference or an attribute cannot be read, an attribute lacks its tag or value, or the user
// breaks; what was read stays in the list, for the caller to free.
// The mode asks for the translation source of each value (format); no entity carries one yet,
// so every mode reads as 0: the drawing's texts, formats null.
int mvl_al_al(const kds_name insert, mvl_al_att** head, int16_t mode);
// The attribute definitions of the named block: tag and the text of the group code (1 the
// default value, 3 the prompt; "" when the definition has none), appended as mvl_al_al does.
// 0 when the block or its first entity is missing, an entity cannot be read, a definition lacks
// its tag, the walk ends on an error other than the block's end, or the user breaks.
int mvl_al_tal(const char* blockName, mvl_al_att** head, int16_t code, int16_t mode);

}  // extern "C"
