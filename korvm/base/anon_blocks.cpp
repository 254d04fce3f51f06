// Anonymous blocks made of entities, one block reference in place of entities, and renaming a
// block out of the way.
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

// The resource text of a block renamed out of the way: the old and the new name.
constexpr uint32_t kBlockRenamedText = 2327;

bool idOf(const kds_name name, KvDbObjectId& id) { return name && kvdbGetObjectId(id, name) == Kv::eOk; }

// Erases (erase) or brings back every entity of an object list.
void setObjectsErased(MvlHandEntity* objects, bool erase) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  for (MvlHandEntity* o = objects; o && s.handEntityName; o = s.handNextObject ? s.handNextObject(o) : nullptr) {
    KvDbObjectId id;
    if (!idOf(s.handEntityName(o), id)) continue;
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true) != Kv::eOk) continue;
    if (obj->isErased() != erase) obj->erase(erase);
    obj->close();
  }
}

// A new anonymous block record with its base point; its name, or empty on a failure.
std::string newAnonymousBlock(KvDbDatabase* db, const double* base, KvDbObjectId& recordId) {
  KvDbBlockTable* table = nullptr;
  if (kvdbOpenObject(table, db->blockTableId(), KvDb::kForWrite) != Kv::eOk) return "";
  auto* record = new KvDbBlockTableRecord;
  record->setName("*U");
  std::string name;
  if (table->add(recordId, record) == Kv::eOk) {
    // The base point lives in the block begin, which the record has once it is added.
    if (record->setOrigin(KvGePoint3d(base[0], base[1], base[2])) == Kv::eOk) name = record->getName();
    record->close();
  } else {
    delete record;
  }
  table->close();
  return name;
}

void eraseRecord(KvDbObjectId recordId) {
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, recordId, KvDb::kForWrite) != Kv::eOk) return;
  obj->erase(true);
  obj->close();
}

// The ids of the listed entities that share the first one's owner (sub-entities come along with
// their main entity).
bool sameOwnerIds(MvlHandList* list, KvDbObjectIdArray& ids) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  int32_t n = s.handLength(list);
  KvDbObjectId owner;
  for (int32_t i = 0; i < n; ++i) {
    KvDbObjectId id;
    MvlHandEntity* record = s.handEntNr(list, i);
    if (!record || !idOf(s.handEntityName(record), id)) return false;
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead, true) != Kv::eOk) return false;
    KvDbObjectId entityOwner = obj->ownerId();
    obj->close();
    if (i == 0) owner = entityOwner;
    if (entityOwner == owner) ids.append(id);
  }
  return true;
}

// mvl_enamlist2b; cloned receives the ids of the entities that went into the block.
char* makeAnonymousBlock(resbuf* names, const double* base, KvDbObjectIdArray* cloned) {
  static const double kOrigin[3] = {0, 0, 0};
  if (!base) base = kOrigin;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return nullptr;
  MvlNeighbourServices& s = mvl_neighbour_services();
  MvlHandList* list = nullptr;
  MvlHandEntity* objects = nullptr;
  bool failed = false;
  if (names) {
    if (!s.handCreate || !s.handGetObj || !s.handIsComplete || !s.handLength || !s.handEntNr || !s.handFree ||
        !s.handEntityName)
      return nullptr;
    list = s.handCreate(names);
    if (!list) return nullptr;
    MvlHandEntity* incomplete = nullptr;
    if (!s.handGetObj(list, 0, &objects) || !s.handIsComplete(list, 0x1008, &objects, &incomplete)) {
      s.handFree(list, 0);
      return nullptr;
    }
    // Every object is to be brought up to date once it lives in the block.
    for (MvlHandEntity* o = objects; o; o = s.handNextObject ? s.handNextObject(o) : nullptr)
      if (!s.objMarkNeedsUpdate || !s.objMarkNeedsUpdate(s.handEntityName(o))) failed = true;
  }
  KvDbObjectId recordId;
  std::string name = newAnonymousBlock(db, base, recordId);
  if (name.empty()) failed = true;
  if (list && !failed) {
    setObjectsErased(objects, false);
    KvDbObjectIdArray ids;
    if (!sameOwnerIds(list, ids)) {
      failed = true;
    } else if (!ids.empty()) {
      // The copies are no copies of objects for the handle repair.
      int32_t repair = s.handmap ? s.handmap(2) : 0;
      KvDbIdMapping map;
      if (db->deepCloneObjects(ids, recordId, map) != Kv::eOk) failed = true;
      if (s.handmap && repair) s.handmap(repair);
      for (MvlHandEntity* o = objects; o && !failed; o = s.handNextObject ? s.handNextObject(o) : nullptr)
        if (s.objClearMyref) s.objClearMyref(s.handEntityName(o));
      if (!failed && cloned) *cloned = ids;
    }
  }
  if (list) {
    setObjectsErased(objects, true);
    s.handFree(list, 0);
  }
  if (failed) {
    // No half-made block stays behind.
    if (!name.empty()) eraseRecord(recordId);
    return nullptr;
  }
  return mvl_strdup(name.c_str());
}

