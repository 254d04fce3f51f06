// The host's double-click editing protocol: an extension of the class "KvDbDoubleClickEdit"
// attached to an entity class starts the host's editor for entities of that class. The host
// module "KvDblClkEditPE.kvx" registers the class (found by name in the class dictionary) and
// attaches its editors to texts, block references and dimensions.
#pragma once

#include "korvane/db/kvdb.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/kvrx.h"

class KvDbDoubleClickEdit : public KvRxObject {
 public:
  // Starts the editor on the entity (open for read), picked at the point (world system). The
  // editor goes on interactively after the call returns.
  virtual void startEdit(KvDbEntity* entity, KvGePoint3d point) = 0;
  // Ends an editor that is running; nothing when none is.
  virtual void finishEdit() {}
};

#define KV_DOUBLE_CLICK_EDIT_CLASS "KvDbDoubleClickEdit"
#define KV_DOUBLE_CLICK_EDIT_MODULE "KvDblClkEditPE.kvx"
