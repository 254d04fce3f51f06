// The power commands' state in the current drawing's object cache. Without a current cache
// nothing is kept and nothing is found.
#include "korvm/objects/power_cache.h"

#include "korvm/objects/obj_cache.h"

bool kvnvPowerCacheCurrent() { return currentObjData() != nullptr; }

bool kvnvPowerCacheKeptPickFirst(kds_name out) {
  KvNvObjData* cache = currentObjData();
  if (!cache || !cache->hasPickFirst()) return false;
  cache->pickFirst(out);
  return true;
}

void kvnvPowerCacheSetPickFirst(const kds_name ss) {
  if (KvNvObjData* cache = currentObjData()) cache->setPickFirst(ss);
}

void kvnvPowerCacheReleasePickFirst() {
  if (KvNvObjData* cache = currentObjData()) cache->releasePickFirst();
}

void kvnvPowerCacheSetDoubleClickPoint(const KvGePoint3d& world) {
  if (KvNvObjData* cache = currentObjData()) cache->setDoubleClickPoint(world);
}

bool kvnvPowerCacheTakeDoubleClick(KvGePoint3d& world) {
  KvNvObjData* cache = currentObjData();
  return cache && cache->takeDoubleClickPoint(world);
}
