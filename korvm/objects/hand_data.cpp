// The handle repair's per-document records, kept by document.
#include "korvm/objects/hand_data.h"

#include <map>
#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/objects/hand_map.h"

namespace {

std::map<KvApDocument*, std::unique_ptr<KnvHandData>>& records() {
  static std::map<KvApDocument*, std::unique_ptr<KnvHandData>> all;
  return all;
}

KvDbObjectId blockId(KvDbDatabase* db, const char* name) {
  KvDbObjectId id;
  KvDbBlockTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return id;
  if (table->getAt(name, id) != Kv::eOk) id = KvDbObjectId();
  table->close();
  return id;
}

}  // namespace

KnvHandData::~KnvHandData() { delete handMap; }

KnvHandData* knv_hand_data_of(KvApDocument* doc) {
  auto it = records().find(doc);
  return it == records().end() ? nullptr : it->second.get();
}

KnvHandData* knv_hand_data_current() {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (!doc) return nullptr;
  if (KnvHandData* d = knv_hand_data_of(doc)) return d;
  auto* d = new (std::nothrow) KnvHandData(doc);
  if (!d) return nullptr;
  records()[doc].reset(d);
  return d;
}

void knv_hand_data_drop(KvApDocument* doc) { records().erase(doc); }

extern "C" int mvl_hand_getspaces(KvDbObjectId* modelSpace, KvDbObjectId* paperSpace, int reload) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return 0;
  if (reload || d->modelSpace.isNull() || d->paperSpace.isNull()) {
    KvDbDatabase* db = kvdbWorkingDatabase();
    d->modelSpace = blockId(db, "*Model_Space");
    d->paperSpace = blockId(db, "*Paper_Space");
  }
  if (modelSpace) *modelSpace = d->modelSpace;
  if (paperSpace) *paperSpace = d->paperSpace;
  return 1;
}
