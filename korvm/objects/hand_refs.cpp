// Object references of handle lists: rewritten after a copy, back references confirmed,
// reassigned, added and removed, and the room of members.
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

// Replaces the text of the element (texts of result buffers live on the C heap).
bool setText(resbuf* rb, const char* text) {
  // The new text is copied before the old one is freed, so a failed allocation leaves the element
  // unchanged, and text may point into the string being replaced.
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) return false;
  std::memcpy(copy, text, n);
  std::free(rb->resval.str);
  rb->resval.str = copy;
  return true;
}

// Unlinks the element after prev and releases it; answers the element that followed.
resbuf* removeAfter(resbuf* prev) {
  // prev->next must exist. Callers leave prev where it is after a removal, because the element
  // that moved up behind it has not been looked at yet.
  kvutDropRbs(&prev->next, prev->next->next);
  return prev->next;
}

// Writes the extended data of the list (from its first 1001 group) to the entity of its -1 group.
bool writeBack(resbuf* l) {
  // The -1 group decides which entity is written, so changing it in the list first redirects the
  // write to another entity. newReferences relies on this for copies.
  resbuf* name = mvl_entassoc(-1, l);
  if (!name) return false;
  MvlXdataTarget target{{name->resval.name[0], name->resval.name[1]}, l};
  return mvl_RXadd_xdata(&target) == 1;
}

bool hasExtendedData(const resbuf* l) {
  for (; l; l = l->next)
    if (l->restype == 1001) return true;
  return false;
}

// The state of one chain (an object's carrier and its extensions) in mvl_hand_calc_newref.
struct NewrefChain {
  resbuf* holder = nullptr;  // the first member list of the chain (with a mode)
  KvRbChain ownedHolder;     // the holder when it is no record's list
  // Set by any list of the chain that has MVLODEF data. Mode 1 repairs the group only when it is
  // set.
  bool definitionSeen = false;
  // Names of the ENT members over the whole chain, in list order, already turned into the copies'
  // names where there are copies. The chain is handed over to mvl_obj_repair_group.
  KvRbChain newMembers;
  // First part of the last entity name put into the views, so an entity with several MVVIT
  // applications in a row is entered once.
  std::string lastView;
  // Record the chain walk began with. Its lost-member flag decides whether BEHIND is set.
  MvlHandEntity* first = nullptr;
  const std::unordered_set<int64_t>* copies = nullptr;  // the names of the listed entities' copies
};

// Tells whose data the walk is in. Each 1001 group sets it anew. ENT and NEXT are reached only
// from inside member-list data, so the same words in other applications change nothing.
enum { kStateOther = 0, kStateBackRefs = 1, kStateMembers = 2, kStateEnt = 6, kStateNext = 10 };

