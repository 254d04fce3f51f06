// The entity-list interface on the working database: entity lists in and out, making entities
// (with complex entities and block definitions), erase toggle, the entity walk and handles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_list_source.h"
#include "korvane/db/kvdb_schema.h"

namespace {
// The last failure code. The calls that make, modify or erase set it to 0 when they succeed, but
// kvdbEntNext, kvdbEntLast, kvdbHandEnt and kvdbEntUpd leave an older code standing on success, so
// callers go by the return value first and read this number only after a failure.
int g_errno = 0;
// A plain pointer that kvdbSetWorkingDatabase swaps without freeing or closing anything. Making
// entities, the start of a walk, kvdbEntLast and handle lookup use it; modifying, and walking on
// from a given name, use the database the id belongs to.
KvDbDatabase* g_working = nullptr;

// Returns RTERROR whatever the code, so that a refusal can record its reason and leave in one
// statement.
int fail(int err) {
  g_errno = err;
  return RTERROR;
}

// Only the first slot carries the id. The second is cleared because kvdbEntNext takes a name with
// both slots 0 as a request for the first entity.
void setName(kds_name out, KvDbObjectId id) {
  out[0] = id.asOldId();
  out[1] = 0;
}

// A null name gives a null id, and nothing here checks that the number names an existing object,
// so callers test isResident before they touch the stub.
KvDbObjectId idOf(const kds_name ent) {
  if (!ent) return KvDbObjectId();
  return KvDbObjectId::fromOldId(ent[0]);
}

// Finds the first group of a code and stops at -3, where extended data begins, so that a group of
// the extended data is not taken for one of the entity's own. It follows that -3 itself can't be
// found with this.
const resbuf* findCode(const resbuf* rb, int code) {
  for (; rb; rb = rb->next) {
    if (rb->restype == -3) return nullptr;
    if (rb->restype == code) return rb;
  }
  return nullptr;
}

// Null both when the list has no group 0 and when that group holds no string, so callers need one
// test only.
const char* typeOf(const resbuf* list) {
  const resbuf* t = findCode(list, 0);
  return t && t->resval.str ? t->resval.str : nullptr;
}

// Sets ERRNO itself when it answers null, which is why its callers then return a bare RTERROR.
KvDbDatabase* workingOrFail() {
  if (!g_working) g_errno = KVDB_ERRNO_BAD_NAME;
  return g_working;
}

// A chain as the list to read.
class ChainSource final : public KvDbListSource {
 public:
  // Keeps the pointer without copying the chain, so the caller's list has to outlive this source.
  explicit ChainSource(const resbuf* list) : m_list(list) {}
  const int64_t* name() const override {
    const resbuf* rb = findCode(m_list, -1);
    return rb ? rb->resval.name : nullptr;
  }
  const char* type() const override { return typeOf(m_list); }
  // Each call builds a new filer in place of the last, so reading starts again at the head of the
  // list. entMod relies on this when it reads the same list a second time; a reference kept from
  // an earlier call is dead after the next one.
  KvDbDxfFiler& groups(KvDbDatabase* db) override { return m_filer.emplace(db, m_list); }
  const resbuf* xdata() const override { return KvDbListDxfFiler(nullptr, m_list).xdataStart(); }

 private:
  const resbuf* m_list;
  std::optional<KvDbListDxfFiler> m_filer;
};
}  // namespace

extern "C" int kvdbGetErrno(void) { return g_errno; }
extern "C" void kvdbSetErrno(int value) { g_errno = value; }

KvDbDatabase* kvdbWorkingDatabase() { return g_working; }
void kvdbSetWorkingDatabase(KvDbDatabase* db) { g_working = db; }

// Success means only that the name is not null, not that the object exists. The id is overwritten
// in either case.
Kv::ErrorStatus kvdbGetObjectId(KvDbObjectId& id, const kds_name ent) {
  id = idOf(ent);
  return id.isNull() ? Kv::eInvalidInput : Kv::eOk;
}
Kv::ErrorStatus kvdbGetKdsName(kds_name ent, KvDbObjectId id) {
  if (!ent) return Kv::eInvalidInput;
  // Cleared before the id is checked, so that a refused call leaves a null name and not the
  // caller's old one.
  ent[0] = ent[1] = 0;
  if (!id.isValid()) return Kv::eInvalidInput;
  setName(ent, id);
  return Kv::eOk;
}
Kv::ErrorStatus kvdbOpenKvDbEntity(KvDbEntity*& ent, KvDbObjectId id, KvDb::OpenMode mode, bool openErased) {
  return kvdbOpenObject(ent, id, mode, openErased);
}
// A null database stands for the working one; with neither there is nothing to mark and the call
// is refused.
Kv::ErrorStatus kvdbSetDbmod(KvDbDatabase* db, int value) {
  if (!db) db = g_working;
  if (!db) return Kv::eNullObjectPointer;
  db->setDbmod(value);
  return Kv::eOk;
}
bool kvdbUcsMatrix(KvGeMatrix3d& m, KvDbDatabase* db) {
  if (!db) db = g_working;
  if (!db) return false;
  m = db->ucsMatrix();
  return true;
}

// ---------------------------------------------------------------- entity lists out

// The type a list names: an entity of a module class that is not loaded is a proxy, and its list
// says so (scripts and selection filters tell proxies by it); the file keeps the class's name.
static const char* listTypeName(const KvDbObject* obj) {
  // entMod compares a list's type with this same answer, so a proxy's list can be changed and
  // handed back without being refused as a change of type.
  const KvDbGenericEntity* generic = KvDbGenericEntity::cast(obj);
  return generic && !generic->originalClassName().empty() ? "KORV_PROXY_ENTITY" : obj->dxfName();
}

