// The handle repair around in-place reference edits (check-out and check-in of the edited
// entities) and layout copies: the host tells these through its long-transaction and layout
// reactors, not through the editor events the tracking follows.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_layouts.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/hand_repair.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_repair.h"

// Records the application records of its drawing that get erased while an external reference
// is checked in, so that the check-in's end can bring them back.
class KvNvHandDatabaseReactor : public KvDbDatabaseReactor {
 public:
  // The database is kept because the reactor must later be removed from the same one it was
  // registered for.
  explicit KvNvHandDatabaseReactor(KvDbDatabase* db) : m_db(db) {}
  void objectErased(const KvDbDatabase*, const KvDbObject* obj, bool erased) override {
    // Unerasing is ignored. endCheckIn relies on this: it walks the list while restoring the
    // records, and the events that causes must not change it.
    if (!erased || !dynamic_cast<const KvDbRegAppTableRecord*>(obj)) return;
    const KvDbObjectId id = obj->objectId();
    if (!m_erased.contains(id)) m_erased.push_back(id);
  }
  KvDbDatabase* database() const { return m_db; }
  const KvDbObjectIdArray& erased() const { return m_erased; }

 private:
  KvDbDatabase* m_db;
  KvDbObjectIdArray m_erased;
};

void knv_hand_delete_database_reactor(KvNvHandDatabaseReactor* reactor) {
  if (!reactor) return;
  // Taken off the dispatcher before it is deleted; otherwise the host could still call an object
  // that is gone.
  if (MvDisp* disp = mvl_disp_get_c()) disp->removeHostReactor(reactor, reactor->database());
  delete reactor;
}

namespace {

using knv_hand::guarded;
using knv_hand::idOfName;

// The applications whose handles a reference edit follows.
constexpr const char* kScannedApplications = "[Mm][Aa][Vv][Rr][Ee][Nn]*,[Mm][Vv][Vv]*,[Qq][Xx][Bb]";

// Carries the state of one reference edit from its begin event to its end event. m_map lives from
// beginCheckIn to endCheckIn, and m_outside is refilled at each begin and read by the clone
// tracking in between.
class KnvHandLongTransReactor : public KvApLongTransactionReactor {
 public:
  void beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& originList) override;
  void endCheckOut(KvDbLongTransaction& lt) override;
  void beginCheckIn(KvDbLongTransaction& lt) override;
  void endCheckIn(KvDbLongTransaction& lt) override;
  void abortLongTransaction(KvDbLongTransaction& lt) override;
  const KvDbObjectIdArray& outside() const { return m_outside; }

 private:
  void scanReferences(KvDbDatabase* db, KvDbObjectIdArray& list, int mode);
  std::unique_ptr<MvlHandMap> m_map;
  // Entities that the scanned ones refer to but that are not part of the edit;
  // mapOutsideReferences enters them in the clone's mapping.
  KvDbObjectIdArray m_outside;
};

// A layout copy runs in three steps: the erased carriers in the layout's block are restored, the
// clone's end collects their copies, and layoutCopied erases the originals and the copies.
class KvNvHandLayoutReactor : public KvApLayoutManagerReactor {
 public:
  void layoutToBeCopied(const KvDbObjectId& layoutId) override;
  void layoutCopied(const KvDbObjectId& oldLayoutId, const KvDbObjectId& newLayoutId) override;
  void layoutCopyAborted(const char* layoutName, const KvDbObjectId& oldLayoutId) override;
  void collectCopies(const KvDbIdMapping& map) {
    for (const KvDbObjectId& id : m_restored) {
      KvDbIdPair pair(id, KvDbObjectId(), false);
      // An id that the clone did not map, or mapped to null, has no copy to erase later and is
      // skipped.
      if (map.compute(pair) && !pair.value().isNull()) m_copies.push_back(pair.value());
    }
  }

 private:
  KvDbObjectIdArray m_restored;
  KvDbObjectIdArray m_copies;
};

KnvHandLongTransReactor* g_longTrans = nullptr;
KvNvHandLayoutReactor* g_layout = nullptr;

