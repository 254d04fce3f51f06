// Long transactions of the documents (reference editing in place) and the reference-edit
// module's string resources.
#include "korvane/ed/long_transactions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ge/kvge.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_command_blocks.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/refedit_resources.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/rx/host_output.h"

KVRX_DEFINE_MEMBERS(KvDbLongTransaction, KvRxObject)

namespace {

bool isOpenDocument(const KvApDocument* doc) {
  for (KvApDocument* d : kvDocManagerPtr()->documents())
    if (d == doc) return true;
  return false;
}

bool isBlock(const KvDbObjectId& id) {
  return id.isResident() && !id.isErased() && KvDbBlockTableRecord::cast(id.stub()->obj) != nullptr;
}

// REFEDITNAME of a document, current or not.
void setRefEditName(KvApDocument* doc, const char* name) {
  for (const KvSysVarInfo& info : kvedSysVarTable()) {
    if (std::strcmp(info.name, "REFEDITNAME") != 0) continue;
    KvSysVarValue v;
    v.type = RTSTR;
    v.s = name;
    kvedDrawingVarSet(doc->database(), info, v);
  }
}

// What is made in the space a reference is edited in while the edit lasts joins the edit's work
// set: the check-in saves it into the block, a discard erases it.
class NewWorkWatch : public KvDbDatabaseReactor {
 public:
  void objectAppended(const KvDbDatabase*, const KvDbObject* obj) override {
    if (!KvDbEntity::cast(obj)) return;
    for (KvApDocument* doc : kvDocManagerPtr()->documents()) {
      KvDbLongTransaction* lt = kvapLongTransactionManager()->currentLongTransactionFor(doc);
      if (lt && obj->ownerId() == lt->destinationBlock()) lt->addToWorkSet(obj->objectId());
    }
  }
};

NewWorkWatch& newWorkWatch() {
  static NewWorkWatch* watch = new NewWorkWatch;
  return *watch;
}

// A document that goes away takes its long transaction with it.
class DocumentWatch : public KvApDocManagerReactor {
 public:
  void documentToBeDestroyed(KvApDocument* doc) override { kvapLongTransactionManager()->endLongTransaction(doc); }
  bool hearsLockModes() const override { return false; }
};

}  // namespace

KvDbLongTransaction* KvApLongTransactionManager::currentLongTransactionFor(const KvApDocument* doc) const {
  for (const auto& [d, lt] : m_current)
    if (d == doc) return lt;
  return nullptr;
}

KvDbLongTransaction* KvApLongTransactionManager::beginLongTransaction(KvApDocument* doc, const char* name,
                                                                      const KvDbObjectId& originBlock,
                                                                      const KvDbObjectId& destinationBlock, int type) {
  if (!doc || !isOpenDocument(doc) || currentLongTransactionFor(doc) || !name || !*name || !isBlock(originBlock) ||
      !isBlock(destinationBlock))
    return nullptr;
  static DocumentWatch* watch = [] {
    auto* w = new DocumentWatch;
    kvDocManagerPtr()->addReactor(w);
    return w;
  }();
  (void)watch;
  auto* lt = new KvDbLongTransaction(name, originBlock, destinationBlock, type);
  if (KvDbUndoController* undo = kvedUndoController(doc)) lt->setUndoStep(undo->openStepId());
  m_current.emplace_back(doc, lt);
  destinationBlock.database()->addReactor(&newWorkWatch());
  setRefEditName(doc, name);
  return lt;
}

bool KvApLongTransactionManager::endLongTransaction(KvApDocument* doc) {
  for (auto it = m_current.begin(); it != m_current.end(); ++it) {
    if (it->first != doc) continue;
    if (isOpenDocument(doc))
      if (KvDbDatabase* db = it->second->destinationBlock().database()) db->removeReactor(&newWorkWatch());
    delete it->second;
    m_current.erase(it);
    if (isOpenDocument(doc)) setRefEditName(doc, "");
    return true;
  }
  return false;
}

namespace {

void eraseEntities(const std::vector<KvDbObjectId>& ids) {
  for (const KvDbObjectId& id : ids) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true) != Kv::eOk || !obj) continue;
    if (!obj->isErased()) obj->erase();
    obj->close();
  }
}

void transformAll(const std::vector<KvDbObjectId>& ids, const KvGeMatrix3d& xform) {
  for (const KvDbObjectId& id : ids) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForWrite, true) != Kv::eOk || !e) continue;
    e->transformBy(xform);
    e->close();
  }
}

