// What plain entities get when a message reaches them and no object type took it: the edit
// ("ES") starts the host's polyline editing or double-click editor, the recall ("DG") starts
// the command that draws another entity of the kind with the host variables set from it, the
// copy ("DS") runs the product's interactive copy, and the rescale ("RS") adapts the height
// of texts to a new symbol scale. Each answers an error code of the object model: 0, 10 (the
// entity does not open), 90 (no entity name, or no double-click editing), 240 (nothing
// recalls this kind), 250 (the entity is erased).
#pragma once

#include "korvane/db/kvdb.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/kvrx.h"
#include "korvm/objects/obj_context.h"

// Bit of the list's flags word that an edit sets when it closed the command's save level.
constexpr int KVNV_OBJ_LEVEL_CLOSED = 0x1;

// The default edit. flags: the dispatch list's flags word; point: the list's pick point.
int kvnvObjDefaultEdit(int& flags, const KvGePoint3d& point, KvDbObjectId entity);
// Its polyline part: handled is true when the entity was a polyline given to PEDIT.
int kvnvObjEditPolyline(int& flags, KvDbObjectId entity, bool& handled);
// The host's double-click editing class; null while the host has none.
KvRxClass* kvnvObjDoubleClickEditClass();

int kvnvObjDefaultRecall(KvDbObjectId entity);
int kvnvObjDefaultCopy(KvDbObjectId entity);
// scales: the message's rescale data; of it the new and the old symbol scale are used (0 not
// given, negative: ask the scale service).
int kvnvObjDefaultRescale(KvDbObjectId entity, const KvNvObjRescaleData* scales);
