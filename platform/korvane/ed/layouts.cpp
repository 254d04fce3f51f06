// The layout manager and the host's LAYOUT command.
#include "korvane/ed/kved_layouts.h"

#include <algorithm>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"

// Copies, finds and activates drawing layouts, both through a manager object and through a
// prompted command. A layout is a dictionary object tied to the block that holds its entities, so
// lookups walk the layout dictionary and match either the name or the block id. The command
// gathers two names and hands them to the manager's copy, which builds a new block, then a layout,
// then clones the entities, and erases all of it if a step fails. Name lookups use the working
// database, while the lookup by block uses the block's own database.
KVRX_DEFINE_MEMBERS(KvApLayoutManagerReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApLayoutManager, KvRxObject)

namespace {

// The resident and erased tests come before the stub's object is touched. The object is not
// opened, so callers have nothing to close and must not keep or delete the pointer. Null also
// results when the id leads to something other than a layout.
const KvDbLayout* layoutOf(KvDbObjectId id) {
  return id.isResident() && !id.isErased() ? KvDbLayout::cast(id.stub()->obj) : nullptr;
}

// A new paper-space block, "*Paper_Space<n>" with the first free number.
KvDbObjectId newPaperSpace(KvDbDatabase* db) {
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
  if (!table) return KvDbObjectId();
  std::string name;
  // Counting starts at 0 and stops at the first gap: with "*Paper_Space0" and "*Paper_Space1"
  // taken, the result is "*Paper_Space2".
  for (int n = 0;; ++n) {
    name = "*Paper_Space" + std::to_string(n);
    if (!table->has(name.c_str())) break;
  }
  auto btr = std::make_unique<KvDbBlockTableRecord>();
  btr->setName(name.c_str());
  KvDbObjectId id;
  if (table->add(id, btr.get()) != Kv::eOk) return KvDbObjectId();
  // Once added, the record belongs to the table, so the unique_ptr gives it up and it is only
  // closed. On the failed add above, the unique_ptr still owns the record and frees it.
  btr.release()->close();
  return id;
}

// Takes back a layout copy that failed: the block with its entities and the layout.
void eraseCopy(KvDbObjectId block, KvDbObjectId layout) {
  // An id that cannot be opened is skipped, so this serves a failure at any step of the copy,
  // including one before the layout existed.
  for (KvDbObjectId id : {layout, block}) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite) != Kv::eOk || !obj) continue;
    if (auto* btr = KvDbBlockTableRecord::cast(obj))
      for (const KvDbObjectId& e : btr->entityIds()) {
        KvDbObjectPointer<KvDbEntity> ent(e, KvDb::kForWrite);
        if (ent) ent->erase();
      }
    obj->erase();
    obj->close();
  }
}

// The layout of the current space ("Model" in model space).
std::string currentLayoutName() {
  // Without a working drawing the name is empty. "Model" is also the fallback when no layout in
  // the dictionary owns the current space.
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return std::string();
  KvDbObjectPointer<KvDbDictionary> dict(db->layoutDictionaryId(), KvDb::kForRead);
  if (dict)
    for (const auto& e : dict->entries())
      if (const KvDbLayout* l = layoutOf(e.second); l && l->getBlockTableRecordId() == db->currentSpaceId())
        return l->getLayoutName();
  return "Model";
}

}  // namespace

KvDbObjectId KvApLayoutManager::findLayoutNamed(const char* name) const {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || !name) return KvDbObjectId();
  KvDbObjectPointer<KvDbDictionary> dict(db->layoutDictionaryId(), KvDb::kForRead);
  if (!dict) return KvDbObjectId();
  for (const auto& [key, id] : dict->entries())
    if (const KvDbLayout* l = layoutOf(id); l && kvhostNameEq(l->getLayoutName(), name)) return id;
  return KvDbObjectId();
}

