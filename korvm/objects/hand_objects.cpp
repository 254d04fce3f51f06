// The objects of a handle list: their carriers and extensions taken in, and their completeness.
#include "korvm/objects/hand_list_detail.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

using namespace hand_detail;

namespace hand_detail {

// Resolves a handle in the drawing (the current one when null); false when it names nothing.
bool resolveIn(KvDbDatabase* db, const char* handle, kds_name name) {
  if (!handle) return false;
  // For the current drawing the editor's own lookup fills the name directly; another drawing has
  // to be asked through its database and an object id.
  if (!db || db == kvdbWorkingDatabase()) return kvdbHandEnt(handle, name) == RTNORM;
  uint64_t v = 0;
  KvDbObjectId id;
  // Text that does not parse, the zero handle and a handle the drawing does not know all count as
  // naming nothing.
  if (!KvDbHandle::parse(handle, v) || v == 0 || db->getKvDbObjectId(id, false, KvDbHandle(v)) != Kv::eOk) return false;
  return kvdbGetKdsName(name, id) == Kv::eOk;
}

// Set on the records objectsOf has looked at, so that a later call with flag 0x0800 takes up just
// the entities listed since.
constexpr uint16_t kRecordVisited = 0x0800;
// Set by walkObject on the carrier or extension record that names an invisible part with answer 2.
// copyEnd in the procedures tests the same bit as 0x8000, so the two values must stay equal.
constexpr uint16_t kRecordInvisiblePart = 0x8000;

// A new stamp, never 0 (the stamp of a fresh node).
int16_t newVisit(MvlHandList& list) {
  // A node counts as visited when its mark equals the current stamp, so raising the stamp resets
  // the whole list without touching a node. A counter that turns negative starts again at 1.
  if (++list.visit <= 0) list.visit = 1;
  return list.visit;
}



// The 1005 handles after the key (a 1000 text) in an application's data, up to the next key.
std::vector<resbuf*> handlesAfter(resbuf* head, const char* key) {
  // Another 1000 text closes the run. With 1000 ENT, 1005 2A, 1005 2B, 1000 NEXT, 1005 3C the key
  // ENT gives 2A and 2B. The results point into the chain and are good just as long as it lives.
  std::vector<resbuf*> out;
  bool in = false;
  forEachData(head, [&](resbuf* rb) {
    if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, key) == 0;
    else if (in && rb->restype == 1005 && rb->resval.str) out.push_back(rb);
  });
  return out;
}

// The value after the key in an application's data, or null.
resbuf* valueAfter(resbuf* head, const char* key) {
  resbuf* found = nullptr;
  bool next = false;
  forEachData(head, [&](resbuf* rb) {
    // The first key that has a value wins. The element after it is taken whatever its type, so
    // callers test restype themselves; a key at the very end of the data gives null.
    if (found) return;
    if (next) found = rb;
    next = rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, key) == 0;
  });
  return found;
}

bool hasKey(resbuf* head, const char* key) {
  bool has = false;
  forEachData(head, [&](resbuf* rb) {
    if (rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, key) == 0) has = true;
  });
  return has;
}

resbuf* applicationOf(MvlHandEntity* r, const char* name) {
  // Looks in the data kept with the record and does not read the entity again, so a record without
  // a kept list has no application data here.
  return r->keptList ? applicationHead(r->keptList, applicationId(name)) : nullptr;
}

// Releases the back-reference data of the record; the head stays.
void releaseBackReferences(MvlHandEntity* r) {
  if (r->backReference) dropData(r->backReference);
}


// Chains the extension entities named by NEXT behind a carrier just listed. False on a failure.
bool chainExtensions(MvlHandList& list, MvlHandEntity* carrier) {
  MvlHandEntity* prev = carrier;
  // The bound ends a walk whose NEXT links circle among the extensions without coming back to the
  // carrier.
  for (int guard = 0; guard < 100000; ++guard) {
    resbuf* next = valueAfter(prev->memberList, "NEXT");
    kds_name name = {0, 0};
    // No NEXT, a value that is no handle, or a handle that names nothing is the normal end of the
    // chain and no failure.
    if (!next || next->restype != 1005 || !next->resval.str || !resolveIn(list.source, next->resval.str, name)) return true;
    MvlHandNode* node = nodeOf(list, name);
    MvlHandEntity* ext = node ? node->record : nullptr;
    if (!ext) {
      resbuf* l = fetchWith(name, "*");
      if (!l) return false;
      ext = addFetched(list, l, name);
      if (!ext) return false;
    }
    if (ext == carrier) return true;  // a chain that loops back ends here
    // The tail is cut before it is linked, so that a link left from an earlier pass cannot lead on
    // from the new last extension.
    ext->nextExtension = nullptr;
    prev->nextExtension = ext;
    prev = ext;
  }
  return true;
}

