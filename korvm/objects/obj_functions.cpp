// Members, delete, dissolve, erase, clear-up, set-up and purge of objects.
#include "korvm/objects/obj_functions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/base/locked_layer.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_kinds.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_names.h"
#include "korvm/objects/obj_visitors.h"

namespace {

// Frees whichever result getEnts had begun to build and zeroes both fields, so the caller finds no
// stale set or chain after a failure. It relies on getEnts having cleared both fields at its
// start, before anything could throw.
void releaseMembers(MvlObjEntsReq* request) {
  if (kvnvObjNamed(request->ss)) mvl_ssfree(request->ss);
  request->ss[0] = request->ss[1] = 0;
  kvutRelRb(request->list);
  request->list = nullptr;
}

// A set or chain still in the request on entry is dropped without being released, so the caller
// must have freed it. An unnamed object answers -8 and an erased one 2 with status -7; a plain 0
// leaves the status as the caller had it, so the return value has to be looked at first.
int getEnts(MvlObjEntsReq* request) {
  request->list = nullptr;
  request->ss[0] = request->ss[1] = 0;
  KvDbObjectId id;
  if (!kvnvObjNamed(request->object)) {
    request->status = -8;
    return -8;
  }
  if (!kvnvObjIdOfName(request->object, id)) return 0;
  // A complex object is read for its members only; any other entity is resolved in full.
  std::unique_ptr<KvNvObjObject> complex(kvnv_obj::complexForMembers(id));
  std::unique_ptr<KvNvObjObject> any;
  if (!complex) any.reset(new KvNvObjObjectImpl(id));
  // Both pointers are declared outside the choice because this reference must stay valid until the
  // function returns.
  KvNvObjObject& object = complex ? *complex : *any;
  if (!request->getErased) {
    bool erased = false;
    if (object.isErased(erased)) return 0;
    if (erased) {
      request->status = -7;
      return 2;
    }
  }
  KvNvObjIdArray members;
  // A nonzero noTest keeps erased members in the answer; it does not lift the erased test on the
  // object itself, which getErased controls.
  const bool skipErased = request->noTest == 0;
  if (object.getMembers(members, skipErased)) return 0;
  if (skipErased)
    members.erase(std::remove_if(members.begin(), members.end(), [](KvDbObjectId m) { return m.isErased(); }),
                  members.end());
  const bool ok = request->retSS ? kvnvObjSetOfIds(members, request->ss) : kvnvObjNamesOfIds(members, &request->list);
  if (!ok) {
    releaseMembers(request);
    return 0;
  }
  request->status = 1;
  return 1;
}

// An extension entity holds part of another object's members: deleting or dissolving it alone
// would cut the members it holds from their object, so only the object itself may be.
bool isExtension(KvNvObjObjectImpl& object) {
  // A kind that cannot be read counts as no extension, so delete and dissolve go on and report
  // their own failure.
  int kind = 0;
  return object.getKind(kind) == 0 && kind == KVNV_OBJ_KIND_EXTENSION;
}

int deleteObject(const kds_name name) {
  if (!kvnvObjNamed(name)) return -8;
  KvDbObjectId id;
  if (!kvnvObjIdOfName(name, id)) return 0;
  KvNvObjObjectImpl object(id);
  if (isExtension(object)) {
    object.discardChanges();
    return 0;
  }
  return object.erase(true) == 0 ? 1 : 0;
}

int explodeObject(const kds_name name) {
  if (!kvnvObjNamed(name)) return -8;
  KvDbObjectId id;
  if (!kvnvObjIdOfName(name, id)) return 0;
  KvNvObjObjectImpl object(id);
  bool erased = false;
  if (object.isErased(erased)) return 0;
  if (erased) return -7;
  if (isExtension(object)) {
    object.discardChanges();
    return 0;
  }
  const int rc = object.dissolve(true);
  if (rc == 0) return 1;
  int kind = 0;
  // The kind is asked for after dissolving has failed, to tell the caller of a locked layer. That
  // -1 is kept for simple objects; for other kinds a locked layer answers 0 like any other
  // failure.
  if (rc == KVNV_OBJ_LOCKED_LAYER && object.getKind(kind) == 0 && kind == KVNV_OBJ_KIND_SIMPLE) return -1;
  return 0;
}

// Removes the back references of the entity: its back-reference application stays without data.
bool removeBackReferences(const kds_name name) {
  MvlXdataRequest request{};
  request.entity[0] = name[0];
  request.entity[1] = name[1];
  request.flags = MVL_XD_EXPLICIT_ID;
  std::snprintf(request.explicitId, sizeof request.explicitId, "%s", kvnvObjBackReferenceApp());
  const int ok = mvl_erase_xdata(&request);
  // The request hands chains back whether or not the removal worked; these holders release them on
  // return.
  KvRbChain list(request.list), values(request.values);
  return ok == 1;
}

// Works in two passes over a hand list built from the set: first each record's own references are
// removed, then the objects the completeness check found incomplete are dissolved. The first
// failure ends the loops with 0, and what was changed before it is not undone here.
int clearUpSet(const kds_name ss) {
  MvlHandCreateReq create;
  create.selectionSet[0] = ss[0];
  create.selectionSet[1] = ss[1];
  MvlHandList* list = mvl_hand_create(&create);
  if (!list) return 0;
  int result = 0;
  MvlHandEntity* objects = nullptr;
  MvlHandEntity* complete = nullptr;
  MvlHandEntity* incomplete = nullptr;
  if (mvl_hand_getobj(list, 0, &objects) && mvl_hand_iscomplete(list, 0x1008, &complete, &incomplete)) {
    result = 1;
    const int32_t n = mvl_hand_length(list);
    for (int32_t i = 0; i < n && result; ++i) {
      MvlHandEntity* record = mvl_hand_getentnr(list, i);
      if (!record) continue;
      if (record->backReference) {
        if (!removeBackReferences(record->name)) result = 0;
      } else if (record->memberList) {
        KvDbObjectId id;
        if (!kvnvObjIdOfName(record->name, id)) continue;
        KvNvObjObjectImpl object(id);
        // The order matters: saving is attempted after dissolving has answered 0, so a failed
        // dissolve is not written by this call.
        if (object.dissolve(false) || object.save()) result = 0;
      }
    }
    for (MvlHandEntity* o = incomplete; o && result; o = o->nextObject) {
      // An object that loses some of its members is gone: it is dissolved (its own reference
      // reset, the back references of the members it keeps removed), so that it lists no member
      // that does not point back; then its carrier and extension entities are erased.
      KvDbObjectId id;
      if (kvnvObjIdOfName(o->name, id)) {
        KvNvObjObjectImpl object(id);
        KvNvObjIdArray ids;
        // If the members cannot be read, the list is emptied so that at least the object's own
        // layer is unlocked for the dissolve.
        if (object.getMembers(ids, true)) ids.clear();
        ids.push_back(id);
        KvNvObjUnlockLayer unlocked(ids, true, false);  // locked layers too, for the time of it
        if (object.dissolve(true)) result = 0;
      }
      // The chain starts at the object's own record, so its carrier goes first and the extensions
      // follow. The names are read from the hand list, which is why the list is freed after both
      // passes.
      for (MvlHandEntity* r = o; r; r = r->nextExtension) mvl_obj_entdel(r->name);
    }
  }
  mvl_hand_free(list, 0);
  return result;
}

// A single entity is wrapped in a temporary set that is freed here; a set passed in stays the
// caller's.
int clearUp(const resbuf* argument) {
  if (!argument) return 0;
  if (argument->restype == RTENAME) {
    kds_name ss = {0, 0};
    if (!mvl_ssadd(ss, argument->resval.name, RTENAME)) return 0;
    const int result = clearUpSet(ss);
    mvl_ssfree(ss);
    return result;
  }
  if (argument->restype == RTPICKS) return clearUpSet(argument->resval.name);
  return 0;
}

// Leaves the entity both erased and invisible, opening it even if it is erased already. An entity
// that is erased but still visible, for example, is hidden and not erased a second time.
int entDel(const kds_name name) {
  KvDbObjectId id;
  if (!kvnvObjIdOfName(name, id)) return 0;
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return 0;
  const bool erased = e->isErased();
  const bool visible = e->visibility() == KvDb::kVisible;
  // Copied out because the entity may not be used after close.
  const std::string layer = e->layer();
  e->close();
  if (erased && !visible) return 1;
  // Declared at function level so the layer stays unlocked through the write, the erase and the
  // close.
  MvlLayerUnlock unlock;
  unlock.unlock(layer.c_str());
  if (kvdbOpenObject(e, id, KvDb::kForWrite, true) != Kv::eOk) return 0;
  bool ok = true;
  if (visible) ok = e->setVisibility(KvDb::kInvisible) == Kv::eOk;
  if (ok && !erased) ok = e->erase() == Kv::eOk;
  e->close();
  return ok ? 1 : 0;
}

// Unlocks the layers of the objects' entities for the time the guards live.
void unlockLayersOf(const KvNvObjIdArray& ids, std::vector<std::unique_ptr<MvlLayerUnlock>>& guards) {
  std::vector<std::string> done;
  for (KvDbObjectId id : ids) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) continue;
    const std::string layer = e->layer();
    e->close();
    if (std::find(done.begin(), done.end(), layer) != done.end()) continue;
    done.push_back(layer);
    auto guard = std::make_unique<MvlLayerUnlock>();
    // A guard that unlocked nothing is dropped, but its layer stays in the done list and is not
    // tried again.
    if (guard->unlock(layer.c_str())) guards.push_back(std::move(guard));
  }
}

