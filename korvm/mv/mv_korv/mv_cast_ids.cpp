// The host's three ways of naming database objects (object ids, entity names, selection sets)
// converted into one another and into arrays of neutral entities, and neutral entities
// appended to a drawing in one call.
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/mv/mv_korv/mv_cast.h"

namespace {

// Selection sets are held in the same two numbers as entity names, so this test serves for both.
bool isNullName(const int64_t* name) { return !name || (name[0] == 0 && name[1] == 0); }

// Deletes the array's entities and empties it.
void deleteAll(MvArray<MvDbEntity*>& entities) {
  for (MvDbEntity* e : entities) delete e;
  entities.clear();
}

// Without deleteFirst the old entities are dropped from the array but stay alive, and someone else
// must own them.
void prepare(MvArray<MvDbEntity*>& entities, bool deleteFirst) {
  if (deleteFirst) deleteAll(entities);
  else entities.clear();
}

// Erases the entities of the ids (those a failed append made), newest first.
void eraseAll(const KvArray<KvDbObjectId>& ids) {
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    KvDbObjectPointer<KvDbEntity> e(*it, KvDb::kForWrite);
    // An entity that does not open is skipped, so that the remaining ones are still erased.
    if (e) e->erase();
  }
}

}  // namespace

KvDbObject* MvCast::from(const KvDbObjectId& id, KvDb::OpenMode mode, bool openErased) {
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, id, mode, openErased) != Kv::eOk) return nullptr;
  return obj;
}

// Gives a null id both for a null name and for one the host cannot resolve.
KvDbObjectId MvCast::from(int64_t* const name) {
  KvDbObjectId id;
  if (isNullName(name) || kvdbGetObjectId(id, name) != Kv::eOk) return KvDbObjectId();
  return id;
}

// For a null id the name is left as two zeros, which isNullName reads as no name.
bool MvCast::convert(const KvDbObjectId& id, int64_t (&name)[2]) {
  name[0] = name[1] = 0;
  if (id.isNull()) return false;
  return kvdbGetKdsName(name, id) == Kv::eOk;
}

// Goes from name to id to open object. obj is overwritten in either case and is null when the
// result is false.
bool MvCast::convert(int64_t* const name, KvDbObject*& obj, KvDb::OpenMode mode, bool openErased) {
  obj = from(from(name), mode, openErased);
  return obj != nullptr;
}

// The set is input and output: a set it holds on entry is freed, so it must come in as two zeros
// or as a live set. An empty id list succeeds with two zeros and creates no set.
bool MvCast::convert(const KvArray<KvDbObjectId>& ids, int64_t (&set)[2]) {
  if (!isNullName(set)) kvedSSFree(set);
  set[0] = set[1] = 0;
  if (ids.isEmpty()) return true;
  // With null arguments this call makes a new empty set, to which the loop then adds one name at a
  // time.
  if (kvedSSAdd(nullptr, nullptr, set) != RTNORM) {
    set[0] = set[1] = 0;
    return false;
  }
  for (const KvDbObjectId& id : ids) {
    kds_name name;
    if (!convert(id, name) || kvedSSAdd(name, set, set) != RTNORM) {
      // One id that cannot be added discards the whole set, so a caller never gets part of a
      // selection.
      kvedSSFree(set);
      set[0] = set[1] = 0;
      return false;
    }
  }
  return true;
}

bool MvCast::convert(int64_t* const set, KvArray<KvDbObjectId>& ids) {
  ids.clear();
  // No set counts as an empty selection, not as an error.
  if (isNullName(set)) return true;
  int32_t length = 0;
  if (kvedSSLength(set, &length) != RTNORM) return false;
  ids.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    kds_name name;
    KvDbObjectId id;
    // A name without a usable id empties the list again: the result is the full selection or
    // nothing.
    if (kvedSSName(set, i, name) != RTNORM || (id = from(name)).isNull()) {
      ids.clear();
      return false;
    }
    ids.append(id);
  }
  return true;
}

// On success the caller owns the neutral entity. The host entity is open for reading just for the
// length of the call.
bool MvCast::convert(const KvDbObjectId& id, MvDbEntity*& entity) {
  entity = nullptr;
  KvDbObjectPointer<KvDbEntity> host(id, KvDb::kForRead);
  if (!host) return false;
  entity = from(host.get());
  return entity != nullptr;
}

bool MvCast::convert(int64_t* const name, MvDbEntity*& entity) { return convert(from(name), entity); }