// The list of an object written through a filer: -1 name, 0 type, then its groups (a block
// begin adds -2, its first entity; a sequence end -2, the entity that owns it).
static Kv::ErrorStatus writeObjectList(KvDbObject* obj, KvDbDxfFiler* filer) {
  auto writeName = [filer](int code, KvDbObjectId id) {
    resbuf rb{};
    rb.restype = static_cast<int16_t>(code);
    setName(rb.resval.name, id);
    return filer->writeItem(&rb);
  };
  if (Kv::ErrorStatus es = writeName(-1, obj->objectId())) return es;
  if (Kv::ErrorStatus es = filer->writeString(0, listTypeName(obj))) return es;
  if (Kv::ErrorStatus es = obj->dxfOut(filer)) return es;
  if (KvDbBlockBegin::cast(obj)) {
    auto* btr = obj->ownerId().isResident() ? KvDbBlockTableRecord::cast(obj->ownerId().stub()->obj) : nullptr;
    if (btr) {
      KvDbObjectId first;
      for (const KvDbObjectId& e : btr->entityIds())
        if (!e.isErased()) { first = e; break; }
      // Written even when the block is empty or all its entities are erased; the id is then still
      // null.
      writeName(-2, first);
    }
  }
  if (KvDbSequenceEnd::cast(obj) && obj->ownerId().isValid()) writeName(-2, obj->ownerId());
  return filer->filerStatus();
}

// The chain belongs to the caller once takeList has handed it over; null when any part of the
// writing failed.
static resbuf* objectList(KvDbObject* obj) {
  KvDbListDxfFiler filer(obj->database());
  if (writeObjectList(obj, &filer) != Kv::eOk) return nullptr;
  return filer.takeList();
}

// Writes straight to the caller's filer instead of building a chain. The groups go out one after
// another, so a filer may already hold part of the list when this answers RTERROR.
int kvdbEntGetInto(KvDbObjectId id, KvDbDxfFiler* filer) {
  try {
    if (!id.isResident() || !filer) return fail(KVDB_ERRNO_BAD_NAME);
    return writeObjectList(id.stub()->obj, filer) == Kv::eOk ? RTNORM : fail(KVDB_ERRNO_BAD_NAME);
  } catch (...) {
    return fail(KVDB_ERRNO_BAD_NAME);
  }
}

extern "C" resbuf* kvdbEntGet(const kds_name ent) { return kvdbEntGetX(ent, nullptr); }

extern "C" resbuf* kvdbEntGetX(const kds_name ent, const resbuf* apps) {
  try {
    KvDbObjectId id = idOf(ent);
    if (!id.isResident()) {
      g_errno = KVDB_ERRNO_BAD_NAME;
      return nullptr;
    }
    KvDbObject* obj = id.stub()->obj;
    KvRbChain list(objectList(obj));
    if (!list || !apps) return list.release();
    // Extended data of the named applications (wildcard patterns, case ignored).
    std::vector<KvDbXBlock> blocks = kvdbXBlocks(obj->xDataFields());
    // Blocks stay in the object's stored order, and the break adds each one once however many
    // names match it: with the patterns A* and ABC, the data of application ABC appears a single
    // time.
    std::vector<KvDbXBlock> keep;
    for (const KvDbXBlock& b : blocks)
      for (const resbuf* a = apps; a; a = a->next)
        if ((a->restype == RTSTR || a->restype == 1001) && a->resval.str &&
            kvutWcMatchEx(b.app.c_str(), a->resval.str, true) == RTNORM) {
          keep.push_back(b);
          break;
        }
    // With no match the list goes out without a -3 group, rather than with one that has nothing
    // after it.
    if (keep.empty()) return list.release();
    // The list still owns the chain while groups are appended; only release passes it to the
    // caller.
    KvRbAppender out(list);
    if (!out.add(-3)) return nullptr;
    for (const KvDbField& f : kvdbXJoin(keep))
      if (!out.append(f.toResbuf())) return nullptr;
    return list.release();
  } catch (...) {
    g_errno = KVDB_ERRNO_BAD_NAME;
    return nullptr;
  }
}

// ---------------------------------------------------------------- checks shared by make and modify

// Names an entity's data refers to must exist: linetype, text style, block. A missing layer is
// made (as the host does) only when everything else passed: see createLayerIfMissing.
static int checkReferences(KvDbDatabase* db, const KvDbObject* obj) {
  // Answers 0 when all is well, otherwise the ERRNO code to report. Objects that are not entities
  // pass unchecked.
  const KvDbEntity* ent = KvDbEntity::cast(obj);
  if (!ent) return 0;
  // No group 6 means there is no linetype name to check. BYLAYER and BYBLOCK are let through
  // before the lookup because they are keywords, not names of linetype records.
  if (const KvDbField* lt = obj->field(6))
    if (!kvhostNameEq(lt->text.c_str(), "BYLAYER") && !kvhostNameEq(lt->text.c_str(), "BYBLOCK") &&
        kvdbFindRecord(db, "LTYPE", lt->text.c_str()).isNull())
      return KVDB_ERRNO_BAD_LINETYPE;
  if (KvDbText::cast(obj) || KvDbMText::cast(obj))
    if (const KvDbField* st = obj->field(7))
      if (kvdbFindRecord(db, "STYLE", st->text.c_str()).isNull()) return KVDB_ERRNO_BAD_STYLE;
  if (auto* ref = KvDbBlockReference::cast(obj)) {
    KvDbObjectId btr = kvdbFindRecord(db, "BLOCK", ref->blockName());
    if (btr.isNull()) return KVDB_ERRNO_BAD_BLOCK_NAME;
    // The block of a layout is a drawing space, not a definition to insert, so a reference to it
    // is refused with the same code as a missing block.
    auto* rec = KvDbBlockTableRecord::cast(btr.stub()->obj);
    if (rec && rec->isLayout()) return KVDB_ERRNO_BAD_BLOCK_NAME;
  }
  return 0;
}

