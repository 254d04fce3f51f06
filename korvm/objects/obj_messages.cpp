// The object manager's messages: the sends to an entity and to a selection set, the update
// request, the dependent-entity protocol and the choice of a handler for an object.

#include <algorithm>
#include <memory>
#include <set>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/command_bracket.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_services.h"
#include "zor/zor_selection.h"

namespace {
}  // namespace

// Carries messages from entities to the objects behind them and chooses the handler for an object.
// Each send makes a dispatch list for its message, resolves the entities to an object array and
// hands both to dispatch, which calls the script bridge for the owners, gathers dependents, then
// builds and runs the list. Gathering dependents sends GET_DEP_ENTS through sendMessage, so
// dispatch is entered a second time before the outer list is built. The sends turn an exception
// into KVNV_OBJ_NO_MEMORY; the helpers under dispatch have no catch of their own and rely on that.
int KvNvObjMgrImpl::sendMessageToEntity(const char* message, KvDbObjectId entity, const KvGePoint3d& pickUcs,
                                        void* data, ZO_Selection* selection, int* resultFlags, int listOption) {
  int localFlags = 0;
  // A caller that wants no flags gets a local to write to, so the code below needs no null test.
  if (!resultFlags) resultFlags = &localFlags;
  *resultFlags = 0;
  if (!message) return KVNV_OBJ_BAD_ARGUMENT;
  try {
    KvNvObjDispListImpl list(message, entity, pickUcs, listOption != 0);
    if (!list.hasNumber()) return KVNV_OBJ_NO_MEMORY;
    KvNvObjObjectArray* found = nullptr;
    const int rc = getObjectsOfEntity(&found, entity, 3);
    // Takes the array before rc is tested, so one handed back along with an error is freed too.
    std::unique_ptr<KvNvObjObjectArray> objects(found);
    if (rc) return rc;
    // With false, an erase or rescale sent to a single entity gets no EE or RSE follow-up;
    // sendMessage passes true.
    return dispatch(list, objects.get(), data, selection, resultFlags, false);
  } catch (...) {
    return KVNV_OBJ_NO_MEMORY;
  }
}

int KvNvObjMgrImpl::sendMessage(const char* message, const kds_name selectionSet, const char* senderName,
                                KvDbObjectId senderId, void* data, int* resultFlags, int listOption) {
  int localFlags = 0;
  if (!resultFlags) resultFlags = &localFlags;
  *resultFlags = 0;
  if (!message || !selectionSet) return KVNV_OBJ_BAD_ARGUMENT;
  try {
    KvNvObjIdArray ids;
    selectionSetToIds(selectionSet, ids, false);
    KvNvObjDispListImpl list(message, ids, selectionSet, senderName, senderId, listOption != 0);
    if (!list.hasNumber()) return KVNV_OBJ_NO_MEMORY;
    const bool rescale = list.operation() == KVNV_OBJ_OP_RESCALE;
    // A rescale completes the handle map first (flag 4): the members an object lacks are added
    // and incomplete objects dropped.
    KvNvObjObjectArray* found = nullptr;
    // The flags come to 7 for a rescale and 3 for other messages.
    const int rc = getObjectsOfEntities(&found, ids, 1 | 2 | (rescale ? 4 : 0));
    std::unique_ptr<KvNvObjObjectArray> objects(found);
    if (rc) return rc;
    return dispatch(list, objects.get(), data, nullptr, resultFlags, true);
  } catch (...) {
    return KVNV_OBJ_NO_MEMORY;
  }
}

// Sends UPDATEOBJ to the objects of the entities and then sets their update mark to 0. Finding no
// objects is a success and sends nothing. The code of the dispatch is kept across the loop and
// returned after it.
int KvNvObjMgrImpl::requestUpdate(const KvNvObjIdArray& entities) {
  try {
    const kds_name none = {0, 0};
    KvNvObjDispListImpl list("UPDATEOBJ", entities, none, nullptr, KvDbObjectId(), false);
    if (!list.hasNumber()) return KVNV_OBJ_NO_MEMORY;
    KvNvObjObjectArray* found = nullptr;
    int rc = getObjectsOfEntities(&found, entities, 1 | 2 | 8);
    std::unique_ptr<KvNvObjObjectArray> objects(found);
    if (rc) return rc;
    if (!objects || objects->length() == 0) return 0;
    int flags = 0;
    rc = dispatch(list, objects.get(), nullptr, nullptr, &flags, true);
    // Written when the handles go with the array.
    for (int i = 0; i < objects->length(); ++i)
      if (objects->at(i)) objects->at(i)->setNeedsUpdate(0);
    return rc;
  } catch (...) {
    return KVNV_OBJ_NO_MEMORY;
  }
}

