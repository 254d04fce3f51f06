// The per-drawing object cache.
#include "korvm/objects/obj_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_kinds.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kvme_sysvar_manager.h"

namespace {

KvNvObjData* s_current = nullptr;

// Owners are stored as the caller gave them ("mvl") while selections upper-case their patterns:
// the case does not count.
bool matches(const std::string& value, const std::string& pattern) {
  return kvutWcMatchEx(value.c_str(), pattern.c_str(), true) == RTNORM;
}

// Null means "no condition": the array is missing, too short, or holds an empty text at this
// place.
const std::string* patternAt(const KvNvObjTextArray* patterns, size_t i) {
  if (!patterns || i >= patterns->size() || (*patterns)[i].empty()) return nullptr;
  return &(*patterns)[i];
}

// Every given (owner, type) pattern pair must be met by one (owner, type) pair of the record.
bool matchesPatterns(const KvNvObjData::Record& r, const KvNvObjTextArray* owners, const KvNvObjTextArray* types) {
  // The longer array sets the number of pairs. With owners {"A"} and types {"X", "Y"} there are
  // two: the first asks for A with X, the second for Y under whatever owner.
  const size_t n = std::max(owners ? owners->size() : 0, types ? types->size() : 0);
  for (size_t i = 0; i < n; ++i) {
    const std::string* owner = patternAt(owners, i);
    const std::string* type = patternAt(types, i);
    if (!owner && !type) continue;
    bool met = false;
    // Owner and type must match at the same index j. A record with owners {"A", "B"} and types
    // {"X", "Y"} does not meet the pair (A, Y), although it holds both texts.
    for (size_t j = 0; j < r.types.size() && !met; ++j) {
      if (type && !matches(r.types[j], *type)) continue;
      if (owner && (j >= r.owners.size() || !matches(r.owners[j], *owner))) continue;
      met = true;
    }
    if (!met) return false;
  }
  return true;
}

// The marker of a dissolved object: MYREF followed by the handle "0".
bool dissolvedMark(const resbuf* data) {
  for (const resbuf* r = data; r && r->next; r = r->next)
    if (r->restype == 1000 && r->resval.str && !std::strcmp(r->resval.str, "MYREF"))
      return r->next->restype == 1005 && r->next->resval.str && !std::strcmp(r->next->resval.str, "0");
  return false;
}

// Whether the carrier of a complex object marks it dissolved (MYREF "0"): 1 dissolved, 0 not,
// -1 when the entity carries no own reference (no carrier). Reads the one group in place (as
// dissolvedMark reads it copied), not the whole object.
int dissolvedCarrier(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  // The last argument lets erased entities open as well, which is needed because carriers are kept
  // erased.
  if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return -1;
  std::vector<const KvDbField*> own;
  bool take = false;
  for (const KvDbField& f : e->xDataFields()) {
    // Each 1001 field starts a new application group, so take is decided anew there and holds
    // until the next one. The name field itself is collected too, which makes own non-empty for a
    // group without further data.
    if (f.code == 1001) take = kvhostNameEq(kvnvObjOwnReferenceApp(), f.text.c_str());
    if (take) own.push_back(&f);
  }
  int mark = own.empty() ? -1 : 0;
  // Stops at the first MYREF. The fields 1000 "MYREF", 1005 "0" give 1, another handle gives 0,
  // and a group without MYREF keeps the 0 it started with.
  for (size_t i = 0; mark == 0 && i + 1 < own.size(); ++i)
    if (own[i]->code == 1000 && own[i]->text == "MYREF") {
      mark = own[i + 1]->code == 1005 && own[i + 1]->text == "0" ? 1 : 0;
      break;
    }
  e->close();
  return mark;
}

}  // namespace

KvNvObjData* currentObjData() { return s_current; }
// Gives access to the pointer itself so that a caller can make another cache current; nothing here
// deletes the cache that was current before.
KvNvObjData** currentObjDataCell() { return &s_current; }

// ---- the assembly-application reactor ----

KvImService* KvNvObjKnAppReactor::service() { return KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME)); }

// ---- the cache ----

KvNvObjData::KvNvObjData(KvDbDatabase* database) : m_database(database) {}

KvNvObjData::~KvNvObjData() {
  // The reactor is a member of this cache, so the service must let go of it before the memory
  // goes.
  if (KvImService* service = m_appReactor.service()) service->removeAppReactor(&m_appReactor);
  clear();
  if (s_current == this) s_current = nullptr;
}

