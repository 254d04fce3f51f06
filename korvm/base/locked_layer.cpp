// Unlocking a layer for a change and locking it again.
#include "korvm/base/locked_layer.h"

#include "korvane/db/kvdb.h"
#include "korvm/base/rb_list.h"

namespace {
// Bit 4 of a layer record's group 70 is its lock.
constexpr int16_t kLocked = 4;
}  // namespace

MvlLayerUnlock::~MvlLayerUnlock() { relock(); }

bool MvlLayerUnlock::unlock(const char* layerName) {
  if (m_unlocked || !layerName) return false;
  kds_name rec = {0, 0};
  if (kvdbTblObjName("LAYER", layerName, rec) != RTNORM) return false;
  m_layer.reset(kvdbEntGet(rec));
  resbuf* flags = mvl_entassoc(70, m_layer.get());
  if (!flags || !(flags->resval.i16 & kLocked)) return false;
  flags->resval.i16 = static_cast<int16_t>(flags->resval.i16 & ~kLocked);
  if (kvdbEntMod(m_layer.get()) != RTNORM) return false;
  m_unlocked = true;
  return true;
}

bool MvlLayerUnlock::relock() {
  if (!m_unlocked) return true;
  m_unlocked = false;
  resbuf* flags = mvl_entassoc(70, m_layer.get());
  flags->resval.i16 = static_cast<int16_t>(flags->resval.i16 | kLocked);
  return kvdbEntMod(m_layer.get()) == RTNORM;
}
