// The current selection of the current document, as ids: what a module walks after it has
// selected (the previous set, "P", of the last kvedSSGet).
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"

// The members of the last set kvedSSGet made in the current document, in set order, into ids
// (emptied first). RTNORM, or RTERROR when there is none.
int kvedGetCurrentSelectionSet(std::vector<KvDbObjectId>& ids);