// The entity names of a script value (see mvl_colblk); false on a failure.
bool namesOf(const resbuf* source, KvRbChain& names) {
  names.reset();
  if (!source) return true;
  switch (source->restype) {
    case RTPICKS:
      return mvl_ss2enamlist(source->resval.name, names.out()) == 1;
    case RTENAME:
      return mvl_collect2(source->resval.name, names.out()) == 1;
    case RTNIL:
      return mvl_collect2(nullptr, names.out()) == 1;
    case RTLB: {
      KvRbAppender out(names);
      for (const resbuf* rb = source->next; rb && rb->restype != RTLE; rb = rb->next) {
        if (rb->restype != RTENAME || !out.append(kvutCopyRb(rb))) {
          names.reset();
          return false;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// Erases the entities through a recorded set. True when done.
bool eraseEntities(const KvDbObjectIdArray& ids) {
  if (ids.empty()) return true;
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (!s.ssadd || !s.ssfree || !s.erase) return false;
  kds_name ss = {0, 0};
  bool ok = true;
  for (const KvDbObjectId& id : ids) {
    kds_name ent;
    if (kvdbGetKdsName(ent, id) != Kv::eOk || s.ssadd(ss, ent, ss[0] || ss[1] ? -RTENAME : RTENAME) != 1) {
      ok = false;
      break;
    }
  }
  if (ok) {
    resbuf value{};
    value.restype = RTPICKS;
    value.resval.name[0] = ss[0];
    value.resval.name[1] = ss[1];
    ok = s.erase(&value) != 0;
  }
  if (ss[0] || ss[1]) s.ssfree(ss);
  return ok;
}

// The old name and the new one put into the text's "%s" places in turn; "%%" is a percent sign.
std::string formatRenamed(const std::string& text, const char* oldName, const char* newName) {
  std::string out;
  const char* args[] = {oldName, newName};
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == '%')) {
      if (text[i + 1] == '%') out += '%';
      else if (next < 2) out += args[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" char* mvl_enamlist2b(resbuf* entityNames, const double* basePoint) {
  try {
    return makeAnonymousBlock(entityNames, basePoint, nullptr);
  } catch (...) {
    return nullptr;
  }
}

extern "C" int mvl_colblk(const resbuf* source, const double* basePoint, const char* layer, char** nameOut) {
  if (!nameOut) return 0;
  *nameOut = nullptr;
  if (!basePoint || !layer) return 0;
  char* name = nullptr;
  try {
    KvRbChain names;
    if (!namesOf(source, names)) return 0;
    KvDbObjectIdArray cloned;
    name = makeAnonymousBlock(names.get(), basePoint, &cloned);
    names.reset();
    if (!name) return 0;
    // Only what went into the block is replaced by it: entities of another space stay.
    if (!eraseEntities(cloned)) {
      mvl_free(name);
      return 0;
    }
    const double normal[3] = {0, 0, 1};
    KvRbChain insert(kvutBuildList(RTDXF0, "INSERT", 8, layer, 2, name, 10, basePoint, 41, 1.0, 42, 1.0, 43,
                                   1.0, 50, 0.0, 70, 1, 210, normal, 0));
    int made = insert ? kvdbEntMake(insert.get()) : RTERROR;
    insert.reset();
    if (made != RTNORM) {
      mvl_free(name);
      return 0;
    }
    *nameOut = name;
    return 1;
  } catch (...) {
    mvl_free(name);
    return 0;
  }
}

extern "C" int mvl_bloren(char** nameCell) {
  if (!nameCell || !*nameCell) return 0;
  try {
    const std::string name = *nameCell;
    std::string newName;
    for (unsigned n = 0;; ++n) {
      newName = name + "OLD" + std::to_string(n);
      if (!KvRbChain(kvdbTblSearch("BLOCK", newName.c_str(), 0))) break;
    }
    if (kvedCommand(RTSTR, "_.rename", RTSTR, "_block", RTSTR, name.c_str(), RTSTR, newName.c_str(), RTNONE) != RTNORM)
      return 0;
    std::string text = mvl_res_text(kBlockRenamedText);
    if (!text.empty()) mvl_prompt(formatRenamed(text, name.c_str(), newName.c_str()).c_str());
    return 1;
  } catch (...) {
    return 0;
  }
}
