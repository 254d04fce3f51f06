// The handle repair's procedures: what runs once the tracking knows the host operation. They
// complete copied objects (the members and carriers the host did not copy are copied too), make
// the copies name each other instead of their sources, repair groups, blocks and objects left
// incomplete, and restore the erased carrier entities around the host's clones and erase them
// again afterwards.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/hand_repair.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_repair.h"
#include "korvm/objects/obj_visitors.h"

namespace {

using knv_hand::appendOnce;
KvDbObjectId idOf(const int64_t* name) { return knv_hand::idOfName(name); }

KvDbObjectId ownerOf(const KvDbObjectId& id) {
  // The last argument opens erased entities too, which is needed because carriers are normally
  // erased.
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
  return e.openStatus() == Kv::eOk ? e->blockId() : KvDbObjectId();
}

// The ids of the carrier and extension entities of every object of the chain.
KvDbObjectIdArray chainIds(MvlHandEntity* objects) {
  // Null ids and repeats are dropped by appendOnce, so an extension shared by two objects appears
  // once.
  KvDbObjectIdArray ids;
  for (MvlHandEntity* o = objects; o; o = o->nextObject)
    for (MvlHandEntity* e = o; e; e = e->nextExtension) appendOnce(ids, idOf(e->name));
  return ids;
}

// The ids of the list that the mapping lacks and that open.
KvDbObjectIdArray missing(const KvDbObjectIdArray& list, const KvDbIdMapping& map) {
  KvDbObjectIdArray ids;
  for (const KvDbObjectId& id : list) {
    KvDbIdPair pair(id, KvDbObjectId(), false);
    if (map.compute(pair)) continue;
    // Erased entities do not open here, so callers have to unerase the carriers before they clone
    // them, or the carriers are silently left out.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e.openStatus() == Kv::eOk) appendOnce(ids, id);
  }
  return ids;
}

// Clones the entities of the list the mapping lacks into the block, as primary clones under the
// mapping; their copies go to copies (when given). A failing entity is skipped.
template <class Clone>
void cloneMissing(const KvDbObjectIdArray& list, KvDbIdMapping& map, KvDbObjectIdArray* copies, Clone clone) {
  const KvDbObjectIdArray ids = missing(list, map);
  if (ids.isEmpty()) return;
  // The drawing of the first id stands for all, so a list has to come from a single drawing.
  KvDbDatabase* db = ids[0].database();
  if (!db) return;
  // The whole batch goes first, which lets references between its entities be translated together.
  // If it fails, each entity is tried alone, so that one bad entity does not cost the others their
  // copies.
  if (clone(db, ids) != Kv::eOk) {
    for (const KvDbObjectId& id : ids) {
      KvDbObjectIdArray one;
      one.push_back(id);
      clone(db, one);
    }
  }
  if (!copies) return;
  for (const KvDbObjectId& id : ids) {
    // The clone call returns just a status, so the copies are read back from the mapping; entities
    // that failed have no cloned pair and are passed over.
    KvDbIdPair pair(id, KvDbObjectId(), false);
    if (map.compute(pair) && pair.isCloned()) appendOnce(*copies, pair.value());
  }
}

void cloneMissingInto(KvDbObjectId block, const KvDbObjectIdArray& list, KvDbIdMapping& map, KvDbObjectIdArray* copies) {
  cloneMissing(list, map, copies, [&](KvDbDatabase* db, const KvDbObjectIdArray& ids) {
    // This clones within one drawing; writeOutMissingInto below is the counterpart for a target in
    // another drawing.
    return db->deepCloneObjects(ids, block, map);
  });
}

void writeOutMissingInto(KvDbObjectId owner, const KvDbObjectIdArray& list, KvDbIdMapping& map, bool primary) {
  cloneMissing(list, map, nullptr, [&](KvDbDatabase* db, const KvDbObjectIdArray& ids) {
    return db->wblockCloneObjects(ids, owner, map, map.deepCloneContext(), KvDb::kDrcIgnore, primary);
  });
}

// The copy of the id in the mapping, or null.
KvDbObjectId copyOf(const KvDbIdMapping& map, const KvDbObjectId& id) {
  KvDbIdPair pair(id, KvDbObjectId(), false);
  return map.compute(pair) ? pair.value() : KvDbObjectId();
}

bool isSpace(const KvDbObjectId& block, const KvDbObjectId& model, const KvDbObjectId& paper) {
  // The null test matters because model or paper may be null themselves, and a null block would
  // then pass for a space.
  return !block.isNull() && (block == model || block == paper);
}

// The 1005 element after the key in the application's data of the chain, or null.
resbuf* handleAfter(resbuf* data, const char* key) {
  // The handle has to stand directly behind the key; a value of another type there gives null.
  resbuf* k = mvl_xd_find_key(data, key);
  return k && k->next && k->next->restype == 1005 && k->next->resval.str ? k->next : nullptr;
}

void setHandle(resbuf* rb, const std::string& text) {
  // The new text is allocated before the old one is freed, so that a lack of memory leaves the old
  // handle in place. It comes from malloc because the old string is released with free.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  std::free(rb->resval.str);
  rb->resval.str = copy;
}

KvDbObjectId resolve(KvDbDatabase* db, const char* handle) {
  uint64_t value = 0;
  KvDbObjectId id;
  // The status is not needed: when the lookup finds nothing the id is still null, and callers test
  // for that.
  if (db && handle && KvDbHandle::parse(handle, value)) db->getKvDbObjectId(id, false, KvDbHandle(value));
  return id;
}

// Makes a new selection set of the ids; false when none could be made.
bool selectionOf(const KvDbObjectIdArray& ids, kds_name set) {
  KvNvObjIdArray all(ids.begin(), ids.end());
  // The name is cleared first so that a set that was not made can be told by its zeros. On success
  // the caller owns the set and has to free it with kvedSSFree.
  set[0] = set[1] = 0;
  return idsToSelectionSet(all, set, true) == 1 && (set[0] || set[1]);
}


}  // namespace