// Rewrites the references of one list of the chain; the node of the extension named by NEXT
// goes into next (with a mode). False on a failure.
bool rewriteList(MvlHandList& list, MvlHandEntity* rec, resbuf* l, const MvlHandRefReq& req, NewrefChain& c,
                 resbuf** views, MvlHandNode** next) {
  const std::string def = applicationId("MVLODEF"), lis = applicationId("MVLOLIS"), ref = applicationId("MVLOREF");
  int state = kStateOther;
  KvDbDatabase* destination = list.destination;
  // The walk holds the predecessor so that an element can be unlinked. The first element of l is
  // therefore never examined or removed.
  for (resbuf* prev = l; prev && prev->next;) {
    resbuf* rb = prev->next;
    if (rb->restype == 1001) {
      const std::string app = rb->resval.str ? rb->resval.str : "";
      if (app == ref) {
        state = kStateBackRefs;
      } else if (app == def) {
        state = kStateOther;
        c.definitionSeen = true;
      } else if (app == lis) {
        state = kStateMembers;
        // Only the first member list of the chain becomes the holder. Lists of later extensions
        // add their members to c but do not replace it.
        if (req.mode && !c.holder) c.holder = l;
      } else {
        state = kStateOther;
        if ((req.flags & 0x0400) && app.compare(0, 5, "MVVIT") == 0) {
          resbuf* name = mvl_entassoc(-1, l);
          const std::string key = name ? std::to_string(name->resval.name[0]) : "";
          if (name && key != c.lastView) {
            if (!appendName(views, name->resval.name)) return false;
            c.lastView = key;
          }
        }
        if (req.stripPattern && kvutWcMatch(app.c_str(), req.stripPattern) == RTNORM) {
          // The application goes with its data; a record's pointers into it go too.
          if (rec->memberList == rb) rec->memberList = nullptr;
          if (rec->backReference == rb) rec->backReference = nullptr;
          // First the 1001 group goes, then everything up to the next 1001 or the end. prev does
          // not advance, so the following application is handled in the next round.
          removeAfter(prev);
          while (prev->next && prev->next->restype != 1001) removeAfter(prev);
          continue;
        }
      }
      prev = rb;
      continue;
    }
    // A 1000 string other than ENT and NEXT leaves the state alone, so handles after it still
    // count under the key before it.
    if (rb->restype == 1000 && rb->resval.str &&
        (state == kStateMembers || state == kStateEnt || state == kStateNext)) {
      if (std::strcmp(rb->resval.str, "ENT") == 0) state = kStateEnt;
      else if (std::strcmp(rb->resval.str, "NEXT") == 0) state = kStateNext;
      prev = rb;
      continue;
    }
    if (rb->restype != 1005 || !rb->resval.str) {
      prev = rb;
      continue;
    }
    kds_name name = {0, 0};
    // A handle that names nothing in the source is dropped from back references. Elsewhere it
    // becomes "0", which keeps the element and so the layout of the data around it.
    if (!resolveIn(list.source, rb->resval.str, name)) {
      if (state == kStateBackRefs) {
        removeAfter(prev);
        continue;
      }
      if (std::strcmp(rb->resval.str, "0") != 0 && !setText(rb, "0")) return false;
      prev = rb;
      continue;
    }
    MvlHandNode* node = nodeOf(list, name);
    if (!node && c.copies && c.copies->count(name[0])) {
      // The host's clone has made it name a copy already: it stays as it is.
      if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), name)) return false;
      prev = rb;
      continue;
    }
    if (!node) {
      // An entity outside the list cannot be confirmed as a referring object, so its back
      // reference goes. Member-list handles go as well when the record is flagged
      // kRecordKeptByOther; otherwise they stay and the entity counts as a member under its
      // present name.
      if (state == kStateBackRefs ||
          ((state == kStateMembers || state == kStateEnt || state == kStateNext) && (rec->flags & kRecordKeptByOther))) {
        removeAfter(prev);
        continue;
      }
      if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), name)) return false;
      prev = rb;
      continue;
    }
    MvlHandEntity* target = node->record;
    if (state == kStateEnt && (target->flags & 0x0002)) {
      // A member left out of the copy leaves the object.
      rec->flags |= kRecordLostMember;
      removeAfter(prev);
      continue;
    }
    // A member that has itself lost something passes the mark on to the object holding it,
    // provided its flag is already set at this point.
    if (state == kStateEnt && (target->flags & kRecordLostMember)) rec->flags |= kRecordLostMember;
    // The caller continues with this node, which keeps the carrier and its extensions in one
    // NewrefChain. Without a mode nothing is passed on and each list is rewritten by itself.
    if (state == kStateNext && req.mode) *next = node;
    kds_name member = {name[0], name[1]};
    // The new handle of an entity flagged 0x0002 is ignored unless it is "0". So a reference to a
    // left-out entity either keeps its text or is zeroed, but never takes any other new handle.
    if (target->newHandle && (!(target->flags & 0x0002) || std::strcmp(target->newHandle, "0") == 0)) {
      if (!setText(rb, target->newHandle)) return false;
      if (state == kStateEnt && req.mode) {
        if (target->newName[0] || target->newName[1]) {
          member[0] = target->newName[0];
          member[1] = target->newName[1];
        } else {
          // The record knows the copy's handle but not yet its name, so the name is looked up in
          // the destination. If that fails, member may still hold the source name.
          resolveIn(destination, target->newHandle, member);
        }
      }
    }
    if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), member)) return false;
    prev = rb;
  }
  return true;
}

// Sets the holder's BEHIND value to 1.
void setBehind(resbuf* holder) {
  // Changes the value only when the MVLODEF data has a BEHIND key directly followed by a 1070
  // group. Otherwise the list stays as it is.
  resbuf* head = applicationHead(holder, applicationId("MVLODEF"));
  resbuf* key = head ? mvl_xd_find_key(head, "BEHIND") : nullptr;
  if (key && key->next && key->next->restype == 1070) key->next->resval.i16 = 1;
}

