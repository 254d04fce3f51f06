/*
 * Goes from a block reference to the single part entity in its block, and edits the hyperlinks of
 * an entity. The two jobs share no state. Each opens its host objects through scoped pointers and
 * returns at the first step that fails.
 */
#include "korvm/mv/mv_korv/mv_korv_parts.h"

#include <cstring>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_hyperlinks.h"
#include "korvane/db/kvdb_tables.h"
#include "mavren/mv_file_system.h"
#include "win/kvwin_modules.h"

int mvPartIdFromBlockRefId(KvDbObjectId& partId, const KvDbObjectId& blockRefId) {
  if (blockRefId.isNull()) return 3;
  using PartIdFn = int (*)(KvDbObjectId&, const KvDbObjectId&);
  if (HMODULE module = GetModuleHandleA("m3vdrami.kvx"))
    if (auto fn = reinterpret_cast<PartIdFn>(GetProcAddress(module, "m3vPartIdFromBlockRefId"))) {
      const int status = fn(partId, blockRefId);
      // A 3 from the module falls through to the search below.
      if (status != 3) return status;
    }
  // Cleared up front, so that each failure below leaves a null id, whatever the module's function
  // put there.
  partId = KvDbObjectId();
  KvDbObjectId block;
  {
    KvDbObjectPointer<KvDbBlockReference> ref(blockRefId, KvDb::kForRead);
    if (!ref) return 1;
    block = ref->blockTableRecord();
  }
  KvDbObjectPointer<KvDbBlockTableRecord> btr(block, KvDb::kForRead);
  if (!btr) return 1;
  KvDbObjectId found;
  int count = 0;
  for (const KvDbObjectId& id : btr->entityIds()) {
    if (id.isErased()) continue;
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    if (!ent) return 1;
    if (!std::strcmp(ent->isA()->name(), "KvQrPart")) {
      found = id;
      ++count;
    }
  }
  // With several matches, found would merely hold the last one.
  if (count != 1) return 1;
  partId = found;
  return 0;
}

int mvKorvAddHyperlink(const KvDbObjectId& entity, const MvFileName& fileName, const char* description,
                       const char* subLocation, bool replace) {
  if (fileName.fullName().isEmpty() && (!description || !*description)) return 3;
  KvDbObjectPointer<KvDbEntity> ent(entity, KvDb::kForWrite);
  if (!ent) return 1;
  const auto* pe = KvDbEntityHyperlinkPE::cast(ent->queryX(KvDbEntityHyperlinkPE::desc()));
  KvDbHyperlinkCollection* raw = nullptr;
  if (!pe || pe->getHyperlinkCollection(ent.get(), raw, false, true) != Kv::eOk) return 1;
  // Owns the collection from here on, so that every return frees it.
  std::unique_ptr<KvDbHyperlinkCollection> links(raw);
  if (links->count() > 0) {
    if (!replace) return 1;
    // Backwards, so that a removal does not shift the indexes still to come.
    for (int i = links->count() - 1; i >= 0; --i) links->removeAt(i);
  }
  links->addTail(fileName.fullName().c_str(), description, subLocation);
  return pe->setHyperlinkCollection(ent.get(), links.get()) == Kv::eOk ? 0 : 1;
}