// Follows the back references of the listed entities to their carriers and pushes each carrier on
// out. A carrier not listed yet is fetched and appended, and since the loop follows n->next it is
// itself looked at later in the same call. If E1 and E2 both refer to C, E1 brings C in and E2
// finds it stamped, so C is chained once.
bool objectsOf(MvlHandList& list, uint16_t flags, MvlHandEntity** out, const char* typePattern = nullptr,
               const char* ownerPattern = nullptr) {
  const int16_t visit = newVisit(list);
  const bool inBlock = (list.flags & kInBlockDefinition) != 0;
  std::string rejected;
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if ((flags & 0x0800) && (r->flags & kRecordVisited)) continue;
    r->flags |= kRecordVisited;
    // The handles are copied as text because flag 0x0002 releases the data they stand in before
    // they are used.
    std::vector<std::string> handles;
    forEachData(r->backReference, [&](resbuf* rb) {
      if (rb->restype == 1005 && rb->resval.str) handles.emplace_back(rb->resval.str);
    });
    if (flags & 0x0002) releaseBackReferences(r);
    for (const std::string& h : handles) {
      kds_name name = {0, 0};
      if (!resolveIn(list.source, h.c_str(), name)) continue;
      MvlHandNode* node = nodeOf(list, name);
      MvlHandEntity* object = nullptr;
      bool justAdded = false;
      if (node) {
        if (node->mark == visit) continue;
        object = node->record;
        // The net effect is to clear 0x0100 and leave kRecordVisited set. Under flag 0x0800 a
        // listed carrier that comes later in the list is therefore not searched for references of
        // its own.
        object->flags = static_cast<uint16_t>((object->flags & ~0x0900) | kRecordVisited);
      } else {
        // A list made in a block definition takes carriers from block definitions, and a list made
        // outside takes those outside; the others are passed over.
        if (inBlockDefinition(name) != inBlock) continue;
        // The refused handles form one pattern with commas between the alternatives, for example
        // 2A,3B, so that a carrier shared by many members is fetched and refused once.
        if (!rejected.empty() && kvutWcMatch(h.c_str(), rejected.c_str()) == RTNORM) continue;
        KvRbChain l(fetchWith(name, "*"));
        if (!l) return false;
        if (typePattern || ownerPattern) {
          MvlObjMatchReq match;
          match.list = l.get();
          match.typePattern = typePattern;
          match.ownerPattern = ownerPattern;
          // Just a clear answer of no match refuses the carrier; when the matcher itself fails,
          // the carrier goes on to the next tests.
          if (mvl_objmatch(&match) == 1 && !match.match) {
            rejected += rejected.empty() ? h : "," + h;
            continue;
          }
        }
        resbuf* own = valueAfter(applicationHead(l.get(), applicationId("MVLOENT")), "MYREF");
        // A carrier without its own MYREF handle fails the whole call, unlike the refusals around
        // it, which pass over one object.
        if (!own || own->restype != 1005 || !own->resval.str) return false;
        resbuf* handle = mvl_entassoc(5, l.get());
        // A MYREF that differs from the entity's handle means the data still names another entity,
        // as after a plain copy. Flag 0x2000 lets such carriers in; endOops asks for it and resets
        // MYREF afterwards.
        if (!(flags & 0x2000) && (!handle || !handle->resval.str || std::strcmp(own->resval.str, handle->resval.str) != 0)) {
          rejected += rejected.empty() ? h : "," + h;
          continue;
        }
        object = addFetched(list, l.release(), name);
        if (!object) return false;
        // Relies on addFetched placing the new node at the end of the list.
        node = list.last;
        justAdded = true;
      }
      node->mark = visit;
      object->nextObject = *out;
      *out = object;
      object->nextExtension = nullptr;
      // Carriers that were listed before leave here with an empty extension chain; walkObject
      // links theirs during the completeness check.
      if (justAdded && !chainExtensions(list, object)) return false;
    }
  }
  return true;
}

