// Handle update after a block reference is replaced (the script function: hand_update_script.cpp).
#include "korvm/objects/hand_update.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_files.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_list_detail.h"
#include "mavren/mvl_heap.h"

using namespace hand_detail;

namespace {

const char* textOf(resbuf* list, int code) {
  resbuf* rb = mvl_entassoc(code, list);
  return rb && rb->resval.str ? rb->resval.str : nullptr;
}

// A copy of the old reference's list naming the new block.
resbuf* renamedCopy(resbuf* oldList, const char* block) {
  KvRbChain copy(mvl_copylist(oldList, nullptr));
  resbuf* name = copy ? mvl_entassoc(2, copy.get()) : nullptr;
  if (!name) return nullptr;
  char* text = mvl_strdup(block);
  if (!text) return nullptr;
  mvl_free(name->resval.str);
  name->resval.str = text;
  return copy.release();
}

// The lists of the handle list: the old reference's (renamed) first, then, for a named block,
// every other reference of it fetched with all its extended data.
bool gatherLists(MvlHandUpdateReq& r, const char* block, std::vector<KvRbChain>& lists) {
  resbuf* first = renamedCopy(r.oldList, block);
  if (!first) return false;
  lists.emplace_back(first);
  if (block[0] == '*') return true;
  KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", 2, block, RTNONE));
  if (!filter) return false;
  MvlSsgetRequest select;
  select.mode = "_X";
  select.filter = filter.get();
  // Every reference of the block, also one on a layer the layer module holds unavailable (its
  // deletion unlocks the layer for the time): with a mode, this bit keeps the layer filter out.
  select.flags = MVL_SSGET_INTERACTIVE_LAYERS;
  const int st = mvl_ssget(&select);
  if (st == MVL_SSGET_NOTHING) return true;
  if (st != MVL_SSGET_SELECTED) return false;
  struct SetGuard {
    kds_name ss;
    ~SetGuard() { mvl_ssfree(ss); }
  } guard{{select.result[0], select.result[1]}};
  kds_name member;
  for (int32_t i = 0; kvedSSName(select.result, i, member) == RTNORM; ++i) {
    if (mvl_same_name(member, r.newName)) continue;
    resbuf* list = fetchWith(member, "*");
    if (!list) return false;
    lists.emplace_back(list);
  }
  return true;
}

// The block that holds the entity (model space, a layout's sheet); null when it cannot be read.
KvDbObjectId spaceOf(const kds_name name) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return KvDbObjectId();
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
  return e ? e->blockId() : KvDbObjectId();
}

// The insertion makes the new reference in the current space: one that replaces a reference of
// another space (a layout's while model space is current, or the other way round) moves there,
// with its attributes, handle and data. False when it cannot.
bool moveIntoSpace(const kds_name made, KvDbObjectId space) {
  const KvDbObjectId now = spaceOf(made);
  if (now.isNull()) return false;
  if (now == space) return true;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, made) != Kv::eOk) return false;
  KvDbObjectPointer<KvDbBlockTableRecord> target(space, KvDb::kForWrite);
  return target && target->assumeOwnershipOf({id}) == Kv::eOk;
}

// Inserts the reference of the record again, in the user system set to the old reference and
// in the old reference's space, with its attributes; the old reference stays until every
// reference has its new one. made: the new reference (none is left on a failure).
bool insertAgain(MvlHandEntity* record, resbuf* oldList, kds_name made) {
  const KvDbObjectId space = spaceOf(record->name);
  if (space.isNull()) return false;
  if (kvedCommand(RTSTR, "_.UCS", RTSTR, "_OB", RTENAME, record->name, RTNONE) != RTNORM) return false;
  mvl_al_att* attributes = nullptr;
  struct AttGuard {
    mvl_al_att** head;
    ~AttGuard() { mvl_al_att_free(head); }
  } attGuard{&attributes};
  if (mvl_al_al(record->name, &attributes, 2) != 1) return false;

  // The user system is the old reference's own: its placement there is the origin without
  // rotation (its group 10 and 50 are of the world and its plane, not of this system).
  double angbase = 0;
  mvl_getvar_real("ANGBASE", &angbase);
  mvl_alblock_req insert = *mvl_alblock_template();
  insert.ask_ins = 0;
  insert.ins[0] = insert.ins[1] = insert.ins[2] = 0;
  insert.rotation = -angbase;
  insert.block = textOf(oldList, 2);
  insert.lay = textOf(oldList, 8);
  insert.scale[0] = mvl_group_real(oldList, 41, 1.0);
  insert.scale[1] = mvl_group_real(oldList, 42, 1.0);
  insert.scale[2] = mvl_group_real(oldList, 43, 1.0);
  if (resbuf* colour = mvl_entassoc(62, oldList)) insert.col = colour->resval.i16;
  insert.ltyp = textOf(oldList, 6);
  resbuf* weight = mvl_entassoc(370, oldList);
  insert.lweight = weight ? weight->resval.i16 : -1;
  insert.atts = attributes;
  if (!insert.block) return false;
  kds_name before = {0, 0};
  kvdbEntLast(before);
  int16_t changed = 0;
  if (mvl_alblock(&insert, &changed) != 1) return false;
  if (kvdbEntLast(made) != RTNORM || mvl_same_name(made, before)) return false;
  if (moveIntoSpace(made, space)) return true;
  mvl_entdel(made);
  return false;
}

