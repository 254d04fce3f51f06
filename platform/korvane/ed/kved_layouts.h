// The layout manager: the layouts of the working drawing, copied with notifications to its
// reactors.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/kv/kv_status.h"
#include "korvane/rx/kvrx.h"

class KvApLayoutManagerReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLayoutManagerReactor);
  virtual void layoutToBeCopied(const KvDbObjectId& layoutId) { (void)layoutId; }
  virtual void layoutCopied(const KvDbObjectId& oldLayoutId, const KvDbObjectId& newLayoutId) {
    (void)oldLayoutId; (void)newLayoutId;
  }
  virtual void layoutCopyAborted(const char* layoutName, const KvDbObjectId& oldLayoutId) {
    (void)layoutName; (void)oldLayoutId;
  }
};

class KvApLayoutManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLayoutManager);
  // The layout of the name in the working drawing (case does not matter), or null.
  KvDbObjectId findLayoutNamed(const char* name) const;
  // Copies the paper-space layout of the name under a new name, with a block of its own that
  // holds copies of the layout's entities: layoutToBeCopied, the clone, then layoutCopied or,
  // when the copy fails, layoutCopyAborted. eInvalidInput for the model layout, a name in use
  // or not valid, eKeyNotFound for a layout that is not there.
  Kv::ErrorStatus copyLayout(const char* copyName, const char* newName, KvDbObjectId* newLayout = nullptr);
  // The active layout of a drawing (its current space's layout), or null.
  KvDbObjectId activeLayoutId(const KvDbDatabase* db) const;
  // The layout whose block is the given layout block, or null.
  KvDbObjectId layoutOfBlock(const KvDbObjectId& block) const;
  // Makes a layout of the working drawing current by its id: the model layout turns TILEMODE on,
  // the active paper layout turns it off. eInvalidInput for an id that is no layout of the
  // working drawing; eNotImplementedYet for another paper layout (one paper layout is kept here).
  Kv::ErrorStatus setCurrentLayoutId(const KvDbObjectId& layoutId);
  void addReactor(KvApLayoutManagerReactor* reactor);
  void removeReactor(KvApLayoutManagerReactor* reactor);

 private:
  std::vector<KvApLayoutManagerReactor*> m_reactors;
};
KvApLayoutManager* kvapLayoutManager();

// LAYOUT and -LAYOUT: "Copy" (the layout to copy, Enter the current one; the new name); the
// other options are not available here.
int kvedCmdLayout();
