// Symbol tables, their records and iterators, block table records and the block begin/end.
#include "korvane/db/kvdb_tables.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"

// Keeps a drawing's named records in tables, and the entities of each block in its block record. A
// record enters through KvDbSymbolTable::add, which checks the name, gives the record to the
// database and appends its id. Look-ups by name use a hash index that is built at the first one
// and brought up to date before each later one. The table's list, the positions and marks on its
// records and the index have to change together. A block record shares its entity list with undo
// records: it may grow in place while shared, but is copied before a removal. kvdbTableRows
// describes each record's groups.
KVRX_DEFINE_MEMBERS(KvDbSymbolTable, KvDbObject)
KVRX_DEFINE_MEMBERS(KvDbSymbolTableIterator, KvRxObject)
KVRX_DEFINE_MEMBERS(KvDbSymbolTableRecord, KvDbObject)
KVRX_DEFINE_MEMBERS(KvDbBlockTableRecordIterator, KvRxObject)

#define KVDB_DEFINE_TABLE(TABLE, RECORD)                                                    \
  KVRX_DEFINE_CREATABLE(TABLE, KvDbSymbolTable, nullptr)                                   \
  bool TABLE::acceptsRecord(const KvDbSymbolTableRecord* rec) const { return RECORD::cast(rec) != nullptr; }
KVDB_DEFINE_TABLE(KvDbLayerTable, KvDbLayerTableRecord)
KVDB_DEFINE_TABLE(KvDbLinetypeTable, KvDbLinetypeTableRecord)
KVDB_DEFINE_TABLE(KvDbTextStyleTable, KvDbTextStyleTableRecord)
KVDB_DEFINE_TABLE(KvDbRegAppTable, KvDbRegAppTableRecord)
KVDB_DEFINE_TABLE(KvDbUCSTable, KvDbUCSTableRecord)
KVDB_DEFINE_TABLE(KvDbViewTable, KvDbViewTableRecord)
KVDB_DEFINE_TABLE(KvDbViewportTable, KvDbViewportTableRecord)
KVDB_DEFINE_TABLE(KvDbDimStyleTable, KvDbDimStyleTableRecord)
KVDB_DEFINE_TABLE(KvDbBlockTable, KvDbBlockTableRecord)

namespace {
// Fills one row of the list below from a table class T and its record class R. The two functions
// capture nothing and make a new, empty object at each call, so code that has only a table's name
// can still make the right classes.
template <class T, class R>
constexpr KvDbSymbolTableKind tableKind(const char* name, int filePosition, bool recordFromList) {
  return {name, filePosition, recordFromList, [] () -> KvDbSymbolTable* { return new T; },
          [] () -> KvDbSymbolTableRecord* { return new R; }};
}
}  // namespace

// The order is a contract: kvdbSymbolTableKind picks rows by the numbers 0 to 8 written in its
// switch, so a row moved or put in between needs those numbers changed too. The second column has
// an order of its own and uses each of 0 to 8 once.
const KvDbSymbolTableKind kKvDbSymbolTableKinds[kKvDbSymbolTableKindCount] = {
    tableKind<KvDbBlockTable, KvDbBlockTableRecord>("BLOCK_RECORD", 8, false),
    tableKind<KvDbLayerTable, KvDbLayerTableRecord>("LAYER", 2, true),
    tableKind<KvDbLinetypeTable, KvDbLinetypeTableRecord>("LTYPE", 1, true),
    tableKind<KvDbTextStyleTable, KvDbTextStyleTableRecord>("STYLE", 3, true),
    tableKind<KvDbRegAppTable, KvDbRegAppTableRecord>("APPID", 6, true),
    tableKind<KvDbUCSTable, KvDbUCSTableRecord>("UCS", 5, true),
    tableKind<KvDbViewTable, KvDbViewTableRecord>("VIEW", 4, true),
    tableKind<KvDbViewportTable, KvDbViewportTableRecord>("VPORT", 0, false),
    tableKind<KvDbDimStyleTable, KvDbDimStyleTableRecord>("DIMSTYLE", 7, true),
};

const KvDbSymbolTableKind* kvdbSymbolTableKind(const char* name) {
  if (!name) return nullptr;
  // Every record looked up by name asks for its table: the one kind a name can be is told by its
  // first letters (names compare as the host compares them, ASCII letters without regard to
  // case), then compared once. The indexes are those of kKvDbSymbolTableKinds above.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  int kind = -1;
  // "layer" begins with L and A and picks row 1; "LTYPE" has another second letter and picks row
  // 2. An empty name shows its terminator here and goes to the default. In the cases that read
  // name[1] there is at least the terminator to read.
  switch (upper(name[0])) {
    case 'A': kind = 4; break;
    case 'B':
      // A second spelling of the block table. It is tested here because the row's own name is
      // BLOCK_RECORD, so the comparison at the end would refuse it.
      if (kvhostNameEq(name, "BLOCK")) return &kKvDbSymbolTableKinds[0];
      kind = 0;
      break;
    case 'D': kind = 8; break;
    case 'L': kind = upper(name[1]) == 'A' ? 1 : 2; break;
    case 'S': kind = 3; break;
    case 'U': kind = 5; break;
    case 'V': kind = upper(name[1]) == 'I' ? 6 : 7; break;
    default: return nullptr;
  }
  // The letters only choose a candidate: "LEFT" picks LTYPE, fails this comparison and gives null.
  return kvhostNameEq(name, kKvDbSymbolTableKinds[kind].name) ? &kKvDbSymbolTableKinds[kind] : nullptr;
}

// ---------------------------------------------------------------- the name index

namespace {
// The record behind an id, or null when the id is null or invalid, its object is not in memory, or
// the object is no symbol table record. Callers rely on the null to pass over such ids.
KvDbSymbolTableRecord* recordOf(KvDbObjectId id) {
  return id.isValid() && id.stub()->obj ? KvDbSymbolTableRecord::cast(id.stub()->obj) : nullptr;
}
}  // namespace

// Every record of the table by the hash of its name (the name it had when last looked at), in
// an open table of slots probed in turn: a look-up reads one slot of a compact array and then
// the records of that hash, which it compares by their names. Erased records stay (found when
// asked for), so do records undo took back (never found). Records that may be renamed are
// watched: before each look-up their names are looked at again, and those closed since leave
// the watch.
struct KvDbSymbolTable::NameIndex {
  struct Slot {
    uint64_t hash = 0;
    KvDbObjectId id;  // null: free
  };
  std::vector<Slot> slots;  // a power of two, at most half used
  // Counts the slots of erased records as well, since those stay in the index.
  size_t used = 0;
  // Records whose name may differ from the hash they are filed under; settle() goes through them.
  std::vector<KvDbObjectId> watched;

  // The size starts at 16 and doubles until it is at least twice the number of records: 20 records
  // give 64 slots. It has to stay a power of two, because mask() turns a hash into a slot by
  // keeping its low bits.
  explicit NameIndex(size_t records) {
    size_t n = 16;
    while (n < 2 * records) n *= 2;
    slots.resize(n);
  }
  size_t mask() const { return slots.size() - 1; }

  // Looks for no earlier slot of the same id, so the caller must have taken that one out first.
  // The loop ends only because the index is at most half full and a free slot is always met.
  void place(uint64_t h, KvDbObjectId id) {
    size_t i = h & mask();
    while (!slots[i].id.isNull()) i = (i + 1) & mask();
    slots[i] = {h, id};
    ++used;
  }

  void insert(KvDbObjectId id, KvDbSymbolTableRecord* rec) {
    // Room is made before the new slot is filled: with 16 slots the ninth record gives 2 * 9 > 16,
    // and the slots become 32. Each slot's place depends on the size, so they are all placed
    // again, from the hashes they hold and without reading a name.
    if (2 * (used + 1) > slots.size()) {
      std::vector<Slot> old(slots.size() * 2);
      old.swap(slots);
      used = 0;
      for (const Slot& s : old)
        if (!s.id.isNull()) place(s.hash, s.id);
    }
    // The hash is kept on the record because a later rename changes the name but not the slot:
    // remove() can find the slot only by the hash it was filed under.
    rec->m_indexedHash = kvhostNameHash(rec->getName());
    rec->m_indexed = true;
    place(rec->m_indexedHash, id);
  }

  // Takes the record's slot out, moving back the slots after it that their probe would miss.
  void remove(KvDbObjectId id, uint64_t h) {
    // The hash must be the one the record was filed under, not that of its present name. An id
    // that is not in the index ends at a free slot and nothing changes.
    size_t i = h & mask();
    while (!slots[i].id.isNull() && slots[i].id != id) i = (i + 1) & mask();
    if (slots[i].id.isNull()) return;
    // find() stops at the first free slot, so a hole left in a run would hide the records after
    // it. With the hole at 4, a slot at 6 whose home is 3 moves back (3 >= 2), while one whose
    // home is 5 stays (1 < 2), because at 4 it would lie before its home. After a move the hole is
    // where that slot was, and the walk goes on.
    for (size_t j = (i + 1) & mask(); !slots[j].id.isNull(); j = (j + 1) & mask()) {
      const size_t home = slots[j].hash & mask();
      // Slot j may fill the hole at i when its home is not between the hole and j.
      if (((j - home) & mask()) >= ((j - i) & mask())) {
        slots[i] = slots[j];
        i = j;
      }
    }
    slots[i] = Slot();
    --used;
  }