namespace knv_hand {

void appendOnce(KvDbObjectIdArray& ids, const KvDbObjectId& id) {
  if (!id.isNull() && !ids.contains(id)) ids.push_back(id);
}

KvDbObjectId idOfName(const int64_t* name) {
  KvDbObjectId id;
  // A name of two zeros marks an entity without a copy or a failed lookup, and gives the null id.
  if (name && (name[0] || name[1])) kvdbGetObjectId(id, name);
  return id;
}

void editIncomplete(MvlHandEntity* incomplete, const int64_t* removeSet) {
  for (MvlHandEntity* o = incomplete; o; o = o->nextObject) {
    MvlObjEditReq request;
    request.object[0] = o->name[0];
    request.object[1] = o->name[1];
    // With a set, its entities are handed over as the ones to take out of each incomplete object;
    // without one, the object is flagged as edited by hand.
    if (removeSet) {
      request.ssDel[0] = removeSet[0];
      request.ssDel[1] = removeSet[1];
    } else {
      request.newManualEdit = 1;
    }
    mvl_objedit(&request);
  }
}

void eraseAll(const KvDbObjectIdArray& ids) {
  for (const KvDbObjectId& id : ids) {
    if (!id.isValid()) continue;
    // Opens erased entities as well and then tests their state, so that erasing a list twice does
    // no harm.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite, true);
    if (e.openStatus() == Kv::eOk && !e->isErased()) e->erase();
  }
}

void unerase(const KvDbObjectIdArray& ids) {
  for (const KvDbObjectId& id : ids) {
    if (!id.isValid()) continue;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite, true);
    if (e.openStatus() == Kv::eOk && e->isErased()) e->erase(false);
  }
}