bool KvNvObjData::isLive(const Record& record) const {
  if (!record.id.isResident()) return false;
  KvDbDatabase* db = record.id.database();
  uint64_t value = 0;
  if (!db || !KvDbHandle::parse(record.handle.c_str(), value)) return false;
  // The stored handle must still lead to the very same id; a handle that now resolves to another
  // object, or to none, makes the record stale.
  return db->getIdForHandle(KvDbHandle(value)) == record.id;
}

bool KvNvObjData::addObject(KvNvObjObject* object) {
  if (!object) return false;
  auto record = std::unique_ptr<Record>(new (std::nothrow) Record);
  if (!record) return false;
  // The getters return nonzero on failure. The map is touched only after every read has succeeded,
  // so a failed call leaves an earlier record for the same id in place.
  if (object->getTypes(record->owners, record->types) || record->owners.empty() || record->types.empty()) return false;
  if (object->getHierarchy(record->hierarchy)) return false;
  record->id = object->objectId();
  if (record->id.isNull()) return false;
  record->handle = record->id.handle().text();
  m_records[record->id] = std::move(record);
  return true;
}

// Refreshes one half of a known record, the owner and type lists or the hierarchy, and marks that
// half so that rereadChanged reads it again later. An object without a record is refused, not
// added.
bool KvNvObjData::updateObject(KvNvObjObject* object, bool lists) {
  if (!object) return false;
  auto it = m_records.find(object->objectId());
  if (it == m_records.end()) return false;
  Record& r = *it->second;
  if (lists) {
    // Read into locals and swapped in at the end, so a failed or empty read keeps the old lists.
    KvNvObjTextArray owners, types;
    if (object->getTypes(owners, types) || owners.empty() || types.empty()) return false;
    r.owners.swap(owners);
    r.types.swap(types);
    r.dirty |= kTypesChanged;
    return true;
  }
  int16_t hierarchy = 0;
  if (object->getHierarchy(hierarchy)) return false;
  r.hierarchy = hierarchy;
  r.dirty |= kHierarchyChanged;
  return true;
}

// Runs each record through the filters and appends those that pass. Flag 4 lets dissolved objects
// through, flag 8 keeps only those in the current space. The array is made at the first hit:
// without one, *result stays as the caller set it and the return is still 0.
int KvNvObjData::collect(KvNvObjObjectArray** result, const KvNvObjTextArray* ownerPatterns,
                         const KvNvObjTextArray* typePatterns, int16_t hierarchy, int flags) {
  if (!result) return KVNV_OBJ_BAD_ARGUMENT;
  KvDbObjectId space;
  if (flags & 8) {
    KvDbDatabase* db = m_database ? m_database : kvdbWorkingDatabase();
    if (db) space = db->currentSpaceId();
  }
  for (const auto& entry : m_records) {
    const Record& r = *entry.second;
    if (!isLive(r)) continue;
    if (!matchesPatterns(r, ownerPatterns, typePatterns)) continue;
    if (hierarchy != KVNV_OBJ_ANY_HIERARCHY && hierarchy != r.hierarchy) continue;
    if (!r.id.isValid()) continue;
    std::unique_ptr<KvNvObjObjectImpl> handle;
    if (!(flags & 4)) {
      const int mark = dissolvedCarrier(r.id);
      if (mark == 1) continue;
      if (mark < 0) {
        // Not a carrier as the cache knew it: the object itself tells.
        handle.reset(new (std::nothrow) KvNvObjObjectImpl(r.id));
        bool erased = false;
        if (!handle || handle->isErased(erased) || erased) continue;
      }
    }
    if (flags & 8) {
      KvDbEntity* e = nullptr;
      if (kvdbOpenObject(e, r.id, KvDb::kForRead, true) != Kv::eOk) continue;
      const bool inSpace = e->ownerId() == space;
      e->close();
      if (!inSpace) continue;
    }
    if (!*result) {
      *result = new (std::nothrow) KvNvObjObjectArrayImpl();
      if (!*result) return KVNV_OBJ_NO_MEMORY;
    }
    // An array passed in by the caller must therefore be a KvNvObjObjectArrayImpl too, since the
    // cast does not check.
    auto* array = static_cast<KvNvObjObjectArrayImpl*>(*result);
    // An object already built for the erased test is handed over with its ownership; otherwise the
    // id is enough.
    if (handle) array->appendObject(handle.release());
    else array->appendId(r.id);
  }
  return 0;
}

