/*
 * The object holders share one pattern: open releases what is held, refuses null input with an
 * error status, asks the host for the object and leaves it to take to keep the pointer only on
 * eOk. Constructors call open and drop its status, so a caller sees a failure through isNull.
 * Tables lead to iterators and iterators to records, and an empty holder at one stage gives an
 * empty one at the next. The linked texts own mvl_strdup copies, which their destructors give back
 * with mvl_free.
 */
#include "korvm/base/host_holders.h"

// --- Tables ----------------------------------------------------------------------------------------

JBlockTable::JBlockTable(KvDb::OpenMode mode) { open(kvdbWorkingDatabase(), mode); }
JBlockTable::JBlockTable(KvDbDatabase* database, KvDb::OpenMode mode) { open(database, mode); }
JBlockTable::~JBlockTable() = default;

int JBlockTable::open(KvDbDatabase* database, KvDb::OpenMode mode) {
  // Comes before the null check, so a failed reopen leaves the holder empty rather than on the
  // earlier table. It also closes a first opening before the same table is requested in another
  // mode.
  release();
  if (!database) return Kv::eNullObjectPointer;
  KvDbBlockTable* table = nullptr;
  Kv::ErrorStatus status = database->getSymbolTable(table, mode);
  return take(status, table);
}

JTextStyleTable::JTextStyleTable(KvDb::OpenMode mode) { open(kvdbWorkingDatabase(), mode); }
JTextStyleTable::JTextStyleTable(KvDbDatabase* database, KvDb::OpenMode mode) { open(database, mode); }
JTextStyleTable::~JTextStyleTable() = default;

int JTextStyleTable::open(KvDbDatabase* database, KvDb::OpenMode mode) {
  release();
  if (!database) return Kv::eNullObjectPointer;
  KvDbTextStyleTable* table = nullptr;
  Kv::ErrorStatus status = database->getSymbolTable(table, mode);
  return take(status, table);
}

// --- Records ---------------------------------------------------------------------------------------

JBlockRecord::JBlockRecord(const JBlockTable& table, const char* name, KvDb::OpenMode mode) {
  open(table, name, mode);
}
JBlockRecord::JBlockRecord(const JBlockTableIterator& iterator, KvDb::OpenMode mode) { open(iterator, mode); }
JBlockRecord::~JBlockRecord() = default;

int JBlockRecord::open(const JBlockTable& table, const char* name, KvDb::OpenMode mode) {
  release();
  // The table is only borrowed for the lookup; this holder closes the record, never the table.
  if (table.isNull() || !name) return Kv::eNullObjectPointer;
  KvDbBlockTableRecord* record = nullptr;
  Kv::ErrorStatus status = table.ptr()->getAt(name, record, mode);
  return take(status, record);
}

int JBlockRecord::open(const JBlockTableIterator& iterator, KvDb::OpenMode mode) {
  release();
  if (iterator.isNull()) return Kv::eNullObjectPointer;
  KvDbBlockTableRecord* record = nullptr;
  Kv::ErrorStatus status = iterator.ptr()->getRecord(record, mode);
  return take(status, record);
}

JTextStyleRecord::JTextStyleRecord(const JTextStyleTableIterator& iterator, KvDb::OpenMode mode) {
  open(iterator, mode);
}
JTextStyleRecord::~JTextStyleRecord() = default;

int JTextStyleRecord::open(const JTextStyleTableIterator& iterator, KvDb::OpenMode mode) {
  release();
  if (iterator.isNull()) return Kv::eNullObjectPointer;
  KvDbTextStyleTableRecord* record = nullptr;
  Kv::ErrorStatus status = iterator.ptr()->getRecord(record, mode);
  return take(status, record);
}

// --- Entities --------------------------------------------------------------------------------------

JEntity::JEntity(KvDbObjectId id) { open(id); }
JEntity::~JEntity() = default;

int JEntity::open(KvDbObjectId id) {
  release();
  // A null id has its own status, unlike the eNullObjectPointer of the table and record holders.
  if (id.isNull()) return Kv::eNullObjectId;
  KvDbEntity* entity = nullptr;
  Kv::ErrorStatus status = kvdbOpenKvDbEntity(entity, id, KvDb::kForWrite);
  return take(status, entity);
}

