// Repair services of objects after a copy, and the key look-up in extended data.
#pragma once

#include "korvane/db/resbuf.h"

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
}
