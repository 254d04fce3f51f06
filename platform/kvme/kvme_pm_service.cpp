// KvMe's layout service.
#include "kvme/kvme_pm_service.h"

#include "korvane/db/kvdb.h"

namespace {

class KvNvPMServiceImpl : public KvNvPMService {
 public:
  bool getViewports(std::vector<KvDbObjectId>& viewports) override {
    viewports.clear();
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db) return false;
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->paperSpaceId(), KvDb::kForRead) != Kv::eOk) return false;
    for (const KvDbObjectId& id : space->entityIds()) {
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