  // The records of the name: the first in the table's order that is not erased, else the last
  // erased one (when asked for); and whether a record other than `other` that is not erased
  // has it.
  KvDbObjectId find(const char* name, bool getErased, KvDbObjectId other = KvDbObjectId(),
                    bool* takenByOther = nullptr) const {
    // The walk goes through the whole run and does not stop at the first match, as several records
    // can have the name and slot order says nothing about table order. With matches at positions 2
    // (erased), 5 and 9 the answer is 5. If all three are erased it is 9, or null when erased ones
    // are not asked for.
    const uint64_t h = kvhostNameHash(name);
    KvDbObjectId live, erased;
    uint32_t livePos = UINT32_MAX, erasedPos = 0;
    for (size_t i = h & mask(); !slots[i].id.isNull(); i = (i + 1) & mask()) {
      const Slot& s = slots[i];
      // The hash is compared first because it is in the slot itself; the record is read only on a
      // match. Records that are not resident, such as those undo took back, are passed over here.
      if (s.hash != h || !s.id.isResident()) continue;
      // Only records are indexed (an id whose object another replaced is indexed again).
      const auto* rec = static_cast<const KvDbSymbolTableRecord*>(s.id.stub()->obj);
      // Different names can share a hash, so the names decide.
      if (!kvhostNameEq(rec->getName(), name)) continue;
      if (!s.id.isErased()) {
        if (rec->m_tablePos < livePos) live = s.id, livePos = rec->m_tablePos;
        // Set for each live match other than `other`, also when the record returned is `other`
        // itself. Otherwise a record that comes first in the table would hide a later one of the
        // same name.
        if (takenByOther && s.id != other) *takenByOther = true;
      } else if (erased.isNull() || rec->m_tablePos >= erasedPos) {
        erased = s.id, erasedPos = rec->m_tablePos;
      }
    }
    return !live.isNull() ? live : getErased ? erased : KvDbObjectId();
  }

  void watch(KvDbObjectId id, KvDbSymbolTableRecord* rec) {
    // The mark keeps a record from being listed twice when it is changed several times before the
    // next look-up.
    if (rec->m_watched) return;
    rec->m_watched = true;
    watched.push_back(id);
  }

  // Brings the watched records' names up to date.
  void settle() {
    // Kept entries are written back over the front of the same list. `kept` never passes i, so no
    // entry is overwritten before it was read.
    size_t kept = 0;
    for (size_t i = 0; i < watched.size(); ++i) {
      const KvDbObjectId id = watched[i];
      KvDbSymbolTableRecord* rec = recordOf(id);
      if (!rec || !rec->m_watched) continue;
      // Only a changed hash moves the slot. The old slot goes first, by the old hash, and insert()
      // then files the record under its present name and notes the new hash.
      if (rec->m_indexed && kvhostNameHash(rec->getName()) != rec->m_indexedHash) {
        remove(id, rec->m_indexedHash);
        insert(id, rec);
      }
      // A record still open for write can be renamed again and stays watched. One that was closed
      // leaves, and dataMayChange() puts it back when its data may change again.
      if (id.stub()->writer) watched[kept++] = id;
      else rec->m_watched = false;
    }
    watched.resize(kept);
  }
};

KvDbSymbolTable::KvDbSymbolTable() = default;
// Defined here, where NameIndex is complete, because destroying the unique_ptr to it needs the
// full type.
KvDbSymbolTable::~KvDbSymbolTable() = default;

// Each look-up by name has to come through here: it builds the index when there is none and
// otherwise settles renames first. It is const and still changes the index and marks on the
// records, so two threads must not look up in one table at the same time.
KvDbSymbolTable::NameIndex& KvDbSymbolTable::nameIndex() const {
  if (!m_index) {
    m_index = std::make_unique<NameIndex>(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i) {
      const KvDbObjectId id = m_records[i];
      KvDbSymbolTableRecord* rec = recordOf(id);
      if (!rec) continue;
      // The list is the authority for positions, so each record gets its place again when the
      // index is built. find() compares these places to return the first live record.
      rec->m_tablePos = static_cast<uint32_t>(i);
      rec->m_watched = false;
      m_index->insert(id, rec);
      // A record already open for write may be renamed with no further notice, so it is watched
      // from the start.
      if (id.stub()->writer) m_index->watch(id, rec);
    }
  } else if (!m_index->watched.empty()) {
    m_index->settle();
  }
  return *m_index;
}

// Clears the marks together with the index. A record left marked as indexed would be handed to a
// later index that does not hold it. The next look-up builds a new index from m_records.
void KvDbSymbolTable::forgetNameIndex() {
  if (!m_index) return;
  for (const KvDbObjectId& id : m_records)
    if (KvDbSymbolTableRecord* rec = recordOf(id)) rec->m_indexed = rec->m_watched = false;
  m_index.reset();
}

void KvDbSymbolTable::recordMayBeRenamed(KvDbSymbolTableRecord* rec) {
  if (m_index && rec->m_indexed) m_index->watch(rec->objectId(), rec);
}

void KvDbSymbolTableRecord::dataMayChange() {
  KvDbObject::dataMayChange();
  // Leaves early for a record that is in no index or is watched already, so repeated changes to
  // one record cost no further look at its owner.
  if (!m_indexed || m_watched) return;
  const KvDbObjectId owner = ownerId();
  if (auto* table = owner.isResident() ? KvDbSymbolTable::cast(owner.stub()->obj) : nullptr)
    table->recordMayBeRenamed(this);
}

// A record joins the table at its end.
void KvDbSymbolTable::appendRecord(KvDbObjectId id) {
  KvDbSymbolTableRecord* rec = recordOf(id);
  if (rec) {
    // The place is taken before the id is pushed, so it is the index the id is about to get. The
    // marks are cleared because the record is not yet in this table's index.
    rec->m_tablePos = static_cast<uint32_t>(m_records.size());
    rec->m_indexed = rec->m_watched = false;
  }
  m_records.push_back(id);
  // Without an index there is nothing to keep in step: nameIndex() takes the record from m_records
  // when it is first built.
  if (!m_index || !rec) return;
  m_index->insert(id, rec);
  // Still open for write by whoever added it, it may be renamed before it is closed.
  if (id.stub()->writer) m_index->watch(id, rec);
}

// ---------------------------------------------------------------- lookups

KvDbObjectId kvdbFindRecord(KvDbDatabase* db, const char* table, const char* name) {
  // A missing database, name, table or record all give the same null id, so a caller cannot tell
  // them apart.
  if (!db || !name) return KvDbObjectId();
  KvDbObjectId tid = db->tableIdByName(table);
  if (!tid.isResident()) return KvDbObjectId();
  auto* t = KvDbSymbolTable::cast(tid.stub()->obj);
  KvDbObjectId id;
  return t && t->getAt(name, id) == Kv::eOk ? id : KvDbObjectId();
}

#ifdef KORV_CHECK_INDEXES
// What the index answers, by a search of every record: the first record of the name that is
// not erased, else (when asked for) the last erased one.
static KvDbObjectId searchByName(const std::vector<KvDbObjectId>& ids, const char* name, bool getErased) {
  KvDbObjectId erasedHit;
  for (const KvDbObjectId& r : ids) {
    if (!r.isResident() || !kvhostNameEq(KvDbSymbolTableRecord::cast(r.stub()->obj)->getName(), name)) continue;
    if (!r.isErased()) return r;
    erasedHit = r;
  }
  return getErased ? erasedHit : KvDbObjectId();
}
#endif

Kv::ErrorStatus KvDbSymbolTable::getAt(const char* name, KvDbObjectId& id, bool getErased) const {
  id = KvDbObjectId();
  // The id was made null before this check, so no caller is left with an old id after a failure.
  if (!name) return Kv::eInvalidInput;
  id = nameIndex().find(name, getErased);
#ifdef KORV_CHECK_INDEXES
  // The checked build: the index answers what a search of every record answers.
  if (m_records.size() <= 2000 && searchByName(m_records, name, getErased) != id) {
    std::fprintf(stderr, "the %s table's index is out of step for \"%s\"\n", tableName(), name);
    std::abort();
  }
#endif
  return id.isNull() ? Kv::eKeyNotFound : Kv::eOk;
}

bool KvDbSymbolTable::nameTakenByOther(const char* name, KvDbObjectId self) const {
  if (!name) return false;
  bool taken = false;
  // The record found is of no interest here, only the flag. Passing `self` lets a record keep its
  // own name, or change its letter case, without meeting itself as a duplicate.
  nameIndex().find(name, false, self, &taken);
#ifdef KORV_CHECK_INDEXES
  // The search reads every record at each call, so larger tables are left out to keep the checked
  // build usable.
  if (m_records.size() <= 2000) {
    bool searched = false;
    for (const KvDbObjectId& r : m_records)
      searched = searched || (r != self && r.isResident() && !r.isErased() &&
                              kvhostNameEq(KvDbSymbolTableRecord::cast(r.stub()->obj)->getName(), name));
    if (searched != taken) {
      std::fprintf(stderr, "the %s table's index is out of step for \"%s\"\n", tableName(), name);
      std::abort();
    }
  }
#endif
  return taken;
}

