// Selection sets built from result-buffer lists: the entity names, or the entities whose
// handles the list holds, added to a set that the selection-set registry records.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
// Adds every entity name (mvl_enamlis2ss) or every resolvable handle of groups 5 and 1005
// (mvl_hlis2ss) of the chain to the set; an empty set name gets a new recorded set. When no
// entity was added, the set is freed and the name emptied. 1, or 0 when an add failed.
short mvl_enamlis2ss(resbuf* chain, kds_name ss);
short mvl_hlis2ss(resbuf* chain, kds_name ss);
}