// This changes the drawing, so callers run it once the list itself has been read and checked; a
// refused list then leaves no stray layer behind. Objects that are not entities, and layers that
// exist, need nothing.
static Kv::ErrorStatus createLayerIfMissing(KvDbDatabase* db, const KvDbObject* obj) {
  const KvDbEntity* ent = KvDbEntity::cast(obj);
  if (!ent || !kvdbFindRecord(db, "LAYER", ent->layer()).isNull()) return Kv::eOk;
  KvDbLayerTable* t = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(t, db->layerTableId(), KvDb::kForWrite);
  if (es != Kv::eOk) return es;
  KvDbLayerTableRecord* rec = new KvDbLayerTableRecord;
  rec->setName(ent->layer());
  es = t->add(rec);
  // The table takes over the record only when add succeeds; until then it is still ours to delete.
  if (es == Kv::eOk) rec->close();
  else delete rec;
  t->close();
  return es;
}

// Reads a list into an object not yet in the drawing; RTNORM or the refusal with ERRNO set.
static int readInto(KvDbDatabase* db, KvDbObject* obj, KvDbListSource& list) {
  // Cleared so that, after a failed read, a non-zero value can only come from the reader just run.
  // That specific code is then reported, and KVDB_ERRNO_BAD_FIELD stands in when the reader set
  // none.
  g_errno = 0;
  KvDbDxfFiler& filer = list.groups(db);
  Kv::ErrorStatus es = obj->dxfIn(&filer);
  if (es != Kv::eOk || filer.filerStatus() != Kv::eOk) return fail(g_errno ? g_errno : KVDB_ERRNO_BAD_FIELD);
  // Comes after the read because it looks at the fields the object now holds, not at the list.
  if (int err = checkReferences(db, obj)) return fail(err);
  if (const resbuf* x = list.xdata()) {
    std::vector<KvDbXBlock> blocks;
    int err = 0;
    if (kvdbParseXData(db, x, blocks, err) != Kv::eOk) return fail(err);
    // Starts empty, so the object ends up with this list's extended data alone. For the copy made
    // by entMod that is just a check: the data really stored is merged there from what the object
    // already has.
    KvDbFieldList xd;
    if (kvdbMergeXData(xd, blocks, err) != Kv::eOk) return fail(err);
    obj->setXDataFields(std::move(xd));
  }
  return RTNORM;
}

static int readInto(KvDbDatabase* db, KvDbObject* obj, const resbuf* list) {
  ChainSource source(list);
  return readInto(db, obj, source);
}

// ---------------------------------------------------------------- kvdbEntMod

static int entMod(KvDbListSource& list) {
  const int64_t* name = list.name();
  if (!name) return fail(KVDB_ERRNO_BAD_NAME);
  // The object's own database is used from here on, so the working database need not be the one
  // that holds it.
  KvDbObjectId id = KvDbObjectId::fromOldId(name[0]);
  if (!id.isResident()) return fail(KVDB_ERRNO_BAD_NAME);
  KvDbDatabase* db = id.database();
  KvDbObject* obj = id.stub()->obj;
  // A list without a group 0 is accepted; one that names a type has to name the type the object
  // already has.
  if (const char* type = list.type(); type && !kvhostNameEq(type, listTypeName(obj))) return fail(KVDB_ERRNO_CHANGE_TYPE);
  if (id.isErased()) return fail(KVDB_ERRNO_ERASED);
  if (KvDbSequenceEnd::cast(obj)) return fail(KVDB_ERRNO_SEQEND);
  if (KvDbViewport::cast(obj)) return fail(KVDB_ERRNO_VIEWPORT);
  if (kvdbOnLockedLayer(obj)) return fail(KVDB_ERRNO_LOCKED_LAYER);
  // Anyone holding the object open, even for reading only, blocks the change, because the write
  // open further down needs it to itself.
  if (id.stub()->writer || id.stub()->readers) return fail(KVDB_ERRNO_BAD_NAME);
  // Everything is checked on a copy first, so that a refused list changes nothing.
  const bool groupsOnly = obj->groupsAreItsData();
  std::unique_ptr<KvDbObject> copy(groupsOnly ? obj->copyOfGroups() : obj->cloneObject());
  if (!copy) return fail(KVDB_ERRNO_BAD_FIELD);
  int rc = readInto(db, copy.get(), list);
  if (rc != RTNORM) return rc;
  // A record renamed through its list keeps its name unique in its table.
  if (auto* rec = KvDbSymbolTableRecord::cast(obj)) {
    const char* newName = KvDbSymbolTableRecord::cast(copy.get())->getName();
    if (!kvhostNameEq(newName, rec->getName())) {
      KvDbObjectId tid = obj->ownerId();
      auto* t = tid.isResident() ? KvDbSymbolTable::cast(tid.stub()->obj) : nullptr;
      // Finding the record itself under the new name is no clash, hence the comparison with its
      // own id; only another record of that name refuses the change.
      KvDbObjectId other;
      if (kvdbSNValid(newName, 1) != RTNORM || (t && t->getAt(newName, other) == Kv::eOk && other != id))
        return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
    }
  }
  // Begins with the extended data now stored, so a list that has none leaves it as it was.
  KvDbFieldList newX = obj->xDataFields();
  if (const resbuf* x = list.xdata()) {
    std::vector<KvDbXBlock> blocks;
    int err = 0;
    if (kvdbParseXData(db, x, blocks, err) != Kv::eOk) return fail(err);
    if (kvdbMergeXData(newX, blocks, err) != Kv::eOk) return fail(err);
  }
  // The last step before the object is opened, since by now nothing in the list can be refused any
  // more.
  if (createLayerIfMissing(db, copy.get()) != Kv::eOk) return fail(KVDB_ERRNO_BAD_LAYER);
  // Apply: the checked groups move in, or the same reader runs on the object itself.
  KvDbObject* w = nullptr;
  // The lock was tested above on the object as it stood. The override covers just this one open
  // and is off again before the new data goes in.
  db->setLockedLayerOverride(true);
  Kv::ErrorStatus es = kvdbOpenKvDbObject(w, id, KvDb::kForWrite);
  db->setLockedLayerOverride(false);
  if (es != Kv::eOk) return fail(KVDB_ERRNO_BAD_NAME);
  // The second reading of the list on the path that is not groups only, so a KvDbListSource has to
  // give its groups from the start each time it is asked.
  es = groupsOnly ? w->takeGroupsOf(*copy) : w->dxfIn(&list.groups(db));
  w->setXDataFields(std::move(newX));
  w->close();
  if (es != Kv::eOk) return fail(g_errno ? g_errno : KVDB_ERRNO_BAD_FIELD);
  g_errno = 0;
  return RTNORM;
}