// An entity as the filer writes it, then its sub-entities.
std::vector<KvDbLongTransaction::Filed> filedState(const KvDbObjectId& id) {
  std::vector<KvDbLongTransaction::Filed> out;
  std::vector<KvDbObjectId> parts{id};
  {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (!e) return out;
    for (const KvDbObjectId& s : e->subEntityIds()) parts.push_back(s);
    if (!e->seqEndId().isNull()) parts.push_back(e->seqEndId());
  }
  for (const KvDbObjectId& p : parts) {
    KvDbLongTransaction::Filed f;
    KvDbObjectPointer<KvDbObject> obj(p, KvDb::kForRead);
    if (obj) {
      KvDbMemoryDwgFiler filer(p.database(), KvDb::kUndoFiler);
      f.filed = obj->dwgOut(&filer) == Kv::eOk && filer.filerStatus() == Kv::eOk;
      if (f.filed) f.bytes = filer.bytes(), f.shared = filer.shared();
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Whether an object is tied to others (reactors, an extension dictionary, extended data that
// may name them): such a one goes back through the copy, which carries the ties along.
bool tiedToOthers(const KvDbObjectId& id) {
  KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead);
  return !obj || !obj->persistentReactors().empty() || !obj->extensionDictionary().isNull() ||
         !obj->xDataFields().empty();
}

// Whether a checked-out copy is as it was checked out.
bool unchangedCopy(const KvDbLongTransaction& lt, const KvDbObjectId& copy) {
  const std::vector<KvDbLongTransaction::Filed>* was = lt.checkedOutState(copy);
  if (!was) return false;
  const std::vector<KvDbLongTransaction::Filed> now = filedState(copy);
  if (now.size() != was->size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (!now[i].filed || !(*was)[i].filed) return false;
    KvDbMemoryDwgFiler filer(copy.database(), now[i].bytes, KvDb::kUndoFiler, now[i].shared);
    if (!filer.holds((*was)[i].bytes, (*was)[i].shared)) return false;
  }
  return true;
}

// The edit, from its start to its end, is one step of undo: a U after it gives back the drawing
// as it was before, never copies that belong to no edit.
void joinUndoSteps(KvApDocument* doc, const KvDbLongTransaction& lt) {
  if (KvDbUndoController* undo = kvedUndoController(doc)) undo->joinStepsSince(lt.undoStep());
}

// The primary copies a mapping made since the pair at first.
std::vector<KvDbObjectId> primaryCopies(const KvDbIdMapping& map, size_t first) {
  std::vector<KvDbObjectId> out;
  for (size_t i = first; i < map.pairs().size(); ++i)
    if (map.pairs()[i].isPrimary() && map.pairs()[i].isCloned()) out.push_back(map.pairs()[i].value());
  return out;
}

}  // namespace

Kv::ErrorStatus KvApLongTransactionManager::checkOut(KvDbLongTransaction* lt, KvDbObjectIdArray& ids,
                                                    const KvGeMatrix3d& xform) {
  if (!lt) return Kv::eNullObjectPointer;
  KvDbDatabase* db = lt->originBlock().database();
  if (!db) return Kv::eInvalidInput;
  // A reactor may refuse the edit: nothing is checked out then.
  if (notifyVetoable([&](KvApLongTransactionReactor* r) { r->beginCheckOut(*lt, ids); })) return Kv::eNotApplicable;
  KvDbIdMapping& map = lt->activeIdMap();
  const size_t first = map.pairs().size();
  Kv::ErrorStatus es = ids.isEmpty() ? Kv::eOk : db->wblockCloneObjects(ids, lt->destinationBlock(), map);
  if (es == Kv::eOk) {
    std::vector<KvDbObjectId> copies = primaryCopies(map, first);
    transformAll(copies, xform);
    lt->setPlacement(xform);
    for (const KvDbObjectId& c : copies) lt->addToWorkSet(c);
  }
  notifyVetoable([&](KvApLongTransactionReactor* r) { r->endCheckOut(*lt); });
  if (es == Kv::eOk)
    for (size_t i = first; i < map.pairs().size(); ++i)
      if (map.pairs()[i].isPrimary() && map.pairs()[i].isCloned())
        lt->setCheckedOutState(map.pairs()[i].value(), filedState(map.pairs()[i].value()));
  return es;
}

Kv::ErrorStatus KvApLongTransactionManager::checkIn(KvApDocument* doc) {
  KvDbLongTransaction* lt = currentLongTransactionFor(doc);
  if (!lt) return Kv::eNotApplicable;
  // The work is copied back from the drawing it was edited in (an external reference's is not
  // the origin's).
  KvDbDatabase* db = lt->destinationBlock().database();
  if (!db || !lt->originBlock().database()) return Kv::eInvalidInput;
  // An external reference's file must take the work before any of it moves: the edit stays
  // open otherwise (to be discarded or saved once the file can be written).
  if (KvDbXrefFileLock* lock = lt->fileLock()) {
    std::string why;
    if (lock->consistencyCheck() != Kv::eOk) {
      kvutPrintf("\n%s\n", lock->message());
      return Kv::eInvalidInput;
    }
    if (!kvedCanSaveDrawingTo(lock->path(), &why)) {
      kvutPrintf("\nThe drawing file cannot be saved: %s.\n", why.c_str());
      return Kv::eInvalidInput;
    }
  }
  // A block may not come to hold itself (a reference of it, or of a block that holds it, drawn
  // during the edit): the edit stays open, so that the reference can be taken out of it.
  const KvDbObjectId editedBlock = lt->fileLock() ? lt->fileLock()->blockId() : lt->originBlock();
  for (const KvDbObjectId& id : lt->workSet()) {
    if (!id.isResident() || id.isErased() || !kvedShowsBlock({id}, editedBlock)) continue;
    KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
    KvDbObjectPointer<KvDbBlockTableRecord> block(editedBlock, KvDb::kForRead);
    kvutPrintf("\nBlock %s would hold itself through the reference of %s (handle %s): the edit stays open.\n",
               block ? block->getName() : "", ref ? ref->blockName() : "", id.handle().text().c_str());
    return Kv::eInvalidInput;
  }
  notifyVetoable([&](KvApLongTransactionReactor* r) { r->beginCheckIn(*lt); });
  // Work a reactor added straight into another drawing's origin block is there already: it is
  // neither copied back nor erased with the old contents.
  KvDbDatabase* origin = lt->originBlock().database();
  const auto alreadyThere = [&](const KvDbObjectId& id) { return origin != db && id.database() == origin; };
  // What the edit did not change stays in the block as it was: copied back through the inverse
  // of a placement that scales unequally, a circle would not come back the circle it was.
  KvDbObjectIdArray live;
  std::vector<KvDbObjectId> edited, kept;
  for (const KvDbObjectId& id : lt->workSet()) {
    if (alreadyThere(id)) continue;
    edited.push_back(id);
    if (!id.isResident() || id.isErased()) continue;
    const KvDbObjectId source = lt->originObject(id);
    if (source.isResident() && !source.isErased() && !tiedToOthers(source) && unchangedCopy(*lt, id))
      kept.push_back(source);
    else live.append(id);
  }
  std::vector<KvDbObjectId> old;
  if (KvDbObjectPointer<KvDbBlockTableRecord> block(lt->originBlock(), KvDb::kForRead); block) old = block->entityIds();
  std::erase_if(old, [&](const KvDbObjectId& id) {
    return (alreadyThere(id) && lt->workSetHas(id)) || std::find(kept.begin(), kept.end(), id) != kept.end();
  });
  eraseEntities(old);
  KvDbIdMapping back;
  Kv::ErrorStatus es = live.isEmpty() ? Kv::eOk : db->wblockCloneObjects(live, lt->originBlock(), back);
  if (es == Kv::eOk) {
    transformAll(primaryCopies(back, 0), lt->placement().inverse());
    eraseEntities(edited);
  } else {
    // The block keeps what it had.
    for (const KvDbObjectId& id : old) {
      KvDbObject* obj = nullptr;
      if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true) != Kv::eOk || !obj) continue;
      obj->erase(false);
      obj->close();
    }
  }
  notifyVetoable([&](KvApLongTransactionReactor* r) { r->endCheckIn(*lt); });
  if (std::unique_ptr<KvDbXrefFileLock> lock = lt->takeFileLock()) {
    // The external drawing goes back to its file, and the reference shows the file again.
    const KvDbObjectId block = lock->blockId();
    if (es == Kv::eOk && lock->releaseFile(true) != Kv::eOk) {
      kvutPrintf("\n%s\n", lock->message());
      es = Kv::eInvalidInput;
    }
    if (lock->isLocked() || lock->lockFile(block) == Kv::eOk) lock->reloadFile();
    lock->releaseFile(false);
  }
  joinUndoSteps(doc, *lt);
  endLongTransaction(doc);
  return es;
}

bool KvApLongTransactionManager::abortLongTransaction(KvApDocument* doc) {
  KvDbLongTransaction* lt = currentLongTransactionFor(doc);
  if (!lt) return false;
  notifyVetoable([&](KvApLongTransactionReactor* r) { r->abortLongTransaction(*lt); });
  eraseEntities(lt->workSet());
  joinUndoSteps(doc, *lt);
  return endLongTransaction(doc);
}

// ---------------------------------------------------------------------------------------------
// The reference-edit module's texts.

namespace {

struct Text {
  int id;
  const char* text;
};
const Text kTexts[] = {
    {7, "\n** No reference is being edited in place. **"},
    {13, "\n** %s is not allowed while a reference is being edited in place **"},
    {59, "\nThe edited block is saved under the name %s."},
};

bool g_refEditLoaded = false;

}  // namespace

extern "C" {

int kvedRefEditModuleLoaded(void) { return g_refEditLoaded ? 1 : 0; }

int kvedLoadRefEditModule(void) {
  g_refEditLoaded = true;
  return RTNORM;
}

const char* kvedRefEditString(int id) {
  if (!g_refEditLoaded) return nullptr;
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  return nullptr;
}

}  // extern "C"
