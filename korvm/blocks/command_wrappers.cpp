// Command wrappers: erase, and the clean-up of drafting objects after host copies.
#include "korvm/blocks/command_wrappers.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_items.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"

namespace {

// Set while an erase has the drawing aids off, so that the nested calls leave them alone.
bool g_aidsOff = false;

// The variables mvl_se sets, in its order.
const char* const kDrawingAids[] = {"CMDECHO",  "BLIPMODE", "LIMCHECK",  "ORTHOMODE", "OSMODE",
                                    "SNAPMODE", "PLINEWID", "PICKSTYLE", "OSNAPCOORD"};

// The drawing aids off (mvl_se) for the outermost erase, and back as they were when it ends,
// whether or not a save level holds their values.
class AidsOff {
 public:
  // An erase started while another has the aids off returns here with m_owner still false, so only
  // the outermost instance saves, switches and later restores. mvl_erase calling itself relies on
  // this.
  AidsOff() {
    if (g_aidsOff) return;
    // The values are taken before mvl_se changes them; saving afterwards would record the
    // switched-off state. A variable that cannot be saved is left out of m_saved, so the
    // destructor does not touch it.
    for (const char* name : kDrawingAids) {
      auto item = std::make_unique<MvlSaveDwgVarImpl>(name);
      if (item->save(0) == kMvlSaveOk) m_saved.push_back(std::move(item));
    }
    mvl_se();
    g_aidsOff = m_owner = true;
  }
  // Runs on every way out of mvl_erase, early returns and exceptions included. An instance that is
  // not the owner must leave the aids and the flag alone, since the outer erase is still running.
  ~AidsOff() {
    if (!m_owner) return;
    for (auto& item : m_saved) item->restore(0);
    g_aidsOff = false;
  }
  // A copy would share m_owner, and both destructors would then claim the restore.
  AidsOff(const AidsOff&) = delete;
  AidsOff& operator=(const AidsOff&) = delete;

 private:
  std::vector<std::unique_ptr<MvlSaveDwgVarImpl>> m_saved;
  bool m_owner = false;
};

// The empty string after the set answers the command's next selection prompt and so ends the
// selection.
int eraseSet(const kds_name ss) {
  return kvedCommand(RTSTR, "_.ERASE", RTPICKS, ss, RTSTR, "", RTNONE) == RTNORM ? 1 : 0;
}

// The value only carries the set's name: whoever made the set still has to free it, and the value
// itself needs no release.
resbuf setValue(const kds_name ss) {
  resbuf v{};
  v.restype = RTPICKS;
  v.resval.name[0] = ss[0];
  v.resval.name[1] = ss[1];
  return v;
}

}  // namespace

// Works by reduction: a missing value or a single entity is turned into a selection set and passed
// to mvl_erase again, which then takes the RTPICKS branch. Sets made here are freed here; a set
// passed in stays the caller's.
extern "C" int mvl_erase(const resbuf* value) {
  try {
    // Inside the caller's undo step and save level: only the drawing aids are this call's.
    AidsOff aids;
    if (!value) {
      MvlSsgetRequest request;
      request.flags = 0x004 | 0x008;  // proxy entities may be erased
      if (mvl_ssget(&request) != RTNORM) return 1;  // nothing selected, or cancelled
      resbuf set = setValue(request.result);
      int result = mvl_erase(&set);
      mvl_ssfree(request.result);
      return result;
    }
    if (value->restype == RTENAME) {
      const int64_t* name = value->resval.name;
      if (name[0] == 0 && name[1] == 0) return 1;
      kds_name ss = {0, 0};
      if (mvl_ssadd(ss, name, RTENAME) == 1) {
        resbuf set = setValue(ss);
        int result = mvl_erase(&set);
        mvl_ssfree(ss);
        return result;
      }
      // The set name can be filled in although the entity was not added, so it is released before
      // the direct command.
      if (ss[0] || ss[1]) mvl_ssfree(ss);
      // Without a set the entity is named to the command itself.
      return kvedCommand(RTSTR, "_.ERASE", RTENAME, name, RTSTR, "", RTNONE) == RTNORM ? 1 : 0;
    }
    if (value->restype == RTPICKS) return eraseSet(value->resval.name);
    return 0;
  } catch (...) {
    return 0;
  }
}

namespace {

// The type is compared first because resval is a union: str may be read only when the code marks a
// string.
bool isText(const resbuf* rb, int16_t code, const char* text) {
  return rb && rb->restype == code && rb->resval.str && std::strcmp(rb->resval.str, text) == 0;
}

// Whether the handle names an entity of the drawing that the block owns.
bool ownedBy(KvDbDatabase* db, const char* handle, KvDbObjectId block) {
  // A handle that is null, does not parse or finds no object counts as not owned, and so does an
  // entity that cannot be opened.
  uint64_t value = 0;
  KvDbObjectId id;
  if (!handle || !KvDbHandle::parse(handle, value) || db->getKvDbObjectId(id, false, KvDbHandle(value)) != Kv::eOk)
    return false;
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  return e.openStatus() == Kv::eOk && e->blockId() == block;
}

// Drops the 1005 handles the block does not own and then a "NEXT" group left empty; true when
// anything went.
bool purgeLinks(KvRbChain& data, KvDbDatabase* db, KvDbObjectId block) {
  bool removed = false;
  // Walking the links rather than the elements lets the head be removed like any other element.
  for (resbuf** at = data.inout(); *at;) {
    resbuf* rb = *at;
    if (rb->restype == 1005 && !ownedBy(db, rb->resval.str, block)) {
      *at = rb->next;
      // Cut off from its successor, the element is released alone; otherwise the temporary chain
      // would free the rest of the data too. The loop then continues without advancing, as the
      // link already points to the next element.
      rb->next = nullptr;
      KvRbChain gone(rb);
      removed = true;
      continue;
    }
    at = &rb->next;
  }
  if (!removed) return false;
  // "{" "NEXT" "}" with nothing between: the opening brace, the key and the closing one go.
  for (resbuf** at = data.inout(); *at && (*at)->next; at = &(*at)->next) {
    resbuf* open = *at;
    resbuf* key = open->next;
    if (open->restype != 1002 || !isText(key, 1000, "NEXT")) continue;
    // Something still stands between the key and the closing brace, so the group stays and the
    // search ends. With "{" "NEXT" h1 "}" and h1 foreign, the first pass leaves "{" "NEXT" "}",
    // which goes; with an owned h2 beside h1, it stays.
    if (!key->next || key->next->restype != 1002) break;
    resbuf* close = key->next;
    *at = close->next;
    // Ends the cut-out piece after its third element, so that releasing it from the opening brace
    // leaves the following data intact.
    close->next = nullptr;
    KvRbChain gone(open);
    break;
  }
  return true;
}

}  // namespace