// Exceptions are turned into an error code here, because callers of a C interface can't be
// expected to catch them.
extern "C" int kvdbEntMod(const resbuf* list) {
  try {
    if (!list) return fail(KVDB_ERRNO_NULL_INPUT);
    ChainSource source(list);
    return entMod(source);
  } catch (...) {
    return fail(KVDB_ERRNO_BAD_FIELD);
  }
}

int kvdbEntModFrom(KvDbListSource& list) {
  try {
    return entMod(list);
  } catch (...) {
    return fail(KVDB_ERRNO_BAD_FIELD);
  }
}

// ---------------------------------------------------------------- kvdbEntMake

static bool isObjectType(const char* type) {
  return kvhostNameEq(type, "XRECORD") || kvhostNameEq(type, "DICTIONARY") || kvhostNameEq(type, "GROUP");
}

// Symbol-table records a list can make (blocks are made by BLOCK ... ENDBLK sequences).
static const KvDbSymbolTableKind* tableRecordKind(const char* type) {
  const KvDbSymbolTableKind* kind = kvdbSymbolTableKind(type);
  return kind && kind->recordFromList ? kind : nullptr;
}
static bool isTableRecordType(const char* type) { return tableRecordKind(type) != nullptr; }

// A new record of a symbol table from its list; an existing name is refused and left as it is.
static int makeTableRecord(KvDbDatabase* db, const char* type, const resbuf* list, kds_name result) {
  const resbuf* name = findCode(list, 2);
  if (!name || !name->resval.str || kvdbSNValid(name->resval.str, 0) != RTNORM)
    return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  if (!kvdbFindRecord(db, type, name->resval.str).isNull()) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  // The caller has already checked with isTableRecordType that the type has a kind, so the lookup
  // is not null here.
  std::unique_ptr<KvDbSymbolTableRecord> obj(tableRecordKind(type)->makeRecord());
  KvDbSymbolTableRecord* rec = obj.get();
  if (int rc = readInto(db, rec, list); rc != RTNORM) return rc;
  KvDbSymbolTable* table = nullptr;
  if (kvdbOpenObject(table, db->tableIdByName(type), KvDb::kForWrite) != Kv::eOk) return fail(KVDB_ERRNO_BAD_TABLE);
  KvDbObjectId id;
  Kv::ErrorStatus es = table->add(id, rec);
  table->close();
  if (es != Kv::eOk) return fail(KVDB_ERRNO_BAD_FIELD);
  // Ownership is given up only after the table has accepted the record; every earlier return lets
  // obj delete it.
  obj.release()->close();
  if (result) setName(result, id);
  g_errno = 0;
  return RTNORM;
}

// Entity types a list can make: the host's kinds and the kinds it keeps as groups by name.
static bool isMakeableEntity(const char* type) {
  static const char* const kKept[] = {"3DSOLID", "REGION", "BODY", "MLINE", "SHAPE", "IMAGE", "WIPEOUT", nullptr};
  if (kvdbIsKnownEntityType(type)) return true;
  for (const char* const* k = kKept; *k; ++k)
    if (kvhostNameEq(type, *k)) return true;
  return false;
}

// The number a new viewport of the layout takes: one more than the highest of its viewports,
// 2 at least (1 is the sheet's own).
static int16_t nextViewportNumber(KvDbDatabase* db) {
  // Erased viewports don't count, so their numbers can come back: with live viewports 1 and 2 and
  // an erased 5, the next is 3. Starting at 1 gives 2 on a sheet that has none.
  int16_t highest = 1;
  const auto* space = db->paperSpaceId().isResident() ? KvDbBlockTableRecord::cast(db->paperSpaceId().stub()->obj) : nullptr;
  if (space)
    for (const KvDbObjectId& id : space->entityIds())
      if (const auto* vp = id.isResident() && !id.isErased() ? KvDbViewport::cast(id.stub()->obj) : nullptr)
        highest = std::max(highest, vp->number());
  // At the top of the 16-bit range the number stays where it is, since adding one would wrap it to
  // a negative value.
  return highest < INT16_MAX ? static_cast<int16_t>(highest + 1) : highest;
}