// The outer loop starts a chain at each node not yet marked, and the inner loop follows NEXT.
// Repair and the writing of the holder wait until the chain ends, because they need the members of
// all its lists.
bool newReferences(MvlHandList& list, const MvlHandRefReq& req, int& result) {
  // The default takes the applications of the sibling modules ("MV*") and the object data, whose
  // names do not begin so.
  const std::string pattern = req.applicationPattern ? req.applicationPattern : "MV*," + objectApplications();
  const int16_t visit = newVisit(list);
  KvRbChain views;
  bool ok = true;
  kds_name owner = {0, 0};
  bool inRun = false, runWritten = false;
  std::unordered_set<int64_t> copies;
  // Gathered before any rewriting, so that rewriteList can recognise a handle that already names a
  // copy, whichever node the copy belongs to.
  for (MvlHandNode* n = list.first; n; n = n->next)
    if (n->record->newName[0]) copies.insert(n->record->newName[0]);
  for (MvlHandNode* n = list.first; ok && n; n = n->next) {
    if (n->mark == visit) continue;
    NewrefChain c;
    c.first = n->record;
    c.copies = &copies;
    for (MvlHandNode* cur = n; ok && cur;) {
      cur->mark = visit;
      MvlHandEntity* rec = cur->record;
      if (rec->flags & 0x0002) break;
      if ((req.flags & 0x0100) && !rec->memberList) break;
      resbuf* l = nullptr;
      KvRbChain owned;  // l when this pass fetched or copied it
      // Three sources for the list: fetched from the entity, copied from the kept list with flag
      // 0x0010 so that the kept one stays untouched, or the kept list itself, which is then
      // changed in place.
      if (!rec->keptList || (rec->flags & kRecordByName)) {
        kds_name name = {rec->name[0], rec->name[1]};
        if (rec->flags & kRecordByName) {
          if (!(rec->newName[0] || rec->newName[1])) resolveNewName(list, rec);
          name[0] = rec->newName[0];
          name[1] = rec->newName[1];
        }
        owned.reset((name[0] || name[1]) ? fetchWith(name, pattern.c_str()) : nullptr);
        l = owned.get();
        if (!l) break;  // no copy, or an entity that cannot be read: nothing to rewrite
      } else if (req.flags & 0x0010) {
        owned.reset(kvutCopyChain(rec->keptList));
        l = owned.get();
        if (!l) return false;
      } else {
        l = rec->keptList;
      }
      // The -1 and 5 groups are turned to the copy, so that a later writeBack reaches the copy and
      // not the source entity. Lists fetched by name came from the copy and need no change.
      if (rec->newHandle && !(rec->flags & kRecordByName)) {
        resbuf* nameRb = mvl_entassoc(-1, l);
        resbuf* handleRb = mvl_entassoc(5, l);
        if (nameRb && (rec->newName[0] || rec->newName[1])) {
          nameRb->resval.name[0] = rec->newName[0];
          nameRb->resval.name[1] = rec->newName[1];
        }
        if (handleRb && !setText(handleRb, rec->newHandle)) ok = false;
      }
      MvlHandNode* next = nullptr;
      const bool wasHolder = c.holder != nullptr;
      ok = ok && rewriteList(list, rec, l, req, c, views.inout(), &next);
      const bool isHolder = !wasHolder && c.holder == l;
      // owned would be released at the end of this pass, while the holder is needed after the
      // loop. For a kept list owned is empty and the record remains the owner.
      if (isHolder) c.ownedHolder = std::move(owned);
      // The holder is left out here and written after the loop, when repair and BEHIND have been
      // applied.
      if (ok && (req.flags & 0x0200) && !isHolder && hasExtendedData(l)) {
        // A run of attributes or vertices is shown again through its main entity at its end.
        const std::string type = typeOf(l);
        if (type == "ATTRIB" || type == "VERTEX") {
          inRun = true;
          runWritten = true;
        } else if (type != "SEQEND") {
          // Remembers the last entity outside a run. If INSERT, ATTRIB, ATTRIB and SEQEND all
          // carry extended data, owner stays on the INSERT, which is updated once at SEQEND.
          if (resbuf* nm = mvl_entassoc(-1, l)) {
            owner[0] = nm->resval.name[0];
            owner[1] = nm->resval.name[1];
          }
        }
        writeBack(l);
        if (type == "SEQEND" && inRun && runWritten) kvdbEntUpd(owner);
        if (type == "SEQEND") inRun = runWritten = false;
      }
      // A node already marked in this visit ends the chain, so NEXT references that form a ring
      // cannot loop.
      cur = next && next->mark != visit ? next : nullptr;
    }
    if (c.holder) {
      if (ok && req.mode == 1 && c.definitionSeen) {
        // A group that cannot be repaired leaves the references rewritten all the same.
        mvl_obj_repair_group(c.holder, c.newMembers.release());
      } else if (ok && req.mode == 2) {
        mvl_obj_refresh_complex(c.holder);
      }
      // This comes after the repair and before the write, so the new BEHIND value goes out with
      // the holder.
      if (c.first->flags & kRecordLostMember) setBehind(c.holder);
      if (ok && (req.flags & 0x0200)) writeBack(c.holder);
    }
  }
  result = 1;
  // With flag 0x0400 the result also depends on the correction of the collected views. Without
  // views it stays 1.
  if (ok && (req.flags & 0x0400) && views) result = mvv_mvv_correct_instances(views.get(), 0) ? 1 : 0;
  return ok;
}

}  // namespace hand_detail