// Copies what the host left behind when it copied objects from space to space: first the carriers
// and extensions, then the members the check took in. The mapping is extended on the way, and the
// map's records learn the copies' names at the end.
void copyProcedure(KnvHandData& d, KvDbIdMapping& map) {
  MvlHandMap& m = *d.handMap;
  KvDbObjectIdArray holders, added;
  m.fetchObjects(0);
  if (m.collect(&holders, &added, true) != 1) return;
  if (!holders.isEmpty()) {
    // The owner of the first carrier serves for all of them, so the copies land in one block.
    const KvDbObjectId owner = ownerOf(holders[0]);
    if (owner.isNull()) return;
    // The ids are noted before the carriers are brought back, and the carriers have to be back
    // before cloning, since missing passes over erased entities.
    m.collectRestoredHolders(d.restoredHolders);
    m.restoreCarriers();
    KvDbObjectIdArray copies;
    cloneMissingInto(owner, holders, map, &copies);
    // The records of the holders learn their copies.
    KvDbIdMapping holderPairs;
    holderPairs.setDestDb(map.destDb());
    for (const KvDbObjectId& h : holders) {
      KvDbIdPair pair(h, KvDbObjectId(), false);
      if (map.compute(pair)) holderPairs.assign(pair);
    }
    m.applyMapping(holderPairs);
    // The carriers' copies stay erased, as carriers are: they go when the command ends.
    for (const KvDbObjectId& c : copies) d.eraseList.push_back(c);
  }
  if (!added.isEmpty()) {
    // These are real members, so unlike the carriers' copies theirs are not put on the erase list.
    const KvDbObjectId owner = ownerOf(added[0]);
    if (!owner.isNull()) cloneMissingInto(owner, added, map, nullptr);
  }
  // Applied once more with the full mapping, so that the copies of the added members are recorded
  // as well.
  m.applyMapping(map);
}

void blockProcedure(KnvHandData& d, KvDbIdMapping& map) {
  MvlHandMap& m = *d.handMap;
  KvDbObjectIdArray holders, added;
  m.fetchObjects(0);
  if (m.collect(&holders, &added, true) != 1) return;
  KvDbObjectIdArray all = holders;
  for (const KvDbObjectId& a : added) all.push_back(a);
  KvDbObjectId block;
  // The new block is not passed in; it is read from the first cloned pair whose source still
  // opens, as the block its copy lies in.
  for (const KvDbIdPair& pair : map.pairs()) {
    if (!pair.isCloned()) continue;
    KvDbObjectPointer<KvDbEntity> source(pair.key(), KvDb::kForRead, true);
    if (source.openStatus() != Kv::eOk) continue;
    KvDbObjectPointer<KvDbEntity> copy(pair.value(), KvDb::kForRead, true);
    if (copy.openStatus() != Kv::eOk) return;
    block = copy->blockId();
    break;
  }
  if (block.isNull()) return;
  // Set before the test for an empty list, so that repairBlock also runs when there was nothing
  // left to clone.
  d.blockToRepair = block;
  if (all.isEmpty()) return;
  // The carriers must be living to be cloned; they are erased again through the erase list filled
  // below.
  unerase(holders);
  cloneMissingInto(block, all, map, nullptr);
  // The sources leave the drawing with the command, as the block's other sources do.
  for (const KvDbObjectId& id : all) d.eraseList.push_back(id);
}

