// Registration of object types with their callbacks.
#include <new>
#include <string>

#include "korvane/rx/kvrx.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_manager.h"

namespace {

// Turns registration records for object types into handlers of the object manager. Both entry
// points check the record, build a base name from the owner and what the type is recognised by,
// register a handler under it with a mask of the callbacks present, and then fill that handler in.
// One takes callbacks by name for scripts, the other as C functions. Both answer 1 on success and
// 0 on a refused record or an exception, so nothing is thrown across the C interface.
bool given(const char* text) { return text && *text; }

// The action mask of the callbacks present (rescale end is never registered this way).
template <class T>
int actionMask(const T& es, const T& ds, const T& dg, const T& er, const T& ee, const T& rs, const T& named) {
  // Only the pointer is tested: a record with just es and er set gives KVNV_OBJ_ACT_ES |
  // KVNV_OBJ_ACT_ER.
  return (es ? KVNV_OBJ_ACT_ES : 0) | (ds ? KVNV_OBJ_ACT_DS : 0) | (dg ? KVNV_OBJ_ACT_DG : 0) |
         (er ? KVNV_OBJ_ACT_ER : 0) | (ee ? KVNV_OBJ_ACT_EE : 0) | (rs ? KVNV_OBJ_ACT_RS : 0) |
         (named ? KVNV_OBJ_ACT_NAMED : 0);
}

}  // namespace

extern "C" int mvl_objpreloadlisp(const KvNvObjTypeRecord::Lisp* record) {
  try {
    // A record without a type must bring a class, because the base name below then calls
    // hostClass->name().
    if (!record || !given(record->owner) || (!given(record->type) && !record->hostClass)) return 0;
    auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr());
    if (!mgr) return 0;
    std::string base = std::string(record->owner) + "|";
    // Owner "MVX" with type "DOOR" gives "MVX|DOOR"; without a type, the class name follows
    // "MVX|Rx=". A class given beside a type does not show in the name but is still set on the
    // handler.
    base += given(record->type) ? record->type : std::string("Rx=") + record->hostClass->name();
    const int mask = actionMask(record->es, record->ds, record->dg, record->er, record->ee, record->rs, record->named);
    KvNvObjHandler* handler = mgr->registerHandler(base.c_str(), mask, record->priority);
    if (!handler) return 0;
    handler->setOwnerType(record->owner, given(record->type) ? record->type : nullptr);
    if (record->hostClass) handler->setClass(record->hostClass, false);
    handler->setAutoload(record->autoload);
    // The position in the array selects the slot, so the null has to keep seventh place for named
    // to land in the eighth.
    const char* const names[KvNvObjLispCB::SLOTS] = {record->es, record->ds, record->dg, record->er,
                                                     record->ee, record->rs, nullptr,    record->named};
    handler->setReactor(new KvNvObjLispCB(names, record->owner, record->type));
    if (given(record->displayName)) handler->setDisplayName(record->displayName);
    // The cast relies on registerHandler handing out KvNvObjHandlerImpl objects.
    static_cast<KvNvObjHandlerImpl*>(handler)->setScriptCallbacks(1);
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_objregister(const KvNvObjTypeRecord::C* record) {
  try {
    if (!record || !given(record->owner) || (!given(record->type) && !record->hostClass && !record->filter)) return 0;
    auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr());
    if (!mgr) return 0;
    std::string base = std::string(record->owner) + "|";
    if (given(record->type)) {
      base += record->type;
    } else if (record->hostClass) {
      base += std::string("Rx=") + record->hostClass->name();
    } else {
      // With neither type nor class, the first group 0 of the filter names the handler: a filter
      // holding (0 . "LINE") under owner "MVX" gives "MVX|0=LINE", and one without a group 0
      // string gives "MVX|rb".
      const resbuf* group0 = nullptr;
      for (const resbuf* r = record->filter; r && !group0; r = r->next)
        if (r->restype == 0) group0 = r;
      base += group0 && group0->resval.str ? std::string("0=") + group0->resval.str : std::string("rb");
    }
    const int mask = actionMask(record->es, record->ds, record->dg, record->er, record->ee, record->rs, record->named);
    KvNvObjHandler* handler = mgr->registerHandler(base.c_str(), mask, record->priority);
    if (!handler) return 0;
    handler->setOwnerType(record->owner, given(record->type) ? record->type : nullptr);
    if (record->hostClass) handler->setClass(record->hostClass, record->includeDerived != 0);
    // The filter is set even when a type or class supplied the name.
    if (record->filter) handler->setFilter(record->filter, nullptr);
    const KvNvObjCallback functions[KvNvObj_C_CB::SLOTS] = {record->es, record->ds, record->dg, record->er,
                                                             record->ee, record->rs, nullptr,    record->named};
    handler->setReactor(new KvNvObj_C_CB(record->owner, record->type, functions));
    if (given(record->displayName)) handler->setDisplayName(record->displayName);
    return 1;
  } catch (...) {
    return 0;
  }
}
