// Selection sets of the module's own work: the per-document registry that records them and
// releases them with the save levels and the document, and sets built from result-buffer lists.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The per-document selection-set registry. Every selection set the module makes for its own
// work is recorded in the current document's registry; the outermost save level releases the
// sets not marked keep (mvl_ssdelall(0)), and a closing document releases all of its sets.
// A registry follows the current document through a value slot of the event dispatcher.

struct MvlSSetEntry {
  MvlSSetEntry* next;
  kds_name name;
  int16_t keep;  // 1: kept until the document closes or it is freed explicitly
};

extern "C" {
// Records the set at the front of the current registry (not kept). 1; 0 without memory; 1
// without recording when there is no registry.
short mvl_ssenlist(const kds_name ss);
// 1 when the set is recorded, -2 when not.
short mvl_sststinlist(const kds_name ss);
// Unrecords the newest entry of the set (the host set stays). 1, or -2 when not found.
short mvl_ssdellist(const kds_name ss);
// Unrecords the set and frees it in the host; the host's status.
int mvl_ssfree(const kds_name ss);
// Marks the newest entry of the set to keep. 1, or -2 when not recorded.
short mvl_sssetnodel(const kds_name ss);
// Mode 0 frees every set not marked keep, mode 1 every set. 1 when one was freed, else -2.
short mvl_ssdelall(short mode);
// Removes from the first set every entity of the second; the host status that ended the walk.
int mvl_ssremove(const kds_name first, const kds_name second);
// With mode > 0 a new recorded set is made into ss first. Then name (an entity with |mode| 5006,
// else a set whose members are taken) is added to ss; sequence ends are skipped. 1 done, 0 not.
short mvl_ssadd(kds_name ss, const kds_name name, int mode);
}

// The current document's registry head cell (null without a registry), for tests.
MvlSSetEntry** mvl_ss_registry_current();

// Selection sets built from result-buffer lists: the entity names, or the entities whose
// handles the list holds, added to a set that the selection-set registry records.

extern "C" {
// Adds every entity name (mvl_enamlis2ss) or every resolvable handle of groups 5 and 1005
// (mvl_hlis2ss) of the chain to the set; an empty set name gets a new recorded set. When no
// entity was added, the set is freed and the name emptied. 1, or 0 when an add failed.
short mvl_enamlis2ss(resbuf* chain, kds_name ss);
short mvl_hlis2ss(resbuf* chain, kds_name ss);
}
