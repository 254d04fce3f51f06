// The object model's editor reactor: the save support around the host's saves and write-outs,
// the switch of the object cache for a save, and the reference purge after PURGE.
#include "korvm/objects/edreactor.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/host_holders.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_object.h"
#include "korvm/objects/obj_reactors.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kn2d_struct_service.h"

namespace {

std::unique_ptr<MvlObjEdReactor>& cell() {
  static std::unique_ptr<MvlObjEdReactor> r;
  return r;
}

// The cache that a switch for a save put aside.
KvNvObjData* s_savedCache = nullptr;

void writeLastObject(const std::string& text) {
  std::string value = text;
  settingsString(settingsObjectId(nullptr), "LASTOBJ", value, false);
}


// The drawing's carriers opened for the save without the locked-layer check, for as long as the
// guard lives: they are restored and erased again whatever lock the drawing holds, and the check
// (a look-up of each carrier's layer at each open) cost the save as much as the restore itself.
class CarrierLocksIgnored {
 public:
  explicit CarrierLocksIgnored(KvDbDatabase* db) : m_db(db), m_was(db && db->lockedLayerOverride()) {
    if (m_db) m_db->setLockedLayerOverride(true);
  }
  ~CarrierLocksIgnored() {
    if (m_db) m_db->setLockedLayerOverride(m_was);
  }
  CarrierLocksIgnored(const CarrierLocksIgnored&) = delete;
  CarrierLocksIgnored& operator=(const CarrierLocksIgnored&) = delete;

 private:
  KvDbDatabase* m_db;
  bool m_was;
};

// Restores the carrier and extension entities of every object of the cache (they are kept
// erased), noting what it restored; erases what no longer answers as an object; the highest
// object handle goes to "LASTOBJ".
class KvNvObjSaveList : public KvNvObjVisitor {
 public:
  void begin() override {}
  void visit(KvNvObjObject* object) override {
    auto* handle = dynamic_cast<KvNvObjObjectImpl*>(object);
    if (!handle) return;
    KvNvObjIdArray ids;
    handle->getExtensionIds(ids, false);
    visitCarriers(handle->objectId(), ids);
  }
  // Most objects come here straight from their carriers' data: building each object only to ask
  // for its carriers cost the save more than the restore itself.
  void visitCarriers(KvDbObjectId object, const KvNvObjIdArray& ids) override {
    // A save restores the carriers and erases them again, which leaves nothing to undo; a
    // snapshot of every carrier for the journal would cost the save more than the restore.
    const MvlUndoRecordingOff unrecorded(object.database());
    const CarrierLocksIgnored locks(object.database());
    for (KvDbObjectId id : ids) {
      KvDbEntity* e = nullptr;
      if (kvdbOpenObject(e, id, KvDb::kForWrite, true) != Kv::eOk) continue;
      if (e->isErased()) e->erase(false);
      e->close();
      m_restored.push_back(id);
    }
    const uint64_t h = object.handle().value();
    if (h > m_highest) m_highest = h;
  }
  void visitInvalid(KvDbObjectId id) override {
    KvDbEntity* e = nullptr;
    if (id.isErased() || kvdbOpenObject(e, id, KvDb::kForWrite) != Kv::eOk) return;
    e->erase();
    e->close();
  }
  void end() override {
    char text[24] = "0";
    if (m_highest) std::snprintf(text, sizeof text, "%" PRIX64, m_highest);
    writeLastObject(text);
  }
  bool readsMembersOnly() const override { return true; }
  bool readsCarriersOnly() const override { return true; }
  std::vector<KvDbObjectId>& restored() { return m_restored; }

 private:
  std::vector<KvDbObjectId> m_restored;
  uint64_t m_highest = 0;
};

// The 2D-structure service's updates paused for as long as the guard lives (its earlier setting
// given back after): the carriers that a save restores and erases again are no change of its
// structures.
// Layer "0" of the drawing unlocked for as long as the guard lives.
std::unique_ptr<KvNvObjUnlockLayer> unlockLayerZero(KvDbDatabase* db) {
  if (!db) return nullptr;
  return std::make_unique<KvNvObjUnlockLayer>(db->layerZero(), true, false);
}

bool isPurge(const char* cmdName) {
  if (!cmdName) return false;
  const std::string_view name = cmdName;
  return name == "PURGE" || name == "-PURGE";
}

// Whether the database is the drawing of an open document.
bool ofOpenDocument(KvDbDatabase* db) {
  KvApDocManager* dm = kvDocManagerPtr();
  if (!dm || !db) return false;
  for (KvApDocument* doc : dm->documents())
    if (doc->database() == db) return true;
  return false;
}

}  // namespace