// Answers 0 for null arguments, failures and lack of memory. Kept lists rewritten in place before
// the failure keep their changes. The catch stops exceptions from leaving the C interface.
extern "C" int mvl_hand_calc_newref(MvlHandList* list, MvlHandRefReq* request) {
  if (!list || !request) return 0;
  try {
    int result = 0;
    return newReferences(*list, *request, result) ? result : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace hand_detail {

// The handle an object is known by after a copy: its copy's, else its own.
const char* objectHandle(const MvlHandEntity* r) { return r->newHandle ? r->newHandle : r->handle; }

// The record of a listed entity named by a handle; null when it resolves to nothing listed.
MvlHandEntity* listedRecord(MvlHandList& list, const char* handle) {
  kds_name name = {0, 0};
  if (!resolveIn(list.source, handle, name)) return nullptr;
  MvlHandNode* n = nodeOf(list, name);
  return n ? n->record : nullptr;
}

// The ENT key of a member-list application, or null.
resbuf* entKey(resbuf* memberList) {
  resbuf* key = nullptr;
  // forEachData keeps running after a hit, so the test on key is what makes the first ENT win.
  forEachData(memberList, [&](resbuf* rb) {
    if (!key && rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0) key = rb;
  });
  return key;
}

// Inserts (1005 . handle) right after the element. False without memory.
bool insertHandleAfter(resbuf* at, const char* handle) {
  // The new handle comes before those already there: inserting 2C after the key of ENT, 2A, 2B
  // gives ENT, 2C, 2A, 2B.
  resbuf* rb = kvutBuildList(1005, handle, 0);
  if (!rb) return false;
  rb->next = at->next;
  at->next = rb;
  return true;
}

// Removes the first 1005 of the handle from the application's data; false when there is none.
bool removeHandle(resbuf* head, const char* handle) {
  // Handles are compared as text, with no lookup in a database. The next 1001 group ends the
  // search, so other applications' handles are not touched.
  for (resbuf* prev = head; prev && prev->next && prev->next->restype != 1001; prev = prev->next) {
    resbuf* rb = prev->next;
    if (rb->restype == 1005 && rb->resval.str && std::strcmp(rb->resval.str, handle) == 0) {
      removeAfter(prev);
      return true;
    }
  }
  return false;
}

// Writes the record's back references to its entity (the whole kept list when there is one).
bool writeRecord(MvlHandEntity* r) {
  if (r->keptList) return writeBack(r->keptList);
  // A record with neither a kept list nor a back reference has nothing to write and counts as
  // success.
  if (!r->backReference) return true;
  MvlXdataTarget target{{r->name[0], r->name[1]}, r->backReference};
  return mvl_RXadd_xdata(&target) == 1;
}

// Gives the record a back-reference head when it has none.
bool ensureBackReference(MvlHandEntity* r) {
  if (r->backReference) return true;
  KvRbChain head(kvutBuildList(1001, applicationId("MVLOREF").c_str(), 0));
  if (!head) return false;
  if (!r->keptList) {
    r->backReference = head.release();  // owned by the record
    return true;
  }
  // The head becomes part of the kept list and is owned by it. The list needs a -3 group before
  // its first 1001 group, so one is added if the scan finds none: (-1)(0)(5) becomes
  // (-1)(0)(5)(-3)(1001 . MVLOREF).
  resbuf* tail = r->keptList;
  bool marker = tail->restype == -3;
  while (tail->next) {
    tail = tail->next;
    marker = marker || tail->restype == -3;
  }
  if (!marker) {
    resbuf* m = kvutBuildList(-3, 0);
    if (!m) return false;
    tail->next = m;
    tail = m;
  }
  r->backReference = head.get();
  tail->next = head.release();
  return true;
}


// The references in first are rewritten to the copies, then each object's handle is entered in the
// back references of its members in second. Last, repeated back references are removed and the
// records written.
bool reassign(MvlHandList& first, MvlHandList& second, MvlHandEntity* objects) {
  MvlHandRefReq req;
  req.mode = 1;
  req.flags = 0x0100;
  if (!mvl_hand_calc_newref(&first, &req)) return false;
  for (MvlHandEntity* o = objects; o; o = o->nextObject) {
    // A fresh value per object lets a member belong to several objects but only once to each. It
    // overwrites the work field of the members met.
    const int32_t pass = newVisit(second);
    const std::string handle = objectHandle(o);
    bool ok = true;
    forChain(o, [&](MvlHandEntity* e) {
      resbuf* head = e->memberList;
      bool in = false;
      for (resbuf* prev = head; ok && prev && prev->next && prev->next->restype != 1001;) {
        resbuf* rb = prev->next;
        if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0;
        MvlHandEntity* m = in && rb->restype == 1005 ? listedRecord(second, rb->resval.str) : nullptr;
        // Handles outside ENT and members not listed in second are passed over and stay in the
        // list.
        if (!m) {
          prev = rb;
          continue;
        }
        if (m->work == pass) {
          removeAfter(prev);  // listed twice in one object
          continue;
        }
        m->work = pass;
        ok = ensureBackReference(m) && insertHandleAfter(m->backReference, handle.c_str());
        prev = rb;
      }
    });
    if (!ok) return false;
    // The lists of the whole chain are written, since repeated members may have been taken out of
    // any of them.
    forChain(o, [&](MvlHandEntity* e) {
      if (e->keptList) writeBack(e->keptList);
    });
  }
  for (MvlHandNode* n = second.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    std::vector<std::string> seen;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      // Only handles that resolve to an entity of first are checked for repeats: 2A, 2B, 2A
      // becomes 2A, 2B. Other handles stay, even when repeated.
      if (rb->restype == 1005 && rb->resval.str && listedRecord(first, rb->resval.str)) {
        if (std::find(seen.begin(), seen.end(), rb->resval.str) != seen.end()) {
          removeAfter(prev);
          continue;
        }
        seen.emplace_back(rb->resval.str);
      }
      prev = rb;
    }
    writeRecord(r);
  }
  return true;
}

// The referring objects of the member's back references, in the second list.
template <class F>
int forReferringObjects(MvlHandList& list, MvlHandList& second, const kds_name member, bool mustBeListed, F f) {
  MvlHandNode* node = nodeOf(list, member);
  // The callers differ here: for adding, an unlisted member is a failure; for removing, there is
  // nothing to do and that counts as success.
  if (!node) return mustBeListed ? 0 : 1;
  for (const std::string& h : backReferenceHandles(node->record)) {
    kds_name name = {0, 0};
    // A failure stops at once, and objects already handled by f keep their changes.
    if (!resolveIn(list.source, h.c_str(), name)) return 0;
    MvlHandNode* o = nodeOf(second, name);
    if (!o) continue;  // an object outside the second list
    if (!o->record->memberList) return 0;
    if (!f(o->record)) return 0;
  }
  return 1;
}

bool clearBackReferences(MvlHandList& list, MvlHandEntity* objects) {
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    // newHandle serves here as a row of flags, one character per back reference in list order.
    // With references 2A and 2B it starts as "00"; if only object 2A lists the member it becomes
    // "10", and the last loop drops 2B. Any earlier new handle is lost.
    const std::string zeros(backReferenceHandles(r).size(), '0');
    char* text = mvl_strdup(zeros.c_str());
    if (!text) return false;
    mvl_free(r->newHandle);
    r->newHandle = text;
  }
  for (MvlHandEntity* o = objects; o; o = o->nextObject) {
    // Back references name the object itself, so its own handle is compared even when the member
    // is listed on one of its extensions.
    const std::string holder = o->handle;
    bool ok = true;
    forChain(o, [&](MvlHandEntity* e) {
      bool in = false;
      for (resbuf* prev = e->memberList; ok && prev && prev->next && prev->next->restype != 1001;) {
        resbuf* rb = prev->next;
        if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0;
        if (!in || rb->restype != 1005) {
          prev = rb;
          continue;
        }
        MvlHandEntity* m = listedRecord(list, rb->resval.str);
        if (m && m->backReference && m->newHandle) {
          const std::vector<std::string> refs = backReferenceHandles(m);
          // There is no stop at the first hit, so a handle entered twice is confirmed in both
          // places.
          for (size_t i = 0; i < refs.size(); ++i)
            if (refs[i] == holder && i < std::strlen(m->newHandle)) m->newHandle[i] = '1';
          prev = rb;
          continue;
        }
        // The member names no listed entity with a back reference, so it leaves the object. The
        // record is marked with "e" in newHandle; this function does not write the changed member
        // list.
        removeAfter(prev);
        char* e_text = mvl_strdup("e");
        if (!e_text) {
          ok = false;
          break;
        }
        mvl_free(e->newHandle);
        e->newHandle = e_text;
      }
    });
    if (!ok) return false;
  }
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference || !r->newHandle) continue;
    bool lost = false;
    size_t i = 0;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      if (rb->restype == 1005) {
        const bool confirmed = i < std::strlen(r->newHandle) && r->newHandle[i] == '1';
        // i counts the references as they stood when the flags were set, so it advances for
        // removed ones too. Otherwise later flags would be read for the wrong handle.
        ++i;
        if (!confirmed) {
          removeAfter(prev);
          lost = true;
          continue;
        }
      }
      prev = rb;
    }
    if (lost) writeRecord(r);
  }
  return true;
}

