// The drawing database: ids and handles, tables and dictionaries of a new drawing, header
// variables, the current UCS, reactors and the drawing's entity walk.
#include <cmath>
#include "korvane/db/kvdb_database.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <type_traits>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/db/utf8_case.h"
#include "korvane/kv/kv_sanitizer.h"

// Keeps a drawing's objects in records whose address is the object's id: newStub takes a record
// from a chunk, bind ties an object to it, and an id is looked up among the live chunks before its
// record is read. A second index finds the same records by handle. The current layer, text style,
// dimension style and UCS are kept as header variables, so their setters end in setHeaderVar,
// which tells undo and the reactors. Changes to objects come in through the notify methods, which
// mark cached extents and the spatial index as out of date before the reactors hear of them.
// Tables must exist before records, and records before layouts, which is the order
// completeDefaults follows.
KVRX_DEFINE_MEMBERS(KvDbDatabase, KvRxObject)
KVRX_DEFINE_MEMBERS(KvDbDatabaseReactor, KvRxObject)

namespace {
// The chunks of every live database, by address: an entity name from outside is checked
// against them before it is followed.
std::vector<const KvDbStubChunk*>& liveChunks() {
  // Made once and not deleted, so a database destroyed late, during static destruction, can still
  // take its chunks out of the list.
  static auto* chunks = new std::vector<const KvDbStubChunk*>;
  return *chunks;
}
uintptr_t startOf(const KvDbStubChunk* c) { return reinterpret_cast<uintptr_t>(c->stubs); }
// The first chunk whose records start after the address.
std::vector<const KvDbStubChunk*>::iterator chunkAfter(uintptr_t address) {
  // The list is sorted by start address. The chunk that may hold an address is the one before the
  // answer: with chunks starting at 1000 and 5000, the address 5000 gives the end of the list, and
  // one step back is the chunk at 5000 itself.
  auto& chunks = liveChunks();
  return std::upper_bound(chunks.begin(), chunks.end(), address,
                          [](uintptr_t a, const KvDbStubChunk* c) { return a < startOf(c); });
}
// Records of live chunks met lately, as address ranges, by a few bits of an address in them: a
// name is checked with one look here, and only a name none of them holds is searched among the
// chunks. A walk or a clone checks the names of a few chunks in turn (an entity's, its owner's,
// the records it names, the copies' in another drawing), and they seldom share a slot. A range
// covers the records in use when it was put here; all are cleared when a chunk leaves the live
// ones, so a range never outlives its chunk.
struct StubRange {
  // An empty range holds nothing: with bytes at 0 the size test in isRecentStub fails for every
  // address.
  uintptr_t first = 0;
  uintptr_t bytes = 0;
};
// Must stay a power of two, since rangeSlot cuts its number down with kRangeSlots - 1 as a mask.
constexpr size_t kRangeSlots = 1024;
StubRange g_recentStubs[kRangeSlots];
// Addresses in the same 512-byte block share a slot: 0x10000 to 0x101FF all give 128, and the next
// block gives 129. One chunk can therefore be noted in many slots.
size_t rangeSlot(uintptr_t a) { return ((a >> 9) ^ (a >> 19)) & (kRangeSlots - 1); }
bool isRecentStub(const KvDbStub* s) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(s);
  const StubRange& r = g_recentStubs[rangeSlot(a)];
  // The subtraction is unsigned, so an address below the range wraps to a huge number and fails
  // the same test as one beyond its end. The remainder refuses an address that points inside a
  // record.
  return a - r.first < r.bytes && (a - r.first) % sizeof(KvDbStub) == 0;
}
// The range goes in the slot of the address asked about, not of the chunk's start, because that is
// where isRecentStub will look. Records taken later lie outside it until a search or newStub notes
// the chunk again.
void noteRecent(uintptr_t a, const KvDbStubChunk* c) {
  g_recentStubs[rangeSlot(a)] = StubRange{startOf(c), c->used * sizeof(KvDbStub)};
}
// Clears every slot, since the ranges of one chunk may be spread over many of them.
void forgetRecentStubs() { std::fill(std::begin(g_recentStubs), std::end(g_recentStubs), StubRange{}); }
// Chunks grow from a few records (most databases are small) to a huge page of records.
constexpr uint32_t kFirstChunk = 32;
constexpr uint32_t kLargestChunk = (uint32_t{2} << 20) / sizeof(KvDbStub);

// Once set, ~KvDbDatabase leaves the objects undeleted.
bool g_processEnding = false;  // kvdbProcessEnding
}  // namespace

// A record is made when it is taken (newStub): the rest of a chunk is untouched memory.
KvDbStubChunk::KvDbStubChunk(uint32_t n)
    : stubs(static_cast<KvDbStub*>(kvdbZeroedTake(n * sizeof(KvDbStub)))), capacity(n) {}

// The memory goes back without a destructor call for each record, which the assertion allows. The
// objects the records point to are not deleted here; ~KvDbDatabase does that first.
KvDbStubChunk::~KvDbStubChunk() {
  static_assert(std::is_trivially_destructible_v<KvDbStub>);
  kvdbZeroedGive(stubs, capacity * sizeof(KvDbStub));
}

bool KvDbDatabase::isLiveStub(const KvDbStub* s) {
  // Only compared with the chunks' addresses, never followed, before it is known to be one.
  const uintptr_t a = reinterpret_cast<uintptr_t>(s);
  // Comes back as the first chunk when the address lies before all of them, or when there are
  // none. That has to be ruled out before stepping back one place.
  auto it = chunkAfter(a);
  if (!s || it == liveChunks().begin()) return false;
  const KvDbStubChunk* c = *--it;
  const uintptr_t offset = a - startOf(c);
  // The address must be the start of a record already taken. If a record took 64 bytes, offset 130
  // would fail the first test, and offset 192 would be record 3, accepted only when at least four
  // are in use.
  if (offset % sizeof(KvDbStub) != 0 || offset / sizeof(KvDbStub) >= c->used) return false;
  // The next check of a name near this one is then answered by isRecentStub without a search.
  noteRecent(a, c);
  return true;
}

// The id checks live beside the records they check, so that the common one is made in place.
bool KvDbObjectId::isValid() const { return m_stub && (isRecentStub(m_stub) || KvDbDatabase::isLiveStub(m_stub)); }
// A name that is not live also answers false, so false alone does not mean that the object exists.
bool KvDbObjectId::isErased() const { return isValid() && m_stub->erased; }
// A live record may have no object yet, when getIdForHandle made it for a reference, or an object
// that was unappended. Code that reads stub()->obj asks this first.
bool KvDbObjectId::isResident() const { return isValid() && m_stub->obj && !m_stub->unappended; }
KvDbHandle KvDbObjectId::handle() const { return isValid() ? m_stub->handle : KvDbHandle(); }
KvDbDatabase* KvDbObjectId::database() const { return isValid() ? m_stub->db : nullptr; }

KvDbObjectId& KvDbObjectId::setFromOldId(int64_t oldId) {
  // The word is only compared with live ids, never followed, before it is accepted.
  KvDbStub* s = reinterpret_cast<KvDbStub*>(oldId);
  // A word that is no live record becomes the null id, so callers can test the id and need no
  // separate error.
  m_stub = (s && (isRecentStub(s) || KvDbDatabase::isLiveStub(s))) ? s : nullptr;
  return *this;
}