// The references inserted again, with what became of their old ones; on a failure everything
// goes back as it was: the new references deleted, the old ones restored, the extended data the
// write-back changed written as it was.
struct Replacements {
  struct Entry {
    MvlHandEntity* record;
    kds_name old;
    kds_name made;
    bool oldDeleted;
  };
  std::vector<Entry> entries;
  std::vector<KvRbChain> dataBefore;  // the listed entities' lists before the write-back
  bool done = false;

  ~Replacements() {
    if (done) return;
    for (KvRbChain& l : dataBefore) writeBack(l.get());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      mvl_entdel(it->made);
      if (it->oldDeleted) mvl_entdel(it->old);
    }
  }
};

// Every other reference inserted again first; only then are the old ones deleted, each named in
// the set of the replaced and its new one in the set of the made.
bool replaceOthers(std::vector<KvRbChain>& lists, MvlHandList* list, MvlHandUpdateReq& r, Replacements& done) {
  std::vector<std::pair<MvlHandEntity*, resbuf*>> others;
  for (KvRbChain& oldList : lists) {
    resbuf* name = mvl_entassoc(-1, oldList.get());
    MvlHandEntity* record = name ? mvl_hand_getentenam(list, name->resval.name) : nullptr;
    if (!record) return false;
    if (mvl_same_name(record->name, r.oldName)) {
      const char* handle = textOf(r.newList, 5);
      char* text = handle ? mvl_strdup(handle) : nullptr;
      if (!text) return false;
      mvl_free(record->newHandle);
      record->newHandle = text;
      record->newName[0] = r.newName[0];
      record->newName[1] = r.newName[1];
      continue;
    }
    others.emplace_back(record, oldList.get());
  }
  for (auto& [record, oldList] : others) {
    Replacements::Entry entry{record, {record->name[0], record->name[1]}, {0, 0}, false};
    if (!insertAgain(record, oldList, entry.made)) return false;
    done.entries.push_back(entry);
  }
  kds_name same = {0, 0};
  for (Replacements::Entry& e : done.entries) {
    // The host keeps no erased entity out of a set: the old name goes in while it still exists.
    if (kvedSSAdd(e.old, r.replaced, same) != RTNORM) return false;
    if (mvl_entdel(e.old) != RTNORM) return false;
    e.oldDeleted = true;
    KvRbChain madeList(mvl_entget(e.made));
    const char* handle = madeList ? textOf(madeList.get(), 5) : nullptr;
    char* text = handle ? mvl_strdup(handle) : nullptr;
    if (!text) return false;
    mvl_free(e.record->newHandle);
    e.record->newHandle = text;
    e.record->newName[0] = e.made[0];
    e.record->newName[1] = e.made[1];
    if (kvedSSAdd(e.made, r.made, same) != RTNORM) return false;
  }
  return true;
}