void KvNvObjData::visitAll(KvNvObjVisitor& visitor) {
  visitor.begin();
  // The ids first: a visitor may change the objects, and with them this cache.
  std::vector<std::pair<KvDbObjectId, bool>> ids;
  // Liveness is recorded along with the ids, so it reflects the state before the first visit.
  for (const auto& entry : m_records) ids.push_back({entry.first, isLive(*entry.second)});
  for (const auto& [id, live] : ids) {
    if (!live) {
      visitor.visitInvalid(id);
      continue;
    }
    if (visitor.readsCarriersOnly()) {
      KvNvObjIdArray carriers;
      // Above zero the carriers are complete and go to the visitor, below zero the object is
      // reported invalid, and zero falls through to the full reading below.
      const int sound = kvnv_obj::complexCarrierChain(id, carriers);
      if (sound > 0) {
        visitor.visitCarriers(id, carriers);
        continue;
      }
      if (sound < 0) {
        visitor.visitInvalid(id);
        continue;
      }
    }
    // A complex object read from its member list and own reference answers the check and the
    // extension chain as the whole object does, without copying the rest of its data.
    std::unique_ptr<KvNvObjObject> light;
    if (visitor.readsMembersOnly()) light.reset(kvnv_obj::complexForMembers(id));
    KvNvObjObjectImpl handle(id, std::move(light));
    if (handle.check(KvDbObjectId(), 1)) visitor.visitInvalid(id);
    else visitor.visit(&handle);
  }
  visitor.end();
}

bool KvNvObjData::needsLoading(const char* expression) const { return expression && !m_loaded.count(expression); }

void KvNvObjData::markLoaded(const char* expression) {
  if (expression) m_loaded.insert(expression);
}

void KvNvObjData::setPickFirst(const kds_name set) {
  // The cache owns the set it holds and frees it here before taking the next; a null set just
  // empties the slot.
  releasePickFirst();
  if (!set) return;
  m_pickFirst[0] = set[0];
  m_pickFirst[1] = set[1];
}

void KvNvObjData::releasePickFirst() {
  if (hasPickFirst()) mvl_ssfree(m_pickFirst);
  m_pickFirst[0] = m_pickFirst[1] = 0;
}

bool KvNvObjData::takeDoubleClickPoint(KvGePoint3d& point) {
  if (!m_doubleClick) return false;
  // The point can be taken once: the next call returns false and leaves the argument alone until a
  // new double click is stored.
  m_doubleClick = false;
  point = m_doubleClickPoint;
  return true;
}

// Empties what was gathered for the drawing; the database, the time stamp and the reactor
// registration stay. Expressions count as not loaded again afterwards.
void KvNvObjData::clear() {
  m_records.clear();
  m_loaded.clear();
  releasePickFirst();
}

void KvNvObjData::takeTimeStamp() {
  resbuf rb{};
  if (kvedGetVar("CDATE", &rb) != RTNORM || rb.restype != RTREAL) return;
  m_timeStamp = rb.resval.real;
  double stamp = m_timeStamp;
  // The same value goes into memory and into the drawing's settings, and refresh compares the two.
  // The last argument selects writing here and reading in refresh.
  settingsDouble(settingsObjectId(m_database), "TIMESTAMP", stamp, false);
}

void KvNvObjData::refresh() {
  double stamp = 0;
  // A missing setting counts as 0, so it differs from any real stamp held in memory and leads to a
  // new reading.
  if (!settingsDouble(settingsObjectId(m_database), "TIMESTAMP", stamp, true)) stamp = 0;
  if (std::fabs(stamp - m_timeStamp) <= 1e-8) return;
  rereadChanged();
  // Brings both stamps together again, so the next refresh returns early until the stored one
  // changes.
  takeTimeStamp();
}

void KvNvObjData::rereadChanged() {
  // The marks stay: a record once changed is read again every time.
  for (auto& entry : m_records) {
    Record& r = *entry.second;
    if (!r.dirty) continue;
    KvNvObjObjectImpl object(r.id);
    int16_t hierarchy = 0;
    // A failed read keeps the value the record had.
    if ((r.dirty & kHierarchyChanged) && object.getHierarchy(hierarchy) == 0) r.hierarchy = hierarchy;
    if (r.dirty & kTypesChanged) {
      KvNvObjTextArray owners, types;
      if (object.getTypes(owners, types) == 0 && !owners.empty() && !types.empty()) {
        r.owners.swap(owners);
        r.types.swap(types);
      }
    }
  }
}