// The stored size of an entity list's extended data (from its first 1001 group).
int32_t dataSize(resbuf* l) {
  while (l && l->restype != 1001) l = l->next;
  int32_t size = 0;
  mvl_hand_xdsize(l, &size);
  return size;
}

// Rounds down for negative a as well, where plain division rounds towards zero: -10 by 9 gives
// -(18 / 9) = -2, not -1. b must be positive.
int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Works in bytes, at 9 per member handle. carrier->work must already hold the additional bytes.
// *extensions must be null or a valid list, since new links are put in front of it.
bool estimate(MvlHandEntity* carrier, MvlHandEntityListLink** extensions) {
  const int32_t size = dataSize(carrier->keptList);
  const int32_t count = static_cast<int32_t>(handlesAfter(carrier->memberList, "ENT").size());
  int32_t over = 9 * (count - 100) + carrier->work;
  const int32_t base = size - 9 * (count - 100);
  // Takes off what the carrier can hold, in whole handles. With 1500 members, size 13700 and work
  // 2700, over is 15300 and base 1100; the sum 16400 is above 16320, so 9 * 1691 = 15219 comes off
  // and 81 bytes remain.
  if (base + over > 16320) over -= 9 * floorDiv(16320 - base, 9);
  // Existing extensions take what fits up to 13500. One of size 13450 has room for 5 handles, so
  // 81 becomes 36 and one new extension is made below. One already above 13500 has negative room
  // and increases over.
  for (MvlHandEntity* e = carrier->nextExtension; e && over > 0; e = e->nextExtension)
    over -= 9 * floorDiv(13500 - dataSize(e->keptList), 9);
  while (over > 0) {
    auto* link = static_cast<MvlHandEntityListLink*>(mvl_malloc(sizeof(MvlHandEntityListLink)));
    resbuf* def = nullptr;
    // On failure only the unfinished link is released. Links added in earlier rounds stay in
    // *extensions for the caller.
    if (!link || !mvl_hand_defextent(nullptr, &def)) {
      mvl_free(link);
      return false;
    }
    link->list = def;
    link->next = *extensions;
    *extensions = link;
    over -= 13500;
  }
  return true;
}

}  // namespace hand_detail

