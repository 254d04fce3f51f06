// A module with an entity class of its own, for drawings that hold proxy entities once they are
// opened without it: (tproxy-mark point layer) adds a mark (filed as a point) to model space.

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"

namespace {

class KorvTestMark : public KvDbPoint {
 public:
  static KvRxClass* s_class;
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  const char* dxfName() const override { return "KORVTESTMARK"; }

 protected:
  const char* schemaName() const override { return "POINT"; }
};
KvRxClass* KorvTestMark::s_class = nullptr;

int markHandler() {
  const resbuf* a = kvedGetArgs();
  if (!a || (a->restype != RTPOINT && a->restype != RT3DPOINT) || !a->next || a->next->restype != RTSTR)
    return RSERR;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTableRecord* space = nullptr;
  if (!db || kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return RSERR;
  auto* mark = new KorvTestMark;
  mark->setDatabaseDefaults(db);
  mark->setPosition(KvGePoint3d(a->resval.point[0], a->resval.point[1], 0));
  mark->setLayer(a->next->resval.str);
  KvDbObjectId id;
  Kv::ErrorStatus es = space->appendKvDbEntity(id, mark);
  space->close();
  if (es != Kv::eOk) {
    delete mark;
    return RSERR;
  }
  mark->close();
  kds_name name;
  kvdbGetKdsName(name, id);
  kvedRetName(name, RTENAME);
  return RSRSLT;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp: {
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      KvDbPoint::desc();  // the parent class must be known by name
      KorvTestMark::s_class = kvrxNewClass("KorvTestMark", "KvDbPoint", []() -> KvRxObject* { return new KorvTestMark; },
                                           "KORVTESTMARK", "KorvTest|mark", 25, 2, 0);
      return KorvTestMark::s_class ? kKvRxRetOK : kKvRxRetError;
    }
    case kKvRxLoadDwg:
      if (kvedDefun("tproxy-mark", 0) == RTNORM) kvedRegFunc(&markHandler, 0);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