// One object's walk over its carrier entity and extension chain.
struct ObjectWalk {
  // Set when a living member is not listed, a listed member is marked lost or has a wrong count,
  // an extension is not listed, or no member was found at all.
  bool incomplete = false;
  bool found = false;
  std::vector<MvlHandEntity*> members;
  // Tells an intersection not begun from one that has become empty, which must not be filled again
  // by the next member.
  bool otherStarted = false;
  std::vector<std::string> others;  // handles of the objects that list every member found so far
};

// Set by buildOthers on the members it has handled and cleared at the start of a check with flag
// 0x0400.
constexpr uint16_t kRecordOthersBuilt = 0x0040;

std::vector<std::string> backReferenceHandles(MvlHandEntity* r) {
  std::vector<std::string> out;
  forEachData(r->backReference, [&](resbuf* rb) {
    if (rb->restype == 1005 && rb->resval.str) out.emplace_back(rb->resval.str);
  });
  return out;
}

// Moves the node before the first carrier entity, so that plain members stay ahead of carriers.
void moveBeforeCarriers(MvlHandList& list, MvlHandNode* n) {
  // Looks for the first node other than n whose record has member data. With E1, C1, X and X to be
  // moved the list becomes E1, X, C1; without a carrier, or with n already right before it,
  // nothing changes.
  MvlHandNode* at = list.first;
  while (at && (at == n || !at->record->memberList)) at = at->next;
  if (!at || at == n->next) return;
  (n->prev ? n->prev->next : list.first) = n->next;
  (n->next ? n->next->prev : list.last) = n->prev;
  n->prev = at->prev;
  n->next = at;
  (at->prev ? at->prev->next : list.first) = n;
  at->prev = n;
  // The nodes from the carrier on have shifted, so fill must not reach past the place of
  // insertion.
  if (list.fill > at->position) list.fill = at->position;
}

bool appendName(resbuf** chain, const int64_t* name) {
  return KvRbAppender(*chain).append(kvutBuildList(RTENAME, name, 0)) != nullptr;
}

// Walks the carrier and its NEXT extensions and looks up each ENT handle in the list. False means
// a hard failure, such as a chain record without member data or an entity that could not be added;
// missing members are reported in w.incomplete instead.
bool walkObject(MvlHandList& list, MvlHandEntity* carrier, uint16_t flags, ObjectWalk& w) {
  const int16_t chain = newVisit(list);
  MvlHandEntity* cur = carrier;
  MvlHandEntity* prev = nullptr;
  while (cur) {
    if (!cur->memberList) return false;
    bool skipRest = false;
    for (resbuf* rb : handlesAfter(cur->memberList, "ENT")) {
      if (skipRest) break;
      kds_name name = {0, 0};
      if (!resolveIn(list.source, rb->resval.str, name)) continue;
      MvlHandNode* node = nodeOf(list, name);
      if (node) {
        // A member named twice by the object counts once, because its node already has this walk's
        // stamp.
        if (node->mark == chain) continue;
        w.found = true;
        MvlHandEntity* m = node->record;
        if (m->flags & kRecordLostMember) w.incomplete = true;
        // Under flag 0x0800 a member must have a count of exactly 1; negative counts are left out.
        // A count of 3 adds 18 to the carrier's work value, a count of 0 takes 9 away.
        if ((flags & 0x0800) && m->count >= 0 && m->count != 1) {
          w.incomplete = true;
          carrier->work += 9 * (m->count - 1);
        }
        if (flags & 0x0400) {
          std::vector<std::string> refs = backReferenceHandles(m);
          if (!w.otherStarted) {
            w.otherStarted = true;
            for (std::string& h : refs)
              if (h != carrier->handle) w.others.push_back(std::move(h));
          } else {
            // Keeps just the objects that all members so far refer to: if the first member names
            // A, B and C and the second B, C and D, then B and C stay.
            std::erase_if(w.others, [&](const std::string& h) { return std::find(refs.begin(), refs.end(), h) == refs.end(); });
          }
        }
        // A listed entity that has member data itself shows that something was found, but does not
        // join the plain members.
        if (m->memberList) continue;
        node->mark = chain;
        w.members.push_back(m);
        continue;
      }
      int erased = 0;
      if (!mvl_ele_is_erased(name, &erased) || erased) continue;  // gone members do not count
      if (flags & 0x1000) {
        KvDbObjectId id;
        int32_t answer = 0;
        // With flag 0x1000 an unlisted living entity is asked about before it counts as missing.
        // Answer 1 takes it into the list as a member; answer 2 marks the carrier record and
        // leaves the verdict alone.
        if (kvdbGetObjectId(id, name) == Kv::eOk && m3vIsInvisiblePart(&id, &answer) == 1) {
          if (answer == 1) {
            MvlHandAddReq add;
            add.name[0] = name[0];
            add.name[1] = name[1];
            if (!mvl_hand_add(&list, &add)) return false;
            MvlHandNode* added = nodeOf(list, name);
            if (added) {
              moveBeforeCarriers(list, added);
              added->mark = chain;
              w.members.push_back(added->record);
              if (!appendName(list.addedMembers.inout(), name)) return false;
            }
            w.found = true;
            continue;
          }
          if (answer == 2) {
            cur->flags |= kRecordInvisiblePart;
            continue;
          }
        }
      }
      w.incomplete = true;
      // Without flag 0x0010 one missing member settles the verdict, so the rest of this record's
      // handles are left; its extensions are still walked, because the chain has to be linked.
      if (!(flags & 0x0010)) skipRest = true;
    }
    if (prev) prev->nextExtension = cur;
    prev = cur;
    resbuf* next = valueAfter(cur->memberList, "NEXT");
    if (!next || next->restype != 1005) break;
    kds_name name = {0, 0};
    MvlHandNode* node = next->resval.str && resolveIn(list.source, next->resval.str, name) ? nodeOf(list, name) : nullptr;
    // An extension that is not listed makes the object incomplete; a link back to the carrier or
    // to a record already stamped just ends the chain.
    if (!node || node->record == carrier || node->mark == chain) {
      if (!node) w.incomplete = true;
      break;
    }
    node->mark = list.visit;
    cur = node->record;
    cur->nextExtension = nullptr;
  }
  if (!w.found) w.incomplete = true;
  return true;
}

