// The handle repair's per-document records: made when a document is created (or, for the drawing
// open when the module starts, at the start), kept in a dispatcher value slot whose current cell
// follows the active document, and deleted when the document goes.
#include "korvm/objects/hand_data.h"

#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/hand_repair.h"

// The active document's record, set by the dispatcher.
KnvHandData* g_knvHandCurrent = nullptr;

namespace {

// Stays -1 until the module start takes a slot; knv_hand_data_of tests for that, so it can be
// asked earlier and answers null.
int g_slot = -1;

// Every failure ends in a null id, which makes mvl_hand_getspaces look the blocks up again at its
// next call, even without a reload.
KvDbObjectId blockId(KvDbDatabase* db, const char* name) {
  KvDbObjectId id;
  KvDbBlockTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return id;
  if (table->getAt(name, id) != Kv::eOk) id = KvDbObjectId();
  table->close();
  return id;
}

bool isCurrent(KvApDocument* doc) {
  KvApDocManager* dm = kvDocManagerPtr();
  return !dm || dm->curDocument() == doc;
}

void attach(MvDisp* disp, KvApDocument* doc) {
  // A document that already has a record keeps it, so a second call for the same document neither
  // leaks nor replaces its state.
  if (!doc || disp->getDocValue(g_slot, doc)) return;
  auto* record = new (std::nothrow) KnvHandData(doc);
  if (!record) return;
  disp->setDocValue(g_slot, record, doc);
  // A document that is already current, such as the drawing open at module start, gets its record
  // into the global here; one created behind the active document leaves the global alone.
  if (isCurrent(doc)) g_knvHandCurrent = record;
}

void detach(MvDisp* disp, KvApDocument* doc) {
  auto* record = static_cast<KnvHandData*>(disp->getDocValue(g_slot, doc));
  // The slot is emptied before the delete, so no later look-up can return a freed record.
  disp->setDocValue(g_slot, nullptr, doc);
  if (record == g_knvHandCurrent) g_knvHandCurrent = nullptr;
  delete record;
}

class KnvHandDocReactor final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override {
    if (MvDisp* disp = mvl_disp_get_c()) attach(disp, doc);
  }
  void documentToBeDestroyed(KvApDocument* doc) override {
    if (MvDisp* disp = mvl_disp_get_c()) detach(disp, doc);
  }
};

KnvHandDocReactor* g_reactor = nullptr;

int32_t handDataModule(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  // The reactor pointer doubles as the started mark: a repeated start takes no second slot, and an
  // unload without a start has nothing to undo.
  if (event == kMvlModuleStart && !g_reactor) {
    g_slot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_knvHandCurrent));
    g_reactor = new KnvHandDocReactor();
    const int r = disp->addHostReactor(g_reactor, "KnvHandDocReactor", 3, 0.98);
    // The drawing open before the module started gets its record as well.
    if (KvApDocManager* dm = kvDocManagerPtr()) attach(disp, dm->curDocument());
    return r;
  }
  if (event == kMvlModuleUnload && g_reactor) {
    disp->removeHostReactor(g_reactor);
    delete g_reactor;
    g_reactor = nullptr;
    // With the reactor gone, no notice of a closing document arrives any more, so the records of
    // the documents still open are deleted here.
    if (KvApDocManager* dm = kvDocManagerPtr())
      for (KvApDocument* doc : dm->documents()) detach(disp, doc);
    disp->unbindCurrentValue(g_slot);
    g_knvHandCurrent = nullptr;
    return 1;
  }
  return event - 2;
}

MvlModuleCallback s_handDataModule(handDataModule);

}  // namespace

KnvHandData::~KnvHandData() {
  delete handMap;
  knv_hand_delete_database_reactor(databaseReactor);
}

KnvHandData* knv_hand_data_of(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get_c();
  return disp && g_slot >= 0 ? static_cast<KnvHandData*>(disp->getDocValue(g_slot, doc)) : nullptr;
}

extern "C" int mvl_hand_getspaces(KvDbObjectId* modelSpace, KvDbObjectId* paperSpace, int reload) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return 0;
  // One null id is enough to read both again.
  if (reload || d->modelSpace.isNull() || d->paperSpace.isNull()) {
    KvDbDatabase* db = kvdbWorkingDatabase();
    d->modelSpace = blockId(db, "*Model_Space");
    d->paperSpace = blockId(db, "*Paper_Space");
  }
  // Either pointer may be null when the caller wants one id; after a failed look-up the cell gets
  // a null id and the result is still 1.
  if (modelSpace) *modelSpace = d->modelSpace;
  if (paperSpace) *paperSpace = d->paperSpace;
  return 1;
}
