// Dispatch-list entries modified by request.
#include "korvm/objects/obj_dili.h"

#include "korvane/db/kvdb.h"

int mvl_objmodlis(MvlObjDiliReq* request) {
  try {
    if (!request) return 0;
    KvDbObjectId entity;
    if (request->name[0] || request->name[1]) {
      if (kvdbGetObjectId(entity, request->name) != Kv::eOk) return 0;
    }
    // The registry of dispatch lists is not in this module yet, so no list answers to any id:
    // the look-up finds none and the modification fails. Once the registry exists, the list of
    // the id gets hierarchy, priority, entity, sort text, owner, sort data and flag passed to its
    // modify operation, and its answer is the result.
    (void)entity;
    return 0;
  } catch (...) {
    return 0;
  }
}
