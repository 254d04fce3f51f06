// Attributes: lists of the attribute values of a block reference or the definitions of a block,
// values written into a reference, and the attribute dialog.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/xdata.h"

// Attribute lists: the attribute values of a block reference, or the attribute definitions of a
// block, as a singly linked list of entries (mvl_al_att, declared with the base helpers that
// convert them). Every text of an entry is the list's own heap copy (mvl_strdup); an entry is a
// calloc block. A list is named by its first entry (null: empty) and belongs to whoever holds
// that head; mvl_al_att_free releases it. Tags are compared without regard to case, except by
// the readers' test for a tag already read, which compares byte for byte.
//
// Lists of attribute lists (mvl_al_atts) and extended-data requests (mvl_blis_eed, which the
// block insertion hands to the extended-data writer for a new reference's entity list) are
// built, freed and parsed from their script forms here too.
//
// Every builder takes the caller's append cursor: null, the first new element starts a new list
// and is stored there; else new elements follow the one it points to; on return it points to
// the last one appended. A builder answers the first new element, or null when none was given or
// memory ran out (elements appended before stay linked, for the caller to free).
//
// The readers' translation modes: 0 the drawing's texts, no format; 1 the format is the source
// form of the entity's translation record; 2 the format only while the drawing's text is still
// the one the record wrote, and then the value is that source translated into the current
// language when the record's language is another. With the online translation switched off
// ("mvl@tools@trans@onlinetranslation") every mode reads as 0.

// One element of a list of attribute lists; the list is the element's own.
struct mvl_al_atts {
  mvl_al_att* list;
  mvl_al_atts* next;
};

// One extended-data request: the request (name, suffix, the data as its values, owned, and the
// list mode 1; entity and entity list zero until the consumer fills them), then the link.
struct mvl_blis_eed {
  MvlXdataRequest request;
  mvl_blis_eed* next;
};

// An item of mvl_val_att_build and of mvl_val_att_getval: the texts to append, or the tag to
// find with where its value and format go (either may be null).
struct mvl_al_att_item {
  const char* tag;
  const char* value;
  const char* format;
};
struct mvl_al_att_query {
  const char* tag;
  char** value;
  char** format;
};
// A pair of mvl_vblis_eed_build: a code that only ends the array when 0 or 5000, and the data
// (taken over).
struct mvl_blis_eed_pair {
  int16_t code;
  resbuf* data;
};