// Asks the handlers in rounds which entities depend on the given ones. One record serves all
// rounds, so answers accumulate, and out is extended only after the last round succeeds, skipping
// ids it already holds.
int KvNvObjMgrImpl::getDependentEntities(const KvNvObjIdArray& entities, KvNvObjIdArray& out, const char* message) {
  if (entities.empty()) return KVNV_OBJ_BAD_ARGUMENT;
  try {
    KvNvObjObjectArray* found = nullptr;
    int rc = getObjectsOfEntities(&found, entities, 1 | 2);
    std::unique_ptr<KvNvObjObjectArray> objects(found);
    if (rc) return rc;
    KvNvObjIdArray known;
    // The objects of the starting entities count as expanded, so a handler naming one of them
    // starts no new round.
    if (objects) objects->appendIds(known);
    KvNvObjIdArray ask = entities;
    KvNvObjDepEntsData record;
    record.message = message ? message : "";
    // Example: round one leaves object B in expand, B has members b1 and b2, so round two asks
    // about those two. If that round names only B again, B is already known, ask stays empty and
    // the loop ends.
    for (;;) {
      kds_name set = {0, 0};
      if (idsToSelectionSet(ask, set, true) != 1) return KVNV_OBJ_BAD_ARGUMENT;
      ask.clear();
      int flags = 0;
      rc = sendMessage("GET_DEP_ENTS", set, nullptr, KvDbObjectId(), &record, &flags, 1);
      // Freed before rc is tested, so a failed send does not leave the set behind.
      mvl_ssfree(set);
      if (rc) return rc;
      for (KvDbObjectId id : record.expand) {
        if (std::find(known.begin(), known.end(), id) != known.end()) continue;
        KvNvObjIdArray members;
        if (getObjectMembers(members, id, false, false) == 0) ask.insert(ask.end(), members.begin(), members.end());
        // Marked even when its members could not be read; otherwise the entry, which stays in
        // expand, would be tried again each round.
        known.push_back(id);
      }
      if (ask.empty()) break;
    }
    for (KvDbObjectId id : record.dependents)
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return 0;
  } catch (...) {
    return KVNV_OBJ_NO_MEMORY;
  }
}

// Runs the steps in a fixed order and stops at the first nonzero code. The flags are copied out
// even then, and come from the main list alone, not from the follow-up.
int KvNvObjMgrImpl::dispatch(KvNvObjDispListImpl& list, KvNvObjObjectArray* objects, void* data,
                             ZO_Selection* selection, int* resultFlags, bool followUps) {
  std::unique_ptr<KvNvObjDispListImpl> followUp;
  if (followUps && (list.operation() == KVNV_OBJ_OP_ERASE || list.operation() == KVNV_OBJ_OP_RESCALE)) {
    followUp.reset(list.derive(list.operation() == KVNV_OBJ_OP_ERASE ? "EE" : "RSE"));
    if (!followUp || !followUp->hasNumber()) return KVNV_OBJ_NO_MEMORY;
  }
  int rc = autoloadOwners(objects);
  if (!rc) rc = prepareDependents(list, objects);
  if (!rc) rc = list.build(objects, false);
  // The follow-up is built before the main list runs, because that run may erase or rescale the
  // very objects it is built from.
  if (!rc && followUp) rc = followUp->build(objects, false);
  if (!rc) rc = list.run(data, selection);
  if (!rc && followUp) rc = followUp->run(data, selection);
  if (resultFlags) *resultFlags = list.getFlags();
  return rc;
}

// Calls the script bridge once with the distinct owners of the objects, leaving out "MVL". Owners
// MVW, MVW and MVL give a list with the single text MVW. Objects whose types cannot be read are
// passed over.
int KvNvObjMgrImpl::autoloadOwners(KvNvObjObjectArray* objects) {
  std::set<std::string> owners;
  for (int i = 0; objects && i < objects->length(); ++i) {
    KvNvObjObject* o = objects->at(i);
    KvNvObjTextArray ownerList, types;
    if (!o || o->getTypes(ownerList, types)) continue;
    for (const std::string& owner : ownerList)
      if (!kvhostNameEq(owner.c_str(), "MVL")) owners.insert(owner);
  }
  if (owners.empty()) return 0;
  KvRbChain call(kvutBuildList(RTSTR, KVNV_OBJ_SCRIPT_BRIDGE, RTSHORT, 1, RTLB, 0));
  if (!call) return KVNV_OBJ_NO_MEMORY;
  KvRbAppender out(call);
  for (const std::string& owner : owners)
    if (!out.append(kvutBuildList(RTSTR, owner.c_str(), 0))) return KVNV_OBJ_NO_MEMORY;
  if (!out.add(RTLE)) return KVNV_OBJ_NO_MEMORY;
  KvRbChain reply;
  // Neither the result nor the reply is examined, so dispatch goes on whatever the bridge answers.
  kvedInvoke(call.get(), reply.out());
  return 0;
}

