// Object repair after copies and extended-data keys.
#include "korvm/objects/obj_repair.h"

#include <cstring>
#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_object.h"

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
    KvDbObjectId id;
    std::unique_ptr<KvNvObjObjectImpl> object = objectOfList(carrierList, id);
    KvNvObjTextArray owners, types;
    if (object && object->getTypes(owners, types) == 0) {
      object->discardChanges();
      result = 1;
      for (size_t i = 0; i < owners.size() && i < types.size(); ++i) {
        if (owners[i] != "MVV" || types[i] != "KCM") continue;
        // The view module repairs its own objects; it is given the carrier's list where it
        // expects the object's inquiry record, which the module does not make yet.
        if (!mvv_kcm_repair_group(carrierList, newMembers)) result = 0;
        break;
      }
      resbuf* ent = applicationData(carrierList, kvnvObjOwnReferenceApp());
      resbuf* grp = result ? mvl_xd_find_key(ent, "GRP") : nullptr;
      if (!grp || !grp->next || grp->next->restype != 1005 || !grp->next->resval.str) {
        result = 0;
      } else if (std::strcmp(grp->next->resval.str, "0") != 0) {
        KvDbObjectId groupId;
        uint64_t handle = 0;
        KvDbDatabase* db = id.database();
        if (!db || !KvDbHandle::parse(grp->next->resval.str, handle) ||
            db->getKvDbObjectId(groupId, false, KvDbHandle(handle)) != Kv::eOk) {
          result = 0;
        } else {
          KvDbObjectPointer<KvDbGroup> group(groupId, KvDb::kForRead);
          result = group.openStatus() == Kv::eOk ? 1 : 0;
          if (result) (void)group->allEntityIds();
        }
      }
    }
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