void writeOutProcedure(KnvHandData& d, KvDbIdMapping& map) {
  MvlHandMap& m = *d.handMap;
  KvDbObjectIdArray owners;
  if (!m.collectOwners(owners) || owners.isEmpty()) return;
  KvDbObjectId model, paper;
  mvl_hand_getspaces(&model, &paper, 0);
  KvDbObjectId space = owners[0];
  // Model space wins over paper space, and both win over the first owner found: with a block,
  // paper and model among the owners the space is model.
  if (owners.contains(model)) space = model;
  else if (owners.contains(paper)) space = paper;
  KvDbObjectIdArray holders, added;
  m.fetchObjects(0);
  if (m.collect(&holders, &added, true) != 1) return;
  KvDbObjectIdArray all = holders;
  for (const KvDbObjectId& a : added) all.push_back(a);
  if (all.isEmpty()) return;
  // A write-out of paper space goes into the new drawing's model space.
  const KvDbObjectId target = copyOf(map, space == paper ? model : space);
  if (target.isNull()) return;
  KvDbObjectIdArray unerased;
  // Carriers are brought back just in the current drawing, and just those in model or paper space;
  // they are remembered in unerased.
  if (all[0].database() == kvdbWorkingDatabase()) {
    for (const KvDbObjectId& h : holders) {
      const KvDbObjectId owner = ownerOf(h);
      if (isSpace(owner, model, paper)) unerased.push_back(h);
    }
    unerase(unerased);
  }
  writeOutMissingInto(target, all, map, true);
  // Restores the state from before the write-out, touching just the carriers that were brought
  // back for it.
  eraseAll(unerased);
}

namespace {

// Gathers the carrier entities of every object of the drawing's object cache with their
// extension chains, and writes them out into a whole-drawing write-out.
class WblockComplexList : public KvNvObjVisitor {
 public:
  WblockComplexList(KnvHandData& d, KvDbIdMapping& map) : m_data(d), m_map(map) {}
  void begin() override {
    // When the application name cannot be made, m_ok stays false, the visits gather nothing and
    // end works on an empty list.
    m_ids.clear();
    m_ok = mvl_xdata_appidname("MVLOLIS", "13", 0, m_lis) != 0;
  }
  void visit(KvNvObjObject* object) override {
    if (!m_ok || !object) return;
    KvDbObjectId id = object->objectId();
    // Follows the NEXT handles from carrier to extension. The test for ids already gathered ends a
    // chain that loops and skips extensions reached before.
    while (!id.isNull() && !m_ids.contains(id)) {
      m_ids.push_back(id);
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
      if (e.openStatus() != Kv::eOk) break;
      KvRbChain data(e->xData(m_lis));
      resbuf* next = handleAfter(data.get(), "NEXT");
      id = next ? resolve(id.database(), next->resval.str) : KvDbObjectId();
    }
  }
  void visitInvalid(KvDbObjectId) override {}
  bool readsMembersOnly() const override { return true; }
  void end() override {
    // Has to come before the write-out, which passes over erased entities.
    unerase(m_ids);
    if (KvDbDatabase* to = m_map.destDb()) {
      KvDbObjectId model;
      KvDbBlockTable* table = nullptr;
      if (to->getSymbolTable(table, KvDb::kForRead) == Kv::eOk) {
        // The target is looked up by name in the destination drawing, because no owner pair is
        // taken from the mapping here. The table is closed before cloning starts.
        table->getAt("*Model_Space", model);
        table->close();
      }
      // The clones are not primary here, unlike in the other write-outs. Carriers the host has
      // already put in the mapping are not written a second time.
      if (!model.isNull()) writeOutMissingInto(model, m_ids, m_map, false);
    }
    // The carriers are erased again when the command ends.
    m_data.workList = m_ids;
  }

 private:
  KnvHandData& m_data;
  KvDbIdMapping& m_map;
  KvDbObjectIdArray m_ids;
  char m_lis[32] = {0};
  bool m_ok = false;
};

}  // namespace

void wholeWriteOutProcedure(KnvHandData& d, KvDbIdMapping& map) {
  KvNvObjData* cache = currentObjData();
  // Without an object cache there are no carriers to gather, and the host's write-out stays as it
  // is.
  if (!cache) return;
  WblockComplexList list(d, map);
  cache->visitAll(list);
}