// Hands the dependents of the list's plain entities to the structure service, for edit, copy,
// rescale, erase and UPDATEOBJ only. Without the service, or when it ignores dependents, the
// message goes on without them.
int KvNvObjMgrImpl::prepareDependents(KvNvObjDispListImpl& list, KvNvObjObjectArray*) {
  const int op = list.operation();
  const bool asks = op == KVNV_OBJ_OP_EDIT || op == KVNV_OBJ_OP_COPY || op == KVNV_OBJ_OP_RESCALE ||
                    op == KVNV_OBJ_OP_ERASE || (op == KVNV_OBJ_OP_NAMED && kvhostNameEq(list.name().c_str(), "UPDATEOBJ"));
  if (!asks) return 0;
  KvKn2dStructApi* structure = mvl_getKn2dStructApi();
  if (!structure || structure->ignoresDependents()) return 0;
  const KvNvObjIdArray ids = list.plainEntities();
  if (ids.empty()) return 0;
  KvNvObjIdArray dependents;
  const int rc = getDependentEntities(ids, dependents, list.name().c_str());
  if (rc) return rc;
  for (KvDbObjectId id : dependents) structure->takeDependent(id);
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  KvMeDoc* meDoc = KvMeService::service()->currentDoc();
  // The service's transaction is closed and reopened only when exactly one host transaction is
  // active; with deeper nesting it is left as it is.
  if (doc && meDoc && doc->transactionManager()->numActiveTransactions() == 1) {
    KvMeTransactionMgr* transactions = meDoc->transactionManager();
    transactions->closeTransaction(true);
    transactions->openTransaction();
  }
  return 0;
}

// Sorts the handlers that share a bit with actionMask into three buckets and returns the best of
// the first nonempty one: complex, then simple, then class or filter. Priority counts only inside
// a bucket, so a complex match of priority 1 beats a class match of priority 9.
KvNvObjHandler* KvNvObjMgrImpl::findHandler(KvNvObjObject* object, int actionMask) {
  if (!object) return nullptr;
  int kind = KVNV_OBJ_KIND_NONE;
  object->getKind(kind);
  KvDbEntity* entity = nullptr;
  // An entity that cannot be opened only rules out the class test; filters and object matches are
  // still tried.
  if (kvdbOpenObject(entity, object->objectId(), KvDb::kForRead, true) != Kv::eOk) entity = nullptr;
  std::vector<KvNvObjHandlerImpl*> byClass, complex, simple;
  for (KvNvObjHandlerImpl* h : m_handlers) {
    if (!(h->actions() & actionMask)) continue;
    bool classMatch = false;
    if (entity && h->hostClass())
      classMatch = h->includeDerived() ? entity->isKindOf(h->hostClass()) : entity->isA() == h->hostClass();
    // Tested first, so a handler that matches by class competes in the last bucket even if it
    // would match the object too.
    if (classMatch) byClass.push_back(h);
    else if (h->filter() && h->matchesFilter(object->objectId())) byClass.push_back(h);
    else if (kind == KVNV_OBJ_KIND_COMPLEX && h->matchesObject(object)) complex.push_back(h);
    else if (kind == KVNV_OBJ_KIND_SIMPLE && h->matchesObject(object)) simple.push_back(h);
  }
  if (entity) entity->close();
  auto first = [](std::vector<KvNvObjHandlerImpl*>& bucket) -> KvNvObjHandler* {
    // The stable sort keeps handlers of equal priority in the order of m_handlers.
    std::stable_sort(bucket.begin(), bucket.end(),
                     [](KvNvObjHandlerImpl* a, KvNvObjHandlerImpl* b) { return a->getPriority() > b->getPriority(); });
    return bucket.empty() ? nullptr : bucket.front();
  };
  if (KvNvObjHandler* h = first(complex)) return h;
  if (KvNvObjHandler* h = first(simple)) return h;
  return first(byClass);
}