extern "C" int mvl_hand_reassign(MvlHandList* first, MvlHandList* second, MvlHandEntity* objects) {
  if (!first || !second) return 0;
  try {
    return reassign(*first, *second, objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Follows the NEXT handles in the member lists and records the order in the nextExtension fields
// of the records. A node without a record makes the whole call fail.
extern "C" int mvl_hand_create_reflist(MvlHandList* list, MvlHandEntity** cell) {
  if (cell) *cell = nullptr;
  if (!list) return 0;
  const int16_t visit = newVisit(*list);
  for (MvlHandNode* n = list->first; n; n = n->next) {
    if (!n->record) return 0;
    if (n->mark == visit || !n->record->memberList) continue;
    n->mark = visit;
    MvlHandEntity* prev = n->record;
    // The old link is cleared first, so a chain that has become shorter does not keep its former
    // tail.
    prev->nextExtension = nullptr;
    for (;;) {
      resbuf* next = valueAfter(prev->memberList, "NEXT");
      kds_name name = {0, 0};
      if (!next || next->restype != 1005 || !resolveIn(list->source, next->resval.str, name)) break;
      MvlHandNode* en = nodeOf(*list, name);
      // A marked node already belongs to a chain, this one included. Stopping here prevents rings
      // and keeps a record from being linked twice.
      if (!en || en->mark == visit) break;
      en->mark = visit;
      en->record->nextExtension = nullptr;
      prev->nextExtension = en->record;
      prev = en->record;
    }
  }
  return 1;
}

extern "C" int mvl_hand_addobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member) {
  if (!list || !second || !handle || !member) return 0;
  try {
    return forReferringObjects(*list, *second, member, true, [&](MvlHandEntity* o) {
      // An object without an ENT key makes the call fail. The handle is inserted in the list in
      // memory; nothing is written to the entity here.
      resbuf* key = entKey(o->memberList);
      return key && insertHandleAfter(key, handle);
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_delobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member) {
  if (!list || !second || !handle || !member) return 0;
  try {
    return forReferringObjects(*list, *second, member, false, [&](MvlHandEntity* o) {
      if (removeHandle(o->memberList, handle)) return true;
      // Not on the object itself: on one of its extensions.
      MvlHandEntity* cur = o;
      // The walk ends when NEXT leads nowhere or back to o. The counter also bounds rings that do
      // not pass through o.
      for (int guard = 0; guard < 100000; ++guard) {
        resbuf* next = valueAfter(cur->memberList, "NEXT");
        MvlHandEntity* ext = next && next->restype == 1005 ? listedRecord(*second, next->resval.str) : nullptr;
        if (!ext || !ext->memberList || ext == o) break;
        if (removeHandle(ext->memberList, handle)) break;
        cur = ext;
      }
      // A handle found nowhere in the chain also counts as success, so the remaining referring
      // objects are still handled.
      return true;
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_clear_mvloref(MvlHandList* list, MvlHandEntity* objects) {
  if (!list) return 0;
  try {
    return clearBackReferences(*list, objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_test_mvloref(MvlHandList* list) {
  if (!list) return 1;
  for (MvlHandNode* n = list->first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    bool removed = false;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      // The reference goes when its handle does not resolve or names an entity outside the list.
      // Being listed is enough; whether that object really holds the member is not checked here.
      if (rb->restype == 1005 && !listedRecord(*list, rb->resval.str)) {
        removeAfter(prev);
        removed = true;
        continue;
      }
      prev = rb;
    }
    if (removed) {
      // The data written starts at the back-reference head, not at the start of a kept list, and
      // the entity is named by the record.
      MvlXdataTarget target{{r->name[0], r->name[1]}, r->backReference};
      mvl_RXadd_xdata(&target);
    }
  }
  return 1;
}

// The carrier must have a member list, because its ENT handles are counted, and its nextExtension
// links must be set for existing extensions to be used.
extern "C" int mvl_hand_objext_estimate(MvlHandList* list, MvlHandEntity* carrier, MvlHandEntityListLink** extensions) {
  if (!list || !carrier || !extensions || !carrier->memberList) return 0;
  try {
    return estimate(carrier, extensions) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
