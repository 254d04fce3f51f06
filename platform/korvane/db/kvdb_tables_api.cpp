// The entity-list interface of symbol tables, registered applications and dictionaries.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"

namespace {
// The C entry points below answer questions about the working database's symbol tables and
// dictionaries, as result-buffer lists, entity names or status codes. An invalid table or
// dictionary sets the error number, and the call returns RTERROR or null. The search and next
// functions share a stored position in the database's make state, so a search with setNext decides
// where the following next call continues. Functions that change something first check their
// arguments through a plain pointer, then open the object for write and close it again before
// returning.
int fail(int err) {
  kvdbSetErrno(err);
  return RTERROR;
}

// Accepts a null database, so callers pass the working database on untested; a table coming back
// therefore also proves that the database exists.
KvDbSymbolTable* tableOf(KvDbDatabase* db, const char* name) {
  if (!db || !name) return nullptr;
  // The block table is asked for as "BLOCK"; its record type is not a table name here.
  if (kvhostNameEq(name, "BLOCK_RECORD")) return nullptr;
  KvDbObjectId id = db->tableIdByName(name);
  return id.isResident() ? KvDbSymbolTable::cast(id.stub()->obj) : nullptr;
}

// Group code 0 goes to the list builder as RTDXF0, and a null string becomes an empty one.
resbuf* newText(int code, const char* s) { return kvutBuildList(code == 0 ? RTDXF0 : code, s ? s : "", RTNONE); }

// The list of a record as the table functions answer it: 0 type, 2 name, 70 flags and the
// record's data, without names, handles, owners and subclass markers.
resbuf* recordList(KvDbObjectId id) {
  // The id must be resident, because the object behind its stub is used directly.
  KvDbObject* obj = id.stub()->obj;
  auto* btr = KvDbBlockTableRecord::cast(obj);
  KvRbChain head;
  KvRbAppender out(head);
  auto add = [&](resbuf* rb) { return out.append(rb) != nullptr; };
  if (btr) {
    // Blocks: the block begin's view of the definition.
    KvDbObjectId first;
    // Stops at the first entity that is not erased; first stays a null id when the block has none.
    for (const KvDbObjectId& e : btr->entityIds())
      if (!e.isErased()) { first = e; break; }
    KvGePoint3d o = btr->origin();
    double p[3] = {o.x, o.y, o.z};
    bool ok = add(newText(0, "BLOCK")) && add(newText(2, btr->getName())) &&
              add(kvutBuildList(70, static_cast<int>(btr->flags()), RTNONE)) && add(kvutBuildList(10, p, RTNONE));
    if (ok && *btr->pathName()) ok = add(newText(1, btr->pathName()));
    if (ok) {
      // The -2 group carries an entity name rather than text or a number, so its two name slots
      // are filled by hand.
      resbuf* m2 = kvutNewRb(-2);
      if (m2) { m2->resval.name[0] = first.asOldId(); m2->resval.name[1] = 0; }
      ok = add(m2);
    }
    return ok ? head.release() : nullptr;
  }
  // Every other record type writes itself out through its DXF filing, and the unwanted groups are
  // filtered from that list afterwards.
  KvDbListDxfFiler filer(obj->database());
  if (obj->dxfOut(&filer) != Kv::eOk) return nullptr;
  KvRbChain data(filer.takeList());
  if (!add(newText(0, obj->dxfName()))) return nullptr;
  // Drop what a record list does not show; keep the rest in order.
  int depth = 0;
  // Each buffer is cut out of the chain and owned by one, so a dropped buffer is freed when its
  // turn ends. The next pointer must be read before it is cleared.
  for (resbuf* rb = data.release(); rb;) {
    KvRbChain one(rb);
    rb = rb->next;
    one->next = nullptr;
    // Codes 5, 330, 100 and 360 are dropped anywhere, and everything between 102 markers is
    // dropped too. For 102 "{A", 40, 102 "}", 70 the depth goes 1, 1, 0, 0 and only the 70
    // survives.
    bool drop = depth > 0 || one->restype == 5 || one->restype == 330 || one->restype == 100 || one->restype == 360;
    if (one->restype == 102) {
      drop = true;
      if (one->resval.str && one->resval.str[0] == '{') ++depth;
      else if (depth > 0) --depth;
    }
    if (!drop) add(one.release());
  }
  return head.release();
}
}  // namespace