// Works in stages that each run only while es is eOk, so a failure falls through to one clean-up
// point. newLayout may be null and is written only on success.
Kv::ErrorStatus KvApLayoutManager::copyLayout(const char* copyName, const char* newName, KvDbObjectId* newLayout) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return Kv::eNotApplicable;
  KvDbObjectId src = findLayoutNamed(copyName);
  if (src.isNull()) return Kv::eKeyNotFound;
  const KvDbLayout* from = layoutOf(src);
  KvDbObjectId srcBlock = from->getBlockTableRecordId();
  // Model space cannot be a source, and the new name must be non-empty, valid and not yet used by
  // a layout. These refusals come before any reactor is told, so they need no abort notice.
  if (srcBlock == db->modelSpaceId() || !newName || !*newName || kvdbSNValid(newName, 0) != RTNORM ||
      !findLayoutNamed(newName).isNull())
    return Kv::eInvalidInput;
  // Iterating a copy of the list keeps the loops valid if a reactor adds or removes reactors, and
  // the reactors told of the start are the same ones told of the outcome.
  std::vector<KvApLayoutManagerReactor*> reactors = m_reactors;
  for (KvApLayoutManagerReactor* r : reactors) r->layoutToBeCopied(src);
  // Kept as a string of its own so that the abort notice does not depend on the layout object
  // after the drawing has been changed.
  const std::string oldName = from->getLayoutName();
  KvDbObjectId block = newPaperSpace(db), layout;
  Kv::ErrorStatus es = block.isNull() ? Kv::eOutOfMemory : Kv::eOk;
  if (es == Kv::eOk) {
    int tab = 0;
    KvDbObjectPointer<KvDbDictionary> dict(db->layoutDictionaryId(), KvDb::kForWrite);
    // The copy goes after the highest tab, without filling gaps: existing orders 0, 1 and 4 give
    // 5.
    for (const auto& e : dict->entries())
      if (const KvDbLayout* l = layoutOf(e.second)) tab = std::max(tab, l->tabOrder() + 1);
    auto* copy = new KvDbLayout;
    copy->tailFieldsForWrite() = {KvDbField::ofText(100, "KvDbLayout"), KvDbField::ofText(1, newName),
                                  KvDbField::ofInt(70, 1), KvDbField::ofInt(71, tab),
                                  KvDbField::ofId(330, block)};
    // The dictionary takes the layout only on success, after which it is closed; otherwise it is
    // still ours to delete.
    es = dict->setAt(newName, copy, layout);
    if (es != Kv::eOk) delete copy;
    else copy->close();
  }
  if (es == Kv::eOk) {
    KvDbObjectPointer<KvDbBlockTableRecord> btr(block, KvDb::kForWrite);
    // Completes the two-way link: the layout's 330 names the block, and the block's 340 names the
    // layout.
    btr->setField(KvDbField::ofId(340, layout));
  }
  if (es == Kv::eOk) {
    KvDbObjectIdArray ids;
    if (KvDbObjectPointer<KvDbBlockTableRecord> btr(srcBlock, KvDb::kForRead); btr)
      for (const KvDbObjectId& e : btr->entityIds())
        if (e.isResident() && !e.isErased()) ids.append(e);
    KvDbIdMapping map;
    // A source without live entities skips the clone and still counts as a successful copy.
    if (!ids.isEmpty()) es = db->deepCloneObjects(ids, block, map, KvDb::kDcObjects);
  }
  if (es != Kv::eOk) {
    eraseCopy(block, layout);
    for (KvApLayoutManagerReactor* r : reactors) r->layoutCopyAborted(oldName.c_str(), src);
    return es;
  }
  for (KvApLayoutManagerReactor* r : reactors) r->layoutCopied(src, layout);
  if (newLayout) *newLayout = layout;
  return Kv::eOk;
}

KvDbObjectId KvApLayoutManager::activeLayoutId(const KvDbDatabase* db) const {
  return db ? layoutOfBlock(db->currentSpaceId()) : KvDbObjectId();
}

