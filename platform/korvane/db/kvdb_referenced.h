// Blocks marked as referenced: PURGE keeps such a block although nothing inserts it (the
// revision lists mark their container block, whose layout is read but never inserted). The mark
// lasts while the drawing is open; files do not keep it and undo does not take it back.
#pragma once

#include "korvane/db/kvdb_object.h"

// Marks a block record of a drawing: eOk; the status of opening it for read otherwise
// (eWrongObjectType for an id that is no block record).
Kv::ErrorStatus kvdbSetReferenced(KvDbObjectId blockId);
// Whether the block record is marked.
bool kvdbIsReferenced(KvDbObjectId blockId);
