// The module's recovery on locked layers: the layer of an entity that the host refuses to change
// is unlocked for the change and locked again afterwards. The layer is changed through its
// table record's list, as the host's entity interface does it.
#pragma once

#include "korvane/db/resbuf.h"

class MvlLayerUnlock {
 public:
  MvlLayerUnlock() = default;
  MvlLayerUnlock(const MvlLayerUnlock&) = delete;
  MvlLayerUnlock& operator=(const MvlLayerUnlock&) = delete;
  // Locks the layer again when that has not been done.
  ~MvlLayerUnlock();

  // Unlocks the named layer when it is locked; true when it was locked and is unlocked now.
  bool unlock(const char* layerName);
  // Locks an unlocked layer again; false when that fails (true when nothing was unlocked).
  bool relock();

 private:
  KvRbChain m_layer;  // the layer record's list
  bool m_unlocked = false;
};