bool KvDbSymbolTable::has(const char* name) const {
  KvDbObjectId id;
  return getAt(name, id) == Kv::eOk;
}
// Erased records stay in the list, so being found there is not enough.
bool KvDbSymbolTable::has(KvDbObjectId id) const { return indexOf(id) >= 0 && !id.isErased(); }

long KvDbSymbolTable::indexOf(KvDbObjectId id) const {
  if (id.isNull()) return -1;
  // The place the record was given, else a search (ids that exchanged their objects).
  if (const KvDbSymbolTableRecord* rec = recordOf(id);
      rec && rec->m_tablePos < m_records.size() && m_records[rec->m_tablePos] == id)
    return static_cast<long>(rec->m_tablePos);
  auto it = std::find(m_records.begin(), m_records.end(), id);
  return it == m_records.end() ? -1 : static_cast<long>(it - m_records.begin());
}

// Anonymous block prefixes that get a number.
static bool isAnonymousPrefix(const std::string& n) {
  // The name must be just the star and one letter: "*U" asks for a number, while "*U12" already
  // has one and is kept as given.
  if (n.size() != 2 || n[0] != '*') return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(n[1])));
  return std::strchr("UXDTEA", c) != nullptr;
}

// With "*U1", "*U7" and "*Ux" the next number for "*U" is 8: gaps are not filled, and a name with
// anything but digits after the prefix is passed over. Erased records still count, so the number
// of a block that may be unerased is not given out again.
long KvDbSymbolTable::nextAnonymousNumber(const char* prefix) const {
  long next = 1;
  const size_t n = std::strlen(prefix);
  for (const KvDbObjectId& r : m_records) {
    if (!r.isResident()) continue;
    const char* name = KvDbSymbolTableRecord::cast(r.stub()->obj)->getName();
    if (std::strlen(name) <= n || strncasecmp(name, prefix, n) != 0) continue;
    char* end = nullptr;
    // strtol sets errno when the number is too large but does not clear it on success, so a value
    // left by an earlier call would make a good number look bad.
    errno = 0;
    const long v = std::strtol(name + n, &end, 10);
    // A number too large to count past is no number of the sequence.
    if (end && !*end && errno == 0 && v >= next && v < LONG_MAX) next = v + 1;
  }
  return next;
}

static bool validRecordName(const KvDbSymbolTable* t, const char* name) {
  // The star is allowed only in the block and viewport tables, and the rest of the name is checked
  // without it. A star alone passes there. In the other tables the whole name is checked, star
  // included.
  if (!name || !*name) return false;
  // Names of the host's own records and anonymous blocks begin with "*".
  if (name[0] == '*' && (std::strcmp(t->tableName(), "BLOCK_RECORD") == 0 || std::strcmp(t->tableName(), "VPORT") == 0))
    return name[1] == 0 || kvdbSNValid(name + 1, 1) == RTNORM;
  return kvdbSNValid(name, 1) == RTNORM;
}

// Several tiled viewports share the name of the active configuration.
static bool nameMayRepeat(const KvDbSymbolTable* t, const char* name) {
  return std::strcmp(t->tableName(), "VPORT") == 0 && kvhostNameEq(name, "*Active");
}

Kv::ErrorStatus KvDbSymbolTable::add(KvDbSymbolTableRecord* rec) {
  KvDbObjectId id;
  return add(id, rec);
}

// The checks run from the cheapest to the name, and `id` is null when one of them refuses. A
// record that already has a valid id is refused, because it belongs to a drawing already.
Kv::ErrorStatus KvDbSymbolTable::add(KvDbObjectId& id, KvDbSymbolTableRecord* rec) {
  id = KvDbObjectId();
  if (!rec) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!database()) return Kv::eNotInDatabase;
  if (rec->objectId().isValid()) return Kv::eAlreadyInDb;
  if (!acceptsRecord(rec)) return Kv::eWrongObjectType;
  std::string name = rec->getName();
  // With "*U1" and "*U2" in the table, a block named "*U" becomes "*U3". This comes before the
  // name checks so that they see the final name. The record is in no database yet, so setName()
  // makes no table check of its own.
  if (auto* btr = KvDbBlockTableRecord::cast(rec); btr && isAnonymousPrefix(name)) {
    // The next free number of that prefix.
    name = name.substr(0, 2) + std::to_string(nextAnonymousNumber(name.substr(0, 2).c_str()));
    rec->setName(name.c_str());
    // Bit 1 is what isAnonymous() reads later; the other flags stay.
    btr->setFlags(static_cast<int16_t>(btr->flags() | 1));
  }
  if (!validRecordName(this, name.c_str())) return Kv::eInvalidSymbolTableName;
  if (has(name.c_str()) && !nameMayRepeat(this, name.c_str())) return Kv::eDuplicateRecordName;
  // All refusals lie before this call, so a refused record has joined neither the database nor the
  // list. It has to come before appendRecord(), which needs the new id.
  Kv::ErrorStatus es = database()->addKvDbObject(id, rec, objectId());
  if (es != Kv::eOk) return es;
  appendRecord(id);
  if (auto* btr = KvDbBlockTableRecord::cast(rec)) {
    // Every block definition is framed by its begin and end entities.
    KvDbObjectId b, e;
    KvDbBlockBegin* begin = new KvDbBlockBegin;
    KvDbBlockEnd* end = new KvDbBlockEnd;
    // Both are owned by the block record, so its id has to exist first. They are closed at once,
    // and the record keeps their ids: the block's origin, path and comments are read through the
    // begin entity.
    database()->addKvDbObject(b, begin, id);
    database()->addKvDbObject(e, end, id);
    begin->close();
    end->close();
    btr->setBeginEnd(b, e);
  }
  noteModified();
  return Kv::eOk;
}

// Lists a record that already has its id. Unlike add() it checks neither name nor class nor
// duplicates and makes no block begin and end, so the caller answers for those.
void KvDbSymbolTable::adoptRecord(KvDbObjectId id) { appendRecord(id); }

Kv::ErrorStatus KvDbSymbolTable::newIterator(KvDbSymbolTableIterator*& it, bool atBeginning, bool skipErased) const {
  // The iterator gets its own copy of the id list. Records added during the walk are not visited,
  // and the table can change without upsetting it. The caller owns the iterator.
  it = new KvDbSymbolTableIterator(m_records, skipErased);
  it->start(atBeginning);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTable::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  f->writeString(100, "KvDbSymbolTable");
  int16_t n = 0;
  // Erased records are still in the list but are not counted.
  for (const KvDbObjectId& r : m_records) n += !r.isErased();
  f->writeInt16(70, n);
  return f->filerStatus();
}
Kv::ErrorStatus KvDbSymbolTable::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  KvDbField x;
  // Reads the table's groups to their end and keeps none of them; the number of records comes from
  // the list, not from the group 70 that was written.
  while (f->readField(x) == Kv::eOk) {
  }
  return Kv::eOk;
}

KvDbSymbolTableIterator::KvDbSymbolTableIterator(std::vector<KvDbObjectId> ids, bool skipErased)
    : m_it(std::move(ids), skipErased) {}
void KvDbSymbolTableIterator::start(bool atBeginning) { m_it.start(atBeginning); }
bool KvDbSymbolTableIterator::done() const { return m_it.done(); }
// The flag is turned round on the way: this class steps by "forward", the inner walker is given
// "not forward".
void KvDbSymbolTableIterator::step(bool forward) { m_it.step(!forward); }
Kv::ErrorStatus KvDbSymbolTableIterator::getRecordId(KvDbObjectId& id) const {
  id = m_it.objectId();
  return id.isNull() ? Kv::eInvalidIndex : Kv::eOk;
}
Kv::ErrorStatus KvDbSymbolTableIterator::seek(KvDbObjectId id) { return m_it.seek(id) ? Kv::eOk : Kv::eKeyNotFound; }

// ---------------------------------------------------------------- records