MvlObjEdReactor* MvlObjEdReactor::instance(bool create) {
  std::unique_ptr<MvlObjEdReactor>& r = cell();
  if (!r && create) r.reset(new (std::nothrow) MvlObjEdReactor);
  return r.get();
}

// The dispatcher may hold the instance (the object system's start registers it): it lets go
// first, so no event reaches a deleted reactor.
void MvlObjEdReactor::destroy() {
  std::unique_ptr<MvlObjEdReactor>& r = cell();
  if (!r) return;
  if (MvDisp* disp = mvl_disp_get_c()) disp->removeHostReactor(r.get());
  r.reset();
}

int mvl_obj_clear_appdata(KvDbDatabase* db, int mode) {
  if (!db) db = kvdbWorkingDatabase();
  if (!db || (mode != 0 && mode != 1)) return 0;
  KvDbRegAppTable* table = nullptr;
  if (kvdbOpenObject(table, db->regAppTableId(), KvDb::kForRead) != Kv::eOk) return 0;
  std::vector<KvDbObjectId> records;
  bool ok = true;
  if (mode == 1) {
    records = table->recordIds();
  } else {
    char name[64];
    KvDbObjectId listId;
    if (!mvl_xdata_appidname("MVLOBJ", "13", 0, name) || table->getAt(name, listId) != Kv::eOk) {
      table->close();
      return 0;
    }
    KvDbRegAppTableRecord* list = nullptr;
    if (kvdbOpenObject(list, listId, KvDb::kForRead) != Kv::eOk) {
      table->close();
      return 0;
    }
    KvRbChain data(list->xData());
    std::vector<std::string> listed;
    for (const resbuf* r = data.get(); r; r = r->next)
      if (r->restype == 1001 && r->resval.str) listed.push_back(r->resval.str);
    for (const std::string& app : listed) {
      KvDbObjectId id;
      if (table->getAt(app.c_str(), id) != Kv::eOk) continue;
      records.push_back(id);
      if (list->upgradeOpen() != Kv::eOk) {
        ok = false;
        break;
      }
      KvRbChain alone(kvutBuildList(1001, app.c_str(), 0));
      list->setXData(alone.get());
    }
    list->close();
  }
  table->close();
  if (!ok) return 0;
  for (KvDbObjectId id : records) {
    KvDbRegAppTableRecord* rec = nullptr;
    if (kvdbOpenObject(rec, id, KvDb::kForRead) != Kv::eOk) continue;
    KvRbChain data(rec->xData());
    std::vector<std::string> carried;
    for (const resbuf* r = data.get(); r; r = r->next)
      if (r->restype == 1001 && r->resval.str) carried.push_back(r->resval.str);
    if (!carried.empty() && rec->upgradeOpen() == Kv::eOk) {
      for (const std::string& app : carried) {
        KvRbChain alone(kvutBuildList(1001, app.c_str(), 0));
        rec->setXData(alone.get());
      }
    }
    rec->close();
  }
  return 1;
}

void mvl_obj_switch_cache(KvApDocument* doc) {
  if (!doc) {
    *currentObjDataCell() = s_savedCache;
    s_savedCache = nullptr;
    return;
  }
  MvlObjDocReactor* docs = mvl_obj_docreactor();
  if (!docs) return;
  s_savedCache = currentObjData();
  if (KvNvObjData* cache = docs->cacheOf(doc)) *currentObjDataCell() = cache;
}

void MvlObjEdReactor::prepareSave(KvDbDatabase* db) {
  const StructUpdatesPaused paused;
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (doc && doc != MvlObjDocReactor::currentDocument() && !(m_flags & kCacheSwitched)) {
    mvl_obj_switch_cache(doc);
    m_flags |= kCacheSwitched;
  }
  // The carriers are restored whatever lock the document holds: a drawing written without them
  // would lose its complex objects on reopen.
  const auto unlocked = unlockLayerZero(db);
  KvNvObjSaveList list;
  if (KvNvObjData* cache = currentObjData()) cache->visitAll(list);
  std::vector<KvDbObjectId>& restored = list.restored();
  // An entity that an outer save restored is erased again by that save, not by this one.
  if (!m_saveStack.empty()) {
    std::set<KvDbObjectId> outer;
    for (const std::vector<KvDbObjectId>& entry : m_saveStack) outer.insert(entry.begin(), entry.end());
    std::erase_if(restored, [&](KvDbObjectId id) { return outer.count(id) != 0; });
  }
  m_saveStack.push_back(std::move(restored));
}

