// mvl_objmatch and its script function.
#include "korvm/objects/obj_match.h"

#include <memory>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/obj_object.h"

extern "C" int16_t mvl_objmatch(MvlObjMatchReq* request) {
  if (!request) return 0;
  request->match = 0;
  try {
    const int64_t* name = request->entity;
    if (!name[0] && !name[1]) {
      const resbuf* rb = request->list ? mvl_entassoc(-1, request->list) : nullptr;
      if (!rb) return 0;
      name = rb->resval.name;
    }
    KvDbObjectId id;
    if (kvdbGetObjectId(id, name) != Kv::eOk) return 0;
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
    for (size_t i = 0; i < owners.size() && !request->match; ++i)
      if (kvutWcMatch(owners[i].c_str(), ownerPattern) == RTNORM && kvutWcMatch(types[i].c_str(), typePattern) == RTNORM)
        request->match = 1;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// (mvlobjmatch '(("OBJ" entity) [("SORT" pattern)] [("OWNER" pattern)])): 1 or 0 when the test
// ran; nil when the arguments do not parse or the test failed.
int lispObjMatch() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  MvlObjMatchReq request;
  char* sort = nullptr;
  char* owner = nullptr;
  const char* failKey = nullptr;
  const short rc = mvl_init_getassocargs(&failKey, &arg, "OBJ", RTENAME, request.entity, "SORT", 5605, &sort, "OWNER",
                                        5605, &owner, nullptr);
  if ((rc != 1 && rc != 2) || (!request.entity[0] && !request.entity[1])) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  request.typePattern = sort;
  request.ownerPattern = owner;
  if (mvl_objmatch(&request) == 1)
    mvl_retint(request.match);
  else
    mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_matchDescriptors[] = {
    {"mvlobjmatch", MVL_CMD_LISPFUNC, lispObjMatch},
};

[[maybe_unused]] const bool s_matchAdded = mvl_cmd_add_statics(s_matchDescriptors);

}  // namespace