// Searches the database the block belongs to, so it also answers for a drawing that is not the
// working one. A null block gives a null id.
KvDbObjectId KvApLayoutManager::layoutOfBlock(const KvDbObjectId& block) const {
  KvDbDatabase* db = block.isNull() ? nullptr : block.database();
  if (!db) return KvDbObjectId();
  KvDbObjectPointer<KvDbDictionary> dict(db->layoutDictionaryId(), KvDb::kForRead);
  if (!dict) return KvDbObjectId();
  for (const auto& e : dict->entries())
    if (const KvDbLayout* l = layoutOf(e.second); l && l->getBlockTableRecordId() == block) return e.second;
  return KvDbObjectId();
}

// Switches by setting TILEMODE: 1 for the model-space block, 0 for the database's current
// paper-space block. A layout on another block returns eNotImplementedYet before anything is
// changed. The layout must belong to the working database.
Kv::ErrorStatus KvApLayoutManager::setCurrentLayoutId(const KvDbObjectId& layoutId) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  const KvDbLayout* layout = layoutOf(layoutId);
  if (!db || !layout || layoutId.database() != db) return Kv::eInvalidInput;
  const KvDbObjectId block = layout->getBlockTableRecordId();
  int tilemode = 0;
  if (block == db->modelSpaceId()) tilemode = 1;
  else if (block != db->paperSpaceId()) return Kv::eNotImplementedYet;
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(tilemode);
  return kvedSetVar("TILEMODE", &rb) == RTNORM ? Kv::eOk : Kv::eInvalidInput;
}

// Null and already registered reactors are ignored, so none is notified twice for one event.
void KvApLayoutManager::addReactor(KvApLayoutManagerReactor* reactor) {
  if (reactor && std::find(m_reactors.begin(), m_reactors.end(), reactor) == m_reactors.end())
    m_reactors.push_back(reactor);
}

void KvApLayoutManager::removeReactor(KvApLayoutManagerReactor* reactor) {
  m_reactors.erase(std::remove(m_reactors.begin(), m_reactors.end(), reactor), m_reactors.end());
}

KvApLayoutManager* kvapLayoutManager() {
  // Created on first use and never deleted, so the pointer stays valid until the program ends.
  static KvApLayoutManager* manager = new KvApLayoutManager;
  return manager;
}

int kvedCmdLayout() {
  std::string kw;
  int st = kvdraw::getKword("\nEnter layout option [Copy/Delete/New/Template/Rename/SAveas/Set/?] <set>: ",
                            "Copy Delete New Template Rename SAveas Set ?", &kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  if (kw != "Copy") {
    kvutPrintf("\nThe layout option %s is not available.\n", kw.c_str());
    return RTERROR;
  }
  std::string current = currentLayoutName();
  std::string from;
  st = kvdraw::getString(true, "\nEnter name of layout to copy <" + current + ">: ", &from);
  if (st == RTCAN) return RTCAN;
  // RTNONE, an empty answer, is accepted here and at the next prompt, and the default shown in the
  // prompt is then used.
  if (st != RTNORM && st != RTNONE) return RTERROR;
  if (from.empty()) from = current;
  KvApLayoutManager* lm = kvapLayoutManager();
  KvDbObjectId src = lm->findLayoutNamed(from.c_str());
  if (src.isNull()) {
    kvutPrintf("\nLayout \"%s\" not found.\n", from.c_str());
    return RTERROR;
  }
  // Built from the layout's stored name, not the typed text: "Layout1" suggests "Layout1 (2)".
  // Whether a name is acceptable is left to copyLayout.
  std::string suggested = std::string(layoutOf(src)->getLayoutName()) + " (2)";
  std::string to;
  st = kvdraw::getString(true, "\nEnter layout name for copy <" + suggested + ">: ", &to);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  if (to.empty()) to = suggested;
  Kv::ErrorStatus es = lm->copyLayout(from.c_str(), to.c_str());
  if (es != Kv::eOk) {
    kvutPrintf("\nLayout \"%s\" cannot be copied to \"%s\".\n", from.c_str(), to.c_str());
    return RTERROR;
  }
  kvutPrintf("\nLayout \"%s\" copied to \"%s\".\n", from.c_str(), to.c_str());
  return RTNORM;
}
