// KvMe's region builder (see kvme_regions.h).
#include "kvme/kvme_regions.h"

#include <atomic>

namespace {
std::atomic<bool> g_fails{false};
}  // namespace

bool fastBuildRegionFromCurves(const KvArray<KvDbEntity*>& curves, KvArray<KvDbRegion*>& regions) {
  if (g_fails) return false;
  try {
    KvArray<KvDbRegion*> made;
    // Built in a list of its own, so that an error status or an empty result leaves regions as it
    // was.
    if (KvDbRegion::createFromCurves(curves, made) != Kv::eOk || made.isEmpty()) {
      // Regions made despite an error status would have no owner, so they are deleted here.
      for (KvDbRegion* r : made) delete r;
      return false;
    }
    for (KvDbRegion* r : made) regions.append(r);
    return true;
  } catch (...) {
    return false;
  }
}

void kvmeSetFastRegionBuildFails(bool fails) { g_fails = fails; }