void MvlObjEdReactor::completeSave(KvDbDatabase* db) {
  const StructUpdatesPaused paused;
  std::vector<KvDbObjectId> list;
  if (!m_saveStack.empty()) {
    list = std::move(m_saveStack.back());
    m_saveStack.pop_back();
  }
  if (!list.empty()) {
    const auto unlocked = unlockLayerZero(db);
    for (KvDbObjectId id : list) {
      KvDbEntity* e = nullptr;
      if (!id.isValid()) continue;
      const MvlUndoRecordingOff unrecorded(id.database());
      const CarrierLocksIgnored locks(id.database());
      if (kvdbOpenObject(e, id, KvDb::kForWrite) != Kv::eOk) continue;
      e->erase();
      e->close();
    }
  }
  if (m_flags & kCacheSwitched) {
    m_flags &= ~kCacheSwitched;
    mvl_obj_switch_cache(nullptr);
  }
}

void MvlObjEdReactor::beginSave(KvDbDatabase* db, const char*) {
  if (m_flags & (kSaveAs | kWblock)) return;
  try {
    // What the preparation changes, noted first: a save that fails gives it back.
    BeforeSave before{db, db ? db->dbmod() : 0, false, {}};
    before.hadLastObject = settingsString(settingsObjectId(nullptr), "LASTOBJ", before.lastObject, true);
    m_beforeSave.push_back(std::move(before));
    prepareSave(db);
  } catch (...) {
  }
  m_flags |= kSavePrepared;
}

// The note beginSave made for the database, taken off; false when this save was not prepared.
bool MvlObjEdReactor::takeBeforeSave(KvDbDatabase* db, BeforeSave& out) {
  for (auto it = m_beforeSave.rbegin(); it != m_beforeSave.rend(); ++it) {
    if (it->db != db) continue;
    out = std::move(*it);
    m_beforeSave.erase(std::next(it).base());
    return true;
  }
  return false;
}

void MvlObjEdReactor::saveComplete(KvDbDatabase* db, const char*) {
  m_flags &= ~kWblock;
  if (m_flags & kSaveAs) {
    m_flags &= ~kSaveAs;
    return;
  }
  BeforeSave before;
  takeBeforeSave(db, before);
  try {
    completeSave(db);
    // The restore and the erase again are no change of the drawing.
    if (ofOpenDocument(db)) kvdbSetDbmod(db, 0);
  } catch (...) {
  }
  m_flags &= ~kSavePrepared;
}

// A save that failed (refused, the file not written) erases again what its preparation restored
// and puts back the drawing's setting and its change mark as they were before it: the drawing
// still holds changes that no file has, and quitting must ask for them.
void MvlObjEdReactor::abortSave(KvDbDatabase* db) {
  m_flags &= ~kWblock;
  if (m_flags & kSaveAs) {
    m_flags &= ~kSaveAs;
    return;
  }
  BeforeSave before;
  if (!takeBeforeSave(db, before)) return;  // nothing of this save was prepared
  try {
    completeSave(db);
    if (before.hadLastObject) writeLastObject(before.lastObject);
    if (db && ofOpenDocument(db)) kvdbSetDbmod(db, before.dbmod);
  } catch (...) {
  }
  m_flags &= ~kSavePrepared;
}

void MvlObjEdReactor::wblockStarts() {
  m_flags |= kWblock;
  try {
    writeLastObject("0");
  } catch (...) {
  }
}

void MvlObjEdReactor::beginWblock(KvDbDatabase*, KvDbDatabase*) { wblockStarts(); }
void MvlObjEdReactor::beginWblock(KvDbDatabase*, KvDbDatabase*, const KvDbObjectId&) { wblockStarts(); }
void MvlObjEdReactor::beginWblock(KvDbDatabase*, KvDbDatabase*, const KvGePoint3d*&) { wblockStarts(); }
void MvlObjEdReactor::abortWblock(KvDbDatabase*) { m_flags &= ~kWblock; }
// A write-out that saves no file must not leave later saves without their carriers.
void MvlObjEdReactor::endWblock(KvDbDatabase*) { m_flags &= ~kWblock; }

void MvlObjEdReactor::beginDeepClone(KvDbDatabase*, KvDbIdMapping& idMap) {
  const KvDb::DeepCloneType context = idMap.deepCloneContext();
  if ((context != KvDb::kDcSymTableMerge && context != KvDb::kDcInsert) || !idMap.origDb()) return;
  try {
    mvl_obj_clear_appdata(idMap.origDb(), 1);
  } catch (...) {
  }
}

void MvlObjEdReactor::commandEnded(const char* cmdName) {
  if (!isPurge(cmdName)) return;
  try {
    mvl_objrefpurge(nullptr, nullptr);
  } catch (...) {
  }
}

void MvlObjEdReactor::commandCancelled(const char* cmdName) { commandEnded(cmdName); }

extern "C" void mvl_obj_edreactor_mark_saveas(void) {
  if (MvlObjEdReactor* r = MvlObjEdReactor::instance()) r->setFlags(MvlObjEdReactor::kSaveAs);
}