// Puts an entity (and its sub-entities) into a block; the block record is written directly.
static KvDbObjectId commitEntity(KvDbDatabase* db, KvDbObjectId btrId, KvDbPendingEntity& p) {
  // Empties the pending entity as it goes. The main entity is added first because its id is the
  // owner its sub-entities and sequence end are filed under. A null id means that the main entity
  // was not added; it has been deleted, and the sub-entities stay with the pending record.
  auto* btr = KvDbBlockTableRecord::cast(btrId.stub()->obj);
  KvDbEntity* ent = p.ent.release();
  KvDbObjectId id;
  if (db->addKvDbObject(id, ent, btrId) != Kv::eOk) { delete ent; return KvDbObjectId(); }
  btr->adoptEntity(id);
  if (btr->isLayout()) db->noteSpaceEntity(id);
  std::vector<KvDbObjectId> subs;
  for (auto& s : p.subs) {
    KvDbEntity* se = s.release();
    KvDbObjectId sid;
    // A sub-entity the database won't take is deleted and left out, and the others still go in.
    if (db->addKvDbObject(sid, se, id) != Kv::eOk) { delete se; continue; }
    se->close();
    subs.push_back(sid);
  }
  KvDbObjectId seqId;
  if (p.seqEnd) {
    KvDbEntity* se = p.seqEnd.release();
    if (db->addKvDbObject(seqId, se, id) == Kv::eOk) se->close();
    else { delete se; seqId = KvDbObjectId(); }
  }
  ent->setSubEntities(std::move(subs), seqId);
  // An extension dictionary named by the list that has no owner yet comes along.
  KvDbObjectId xd = ent->extensionDictionary();
  // The owner is set only on a dictionary of this same database that has none, such as one just
  // made by its own list. An id that is no longer valid, or that belongs to another database, is
  // taken off the entity, as it can't be owned from here.
  if (xd.isValid() && xd.database() == db && xd.stub()->owner.isNull()) xd.stub()->owner = id;
  else if (!xd.isNull() && !(xd.isValid() && xd.database() == db)) ent->setExtensionDictionaryId(KvDbObjectId());
  ent->close();
  return id;
}

static int makeSequenceError(KvDbDatabase::MakeState& st, int err) {
  // Drops everything pending, the open block as well as the open complex entity, so after such an
  // error the caller has to start again from the first list of the sequence.
  st.resetSequence();
  return fail(err);
}

static KvDbObjectId finishBlock(KvDbDatabase* db, KvDbDatabase::MakeState& st) {
  // The layers the block's entities name exist before the block does.
  for (auto& p : st.blockEntities) {
    // Done before the block table is touched: if a layer can't be made, an existing block of that
    // name keeps its old contents.
    if (createLayerIfMissing(db, p->ent.get()) != Kv::eOk) return KvDbObjectId();
    for (auto& s : p->subs)
      if (createLayerIfMissing(db, s.get()) != Kv::eOk) return KvDbObjectId();
  }
  KvDbBlockTable* bt = nullptr;
  if (kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite) != Kv::eOk) return KvDbObjectId();
  KvDbObjectId btrId;
  // An existing block of that name is redefined: its entities are replaced.
  if (!(st.blockFlags & 1) && bt->getAt(st.blockName.c_str(), btrId) == Kv::eOk) {
    // The record and its id are kept, so whatever refers to the block by id now finds the new
    // contents. The old entities are marked erased on their stubs, along with their sub-entities
    // and sequence ends. A block with flag bit 1, which entMake sets for anonymous names, never
    // gets here and always has a new record.
    auto* old = KvDbBlockTableRecord::cast(btrId.stub()->obj);
    for (const KvDbObjectId& e : old->entityIds()) {
      e.stub()->erased = true;
      if (auto* oe = KvDbEntity::cast(e.stub()->obj)) {
        for (const KvDbObjectId& s : oe->subEntityIds()) s.stub()->erased = true;
        if (oe->seqEndId().isValid()) oe->seqEndId().stub()->erased = true;
      }
    }
    old->setFlags(st.blockFlags);
  } else {
    KvDbBlockTableRecord* rec = new KvDbBlockTableRecord;
    rec->setName(st.blockName.c_str());
    rec->setFlags(st.blockFlags);
    if (bt->add(btrId, rec) != Kv::eOk) {
      delete rec;
      bt->close();
      return KvDbObjectId();
    }
    rec->close();
  }
  bt->close();
  auto* rec = KvDbBlockTableRecord::cast(btrId.stub()->obj);
  // Base point, path, description and common data of the block begin.
  KvDbObject* begin = rec->blockBeginId().stub()->obj;
  // Each group kept from the BLOCK list replaces those of the same code on the block begin, or is
  // appended when there are none. If the list repeats a code, the last one wins. The name and
  // flags are skipped because the record already has them.
  for (const KvDbField& f : st.beginFields) {
    if (f.code == 2 || f.code == 3 || f.code == 70) continue;
    KvDbFieldList& bf = begin->fieldsForWrite();
    bool set = false;
    for (auto& x : bf)
      if (x.code == f.code) { x = f; set = true; }
    if (!set) bf.push_back(f);
  }
  for (auto& p : st.blockEntities) commitEntity(db, btrId, *p);
  return btrId;
}

