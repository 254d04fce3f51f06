// Object repair after copies and extended-data keys.
#include "korvm/objects/obj_repair.h"

#include <cstring>
#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_inquiry.h"
#include "korvm/objects/obj_object.h"
#include "mavren/mvl_heap.h"

namespace {

// The application's data in the list: from its 1001 group up to the next one.
resbuf* applicationData(resbuf* list, const char* id) {
  for (resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 1001 && rb->resval.str && std::strcmp(rb->resval.str, id) == 0) return rb;
  return nullptr;
}

// The object of the list's entity, resolved from the list's extended data.
std::unique_ptr<KvNvObjObjectImpl> objectOfList(resbuf* list, KvDbObjectId& id) {
  const resbuf* name = mvl_entassoc(-1, list);
  if (!name || kvdbGetObjectId(id, name->resval.name) != Kv::eOk) return nullptr;
  resbuf* chain = list;
  return std::unique_ptr<KvNvObjObjectImpl>(new (std::nothrow) KvNvObjObjectImpl(id, &chain, false));
}

// Adds the object to the drawing's object cache; false when the drawing has none.
bool addToObjectCache(KvDbObjectId id) {
  KvNvObjData* cache = currentObjData();
  if (!cache) return false;
  if (cache->contains(id)) return true;
  KvNvObjObjectImpl object(id);
  cache->addObject(&object);
  object.discardChanges();
  return true;
}

}  // namespace

extern "C" resbuf* mvl_xd_find_key(resbuf* chain, const char* key) {
  if (!key) return nullptr;
  int depth = 0;
  for (resbuf* rb = chain; rb; rb = rb->next) {
    if (rb->restype == 1002) {
      depth += rb->resval.str && std::strcmp(rb->resval.str, "{") == 0 ? 1 : -1;
    } else if (rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, key) == 0) {
      return depth == 1 ? rb : nullptr;
    }
  }
  return nullptr;
}

extern "C" int mvl_obj_repair_group(resbuf* carrierList, resbuf* newMembers) {
  KvRbChain members(newMembers);  // released here, whatever the outcome
  int result = 0;
  try {
    const resbuf* name = mvl_entassoc(-1, carrierList);
    MvlObjInq inquiry;
    if (name) {
      inquiry.object[0] = name->resval.name[0];
      inquiry.object[1] = name->resval.name[1];
    }
    inquiry.flag = MVL_OBJINQ_TYPES;
    // A copy's carrier is not in the object cache yet: that is no damage here. An object read as
    // erased has no types to hand on, but its group is checked all the same.
    inquiry.checkEntity = MVL_OBJINQ_NO_DAMAGE_TEST;
    if (mvl_objinq(&inquiry) != 0) {
      result = 1;
      for (int32_t i = 0; i < inquiry.typeCount; ++i) {
        if (std::strcmp(inquiry.owners[i], "MVV") != 0 || std::strcmp(inquiry.types[i], "KCM") != 0) continue;
        // The view module repairs its own objects from their inquiry record.
        if (!mvv_kcm_repair_group(&inquiry, members.get())) result = 0;
        break;
      }
      mvl_obj_freepar4inq(&inquiry);
      resbuf* ent = applicationData(carrierList, kvnvObjOwnReferenceApp());
      resbuf* grp = result ? mvl_xd_find_key(ent, "GRP") : nullptr;
      KvDbObjectId id;
      if (!grp || !grp->next || grp->next->restype != 1005 || !grp->next->resval.str) {
        result = 0;
      } else if (std::strcmp(grp->next->resval.str, "0") != 0) {
        KvDbObjectId groupId;
        uint64_t handle = 0;
        KvDbDatabase* db = kvdbGetObjectId(id, name->resval.name) == Kv::eOk ? id.database() : nullptr;
        if (!db || !KvDbHandle::parse(grp->next->resval.str, handle) ||
            db->getKvDbObjectId(groupId, false, KvDbHandle(handle)) != Kv::eOk) {
          result = 0;
        } else {
          kds_name group = {0, 0};
          KvRbChain groupMembers;
          result = kvdbGetKdsName(group, groupId) == Kv::eOk && mvl_obj_group_members(group, groupMembers.out()) == 1;
        }
      }
    }
    mvl_obj_freepar4inq(&inquiry);
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  return result;
}

extern "C" int mvl_obj_refresh_complex(resbuf* carrierList) {
  try {
    KvDbObjectId id;
    std::unique_ptr<KvNvObjObjectImpl> object = objectOfList(carrierList, id);
    if (!object) return 0;
    int kind = 0;
    if (object->getKind(kind) != 0 || kind != KVNV_OBJ_KIND_COMPLEX) {
      object->discardChanges();
      return 1;
    }
    object->clearGroup(false);
    object->save();
    return addToObjectCache(id) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" resbuf* mvl_obj_groupdict(void) {
  kds_name nod = {0, 0};
  if (kvdbNamedObjDict(nod) != RTNORM) return nullptr;
  return kvdbDictSearch(nod, "KORV_GROUP", 0);
}

extern "C" int mvl_obj_group_members(const kds_name group, resbuf** cell) {
  if (!cell) return 0;
  *cell = nullptr;
  if (!group) return 0;
  KvRbChain list(kvdbEntGet(group));
  const resbuf* type = mvl_entassoc(0, list.get());
  if (!type || !type->resval.str || std::strcmp(type->resval.str, "GROUP") != 0) return 0;
  KvRbChain members;
  KvRbAppender out(members);
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype != 340) continue;
    resbuf* name = out.add(RTENAME);
    if (!name) return 0;
    name->resval.name[0] = rb->resval.name[0];
    name->resval.name[1] = rb->resval.name[1];
  }
  *cell = members.release();
  return 1;
}

