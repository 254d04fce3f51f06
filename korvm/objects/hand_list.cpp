// Handle lists over entities and the handle-repair switch.
#include "korvm/objects/hand_list.h"

#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

struct MvlHandList {
  std::deque<MvlHandEntity> records;  // a deque keeps the records' addresses as it grows
  uint16_t flags = 0;
};

namespace {

constexpr uint16_t kListPaperSpace = 0x0080;

// The object-binding applications, fetched with every entity: "a,b,c,d" as one pattern.
const std::string& objectApplications() {
  static const std::string apps = [] {
    std::string joined;
    for (const char* name : {"MVLOLIS", "MVLOREF", "MVLOENT", "MVLODEF"}) {
      char id[32];
      if (!mvl_xdata_appidname(name, "13", 0, id)) continue;
      if (!joined.empty()) joined += ',';
      joined += id;
    }
    return joined;
  }();
  return apps;
}

std::string applicationId(const char* name) {
  char id[32] = "";
  mvl_xdata_appidname(name, "13", 0, id);
  return id;
}

resbuf* fetch(const kds_name name) {
  resbuf* apps = kvutBuildList(RTSTR, objectApplications().c_str(), 0);
  if (!apps) return nullptr;
  resbuf* list = kvdbEntGetX(name, apps);
  kvutRelRb(apps);
  return list;
}

const char* typeOf(resbuf* list) {
  resbuf* rb = mvl_entassoc(0, list);
  return rb && rb->resval.str ? rb->resval.str : "";
}

bool isSubEntityType(const char* type) {
  return std::strcmp(type, "SEQEND") == 0 || std::strcmp(type, "VERTEX") == 0 || std::strcmp(type, "ATTRIB") == 0;
}

// The head of an application's data in the list (its 1001 group), or null.
resbuf* applicationHead(resbuf* list, const std::string& id) {
  for (resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 1001 && rb->resval.str && id == rb->resval.str) return rb;
  return nullptr;
}

void releaseRecord(MvlHandEntity& r) {
  mvl_free(r.handle);
  mvl_free(r.newHandle);
  kvutRelRb(r.keptList);
  kvutRelRb(r.otherObjects);
  kvutRelRb(r.otherNames);
  r = MvlHandEntity{};
}

// Lists the entity of the fetched list (which it takes). False on a failure.
bool addRecord(MvlHandList& list, resbuf* fetched) {
  resbuf* name = mvl_entassoc(-1, fetched);
  resbuf* handle = mvl_entassoc(5, fetched);
  if (!name || !handle || !handle->resval.str) {
    kvutRelRb(fetched);
    return false;
  }
  MvlHandEntity& r = list.records.emplace_back();
  r.name[0] = name->resval.name[0];
  r.name[1] = name->resval.name[1];
  r.handle = mvl_strdup(handle->resval.str);
  if (!r.handle) {
    list.records.pop_back();
    kvutRelRb(fetched);
    return false;
  }
  // The list is kept for an object's carrier entity (it holds a member list).
  if (resbuf* members = applicationHead(fetched, applicationId("MVLOLIS"))) {
    r.keptList = fetched;
    r.memberList = members;
    r.backReference = applicationHead(fetched, applicationId("MVLOREF"));
  } else {
    kvutRelRb(fetched);
  }
  return true;
}

// Left out by the current-space filter: the paper-space viewport, and entities of the other space.
bool otherSpace(const MvlHandList& list, resbuf* fetched) {
  resbuf* viewport = mvl_entassoc(69, fetched);
  if (viewport && viewport->resval.i16 == 1) return true;
  resbuf* space = mvl_entassoc(67, fetched);
  bool paperEntity = space && space->resval.i16 == 1;
  return paperEntity != ((list.flags & kListPaperSpace) != 0);
}

// Adds the entity and, unless asked not to, the sub-entities that follow it up to its sequence
// end. False on a failure; entities left out by a rule are no failure.
bool addEntity(MvlHandList& list, const kds_name start, uint16_t flags, int32_t& added, int32_t& skipped) {
  int erased = 0;
  if (!mvl_ele_is_erased(start, &erased)) return false;
  if (erased) {
    if (flags & MVL_HAND_SKIP_ERASED) return true;
    // An erased point or an object's block reference is still part of its object.
    resbuf* l = fetch(start);
    const char* type = typeOf(l);
    bool accept = std::strcmp(type, "POINT") == 0 ||
                  (std::strcmp(type, "INSERT") == 0 && applicationHead(l, applicationId("MVLOLIS")));
    if (!accept) {
      kvutRelRb(l);
      return true;
    }
    ++added;
    return addRecord(list, l);
  }
  resbuf* l = fetch(start);
  if (!l) return false;
  std::string type = typeOf(l);
  // A sub-entity on its own is listed with its main entity, not by itself.
  if (isSubEntityType(type.c_str())) {
    kvutRelRb(l);
    return true;
  }
  if ((flags & MVL_HAND_CURRENT_SPACE) && otherSpace(list, l)) {
    kvutRelRb(l);
    ++skipped;
    return true;
  }
  resbuf* attribs = mvl_entassoc(66, l);
  bool walk = !(flags & MVL_HAND_NO_SUBENTITIES) &&
              (type == "POLYLINE" || (type == "INSERT" && attribs && attribs->resval.i16 != 0));
  ++added;
  if (!addRecord(list, l)) return false;
  kds_name cur = {start[0], start[1]};
  while (walk) {
    kds_name next = {0, 0};
    int r = mvl_entnext(cur, next);
    if (r == -1) return true;
    if (r != 1) return false;
    resbuf* sub = fetch(next);
    if (!sub) return false;
    walk = std::strcmp(typeOf(sub), "SEQEND") != 0;
    ++added;
    if (!addRecord(list, sub)) return false;
    cur[0] = next[0];
    cur[1] = next[1];
  }
  return true;
}

bool g_repairOn = true;

}  // namespace

