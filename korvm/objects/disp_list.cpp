// Dispatch lists.
#include "korvm/objects/disp_list.h"

#include <algorithm>
#include <map>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_statusbar.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/resource_text.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/default_ops.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"

namespace {

// The live lists by number, and the counter that hands out the numbers.
std::map<int16_t, KvNvObjDispListImpl*>& registry() {
  // Built on first use, so a list made during static initialization would find it ready. The map
  // only points to the lists; each list puts itself in and takes itself out.
  static std::map<int16_t, KvNvObjDispListImpl*> lists;
  return lists;
}
// Starts at -1 so that the first list gets number 0.
int16_t s_counter = -1;

// The autoload expressions run so far are the current drawing's: its object cache keeps them,
// and a drawing without a cache cannot run a list.
bool haveObjectCache() { return currentObjData() != nullptr; }
// Without a cache the answer is false, so no expression is run that could not be recorded
// afterwards.
bool needsLoading(const std::string& expression) {
  KvNvObjData* cache = currentObjData();
  return cache && cache->needsLoading(expression.c_str());
}
void markLoaded(const std::string& expression) {
  if (KvNvObjData* cache = currentObjData()) cache->markLoaded(expression.c_str());
}

// The default operations of plain entities. Their failures are not reported.
int defaultEdit(KvNvObjDispListImpl* list, KvDbObjectId id) {
  // The edit works on a copy of the flags word; writing it back is what makes
  // KVNV_OBJ_LEVEL_CLOSED visible to whoever reads the list after the run.
  int flags = list->getFlags();
  const int rc = kvnvObjDefaultEdit(flags, list->pickPoint(), id);
  list->setFlags(flags);
  return rc;
}
int defaultCopy(KvDbObjectId id) { return kvnvObjDefaultCopy(id); }
int defaultRecall(KvDbObjectId id) { return kvnvObjDefaultRecall(id); }
int defaultRescale(KvDbObjectId id, const KvNvObjRescaleData* data) { return kvnvObjDefaultRescale(id, data); }

// Hands the expression to the script bridge: ("C:MVLOBJ_LISP_FROM_C" 2 expression). 0, 40 for
// a list that cannot be built, 50 for a void or nil reply (callers go on either way).
int invokeAutoload(const std::string& expression) {
  // Both chains, the call and the reply, are held by owners, so each return below frees them.
  KvRbChain call(kvutBuildList(RTSTR, KVNV_OBJ_SCRIPT_BRIDGE, RTSHORT, 2, RTSTR, expression.c_str(), 0));
  if (!call) return KVNV_OBJ_NO_MEMORY;
  resbuf* reply = nullptr;
  const int status = kvedInvoke(call.get(), &reply);
  KvRbChain held(reply);
  if (status != RTNORM || !reply || reply->restype == RTVOID || reply->restype == RTNIL) return 50;
  return 0;
}

// Loads the handler's script definition and calls its load function; true when either ran.
bool loadHandler(KvNvObjHandler* handler) {
  bool ran = false;
  const std::string& expression = handler->getAutoload();
  if (!expression.empty() && needsLoading(expression)) {
    invokeAutoload(expression);
    // Marked even when the call failed: a definition that doesn't load is not tried again for
    // every entry of this drawing.
    markLoaded(expression);
    ran = true;
  }
  // Unlike the expression, nothing here remembers that the load function has run. It is called for
  // an entry when the list is built and again when the entry's turn comes, so it has to bear
  // repeated calls.
  if (KvNvObjLoadFunction load = handler->getLoadFunction()) {
    load(handler);
    ran = true;
  }
  return ran;
}

// Highest priority first. The sort is stable, so equal priorities keep the order they were found
// in: 5, 9, 5 becomes 9 and then the two fives as they stood.
void sortByPriority(std::vector<KvNvObjDispListEntryImpl*>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const KvNvObjDispListEntryImpl* a, const KvNvObjDispListEntryImpl* b) {
    return a->m_handler->getPriority() > b->m_handler->getPriority();
  });
}