JBlockReference::JBlockReference(KvDbObjectId id) { open(id); }
JBlockReference::JBlockReference(const JEntity& other) { attach(other); }
JBlockReference::~JBlockReference() = default;

// Hides JEntity::open, which is not virtual: a call through a JEntity reference would skip the
// kind check.
int JBlockReference::open(KvDbObjectId id) {
  int status = JEntity::open(id);
  // Asks the base's ptr, because this class's own ptr already casts and could not tell a wrong
  // kind from an empty holder. release then closes the entity that was just opened.
  if (status == Kv::eOk && !KvDbBlockReference::cast(JEntity::ptr())) {
    release();
    return Kv::eWrongObjectType;
  }
  return status;
}

// The other holder must keep its object open for as long as this one is used. Attaching a holder
// to itself empties it, since release runs before other.ptr() is read.
void JBlockReference::attach(const JEntity& other) {
  release();
  KvDbEntity* entity = other.ptr();
  if (entity && entity->isKindOf(KvDbBlockReference::desc())) hold(entity);
}

// --- Iterators -------------------------------------------------------------------------------------

JAttributeIterator::JAttributeIterator(const JBlockReference& reference) {
  // set takes ownership of the new iterator; with no reference the holder stays empty.
  if (KvDbBlockReference* ref = reference.ptr()) set(ref->attributeIterator());
}
JAttributeIterator::~JAttributeIterator() = default;

JBlockTableIterator::JBlockTableIterator(const JBlockTable& table) {
  KvDbBlockTableIterator* iterator = nullptr;
  // The null test must come first, as table.ptr() is used unchecked. A failed request leaves the
  // holder empty.
  if (!table.isNull() && table.ptr()->newIterator(iterator, true, true) == Kv::eOk) set(iterator);
}
JBlockTableIterator::~JBlockTableIterator() = default;

JTextStyleTableIterator::JTextStyleTableIterator(const JTextStyleTable& table) {
  KvDbTextStyleTableIterator* iterator = nullptr;
  if (!table.isNull() && table.ptr()->newIterator(iterator, true, true) == Kv::eOk) set(iterator);
}
JTextStyleTableIterator::~JTextStyleTableIterator() = default;

JLayerTableIterator::JLayerTableIterator(const KvDbLayerTable* table) {
  if (!table) return;
  KvDbLayerTableIterator* iterator = nullptr;
  m_status = static_cast<int16_t>(table->newIterator(iterator, true, true));
  // On any other status the pointer stays null, which the destructor can delete without harm.
  if (m_status == Kv::eOk) m_iterator = iterator;
}

JLayerTableIterator::~JLayerTableIterator() { delete m_iterator; }

// --- Linked texts ----------------------------------------------------------------------------------

MvStringNode::MvStringNode(const char* key, MvNode<const char*>* next)
    : MvNode<const char*>(next), m_key(mvl_strdup(key)) {}

MvStringNode::~MvStringNode() { mvl_free(m_key); }

// A node whose key is null matches nothing, not even a null key.
bool MvStringNode::match(const char* key) const { return m_key && key && strcasecmp(m_key, key) == 0; }

JNode::JNode(const char* key, const char* value, JNode* next) : MvStringNode(key, next), m_value(mvl_strdup(value)) {}

// Frees only the value; the base destructors then free the key and delete the nodes behind.
JNode::~JNode() { mvl_free(m_value); }

JTable::~JTable() = default;

// Copies key and value but not the link, so the nodes behind the source are left out. The copy
// goes to the head and hides older entries of its key: after "a" with 1 and "A" with 2, find("a")
// gives 2. The table owns the returned node.
JNode* JTable::addCopy(const JNode& node) {
  JNode* copy = new JNode(node.key(), node.value());
  add(copy);
  return copy;
}

// Turns a vector into a point measured from the origin: factor 2 and (1, 0, -3) give (2, 0, -6).
KvGePoint3d JScaledPoint(double factor, const KvGeVector3d& vector) {
  return KvGePoint3d(factor * vector.x, factor * vector.y, factor * vector.z);
}
