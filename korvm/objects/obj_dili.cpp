// Dispatch-list entries modified by request.
#include "korvm/objects/obj_dili.h"

#include "korvane/db/kvdb.h"
#include "korvm/objects/disp_list.h"

int mvl_objmodlis(MvlObjDiliReq* request) {
  try {
    if (!request) return 0;
    KvDbObjectId entity;
    if (request->name[0] || request->name[1]) {
      if (kvdbGetObjectId(entity, request->name) != Kv::eOk) return 0;
    }
    // Only a list that is running can be modified: callbacks get its number while it runs.
    if (request->id == INT16_MIN) return 0;
    KvNvObjDispListImpl* list = KvNvObjDispListImpl::findList(request->id);
    if (!list) return 0;
    list->skipEntries(request->hierarchy, request->priority, entity, request->sortText, request->owner,
                      request->sortData, request->flag != 0);
    return 1;
  } catch (...) {
    return 0;
  }
}