void KvNvObjData::reload(KvDbDatabase* database) {
  if (database) m_database = database;
  // Must come before absorbMarkerPoints, which fills the emptied cache with the objects it finds.
  clear();
  absorbMarkerPoints();
  takeTimeStamp();
  KvImService* service = m_appReactor.service();
  // Without the service the cache is still filled and stamped; only the reactor is left out.
  if (!service) return;
  KvMeDbAccess access(m_database ? m_database : kvdbWorkingDatabase(), 2, 2);
  service->addAppReactor(&m_appReactor);
}

// A drawing read from a file holds the carriers of its complex objects as marker points (they
// were restored for the save). Their objects are taken in, up to the last object the save
// prepared, and every marker point is erased again.
void KvNvObjData::absorbMarkerPoints() {
  KvDbDatabase* db = m_database ? m_database : kvdbWorkingDatabase();
  char app[40] = {0};
  if (!db || !mvl_xdata_appidname("MVLOENT", "13", 0, app)) return;
  {
    KvDbSymbolTable* apps = nullptr;
    if (kvdbOpenObject(apps, db->regAppTableId(), KvDb::kForRead) != Kv::eOk) return;
    const bool registered = apps->has(app);
    apps->close();
    // An entity can carry extended data only under a registered application, so there is nothing
    // to look for.
    if (!registered) return;
  }
  // The blocks of the layouts.
  std::vector<KvDbObjectId> blocks;
  {
    KvDbDictionary* layouts = nullptr;
    if (kvdbOpenObject(layouts, db->layoutDictionaryId(), KvDb::kForRead) != Kv::eOk) return;
    std::vector<KvDbObjectId> ids;
    for (const auto& entry : layouts->entries()) ids.push_back(entry.second);
    layouts->close();
    for (KvDbObjectId id : ids) {
      if (id.isErased()) continue;
      KvDbLayout* layout = nullptr;
      if (kvdbOpenObject(layout, id, KvDb::kForRead) != Kv::eOk) return;
      blocks.push_back(layout->getBlockTableRecordId());
      layout->close();
    }
  }
  KvNvObjIdArray points;
  for (KvDbObjectId blockId : blocks) {
    KvDbBlockTableRecord* block = nullptr;
    if (kvdbOpenObject(block, blockId, KvDb::kForRead) != Kv::eOk) return;
    // The ids are copied and the block is closed first, because entities of it may be erased in
    // the loop.
    const std::vector<KvDbObjectId> entities = block->entityIds();
    block->close();
    for (KvDbObjectId id : entities) {
      KvDbEntity* e = nullptr;
      if (kvdbOpenObject(e, id, KvDb::kForRead) != Kv::eOk) continue;
      KvRbChain data(e->xData(app));
      if (!data.get()) {
        e->close();
        continue;
      }
      if (KvDbPoint::cast(e)) {
        points.push_back(id);
      } else if (KvDbBlockReference::cast(e) && e->visibility() == KvDb::kInvisible && dissolvedMark(data.get()) &&
                 e->upgradeOpen() == Kv::eOk) {
        e->erase();
      }
      e->close();
    }
  }
  // Lives to the end of the function and so covers the write opens in the loop below.
  KvNvObjUnlockLayer unlocked(points, true, false);
  // Zero means no limit; it stays so when LASTOBJ is missing, "0", unreadable or names an object
  // that is not resident.
  uint64_t limit = 0;
  std::string last;
  if (settingsString(settingsObjectId(db), "LASTOBJ", last, true) && last != "0") {
    uint64_t value = 0;
    if (KvDbHandle::parse(last.c_str(), value) && db->getIdForHandle(KvDbHandle(value)).isResident()) limit = value;
  }
  for (KvDbObjectId id : points) {
    // With a limit of 100, a point with handle value 101 is not taken in, yet it is erased below
    // like the others.
    if (!contains(id) && (!limit || id.handle().value() <= limit)) {
      KvNvObjObjectImpl object(id);
      int kind = 0;
      // The object is read while its point still exists unerased, so this has to precede the
      // erase.
      if (object.getKind(kind) == 0 && kind == KVNV_OBJ_KIND_COMPLEX) addObject(&object);
    }
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForWrite) != Kv::eOk) continue;
    if (e->visibility() == KvDb::kVisible) e->setVisibility(KvDb::kInvisible);
    e->erase();
    e->close();
  }
}