// The status-bar meter of a run: shown above 50 units of work, moved every step.
class ProgressMeter {
 public:
  // The step spreads the updates over the entries: 200 entries give a step of 4, so every fourth
  // call moves the bar, while fewer than 50 give 0 and every call does. If the host refuses the
  // meter, m_shown stays false and the other methods do nothing.
  ProgressMeter(int work, int entries) : m_step(entries / 50) {
    if (work > 50) m_shown = kvedSetStatusBarProgressMeter(mvl_res_text(8246).c_str(), 0, work) == 0;
  }
  ~ProgressMeter() {
    if (m_shown) kvedRestoreStatusBar();
  }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  void advance(int position) {
    if (!m_shown) return;
    // The counter only decides when to update; the value shown is the position passed in, so
    // skipped calls do not make the bar lag.
    if (++m_counter >= m_step) {
      m_counter = 0;
      kvedSetStatusBarProgressMeterPos(position);
    }
  }

 private:
  int m_step;
  int m_counter = 0;
  bool m_shown = false;
};

}  // namespace

// A name outside the table is not an error: it becomes the named operation, and the list keeps the
// text of the name to pass on to the reactors.
int kvnvObjOperationCode(const char* message) {
  static const struct {
    const char* name;
    int code;
  } kCodes[] = {{"ES", KVNV_OBJ_OP_EDIT},          {"DS", KVNV_OBJ_OP_COPY},   {"DG", KVNV_OBJ_OP_RECALL},
                {"RS", KVNV_OBJ_OP_RESCALE},       {"RSE", KVNV_OBJ_OP_RESCALE_END},
                {"ER", KVNV_OBJ_OP_ERASE},         {"EE", KVNV_OBJ_OP_ERASE_END}};
  for (const auto& c : kCodes)
    if (kvhostNameEq(message, c.name)) return c.code;
  return KVNV_OBJ_OP_NAMED;
}

// The order of the result is the table's and not that of the bit values: edit and erase together
// give "ES,ER". A mask with none of these bits gives an empty text.
std::string opMaskText(int mask) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{KVNV_OBJ_OP_EDIT, "ES"},       {KVNV_OBJ_OP_COPY, "DS"},       {KVNV_OBJ_OP_RECALL, "DG"},
                {KVNV_OBJ_OP_ERASE, "ER"},      {KVNV_OBJ_OP_ERASE_END, "EE"}, {KVNV_OBJ_OP_RESCALE, "RS"},
                {KVNV_OBJ_OP_RESCALE_END, "RSE"}, {KVNV_OBJ_OP_NAMED, "SP"}};
  std::string text;
  for (const auto& n : kNames) {
    if (!(mask & n.bit)) continue;
    if (!text.empty()) text += ",";
    text += n.name;
  }
  return text;
}

// ---- entries ----

KvNvObjDispListEntryImpl::~KvNvObjDispListEntryImpl() {
  // Owned objects are the handles that build fetches for plain entities. Objects from the caller's
  // array are only borrowed and must outlive the entries.
  if (m_owned) delete m_object;
}

// ---- lists ----

KvNvObjDispListImpl::KvNvObjDispListImpl(const char* name, KvDbObjectId entity, const KvGePoint3d& point,
                                         bool defaultOperation)
    : m_name(name ? name : ""),
      m_operation(kvnvObjOperationCode(name)),
      m_entity(entity),
      m_point(point),
      m_default(defaultOperation) {
  // A null entity leaves the plain list empty, so the default operation has nothing to work on.
  if (!entity.isNull()) m_plain.push_back(entity);
  takeNumber();
}