// Follows the handles in the entities' extended data. Mode 64 adds referenced entities of the same
// block to the list, mode 32 sets such handles to "0", and in both modes targets elsewhere go to
// m_outside.
void KnvHandLongTransReactor::scanReferences(KvDbDatabase* db, KvDbObjectIdArray& list, int mode) {
  if (list.isEmpty() || !db) return;
  KvDbObjectId refOwner;
  {
    // The first entity's block stands for the whole list, so the caller must pass entities of one
    // block. The entity is opened even if it is erased.
    KvDbObjectPointer<KvDbEntity> first(list[0], KvDb::kForRead, true);
    if (first.openStatus() == Kv::eOk) refOwner = first->blockId();
  }
  // The list grows while it is walked: what mode 64 adds is scanned in its turn.
  for (int i = 0; i < list.length(); ++i) {
    // Copied, not referenced: push_back below can move the list's storage.
    const KvDbObjectId id = list[i];
    KvRbChain data;
    {
      // The inner scope closes the entity once its data is fetched, so that it can be opened again
      // for writing at the end.
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
      if (e.openStatus() != Kv::eOk) continue;
      data.reset(e->xData());
    }
    bool changed = false;
    bool scanned = false;
    for (resbuf* rb = data.get(); rb; rb = rb->next) {
      if (rb->restype == 1001) {
        // A 1001 item names the application that owns the items after it, so this switch holds
        // until the next 1001. Handles of applications that do not match the pattern are left
        // alone.
        scanned = rb->resval.str && kvutWcMatch(rb->resval.str, kScannedApplications) == RTNORM;
        continue;
      }
      if (!scanned || rb->restype != 1005 || !rb->resval.str) continue;
      uint64_t value = 0;
      KvDbObjectId target;
      // A handle that does not parse, is unknown in this database or leads to an entity already in
      // the list needs no action. In mode 64 this also ends the walk when entities refer to each
      // other in a circle.
      if (!KvDbHandle::parse(rb->resval.str, value) || db->getKvDbObjectId(target, false, KvDbHandle(value)) != Kv::eOk ||
          target.isNull() || list.contains(target))
        continue;
      KvDbObjectPointer<KvDbEntity> t(target, KvDb::kForRead);
      // A target that cannot be opened as an entity, or that is a block's begin marker, is treated
      // as lying outside the edited block.
      if (t.openStatus() != Kv::eOk || dynamic_cast<KvDbBlockBegin*>(t.get())) {
        if (!m_outside.contains(target)) m_outside.push_back(target);
      } else if (t->blockId() == refOwner) {
        if (mode == 64) {
          list.push_back(target);
        } else if (mode == 32 && std::strlen(rb->resval.str) >= 1) {
          std::strcpy(rb->resval.str, "0");
          changed = true;
        }
      } else if (!m_outside.contains(target)) {
        m_outside.push_back(target);
      }
    }
    // Written once after all items were examined, and only if a handle changed, so untouched
    // entities are not modified.
    if (changed) {
      KvDbObjectPointer<KvDbEntity> w(id, KvDb::kForWrite, true);
      if (w.openStatus() == Kv::eOk) w->setXData(data.get());
    }
  }
}

void KnvHandLongTransReactor::beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& originList) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || lt.originBlock() == lt.destinationBlock()) return;
  guarded([&] {
    d->workList.clear();
    // While this flag is set, endDeepClone enters the outside references in the clone's mapping.
    d->flags |= kHandCheckOut;
    m_outside.clear();
    // Extends the host's own list, so entities tied to the chosen ones by handles are checked out
    // with them.
    scanReferences(lt.originBlock().database(), originList, 64);
    if (lt.type() != 0) return;
    KnvHandReactor* r = knv_hand_reactor();
    KvDbObjectPointer<KvDbBlockTableRecord> origin(lt.originBlock(), KvDb::kForRead);
    if (!r || !r->buildNames() || origin.openStatus() != Kv::eOk) return;
    for (const KvDbObjectId& id : origin->entityIds()) {
      KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
      // Looks for an invisible block reference whose MYREF handle is "0". The first match is
      // checked out too and remembered, so that endCheckOut can find its copy.
      if (ref.openStatus() != Kv::eOk || ref->visibility() != KvDb::kInvisible) continue;
      KvRbChain data(ref->xData(r->entApp()));
      resbuf* key = mvl_xd_find_key(data.get(), "MYREF");
      if (!key || !key->next || key->next->restype != 1005 || !key->next->resval.str ||
          std::strcmp(key->next->resval.str, "0") != 0)
        continue;
      if (!originList.contains(id)) originList.push_back(id);
      d->checkoutReference = id;
      break;
    }
  });
}

void KnvHandLongTransReactor::endCheckOut(KvDbLongTransaction& lt) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || !(d->flags & kHandCheckOut)) return;
  guarded([&] {
    // Ids collected during the check-out join the work set unless they are already in it.
    for (const KvDbObjectId& id : d->workList)
      if (!lt.workSetHas(id, true)) lt.addToWorkSet(id);
    if (lt.type() == 1 && !d->workList.isEmpty()) {
      kds_name set = {0, 0};
      KvNvObjIdArray ids(d->workList.begin(), d->workList.end());
      // The managed erase takes a selection set, so one is built from the ids and freed straight
      // afterwards.
      if (idsToSelectionSet(ids, set, true) == 1) {
        mvl_comd_erase_managed_ss(set, nullptr);
        kvedSSFree(set);
      }
    }
    if (!d->checkoutReference.isNull() && lt.type() == 0) {
      KvDbIdPair pair(d->checkoutReference, KvDbObjectId(), false);
      // The remembered reference is only the original; the transaction's mapping gives its copy.
      // That copy is erased and leaves the work set, so it does not take part in the edit.
      if (lt.activeIdMap().compute(pair) && !pair.value().isNull()) {
        KvDbObjectIdArray copy;
        copy.push_back(pair.value());
        knv_hand::eraseAll(copy);
        lt.removeFromWorkSet(pair.value());
      }
    }
  });
  // Done outside the guarded work, so a failed check-out cannot leave the flag or the reference
  // behind for the next one.
  d->flags &= ~kHandCheckOut;
  d->checkoutReference = KvDbObjectId();
}

