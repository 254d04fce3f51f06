// Repair services of objects after a copy, and the key look-up in extended data.
#pragma once

#include "korvane/db/resbuf.h"

struct MvlXdataRequest;

extern "C" {
// The element holding the key (a 1000 text) when it stands inside one pair of brackets (1002
// "{" adds a level, any other 1002 text takes one away); null when the key first stands at
// another depth or not at all.
resbuf* mvl_xd_find_key(resbuf* chain, const char* key);
// After members of an object were copied: a view-module object of type KCM is handed to the view
// module with the new members' names; the object's group (GRP of its MVLOENT data) must be
// readable unless it is "0". The chain of names is consumed. 1, or 0 on a failure.
int mvl_obj_repair_group(resbuf* carrierList, resbuf* newMembers);
// After whole objects were copied: a complex object of the carrier's list (the -1 group and its
// extended data) lets go of its group and is added to the drawing's object cache. 1; 0 when the
// list names no entity, or for a complex object without the object cache.
int mvl_obj_refresh_complex(resbuf* carrierList);

// The drawing's group dictionary: a new list (caller releases) of the named-object dictionary's
// entry "KORV_GROUP", one 350 group per group; null when there is none.
resbuf* mvl_obj_groupdict(void);
// The group's members (its hard pointers, group 340) as a new chain of entity names into *cell
// (null for an empty group). 1, or 0 when the entity cannot be read as a group.
int mvl_obj_group_members(const kds_name group, resbuf** cell);
// mvl_rxdata for an object's entity: -2 when the request names no entity, else 1 with the
// request's values holding what was read (null when there is none).
int mvl_objrxdata(MvlXdataRequest* request, int join, int* count);
// mvl_retxdata for an object's entity; a request without a list first gets the entity's full
// list with every application's data (mvl_obj_full_list). 1, or 0.
int mvl_objretxdata(MvlXdataRequest* request, resbuf** position, resbuf** blockEnd, int* hasSection, int* found);
// A new list (-1 . name) (0 . class name) (5 . handle), with a pattern followed by the rest of
// the entity's list and the extended data of the applications the pattern matches. Null on a
// failure.
resbuf* mvl_obj_full_list(const kds_name name, const char* pattern);
// Writes the extended data of an entity list (from its first 1001 group) to the entity named by
// its -1 group, a locked layer unlocked for the write. 5100 written, -5001 otherwise.
int mvl_obj_write_xdata(resbuf* list);
}