static int entMake(const resbuf* list, kds_name result) {
  // Cleared first, so that the caller sees a null name after a failure and also after the lists
  // that only open or extend a sequence.
  if (result) result[0] = result[1] = 0;
  KvDbDatabase* db = workingOrFail();
  if (!db) return RTERROR;
  if (!list) return fail(KVDB_ERRNO_NULL_INPUT);
  const char* type = typeOf(list);
  // Making spans several calls, and this state, kept in the database, carries them: BLOCK opens a
  // block that ENDBLK closes, and an entity that takes sub-entities stays open until SEQEND. A
  // complex entity can sit inside an open block, but blocks don't nest.
  KvDbDatabase::MakeState& st = db->makeState();
  if (!type) return makeSequenceError(st, KVDB_ERRNO_MISSING_FIELD);
  std::string t = kvhostNameUpper(type);

  if (t == "BLOCK") {
    if (st.inBlock || st.complex) return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);
    const resbuf* name = findCode(list, 2);
    if (!name || !name->resval.str || !*name->resval.str) return makeSequenceError(st, KVDB_ERRNO_NO_BLOCK_NAME);
    std::string n = name->resval.str;
    const resbuf* flags = findCode(list, 70);
    int16_t fl = flags ? flags->resval.i16 : 0;
    // A star and one more character, such as *U, asks for a new anonymous block. A full name like
    // *U12 has four characters and is treated as an ordinary name.
    bool anon = n.size() == 2 && n[0] == '*';
    if (anon) fl |= 1;
    if (!anon && (kvdbSNValid(n.c_str(), 1) != RTNORM)) return makeSequenceError(st, KVDB_ERRNO_BAD_BLOCK_NAME);
    KvDbObjectId existing = kvdbFindRecord(db, "BLOCK", n.c_str());
    if (!existing.isNull() && KvDbBlockTableRecord::cast(existing.stub()->obj)->isLayout())
      return makeSequenceError(st, KVDB_ERRNO_DUP_BLOCK);
    // Old leftovers go before the new block is recorded. Nothing enters the drawing yet: the
    // record is made or redefined at ENDBLK, which also gives back the name.
    st.resetSequence();
    st.inBlock = true;
    st.blockName = n;
    st.blockFlags = fl;
    // The groups are copied out because ENDBLK, which uses them, arrives in a later call, when
    // this list may be gone. Names, the type, subclass markers (100) and extended data are left
    // behind.
    for (const resbuf* rb = list; rb && rb->restype != -3; rb = rb->next) {
      if (rb->restype < 0 || rb->restype == 0 || rb->restype == 100) continue;
      KvDbField f;
      if (kvdbFieldFromRb(f, rb)) st.beginFields.push_back(std::move(f));
    }
    g_errno = 0;
    return RTNORM;
  }
  if (t == "ENDBLK") {
    if (!st.inBlock) return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);
    if (st.complex) return makeSequenceError(st, KVDB_ERRNO_INCOMPLETE_BLOCK);
    // finishBlock works from the pending state, so the reset has to follow it; the reset happens
    // whether or not the block was made.
    KvDbObjectId btr = finishBlock(db, st);
    st.resetSequence();
    if (btr.isNull()) return fail(KVDB_ERRNO_BAD_BLOCK_NAME);
    if (result) setName(result, btr);
    g_errno = 0;
    return RTNORM;
  }
  if (isObjectType(t.c_str())) {
    if (st.inBlock || st.complex) return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);
    std::unique_ptr<KvDbObject> obj(kvdbNewObjectForDxf(t.c_str(), list, false));
    // From here a plain fail is enough: the test above has ruled out an open sequence, so there is
    // nothing to drop.
    if (!obj) return fail(KVDB_ERRNO_BAD_TYPE);
    int rc = readInto(db, obj.get(), list);
    if (rc != RTNORM) return rc;
    KvDbObjectId id;
    KvDbObject* o = obj.release();
    // Added without an owner. An extension dictionary made this way gets one when an entity that
    // names it is committed.
    if (db->addKvDbObject(id, o, KvDbObjectId()) != Kv::eOk) { delete o; return fail(KVDB_ERRNO_BAD_FIELD); }
    o->close();
    if (result) setName(result, id);
    g_errno = 0;
    return RTNORM;
  }
  if (isTableRecordType(t.c_str())) {
    if (st.inBlock || st.complex) return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);
    return makeTableRecord(db, t.c_str(), list, result);
  }
  // A viewport is made by a list only on the sheet of a layout (paper space), on its own.
  const bool viewport = t == "VIEWPORT";
  if (viewport) {
    // Group 67 with the value 1 marks paper space; a viewport list that lacks it is refused.
    const resbuf* space = findCode(list, 67);
    if (st.inBlock || st.complex || !space || space->resval.i16 != 1) return makeSequenceError(st, KVDB_ERRNO_VIEWPORT);
  }
  if (!isMakeableEntity(t.c_str())) return makeSequenceError(st, KVDB_ERRNO_BAD_TYPE);

  std::unique_ptr<KvDbObject> made(kvdbNewObjectForDxf(t.c_str(), list, true));
  KvDbEntity* ent = KvDbEntity::cast(made.get());
  if (!ent) return makeSequenceError(st, KVDB_ERRNO_BAD_TYPE);
  // Layer, linetype, colour and lineweight the list leaves out are the drawing's current ones.
  ent->setDatabaseDefaults(db);
  // Must come after the defaults, so that what the list does give overwrites them.
  int rc = readInto(db, ent, list);
  if (rc != RTNORM) {
    // Saved across the reset so that the code reported is the one from the failed read. One bad
    // list inside a sequence discards the whole sequence.
    int err = g_errno;
    st.resetSequence();
    return fail(err);
  }
  const resbuf* space = findCode(list, 67);
  bool paper = space && space->resval.i16 == 1;
  // The tests are written as !(x > 0) so that NaN is refused together with zero and negative
  // sizes. Infinity is greater than 0 and needs the separate isfinite check.
  if (auto* vp = viewport ? KvDbViewport::cast(ent) : nullptr) {
    // It shows a window of the sheet, and takes the next number of the layout's viewports (the
    // number a list gives is the host's to assign).
    if (!(vp->width() > 0) || !(vp->height() > 0) || !std::isfinite(vp->width()) || !std::isfinite(vp->height()))
      return fail(KVDB_ERRNO_BAD_FIELD);
    // Set after the list was read, so it replaces any number the list gave.
    vp->setNumber(nextViewportNumber(db));
  }
  std::unique_ptr<KvDbEntity> owned(static_cast<KvDbEntity*>(made.release()));

  // Sub-entities join the complex entity being made.
  bool isSub = kvdbIsSubEntityType(t);
  if (st.complex) {
    const char* wanted = kvdbSubEntityType(st.complex->ent.get());
    if (t == "SEQEND") {
      if (createLayerIfMissing(db, owned.get()) != Kv::eOk) return makeSequenceError(st, KVDB_ERRNO_BAD_LAYER);
      for (auto& s : st.complex->subs)
        if (createLayerIfMissing(db, s.get()) != Kv::eOk) return makeSequenceError(st, KVDB_ERRNO_BAD_LAYER);
      if (createLayerIfMissing(db, st.complex->ent.get()) != Kv::eOk) return makeSequenceError(st, KVDB_ERRNO_BAD_LAYER);
      st.complex->seqEnd = std::move(owned);
      // Taken out of the state first, so the sequence is already closed when the entity goes into
      // the block or the drawing.
      std::unique_ptr<KvDbPendingEntity> p = std::move(st.complex);
      if (st.inBlock) {
        st.blockEntities.push_back(std::move(p));
      } else {
        // The space was decided by the main entity's list; a group 67 on the sub-entities or on
        // SEQEND plays no part.
        KvDbObjectId target = p->paperSpace ? db->paperSpaceId() : db->modelSpaceId();
        KvDbObjectId id = commitEntity(db, target, *p);
        if (result) setName(result, id);
      }
      g_errno = 0;
      return RTNORM;
    }
    if (wanted && t == wanted) {
      st.complex->subs.push_back(std::move(owned));
      g_errno = 0;
      return RTNORM;
    }
    // Any other type while a complex entity is open ends the sequence, and an enclosing block is
    // lost with it.
    return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);
  }
  if (isSub || t == "SEQEND") return makeSequenceError(st, KVDB_ERRNO_BAD_POLYLINE);

  auto p = std::make_unique<KvDbPendingEntity>();
  p->paperSpace = paper;
  // Asked before the move on the next line, which leaves owned empty.
  bool startsComplex = kvdbSubEntityType(owned.get()) != nullptr;
  p->ent = std::move(owned);
  if (startsComplex) {
    st.complex = std::move(p);
    g_errno = 0;
    return RTNORM;
  }
  if (st.inBlock) {
    // The layer is not made yet; finishBlock does that for all entities of the block at ENDBLK.
    st.blockEntities.push_back(std::move(p));
    g_errno = 0;
    return RTNORM;
  }
  if (createLayerIfMissing(db, p->ent.get()) != Kv::eOk) return fail(KVDB_ERRNO_BAD_LAYER);
  KvDbObjectId target = paper ? db->paperSpaceId() : db->modelSpaceId();
  if (target.isNull()) return fail(KVDB_ERRNO_BAD_NAME);
  KvDbObjectId id = commitEntity(db, target, *p);
  if (id.isNull()) return fail(KVDB_ERRNO_BAD_FIELD);
  if (result) setName(result, id);
  g_errno = 0;
  return RTNORM;
}