// Prepares the work set for its way back: erased carriers are restored and added, incomplete
// objects are trimmed, dangling handles are set to "0", and for type 1 the erasing of application
// records is watched.
void KnvHandLongTransReactor::beginCheckIn(KvDbLongTransaction& lt) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  guarded([&] {
    d->workList.clear();
    d->flags |= kHandCheckIn;
    m_outside.clear();
    KvDbObjectIdArray work;
    for (const KvDbObjectId& id : lt.workSet()) work.push_back(id);
    if (!work.isEmpty()) {
      m_map.reset(new (std::nothrow) MvlHandMap());
      if (m_map && m_map->makeFromIds(work, 0)) {
        m_map->fetchObjects(0);
        KvDbObjectIdArray holders;
        m_map->collect(&holders, nullptr, false);
        // The carriers are normally kept erased. They are restored here so that the check-in takes
        // them along with their members, and endCheckIn erases them again.
        knv_hand::unerase(holders);
        for (const KvDbObjectId& h : holders) {
          if (!work.contains(h)) work.push_back(h);
          lt.addToWorkSet(h);
        }
        if (m_map->incomplete()) {
          kds_name set = {0, 0};
          KvNvObjIdArray ids(work.begin(), work.end());
          if (idsToSelectionSet(ids, set, true) == 1) {
            // Given the set, editIncomplete removes the checked-in members from objects that are
            // only partly in the work set.
            knv_hand::editIncomplete(m_map->incomplete(), set);
            kvedSSFree(set);
          }
        }
      }
    }
    // Erased entities are kept out of the scan, since its first entry decides which block counts
    // as the edited one.
    KvDbObjectIdArray live;
    for (const KvDbObjectId& id : lt.workSet()) {
      if (id.isErased()) continue;
      live.push_back(id);
    }
    for (const KvDbObjectId& id : lt.workSet())
      if (id.isErased()) lt.removeFromWorkSet(id);
    // With mode 32, a handle to an entity of the same block that is not being checked in becomes
    // "0", so it cannot bind to something left behind.
    scanReferences(lt.destinationBlock().database(), live, 32);
    if (lt.type() == 1 && !d->databaseReactor) {
      KvDbDatabase* db = d->document ? d->document->database() : nullptr;
      auto* reactor = new (std::nothrow) KvNvHandDatabaseReactor(db);
      MvDisp* disp = mvl_disp_get();
      // The record takes ownership only when the registration reports 1; in the other cases the
      // reactor is deleted at once. Deleting null is harmless, so a failed allocation needs no
      // test of its own.
      if (reactor && disp && db && disp->addHostReactor(reactor, db, "KvNvHandDatabaseReactor", 3, 0.5) == 1)
        d->databaseReactor = reactor;
      else
        delete reactor;
    }
  });
}

void KnvHandLongTransReactor::endCheckIn(KvDbLongTransaction&) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  guarded([&] {
    if (KvNvHandDatabaseReactor* reactor = d->databaseReactor) {
      for (const KvDbObjectId& id : reactor->erased()) {
        KvDbObjectPointer<KvDbObject> rec(id, KvDb::kForWrite, true);
        // erase(false) brings the record back; it had to be opened with erased objects allowed.
        if (rec.openStatus() == Kv::eOk) rec->erase(false);
      }
      d->databaseReactor = nullptr;
      knv_hand_delete_database_reactor(reactor);
    }
    if (m_map) {
      KvDbObjectIdArray carriers;
      // The outer chain runs over the objects and the inner one over each object's extensions,
      // starting with the object itself, so one pass collects all carriers.
      for (MvlHandEntity* o = m_map->objects(); o; o = o->nextObject)
        for (MvlHandEntity* e = o; e; e = e->nextExtension) carriers.push_back(idOfName(e->name));
      knv_hand::eraseAll(carriers);
      for (MvlHandEntity* o = m_map->objects(); o; o = o->nextObject) mvl_obj_clear_myref(o->name);
      knv_hand::eraseObjectGroups(*m_map);
      // Without a set, the incomplete objects are marked as edited by hand. This and the steps
      // above read the map, which is therefore released last.
      knv_hand::editIncomplete(m_map->incomplete(), nullptr);
      m_map.reset();
    }
  });
  d->workList.clear();
  d->flags &= ~kHandCheckIn;
}