KvNvObjDispListImpl::KvNvObjDispListImpl(const char* name, const KvNvObjIdArray& ids, const kds_name selectionSet,
                                         const char* text, KvDbObjectId senderId, bool defaultOperation)
    : m_name(name ? name : ""),
      m_operation(kvnvObjOperationCode(name)),
      m_plain(ids),
      m_text(text ? text : ""),
      m_senderId(senderId),
      m_default(defaultOperation) {
  // Only the name of the set is copied. The list doesn't free the set, so its owner must keep it
  // for as long as the list is used.
  if (selectionSet) {
    m_set[0] = selectionSet[0];
    m_set[1] = selectionSet[1];
  }
  takeNumber();
}

KvNvObjDispListImpl::~KvNvObjDispListImpl() {
  if (hasNumber()) {
    auto it = registry().find(m_number);
    // Removes the entry only if it points to this very list, so a number can never take another
    // list out of the registry.
    if (it != registry().end() && it->second == this) registry().erase(it);
  }
  clearEntries();
}

// Puts the list in the registry under the next free number. Callers have to check for a number
// afterwards, since findList can't reach a list that has none.
void KvNvObjDispListImpl::takeNumber() {
  // Numbers run from 0 up to 32766 and on from -32767; -32768 names no list and 32767 is the
  // "any" of the criteria. A number that a live list holds is passed over; when every number is
  // held the list gets none (and is not made by its callers) rather than a second holder of one.
  for (int tries = 0; tries < 65534; ++tries) {
    // From 5 the counter goes to 6, from 32766 it wraps to -32767, and a counter set to 32767 or
    // -32768 from outside also restarts at -32767. That range holds 65534 numbers, as many as the
    // loop has tries, so each is looked at once before giving up.
    s_counter = (s_counter >= 32766 || s_counter < -32767) ? int16_t(-32767) : int16_t(s_counter + 1);
    if (registry().count(s_counter)) continue;
    m_number = s_counter;
    registry()[m_number] = this;
    return;
  }
  m_number = KVNV_OBJ_NO_LIST;
}

void KvNvObjDispListImpl::clearEntries() {
  for (KvNvObjDispListEntryImpl* e : m_entries) delete e;
  m_entries.clear();
}

// Null once the list is gone, so a number kept beyond the life of its list finds nothing instead
// of a dangling pointer.
KvNvObjDispListImpl* KvNvObjDispListImpl::findList(int16_t number) {
  auto it = registry().find(number);
  return it == registry().end() ? nullptr : it->second;
}

// Passes on the plain entities as they are now, without those already skipped, along with set,
// text and sender. Entries, flags, entity and pick point are not carried over; the new list needs
// its own build. The caller owns the result, which may be null.
KvNvObjDispListImpl* KvNvObjDispListImpl::derive(const char* name) const {
  return new (std::nothrow) KvNvObjDispListImpl(name, m_plain, m_set, m_text.c_str(), m_senderId, m_default);
}

// Made on the first request and dropped whenever skipEntries changes the plain list, so a
// reference from here must not be kept across a skip.
const std::set<KvDbObjectId>& KvNvObjDispListImpl::entitySet() {
  if (!m_entitySet) m_entitySet.reset(new std::set<KvDbObjectId>(m_plain.begin(), m_plain.end()));
  return *m_entitySet;
}