// Handles are mostly consecutive numbers, and objects and the references to them are met in
// about the order of their handles: the index takes its slots by kvdbRunSlot.

KvDbDatabase::HandleIndex::~HandleIndex() { kvdbZeroedGive(m_slots, m_size * sizeof(Slot)); }

// Probes forward from the handle's home slot and wraps at the end. Handle 0 marks an empty slot,
// which ends the search; set keeps at least half the slots empty, so the loop does end.
KvDbStub* KvDbDatabase::HandleIndex::find(uint64_t h) const {
  if (m_size == 0 || h == 0) return nullptr;
  // Works as a mask because sizes start at 64 and only double.
  const size_t mask = m_size - 1;
  for (size_t i = kvdbRunSlot(h, mask);; i = (i + 1) & mask) {
    if (m_slots[i].handle == h) return m_slots[i].stub;
    if (m_slots[i].handle == 0) return nullptr;
  }
}

// Puts every entry in again, because a slot depends on the size. The callers pass a size that
// leaves the table at most half full, so the calls to set made here do not grow it again.
void KvDbDatabase::HandleIndex::grow(size_t size) {
  Slot* const old = m_slots;
  const size_t oldSize = m_size;
  m_slots = static_cast<Slot*>(kvdbZeroedTake(size * sizeof(Slot)));  // every slot {0, null}
  m_size = size;
  // Reset because set counts each entry once more as it goes in.
  m_used = 0;
  for (size_t i = 0; i < oldSize; ++i)
    if (old[i].handle) set(old[i].handle, old[i].stub);
  kvdbZeroedGive(old, oldSize * sizeof(Slot));
}

// The count is for entries still to come, on top of those present. For an empty index and 100
// handles the size goes from 64 through 128 to 256, the first that is at least twice 100.
void KvDbDatabase::HandleIndex::reserve(size_t count) {
  size_t size = m_size ? m_size : 64;
  while ((m_used + count) * 2 > size) size *= 2;
  if (size > m_size) grow(size);
}

// The handle must not be 0, which would match an empty slot. A handle already present gets the new
// record and is not counted again.
void KvDbDatabase::HandleIndex::set(uint64_t h, KvDbStub* stub) {
  // Keeps the table at most half full: 64 slots take 32 entries, and the 33rd gives 66 > 64 and
  // doubles the size to 128. The test comes before the search, so replacing an entry can also grow
  // the table.
  if ((m_used + 1) * 2 > m_size) grow(m_size ? m_size * 2 : 64);
  const size_t mask = m_size - 1;
  for (size_t i = kvdbRunSlot(h, mask);; i = (i + 1) & mask) {
    if (m_slots[i].handle == h) {
      m_slots[i].stub = stub;
      return;
    }
    if (m_slots[i].handle == 0) {
      m_slots[i] = {h, stub};
      ++m_used;
      return;
    }
  }
}

KvDbDatabase::KvDbDatabase(bool buildDefaultDrawing) {
  // Without the defaults the database starts with no tables and no named-object dictionary; they
  // come from completeDefaults, or one by one from setTableId and setNamedObjectsDictionaryId.
  if (buildDefaultDrawing) buildDefaults();
}

// The order matters: reactors hear the goodbye while the objects are still whole, then the records
// leave the live list, and only then are the objects deleted. Destructors that check ids into this
// drawing thus find them no longer valid.
KvDbDatabase::~KvDbDatabase() {
  // A copy is walked, so a reactor may take itself off the list during its goodbye.
  for (KvDbDatabaseReactor* r : std::vector<KvDbDatabaseReactor*>(m_reactors)) {
    try {
      r->goodbye(this);
    } catch (...) {
    }
  }
  if (kvdbWorkingDatabase() == this) kvdbSetWorkingDatabase(nullptr);
  kvdbForgetXrefDatabase(this);
  auto& live = liveChunks();
  // Needed besides the removal from the live list: isRecentStub answers before the chunks are
  // searched, so a range left here would keep dead ids valid.
  forgetRecentStubs();
  for (auto& c : m_chunks) {
    // chunkAfter gives the place behind the chunk, so the chunk itself is one step back; it is
    // compared before being erased.
    auto it = chunkAfter(startOf(c.get()));
    if (it != live.begin() && *(it - 1) == c.get()) live.erase(it - 1);
  }
  // At the end of the process the objects are left to the system. The steps above still ran, so
  // ids into this drawing have stopped being valid.
  if (g_processEnding) return;
  for (auto& c : m_chunks)
    for (uint32_t i = 0; i < c->used; ++i) {
      delete c->stubs[i].obj;
      c->stubs[i].obj = nullptr;
    }
}

void kvdbProcessEnding() {
#if !KV_ADDRESS_SANITIZER()
  // Under AddressSanitizer the flag stays off and objects are deleted as usual, so they do not
  // show up as leaks.
  g_processEnding = true;
#endif
}

// Gives out the next record of the last chunk. Chunks are neither moved nor resized, so a record's
// address can serve as its id for the life of the database.
KvDbStub* KvDbDatabase::newStub(KvDbHandle h) {
  if (m_chunks.empty() || m_chunks.back()->used == m_chunks.back()->capacity) {
    // Each chunk doubles the one before: 32, 64, 128 records and so on, up to kLargestChunk.
    auto c = std::make_unique<KvDbStubChunk>(m_chunks.empty() ? kFirstChunk
                                                               : std::min(kLargestChunk, m_chunks.back()->capacity * 2));
    // Inserted at its sorted place, which the binary search in chunkAfter depends on.
    liveChunks().insert(chunkAfter(startOf(c.get())), c.get());
    m_chunks.push_back(std::move(c));
  }
  KvDbStubChunk& c = *m_chunks.back();
  // The count goes up in the same step, so the range noted next already covers this record.
  KvDbStub* p = new (&c.stubs[c.used++]) KvDbStub();
  // The new name is checked again at once (its owner's list, the caller's id).
  noteRecent(reinterpret_cast<uintptr_t>(p), &c);
  ++m_stubCount;
  p->db = this;
  p->handle = h;
  // Such a record is not in the handle index; assignDeferredHandles finds it by walking the
  // chunks.
  if (h.isNull()) return p;  // waits for its handle (deferHandles)
  m_byHandle.set(h.value(), p);
  // Keeps the seed above each handle taken: with the seed at 0x20, handle 0x50 moves it to 0x51,
  // while handle 0x10 leaves it alone.
  if (!(h < m_handseed)) m_handseed = KvDbHandle(h.value() + 1);
  return p;
}

// Only the handle index is sized ahead; chunks still come as records are taken.
void KvDbDatabase::reserveObjects(size_t count) { m_byHandle.reserve(count); }

// Does not use the handle up: a second call gives the same one until a record takes it and moves
// the seed on.
KvDbHandle KvDbDatabase::freeHandle() {
  // A file may name the largest handle: the seed then wraps to 0 and must skip what is taken.
  while (m_handseed.isNull() || m_byHandle.find(m_handseed.value())) ++m_handseed;
  return m_handseed;
}