// Removes the object's carrier and extensions from the list.
void removeObject(MvlHandList& list, MvlHandEntity* carrier) {
  bool byNew = (list.flags & 0x0200) != 0;
  // List flag 0x0200 tells which name finds the node. The loop reads nextExtension after the
  // removal, and completeness chains the records later, so a record has to outlive its node's
  // removal.
  for (MvlHandEntity* e = carrier; e; e = e->nextExtension) mvl_hand_del(&list, byNew ? e->newName : e->name);
}

// The objects that list every found member of the object: their names become the carrier's
// other-objects list, and the carrier's name goes to each one's other-names list.
bool buildOthers(MvlHandList& list, MvlHandEntity* h, ObjectWalk& w) {
  for (MvlHandEntity* m : w.members) m->flags |= kRecordOthersBuilt;
  for (const std::string& other : w.others) {
    kds_name name = {0, 0};
    if (!resolveIn(list.source, other.c_str(), name)) continue;
    // The link is made in both directions: if B lists all of A's members, A's otherObjects gets B
    // and, when B is listed, B's otherNames gets A.
    if (!appendName(&h->otherObjects, name)) return false;
    if (MvlHandNode* n = nodeOf(list, name))
      if (!appendName(&n->record->otherNames, h->name)) return false;
  }
  return true;
}