// Fills the entries in two parts: first those of the given objects, then those of the plain
// entities, which follow whatever their priority. The array stays the caller's, and the entries
// point into it.
int KvNvObjDispListImpl::build(KvNvObjObjectArray* objects, bool rebuilt) {
  auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr());
  if (!mgr) return KVNV_OBJ_NO_MEMORY;
  const std::vector<KvNvObjHandlerImpl*>& handlers = mgr->handlers();
  try {
    // The objects' own handlers, object by object in hierarchy order.
    if (objects) {
      objects->sortByHierarchy(false);
      for (int i = 0; i < objects->length(); ++i) {
        KvNvObjObject* object = objects->at(i);
        if (!object) continue;
        std::vector<KvNvObjDispListEntryImpl*> found;
        // A named message goes to every handler that matches the object, whatever its action mask;
        // the other operations need their bit in the mask.
        for (KvNvObjHandlerImpl* h : handlers)
          if (((h->actions() & m_operation) || m_operation == KVNV_OBJ_OP_NAMED) && h->matchesObject(object))
            found.push_back(new KvNvObjDispListEntryImpl(h, object, false));
        // Sorted per object, so hierarchy outranks priority: a handler of priority 1 on an earlier
        // object runs before one of priority 9 on a later object.
        sortByPriority(found);
        m_entries.insert(m_entries.end(), found.begin(), found.end());
      }
    }
    // Class and filter handlers of the plain entities: each entity is opened once, however
    // many handlers look at it, and its list is read once for the filters.
    std::vector<KvNvObjHandlerImpl*> candidates;
    // The action bit is required here for named messages too, and a handler with neither class nor
    // filter can't match a plain entity.
    for (KvNvObjHandlerImpl* h : handlers)
      if ((h->actions() & m_operation) && (h->hostClass() || h->filter())) candidates.push_back(h);
    std::vector<KvNvObjDispListEntryImpl*> plain;
    // Without candidates the loop gets an empty array, so no entity is opened for nothing.
    for (KvDbObjectId id : candidates.empty() ? KvNvObjIdArray() : m_plain) {
      KvDbEntity* entity = nullptr;
      if (kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk) continue;
      KvRbChain list;
      bool listRead = false;
      for (KvNvObjHandlerImpl* h : candidates) {
        bool accepted = false;
        // Class and filter are alternatives: the filter is asked only when the class did not
        // accept, and either one is enough.
        if (KvRxClass* cls = h->hostClass()) accepted = h->includeDerived() ? entity->isKindOf(cls) : entity->isA() == cls;
        if (!accepted && h->filter()) {
          if (!listRead) {
            // Set before the read, so a list that cannot be read is not asked for again by the
            // next handler.
            listRead = true;
            kds_name name = {0, 0};
            // The "*" asks for the extended data of all applications, so that filters on such data
            // can match as well.
            KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
            if (kvdbGetKdsName(name, id) == Kv::eOk) list.reset(kvdbEntGetX(name, apps.get()));
          }
          accepted = list && kvedSSFilterTest(list.get(), h->filter()) == RTNORM;
        }
        if (!accepted) continue;
        KvNvObjObject* handle = nullptr;
        // A nonzero answer is a failure, and the entry is left out. A handle that was obtained
        // goes to its entry, which deletes it.
        if (mgr->getObject(&handle, id) || !handle) continue;
        plain.push_back(new KvNvObjDispListEntryImpl(h, handle, true));
      }
      entity->close();
    }
    // Sorted over all plain entities together, unlike the objects above: a handler of high
    // priority gets all its entities before the next handler gets one.
    sortByPriority(plain);
    m_entries.insert(m_entries.end(), plain.begin(), plain.end());
  } catch (const std::bad_alloc&) {
    return KVNV_OBJ_NO_MEMORY;
  }
  // Ends the second pass before any loading, which limits the recursion to one rebuild even if
  // load functions run every time.
  if (rebuilt) return 0;
  // Script-defined types are loaded on demand; what they register changes the handlers, so the
  // list is made again once.
  if (!haveObjectCache()) return KVNV_OBJ_NO_CACHE;
  bool loaded = false;
  // Goes through all the entries without stopping at the first load, so that the single rebuild
  // sees what every handler registered.
  for (KvNvObjDispListEntryImpl* e : m_entries)
    if (e->m_enabled && e->m_handler && loadHandler(e->m_handler)) loaded = true;
  if (!loaded) return 0;
  clearEntries();
  return build(objects, true);
}

