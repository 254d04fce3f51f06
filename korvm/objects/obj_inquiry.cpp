// Object inquiry: one object's parts, every object of an entity, and the dispatch-list query.
#include "korvm/objects/obj_inquiry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/base/rb_list.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"
#include "mavren/mvl_heap.h"

namespace {

// Answers what object an entity carries and which objects it belongs to, filling records that
// callers release through the matching free functions. An inquiry first settles whether the entity
// carries a living simple or complex object and only then reads the parts asked for by the flag
// bits. The inquiry over all objects of an entity runs the single inquiry once per object and
// hands over its records only when each succeeded. The status in a record tells more than the
// return value, as several statuses share the result 0 or 2. The last function asks a running
// dispatch list instead of the drawing.
bool isZero(const kds_name name) { return name[0] == 0 && name[1] == 0; }

// A complex object's carrier in model space that the drawing's object cache does not know was
// copied or restored behind the object model's back.
bool unknownCarrier(KvDbObjectId carrier) {
  KvNvObjData* cache = currentObjData();
  // Without a cache there is nothing to compare with, so the carrier does not count as unknown.
  if (!cache || cache->contains(carrier)) return false;
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, carrier, KvDb::kForRead, true) != Kv::eOk) return false;
  const KvDbObjectId owner = e->ownerId();
  e->close();
  KvDbDatabase* db = carrier.database();
  return db && owner == db->modelSpaceId();
}

void freeTextArray(char**& texts, int32_t count) {
  if (!texts) return;
  for (int32_t i = 0; i < count; ++i) mvl_free(texts[i]);
  mvl_free(texts);
  texts = nullptr;
}

// Reads the parts the record's flag asks for. False when a read fails.
bool readParts(KvNvObjObject& object, MvlObjInq& r) {
  const int16_t flag = r.flag;
  if ((flag & MVL_OBJINQ_HIERARCHY) && object.getHierarchy(r.hierarchy) != 0) return false;
  if (flag & MVL_OBJINQ_REACTORS) {
    KvNvObjIdArray ids;
    if (object.getReactors(ids) != 0) return false;
    if (idsToChain(ids, &r.reactors, RTENAME) != 1) return false;
  }
  if ((flag & MVL_OBJINQ_MANEDIT) && object.getManualEdit(r.manualEdit) != 0) return false;
  if (flag & MVL_OBJINQ_TYPES) {
    KvNvObjTextArray owners, types;
    if (object.getTypes(owners, types) != 0 || owners.size() != types.size()) return false;
    int ownerCount = 0, typeCount = 0;
    if (!toTextArray(owners, &r.owners, &ownerCount)) return false;
    if (!toTextArray(types, &r.types, &typeCount)) {
      // typeCount is not set yet at this point, so the release function would not know how many
      // strings to free. The owners are therefore released here with their own count.
      freeTextArray(r.owners, ownerCount);
      return false;
    }
    r.typeCount = ownerCount;
  }
  if ((flag & MVL_OBJINQ_NOSELECT) && object.getNoSelect(r.noSelect) != 0) return false;
  if ((flag & MVL_OBJINQ_BEHIND) && object.getBehind(r.behind) != 0) return false;
  if ((flag & MVL_OBJINQ_OTHER) && object.getOther(r.other) != 0) return false;
  return true;
}

int inquire(MvlObjInq& r) {
  r.isComplex = 0;
  if (isZero(r.object)) {
    r.status = MVL_OBJINQ_NO_ENTITY;
    return 0;
  }
  KvDbObjectId id;
  if (kvdbGetObjectId(id, r.object) != Kv::eOk) {
    r.status = MVL_OBJINQ_NO_OBJECT;
    return 0;
  }
  KvNvObjObjectImpl object(id);
  bool erased = false;
  int kind = KVNV_OBJ_KIND_NONE;
  // The erased test comes before the kind and the parts, so an erased object ends with its status
  // and none of its parts are read.
  if (object.isErased(erased) != 0) return 0;
  if (erased) {
    r.status = MVL_OBJINQ_ERASED;
    return 2;
  }
  if (object.getKind(kind) != 0) return 0;
  if (kind == KVNV_OBJ_KIND_NONE) {
    r.status = MVL_OBJINQ_NO_OBJECT;
    return 0;
  }
  if (kind == KVNV_OBJ_KIND_EXTENSION) {
    r.status = MVL_OBJINQ_EXTENSION;
    return 0;
  }
  if (kind == KVNV_OBJ_KIND_COMPLEX) {
    // This test runs before isComplex is set, so a record with the damaged status from here still
    // has isComplex 0.
    if (!(r.checkEntity & MVL_OBJINQ_NO_DAMAGE_TEST) && unknownCarrier(id)) {
      r.status = MVL_OBJINQ_DAMAGED;
      return 2;
    }
    r.isComplex = 1;
  }
  r.status = MVL_OBJINQ_VALID;
  const bool ok = readParts(object, r);
  // An inquiry must not write to the drawing. Changes still pending on a kind would be saved when
  // it is destroyed, so they are dropped first.
  object.discardChanges();
  return ok ? 1 : 0;
}

}  // namespace