const char* KvDbSymbolTableRecord::dxfName() const { return tableName(); }
Kv::ErrorStatus KvDbSymbolTableRecord::dxfOutFields(KvDbDxfFiler* f) const { return tableDxfOut(f); }
Kv::ErrorStatus KvDbSymbolTableRecord::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // A copy, not the pointer getName() returns: reading the groups may replace the text it points
  // into, and the old name is needed to undo a refused rename.
  std::string before = getName();
  if (Kv::ErrorStatus es = tableDxfIn(f)) return es;
  // A name changed through data is checked as a rename.
  std::string after = getName();
  // The group is read straight into the record, past setName(), so its checks are made afterwards.
  // A record in no database has no table to compare with, and an unchanged name needs no check.
  if (database() && after != before) {
    KvDbObjectId tid = ownerId();
    auto* t = tid.isResident() ? KvDbSymbolTable::cast(tid.stub()->obj) : nullptr;
    if (t && (!validRecordName(t, after.c_str()) ||
              (t->nameTakenByOther(after.c_str(), objectId()) && !nameMayRepeat(t, after.c_str())))) {
      // Only the name goes back to what it was; the other groups that were read stay. An invalid
      // name and a name in use both give eDuplicateRecordName.
      setField(KvDbField::ofText(2, before.c_str()));
      kvdbSetErrno(KVDB_ERRNO_BAD_SYMBOL_NAME);
      f->setError(Kv::eDuplicateRecordName, "record name invalid or in use");
      return Kv::eDuplicateRecordName;
    }
  }
  return Kv::eOk;
}
const char* KvDbSymbolTableRecord::getName() const { return textField(2, ""); }
Kv::ErrorStatus KvDbSymbolTableRecord::setName(const char* name) {
  if (!name || !*name) return Kv::eInvalidSymbolTableName;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Outside a drawing any name that is not empty is taken, and add() checks it when the record
  // joins a table. Inside one, the owner table checks the rule for names first and then whether
  // another live record has it.
  if (database()) {
    KvDbObjectId tid = ownerId();
    auto* t = tid.isResident() ? KvDbSymbolTable::cast(tid.stub()->obj) : nullptr;
    if (t) {
      if (!validRecordName(t, name)) return Kv::eInvalidSymbolTableName;
      if (t->nameTakenByOther(name, objectId()) && !nameMayRepeat(t, name)) return Kv::eDuplicateRecordName;
    }
  }
  return setField(KvDbField::ofText(2, name));
}
int16_t KvDbSymbolTableRecord::flags() const { return static_cast<int16_t>(intField(70, 0)); }
Kv::ErrorStatus KvDbSymbolTableRecord::setFlags(int16_t f) { return setField(KvDbField::ofInt(70, f)); }
// Both signs are needed, the flag bit 16 and a '|' in the name; the bit alone is not enough.
bool KvDbSymbolTableRecord::isDependent() const { return (flags() & 16) && std::strchr(getName(), '|'); }

#define KVDB_RECORD(CLASS) \
  KVRX_DEFINE_CREATABLE(CLASS, KvDbSymbolTableRecord, nullptr) \
  CLASS::CLASS() = default;
KVDB_RECORD(KvDbLayerTableRecord)
KVDB_RECORD(KvDbLinetypeTableRecord)
KVDB_RECORD(KvDbTextStyleTableRecord)
KVDB_RECORD(KvDbRegAppTableRecord)
KVDB_RECORD(KvDbUCSTableRecord)
KVDB_RECORD(KvDbViewTableRecord)
KVDB_RECORD(KvDbViewportTableRecord)
KVDB_RECORD(KvDbDimStyleTableRecord)

Kv::ErrorStatus KvDbLayerTableRecord::setIsFrozen(bool v) { return setFlags(static_cast<int16_t>(v ? flags() | 1 : flags() & ~1)); }
// Frozen is bit 1 and locked is bit 4 of the same group 70. Each setter changes its own bit and
// leaves the rest.
Kv::ErrorStatus KvDbLayerTableRecord::setIsLocked(bool v) { return setFlags(static_cast<int16_t>(v ? flags() | 4 : flags() & ~4)); }
bool KvDbLayerTableRecord::isOff() const { return intField(62, 7) < 0; }
// Group 62 holds two facts: its size is the colour and a minus sign means off. A layer of colour 3
// turned off holds -3, and colorIndex() still answers 3. Turning it on again writes 3.
Kv::ErrorStatus KvDbLayerTableRecord::setIsOff(bool v) {
  int16_t c = colorIndex();
  return setField(KvDbField::ofInt(62, v ? -c : c));
}
int16_t KvDbLayerTableRecord::colorIndex() const {
  int32_t c = intField(62, 7);
  return static_cast<int16_t>(c < 0 ? -c : c);
}
Kv::ErrorStatus KvDbLayerTableRecord::setColorIndex(int16_t c) {
  if (c < 1 || c > 255) return Kv::eInvalidInput;
  // The present on or off state is carried over: giving colour 5 to a layer that is off stores -5.
  // Writing the plain number would turn the layer on.
  return setField(KvDbField::ofInt(62, isOff() ? -c : c));
}
const char* KvDbLayerTableRecord::linetypeName() const { return textField(6, "Continuous"); }
// The layer keeps a linetype's name, not its id, so each call looks the name up. A layer in no
// drawing is looked up in the working one. The id is null when there is no such record.
KvDbObjectId KvDbLayerTableRecord::linetypeObjectId() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return kvdbFindRecord(db, "LTYPE", linetypeName());
}
Kv::ErrorStatus KvDbLayerTableRecord::setLinetypeObjectId(KvDbObjectId id) {
  if (!id.isResident()) return Kv::eInvalidInput;
  auto* rec = KvDbLinetypeTableRecord::cast(id.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  return setField(KvDbField::ofText(6, rec->getName()));
}
int16_t KvDbLayerTableRecord::lineWeight() const { return static_cast<int16_t>(intField(370, -3)); }
Kv::ErrorStatus KvDbLayerTableRecord::setLineWeight(int16_t lw) { return setField(KvDbField::ofInt(370, lw)); }
bool KvDbLayerTableRecord::isPlottable() const { return intField(290, 1) != 0; }

const char* KvDbLinetypeTableRecord::comments() const { return textField(3, ""); }
Kv::ErrorStatus KvDbLinetypeTableRecord::setComments(const char* c) { return setField(KvDbField::ofText(3, c)); }
double KvDbLinetypeTableRecord::patternLength() const { return realField(40, 0); }
int KvDbLinetypeTableRecord::numDashes() const { return intField(73, 0); }

double KvDbTextStyleTableRecord::textSize() const { return realField(40, 0); }
Kv::ErrorStatus KvDbTextStyleTableRecord::setTextSize(double s) {
  if (s < 0) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, s));
}
double KvDbTextStyleTableRecord::xScale() const { return realField(41, 1); }
Kv::ErrorStatus KvDbTextStyleTableRecord::setXScale(double s) {
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negative numbers.
  if (!(s > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, s));
}
double KvDbTextStyleTableRecord::obliquingAngle() const { return realField(50, 0); }
double KvDbTextStyleTableRecord::priorSize() const { return realField(42, 2.5); }
const char* KvDbTextStyleTableRecord::fileName() const { return textField(3, "txt"); }
Kv::ErrorStatus KvDbTextStyleTableRecord::setFileName(const char* f) { return setField(KvDbField::ofText(3, f)); }
const char* KvDbTextStyleTableRecord::bigFontFileName() const { return textField(4, ""); }
Kv::ErrorStatus KvDbTextStyleTableRecord::setBigFontFileName(const char* f) { return setField(KvDbField::ofText(4, f)); }
Kv::ErrorStatus KvDbTextStyleTableRecord::setObliquingAngle(double a) {
  if (!std::isfinite(a)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(50, a));
}
Kv::ErrorStatus KvDbTextStyleTableRecord::setPriorSize(double s) {
  // The negated test refuses NaN as well as negative sizes, and the second refuses infinity. Zero
  // is allowed.
  if (!(s >= 0) || !std::isfinite(s)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(42, s));
}
Kv::ErrorStatus KvDbTextStyleTableRecord::setIsShapeFile(bool v) {
  return setFlags(static_cast<int16_t>(v ? flags() | 1 : flags() & ~1));
}
Kv::ErrorStatus KvDbTextStyleTableRecord::setIsVertical(bool v) {
  return setFlags(static_cast<int16_t>(v ? flags() | 4 : flags() & ~4));
}
uint8_t KvDbTextStyleTableRecord::flagBits() const { return static_cast<uint8_t>(intField(71, 0)); }
// These bits are group 71. setIsShapeFile() and setIsVertical() change group 70, so the two sets
// do not touch each other.
Kv::ErrorStatus KvDbTextStyleTableRecord::setFlagBits(uint8_t bits) { return setField(KvDbField::ofInt(71, bits)); }

// The font description's application and the bits of its flags group.
static const char* const kFontApp = "KORV";
// Both bits lie above the low 16, which hold the pitch and family (bits 0 to 7) and the character
// set (bits 8 to 15).
constexpr int32_t kFontItalic = 0x1000000;
constexpr int32_t kFontBold = 0x2000000;