// Calls the reactors entry by entry and then, unless one of them stopped the run, the default
// operation for the plain entities that are left. The list must have been built before. Reactors
// can reach the list through the context and skip what follows while the loop is running.
int KvNvObjDispListImpl::run(void* argument, ZO_Selection* selection) {
  if (!haveObjectCache()) return KVNV_OBJ_NO_CACHE;
  void* const eventArgument =
      (m_operation == KVNV_OBJ_OP_RESCALE || m_operation == KVNV_OBJ_OP_RESCALE_END || m_operation == KVNV_OBJ_OP_NAMED)
          ? argument
          : nullptr;
  const int entries = static_cast<int>(m_entries.size());
  // Plain entities count as work only where they are handled one by one; erasing takes them in a
  // single command. With 30 entries and 40 entities an edit has 70 units and shows the meter, an
  // erase has 30 and doesn't.
  const int work = entries + (m_operation == KVNV_OBJ_OP_ERASE ? 0 : static_cast<int>(m_plain.size()));
  ProgressMeter meter(work, entries);
  KvNvObjContextImpl context(nullptr, m_entity, m_point, m_plain, m_set, m_text.c_str(), m_senderId, this, selection);
  int result = 0;
  bool stopped = false;
  // The position is a member because skipEntries and queryEntries start right behind it, so a
  // reactor can affect only later entries. After a full pass it equals the number of entries, and
  // a skip during the default operation then reaches plain entities alone.
  for (m_current = 0; m_current < entries && !stopped; ++m_current) {
    // A break key only raises the question; the run goes on unless the user confirms. A confirmed
    // break also leaves out the default operation.
    if (kvedUsrBrk() && mvl_dclyesno(nullptr, 1, "%s", mvl_res_text(8247).c_str()) == 1) {
      result = KVNV_OBJ_USER_BREAK;
      stopped = true;
      break;
    }
    KvNvObjDispListEntryImpl* e = m_entries[static_cast<size_t>(m_current)];
    meter.advance(m_current);
    // Checked at the entry's turn and not beforehand, because an earlier reactor may have switched
    // it off in the meantime.
    if (!e->m_enabled || !e->m_handler) continue;
    loadHandler(e->m_handler);
    // Fetched after the load, so a reactor that the load function sets is already found.
    KvNvObjReactor* reactor = e->m_handler->getReactor();
    if (!reactor) continue;
    context.setObject(e->m_object);
    int answer = 0;
    switch (m_operation) {
      case KVNV_OBJ_OP_EDIT: answer = reactor->onEdit(&context); break;
      case KVNV_OBJ_OP_COPY: answer = reactor->onCopy(&context); break;
      case KVNV_OBJ_OP_RECALL: answer = reactor->onRecall(&context); break;
      case KVNV_OBJ_OP_RESCALE: reactor->onRescale(&context, eventArgument); break;
      case KVNV_OBJ_OP_RESCALE_END: reactor->onRescaleEnd(&context, eventArgument); break;
      case KVNV_OBJ_OP_ERASE: reactor->onErase(&context); break;
      case KVNV_OBJ_OP_ERASE_END: reactor->onEraseEnd(&context); break;
      default: answer = reactor->onMessage(m_name.c_str(), &context, eventArgument); break;
    }
    // Only these four can be ended by a reactor. Answer 1 means done and gives result 0, answer 2
    // gives KVNV_OBJ_STOPPED, and both suppress the default operation; any other answer lets the
    // next entry run. Rescale and erase reach every enabled entry.
    if (m_operation & (KVNV_OBJ_OP_EDIT | KVNV_OBJ_OP_COPY | KVNV_OBJ_OP_RECALL | KVNV_OBJ_OP_NAMED)) {
      if (answer == 1 || answer == 2) {
        result = answer == 1 ? 0 : KVNV_OBJ_STOPPED;
        stopped = true;
      }
    }
  }
  if (stopped || !m_default) return result;

  // The default operation of the plain entities left.
  switch (m_operation) {
    case KVNV_OBJ_OP_ERASE: {
      kds_name set = {0, 0};
      // All the entities go into one set and one command, and an empty list starts no command at
      // all.
      if (m_plain.empty() || idsToSelectionSet(m_plain, set, true) != 1) break;
      int32_t n = 0;
      // The empty string ends the command's selection prompt.
      if (kvedSSLength(set, &n) == RTNORM && n > 0) kvedCommand(RTSTR, "_.erase", RTPICKS, set, RTSTR, "", RTNONE);
      mvl_ssfree(set);
      break;
    }
    case KVNV_OBJ_OP_NAMED: {
      // Of the named messages only this one has a default. Its argument must be a
      // KvNvObjDepEntsData, as the cast below takes it unchecked; without an argument nothing
      // happens.
      if (!kvhostNameEq(m_name.c_str(), "GET_DEP_ENTS") || !argument) break;
      auto* record = static_cast<KvNvObjDepEntsData*>(argument);
      KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
      KvNvObjObjectArray* objects = nullptr;
      // The array belongs to this code once the manager has made it, so it is deleted on the
      // failure path as well as after use.
      if (!mgr || mgr->getObjectsOfEntities(&objects, m_plain, 2) || !objects) {
        delete objects;
        break;
      }
      for (int i = 0; i < objects->length(); ++i) {
        KvNvObjIdArray members;
        // An object that can't name its members is passed over and the others still count.
        if (!objects->at(i) || objects->at(i)->getMembers(members, true)) continue;
        // Ids already in the record are not added twice, including those that reactors put there
        // during the run.
        for (KvDbObjectId id : members)
          if (std::find(record->dependents.begin(), record->dependents.end(), id) == record->dependents.end())
            record->dependents.push_back(id);
      }
      delete objects;
      break;
    }
    case KVNV_OBJ_OP_EDIT:
    case KVNV_OBJ_OP_COPY:
    case KVNV_OBJ_OP_RECALL:
    case KVNV_OBJ_OP_RESCALE:
      // A default operation may skip entities that follow: walk by index over the live array.
      for (size_t i = 0; i < m_plain.size(); ++i) {
        // Copied, since the array may change while the operation runs.
        const KvDbObjectId id = m_plain[i];
        // Continues behind the entries: with 30 entries, the plain entity at index 5 moves the
        // meter to 35.
        meter.advance(entries + static_cast<int>(i));
        if (m_operation == KVNV_OBJ_OP_EDIT) defaultEdit(this, id);
        else if (m_operation == KVNV_OBJ_OP_COPY) defaultCopy(id);
        else if (m_operation == KVNV_OBJ_OP_RECALL) defaultRecall(id);
        else defaultRescale(id, static_cast<const KvNvObjRescaleData*>(argument));
      }
      break;
    default: break;
  }
  // Failures of the default operations don't reach the caller.
  return 0;
}