extern "C" resbuf* kvdbTblSearch(const char* table, const char* name, int setNext) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbSymbolTable* t = tableOf(db, table);
  if (!t) {
    // Only a bad table sets the error number here; a name that is not found just returns null.
    kvdbSetErrno(KVDB_ERRNO_BAD_TABLE);
    return nullptr;
  }
  KvDbObjectId id;
  if (!name || t->getAt(name, id) != Kv::eOk) return nullptr;
  // Stores the index after the found record: a hit at index 2 stores 3, and kvdbTblNext goes on
  // with the fourth record. The key is the table's own name in upper case, so the caller's
  // spelling of it does not matter.
  if (setNext) db->makeState().tablePos[kvhostNameUpper(t->tableName())] = static_cast<size_t>(t->indexOf(id) + 1);
  return recordList(id);
}

extern "C" resbuf* kvdbTblNext(const char* table, int rewind) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbSymbolTable* t = tableOf(db, table);
  if (!t) {
    kvdbSetErrno(KVDB_ERRNO_BAD_TABLE);
    return nullptr;
  }
  // A reference into the database's state, so advancing it below is remembered for the next call.
  size_t& pos = db->makeState().tablePos[kvhostNameUpper(t->tableName())];
  if (rewind) pos = 0;
  const auto& ids = t->recordIds();
  while (pos < ids.size()) {
    // Moves on before the checks, so a skipped record is not visited again. After the last record
    // the position stays at the end, and further calls return null until a rewind or a search with
    // setNext.
    KvDbObjectId id = ids[pos++];
    if (!id.isResident() || id.isErased()) continue;
    // The layout blocks are not listed among the blocks.
    if (auto* btr = KvDbBlockTableRecord::cast(id.stub()->obj); btr && btr->isLayout()) continue;
    return recordList(id);
  }
  return nullptr;
}

extern "C" int kvdbTblObjName(const char* table, const char* name, kds_name result) {
  if (!result) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // Cleared first, so that a failure further down leaves a null name and not the caller's old
  // value.
  result[0] = result[1] = 0;
  KvDbSymbolTable* t = tableOf(kvdbWorkingDatabase(), table);
  if (!t) return fail(KVDB_ERRNO_BAD_TABLE);
  KvDbObjectId id;
  if (!name || t->getAt(name, id) != Kv::eOk) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // A block is named by its block begin.
  if (auto* btr = KvDbBlockTableRecord::cast(id.stub()->obj)) id = btr->blockBeginId();
  result[0] = id.asOldId();
  return RTNORM;
}

extern "C" int kvdbRegApp(const char* appname) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return fail(KVDB_ERRNO_BAD_NAME);
  // Application names: valid symbol names of at most 31 characters.
  if (!appname || kvdbSNValid(appname, 0) != RTNORM || std::strlen(appname) > 31) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  // Registering a name that already exists counts as success and adds nothing.
  if (!kvdbFindRecord(db, "APPID", appname).isNull()) return RTNORM;
  KvDbRegAppTable* t = nullptr;
  if (kvdbOpenObject(t, db->regAppTableId(), KvDb::kForWrite) != Kv::eOk) return fail(KVDB_ERRNO_BAD_TABLE);
  KvDbRegAppTableRecord* rec = new KvDbRegAppTableRecord;
  rec->setName(appname);
  Kv::ErrorStatus es = t->add(rec);
  // An added record belongs to the table and is only closed; a refused one is still ours and is
  // deleted.
  if (es == Kv::eOk) rec->close();
  else delete rec;
  t->close();
  return es == Kv::eOk ? RTNORM : fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
}

// ---------------------------------------------------------------- dictionaries

static KvDbDictionary* dictOf(const kds_name dict) {
  if (!dict) return nullptr;
  // Only the first slot of the name identifies the object.
  KvDbObjectId id = KvDbObjectId::fromOldId(dict[0]);
  if (!id.isResident() || id.isErased()) return nullptr;
  return KvDbDictionary::cast(id.stub()->obj);
}

extern "C" int kvdbNamedObjDict(kds_name result) {
  if (!result) return fail(KVDB_ERRNO_BAD_NAME);
  result[0] = result[1] = 0;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || db->namedObjectsDictionaryId().isNull()) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  result[0] = db->namedObjectsDictionaryId().asOldId();
  return RTNORM;
}