// Every path answers 1, also when nothing was found, so the result does not tell whether an object
// was dissolved.
int refPurge(const char* owner, const char* type) {
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return 1;
  const KvNvObjTextArray owners{owner ? owner : ""}, types{type ? type : ""};
  KvNvObjObjectArray* found = nullptr;
  // The per-drawing object cache answers flag 1; without one nothing is collected.
  mgr->collectObjects(&found, &owners, &types, KVNV_OBJ_ANY_HIERARCHY, 1);
  std::unique_ptr<KvNvObjObjectArray> objects(found);
  if (!objects || objects->length() == 0) return 1;
  KvNvObjIdArray ids;
  objects->appendIds(ids);
  // The guards must outlive the loop below, since dissolving writes to entities on these layers.
  std::vector<std::unique_ptr<MvlLayerUnlock>> guards;
  unlockLayersOf(ids, guards);
  for (int i = 0; i < objects->length(); ++i) {
    KvNvObjObject* o = objects->at(i);
    KvNvObjIdArray members;
    // A failed member read is not taken for an empty object: both a successful read and an empty
    // list are needed before it is dissolved.
    if (o && o->getMembers(members, true) == 0 && members.empty()) o->dissolve(true);
  }
  return 1;
}

}  // namespace

int mvl_objgetents(MvlObjEntsReq* request) {
  if (!request) return 0;
  try {
    return getEnts(request);
  } catch (...) {
    releaseMembers(request);
    return 0;
  }
}