// Reads the font description from the extended data stored under kFontApp. A style without one is
// no error: the result is eOk with an empty typeface and zeros.
Kv::ErrorStatus KvDbTextStyleTableRecord::font(std::string& typeface, bool& bold, bool& italic, int& charset,
                                               int& pitchAndFamily) const {
  if (Kv::ErrorStatus es = assertReadEnabled()) return es;
  typeface.clear();
  bold = italic = false;
  charset = pitchAndFamily = 0;
  // The first group of each kind wins and later ones are passed over. The two are independent, so
  // a flags group is used even when there is no typeface.
  bool faceSeen = false, flagsSeen = false;
  for (const KvDbXBlock& b : kvdbXBlocks(xDataFields())) {
    if (!kvhostNameEq(b.app.c_str(), kFontApp)) continue;
    for (const KvDbField& f : b.groups) {
      if (f.code == 1000 && !faceSeen) {
        typeface = f.text;
        faceSeen = true;
      } else if (f.code == 1071 && !flagsSeen) {
        flagsSeen = true;
        // Takes apart what setFont() packed: 0x2000122 gives pitch and family 0x22 (34), character
        // set 1, bold set and italic clear.
        pitchAndFamily = f.integer & 0xFF;
        charset = (f.integer >> 8) & 0xFF;
        italic = (f.integer & kFontItalic) != 0;
        bold = (f.integer & kFontBold) != 0;
      }
    }
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbTextStyleTableRecord::setFont(const char* typeface, bool bold, bool italic, int charset,
                                                  int pitchAndFamily) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Each number gets one byte of the packed value; a larger one would spill into its neighbour and
  // change the character set or the style bits.
  if (charset < 0 || charset > 255 || pitchAndFamily < 0 || pitchAndFamily > 255) return Kv::eInvalidInput;
  KvRbChain data;
  if (!typeface || !*typeface) {
    // Without a typeface the list names the application and nothing more, so the bold, italic,
    // character set and pitch given are not stored.
    data.reset(kvutBuildList(1001, kFontApp, RTNONE));
  } else {
    // Pitch and family 34, character set 1 and bold give 0x22 | 0x100 | 0x2000000 = 0x2000122.
    int32_t bits = pitchAndFamily | (charset << 8) | (italic ? kFontItalic : 0) | (bold ? kFontBold : 0);
    data.reset(kvutBuildList(1001, kFontApp, 1000, typeface, 1071, bits, RTNONE));
  }
  if (!data) return Kv::eOutOfMemory;
  return setXData(data.get());
}

KvGePoint3d KvDbUCSTableRecord::origin() const { return pointField(10); }
// Axes are stored as points, so a direction is the point less the origin, and the setters add the
// origin again. Without the group the axis is the world one.
KvGeVector3d KvDbUCSTableRecord::xAxis() const { return pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin; }
KvGeVector3d KvDbUCSTableRecord::yAxis() const { return pointField(12, {0, 1, 0}) - KvGePoint3d::kOrigin; }
Kv::ErrorStatus KvDbUCSTableRecord::setOrigin(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
Kv::ErrorStatus KvDbUCSTableRecord::setXAxis(const KvGeVector3d& v) { return setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + v)); }
Kv::ErrorStatus KvDbUCSTableRecord::setYAxis(const KvGeVector3d& v) { return setField(KvDbField::ofPoint(12, KvGePoint3d::kOrigin + v)); }

KvGePoint2d KvDbViewTableRecord::centerPoint() const { return pointField(10).convert2d(); }
double KvDbViewTableRecord::height() const { return realField(40, 1); }
double KvDbViewTableRecord::width() const { return realField(41, 1); }
KvGeVector3d KvDbViewTableRecord::viewDirection() const { return pointField(11, {0, 0, 1}) - KvGePoint3d::kOrigin; }
KvGePoint3d KvDbViewTableRecord::target() const { return pointField(12); }