// Adds the entities that the back references of a record name and that are not listed yet.
bool addReferenced(MvlHandList* list, MvlHandEntity* record) {
  std::vector<std::string> handles;
  for (resbuf* l : {record->keptList, record->keptList ? nullptr : record->backReference})
    for (resbuf* rb = l; rb; rb = rb->next)
      if (rb->restype == 1005 && rb->resval.str) handles.emplace_back(rb->resval.str);
  for (const std::string& h : handles) {
    kds_name name = {0, 0};
    if (!resolveIn(nullptr, h.c_str(), name) || mvl_hand_getentenam(list, name)) continue;
    MvlHandAddReq add;
    add.name[0] = name[0];
    add.name[1] = name[1];
    add.flags = MVL_HAND_ANY_ERASED;
    if (!mvl_hand_add(list, &add)) return false;
  }
  return true;
}

// Whether the record is of a reference this update replaced (by name: records may move as the
// list grows).
bool replacedByThis(const Replacements& replaced, const MvlHandEntity* record) {
  for (const Replacements::Entry& e : replaced.entries)
    if (mvl_same_name(e.old, record->name)) return true;
  return false;
}

bool update(MvlHandUpdateReq& r) {
  const char* block = textOf(r.newList, 2);
  if (!block) return false;
  std::vector<KvRbChain> lists;
  if (!gatherLists(r, block, lists)) return false;
  std::vector<MvlHandEntityListLink> links(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) {
    links[i].list = lists[i].get();
    links[i].next = i + 1 < lists.size() ? &links[i + 1] : nullptr;
  }
  MvlHandCreateReq create;
  create.lists = links.data();
  create.poolHint = static_cast<int32_t>(lists.size());
  std::unique_ptr<MvlHandList, void (*)(MvlHandList*)> list(mvl_hand_create(&create),
                                                            [](MvlHandList* l) { mvl_hand_free(l, 0); });
  if (!list) return false;

  // Host sets of the caller's, not recorded in the registry: the end of the save level keeps them.
  if (kvedSSAdd(nullptr, nullptr, r.replaced) != RTNORM || kvedSSAdd(nullptr, nullptr, r.made) != RTNORM) return false;
  // All or nothing: a failure from here on puts every reference and binding back.
  Replacements replaced;
  if (!replaceOthers(lists, list.get(), r, replaced)) return false;

  MvlHandEntity* objects = nullptr;
  if (!mvl_hand_getobj(list.get(), 0, &objects)) return false;
  for (MvlHandEntity* o = objects; o; o = o->nextObject)
    for (MvlHandEntity* e = o; e; e = e->nextExtension) {
      char* own = e->handle ? mvl_strdup(e->handle) : nullptr;
      if (!own) return false;
      mvl_free(e->newHandle);
      e->newHandle = own;
      e->newName[0] = e->name[0];
      e->newName[1] = e->name[1];
    }
  for (int32_t i = 0; i < mvl_hand_length(list.get()); ++i) {
    MvlHandEntity* record = mvl_hand_getentnr(list.get(), i);
    if (record && !record->memberList && !addReferenced(list.get(), record)) return false;
  }
  // What the write-back may change, kept to be written again should it fail half-way.
  // (Carriers are kept erased: their kept lists hold their data.)
  for (int32_t i = 0; i < mvl_hand_length(list.get()); ++i) {
    MvlHandEntity* record = mvl_hand_getentnr(list.get(), i);
    if (!record || replacedByThis(replaced, record)) continue;
    resbuf* before = record->keptList ? kvutCopyChain(record->keptList) : fetchWith(record->name, "*");
    if (before) replaced.dataBefore.emplace_back(before);
  }
  if (resbuf* before = fetchWith(r.newName, "*")) replaced.dataBefore.emplace_back(before);
  MvlHandRefReq newref;
  newref.mode = 1;
  newref.flags = 0x0200;
  replaced.done = mvl_hand_calc_newref(list.get(), &newref) != 0;
  return replaced.done;
}

}  // namespace

extern "C" int mvl_handupdate(MvlHandUpdateReq* request) {
  if (!request || !request->oldList || !request->newList) return 0;
  // A save level: the user system, set to each reference in turn, comes back afterwards.
  if (mvl_saveex(0, nullptr) != 1) return 0;
  int done = 0;
  try {
    done = update(*request);
  } catch (const std::bad_alloc&) {
    done = 0;
  }
  mvl_unsave(done ? 0 : 2);
  if (!done) {
    for (int64_t* set : {request->replaced, request->made})
      if (set[0] || set[1]) kvedSSFree(set);
    request->replaced[0] = request->replaced[1] = request->made[0] = request->made[1] = 0;
  }
  return done;
}