extern "C" int mvl_objrxdata(MvlXdataRequest* request, int join, int* count) {
  if (count) *count = 0;
  if (!request) return 0;
  if (request->entity[0] == 0 && request->entity[1] == 0) return -2;
  // What was read, if anything, stands in the request's values.
  (void)mvl_rxdata(request, join, count);
  return 1;
}

extern "C" resbuf* mvl_obj_full_list(const kds_name name, const char* pattern) {
  if (!name) return nullptr;
  MvlHandleRequest own{};
  own.name[0] = name[0];
  own.name[1] = name[1];
  if (mvl_ele_GetHandle(&own) != 1) return nullptr;
  KvRbChain list(kvutBuildList(-1, name, RTDXF0, own.className, 5, own.handle, 0));
  mvl_free(own.handle);
  mvl_free(own.className);
  if (!list || !pattern) return list.release();
  // A carrier is kept erased: its list is read as it stands, its extended data after it.
  MvlEntgetxRequest get;
  get.entity[0] = name[0];
  get.entity[1] = name[1];
  get.pattern = pattern;
  get.what = 0;
  KvRbChain data(mvl_entgetx(&get));
  KvRbChain rest(mvl_entget_erased(name));
  if (get.status != 1 || !rest) return nullptr;
  KvRbAppender(rest).append(data.release());
  KvRbAppender(list).append(rest.release());
  // The entity's own list repeats the name, type and handle that lead the answer.
  resbuf** link = &list->next->next->next;
  const resbuf* stop = *link;
  while (stop && (stop->restype == -1 || stop->restype == 0 || stop->restype == 5)) stop = stop->next;
  kvutDropRbs(link, stop);
  return list.release();
}

extern "C" int mvl_objretxdata(MvlXdataRequest* request, resbuf** position, resbuf** blockEnd, int* hasSection,
                               int* found) {
  if (!request) return 0;
  if (!request->list) {
    request->list = mvl_obj_full_list(request->entity, "*");
    if (!request->list) return 0;
  }
  return mvl_retxdata(request, position, blockEnd, hasSection, found) == 1 ? 1 : 0;
}

extern "C" int mvl_obj_write_xdata(resbuf* list) {
  const resbuf* name = mvl_entassoc(-1, list);
  if (!name) return -5001;
  MvlXdataTarget target{{name->resval.name[0], name->resval.name[1]}, list};
  return mvl_RXadd_xdata(&target) == 1 ? 5100 : -5001;
}
