// The records a block definition and a set of entities depend on (the script function mvldepsyms:
// dep_syms_script.cpp).
#include "korvm/blocks/dep_syms.h"

#include <memory>
#include <unordered_set>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"

namespace {

// The categories in the order they are collected; the answer stands in the reverse order.
enum Category { kLayers, kBlocks, kDimStyles, kTextStyles, kLinetypes, kCategories };

int categoryOf(const KvDbObject* obj) {
  if (KvDbLayerTableRecord::cast(obj)) return kLayers;
  if (KvDbBlockTableRecord::cast(obj)) return kBlocks;
  if (KvDbDimStyleTableRecord::cast(obj)) return kDimStyles;
  if (KvDbTextStyleTableRecord::cast(obj)) return kTextStyles;
  if (KvDbLinetypeTableRecord::cast(obj)) return kLinetypes;
  return -1;
}

// One run: the work list grows while it is walked. Every id is visited once, whichever way it
// is reached, so owners that own each other in a damaged drawing end the walk all the same.
class DepSymsRun {
 public:
  void add(KvDbObjectId id) {
    if (!id.isNull() && m_seen.insert(id.asOldId()).second) m_work.push_back(id);
  }

  void walk() {
    MvlDepSymsFiler filer([this](KvDbObjectId id, int) { add(id); });
    for (size_t i = 0; i < m_work.size(); ++i) {
      KvDbObjectPointer<KvDbObject> obj(m_work[i], KvDb::kForRead);
      if (!obj) continue;
      if (int c = categoryOf(obj.get()); c >= 0) m_found[c].push_back(m_work[i]);
      obj->dwgOut(&filer);
      for (const KvDbObjectId& sub : subObjects(obj.get())) add(sub);
    }
  }

  // The lists of the categories found, the last category first.
  resbuf* answer() const {
    KvRbChain out;
    for (int c = 0; c < kCategories; ++c) {
      KvRbChain list;
      KvRbAppender tail(list);
      for (const KvDbObjectId& id : m_found[c]) {
        KvDbObjectPointer<KvDbSymbolTableRecord> rec(id, KvDb::kForRead);
        if (!rec || !rec->getName() || !*rec->getName()) continue;
        if (!list && !tail.append(kvutBuildList(RTLB, RTSTR, rec->isA()->name(), 0))) return nullptr;
        if (!tail.append(kvutBuildList(RTSTR, rec->getName(), 0))) return nullptr;
      }
      if (!list) continue;
      if (!tail.append(kvutBuildList(RTLE, 0))) return nullptr;
      kvutPrependRb(out, list.release());
    }
    return out.release();
  }

 private:
  // What an object brings with it beyond what it files: a block definition's entities, a
  // reference's attributes, a polyline's or a mesh's vertices.
  static std::vector<KvDbObjectId> subObjects(const KvDbObject* obj) {
    std::vector<KvDbObjectId> out;
    if (auto* block = KvDbBlockTableRecord::cast(obj)) return block->entityIds();
    std::unique_ptr<KvDbObjectIterator> it;
    if (auto* ref = KvDbBlockReference::cast(obj)) it.reset(ref->attributeIterator());
    else if (auto* pl = KvDbPolylineBase::cast(obj)) it.reset(pl->vertexIterator());
    for (; it && !it->done(); it->step()) out.push_back(it->objectId());
    return out;
  }

  std::vector<KvDbObjectId> m_work;
  std::unordered_set<int64_t> m_seen;
  std::vector<KvDbObjectId> m_found[kCategories];
};

}  // namespace

resbuf* mvl_depsyms(const char* blockName, const std::vector<KvDbObjectId>& entities) {
  DepSymsRun run;
  if (blockName && *blockName) {
    KvDbObjectId block;
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbObjectPointer<KvDbBlockTable> table(db ? db->blockTableId() : KvDbObjectId(), KvDb::kForRead);
    if (table && table->getAt(blockName, block) == Kv::eOk) run.add(block);
  }
  for (const KvDbObjectId& id : entities) {
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    if (ent && !KvDbVertex::cast(ent.get()) && !KvDbAttribute::cast(ent.get())) run.add(id);
  }
  run.walk();
  return run.answer();
}