// Goes through the records in the order they were taken, so the deferred handles follow the order
// of appending. Records that already have a handle keep it.
void KvDbDatabase::assignDeferredHandles() {
  // Switched off first, so objects added from now on get their handle at once.
  m_deferHandles = false;
  for (auto& c : m_chunks)
    for (uint32_t i = 0; i < c->used; ++i) {
      KvDbStub* s = &c->stubs[i];
      if (!s->handle.isNull()) continue;
      s->handle = freeHandle();
      m_byHandle.set(s->handle.value(), s);
      ++m_handseed;
    }
}

// The common end of both ways to add an object. From here on the database owns the object and
// deletes it in its destructor.
Kv::ErrorStatus KvDbDatabase::bind(KvDbObjectId& id, KvDbObject* obj, KvDbStub* stub, KvDbObjectId owner) {
  stub->obj = obj;
  // With no owner given, the one the object was told while it was still free is used; that field
  // is then cleared, as the record holds the owner from now on.
  stub->owner = owner.isNull() ? obj->m_ownerWhenFree : owner;
  // The object starts out open for write, so whoever adds it has to close it, as the code in
  // completeDefaults does.
  stub->writer = true;
  stub->readers = 0;
  obj->m_stub = stub;
  obj->m_ownerWhenFree = KvDbObjectId();
  id = KvDbObjectId(stub);
  m_dbmod |= 1;
  // Comes after the object and its record point at each other, so undo and the reactors can
  // already use its id.
  if (m_undo) m_undo->objectAppended(obj);
  notifyAppended(obj);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDatabase::addKvDbObject(KvDbObjectId& id, KvDbObject* obj, KvDbObjectId owner) {
  // Cleared first, so each failure below leaves a null id. On failure the object still belongs to
  // the caller.
  id = KvDbObjectId();
  if (!obj) return Kv::eNullObjectPointer;
  if (obj->m_stub) return Kv::eAlreadyInDb;
  return bind(id, obj, newStub(m_deferHandles ? KvDbHandle() : freeHandle()), owner);
}

Kv::ErrorStatus KvDbDatabase::addObjectWithHandle(KvDbObjectId& id, KvDbObject* obj, KvDbHandle h, KvDbObjectId owner) {
  id = KvDbObjectId();
  if (!obj) return Kv::eNullObjectPointer;
  if (obj->m_stub) return Kv::eAlreadyInDb;
  if (h.isNull()) return Kv::eNullHandle;
  // A record may be waiting without an object, made by getIdForHandle when a reference came before
  // the object. Filling that same record makes the ids already handed out resident; only a handle
  // that has an object is refused.
  if (KvDbStub* s = m_byHandle.find(h.value())) {
    if (s->obj) return Kv::eHandleInUse;
    return bind(id, obj, s, owner);
  }
  return bind(id, obj, newStub(h), owner);
}

KvDbObjectId KvDbDatabase::getIdForHandle(KvDbHandle h, bool create) {
  if (h.isNull()) return KvDbObjectId();
  if (KvDbStub* s = m_byHandle.find(h.value())) return KvDbObjectId(s);
  if (!create) return KvDbObjectId();
  // The new record has no object: the id is valid but not resident until addObjectWithHandle fills
  // it.
  return KvDbObjectId(newStub(h));
}

Kv::ErrorStatus KvDbDatabase::setHandseed(KvDbHandle h) {
  for (auto& c : m_chunks)
    for (uint32_t i = 0; i < c->used; ++i)
      if (!(c->stubs[i].handle < h)) return Kv::eInvalidInput;
  m_handseed = h;
  return Kv::eOk;
}

std::vector<KvDbObjectId> KvDbDatabase::allObjectIds() const {
  std::vector<KvDbObjectId> out;
  out.reserve(m_stubCount);
  forEachObjectId([&](KvDbObjectId id) { out.push_back(id); });
  return out;
}

// ---------------------------------------------------------------- tables and dictionaries

// The database keeps each table at the index of its kind in kKvDbSymbolTableKinds.
static int tableIndex(const char* name) {
  const KvDbSymbolTableKind* kind = kvdbSymbolTableKind(name);
  // The kind found is an element of the array, so the difference of the pointers is its index.
  return kind ? static_cast<int>(kind - kKvDbSymbolTableKinds) : -1;
}

KvDbObjectId KvDbDatabase::tableIdByName(const char* name) const {
  const int i = tableIndex(name);
  return i < 0 ? KvDbObjectId() : m_tables[i];
}

std::vector<KvDbObjectId> KvDbDatabase::tableIds() const {
  std::vector<KvDbObjectId> ids(kTableCount);
  // Answers in file order, not in the order of m_tables. The file positions must be distinct
  // numbers below kTableCount, or an entry would be overwritten and another left null.
  for (int i = 0; i < kTableCount; ++i) ids[kKvDbSymbolTableKinds[i].filePosition] = m_tables[i];
  return ids;
}

KvDbObjectId KvDbDatabase::tableIdFor(const KvRxClass* cls) const {
  for (int i = 0; i < kTableCount; ++i)
    if (m_tables[i].isResident() && m_tables[i].stub()->obj->isA() == cls) return m_tables[i];
  return KvDbObjectId();
}

Kv::ErrorStatus KvDbDatabase::setTableId(KvDbObjectId id) {
  if (!id.isResident() || id.database() != this) return Kv::eInvalidInput;
  auto* t = KvDbSymbolTable::cast(id.stub()->obj);
  if (!t) return Kv::eWrongObjectType;
  // The table's own name picks its place, so the caller cannot file it under the wrong kind. A
  // table already there is replaced in the list, not deleted.
  const int i = tableIndex(t->tableName());
  if (i < 0) return Kv::eInvalidInput;
  m_tables[i] = id;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDatabase::setNamedObjectsDictionaryId(KvDbObjectId id) {
  if (!id.isResident() || id.database() != this || !KvDbDictionary::cast(id.stub()->obj)) return Kv::eInvalidInput;
  m_nod = id;
  return Kv::eOk;
}

// Gives a null id alike for a missing dictionary, an object of another class and an absent key.
static KvDbObjectId dictEntry(KvDbObjectId dict, const char* key) {
  if (!dict.isResident()) return KvDbObjectId();
  auto* d = KvDbDictionary::cast(dict.stub()->obj);
  KvDbObjectId id;
  return d && d->getAt(key, id) == Kv::eOk ? id : KvDbObjectId();
}
KvDbObjectId KvDbDatabase::groupDictionaryId() const { return dictEntry(m_nod, "KORV_GROUP"); }
KvDbObjectId KvDbDatabase::layoutDictionaryId() const { return dictEntry(m_nod, "KORV_LAYOUT"); }

// Adds a record when the table lacks it; answers its id.
template <class R>
static KvDbObjectId ensureRecord(KvDbDatabase* db, KvDbObjectId tableId, const char* name,
                                 std::initializer_list<KvDbField> fields) {
  // Follows the table without a check, so it must be resident. completeDefaults sees to that by
  // making the tables first.
  auto* t = KvDbSymbolTable::cast(tableId.stub()->obj);
  KvDbObjectId id;
  if (t->getAt(name, id) == Kv::eOk) return id;
  R* rec = new R;
  rec->fieldsForWrite().push_back(KvDbField::ofText(2, name));
  for (const KvDbField& f : fields) rec->fieldsForWrite().push_back(f);
  // The table is marked as open for write only while the record goes in.
  tableId.stub()->writer = true;
  Kv::ErrorStatus es = t->add(id, rec);
  tableId.stub()->writer = false;
  // A record the table refused still belongs to this function, so it is deleted here.
  if (es != Kv::eOk) { delete rec; return KvDbObjectId(); }
  rec->close();
  (void)db;
  return id;
}

// Adds only what is missing, so it serves a drawing read from a file as well as a new one. Later
// steps use ids from earlier ones: the dimension style needs the text style, and the layouts need
// the two space blocks.
Kv::ErrorStatus KvDbDatabase::completeDefaults() {
  // Tables.
  auto ensureTable = [&](int kind, KvDbSymbolTable* fresh) {
    // The caller makes the fresh table before this test, so it has to be deleted when the drawing
    // already has one.
    if (m_tables[kind].isResident()) { delete fresh; return; }
    KvDbObjectId id;
    addKvDbObject(id, fresh);
    fresh->close();
    m_tables[kind] = id;
  };
  static_assert(kTableCount == kKvDbSymbolTableKindCount);
  for (int i = 0; i < kTableCount; ++i) ensureTable(i, kKvDbSymbolTableKinds[i].makeTable());
  // Default records.
  ensureRecord<KvDbLinetypeTableRecord>(this, m_tables[kLinetype], "ByBlock", {});
  ensureRecord<KvDbLinetypeTableRecord>(this, m_tables[kLinetype], "ByLayer", {});
  ensureRecord<KvDbLinetypeTableRecord>(this, m_tables[kLinetype], "Continuous",
                                        {KvDbField::ofText(3, "Solid line")});
  ensureRecord<KvDbLayerTableRecord>(this, m_tables[kLayer], "0", {});
  const KvDbObjectId textStandard = ensureRecord<KvDbTextStyleTableRecord>(this, m_tables[kStyle], "Standard", {});
  ensureRecord<KvDbRegAppTableRecord>(this, m_tables[kRegApp], "KORV", {});
  {
    // A Standard dimension style made here carries the host's dimension variables.
    KvDbObjectId had;
    // Asked before ensureRecord, since afterwards a record just made looks like one that was
    // there. A style that came with the drawing keeps its own values.
    const bool existed = KvDbSymbolTable::cast(m_tables[kDimStyle].stub()->obj)->getAt("Standard", had) == Kv::eOk;
    const KvDbObjectId dimStandard = ensureRecord<KvDbDimStyleTableRecord>(this, m_tables[kDimStyle], "Standard", {});
    if (!existed && dimStandard.isResident())
      if (auto* rec = KvDbDimStyleTableRecord::cast(dimStandard.stub()->obj)) rec->addHostDefaults(textStandard);
  }
  // The tiled viewport of a new drawing keeps its own UCS, as the host's viewports do.
  ensureRecord<KvDbViewportTableRecord>(this, m_tables[kVport], "*Active", {KvDbField::ofInt(65, 1)});
  KvDbObjectId ms = ensureRecord<KvDbBlockTableRecord>(this, m_tables[kBlock], KVDB_MODEL_SPACE, {});
  KvDbObjectId ps = ensureRecord<KvDbBlockTableRecord>(this, m_tables[kBlock], KVDB_PAPER_SPACE, {});
  // The named-object dictionary with groups and layouts.
  if (!m_nod.isResident()) {
    KvDbDictionary* nod = new KvDbDictionary;
    // The member itself is passed as the id, so bind fills it in directly.
    addKvDbObject(m_nod, nod);
    nod->close();
  }
  auto* nod = KvDbDictionary::cast(m_nod.stub()->obj);
  m_nod.stub()->writer = true;
  // An entry already under the key is returned whatever its class; both entries are checked
  // together further down.
  auto ensureDict = [&](const char* key) {
    KvDbObjectId id;
    if (nod->getAt(key, id) == Kv::eOk) return id;
    KvDbDictionary* d = new KvDbDictionary;
    if (nod->setAt(key, d, id) != Kv::eOk) { delete d; return KvDbObjectId(); }
    d->close();
    return id;
  };
  KvDbObjectId groups = ensureDict("KORV_GROUP");
  KvDbObjectId layouts = ensureDict("KORV_LAYOUT");
  m_nod.stub()->writer = false;
  // A file may name anything there (or nothing that exists): such a drawing is refused rather
  // than taken apart later by whoever looks for its groups or layouts.
  for (KvDbObjectId d : {groups, layouts})
    if (!d.isResident() || !KvDbDictionary::cast(d.stub()->obj)) return Kv::eWrongObjectType;
  {
    auto* ld = KvDbDictionary::cast(layouts.stub()->obj);
    layouts.stub()->writer = true;
    auto ensureLayout = [&](const char* name, int flags, int tab, KvDbObjectId btr) {
      // A layout that is already there is left as it is, and so is the link in its block.
      if (ld->has(name) || btr.isNull()) return;
      KvDbLayout* l = new KvDbLayout;
      l->tailFieldsForWrite() = {KvDbField::ofText(100, "KvDbLayout"), KvDbField::ofText(1, name),
                                 KvDbField::ofInt(70, flags), KvDbField::ofInt(71, tab), KvDbField::ofId(330, btr)};
      KvDbObjectId id;
      if (ld->setAt(name, l, id) != Kv::eOk) { delete l; return; }
      l->close();
      // The block names its layout (340).
      if (btr.isResident()) {
        KvDbFieldList& bf = btr.stub()->obj->fieldsForWrite();
        // An existing 340 is pointed at the new layout, and a field is added only when the block
        // has none, so it does not end up naming two layouts.
        bool set = false;
        for (auto& f : bf)
          if (f.code == 340) { f.id = id; set = true; }
        if (!set) bf.push_back(KvDbField::ofId(340, id));
      }
    };
    ensureLayout("Model", 1, 0, ms);
    ensureLayout("Layout1", 1, 1, ps);
    layouts.stub()->writer = false;
  }
  return Kv::eOk;
}

void KvDbDatabase::buildDefaults() {
  completeDefaults();
  // Has to come last: every object added sets the modified bit, and a new drawing should start
  // unmodified.
  m_dbmod = 0;
}

static KvDbObjectId recordOf(const KvDbDatabase* db, const char* table, const char* name) {
  // The lookup takes a database that is not const, so the const is cast away here, once for all
  // the getters below.
  return kvdbFindRecord(const_cast<KvDbDatabase*>(db), table, name);
}
KvDbObjectId KvDbDatabase::modelSpaceId() const { return recordOf(this, "BLOCK", KVDB_MODEL_SPACE); }
KvDbObjectId KvDbDatabase::paperSpaceId() const { return recordOf(this, "BLOCK", KVDB_PAPER_SPACE); }
KvDbObjectId KvDbDatabase::currentSpaceId() const { return paperSpaceIsCurrent() ? paperSpaceId() : modelSpaceId(); }
KvDbObjectId KvDbDatabase::layerZero() const { return recordOf(this, "LAYER", "0"); }
KvDbObjectId KvDbDatabase::continuousLinetype() const { return recordOf(this, "LTYPE", "Continuous"); }
KvDbObjectId KvDbDatabase::byLayerLinetype() const { return recordOf(this, "LTYPE", "ByLayer"); }
KvDbObjectId KvDbDatabase::byBlockLinetype() const { return recordOf(this, "LTYPE", "ByBlock"); }
KvDbObjectId KvDbDatabase::textStyleStandard() const { return recordOf(this, "STYLE", "Standard"); }
KvDbObjectId KvDbDatabase::clayer() const {
  KvDbObjectId id = recordOf(this, "LAYER", headerText("$CLAYER", "0").c_str());
  // The header holds only a name, which may match no record; layer 0 then stands in.
  return id.isNull() ? layerZero() : id;
}
Kv::ErrorStatus KvDbDatabase::setClayer(KvDbObjectId layerId) {
  if (!layerId.isResident() || layerId.database() != this) return Kv::eInvalidInput;
  auto* rec = KvDbLayerTableRecord::cast(layerId.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  // The name is stored, not the id, so clayer looks the record up anew each time. setHeaderVar
  // takes its own copy, and this list is freed on return.
  KvRbChain rb(kvutBuildList(8, rec->getName(), RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$CLAYER", rb.get());
}
// Takes out of the list each id that cannot be purged; what remains is free to go. A layer counts
// as used when it is 0, DEFPOINTS or the current one, or when an entity that is not erased lies on
// it.
void KvDbDatabase::purgeLayers(std::vector<KvDbObjectId>& ids) const {
  std::set<std::string> used = {"0", "DEFPOINTS"};
  auto* current = KvDbLayerTableRecord::cast(clayer().isResident() ? clayer().stub()->obj : nullptr);
  // Names are compared in upper case throughout, so an entity on "walls" keeps the layer "Walls".
  if (current) used.insert(kvUtf8ToUpper(current->getName()));
  forEachObjectId([&](KvDbObjectId id) {
    if (!id.isResident() || id.stub()->erased) return;
    if (auto* e = KvDbEntity::cast(id.stub()->obj)) used.insert(kvUtf8ToUpper(e->layer()));
  });
  std::erase_if(ids, [&](const KvDbObjectId& id) {
    // Ids that are not live layers of this database are dropped as well, so the caller gets back
    // only layers it can act on.
    if (!id.isResident() || id.database() != this || id.stub()->erased) return true;
    auto* rec = KvDbLayerTableRecord::cast(id.stub()->obj);
    if (!rec) return true;
    return rec->isDependent() || used.count(kvUtf8ToUpper(rec->getName())) != 0;
  });
}
KvDbObjectId KvDbDatabase::textstyle() const {
  KvDbObjectId id = recordOf(this, "STYLE", headerText("$TEXTSTYLE", "Standard").c_str());
  return id.isNull() ? textStyleStandard() : id;
}
Kv::ErrorStatus KvDbDatabase::setTextstyle(KvDbObjectId styleId) {
  if (!styleId.isResident() || styleId.isErased() || styleId.database() != this) return Kv::eInvalidInput;
  auto* rec = KvDbTextStyleTableRecord::cast(styleId.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  KvRbChain rb(kvutBuildList(7, rec->getName(), RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$TEXTSTYLE", rb.get());
}
double KvDbDatabase::textsize() const { return headerReal("$TEXTSIZE", 0.2); }
Kv::ErrorStatus KvDbDatabase::setTextsize(double height) {
  // Written as a negation so that NaN is refused too, along with zero and negative heights;
  // infinity is caught by the second test.
  if (!(height > 0) || !std::isfinite(height)) return Kv::eInvalidInput;
  KvRbChain rb(kvutBuildList(40, height, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$TEXTSIZE", rb.get());
}
// There is no second lookup for Standard here, as there is in textstyle: a name in the header that
// matches nothing is not replaced.
KvDbObjectId KvDbDatabase::dimstyle() const { return recordOf(this, "DIMSTYLE", headerText("$DIMSTYLE", "Standard").c_str()); }
Kv::ErrorStatus KvDbDatabase::setDimstyle(KvDbObjectId styleId) {
  if (!styleId.isResident() || styleId.isErased() || styleId.database() != this) return Kv::eInvalidInput;
  auto* rec = KvDbDimStyleTableRecord::cast(styleId.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  KvRbChain rb(kvutBuildList(2, rec->getName(), RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$DIMSTYLE", rb.get());
}
// Copies the style's scale, arrow size and text height into the header. The current style is a
// separate matter, set by setDimstyle.
Kv::ErrorStatus KvDbDatabase::setDimstyleData(KvDbObjectId styleId) {
  if (!styleId.isResident() || styleId.isErased() || styleId.database() != this) return Kv::eInvalidInput;
  auto* rec = KvDbDimStyleTableRecord::cast(styleId.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  const std::pair<const char*, double> vars[] = {
      {"$DIMSCALE", rec->dimscale()}, {"$DIMASZ", rec->dimasz()}, {"$DIMTXT", rec->dimtxt()}};
  for (const auto& [name, value] : vars) {
    KvRbChain rb(kvutBuildList(40, value, RTNONE));
    if (!rb) return Kv::eOutOfMemory;
    // Kv::eOk counts as false here, so only a failure returns early.
    if (Kv::ErrorStatus es = setHeaderVar(name, rb.get())) return es;
  }
  return Kv::eOk;
}

// ---------------------------------------------------------------- header variables

const resbuf* KvDbDatabase::headerVar(const char* name) const {
  if (!name) return nullptr;
  const auto at = m_headerAt.find(std::string_view(name));
  // The position in m_headerAt leads to the entry in m_header. The list stays the database's own
  // and is freed when the variable is set again or removed. A variable stored with no value
  // answers null, just like one that is absent.
  return at == m_headerAt.end() ? nullptr : m_header[at->second].second.get();
}
Kv::ErrorStatus KvDbDatabase::setHeaderVar(const char* name, const resbuf* value) {
  if (!name || !*name) return Kv::eInvalidInput;
  KvRbChain copy;
  // The copy is made before anything else happens, so running out of memory changes nothing and
  // tells nobody. It also lets the caller pass the variable's present value, which is freed
  // further down.
  if (value) {
    copy.reset(kvutCopyChain(value));
    if (!copy) return Kv::eOutOfMemory;
  }
  // Undo is told while the old value is still in place, since after the move it is gone.
  if (m_undo) m_undo->headerWillChange(name);
  notifyHeaderChange(name, true);
  // Searched only after the reactors were told: one of them may have set or removed variables, and
  // a position found earlier could be wrong by now.
  if (const auto at = m_headerAt.find(std::string_view(name)); at != m_headerAt.end()) {
    m_header[at->second].second = std::move(copy);
  } else {
    m_header.emplace_back(name, std::move(copy));
    // New variables go to the end, which keeps the order that headerVarNames answers in.
    m_headerAt.emplace(name, m_header.size() - 1);
  }
  notifyHeaderChange(name, false);
  return Kv::eOk;
}
bool KvDbDatabase::removeHeaderVar(const char* name) {
  if (!name) return false;
  const auto at = m_headerAt.find(std::string_view(name));
  if (at == m_headerAt.end()) return false;
  if (m_undo) m_undo->headerWillChange(name);
  // Read before the entry is erased, because the iterator is no good afterwards.
  const size_t gone = at->second;
  m_headerAt.erase(at);
  m_header.erase(m_header.begin() + static_cast<std::ptrdiff_t>(gone));
  // Entries behind the gap have moved up by one: with position 2 removed out of five, 3 and 4
  // become 2 and 3. Without this step those names would lead to their neighbours' values.
  for (auto& entry : m_headerAt)
    if (entry.second > gone) --entry.second;
  return true;
}
std::vector<std::string> KvDbDatabase::headerVarNames() const {
  std::vector<std::string> out;
  for (auto& h : m_header) out.push_back(h.first);
  return out;
}
// Converts by the kind of the stored value, not by what the name suggests. A real loses its
// fraction, so 2.9 gives 2, and a 64-bit number outside the 32-bit range gives the default.
int KvDbDatabase::headerInt(const char* name, int def) const {
  const resbuf* rb = headerVar(name);
  if (!rb) return def;
  switch (kvutCodeKind(rb->restype)) {
    case KvRbKind::Short: return rb->resval.i16;
    case KvRbKind::Long: return rb->resval.i32;
    case KvRbKind::Real: return static_cast<int>(rb->resval.real);
    case KvRbKind::Int64:
      return rb->resval.i64 >= INT32_MIN && rb->resval.i64 <= INT32_MAX ? static_cast<int>(rb->resval.i64) : def;
    default: return def;
  }
}
double KvDbDatabase::headerReal(const char* name, double def) const {
  const resbuf* rb = headerVar(name);
  if (!rb) return def;
  switch (kvutCodeKind(rb->restype)) {
    case KvRbKind::Short: return rb->resval.i16;
    case KvRbKind::Long: return rb->resval.i32;
    case KvRbKind::Real: return rb->resval.real;
    case KvRbKind::Int64: return static_cast<double>(rb->resval.i64);
    default: return def;
  }
}
std::string KvDbDatabase::headerText(const char* name, const char* def) const {
  const resbuf* rb = headerVar(name);
  if (rb && kvutCodeKind(rb->restype) == KvRbKind::Text && rb->resval.str) return rb->resval.str;
  // A null default becomes an empty string, so the result can be built in either case.
  return def ? def : "";
}

Kv::ErrorStatus KvDbDatabase::setMeasurement(int value) {
  if (value != 0 && value != 1) return Kv::eInvalidInput;
  KvRbChain rb(kvutBuildList(70, value, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$MEASUREMENT", rb.get());
}

Kv::ErrorStatus KvDbDatabase::setDimAssoc(int value) {
  if (value < 0 || value > 2) return Kv::eInvalidInput;
  KvRbChain rb(kvutBuildList(280, value, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$DIMASSOC", rb.get());
}

Kv::ErrorStatus KvDbDatabase::setMirrtext(bool on) {
  KvRbChain rb(kvutBuildList(70, on ? 1 : 0, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$MIRRTEXT", rb.get());
}

// ---------------------------------------------------------------- UCS

namespace {
struct UcsVars {
  const char* name;
  const char* origin;
  const char* xAxis;
  const char* yAxis;
};
// Row 0 is model space and row 1 paper space; m_ucsHistory uses the same numbering.
const UcsVars kUcsVars[2] = {{"$UCSNAME", "$UCSORG", "$UCSXDIR", "$UCSYDIR"},
                             {"$PUCSNAME", "$PUCSORG", "$PUCSXDIR", "$PUCSYDIR"}};
constexpr size_t kUcsHistoryMax = 10;

// The axes need not have unit length, since both reading and storing a UCS normalise them. They
// only have to have a direction and be perpendicular within the tolerance.
bool usableAxes(const KvGeVector3d& x, const KvGeVector3d& y) {
  return !x.isZeroLength() && !y.isZeroLength() && x.isPerpendicularTo(y, KvGeTol(1e-10, 1e-9));
}

KvGePoint3d headerPoint(const KvDbDatabase* db, const char* name, const KvGePoint3d& def) {
  const resbuf* rb = db->headerVar(name);
  // A value of any other kind is treated like a missing one.
  if (!rb || kvutCodeKind(rb->restype) != KvRbKind::Point) return def;
  return KvGePoint3d(rb->resval.point);
}

Kv::ErrorStatus setHeaderPoint(KvDbDatabase* db, const char* name, const KvGePoint3d& p) {
  double v[3] = {p.x, p.y, p.z};
  KvRbChain rb(kvutBuildList(10, v, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return db->setHeaderVar(name, rb.get());
}
}  // namespace

KvDbUcsState KvDbDatabase::spaceUcs(bool paperSpace) const {
  const UcsVars& v = kUcsVars[paperSpace ? 1 : 0];
  KvDbUcsState u;
  u.origin = headerPoint(this, v.origin, KvGePoint3d::kOrigin);
  // The axes are stored as points, so the origin is subtracted to get directions.
  KvGeVector3d x = headerPoint(this, v.xAxis, {1, 0, 0}) - KvGePoint3d::kOrigin;
  KvGeVector3d y = headerPoint(this, v.yAxis, {0, 1, 0}) - KvGePoint3d::kOrigin;
  // Axes a file got wrong leave the world's in force.
  if (usableAxes(x, y)) {
    u.xAxis = x.normal();
    u.yAxis = y.normal();
  }
  std::string name = headerText(v.name, "");
  // A name with no record leaves the UCS unnamed, but its origin and axes still hold.
  if (!name.empty()) u.name = recordOf(this, "UCS", name.c_str());
  return u;
}

// Used before anything is stored, so a refused UCS leaves the header as it was. A null name is
// fine and means an unnamed UCS.
Kv::ErrorStatus KvDbDatabase::checkUcs(const KvDbUcsState& ucs) const {
  if (!usableAxes(ucs.xAxis, ucs.yAxis)) return Kv::eInvalidInput;
  if (ucs.name.isNull()) return Kv::eOk;
  if (!ucs.name.isResident() || ucs.name.isErased() || ucs.name.database() != this) return Kv::eInvalidInput;
  return KvDbUCSTableRecord::cast(ucs.name.stub()->obj) ? Kv::eOk : Kv::eWrongObjectType;
}

Kv::ErrorStatus KvDbDatabase::setSpaceUcs(bool paperSpace, const KvDbUcsState& ucs, bool remember) {
  if (Kv::ErrorStatus es = checkUcs(ucs)) return es;
  // checkUcs has already shown that a name given here belongs to a UCS record, so the result of
  // the cast can be followed.
  std::string name = ucs.name.isNull() ? "" : KvDbUCSTableRecord::cast(ucs.name.stub()->obj)->getName();
  // Read before the variables change; afterwards the old UCS could no longer be put into the
  // history.
  KvDbUcsState before = spaceUcs(paperSpace);
  const UcsVars& v = kUcsVars[paperSpace ? 1 : 0];
  KvRbChain nameRb(kvutBuildList(2, name.c_str(), RTNONE));
  if (!nameRb) return Kv::eOutOfMemory;
  Kv::ErrorStatus es = setHeaderVar(v.name, nameRb.get());
  if (es == Kv::eOk) es = setHeaderPoint(this, v.origin, ucs.origin);
  if (es == Kv::eOk) es = setHeaderPoint(this, v.xAxis, KvGePoint3d::kOrigin + ucs.xAxis.normal());
  if (es == Kv::eOk) es = setHeaderPoint(this, v.yAxis, KvGePoint3d::kOrigin + ucs.yAxis.normal());
  if (es != Kv::eOk || !remember) return es;
  std::vector<KvDbUcsState>& history = m_ucsHistory[paperSpace ? 1 : 0];
  // The oldest state makes room: with ten kept, an eleventh pushes out the first.
  if (history.size() >= kUcsHistoryMax) history.erase(history.begin());
  history.push_back(before);
  return Kv::eOk;
}

bool KvDbDatabase::previousUcs(bool paperSpace, KvDbUcsState& out) const {
  const std::vector<KvDbUcsState>& history = m_ucsHistory[paperSpace ? 1 : 0];
  if (history.empty()) return false;
  out = history.back();
  // The named UCS may have been erased since it was remembered. Dropping the name keeps the origin
  // and axes usable, where checkUcs would otherwise refuse the whole state.
  if (!out.name.isNull() && (!out.name.isResident() || out.name.isErased())) out.name = KvDbObjectId();
  return true;
}

Kv::ErrorStatus KvDbDatabase::restorePreviousUcs(bool paperSpace) {
  KvDbUcsState previous;
  if (!previousUcs(paperSpace, previous)) return Kv::eNotApplicable;
  m_ucsHistory[paperSpace ? 1 : 0].pop_back();
  // The UCS being left is not remembered. If it were, a second call would bring it back instead of
  // going one step further into the past.
  return setSpaceUcs(paperSpace, previous, false);
}

bool KvDbDatabase::paperSpaceIsCurrent() const {
  // With neither variable set the defaults give 1 and 2, so a drawing without them is in model
  // space. Paper space needs both 0 for $TILEMODE and 1 for $CVPORT.
  return headerInt("$TILEMODE", 1) == 0 && headerInt("$CVPORT", 2) == 1;
}

Kv::ErrorStatus KvDbDatabase::setUcs(const KvGePoint3d& origin, const KvGeVector3d& x, const KvGeVector3d& y) {
  KvDbUcsState u;
  u.origin = origin;
  u.xAxis = x;
  u.yAxis = y;
  // The UCS set this way is unnamed, which clears the stored name, and the one before it does not
  // enter the history.
  return setSpaceUcs(paperSpaceIsCurrent(), u, false);
}

KvGeMatrix3d KvDbDatabase::ucsMatrix() const {
  KvDbUcsState u = spaceUcs(paperSpaceIsCurrent());
  // The third axis is not stored but computed as X cross Y, so the system is right-handed.
  return KvGeMatrix3d().setCoordSystem(u.origin, u.xAxis, u.yAxis, u.xAxis.crossProduct(u.yAxis).normal());
}

// ---------------------------------------------------------------- reactors

void KvDbDatabase::addReactor(KvDbDatabaseReactor* r) {
  if (!r) return;
  // A reactor is kept only once, so it is told once per event and a single removeReactor is
  // enough.
  for (auto* x : m_reactors)
    if (x == r) return;
  m_reactors.push_back(r);
}
void KvDbDatabase::removeReactor(KvDbDatabaseReactor* r) {
  for (auto it = m_reactors.begin(); it != m_reactors.end(); ++it)
    if (*it == r) { m_reactors.erase(it); return; }
}

// Reactors may add or remove reactors while being told; a copy is walked, and no exception
// of theirs leaves the database.
template <class F>
static void tell(const std::vector<KvDbDatabaseReactor*>& reactors, KvDbDatabase* db, F f) {
  if (reactors.empty()) return;
  // A drawing has a few reactors: their copy stays on the stack (every append and every close
  // after a change tells them).
  constexpr size_t kFew = 16;
  KvDbDatabaseReactor* few[kFew];
  std::vector<KvDbDatabaseReactor*> many;
  KvDbDatabaseReactor* const* copy = few;
  const size_t n = reactors.size();
  // Sixteen reactors are copied to the stack; a seventeenth makes the copy go to the heap.
  if (n <= kFew) {
    std::copy(reactors.begin(), reactors.end(), few);
  } else {
    many = reactors;
    copy = many.data();
  }
  for (size_t i = 0; i < n; ++i) {
    KvDbDatabaseReactor* r = copy[i];
    bool still = false;
    // The copy may name a reactor that an earlier one has just removed and perhaps deleted, so it
    // is called only if the live list still has it. A reactor added meanwhile waits for the next
    // event.
    for (auto* x : reactors) still = still || x == r;
    if (!still) continue;
    try {
      f(r);
    } catch (...) {
    }
  }
  (void)db;
}
KvDbDatabase::BlockExtentsCache& KvDbDatabase::blockExtentsCache() const {
  if (!m_blockExtents) m_blockExtents = std::make_unique<BlockExtentsCache>();
  // The cache is emptied when it is next asked for, not at each edit: an edit only raises the
  // stamp, which makes this comparison fail.
  if (m_blockExtents->stamp != m_editStamp) {
    m_blockExtents->blocks.clear();
    m_blockExtents->held.clear();
    m_blockExtents->stamp = m_editStamp;
  }
  return *m_blockExtents;
}

void KvDbDatabase::noteEdit(KvDbObject* changed) {
  // The stamp goes up even when no object is named, as in swapStubs, so cached block extents are
  // dropped in that case as well.
  ++m_editStamp;
  if (m_spatial && changed) m_spatial->touch(changed->objectId().stub());
}

KvDbSpatialIndex& KvDbDatabase::spatialIndex() {
  // Built on first use; until then edits cost the index nothing.
  if (!m_spatial) m_spatial = std::make_unique<KvDbSpatialIndex>(this);
  return *m_spatial;
}

void KvDbDatabase::notifyAppended(KvDbObject* obj) {
  // Comes before the reactors are told, here and in the other notify methods, so a reactor that
  // asks for extents does not get those from before the change. The modified bit was already set
  // by bind.
  noteEdit(obj);
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) { r->objectAppended(this, obj); });
}
void KvDbDatabase::notifyModified(KvDbObject* obj) {
  m_dbmod |= 1;
  noteEdit(obj);
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) { r->objectModified(this, obj); });
}
void KvDbDatabase::notifyErased(KvDbObject* obj, bool erased) {
  m_dbmod |= 1;
  noteEdit(obj);
  // Objects whose erased state was set directly are taken with the state they had.
  if (m_undo) m_undo->objectErasedChanged(obj, erased);
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) { r->objectErased(this, obj, erased); });
}
void KvDbDatabase::notifyUnAppended(KvDbObject* obj) {
  m_dbmod |= 1;
  noteEdit(obj);
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) { r->objectUnAppended(this, obj); });
}
void KvDbDatabase::notifyReAppended(KvDbObject* obj) {
  m_dbmod |= 1;
  noteEdit(obj);
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) { r->objectReAppended(this, obj); });
}

KvDbUndoController* KvDbDatabase::startUndo() {
  // Until this is called m_undo is null and the places that report to it record nothing. Later
  // calls return the same controller.
  if (!m_undo) m_undo = std::make_unique<KvDbUndoController>(this);
  return m_undo.get();
}
bool KvDbDatabase::isUndoing() const { return m_undo && m_undo->isUndoing(); }
void KvDbDatabase::notifyHeaderChange(const char* name, bool before) {
  tell(m_reactors, this, [&](KvDbDatabaseReactor* r) {
    if (before) r->headerSysVarWillChange(this, name);
    else r->headerSysVarChanged(this, name, true);
  });
}

// ---------------------------------------------------------------- identity swap

Kv::ErrorStatus KvDbDatabase::swapStubs(KvDbStub* a, KvDbStub* b) {
  noteEdit();
  // Every box the index holds is filed under an id.
  if (m_spatial) m_spatial->invalidate();
  // Both records must hold an object, as both pointers are followed below.
  KvDbObject* oa = a->obj;
  KvDbObject* ob = b->obj;
  // The object moves together with its erased and open state, while handle, owner and place in the
  // walk stay with the record. Whoever refers to the old object by id or handle now reaches the
  // other one.
  std::swap(a->obj, b->obj);
  std::swap(a->erased, b->erased);
  std::swap(a->writer, b->writer);
  std::swap(a->readers, b->readers);
  oa->m_stub = b;
  ob->m_stub = a;
  // Sub-entities follow their owner to its new id.
  for (KvDbObject* o : {oa, ob})
    if (auto* e = KvDbEntity::cast(o)) {
      // Must come after both m_stub pointers are crossed over, because objectId then gives the new
      // id.
      for (const KvDbObjectId& s : e->subEntityIds())
        if (s.isValid()) s.stub()->owner = o->objectId();
      if (e->seqEndId().isValid()) e->seqEndId().stub()->owner = o->objectId();
    }
  // A table that indexes its records by name finds them by id: it indexes them again.
  for (KvDbStub* s : {a, b})
    if (auto* table = s->owner.isResident() ? KvDbSymbolTable::cast(s->owner.stub()->obj) : nullptr)
      table->forgetNameIndex();
  m_dbmod |= 1;
  return Kv::eOk;
}

// ---------------------------------------------------------------- the entity walk

void KvDbDatabase::noteSpaceEntity(KvDbObjectId id) {
  // An entity gets its place in the walk once; asking again changes nothing. Erased ones keep
  // theirs and are passed over, so positions stay good.
  if (!id.isValid() || id.stub()->spacePos != KvDbStub::kNoPos) return;
  id.stub()->spacePos = static_cast<uint32_t>(m_spaceOrder.size());
  m_spaceOrder.push_back(id);
}

// An entity of the walk that went into a block (its ownership moved) is no longer walked. The
// layout block the caller has told already (the one of the entity walked from) is not asked
// again: entities of one layout follow each other.
static bool walkable(const KvDbObjectId& id, KvDbObjectId knownLayout = KvDbObjectId()) {
  if (!id.isResident() || id.isErased()) return false;
  const KvDbObjectId owner = id.stub()->owner;
  if (!knownLayout.isNull() && owner == knownLayout) return true;
  const auto* block = owner.isResident() ? KvDbBlockTableRecord::cast(owner.stub()->obj) : nullptr;
  // An entity is walked when its owner is a layout block or no resident block at all; only one
  // inside another kind of block is left out.
  return !block || block->isLayout();
}

KvDbObjectId KvDbDatabase::firstEntity() const {
  for (const KvDbObjectId& id : m_spaceOrder)
    if (walkable(id)) return id;
  return KvDbObjectId();
}

// For a complex entity P with parts V1 and V2 and sequence end S, followed by a line L, repeated
// calls from P give V1, V2, S and then L.
KvDbObjectId KvDbDatabase::nextEntity(KvDbObjectId after, KvDbObjectId layout) const {
  if (!after.isValid() || after.database() != this) return KvDbObjectId();
  KvDbObjectId main = after;
  // Inside a complex entity: the next sub-entity, then the sequence end.
  if (KvDbObjectId owner = after.stub()->owner; owner.isResident()) {
    if (auto* oe = KvDbEntity::cast(owner.stub()->obj)) {
      // From a part, the place in the walk is that of its owner. After the last part the search
      // goes on behind the owner.
      main = owner;
      if (KvDbObjectId next = oe->subEntityAfter(after); !next.isNull()) return next;
    }
  }
  // Only an entity of the walk itself steps down into its parts; a part has been dealt with above.
  if (main == after && after.isResident())
    if (auto* e = KvDbEntity::cast(after.stub()->obj)) {
      if (KvDbObjectId first = e->subEntityAfter(KvDbObjectId()); !first.isNull()) return first;
    }
  const uint32_t pos = main.stub()->spacePos;
  // An entity that was not entered in the walk has nothing after it.
  if (pos == KvDbStub::kNoPos) return KvDbObjectId();
  for (size_t i = pos + 1; i < m_spaceOrder.size(); ++i)
    if (walkable(m_spaceOrder[i], layout)) return m_spaceOrder[i];
  return KvDbObjectId();
}

KvDbObjectId KvDbDatabase::lastEntity() const {
  // Counts down with the test before the decrement, so the unsigned index stops cleanly at 0 and
  // an empty walk is skipped.
  for (size_t i = m_spaceOrder.size(); i-- > 0;)
    if (walkable(m_spaceOrder[i])) return m_spaceOrder[i];
  return KvDbObjectId();
}

KvDbDatabase::MakeState& KvDbDatabase::makeState() {
  if (!m_make) m_make = std::make_unique<MakeState>();
  return *m_make;
}

// ---------------------------------------------------------------- layouts and locks

bool kvdbIsLayoutBlock(KvDbObjectId btrId, bool* paper) {
  if (!btrId.isResident()) return false;
  auto* btr = KvDbBlockTableRecord::cast(btrId.stub()->obj);
  if (!btr) return false;
  // Model space first: most entities are there, and it answers with one name compared.
  const bool paperSpace = !btr->isModelSpace();
  if (paperSpace && !btr->isPaperSpace()) return false;
  // Set only when the block is a layout's; with any other answer the caller's variable stays as it
  // was.
  if (paper) *paper = paperSpace;
  return true;
}

std::string kvdbLayoutNameOf(KvDbObjectId btrId) {
  bool paper = false;
  return kvdbIsLayoutBlock(btrId, &paper) ? kvdbLayoutNameOf(btrId, paper) : "";
}

std::string kvdbLayoutNameOf(KvDbObjectId btrId, bool paper) {
  if (!paper) return "Model";
  // The database is followed at once, so the id must be valid here. The form with one argument has
  // made sure of that.
  KvDbObjectId ld = btrId.database()->layoutDictionaryId();
  if (ld.isResident())
    if (auto* d = KvDbDictionary::cast(ld.stub()->obj))
      for (auto& e : d->entries())
        if (e.second.isResident() && !e.second.isErased())
          if (auto* l = KvDbLayout::cast(e.second.stub()->obj))
            if (l->getBlockTableRecordId() == btrId) return l->getLayoutName();
  // Used when no layout names the block; it is the name completeDefaults gives to the first paper
  // layout.
  return "Layout1";
}

bool kvdbOnLockedLayer(const KvDbObject* obj) {
  const KvDbEntity* ent = KvDbEntity::cast(obj);
  // An entity not yet in a database has no layer record to ask, so it counts as not locked. The
  // same goes for a layer name that has no record.
  if (!ent || !obj->database()) return false;
  KvDbObjectId layer = kvdbFindRecord(obj->database(), "LAYER", ent->layer());
  if (!layer.isResident()) return false;
  auto* rec = KvDbLayerTableRecord::cast(layer.stub()->obj);
  return rec && rec->isLocked();
}