KvGePoint2d KvDbViewportTableRecord::lowerLeftCorner() const { return pointField(10).convert2d(); }
KvGePoint2d KvDbViewportTableRecord::upperRightCorner() const { return pointField(11, {1, 1, 0}).convert2d(); }
Kv::ErrorStatus KvDbViewportTableRecord::setLowerLeftCorner(const KvGePoint2d& p) {
  return setField(KvDbField::ofPoint(10, {p.x, p.y, 0}));
}
Kv::ErrorStatus KvDbViewportTableRecord::setUpperRightCorner(const KvGePoint2d& p) {
  return setField(KvDbField::ofPoint(11, {p.x, p.y, 0}));
}
bool KvDbViewportTableRecord::isUcsSavedWithViewport() const { return intField(65, 0) != 0; }
Kv::ErrorStatus KvDbViewportTableRecord::setUcsPerViewport(bool saved) { return setField(KvDbField::ofInt(65, saved ? 1 : 0)); }
Kv::ErrorStatus KvDbViewportTableRecord::getUcs(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const {
  if (Kv::ErrorStatus es = assertReadEnabled()) return es;
  kvdbViewportUcs(this, origin, xAxis, yAxis);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbViewportTableRecord::setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                                const KvGeVector3d& yAxis) {
  // The null id at the end drops any named coordinate system the viewport had, since the axes
  // given here need not be those of that name.
  return kvdbSetViewportUcs(this, origin, xAxis, yAxis, KvDbObjectId());
}
Kv::ErrorStatus KvDbViewportTableRecord::setUcs(KvDbObjectId ucsId) { return kvdbSetViewportNamedUcs(this, ucsId); }
KvDbObjectId KvDbViewportTableRecord::ucsName() const { return idField(345); }

// Takes any object that keeps its coordinate system in groups 110 to 112, not only a viewport
// table record. A missing axis group reads as the world axis.
void kvdbViewportUcs(const KvDbObject* vp, KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) {
  origin = vp->pointField(110);
  xAxis = vp->pointField(111, {1, 0, 0}) - KvGePoint3d::kOrigin;
  yAxis = vp->pointField(112, {0, 1, 0}) - KvGePoint3d::kOrigin;
}

Kv::ErrorStatus kvdbSetViewportUcs(KvDbObject* vp, const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                   const KvGeVector3d& yAxis, KvDbObjectId ucsName) {
  if (Kv::ErrorStatus es = vp->assertWriteEnabled()) return es;
  // The lengths are tested first because normal() below needs a direction. Axes that are not
  // perpendicular within the tolerance are refused, and nothing has been changed by then.
  if (xAxis.isZeroLength() || yAxis.isZeroLength() || !xAxis.isPerpendicularTo(yAxis, KvGeTol(1e-10, 1e-9)))
    return Kv::eInvalidInput;
  vp->setField(KvDbField::ofPoint(110, origin));
  // Only the direction is kept: an X axis of (2, 0, 0) is stored as (1, 0, 0).
  vp->setField(KvDbField::ofPoint(111, KvGePoint3d::kOrigin + xAxis.normal()));
  vp->setField(KvDbField::ofPoint(112, KvGePoint3d::kOrigin + yAxis.normal()));
  // The name has to agree with the axes just written, so without one the group is removed rather
  // than left with an old id.
  return ucsName.isNull() ? vp->removeField(345) : vp->setField(KvDbField::ofId(345, ucsName));
}

Kv::ErrorStatus kvdbSetViewportNamedUcs(KvDbObject* vp, KvDbObjectId ucsId) {
  if (!ucsId.isResident() || ucsId.isErased()) return Kv::eInvalidInput;
  auto* rec = KvDbUCSTableRecord::cast(ucsId.stub()->obj);
  if (!rec) return Kv::eWrongObjectType;
  // The origin and axes are copied into the viewport beside the id, so a later change to the named
  // record does not change them by itself.
  return kvdbSetViewportUcs(vp, rec->origin(), rec->xAxis(), rec->yAxis(), ucsId);
}

KvGePoint2d KvDbViewportTableRecord::centerPoint() const { return pointField(12).convert2d(); }
double KvDbViewportTableRecord::height() const { return realField(40, 10); }
double KvDbViewportTableRecord::aspectRatio() const { return realField(41, 1); }
KvGeVector3d KvDbViewportTableRecord::viewDirection() const { return pointField(16, {0, 0, 1}) - KvGePoint3d::kOrigin; }
KvGePoint3d KvDbViewportTableRecord::target() const { return pointField(17); }
double KvDbViewportTableRecord::viewTwist() const { return realField(51, 0); }

// Dimension variables are kept in order as raw groups.
static double rawReal(const KvDbFieldList& t, int code, double def) {
  for (const KvDbField& f : t)
    if (f.code == code) return f.real[0];
  return def;
}
// The pointer is into the list itself and holds only until a group is added to or taken from that
// list.
static const KvDbField* rawGroup(const KvDbFieldList& t, int code) {
  for (const KvDbField& f : t)
    if (f.code == code) return &f;
  return nullptr;
}
static int16_t rawShort(const KvDbFieldList& t, int code, int16_t def) {
  const KvDbField* f = rawGroup(t, code);
  return f ? static_cast<int16_t>(f->integer) : def;
}

namespace {
// The host's dimension variables: group code and default.
struct DimReal {
  int code;
  double value;
};
// The getters below repeat these defaults for styles that lack the group. The two places have to
// agree, or adding the defaults to a style would change what it answers.
constexpr DimReal kDimReals[] = {{40, 1.0}, {41, 2.5}, {42, 0.625}, {44, 1.25}, {140, 2.5}, {147, 0.625}, {144, 1.0}};
struct DimShort {
  int code;
  int16_t value;
};
constexpr DimShort kDimShorts[] = {{271, 2}, {77, 1}, {73, 0}, {74, 0}};
}  // namespace

double KvDbDimStyleTableRecord::dimscale() const { return rawReal(m_tail, 40, 1.0); }
double KvDbDimStyleTableRecord::dimasz() const { return rawReal(m_tail, 41, 2.5); }
double KvDbDimStyleTableRecord::dimexo() const { return rawReal(m_tail, 42, 0.625); }
double KvDbDimStyleTableRecord::dimexe() const { return rawReal(m_tail, 44, 1.25); }
double KvDbDimStyleTableRecord::dimtxt() const { return rawReal(m_tail, 140, 2.5); }
double KvDbDimStyleTableRecord::dimgap() const { return rawReal(m_tail, 147, 0.625); }
double KvDbDimStyleTableRecord::dimlfac() const { return rawReal(m_tail, 144, 1.0); }
int16_t KvDbDimStyleTableRecord::dimdec() const { return rawShort(m_tail, 271, 2); }
int16_t KvDbDimStyleTableRecord::dimtad() const { return rawShort(m_tail, 77, 1); }
int16_t KvDbDimStyleTableRecord::dimtih() const { return rawShort(m_tail, 73, 0); }
int16_t KvDbDimStyleTableRecord::dimtoh() const { return rawShort(m_tail, 74, 0); }
const char* KvDbDimStyleTableRecord::dimpost() const {
  const KvDbField* f = rawGroup(m_tail, 3);
  return f ? f->text.c_str() : "";
}
KvDbObjectId KvDbDimStyleTableRecord::dimtxsty() const {
  const KvDbField* f = rawGroup(m_tail, 340);
  // A text style that was erased or is not in memory reads as none, although the group is still
  // there.
  return f && f->id.isResident() && !f->id.isErased() ? f->id : KvDbObjectId();
}
// Adds only what is missing: a style that has 41 as 3.0 keeps it, and one without gets 2.5. New
// groups go at the end, so the order of the ones already there is kept.
void KvDbDimStyleTableRecord::addHostDefaults(KvDbObjectId textStyle) {
  KvDbFieldList& tail = tailFieldsForWrite();
  for (const DimReal& v : kDimReals)
    if (!rawGroup(tail, v.code)) tail.push_back(KvDbField::ofReal(v.code, v.value));
  for (const DimShort& v : kDimShorts)
    if (!rawGroup(tail, v.code)) tail.push_back(KvDbField::ofInt(v.code, v.value));
  if (!textStyle.isNull() && !rawGroup(tail, 340)) tail.push_back(KvDbField::ofId(340, textStyle));
}

// ---------------------------------------------------------------- block table records

KVRX_DEFINE_CREATABLE(KvDbBlockTableRecord, KvDbSymbolTableRecord, nullptr)
KvDbBlockTableRecord::KvDbBlockTableRecord() = default;

// Block flags have a member of their own, because group 70 of a block record is its insertion
// unit. The base class's setter would write over that unit.
Kv::ErrorStatus KvDbBlockTableRecord::setFlags(int16_t f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_blockFlags = f;
  noteModified();
  return Kv::eOk;
}
namespace {
// What an undo record keeps of a block's list of entities: the list it shared then, and how
// long it was (the list has only grown at its end since, while it was shared).
struct TakenEntities {
  std::shared_ptr<std::vector<KvDbObjectId>> ids;
  size_t size;
};
// Compares the ids up to the length taken, so two lists that are different objects with the same
// ids count as equal. Sizes are compared first, as the second list must be long enough to read.
bool sameEntities(const void* a, const void* b) {
  const auto& x = *static_cast<const TakenEntities*>(a);
  const auto& y = *static_cast<const TakenEntities*>(b);
  return x.size == y.size && std::equal(x.ids->begin(), x.ids->begin() + x.size, y.ids->begin());
}
}  // namespace

Kv::ErrorStatus KvDbBlockTableRecord::dwgOutFields(KvDbDwgFiler* f) const {
  if (Kv::ErrorStatus es = KvDbSymbolTableRecord::dwgOutFields(f)) return es;
  if (Kv::ErrorStatus es = f->writeInt16(m_blockFlags)) return es;
  // The undo journal keeps the list of entities, which a move of ownership changes. Taken at
  // every entity added, it is shared rather than copied (a filer that cannot hand it along
  // gets the ids).
  if (f->filerType() != KvDb::kUndoFiler) return Kv::eOk;
  // From here on undo data only, in a fixed order: the count, the number of the shared list, and
  // the ids just when that number is negative. dwgInFields() reads in the same order, so the two
  // have to be changed together.
  const size_t n = m_entities->size();
  if (Kv::ErrorStatus es = f->writeInt32(static_cast<int32_t>(n))) return es;
  // What is handed over is the list and its present length. If 100 entities are there now and one
  // is added later, the same list holds 101, but this record still knows that 100 are its own.
  const int shared = f->putShared(std::make_shared<const TakenEntities>(TakenEntities{m_entities, n}), sameEntities);
  if (Kv::ErrorStatus es = f->writeInt32(shared)) return es;
  if (shared >= 0) return Kv::eOk;
  for (const KvDbObjectId& id : *m_entities)
    if (Kv::ErrorStatus es = f->writeHardOwnershipId(id)) return es;
  return Kv::eOk;
}
Kv::ErrorStatus KvDbBlockTableRecord::dwgInFields(KvDbDwgFiler* f) {
  if (Kv::ErrorStatus es = KvDbSymbolTableRecord::dwgInFields(f)) return es;
  if (Kv::ErrorStatus es = f->readInt16(&m_blockFlags)) return es;
  if (f->filerType() != KvDb::kUndoFiler) return Kv::eOk;
  int32_t n = 0, shared = -1;
  if (Kv::ErrorStatus es = f->readInt32(&n)) return es;
  if (Kv::ErrorStatus es = f->readInt32(&shared)) return es;
  // The new list is built aside and put in place only after everything was read, so a failed read
  // leaves the entities as they were. The flags have been read by then.
  std::shared_ptr<std::vector<KvDbObjectId>> ids;
  if (shared >= 0) {
    auto taken = std::static_pointer_cast<const TakenEntities>(f->takeShared(shared));
    // A shared list may have grown since it was taken but must not be shorter. The count that was
    // written has to equal the size kept with the list.
    if (!taken || n < 0 || taken->size != static_cast<size_t>(n) || taken->ids->size() < taken->size)
      return Kv::eInvalidInput;
    // The list as it was when it is as long as then; else its beginning, on a list of its own
    // (the longer one may be kept by later records).
    ids = taken->ids->size() == taken->size
              ? taken->ids
              : std::make_shared<std::vector<KvDbObjectId>>(taken->ids->begin(), taken->ids->begin() + n);
  } else {
    ids = std::make_shared<std::vector<KvDbObjectId>>();
    for (int32_t i = 0; i < n; ++i) {
      KvDbObjectId id;
      if (Kv::ErrorStatus es = f->readHardOwnershipId(&id)) return es;
      ids->push_back(id);
    }
  }
  m_entities = std::move(ids);
  if (database()) database()->noteEdit();
  // The positions kept on the ids belong to the list that was just replaced, so all of them are
  // given anew.
  numberEntitiesFrom(0);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbBlockTableRecord::assumeOwnershipOf(const std::vector<KvDbObjectId>& ids) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvDbDatabase* db = database();
  if (!db) return Kv::eNotInDatabase;
  // All ids are checked before the first one moves, so a bad id leaves every entity where it was.
  // Each must be a live entity of this drawing, owned by another block record that is in memory.
  for (const KvDbObjectId& id : ids) {
    if (!id.isResident() || id.isErased() || id.database() != db || !KvDbEntity::cast(id.stub()->obj))
      return Kv::eInvalidInput;
    const KvDbObjectId owner = id.stub()->owner;
    if (owner == objectId() || !owner.isResident() || !cast(owner.stub()->obj)) return Kv::eInvalidInput;
  }
  const bool layout = isLayout();
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbBlockTableRecord> from(id.stub()->owner, KvDb::kForWrite);
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (!from || !e) return e.openStatus() != Kv::eOk ? e.openStatus() : from.openStatus();
    // The entity leaves its old list before it gets its new owner and place: adoptEntity()
    // overwrites the position by which the old block finds it fastest. Moved entities come at the
    // end, in the order given.
    from->removeEntity(id);
    e->setOwnerId(objectId());
    adoptEntity(id);
    // Into a layout: the entity joins the drawing's entity walk (one that was walked before
    // keeps its place there).
    if (layout) db->noteSpaceEntity(id);
  }
  noteModified();
  return Kv::eOk;
}
// Layout blocks by name (the name is looked up once; every layout name starts with '*').
static bool isModelSpaceName(const char* name) { return name[0] == '*' && kvhostNameEq(name, KVDB_MODEL_SPACE); }
// Only the beginning is compared, so a paper space name followed by a number counts too. The size
// is taken with sizeof, so KVDB_PAPER_SPACE has to stay a string literal.
static bool isPaperSpaceName(const char* name) {
  return name[0] == '*' && strncasecmp(name, KVDB_PAPER_SPACE, sizeof KVDB_PAPER_SPACE - 1) == 0;
}
bool KvDbBlockTableRecord::isModelSpace() const { return isModelSpaceName(getName()); }
bool KvDbBlockTableRecord::isPaperSpace() const { return isPaperSpaceName(getName()); }
bool KvDbBlockTableRecord::isLayout() const {
  const char* name = getName();
  return isModelSpaceName(name) || isPaperSpaceName(name);
}
// Layout names begin with a star as well, so a layout is ruled out by its name even when the bit
// is set.
bool KvDbBlockTableRecord::isAnonymous() const { return (m_blockFlags & 1) && !isLayout(); }
bool KvDbBlockTableRecord::isFromExternalReference() const { return m_blockFlags & 4; }
bool KvDbBlockTableRecord::isFromOverlayReference() const { return m_blockFlags & 8; }
bool KvDbBlockTableRecord::hasAttributeDefinitions() const {
  for (const KvDbObjectId& id : *m_entities)
    if (id.isResident() && !id.isErased() && KvDbAttributeDefinition::cast(id.stub()->obj)) return true;
  return false;
}
// Reads the begin entity directly, without opening it. A record that was never added to a table
// has no begin entity and gets the default point.
KvGePoint3d KvDbBlockTableRecord::origin() const {
  return m_begin.isResident() ? m_begin.stub()->obj->pointField(10) : KvGePoint3d();
}
// The block's begin entity holds its origin and path: opened for write, so that the undo
// journal keeps its former state.
static Kv::ErrorStatus setBeginField(KvDbObjectId begin, const KvDbField& f) {
  if (!begin.isResident()) return Kv::eNotInDatabase;
  KvDbObject* b = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenKvDbObject(b, begin, KvDb::kForWrite, true)) return es;
  // The first group of that code is replaced; when there is none, the group is added. The entity
  // was opened here and has to be closed here.
  KvDbFieldList& fl = b->fieldsForWrite();
  bool set = false;
  for (auto& x : fl)
    if (x.code == f.code) {
      x = f;
      set = true;
      break;
    }
  if (!set) fl.push_back(f);
  b->close();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbBlockTableRecord::setOrigin(const KvGePoint3d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  noteModified();
  return setBeginField(m_begin, KvDbField::ofPoint(10, p));
}
const char* KvDbBlockTableRecord::pathName() const {
  return m_begin.isResident() ? m_begin.stub()->obj->textField(1, "") : "";
}
Kv::ErrorStatus KvDbBlockTableRecord::setPathName(const char* path) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  noteModified();
  return setBeginField(m_begin, KvDbField::ofText(1, path));
}
namespace {
// The recorded path of each drawing loaded for an external reference.
std::map<const KvDbDatabase*, std::string>& xrefPaths() {
  // Made with new and never deleted, so the map is still there when a drawing is closed while the
  // program's static objects are being destroyed.
  static auto* paths = new std::map<const KvDbDatabase*, std::string>;
  return *paths;
}
}  // namespace