extern "C" MvlHandList* mvl_hand_create(MvlHandCreateReq* request) {
  if (!request) return nullptr;
  if (request->lists || request->records || request->idMap || request->ids) return nullptr;
  MvlHandList* list = new (std::nothrow) MvlHandList;
  if (!list) return nullptr;
  try {
    uint16_t flags = static_cast<uint16_t>(request->flags & 0x0507);
    list->flags = static_cast<uint16_t>(request->flags & 0x0300);
    if ((flags & MVL_HAND_CURRENT_SPACE) && knvutil_pmspace(0) == 2) list->flags |= kListPaperSpace;
    int32_t added = 0, skipped = 0;
    bool ok = true;
    if (request->selectionSet[0] || request->selectionSet[1]) {
      kds_name ent;
      for (int32_t i = 0; ok && kvedSSName(request->selectionSet, i, ent) == RTNORM; ++i)
        ok = addEntity(*list, ent, flags, added, skipped);
    } else {
      for (const resbuf* rb = request->names; ok && rb && rb->restype == RTENAME; rb = rb->next)
        ok = addEntity(*list, rb->resval.name, flags, added, skipped);
    }
    request->added = added;
    request->skipped = skipped;
    if (ok) return list;
  } catch (const std::bad_alloc&) {
  }
  mvl_hand_free(list, 0);
  return nullptr;
}

extern "C" int mvl_hand_free(MvlHandList* list, int releaseCallerLists) {
  (void)releaseCallerLists;  // no list of a caller is kept
  if (!list) return 1;
  for (MvlHandEntity& r : list->records) releaseRecord(r);
  delete list;
  return 1;
}

extern "C" int32_t mvl_hand_length(const MvlHandList* list) {
  return list ? static_cast<int32_t>(list->records.size()) : 0;
}

extern "C" MvlHandEntity* mvl_hand_getentnr(MvlHandList* list, int32_t n) {
  if (!list || n < 0 || static_cast<size_t>(n) >= list->records.size()) return nullptr;
  return &list->records[static_cast<size_t>(n)];
}

extern "C" int mvl_hand_getobj(MvlHandList* list, int flags, MvlHandEntity** objects) {
  (void)list;
  (void)flags;
  // The objects are reached through the members' back references, which the object model reads.
  if (objects) *objects = nullptr;
  return 1;
}

extern "C" int mvl_hand_iscomplete(MvlHandList* list, int flags, MvlHandEntity** complete,
                                   MvlHandEntity** incomplete) {
  (void)list;
  (void)flags;
  if (complete) *complete = nullptr;
  if (incomplete) *incomplete = nullptr;
  return 1;
}

extern "C" int32_t mvl_handmap(int32_t mode) {
  int32_t before = g_repairOn ? 1 : 2;
  if (mode == 1) {
    g_repairOn = true;
  } else if (mode == 2) {
    g_repairOn = false;
  } else if (mode == 0) {
    g_repairOn = !g_repairOn;
    mvl_prompt(g_repairOn ? "KnvHandReactor/KnvHandLongTransReactor ON." : "KnvHandReactor/KnvHandLongTransReactor OFF.");
  }
  return before;
}

extern "C" int mvl_obj_clear_myref(const kds_name name) {
  (void)name;
  // No entity carries object data the object model wrote: there is no MYREF to reset.
  return 0;
}
