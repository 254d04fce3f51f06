// KvMe's layout service.
#include "kvme/kvme_pm_service.h"

#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_other_entities.h"

// Filters the getViewports list in place, so drawing order survives. A frame centred at (5, 4), 10
// wide and 8 high, holds x from 0 to 10 and y from 0 to 8; z plays no part.
bool KvNvPMService::getViewportsAt(const KvGePoint3d& point, std::vector<KvDbObjectId>& viewports) {
  if (!getViewports(viewports)) return false;
  std::erase_if(viewports, [&](KvDbObjectId id) {
    KvDbViewport* vp = nullptr;
    // True means erase: a viewport that cannot be opened is dropped from the answer.
    if (kvdbOpenObject(vp, id, KvDb::kForRead) != Kv::eOk) return true;
    const KvGePoint3d c = vp->centerPoint();
    const double w = vp->width() / 2, h = vp->height() / 2;
    const bool sheet = vp->number() == 1;
    vp->close();
    return sheet || point.x < c.x - w || point.x > c.x + w || point.y < c.y - h || point.y > c.y + h;
  });
  return true;
}

namespace {

class KvNvPMServiceImpl : public KvNvPMService {
 public:
  bool getViewports(std::vector<KvDbObjectId>& viewports) override {
    // Cleared before the checks, so that a false return leaves no ids of an earlier call.
    viewports.clear();
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db) return false;
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->paperSpaceId(), KvDb::kForRead) != Kv::eOk) return false;
    for (const KvDbObjectId& id : space->entityIds()) {
      // The cast below reads the object straight from its stub without opening it, so the object
      // has to be in memory.
      if (id.isErased() || !id.isResident()) continue;
      if (KvDbViewport::cast(id.stub()->obj)) viewports.push_back(id);
    }
    space->close();
    return true;
  }
};

KvNvPMServiceImpl s_service;

}  // namespace

KvNvPMService* ptrKvNvPMService = &s_service;
