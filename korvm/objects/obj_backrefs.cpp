// Drawing-wide clean-up of back references and the view-symbol test of the drawing set-up.
#include "korvm/objects/obj_backrefs.h"

#include <strings.h>

#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_object.h"

namespace {

// The per-drawing object cache learns of every object it does not know yet.
void addUnknownToCache(MvlHandEntity* objects) {
  KvNvObjData* cache = currentObjData();
  if (!cache) return;
  for (MvlHandEntity* o = objects; o; o = o->nextObject) {
    KvDbObjectId id;
    // An entity whose name gives no id, or whose id is already cached, is passed over, so existing
    // records stay as they are.
    if (kvdbGetObjectId(id, o->name) != Kv::eOk || cache->contains(id)) continue;
    // A stack object is enough here: addObject copies the owners, types and hierarchy into a
    // record and keeps no pointer to it.
    KvNvObjObjectImpl object(id);
    cache->addObject(&object);
    object.discardChanges();
  }
}

bool markedForWriting(const MvlHandEntity* record) {
  // newHandle serves as a mark here, not as a handle: only the exact text "e" counts, and null or
  // any other text leaves the entity unwritten.
  return record->newHandle && !std::strcmp(record->newHandle, "e");
}

// Writes the record's member list, and the object data after it, back to its entity.
void writeMemberList(MvlHandEntity* record) {
  if (!record->memberList) return;
  MvlXdataTarget target{};
  target.entity[0] = record->name[0];
  target.entity[1] = record->name[1];
  target.list = record->memberList;
  mvl_RXadd_xdata(&target);
}

int clearAll() {
  MvlSsgetRequest request;
  request.mode = "_X";
  request.applicationName = "MVLOREF";
  request.applicationVersion = "13";
  request.flags = MVL_SSGET_PROXIES;
  const int st = mvl_ssget(&request);
  if (st == MVL_SSGET_NOTHING) return 1;  // no back reference anywhere: nothing to clear
  if (st != MVL_SSGET_SELECTED) return 0;
  MvlHandCreateReq create;
  create.selectionSet[0] = request.result[0];
  create.selectionSet[1] = request.result[1];
  MvlHandList* list = mvl_hand_create(&create);
  int result = 0;
  MvlHandEntity* objects = nullptr;
  // The chain stops at the first step that fails, so nothing is written back and the cache stays
  // untouched unless the confirmation succeeded.
  if (list && mvl_hand_getobj(list, 0, &objects) && mvl_hand_clear_mvloref(list, objects)) {
    for (MvlHandEntity* o = objects; o; o = o->nextObject)
      for (MvlHandEntity* r = o; r; r = r->nextExtension)
        if (markedForWriting(r)) writeMemberList(r);
    // Comes after the write-back because the cache reads types and hierarchy through the entity
    // ids, not from these records.
    addUnknownToCache(objects);
    result = 1;
  }
  mvl_hand_free(list, 0);
  mvl_ssfree(request.result);
  return result;
}

bool carriesViewData(const KvDbEntity* entity) {
  KvRbChain data(entity->xData());
  for (const resbuf* r = data.get(); r; r = r->next)
    if (r->restype == 1001 && r->resval.str && kvutWcMatch(r->resval.str, "MVVIT*,MAVREN_MVVIT_*") == RTNORM)
      return true;
  return false;
}

}  // namespace

int mvl_obj_clear_all_backrefs(void) {
  try {
    // The function has C linkage, so no exception may leave it; one thrown on the way counts as a
    // failure.
    return clearAll();
  } catch (...) {
    return 0;
  }
}

bool mvl_obj_is_view_symbol(const KvDbEntity* entity) {
  const KvDbBlockReference* ref = KvDbBlockReference::cast(entity);
  // Both tests need only the entity that is already open, so the block is opened just for
  // references that carry the data.
  if (!ref || !carriesViewData(entity)) return false;
  KvDbBlockTableRecord* block = nullptr;
  if (kvdbOpenObject(block, ref->blockTableRecord(), KvDb::kForRead) != Kv::eOk) return false;
  bool found = false;
  if (block->isAnonymous()) {
    for (KvDbObjectId id : block->entityIds()) {
      KvDbBlockReference* inner = nullptr;
      // Opening with this pointer type fails for entities that are not block references, which
      // skips them.
      if (kvdbOpenObject(inner, id, KvDb::kForRead) != Kv::eOk) continue;
      found = inner->blockName() && !strcasecmp(inner->blockName(), "QXBISYMB");
      inner->close();
      if (found) break;
    }
  }
  block->close();
  return found;
}