// Finds out what the host did from where one cloned entity and its copy lie. Space to space is a
// copy, space to block is a copy into a block, block to space is an explode; block to block is
// left alone.
void objectsProcedure(KnvHandData& d, KvDbIdMapping& map) {
  const KvDbIdPair* found = nullptr;
  for (const KvDbIdPair& pair : map.pairs()) {
    if (!pair.isCloned()) continue;
    KvDbObjectPointer<KvDbEntity> e(pair.key(), KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) continue;
    found = &pair;
    const char* type = e->dxfName();
    // Vertices, sequence ends and attributes are parts of another entity, so the search goes on to
    // a main entity. The last part seen still serves when nothing better opens.
    if (std::strcmp(type, "VERTEX") != 0 && std::strcmp(type, "SEQEND") != 0 && std::strcmp(type, "ATTRIB") != 0) break;
  }
  if (!found) return;
  KvDbObjectId model, paper;
  mvl_hand_getspaces(&model, &paper, 1);
  const KvDbObjectId source = ownerOf(found->key());
  const KvDbObjectId target = ownerOf(found->value());
  const bool sourceSpace = isSpace(source, model, paper);
  const bool targetSpace = isSpace(target, model, paper);
  if (sourceSpace && targetSpace) {
    d.operation = kHandOpCopy;
    copyProcedure(d, map);
  } else if (sourceSpace) {
    d.operation = kHandOpCopyIntoBlock;
    blockProcedure(d, map);
  } else if (targetSpace) {
    d.operation = kHandOpExplode;
    // The pieces of an explode are still to come, so nothing is repaired yet; endExplode works on
    // the entities gathered in d.appended.
    startAppendedTracking(d);
  }
}

void writeOutObjectsProcedure(KnvHandData& d, KvDbIdMapping& map) {
  MvlHandMap& m = *d.handMap;
  KvDbObjectIdArray holders, added;
  m.fetchObjects(0);
  if (m.collect(&holders, &added, true) != 1) return;
  d.workList.clear();
  // On a check-out nothing is cloned here; the copies the host already made of the carriers are
  // noted in the work list.
  if (d.flags & kHandCheckOut) {
    for (const KvDbObjectId& h : holders) {
      const KvDbObjectId c = copyOf(map, h);
      if (!c.isNull()) appendOnce(d.workList, c);
    }
    return;
  }
  KvDbObjectIdArray all = holders;
  for (const KvDbObjectId& a : added) all.push_back(a);
  if (all.isEmpty()) return;
  // The target is the copy of the block that holds the first entity. If the host did not copy that
  // block there is no place for the rest, and nothing is written.
  const KvDbObjectId target = copyOf(map, ownerOf(all[0]));
  if (!target.isNull()) writeOutMissingInto(target, all, map, true);
}

void repairGroups(KnvHandData& d) {
  // The repair changes entities itself, and those changes must not reach the tracking. Inside the
  // loop each early exit is a continue, so watching is switched on again at the end if it was on
  // before.
  const bool watching = (d.flags & kHandWatchingDatabase) != 0;
  unwatchDatabase(d);
  KnvHandReactor* r = knv_hand_reactor();
  if (d.handMap && d.handMap->list() && r && r->buildNames()) {
    MvlHandList* list = d.handMap->list();
    for (const KvDbObjectId& groupId : d.handMap->groups()) {
      KvDbObjectPointer<KvDbGroup> group(groupId, KvDb::kForRead);
      if (group.openStatus() != Kv::eOk) continue;
      KvRbChain groupData(group->xData(r->entApp()));
      // The group still names the source entity after copying. If source 2A was copied as 5F and
      // the new group is 60, the copy's GRP becomes 60, the group's REFENT becomes 5F, and 5F
      // joins the group.
      resbuf* refent = handleAfter(groupData.get(), "REFENT");
      if (!refent) continue;
      kds_name source = {0, 0};
      const KvDbObjectId sourceId = resolve(groupId.database(), refent->resval.str);
      if (sourceId.isNull() || kvdbGetKdsName(source, sourceId) != Kv::eOk) continue;
      MvlHandEntity* record = mvl_hand_getentenam(list, source);
      const KvDbObjectId copyId = record ? idOf(record->newName) : KvDbObjectId();
      if (copyId.isNull()) continue;
      {
        // The inner braces close the copy before the group is opened for writing and takes it in.
        KvDbObjectPointer<KvDbEntity> copy(copyId, KvDb::kForWrite, true);
        if (copy.openStatus() != Kv::eOk) continue;
        KvRbChain data(copy->xData(r->entApp()));
        if (resbuf* grp = handleAfter(data.get(), "GRP")) {
          setHandle(grp, groupId.handle().text());
          copy->setXData(data.get());
        }
      }
      setHandle(refent, copyId.handle().text());
      if (group->upgradeOpen() != Kv::eOk) continue;
      group->append(copyId);
      group->setXData(groupData.get());
    }
    // Each group is repaired once; a second call finds the list empty.
    d.handMap->groups().clear();
  }
  if (watching) watchDatabase(d);
}

