// Object extensions of handle lists: the members of a carrier spread over extension entities, and
// an entity's own reference cleared.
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

// Unlinks and releases the element from the application's data; false when it is not there.
bool removeElement(resbuf* head, resbuf* element) {
  for (resbuf* prev = head; prev && prev->next; prev = prev->next)
    if (prev->next == element) {
      removeAfter(prev);
      return true;
    }
  return false;
}

// Points the record's NEXT key at the handle, adding "{" "NEXT" handle "}" when it has none.
bool setNext(MvlHandEntity* r, const char* handle) {
  resbuf* value = valueAfter(r->memberList, "NEXT");
  if (value && value->restype == 1005) return setText(value, handle);
  if (value) {
    // A NEXT key without its handle: the handle goes right after the key.
    for (resbuf* rb = r->memberList->next; rb && rb->restype != 1001; rb = rb->next)
      if (rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, "NEXT") == 0) return insertHandleAfter(rb, handle);
  }
  resbuf* last = r->memberList;
  while (last->next && last->next->restype != 1001) last = last->next;
  resbuf* add = kvutBuildList(1002, "{", 1000, "NEXT", 1005, handle, 1002, "}", 0);
  if (!add) return false;
  resbuf* tail = add;
  while (tail->next) tail = tail->next;
  tail->next = last->next;
  last->next = add;
  return true;
}

// A new extension entity: the one named in the cell (the cell then names the entity after it),
// else a point made for the purpose. Listed, erased and given its own handle as MYREF.
MvlHandEntity* newExtension(MvlHandList& list, int64_t* cell) {
  kds_name name = {0, 0};
  if (cell && (cell[0] || cell[1])) {
    name[0] = cell[0];
    name[1] = cell[1];
    kds_name after = {0, 0};
    if (kvdbEntNext(name, after) != RTNORM) after[0] = after[1] = 0;
    cell[0] = after[0];
    cell[1] = after[1];
  } else {
    KvRbChain def;
    // The drawing may not know the applications of the new point's data yet.
    char id[32];
    if (!mvl_xdata_appidname("MVLOLIS", "13", 1, id) || !mvl_xdata_appidname("MVLOENT", "13", 1, id)) return nullptr;
    if (!mvl_hand_defextent(nullptr, def.out())) return nullptr;
    const int made = kvdbEntMake(def.get());
    def.reset();
    if (made != RTNORM || kvdbEntLast(name) != RTNORM) return nullptr;
  }
  MvlHandAddReq add;
  add.name[0] = name[0];
  add.name[1] = name[1];
  add.flags = MVL_HAND_ANY_ERASED;
  if (!mvl_hand_add(&list, &add)) return nullptr;
  MvlHandEntity* r = mvl_hand_getentenam(&list, name);
  if (!r || !r->memberList) return nullptr;
  mvl_entdel(name);
  resbuf* own = mvl_xd_find_key(applicationOf(r, "MVLOENT"), "MYREF");
  if (own && own->next && own->next->restype == 1005 && !setText(own->next, r->handle)) return nullptr;
  return r;
}

bool spreadMembers(MvlHandList& list, MvlHandEntity* carrier, int64_t* cell, int flags) {
  const int32_t size = dataSize(carrier->keptList);
  std::vector<resbuf*> handles = handlesAfter(carrier->memberList, "ENT");
  const int32_t count = static_cast<int32_t>(handles.size());
  const int32_t fits = size <= 16320 ? count : count - floorDiv(size - 16312, 9);
  const int32_t keep = std::max(0, std::min(fits, 100));
  std::vector<std::string> excess;
  for (int32_t i = keep; i < count; ++i) {
    excess.emplace_back(handles[static_cast<size_t>(i)]->resval.str);
    removeElement(carrier->memberList, handles[static_cast<size_t>(i)]);
  }
  size_t moved = 0;
  MvlHandEntity* cur = carrier;
  for (int guard = 0; moved < excess.size() && guard < 100000; ++guard) {
    MvlHandEntity* ext = cur->nextExtension;
    if (!ext) {
      ext = newExtension(list, cell);
      if (!ext || ext == carrier) return false;
      ext->nextExtension = nullptr;
      cur->nextExtension = ext;
    }
    resbuf* at = entKey(ext->memberList);
    if (!at) return false;
    int32_t extSize = dataSize(ext->keptList);
    // In their order, at the head of the extension's members, as long as the data fit.
    while (moved < excess.size() && extSize + 9 <= 13500) {
      if (!insertHandleAfter(at, excess[moved].c_str())) return false;
      at = at->next;
      ++moved;
      extSize += 9;
    }
    if (!setNext(cur, ext->handle)) return false;
    cur = ext;
  }
  if (flags & 0x0200) forChain(carrier, [](MvlHandEntity* e) {
      if (e->keptList) writeBack(e->keptList);
    });
  return moved == excess.size();
}

}  // namespace hand_detail

extern "C" int mvl_hand_objext_modify(MvlHandList* list, MvlHandEntity* carrier, kds_name extension, int flags) {
  if (!list || !carrier || !carrier->memberList) return 0;
  try {
    return spreadMembers(*list, carrier, extension, flags) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace hand_detail {

// Sets MYREF of the entity's MVLOENT data to the text and writes the data back. False when the
// entity has no such data or the write fails.
bool setOwnReference(const kds_name name, const char* text) {
  if (!name || !text) return false;
  KvRbChain apps(kvutBuildList(RTSTR, applicationId("MVLOENT").c_str(), 0));
  if (!apps) return false;
  KvRbChain l(kvdbEntGetX(name, apps.get()));
  apps.reset();
  resbuf* head = applicationHead(l.get(), applicationId("MVLOENT"));
  resbuf* key = head ? mvl_xd_find_key(head, "MYREF") : nullptr;
  bool ok = false;
  if (key && key->next && key->next->restype == 1005) {
    if (setText(key->next, text)) {
      MvlXdataTarget target{{name[0], name[1]}, l.get()};
      ok = mvl_RXadd_xdata(&target) == 1;
    }
  }
  return ok;
}

}  // namespace hand_detail

extern "C" int mvl_obj_clear_myref(const kds_name name) { return setOwnReference(name, "0") ? 1 : 0; }