extern "C" int mvl_obj_freepar4inq(MvlObjInq* request) {
  if (!request) return 1;
  // The local chain takes the reactors over and releases them on return. With the fields reset, a
  // second call on the same record finds nothing to free.
  KvRbChain reactors(request->reactors);
  request->reactors = nullptr;
  freeTextArray(request->owners, request->typeCount);
  freeTextArray(request->types, request->typeCount);
  request->typeCount = 0;
  return 1;
}

extern "C" int mvl_objinq(MvlObjInq* request) {
  if (!request) return 0;
  try {
    return inquire(*request);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_obj_freepar4allgrp(MvlObjAllGrp* request) {
  if (!request) return 1;
  for (int32_t i = 0; i < request->count; ++i) mvl_obj_freepar4inq(&request->inquiries[i]);
  delete[] request->inquiries;
  request->inquiries = nullptr;
  request->count = 0;
  return 1;
}

extern "C" int mvl_objallgrp(MvlObjAllGrp* request) {
  if (!request) return 0;
  try {
    KvDbObjectId entity;
    if (isZero(request->entity) || kvdbGetObjectId(entity, request->entity) != Kv::eOk) return 0;
    if (entity.isErased()) return -7;
    KvNvObjMgr* manager = mvl_obj_getobjectmgr();
    KvNvObjObjectArray* found = nullptr;
    if (!manager || manager->getObjectsOfEntity(&found, entity, 3) != 0) return 0;
    // The array handed out by the manager is owned here from now on and goes on each way out.
    std::unique_ptr<KvNvObjObjectArray> objects(found);
    if (!objects || objects->length() == 0) return 2;
    // With both sort bits set, ascending wins.
    if (request->flag & (MVL_OBJINQ_SORT_ASCENDING | MVL_OBJINQ_SORT_DESCENDING))
      objects->sortByHierarchy((request->flag & MVL_OBJINQ_SORT_ASCENDING) != 0);
    std::unique_ptr<MvlObjInq[]> records(new MvlObjInq[objects->length()]);
    int32_t filled = 0;
    bool ok = true;
    // The step also runs after a failing pass, so filled includes the failed record. If the second
    // of three objects fails, filled is 2 and both records are released, including parts the
    // failed one had read.
    for (int i = 0; i < objects->length() && ok; ++i, ++filled) {
      MvlObjInq& r = records[i];
      r.flag = request->flag;
      r.checkEntity = request->checkEntity;
      r.noWarn = request->noWarn;
      KvNvObjObject* object = objects->at(i);
      ok = object && kvdbGetKdsName(r.object, object->objectId()) == Kv::eOk && mvl_objinq(&r) != 0;
      // An object that no longer lists the entity is reported as damaged, replacing whatever
      // status the inquiry set. The call itself still succeeds.
      if (ok && (r.checkEntity & MVL_OBJINQ_CHECK_MEMBER)) {
        KvNvObjIdArray members;
        ok = object->getMembers(members, false) == 0;
        if (ok && std::find(members.begin(), members.end(), entity) == members.end())
          r.status = MVL_OBJINQ_DAMAGED;
      }
    }
    if (!ok) {
      for (int32_t i = 0; i < filled; ++i) mvl_obj_freepar4inq(&records[i]);
      return 0;
    }
    // Results of an earlier call are released only now, when the new ones are complete. After a
    // failure the request still holds its old records.
    mvl_obj_freepar4allgrp(request);
    request->inquiries = records.release();
    request->count = filled;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_objinqlis(MvlObjDiliReq* request) {
  try {
    if (!request) return 0;
    // INT16_MIN is the mark for no id given. It is answered with 2, like a list without a match,
    // and not as a failure.
    if (request->id == INT16_MIN) return 2;
    KvDbObjectId entity;
    // A zero name is allowed and leaves the entity id null; only a name that is given but does not
    // resolve fails.
    if (!isZero(request->name) && kvdbGetObjectId(entity, request->name) != Kv::eOk) return 0;
    KvNvObjDispListImpl* list = KvNvObjDispListImpl::findList(request->id);
    if (!list) return 0;
    return list->queryEntries(request->hierarchy, request->priority, entity, request->sortText, request->owner,
                              request->sortData)
               ? 1
               : 2;
  } catch (...) {
    return 0;
  }
}
