// The framework's data-provider protocol: an extension of the class QrtvDataProviderExt attached
// to a host entity class is called when data that entities of the class provide change. The
// framework calls operations 1 and 2 with the entity and their values; the other operations keep
// the base's empty behaviour unless a module overrides them.
#pragma once

#include <cstdint>

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"

class QrtvDataProviderExt : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(QrtvDataProviderExt);
  ~QrtvDataProviderExt() override = default;
  virtual void operation1(KvDbEntity* entity, int32_t a, const KvDbObjectIdArray& ids, int32_t b) {
    (void)entity, (void)a, (void)ids, (void)b;
  }
  virtual void operation2(KvDbEntity* entity, int32_t a, int32_t b) { (void)entity, (void)a, (void)b; }
  virtual void update(KvDbEntity* entity) { (void)entity; }
  virtual void variableNameChanged(KvDbEntity* entity, const char* oldName, const char* newName) {
    (void)entity, (void)oldName, (void)newName;
  }
  virtual void initReactor(KvDbEntity* entity) { (void)entity; }
  virtual void releaseReactor(KvDbEntity* entity) { (void)entity; }
};

// The shaft module's service "KvNvShDataProvService": takes operations 1 and 2 of the protocol
// for the entities of its shafts. The shaft module publishes it; this base does nothing.
class KvNvShDataProvService : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvShDataProvService);
  virtual void operation1(KvDbEntity* entity, int32_t a, const KvDbObjectIdArray& ids, int32_t b) {
    (void)entity, (void)a, (void)ids, (void)b;
  }
  virtual void operation2(KvDbEntity* entity, int32_t a, int32_t b) { (void)entity, (void)a, (void)b; }
};

#define KVNV_SH_DATA_PROV_SERVICE_NAME "KvNvShDataProvService"