// The path is noted as it is at this call, and a later setPathName() does not change it. The
// former drawing's entry goes first, so setting the same drawing again simply notes its present
// path.
void KvDbBlockTableRecord::setXrefDatabase(KvDbDatabase* db) {
  if (m_xrefDb) xrefPaths().erase(m_xrefDb);
  m_xrefDb = db;
  if (db) xrefPaths()[db] = pathName();
}

// The map is keyed by address. An entry left behind would give its path to a later drawing that
// happens to get the same address.
void kvdbForgetXrefDatabase(const KvDbDatabase* db) { xrefPaths().erase(db); }

// Returns a copy, empty for a drawing that was not loaded as an external reference.
std::string kvdbOriginalXrefFullPathFor(const KvDbDatabase* db) {
  auto it = xrefPaths().find(db);
  return it == xrefPaths().end() ? std::string() : it->second;
}

const char* KvDbBlockTableRecord::comments() const {
  return m_begin.isResident() ? m_begin.stub()->obj->textField(4, "") : "";
}
Kv::ErrorStatus KvDbBlockTableRecord::openBlockBegin(KvDbBlockBegin*& b, KvDb::OpenMode mode) const {
  return kvdbOpenObject(b, m_begin, mode, true);
}
Kv::ErrorStatus KvDbBlockTableRecord::openBlockEnd(KvDbBlockEnd*& e, KvDb::OpenMode mode) const {
  return kvdbOpenObject(e, m_end, mode, true);
}
Kv::ErrorStatus KvDbBlockTableRecord::appendKvDbEntity(KvDbEntity* ent) {
  KvDbObjectId id;
  return appendKvDbEntity(id, ent);
}
Kv::ErrorStatus KvDbBlockTableRecord::appendKvDbEntity(KvDbObjectId& id, KvDbEntity* ent) {
  id = KvDbObjectId();
  if (!ent) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!database()) return Kv::eNotInDatabase;
  // The entity has to be in the database first: the steps below need its id, and the block of a
  // dimension is made in that database.
  Kv::ErrorStatus es = database()->addKvDbObject(id, ent, objectId());
  if (es != Kv::eOk) return es;
  // An entity made by its setters grew its groups one by one, with room to spare (up to as
  // much again): in the drawing it keeps only what it holds.
  ent->fieldsForWrite().shrink_to_fit();
  adoptEntity(id);
  // Only entities of model and paper space join the drawing's own walk; those of an ordinary block
  // are reached through the block.
  if (isLayout()) database()->noteSpaceEntity(id);
  ent->subEntitiesMoveIn();
  // A new dimension comes without the block that shows it: the drawing makes one.
  if (auto* dim = KvDbDimension::cast(ent); dim && !*dim->dimBlockName()) kvdbMakeDimensionBlock(dim, database());
  noteModified();
  return Kv::eOk;
}
// Adds without checks: the entity must already have this block as its owner, and an id given twice
// would be listed twice.
void KvDbBlockTableRecord::adoptEntity(KvDbObjectId id) {
  if (database()) database()->noteEdit();
  // At the end: the undo records that share the list keep what they took.
  if (id.isValid()) id.stub()->listPos = static_cast<uint32_t>(m_entities->size());
  // Undo records that share this list see the new id too, but each reads no further than the
  // length it took. That is why growth needs no copy and a removal does.
  m_entities->push_back(id);
}
size_t KvDbBlockTableRecord::entityPosition(KvDbObjectId id) const {
  // The position the entity was given, else a search (the list changed since).
  const std::vector<KvDbObjectId>& ids = *m_entities;
  // The kept position is only a hint and is believed only when the list has this id there. The
  // result is the size of the list when the id is not in it.
  size_t at = id.isValid() ? id.stub()->listPos : ids.size();
  if (at >= ids.size() || ids[at] != id) at = static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  return at;
}
// Needed after each change that shifts ids. Without it entityPosition() would still be right but
// would search the whole list.
void KvDbBlockTableRecord::numberEntitiesFrom(size_t from) {
  const std::vector<KvDbObjectId>& ids = *m_entities;
  for (size_t i = from; i < ids.size(); ++i)
    if (ids[i].isValid()) ids[i].stub()->listPos = static_cast<uint32_t>(i);
}
KvDbObjectId KvDbBlockTableRecord::entityAfter(KvDbObjectId id) const {
  const std::vector<KvDbObjectId>& ids = *m_entities;
  // Passes over erased entities and those not in memory. For an id that is not in the block the
  // start lies past the end, so the result is null, as it is after the last entity.
  for (size_t i = entityPosition(id) + 1; i < ids.size(); ++i)
    if (ids[i].isResident() && !ids[i].isErased()) return ids[i];
  return KvDbObjectId();
}
Kv::ErrorStatus KvDbBlockTableRecord::newIterator(KvDbBlockTableRecordIterator*& it, bool atBeginning,
                                                  bool skipErased) const {
  // The walk goes over a copy of the list, so adding, moving or removing entities meanwhile
  // neither breaks it nor shows up in it. The caller owns the iterator.
  it = new KvDbBlockTableRecordIterator(*m_entities, skipErased);
  it->start(atBeginning);
  return Kv::eOk;
}
std::vector<KvDbObjectId> KvDbBlockTableRecord::blockReferenceIds() const {
  std::vector<KvDbObjectId> out;
  KvDbDatabase* db = database();
  if (!db) return out;
  // Goes through every object of the drawing, so the cost grows with the drawing and not with the
  // block. References are matched by the block's name.
  db->forEachObjectId([&](KvDbObjectId id) {
    if (!id.isResident() || id.isErased()) return;
    auto* ref = KvDbBlockReference::cast(id.stub()->obj);
    if (ref && kvhostNameEq(ref->blockName(), getName())) out.push_back(id);
  });
  return out;
}
void KvDbBlockTableRecord::removeEntity(KvDbObjectId id) {
  if (database()) database()->noteEdit();
  const size_t at = entityPosition(id);
  // An entity that is not in the block is no error; the list stays shared and unchanged.
  if (at >= m_entities->size()) return;
  // A list an undo record shares stays as it took it.
  if (m_entities.use_count() > 1) m_entities = std::make_shared<std::vector<KvDbObjectId>>(*m_entities);
  // Comes after the copy above. Erasing in a shared list would move ids inside the length that
  // undo records took, and they would bring back the wrong entities.
  m_entities->erase(m_entities->begin() + static_cast<std::ptrdiff_t>(at));
  // The entities after it moved up one.
  numberEntitiesFrom(at);
}