// The criteria given must all hold, and one left open (KVNV_OBJ_DILI_ANY or null) is not tested.
// With none given nothing matches, so an empty request can't skip the whole list.
bool KvNvObjDispListImpl::matches(const KvNvObjDispListEntryImpl* entry, int16_t hierarchy, int16_t priority,
                                  KvDbObjectId objectId, const char* type, const char* owner,
                                  const resbuf* filter) const {
  if (!entry->m_handler || !entry->m_object) return false;
  const bool anyGiven = hierarchy != KVNV_OBJ_DILI_ANY || priority != KVNV_OBJ_DILI_ANY || !objectId.isNull() ||
                        type || owner || filter;
  if (!anyGiven) return false;
  if (hierarchy != KVNV_OBJ_DILI_ANY) {
    int16_t h = 0;
    // An object that can't tell its hierarchy doesn't match a given one.
    if (entry->m_object->getHierarchy(h) || h != hierarchy) return false;
  }
  if (priority != KVNV_OBJ_DILI_ANY && entry->m_handler->getPriority() != priority) return false;
  if (!objectId.isNull() && entry->m_object->objectId() != objectId) return false;
  // A handler that names no type fails any type criterion; the owner below works the same way.
  if (type && (entry->m_handler->getType().empty() || !kvhostNameEq(entry->m_handler->getType().c_str(), type)))
    return false;
  if (owner && (entry->m_handler->getOwner().empty() || !kvhostNameEq(entry->m_handler->getOwner().c_str(), owner)))
    return false;
  if (filter) {
    KvDbEntity* entity = nullptr;
    // The open only proves that the object is there as an entity. It is closed at once, and its
    // list is then read by name for the filter test.
    if (kvdbOpenObject(entity, entry->m_object->objectId(), KvDb::kForRead, true) != Kv::eOk) return false;
    entity->close();
    KvRbChain wrapped(wrapFilter(filter));
    kds_name name = {0, 0};
    if (!wrapped || kvdbGetKdsName(name, entry->m_object->objectId()) != Kv::eOk) return false;
    KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
    KvRbChain list(kvdbEntGetX(name, apps.get()));
    if (!list || kvedSSFilterTest(list.get(), wrapped.get()) != RTNORM) return false;
  }
  return true;
}