bool MvCast::convert(const KvArray<KvDbObjectId>& ids, MvArray<MvDbEntity*>& entities, bool deleteFirst) {
  prepare(entities, deleteFirst);
  entities.reserve(ids.size());
  for (const KvDbObjectId& id : ids) {
    MvDbEntity* e = nullptr;
    if (!convert(id, e)) {
      // After prepare the array holds nothing but entities made here, so they are deleted whatever
      // deleteFirst says.
      deleteAll(entities);
      return false;
    }
    entities.append(e);
  }
  return true;
}

bool MvCast::convert(int64_t* const set, MvArray<MvDbEntity*>& entities, bool deleteFirst) {
  prepare(entities, deleteFirst);
  KvArray<KvDbObjectId> ids;
  // deleteFirst has been obeyed by prepare above; the array is empty by now, and the true finds
  // nothing to delete.
  return convert(set, ids) && convert(ids, entities, true);
}

bool MvCast::convert(const KvMeIdSet& set, MvArray<MvDbEntity*>& entities, bool deleteFirst) {
  prepare(entities, deleteFirst);
  KvArray<KvDbObjectId> ids;
  set.getAll(ids);
  return convert(ids, entities, deleteFirst);
}

bool MvCast::convert(const MvArray<MvDbEntity*>& entities, KvMeIdSet& ids, const KvDbObjectId& owner,
                     KvDbDatabase* db) {
  ids.clear();
  // A null owner means the block that getMSpace gives for the database.
  const DbRef__KvDbBlockTableRecord block(owner.isNull() ? DbUtil::getMSpace(db) : owner);
  if (entities.empty()) return true;
  // What this call appended, so that a failure takes all of it back: the drawing then stays as
  // it was and the caller is not left with entities it cannot find.
  KvArray<KvDbObjectId> appended;
  appended.reserve(entities.size());
  for (const MvDbEntity* e : entities) {
    std::unique_ptr<KvDbEntity> host(from(e, nullptr, 0));
    KvDbObjectId id;
    bool ok = host && DbUtil::appendEntity(id, host.get(), block, 0) == Kv::eOk;
    if (ok) {
      KvDbEntity* added = host.release();
      // Recorded before the id goes into the set, so that an entity whose id the set refuses is
      // taken back as well.
      appended.append(id);
      ok = ids.add(id) >= 0;
      // Closed before a possible eraseAll, which has to open the same entity for writing.
      added->close();
    }
    if (!ok) {
      eraseAll(appended);
      ids.clear();
      return false;
    }
  }
  return true;
}

// Appends clones, so source keeps its own entities. A null entry or a failed clone returns false,
// and the clones made until then stay in target.
bool MvCast::mvEntsAppend(const MvArray<MvDbEntity*>& source, MvArray<MvDbEntity*>& target, bool deleteFirst) {
  if (deleteFirst) deleteAll(target);
  for (const MvDbEntity* e : source) {
    std::unique_ptr<MvObject> clone(e ? e->clone() : nullptr);
    auto* copy = dynamic_cast<MvDbEntity*>(clone.get());
    if (!copy) return false;
    clone.release();
    target.append(copy);
  }
  return true;
}

int MvCast::from(const KvArray<void*>& entities, MvSequence<MvDbEntity*>& out) {
  for (void* p : entities) {
    // The cast is unchecked: the pointers must have been stored as KvDbEntity pointers, as the
    // overload below stores them. Entities converted before a failure stay in out, for the caller
    // to free.
    MvDbEntity* e = from(static_cast<const KvDbEntity*>(p));
    if (!e) return 1;
    out.append(e);
  }
  return 0;
}

int MvCast::from(const MvContainer<const MvDbEntity*>& entities, KvArray<void*>& out, KvDbDatabase* db, int kind) {
  for (const MvDbEntity* e : entities) {
    KvDbEntity* host = from(e, db, kind);
    if (!host) return 1;
    out.append(host);
  }
  return 0;
}

KvDbExtents* MvCast::from(const MvExtents* extents, KvDbDatabase*) {
  if (!extents) return nullptr;
  // Null is returned for a null argument alone; invalid extents become default host extents.
  if (!extents->isValid()) return new KvDbExtents();
  return new KvDbExtents(mvCast(extents->minPoint()), mvCast(extents->maxPoint()));
}

MvExtents* MvCast::from(const KvDbExtents* extents) {
  if (!extents) return nullptr;
  const KvGePoint3d& lo = extents->minPoint();
  const KvGePoint3d& hi = extents->maxPoint();
  // The comparison is strict: a box without thickness, such as z from 0 to 0, gives default
  // neutral extents.
  if (extents->isValid() && lo.x < hi.x && lo.y < hi.y && lo.z < hi.z)
    return new MvExtents(mvCast(lo), mvCast(hi));
  return new MvExtents();
}