KvDbBlockTableRecordIterator::KvDbBlockTableRecordIterator(std::vector<KvDbObjectId> ids, bool skipErased)
    : m_it(std::move(ids), skipErased) {}
void KvDbBlockTableRecordIterator::start(bool atBeginning) { m_it.start(atBeginning); }
bool KvDbBlockTableRecordIterator::done() const { return m_it.done(); }
void KvDbBlockTableRecordIterator::step(bool forward) { m_it.step(!forward); }
Kv::ErrorStatus KvDbBlockTableRecordIterator::getEntityId(KvDbObjectId& id) const {
  // The id is null when the walk has no entity to give, and the status then says eInvalidIndex.
  id = m_it.objectId();
  return id.isNull() ? Kv::eInvalidIndex : Kv::eOk;
}

// ---------------------------------------------------------------- block begin and end

KVRX_DEFINE_CREATABLE(KvDbBlockBegin, KvDbEntity, "BLOCK")
KVRX_DEFINE_CREATABLE(KvDbBlockEnd, KvDbEntity, "ENDBLK")
const char* KvDbBlockBegin::dxfName() const { return "BLOCK"; }
const char* KvDbBlockEnd::dxfName() const { return "ENDBLK"; }

// The block's name and flags belong to its record; the begin writes them in its place.
Kv::ErrorStatus KvDbBlockBegin::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  // The owner record is the authority for name and flags. A begin entity without one in memory
  // writes the values it holds itself.
  auto* rec = ownerId().isResident() ? KvDbBlockTableRecord::cast(ownerId().stub()->obj) : nullptr;
  f->writeString(100, "KvDbEntity");
  f->writeString(8, textField(8, "0"));
  for (int code : {6, 62, 370})
    if (const KvDbField* x = field(code)) f->writeField(*x);
  f->writeString(100, "KvDbBlockBegin");
  std::string name = rec ? rec->getName() : textField(2, "");
  f->writeString(2, name.c_str());
  f->writeInt16(70, rec ? rec->flags() : static_cast<int16_t>(intField(70, 0)));
  f->writePoint3d(10, pointField(10));
  // The name is written a second time as group 3. Reading skips that group, so it is never kept as
  // a value of its own.
  f->writeString(3, name.c_str());
  f->writeString(1, textField(1, ""));
  if (const KvDbField* x = field(4)) f->writeField(*x);
  return f->filerStatus();
}
Kv::ErrorStatus KvDbBlockBegin::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  KvDbField x;
  while (f->readField(x) == Kv::eOk) {
    // Markers, the space and layout groups and the repeated name are not kept: dxfOutFields()
    // writes the markers and the name itself.
    if (x.code == 100 || x.code == 67 || x.code == 410 || x.code == 3) continue;
    bool replaced = false;
    // A group replaces the one of the same code, so reading over an existing entity updates it and
    // a code read twice keeps its last value.
    for (auto& y : m_fields)
      if (y.code == x.code) { y = x; replaced = true; break; }
    if (!replaced) m_fields.push_back(x);
  }
  return Kv::eOk;
}
Kv::ErrorStatus KvDbBlockEnd::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  f->writeString(100, "KvDbEntity");
  f->writeString(8, textField(8, "0"));
  f->writeString(100, "KvDbBlockEnd");
  return f->filerStatus();
}
Kv::ErrorStatus KvDbBlockEnd::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  KvDbField x;
  // Only the layer is kept, and it replaces everything the entity held. Each group still has to be
  // read, or the next object would begin in the middle of this one.
  while (f->readField(x) == Kv::eOk)
    if (x.code == 8) m_fields = {x};
  return Kv::eOk;
}

// ---------------------------------------------------------------- rows

namespace {

using namespace kvdbrow;

// Builds the description shared by the table records: a first section that holds only its marker,
// then the record's own section, which begins with the name (2) and the flags (70) and goes on
// with the given groups.
KvDbKindSpec record(const char* name, const char* marker, std::vector<KvDbFieldSpec> fields,
                    std::vector<int16_t> repeated = {}, int16_t tailStart = 0) {
  KvDbKindSpec k;
  k.name = name;
  k.isEntity = false;
  k.sections.push_back({"KvDbSymbolTableRecord", {}});
  std::vector<KvDbFieldSpec> f = {req(2), def(70, 0)};
  for (auto& x : fields) f.push_back(x);
  k.sections.push_back({marker, f});
  k.repeated = std::move(repeated);
  k.tailStart = tailStart;
  return k;
}

}  // namespace

void kvdbTableRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  // The defaults in these rows are the same values the getters above fall back on, such as colour
  // 7 and "Continuous" for a layer, 2.5 for a text style's prior size and 10 for a viewport's
  // height. A default changed here has to be changed there too.
  v.push_back(record("LAYER", "KvDbLayerTableRecord",
                     {def(62, 7), deft(6, "Continuous"), opt(290), def(370, -3), opt(390), opt(347)}));
  v.push_back(record("LTYPE", "KvDbLinetypeTableRecord", {deft(3, ""), def(72, 65), def(73, 0), def(40, 0), tailHere()},
                     {49, 74, 75, 340, 46, 50, 44, 45, 9}));
  v.push_back(record("STYLE", "KvDbTextStyleTableRecord",
                     {def(40, 0), def(41, 1), def(50, 0), def(71, 0), def(42, 2.5), deft(3, "txt"), deft(4, "")}));
  v.push_back(record("APPID", "KvDbRegAppTableRecord", {}));
  v.push_back(record("UCS", "KvDbUCSTableRecord",
                     {def(10, 0, 0, 0), def(11, 1, 0, 0), def(12, 0, 1, 0), opt(79), opt(146), opt(346), tailHere()},
                     {}, 71));
  v.push_back(record("VIEW", "KvDbViewTableRecord",
                     {def(40, 1), def(10, 0, 0, 0), def(41, 1), def(11, 0, 0, 1), def(12, 0, 0, 0), opt(42), opt(43),
                      opt(44), opt(50), opt(71), opt(281), opt(72), opt(73), opt(332), opt(334), opt(348),
                      opt(361), tailHere()},
                     {}, 110));
  v.push_back(record("VPORT", "KvDbViewportTableRecord",
                     {def(10, 0, 0, 0), def(11, 1, 1, 0), def(12, 0, 0, 0), def(13, 0, 0, 0), def(14, 10, 10, 0),
                      def(15, 10, 10, 0), def(16, 0, 0, 1), def(17, 0, 0, 0), def(40, 10), def(41, 1), opt(42),
                      opt(43), opt(44), opt(50), opt(51), opt(71), opt(72), opt(73), opt(74), opt(75), opt(76),
                      opt(77), opt(78), opt(281), opt(65), opt(110), opt(111), opt(112), opt(79), opt(146),
                      opt(345), opt(346), tailHere()}));
  {
    // Dimension variables are kept in order as given; files give the name and flags among them.
    KvDbKindSpec d = record("DIMSTYLE", "KvDbDimStyleTableRecord", {tailHere()});
    // The dimension getters search m_tail by code, so the variables have to stay there as raw
    // groups and not be sorted into fields.
    d.rawTail = true;
    d.fixedFromFile = true;
    v.push_back(d);
  }
  // The block record's 70 is the insertion unit, not the block flags; 2 is the name.
  v.push_back(record("BLOCK_RECORD", "KvDbBlockTableRecord", {opt(340), opt(280), opt(281), tailHere()},
                     {310}));
  v.push_back(entity("BLOCK", {{"KvDbBlockBegin", {def(70, 0), def(10, 0, 0, 0), opt(1), opt(4)}}}));
  v.push_back(entity("ENDBLK", {{"KvDbBlockEnd", {}}}));

  rows.makers.insert(rows.makers.end(), {{"BLOCK", make<KvDbBlockBegin>, true, false},
                                         {"ENDBLK", make<KvDbBlockEnd>, true, false}});
  // The view's and the viewport's centres, corners and snap and grid settings are 2D. A
  // dimension style gives its handle in 105; an application's name is spelled the file's way.
  // Files keep the viewport's snap and twist angles, the view's twist angle, the style's
  // oblique angle and the rotation of a linetype's shapes and texts in degrees.
  rows.spellings.push_back({.dxfName = "VPORT", .flatPoints = {10, 11, 12, 13, 14, 15}, .degreeAngles = {50, 51}});
  rows.spellings.push_back({.dxfName = "VIEW", .flatPoints = {10}, .degreeAngles = {50}});
  rows.spellings.push_back({.dxfName = "STYLE", .degreeAngles = {50}});
  rows.spellings.push_back({.dxfName = "LTYPE", .degreeAngles = {50}});
  rows.spellings.push_back({"DIMSTYLE", 105, {}});
  rows.spellings.push_back({"APPID", 5, {}, 0, 2});
}
