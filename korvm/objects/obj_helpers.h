// Small services of the object model that several of its parts share: entity filters made ready
// for the toolkit's filter test, and conversions between id arrays, selection sets and chains.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/objects/obj_object.h"

class KvNvObjContext;

// A copy of an entity filter list: a leading T is skipped; several conditions are framed by
// (-4 . "<and") ... (-4 . "and>"). Null when nothing is left or memory runs out.
resbuf* wrapFilter(const resbuf* list);
// Adds each id that has an entity name to the set; with create a new registered set is made
// first (0 when it cannot be). 1 done.
short idsToSelectionSet(const KvNvObjIdArray& ids, kds_name set, bool create);
// Appends the set's members (last first with reverse); RTNORM, or the status of a set whose
// length cannot be read.
int selectionSetToIds(const kds_name set, KvNvObjIdArray& ids, bool reverse);
// Appends every entity name of the chain whose id is not in ids yet; 1.
int namesToIds(const resbuf* chain, KvNvObjIdArray& ids);
// Appends the ids of source that are not in known to target; the target's length.
int appendNew(const KvNvObjIdArray& source, const KvNvObjIdArray& known, KvNvObjIdArray& target);
// Appends one element per id to the empty chain: code 1005 the handle as text, 5006 the entity
// name (ids without one skipped). 0 for another code or a non-empty chain (both left as they
// are), or when memory runs out (the chain is released and set to null); else 1.
short idsToChain(const KvNvObjIdArray& ids, resbuf** chain, int code);
// A new registered set of the object's members (erased ones skipped) that the context's
// dispatch list holds among its entities; 1 made, 0 not.
short memberSelectionSet(KvNvObjObject* object, KvNvObjContext* context, kds_name set);
// Plain heap copies of the strings (mvl_malloc / mvl_strdup; null entries stay null), released
// by the caller with mvl_free. An empty source gives a null array and 0. False when memory runs
// out (nothing is handed out).
bool toTextArray(const KvNvObjTextArray& strings, char*** array, int* count);
// A 2D or 3D point standing alone in a value (a 2D one with z 0) into out; false for anything
// else, out left as it is.
bool pointValue(const resbuf* value, double out[3]);

class KvKn2dStructApi;

// The 2D-structure service's updates paused for as long as the guard lives (the service's own
// setting back afterwards); nothing without the service. Work on carrier entities would else
// start a structure update per entity.
class StructUpdatesPaused {
 public:
  StructUpdatesPaused();
  ~StructUpdatesPaused();
  StructUpdatesPaused(const StructUpdatesPaused&) = delete;
  StructUpdatesPaused& operator=(const StructUpdatesPaused&) = delete;

 private:
  KvKn2dStructApi* m_api;
  int m_old = 0;
};