void copyEnd(KnvHandData& d, KvDbIdMapping& map) {
  if (!d.handMap || !d.handMap->list()) return;
  MvlHandMap& m = *d.handMap;
  // Comes first, so that the copies' data names copies where there are any; what still names
  // something else is dealt with in the loop below.
  m.rewriteReferences();
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return;
  KvNvObjIdArray copies;
  bool copiesTaken = false;
  for (MvlHandEntity* o = m.objects(); o; o = o->nextObject)
    for (MvlHandEntity* e = o; e; e = e->nextExtension) {
      // The bit is kRecordInvisiblePart from the completeness check, so just objects with such a
      // part are opened again.
      if (!(e->flags & 0x8000)) continue;
      const KvDbObjectId copy = copyOf(map, idOf(e->name));
      if (copy.isNull()) continue;
      // The copies are gathered once, at the first object that needs them, because most commands
      // have none.
      if (!copiesTaken) {
        for (const KvDbIdPair& pair : map.pairs())
          if (!pair.value().isNull()) copies.push_back(pair.value());
        copiesTaken = true;
      }
      KvNvObjObject* raw = nullptr;
      if (mgr->getObject(&raw, copy) || !raw) continue;
      std::unique_ptr<KvNvObjObject> object(raw);
      KvNvObjIdArray members, remaining;
      object->getMembers(members, true);
      // Sorts out the members of the copied object that are not copies from this mapping. If the
      // copy lists a and b from the mapping and x from elsewhere, x alone goes to exchangeMembers,
      // in its second list.
      for (const KvDbObjectId& id : members)
        if (std::find(copies.begin(), copies.end(), id) == copies.end()) remaining.push_back(id);
      if (!remaining.empty()) {
        object->exchangeMembers(KvNvObjIdArray(), remaining);
        object->save();
      }
    }
}

void eraseManagedCopies(KnvHandData& d, KvDbIdMapping& map) {
  if (!d.handMap) return;
  KvDbObjectIdArray copies;
  for (const KvDbObjectId& id : chainIds(d.handMap->objects())) {
    // Carriers the host did not copy have no entry in the mapping and are left out.
    const KvDbObjectId c = copyOf(map, id);
    if (!c.isNull()) copies.push_back(c);
  }
  mvl_comd_erase_managed_objects(copies, nullptr, 1);
}

void repairBlock(KnvHandData& d) {
  const KvDbObjectId block = d.blockToRepair;
  // Cleared before the first exit, so that the repair runs at most once for each block noted by
  // blockProcedure.
  d.blockToRepair = KvDbObjectId();
  KnvHandReactor* r = knv_hand_reactor();
  if (block.isNull() || !r || !r->repairBlock()) return;
  KvDbBlockTableRecord* record = nullptr;
  if (kvdbOpenObject(record, block, KvDb::kForRead) == Kv::eOk) mvl_comd_purge_point_links(record, nullptr);
}

