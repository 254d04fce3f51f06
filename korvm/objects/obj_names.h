// Conversions between the entity names of requests and script values and the object ids of the
// object model, shared by the exported object functions.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvm/objects/obj_object.h"

// Whether a name is given (not both words zero).
inline bool kvnvObjNamed(const kds_name name) { return name[0] != 0 || name[1] != 0; }
// The id of the name; false when it names nothing.
bool kvnvObjIdOfName(const kds_name name, KvDbObjectId& id);
// A new chain of entity names (RTENAME) of the ids; false when one cannot be named or memory
// runs out (nothing is kept then). An empty array gives null and true.
bool kvnvObjNamesOfIds(const KvNvObjIdArray& ids, resbuf** out);
// A new selection set of the ids, recorded in the registry; false (nothing made) on a failure.
bool kvnvObjSetOfIds(const KvNvObjIdArray& ids, kds_name ss);
// The ids of the entity names of a chain (RTENAME or RTPICKS members); false at any other
// element or a name that does not resolve.
bool kvnvObjIdsOfNames(const resbuf* names, KvNvObjIdArray& out);
// The ids of a selection set's members; false when the set cannot be read.
bool kvnvObjIdsOfSet(const kds_name ss, KvNvObjIdArray& out);
// The texts of a chain (RTSTR elements); false at any other element.
bool kvnvObjTexts(const resbuf* chain, KvNvObjTextArray& out);