extern "C" int mvl_comd_fix_copied_objects(MvlHandEntity* objects) {
  int result = 1;
  try {
    for (MvlHandEntity* o = objects; o; o = o->nextObject) {
      if (o->flags & 0x2000) {
        MvlObjEditReq request;
        request.object[0] = o->name[0];
        request.object[1] = o->name[1];
        request.newManualEdit = 1;
        result = mvl_objedit(&request);
      } else {
        result = mvl_obj_clear_myref(o->name);
      }
    }
  } catch (...) {
    return 0;
  }
  return result;
}

extern "C" int mvl_comd_purge_point_links(KvDbBlockTableRecord* block, int* code) {
  int dummy = 0;
  // Gives the code a place to go when the caller wants none, so later assignments need no null
  // check.
  int& why = code ? *code : dummy;
  why = 0;
  if (!block) return 0;
  int result = 1;
  try {
    char app[32] = {0};
    KvDbBlockTableRecordIterator* raw = nullptr;
    if (!mvl_xdata_appidname("MVLOLIS", "13", 0, app)) {
      why = 10;
      result = 0;
    } else if (block->newIterator(raw) != Kv::eOk || !raw) {
      why = 40;
      result = 0;
    } else {
      std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
      KvDbDatabase* db = block->database();
      const KvDbObjectId blockId = block->objectId();
      // The first failure ends the walk through result; points written before it keep their purged
      // data.
      for (it->start(); !it->done() && result; it->step()) {
        KvDbObjectId id;
        if (it->getEntityId(id) != Kv::eOk) continue;
        KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
        if (e.openStatus() != Kv::eOk || std::strcmp(e->dxfName(), "POINT") != 0) continue;
        KvRbChain data(e->xData(app));
        // Points without this data, or with nothing to drop, are never opened for write.
        if (!data || !purgeLinks(data, db, blockId)) continue;
        if (e->upgradeOpen() != Kv::eOk) {
          why = 50;
          result = 0;
        } else if (e->setXData(data.get()) != Kv::eOk) {
          why = 60;
          result = 0;
        }
      }
    }
  } catch (...) {
    result = 0;
  }
  // Reached on success, on each coded failure and after a caught exception, so the caller must not
  // use the block as open afterwards.
  block->close();
  return result;
}

extern "C" int mvl_comd_erase_managed_objects(const KvDbObjectIdArray& ids, resbuf** list, int del) {
  try {
    KvNvObjData* cache = currentObjData();
    KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
    if (!cache || !mgr) return 0;
    for (const KvDbObjectId& id : ids) {
      KvNvObjObject* raw = nullptr;
      if (mgr->getObject(&raw, id) || !raw) continue;
      std::unique_ptr<KvNvObjObject> object(raw);
      int kind = 0;
      kds_name name = {0, 0};
      // The name is fetched while the entity still exists; the list and the deletion below both
      // work from it. Objects of another kind are passed over without an error.
      if (object->getKind(kind) != 0 || kind != KVNV_OBJ_KIND_COMPLEX || kvdbGetKdsName(name, id) != Kv::eOk) continue;
      object->clearGroup(false);
      object->save();
      cache->addObject(object.get());
      // Ends this function's hold on the object before its entity is erased.
      object.reset();
      if (list) {
        resbuf* rb = kvutNewRb(RTENAME);
        if (!rb) {
          // Takes over the whole list, including elements the caller had put in it. Entities
          // erased in earlier rounds stay erased.
          KvRbChain gone(*list);
          *list = nullptr;
          return 0;
        }
        rb->resval.name[0] = name[0];
        rb->resval.name[1] = name[1];
        // Each name goes in front, so ids A, B, C give the list C, B, A, followed by what the list
        // held before.
        rb->next = *list;
        *list = rb;
      }
      if (del) mvl_obj_entdel(name);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_comd_erase_managed_ss(const kds_name ss, resbuf** list) {
  try {
    int32_t n = 0;
    if (!ss || kvedSSLength(ss, &n) != RTNORM) return 0;
    // The ids are gathered completely before anything is erased, so the set is not indexed while
    // its members disappear. Members without a name or id are skipped.
    KvDbObjectIdArray ids;
    for (int32_t i = 0; i < n; ++i) {
      kds_name name = {0, 0};
      KvDbObjectId id;
      if (kvedSSName(ss, i, name) == RTNORM && kvdbGetObjectId(id, name) == Kv::eOk) ids.push_back(id);
    }
    return mvl_comd_erase_managed_objects(ids, list, 1);
  } catch (...) {
    return 0;
  }
}