// Walks each object once, sorts it into kept or dropped, removes the dropped ones from the list
// when flag 0x0008 asks for it, and chains both groups at the end.
bool completeness(MvlHandList& list, uint16_t flags, MvlHandEntity** complete, MvlHandEntity** incomplete) {
  const int16_t visit = newVisit(list);
  list.addedMembers.reset();
  if (flags & 0x0400) {
    for (MvlHandNode* n = list.first; n; n = n->next) {
      MvlHandEntity* r = n->record;
      releaseOthers(*r);
      r->flags &= static_cast<uint16_t>(~kRecordOthersBuilt);
    }
  }
  std::vector<MvlHandEntity*> kept, dropped;
  std::vector<MvlHandNode*> carriers;
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* h = n->record;
    if (n->mark == visit || !h->memberList || !hasKey(applicationOf(h, "MVLOENT"), "GRP")) continue;
    // The carriers are gathered first because walkObject adds and moves nodes, which would upset a
    // loop running over the list itself.
    carriers.push_back(n);
  }
  for (MvlHandNode* n : carriers) {
    if (n->mark == visit) continue;
    n->mark = visit;
    MvlHandEntity* h = n->record;
    h->nextExtension = nullptr;
    ObjectWalk w;
    if (!walkObject(list, h, flags, w)) return false;
    // Stamps of the chain give way to the pass stamp so that extensions are not walked as objects.
    for (MvlHandEntity* e = h->nextExtension; e; e = e->nextExtension)
      if (MvlHandNode* en = nodeOf(list, e->name)) en->mark = visit;
    bool keep = !w.incomplete;
    if (w.incomplete && (flags & 0x0008) && !(flags & 0x0010)) {
      resbuf* other = valueAfter(applicationOf(h, "MVLODEF"), "OTHER");
      // Bit 0 of the OTHER value lets an incomplete object stay: 1 and 3 keep it, 2 does not.
      if (other && other->restype == 1070 && (other->resval.i16 & 1)) {
        keep = true;
        h->flags |= kRecordKeptByOther;
      }
    }
    // The mark passes on: an object walked later that has this carrier as a member becomes
    // incomplete too.
    if (keep && w.incomplete) h->flags |= kRecordLostMember;
    if ((keep || (flags & 0x0010)) && (flags & 0x0400) && !buildOthers(list, h, w)) return false;
    if ((keep || (flags & 0x0010)) && (flags & 0x0004)) {
      for (MvlHandEntity* m : w.members) {
        if (!m->backReference) continue;  // a member without back-reference data has no head to insert at
        resbuf* ref = kvutBuildList(1005, h->handle, 0);
        if (!ref) return false;
        resbuf* at = m->backReference->next;
        // The new handle goes behind an opening 1002 bracket, so that it lands inside the group:
        // head, {, A becomes head, {, new, A.
        if (at && at->restype == 1002) {
          ref->next = at->next;
          at->next = ref;
        } else {
          ref->next = m->backReference->next;
          m->backReference->next = ref;
        }
      }
    }
    (keep ? kept : dropped).push_back(h);
  }
  if (flags & 0x0008) {
    for (MvlHandEntity* h : dropped) removeObject(list, h);
    if (!(flags & 0x0010)) {
      std::vector<MvlHandEntity*> stay;
      for (MvlHandEntity* h : kept) {
        if (h->flags & kRecordKeptByOther) {
          int32_t keepFlag = 0;
          // The object stays on the complete chain; only the list lets go of it.
          if (mvlbehi_bh_copyBgCB(h, h->keptList, &keepFlag) != 1 || !keepFlag) {
            removeObject(list, h);
            stay.push_back(h);
            continue;
          }
          for (MvlHandEntity* e = h->nextExtension; e; e = e->nextExtension) e->flags |= kRecordKeptByOther;
        }
        stay.push_back(h);
      }
      kept.swap(stay);
    }
  }
  // The chains keep the order of the walk, as pushed at their heads.
  for (MvlHandEntity* h : kept) {
    // The same link held the chain built by objectsOf, so that chain is no longer valid after the
    // check. Objects walked as A, B, C are chained as C, B, A.
    h->nextObject = *complete;
    *complete = h;
  }
  for (MvlHandEntity* h : dropped) {
    h->nextObject = *incomplete;
    *incomplete = h;
  }
  return true;
}

}  // namespace hand_detail

extern "C" int mvl_hand_getobj(MvlHandList* list, int flags, MvlHandEntity** objects) {
  // On a failure the chain may already hold the objects found so far, so callers have to go by the
  // answer and not by the pointer.
  if (!objects) return 0;
  *objects = nullptr;
  if (!list) return 0;
  try {
    // Memory failures are turned into the answer 0 here, so that no exception leaves the C
    // interface.
    return objectsOf(*list, static_cast<uint16_t>(flags), objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_getobjx(MvlHandList* list, MvlHandObjReq* request) {
  if (!request) return 0;
  request->objects = nullptr;
  if (!list) return 0;
  try {
    // The patterns are tried just on carriers that have to be fetched; a carrier already in the
    // list is chained without matching.
    return objectsOf(*list, request->flags, &request->objects, request->typePattern, request->ownerPattern) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_iscomplete(MvlHandList* list, int flags, MvlHandEntity** complete,
                                   MvlHandEntity** incomplete) {
  // The check writes to both chains without testing them, so a chain the caller does not want goes
  // to a local one.
  MvlHandEntity* dummyComplete = nullptr;
  MvlHandEntity* dummyIncomplete = nullptr;
  if (!complete) complete = &dummyComplete;
  if (!incomplete) incomplete = &dummyIncomplete;
  *complete = *incomplete = nullptr;
  if (!list) return 0;
  try {
    return completeness(*list, static_cast<uint16_t>(flags), complete, incomplete) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