int mvl_objdelete(const kds_name object) {
  try {
    return deleteObject(object);
  } catch (...) {
    return 0;
  }
}

int mvl_objexplode(const kds_name object) {
  try {
    return explodeObject(object);
  } catch (...) {
    return 0;
  }
}

// The dispatch list is touched after a successful delete and when an entity is named; otherwise
// the delete's answer, such as -8 for an unnamed group, is passed on. Hierarchy and priority keep
// the request's defaults, so the entity is what identifies the entry.
int mvl_objerase(MvlObjEraseReq* request) {
  if (!request) return 0;
  try {
    int result = deleteObject(request->group);
    if (result == 1 && kvnvObjNamed(request->entity)) {
      MvlObjDiliReq dili;
      dili.id = request->diliId;
      dili.data = request->diliData;
      dili.name[0] = request->entity[0];
      dili.name[1] = request->entity[1];
      result = mvl_objmodlis(&dili);
      request->diliData = dili.data;
    }
    request->result = static_cast<int16_t>(result);
    return result;
  } catch (...) {
    request->result = 0;
    return 0;
  }
}

int mvl_objclearup(const resbuf* argument) {
  try {
    return clearUp(argument);
  } catch (...) {
    return 0;
  }
}

int mvl_objsetup(void) {
  try {
    if (auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr())) mgr->setupObjects();
  } catch (...) {
  }
  return 1;
}

int mvl_objrefpurge(const char* owner, const char* type) {
  try {
    return refPurge(owner, type);
  } catch (...) {
    return 1;
  }
}

int mvl_obj_entdel(const kds_name entity) {
  try {
    return entDel(entity);
  } catch (...) {
    return 0;
  }
}

void mvl_obj_damaged(void) {}
