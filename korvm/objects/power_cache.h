// What the power commands keep in the current drawing's object cache: the point of a double
// click and the pick-first set taken over at the start of a command.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

// True when the current drawing has an object cache.
bool kvnvPowerCacheCurrent();
// The kept pick-first set; false when none is kept.
bool kvnvPowerCacheKeptPickFirst(kds_name out);
// Keeps the set, releasing (mvl_ssfree) the one kept before.
void kvnvPowerCacheSetPickFirst(const kds_name ss);
// Releases the kept set (mvl_ssfree) and keeps none.
void kvnvPowerCacheReleasePickFirst();
// Remembers a double-click point (world system) for the next power edit.
void kvnvPowerCacheSetDoubleClickPoint(const KvGePoint3d& world);
// The remembered double-click point, cleared as it is read; false when none is remembered.
bool kvnvPowerCacheTakeDoubleClick(KvGePoint3d& world);