void clipboardRepair(MvlHandMap& map, bool groups) {
  // The complete objects are put right first; the incomplete ones are then flagged as edited by
  // hand, since no set of removed entities is given.
  mvl_comd_fix_copied_objects(map.objects());
  if (groups) eraseObjectGroups(map);
  editIncomplete(map.incomplete(), nullptr);
}

void eraseObjectGroups(MvlHandMap& map) {
  KnvHandReactor* r = knv_hand_reactor();
  if (r && r->buildNames()) {
    for (MvlHandEntity* o = map.objects(); o; o = o->nextObject) {
      const KvDbObjectId id = idOf(o->name);
      // The carrier may be erased and still has to be read, while the group is opened below just
      // if it is living.
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
      if (e.openStatus() != Kv::eOk) continue;
      KvRbChain data(e->xData(r->entApp()));
      resbuf* grp = handleAfter(data.get(), "GRP");
      if (!grp) continue;
      const KvDbObjectId groupId = resolve(id.database(), grp->resval.str);
      if (groupId.isNull()) continue;
      KvDbObjectPointer<KvDbObject> group(groupId, KvDb::kForWrite);
      if (group.openStatus() == Kv::eOk) group->erase();
    }
  }
}

void endErase(KnvHandData& d, bool ended) {
  unwatchDatabase(d);
  if (!ended) return;
  MvlHandMap* m = freshMap(d);
  // The list is built from the work list before that is emptied; afterwards collect fills it again
  // with the carriers and extensions of the complete objects.
  if (!m || !m->makeFromIds(d.workList, 0x2001)) return;
  d.workList.clear();
  m->fetchObjects(0);
  if (m->collect(&d.workList, nullptr, false) != 1) return;
  KvDbObjectIdArray members;
  // Members that the check took in were not erased by the host, so they are erased here to go with
  // their objects.
  for (const resbuf* rb = mvl_hand_added_members(m->list()); rb; rb = rb->next)
    if (rb->restype == RTENAME) appendOnce(members, idOf(rb->resval.name));
  eraseAll(members);
  clipboardRepair(*m, true);
}

void endOops(KnvHandData& d, bool ended) {
  unwatchDatabase(d);
  if (!ended) return;
  MvlHandMap* m = freshMap(d);
  if (!m || !m->makeFromIds(d.workList, 0)) return;
  KvDbObjectIdArray restored = d.workList;
  d.workList.clear();
  // In objectsOf flag 0x2000 also accepts carriers whose MYREF does not match their own handle;
  // the loop below then resets MYREF on the restored entities and their carriers.
  m->fetchObjects(0x2000);
  if (m->collect(&restored, nullptr, false) != 1) return;
  for (const KvDbObjectId& id : restored) {
    kds_name name = {0, 0};
    if (kvdbGetKdsName(name, id) == Kv::eOk) mvl_obj_reset_myref(name);
  }
}

void endExplode(KnvHandData& d, bool ended) {
  if (!ended) {
    // After a cancelled explode the entities in the work list are erased and nothing is repaired.
    eraseAll(d.workList);
    return;
  }
  // A map already made for this command is used further; a fresh one is made just when there is
  // none.
  MvlHandMap* m = d.handMap ? d.handMap : freshMap(d);
  if (!m || !m->makeFromIds(d.appended, 0)) return;
  m->fetchObjects(0);
  if (m->collect(&d.workList, nullptr, false) != 1) return;
  repairGroups(d);
  // The carriers and extensions of objects that lost members in the explode are erased; their
  // remaining members stay as plain entities.
  eraseAll(chainIds(m->incomplete()));
  if (d.workList.isEmpty()) return;
  kds_name set = {0, 0};
  if (!selectionOf(d.workList, set)) return;
  mvl_comd_erase_managed_ss(set, nullptr);
  // The set was made by selectionOf for this one call and belongs to this function.
  kvedSSFree(set);
}

}  // namespace knv_hand