extern "C" int kvdbEntMake(const resbuf* list) { return kvdbEntMakeX(list, nullptr); }

extern "C" int kvdbEntMakeX(const resbuf* list, kds_name result) {
  try {
    return entMake(list, result);
  } catch (...) {
    // An exception may have come halfway through a sequence, so the pending state is dropped
    // before the error is reported.
    if (g_working) g_working->makeState().resetSequence();
    return fail(KVDB_ERRNO_BAD_FIELD);
  }
}

// ---------------------------------------------------------------- erase toggle, walk, handles

extern "C" int kvdbEntDel(const kds_name ent) {
  try {
    KvDbObjectId id = idOf(ent);
    if (!id.isResident()) return fail(KVDB_ERRNO_BAD_NAME);
    KvDbObject* obj = id.stub()->obj;
    // The begin and end of a block are entities by class but part of the block's structure, so
    // they can't be erased on their own. Sub-entities are refused just below, as they belong to
    // their complex entity.
    if (!KvDbEntity::cast(obj) || KvDbBlockBegin::cast(obj) || KvDbBlockEnd::cast(obj)) return fail(KVDB_ERRNO_BAD_NAME);
    KvDbObjectId owner = obj->ownerId();
    if (owner.isResident() && KvDbEntity::cast(owner.stub()->obj)) return fail(KVDB_ERRNO_BAD_NAME);
    KvDbObject* w = nullptr;
    // Opened with erased objects allowed, because a second call on the same name has to reach the
    // erased entity to bring it back.
    Kv::ErrorStatus es = kvdbOpenKvDbObject(w, id, KvDb::kForWrite, true);
    if (es == Kv::eOnLockedLayer) return fail(KVDB_ERRNO_LOCKED_LAYER_ERASE);
    if (es != Kv::eOk) return fail(KVDB_ERRNO_BAD_NAME);
    es = w->erase(!w->isErased());
    w->close();
    if (es != Kv::eOk) return fail(KVDB_ERRNO_BAD_NAME);
    g_errno = 0;
    return RTNORM;
  } catch (...) {
    return fail(KVDB_ERRNO_BAD_NAME);
  }
}