// Drops the state of either direction without any repair. The database reactor is unregistered and
// deleted, and the records it noted are not restored.
void KnvHandLongTransReactor::abortLongTransaction(KvDbLongTransaction&) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  d->workList.clear();
  d->flags &= ~(kHandCheckIn | kHandCheckOut);
  knv_hand_delete_database_reactor(d->databaseReactor);
  d->databaseReactor = nullptr;
  m_map.reset();
}

// Restores the erased carriers of the layout's block, because the copy has to include them. If the
// layout cannot be opened, both lists stay empty and the operation is left as it was.
void KvNvHandLayoutReactor::layoutToBeCopied(const KvDbObjectId& layoutId) {
  guarded([&] {
    m_restored.clear();
    m_copies.clear();
    KvDbObjectId block;
    {
      KvDbObjectPointer<KvDbLayout> layout(layoutId, KvDb::kForRead);
      if (layout.openStatus() != Kv::eOk) return;
      block = layout->getBlockTableRecordId();
    }
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    KvNvObjObjectArray* found = nullptr;
    if (mgr && mgr->collectObjectsInBlock(&found, nullptr, nullptr, KVNV_OBJ_ANY_HIERARCHY, 1, block) == 0 && found) {
      // The collected array belongs to the caller; the smart pointer frees it even if reading the
      // ids throws.
      std::unique_ptr<KvNvObjObjectArray> objects(found);
      KvNvObjIdArray ids;
      objects->appendIds(ids);
      for (const KvDbObjectId& id : ids) m_restored.push_back(id);
    }
    knv_hand::unerase(m_restored);
    // Tells the deep-clone handlers to skip their own preparation and to call collectLayoutCopies
    // at the end.
    if (KnvHandData* d = knv_hand_data_current()) d->operation = kHandOpLayoutCopy;
  });
}

// The restored originals return to their erased state, and the copies go through the managed
// erase, which needs the ids gathered at the clone's end.
void KvNvHandLayoutReactor::layoutCopied(const KvDbObjectId&, const KvDbObjectId&) {
  guarded([&] {
    knv_hand::eraseAll(m_restored);
    m_restored.clear();
    mvl_comd_erase_managed_objects(m_copies, nullptr, 1);
    m_copies.clear();
  });
}

// Only the originals need erasing again. Copies collected so far are forgotten when the next
// layout copy begins.
void KvNvHandLayoutReactor::layoutCopyAborted(const char*, const KvDbObjectId&) {
  guarded([&] {
    knv_hand::eraseAll(m_restored);
    m_restored.clear();
  });
}

}  // namespace

namespace knv_hand {

void mapOutsideReferences(KvDbIdMapping& map) {
  if (!g_longTrans) return;
  // Each outside entity is paired with a null id, so the mapping holds an entry for it that leads
  // to no copy.
  for (const KvDbObjectId& id : g_longTrans->outside()) map.assign(KvDbIdPair(id, KvDbObjectId(), false));
}

void collectLayoutCopies(KvDbIdMapping& map) {
  if (g_layout) g_layout->collectCopies(map);
}

bool layoutReactorExists() { return g_layout != nullptr; }

// The reactor is created at the first switch-on and reused afterwards, since detachSideReactors
// unregisters it without deleting it. Returns 0 when the reactor or the dispatcher is missing.
int attachSideReactors() {
  if (!g_longTrans) g_longTrans = new (std::nothrow) KnvHandLongTransReactor();
  MvDisp* disp = mvl_disp_get();
  return g_longTrans && disp ? disp->addHostReactor(g_longTrans, "KnvHandLongTransReactor", 3, 0.5) : 0;
}

void detachSideReactors() {
  if (MvDisp* disp = mvl_disp_get())
    if (g_longTrans) disp->removeHostReactor(g_longTrans);
}

// Runs once per module start. Without a layout manager no reactor is made, and layoutReactorExists
// then reports false.
void startLayoutReactor() {
  if (g_layout) return;
  KvApLayoutManager* manager = kvapLayoutManager();
  if (!manager) return;
  g_layout = new (std::nothrow) KvNvHandLayoutReactor();
  if (g_layout) manager->addReactor(g_layout);
}

// Each reactor is taken off its source before it is deleted, and its pointer is nulled so that a
// later start can create it anew.
void stopSideReactors() {
  detachSideReactors();
  delete g_longTrans;
  g_longTrans = nullptr;
  if (g_layout) {
    if (KvApLayoutManager* manager = kvapLayoutManager()) manager->removeReactor(g_layout);
    delete g_layout;
    g_layout = nullptr;
  }
}

}  // namespace knv_hand