// Switches off matching entries behind the current one and answers how many were newly switched
// off, plus one for a plain entity taken out. Entries are only disabled and not removed, so that
// the indexes of a running loop stay valid.
int KvNvObjDispListImpl::skipEntries(int16_t hierarchy, int16_t priority, KvDbObjectId objectId, const char* type,
                                     const char* owner, const resbuf* filter, int allFollowing) {
  int count = 0;
  // Before a run the position may lie below zero; the maximum keeps the conversion to an unsigned
  // index from wrapping.
  for (size_t i = static_cast<size_t>(std::max(m_current + 1, 0)); i < m_entries.size(); ++i) {
    KvNvObjDispListEntryImpl* e = m_entries[i];
    if (!matches(e, hierarchy, priority, objectId, type, owner, filter)) continue;
    if (e->m_enabled) {
      e->m_enabled = false;
      ++count;
    }
    // The first match takes everything behind it along, and the plain entities too. With five
    // entries, the first one running and a match at index 2, entries 2, 3 and 4 go off and the
    // count is 3; the cleared plain entities are not counted.
    if (allFollowing == 1) {
      for (size_t k = i + 1; k < m_entries.size(); ++k) {
        if (!m_entries[k]->m_enabled) continue;
        m_entries[k]->m_enabled = false;
        ++count;
      }
      m_plain.clear();
      m_entitySet.reset();
      break;
    }
  }
  // A plain entity is named by its id alone and ranks as hierarchy 0, so a request for another
  // level leaves it in the list.
  if (!objectId.isNull() && (hierarchy == KVNV_OBJ_DILI_ANY || hierarchy == 0)) {
    auto it = std::find(m_plain.begin(), m_plain.end(), objectId);
    if (it != m_plain.end()) {
      m_plain.erase(it);
      // The cached set would still hold the removed id, so it is dropped and made again when next
      // asked for.
      m_entitySet.reset();
      ++count;
    }
  }
  return count;
}

int KvNvObjDispListImpl::skipObject(KvDbObjectId objectId) {
  if (objectId.isNull()) return 0;
  return skipEntries(KVNV_OBJ_DILI_ANY, KVNV_OBJ_DILI_ANY, objectId, nullptr, nullptr, nullptr, 0);
}

// Looks at the same range with the same criteria as skipEntries, including the rule for plain
// entities, but changes nothing.
bool KvNvObjDispListImpl::queryEntries(int16_t hierarchy, int16_t priority, KvDbObjectId objectId, const char* type,
                                       const char* owner, const resbuf* filter) {
  for (size_t i = static_cast<size_t>(std::max(m_current + 1, 0)); i < m_entries.size(); ++i)
    if (matches(m_entries[i], hierarchy, priority, objectId, type, owner, filter)) return true;
  return !objectId.isNull() && (hierarchy == KVNV_OBJ_DILI_ANY || hierarchy == 0) &&
         std::find(m_plain.begin(), m_plain.end(), objectId) != m_plain.end();
}

// Sets the last number handed out, not the next: after a value of 10 the next list gets 11, or the
// first free number behind it. Live lists keep theirs.
void kvnvObjDispListSetCounter(int16_t value) { s_counter = value; }
size_t kvnvObjDispListCount() { return registry().size(); }
