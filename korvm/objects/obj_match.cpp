// mvl_objmatch (the script function: obj_match_script.cpp).
#include "korvm/objects/obj_match.h"

#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/objects/obj_object.h"

// Tests whether the drafting object behind one entity has an owner and type that fit the request's
// patterns, leaving the answer in request->match, while the return value says only whether the
// test could be made: 1 with match 0 is a valid "no".
extern "C" int16_t mvl_objmatch(MvlObjMatchReq* request) {
  if (!request) return 0;
  request->match = 0;
  try {
    const int64_t* name = request->entity;
    // A name of two zeros counts as not given, so the entity comes from the list's -1 group.
    if (!name[0] && !name[1]) {
      const resbuf* rb = request->list ? mvl_entassoc(-1, request->list) : nullptr;
      if (!rb) return 0;
      name = rb->resval.name;
    }
    KvDbObjectId id;
    if (kvdbGetObjectId(id, name) != Kv::eOk) return 0;
    // The constructor gets the address of this local copy, so request->list itself keeps its
    // value.
    resbuf* chain = request->list;
    std::unique_ptr<KvNvObjObjectImpl> object(chain ? new KvNvObjObjectImpl(id, &chain, false) : new KvNvObjObjectImpl(id));
    int kind = KVNV_OBJ_KIND_NONE;
    if (object->getKind(kind)) return 0;
    if (kind == KVNV_OBJ_KIND_NONE || kind == KVNV_OBJ_KIND_EXTENSION) {
      object->discardChanges();
      return 1;
    }
    KvNvObjTextArray owners, types;
    const int rc = object->getTypes(owners, types);
    object->discardChanges();
    if (rc || owners.size() != types.size()) return 0;
    const char* ownerPattern = request->ownerPattern ? request->ownerPattern : "MV*";
    const char* typePattern = request->typePattern ? request->typePattern : "*";
    // Owner and type must fit at the same index: with null patterns, "MVL" passes "MV*" with any
    // type, and the first hit ends the loop.
    for (size_t i = 0; i < owners.size() && !request->match; ++i)
      if (kvutWcMatch(owners[i].c_str(), ownerPattern) == RTNORM && kvutWcMatch(types[i].c_str(), typePattern) == RTNORM)
        request->match = 1;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