extern "C" {

// Appends one entry per item of an array ended by a null tag (see the builders above).
mvl_al_att* mvl_val_att_build(mvl_al_att** cursor, const mvl_al_att_item* items);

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
// The same over an array of queries ended by a null tag.
int mvl_val_att_getval(const mvl_al_att* list, int* position, const mvl_al_att_query* queries);
// Unlinks and frees every entry of the tag; 1.
int mvl_al_att_delval(mvl_al_att** head, const char* tag);
// Copies every entry of source into a new list stored in *copy, which must be empty. An empty
// source is a success with an empty copy. 1; 0 when memory runs out (nothing is left in *copy)
// or *copy already holds a list (left as it is).
int mvl_make_copy_attrlist(const mvl_al_att* source, mvl_al_att** copy);

// Appends one element per list head (array ended by null, or variable arguments ended by null);
// the lists are taken over.
mvl_al_atts* mvl_val_atts_build(mvl_al_atts** cursor, mvl_al_att* const* lists);
mvl_al_atts* mvl_al_atts_build(mvl_al_atts** cursor, ...);
// Frees every element with its list; the head is null afterwards. 1.
int mvl_al_atts_free(mvl_al_atts** head);
// Removes the lists that repeat an earlier one (the same tags, case ignored, with the same
// values, case kept, neither list having an entry the other lacks). 0 when the user breaks
// (what was removed stays removed), else 1.
int mvl_al_del(mvl_al_atts* lists);

// Appends one request per pair (array ended by a pair of code 0 or 5000, or variable arguments
// of a 16-bit code and a chain each); name and suffix copied, cut to 17 and 6 characters.
mvl_blis_eed* mvl_vblis_eed_build(mvl_blis_eed** cursor, const char* name, const char* suffix,
                                  const mvl_blis_eed_pair* pairs);
mvl_blis_eed* mvl_blis_eed_build(mvl_blis_eed** cursor, const char* name, const char* suffix, ...);
// Releases every request with its data; the head is null afterwards. 1.
int mvl_blis_eed_free(mvl_blis_eed** head);

// The attributes (tag, value) of a block reference up to its sequence end, appended to the list
// at *head in drawing order; a tag is stored up to a "{" in it, and of attributes with the same
// tag the first is kept. A reference without attributes gives 1 and adds nothing. 0 when the
// reference or an attribute cannot be read, an attribute lacks its tag or value, or the user
// breaks; what was read stays in the list, for the caller to free.
// mode: the translation mode (above); 0 also when a record read in mode 2 cannot be read or the
// online-translation setting is missing.
int mvl_al_al(const kds_name insert, mvl_al_att** head, int16_t mode);
// The attribute definitions of the named block: tag and the text of the group code (1 the
// default value, 3 the prompt; "" when the definition has none), appended as mvl_al_al does.
// 0 when the block or its first entity is missing, an entity cannot be read, a definition lacks
// its tag, the walk ends on an error other than the block's end, or the user breaks. Prompts
// (code 3) take their translation records of prompts, other codes those of texts.
int mvl_al_tal(const char* blockName, mvl_al_att** head, int16_t code, int16_t mode);

// 1 when every tag of the chain (string elements) is missing from the list or has no value, "",
// "-" or " "; 0 at the first with another value. A null chain gives 1.
int mvl_al_all_empty(const mvl_al_att* list, const resbuf* tags);

// Script forms: an attribute element is ("tag" "value") or ("tag" "value" ("FORMAT" "format")),
// an attribute list a list of them.
// The elements of the list into *chain (the caller's, kvutRelRb): with the flag, a format as its
// sublist; without, the format (where there is one) in place of the value. 0 when memory runs
// out.
int mvl_build_attr_list(const mvl_al_att* list, resbuf** chain, int16_t withFormat);
// Sets the script result to that list, nil when it is empty or could not be built; the
// builder's answer.
int mvl_al_retlist(const mvl_al_att* list, int16_t withFormat);
// Parses the script form at the cursor (an attribute list, or one element) into entries
// appended to the list at *head, leaving the cursor behind what it took. 0 for an ill-formed
// element or when memory runs out (what was appended stays, for the caller to free), else 1.
int mvl_att_lisp_c(mvl_al_att** head, resbuf** cursor);
// Parses a list of attribute lists (nil or null: none) into lists appended at *head. 0 when an
// element is ill-formed or memory runs out.
int mvl_al_atts_lisp_c(const resbuf* value, mvl_al_atts** head);
// Parses an extended-data option value (a name, a suffix, then -3 groups) into requests
// appended at *head, one per -3 group (or other element); name and suffix cut to 17 and 6
// characters. 0 when name or suffix is missing or memory runs out.
int mvl_blis_eed_lisp_c(mvl_blis_eed** head, resbuf** cursor);
// At a -3 group: a copy of the data after it (less one leading 1001 application name), up to
// the first list end, the next -3 group or nil, where the cursor is left. Elsewhere null, the
// cursor unchanged.
resbuf* mvl_copy_eed(resbuf** cursor);

}  // extern "C"

// Attribute values written into block references: an attribute list's values put into the
// attributes of an existing reference (update), or a new reference made from an entity list
// with attributes from its block's definitions (create). Several attributes of one tag take the
// list's entries of that tag in turn; every text is fitted into the field width its tag may
// carry ("TAG{n}": n text heights); the attributes' translation records are stored, kept or
// dropped with the values.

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

// The paged dialog that edits the attribute values of a block reference, or of a free list of
// tags, values and prompts: ten fields a page, locked tags shown but not editable.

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