extern "C" resbuf* kvdbDictSearch(const kds_name dict, const char* key, int setNext) {
  KvDbDictionary* d = dictOf(dict);
  if (!d) {
    kvdbSetErrno(KVDB_ERRNO_BAD_DICTIONARY);
    return nullptr;
  }
  KvDbObjectId id;
  if (!key || d->getAt(key, id) != Kv::eOk) return nullptr;
  if (setNext) {
    const auto& e = d->entries();
    // The stored position is an entry index plus one, kept per dictionary by its stub. There is no
    // break, so if several keys hold the same object, the last of them sets the position.
    for (size_t i = 0; i < e.size(); ++i)
      if (e[i].second == id) d->database()->makeState().dictPos[d->objectId().stub()] = i + 1;
  }
  kds_name n = {id.asOldId(), 0};
  // The answer is the object's full entity list, not the shortened one recordList gives for
  // tables.
  return kvdbEntGet(n);
}

extern "C" resbuf* kvdbDictNext(const kds_name dict, int rewind) {
  KvDbDictionary* d = dictOf(dict);
  if (!d) {
    kvdbSetErrno(KVDB_ERRNO_BAD_DICTIONARY);
    return nullptr;
  }
  size_t& pos = d->database()->makeState().dictPos[d->objectId().stub()];
  if (rewind) pos = 0;
  const auto& e = d->entries();
  while (pos < e.size()) {
    // As in kvdbTblNext, the position passes an entry before it is tested, so erased or
    // non-resident objects are stepped over once.
    KvDbObjectId id = e[pos++].second;
    if (!id.isResident() || id.isErased()) continue;
    kds_name n = {id.asOldId(), 0};
    return kvdbEntGet(n);
  }
  return nullptr;
}

extern "C" int kvdbDictAdd(const kds_name dict, const char* key, const kds_name obj) {
  KvDbDictionary* d = dictOf(dict);
  if (!d) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  KvDbObjectId id = obj ? KvDbObjectId::fromOldId(obj[0]) : KvDbObjectId();
  // The object must live in the same database as the dictionary that is to hold it.
  if (!id.isResident() || id.database() != d->database()) return fail(KVDB_ERRNO_BAD_NAME);
  // Only objects without an owner (made with kvdbEntMakeX) can be stored.
  if (!id.stub()->owner.isNull() || KvDbEntity::cast(id.stub()->obj) || id == d->objectId())
    return fail(KVDB_ERRNO_BAD_DICT_ARG);
  // An existing key is refused, not overwritten.
  if (!key || d->has(key)) return fail(KVDB_ERRNO_BAD_DICT_ARG);
  KvDbDictionary* w = nullptr;
  if (kvdbOpenObject(w, d->objectId(), KvDb::kForWrite) != Kv::eOk) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  Kv::ErrorStatus es = w->setAt(key, id);
  w->close();
  return es == Kv::eOk ? RTNORM : fail(KVDB_ERRNO_BAD_DICT_ARG);
}

extern "C" int kvdbDictRemove(const kds_name dict, const char* key) {
  KvDbDictionary* d = dictOf(dict);
  if (!d) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  KvDbDictionary* w = nullptr;
  if (kvdbOpenObject(w, d->objectId(), KvDb::kForWrite) != Kv::eOk) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  // A null key becomes an error status instead of an early return, so the dictionary is still
  // closed.
  Kv::ErrorStatus es = key ? w->remove(key) : Kv::eInvalidInput;
  w->close();
  return es == Kv::eOk ? RTNORM : fail(KVDB_ERRNO_BAD_DICT_ARG);
}

extern "C" int kvdbDictRename(const kds_name dict, const char* oldKey, const char* newKey) {
  KvDbDictionary* d = dictOf(dict);
  if (!d) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  KvDbDictionary* w = nullptr;
  if (kvdbOpenObject(w, d->objectId(), KvDb::kForWrite) != Kv::eOk) return fail(KVDB_ERRNO_BAD_DICTIONARY);
  // The keys are not tested here; any status but eOk from setName is reported as a bad argument.
  Kv::ErrorStatus es = w->setName(oldKey, newKey);
  w->close();
  return es == Kv::eOk ? RTNORM : fail(KVDB_ERRNO_BAD_DICT_ARG);
}