// Only checks that the name belongs to an entity; nothing in the drawing changes.
extern "C" int kvdbEntUpd(const kds_name ent) {
  KvDbObjectId id = idOf(ent);
  if (!id.isResident() || !KvDbEntity::cast(id.stub()->obj)) return fail(KVDB_ERRNO_BAD_NAME);
  return RTNORM;
}

// The next entity inside a block definition (sub-entities included); null at the end.
static KvDbObjectId nextInBlock(KvDbObjectId after, KvDbBlockTableRecord* btr) {
  // For an entity M with sub-entities s1 and s2, followed by N, the walk goes M, s1, s2, N. From a
  // sub-entity, main becomes its owner, so after the last one the search goes on behind M. The
  // caller guarantees that the starting entity is resident.
  KvDbObjectId main = after;
  KvDbObjectId owner = after.stub()->owner;
  if (owner.isResident())
    if (auto* oe = KvDbEntity::cast(owner.stub()->obj)) {
      main = owner;
      if (KvDbObjectId next = oe->subEntityAfter(after); !next.isNull()) return next;
    }
  if (main == after)
    if (auto* e = KvDbEntity::cast(after.stub()->obj))
      if (KvDbObjectId first = e->subEntityAfter(KvDbObjectId()); !first.isNull()) return first;
  return btr->entityAfter(main);
}

extern "C" int kvdbEntNext(const kds_name entIn, kds_name result) {
  try {
    if (!result) return fail(KVDB_ERRNO_BAD_NAME);
    // Callers walk with one name for both (kvdbEntNext(e, e)): read it before clearing.
    kds_name entCopy = {0, 0};
    const int64_t* ent = nullptr;
    if (entIn) {
      entCopy[0] = entIn[0];
      entCopy[1] = entIn[1];
      ent = entCopy;
    }
    result[0] = result[1] = 0;
    KvDbDatabase* db = nullptr;
    KvDbObjectId next;
    if (!ent || (ent[0] == 0 && ent[1] == 0)) {
      db = workingOrFail();
      if (!db) return RTERROR;
      next = db->firstEntity();
      if (next.isNull()) return fail(KVDB_ERRNO_END_OF_ENTITIES);
      setName(result, next);
      return RTNORM;
    }
    KvDbObjectId id = idOf(ent);
    if (!id.isResident() || !KvDbEntity::cast(id.stub()->obj)) return fail(KVDB_ERRNO_BAD_NAME);
    db = id.database();
    // The block that holds the entity (through its complex owner for sub-entities).
    KvDbObjectId blk = id.stub()->owner;
    auto* btr = blk.isResident() ? KvDbBlockTableRecord::cast(blk.stub()->obj) : nullptr;
    if (!btr && blk.isResident() && KvDbEntity::cast(blk.stub()->obj)) {
      blk = blk.stub()->owner;
      btr = blk.isResident() ? KvDbBlockTableRecord::cast(blk.stub()->obj) : nullptr;
    }
    // A layout's entities are walked through the database and end with KVDB_ERRNO_END_OF_ENTITIES;
    // those of a block definition stay within the block and end with KVDB_ERRNO_END_OF_BLOCK, so a
    // caller can tell which walk has finished.
    const bool layout = btr && btr->isLayout();
    if (btr && !layout) {
      next = nextInBlock(id, btr);
      if (next.isNull()) return fail(KVDB_ERRNO_END_OF_BLOCK);
    } else {
      next = db->nextEntity(id, layout ? blk : KvDbObjectId());
      if (next.isNull()) return fail(KVDB_ERRNO_END_OF_ENTITIES);
    }
    setName(result, next);
    return RTNORM;
  } catch (...) {
    return fail(KVDB_ERRNO_BAD_NAME);
  }
}

extern "C" int kvdbEntLast(kds_name result) {
  if (!result) return fail(KVDB_ERRNO_BAD_NAME);
  result[0] = result[1] = 0;
  KvDbDatabase* db = workingOrFail();
  if (!db) return RTERROR;
  KvDbObjectId last = db->lastEntity();
  if (last.isNull()) return fail(KVDB_ERRNO_NO_LAST_ENTITY);
  setName(result, last);
  return RTNORM;
}

extern "C" int kvdbHandEnt(const char* handle, kds_name result) {
  if (!result) return fail(KVDB_ERRNO_BAD_HANDLE);
  result[0] = result[1] = 0;
  KvDbDatabase* db = workingOrFail();
  if (!db) return RTERROR;
  uint64_t h;
  if (!KvDbHandle::parse(handle, h)) return fail(KVDB_ERRNO_BAD_HANDLE);
  KvDbObjectId id = db->getIdForHandle(KvDbHandle(h));
  // A well-formed handle that leads to no resident object gets the same code as unreadable text.
  // The object found need not be an entity.
  if (!id.isResident()) return fail(KVDB_ERRNO_BAD_HANDLE);
  setName(result, id);
  return RTNORM;
}

// malloc(0) may answer null, so at least one byte is requested and a null result always means that
// memory ran out.
extern "C" void* kvdbAlloc(size_t size) { return std::malloc(size ? size : 1); }
