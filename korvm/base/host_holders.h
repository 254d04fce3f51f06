// Scoped holders of host database objects and iterators, and a case-insensitive table of texts.
//
// An object holder opens its object when it is made and closes it when it goes out of scope,
// also when an exception passes; it never closes an object that another holder handed to it
// (attach). Opening failures are not reported by the constructors: the holder is simply empty,
// and callers test it (isNull, ptr) or the status a reopen answers. Access through operator->
// or get() to an empty holder throws the text "Assertion failed: NULL != m_ptr".
//
//   JBlockTable table(db, KvDb::kForRead);
//   JBlockTableIterator it(table);
//   for (; !it.isNull() && !it->done(); it->step()) {
//     JBlockRecord record(it, KvDb::kForRead);
//     ...
//   }
//
// An iterator holder owns its iterator and deletes it. JTable keeps key and value texts, found
// by key without regard to case; the newest entry of a key comes first.
#pragma once

#include <strings.h>

#include <cstdint>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ge/kvge.h"
#include "mavren/mvl_heap.h"

// The held pointer. No virtual functions: the classes below add the behaviour.
template <class T>
class MvStBase {
 public:
  MvStBase(const MvStBase&) = delete;
  MvStBase& operator=(const MvStBase&) = delete;

  // The held object; throws when there is none.
  T* get() const {
    if (!m_ptr) throw "Assertion failed: NULL != m_ptr";
    return m_ptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  // The held object or null, without the check.
  T* ptr() const { return m_ptr; }
  bool isNull() const { return m_ptr == nullptr; }

 protected:
  MvStBase() = default;
  ~MvStBase() = default;
  T* m_ptr = nullptr;
};

// A host object, opened by this holder (closed by it) or handed to it (left open).
template <class T>
class JObject : public MvStBase<T> {
 public:
  virtual ~JObject() { close(); }
  // Closes the object when this holder opened it; the host's close status, 0 when nothing was
  // closed. The pointer stays set, so a second close does nothing.
  int close() {
    if (!this->m_ptr || !m_opened) return 0;
    m_opened = 0;
    return this->m_ptr->close();
  }
  // Whether this holder opened what it holds.
  bool opened() const { return m_opened != 0; }

 protected:
  JObject() = default;
  // Closes what this holder opened and empties it.
  void release() {
    close();
    this->m_ptr = nullptr;
  }
  // Takes an object this holder has opened (null: empty).
  Kv::ErrorStatus take(Kv::ErrorStatus status, T* object) {
    this->m_ptr = status == Kv::eOk ? object : nullptr;
    m_opened = this->m_ptr ? 1 : 0;
    return status;
  }
  // Holds an object that another holder opened; it is not closed here.
  void hold(T* object) {
    this->m_ptr = object;
    m_opened = 0;
  }

 private:
  int m_opened = 0;
};

// An iterator that the holder owns.
template <class It>
class MvSt : public MvStBase<It> {
 public:
  virtual ~MvSt() { delete this->m_ptr; }
  // Deletes the held iterator and takes the given one.
  virtual void set(It* iterator) {
    if (iterator != this->m_ptr) delete this->m_ptr;
    this->m_ptr = iterator;
  }

 protected:
  MvSt() = default;
};

class JBlockTableIterator;
class JTextStyleTableIterator;

class JBlockTable : public JObject<KvDbBlockTable> {
 public:
  // The working database's block table, or the given database's (null: empty).
  explicit JBlockTable(KvDb::OpenMode mode = KvDb::kForRead);
  JBlockTable(KvDbDatabase* database, KvDb::OpenMode mode);
  ~JBlockTable() override;
  // Closes what this holder opened and opens the database's table; the host's status.
  int open(KvDbDatabase* database, KvDb::OpenMode mode);
};

class JTextStyleTable : public JObject<KvDbTextStyleTable> {
 public:
  explicit JTextStyleTable(KvDb::OpenMode mode = KvDb::kForRead);
  JTextStyleTable(KvDbDatabase* database, KvDb::OpenMode mode);
  ~JTextStyleTable() override;
  int open(KvDbDatabase* database, KvDb::OpenMode mode);
};

class JBlockRecord : public JObject<KvDbBlockTableRecord> {
 public:
  // The record of the name in the held table (an empty table holder: empty).
  JBlockRecord(const JBlockTable& table, const char* name, KvDb::OpenMode mode);
  // The record at the iterator.
  JBlockRecord(const JBlockTableIterator& iterator, KvDb::OpenMode mode);
  ~JBlockRecord() override;
  int open(const JBlockTable& table, const char* name, KvDb::OpenMode mode);
  int open(const JBlockTableIterator& iterator, KvDb::OpenMode mode);
};

class JTextStyleRecord : public JObject<KvDbTextStyleTableRecord> {
 public:
  JTextStyleRecord(const JTextStyleTableIterator& iterator, KvDb::OpenMode mode);
  ~JTextStyleRecord() override;
  int open(const JTextStyleTableIterator& iterator, KvDb::OpenMode mode);
};

class JEntity : public JObject<KvDbEntity> {
 public:
  // The entity, opened for write (the null id: empty).
  explicit JEntity(KvDbObjectId id);
  ~JEntity() override;
  int open(KvDbObjectId id);

 protected:
  JEntity() = default;
};

class JBlockReference : public JEntity {
 public:
  // The block reference, opened for write; an entity of another kind is not held.
  explicit JBlockReference(KvDbObjectId id);
  // Holds what the other holder holds when it is a block reference, else nothing; it stays the
  // other holder's to close.
  explicit JBlockReference(const JEntity& other);
  ~JBlockReference() override;
  int open(KvDbObjectId id);
  // Closes what this holder opened, then holds the other holder's block reference (or nothing).
  void attach(const JEntity& other);
  KvDbBlockReference* get() const { return KvDbBlockReference::cast(JEntity::get()); }
  KvDbBlockReference* operator->() const { return get(); }
  KvDbBlockReference* ptr() const { return KvDbBlockReference::cast(JEntity::ptr()); }
};

class JAttributeIterator : public MvSt<KvDbObjectIterator> {
 public:
  // The attributes of the held block reference (an empty holder: empty).
  explicit JAttributeIterator(const JBlockReference& reference);
  ~JAttributeIterator() override;
};

class JBlockTableIterator : public MvSt<KvDbBlockTableIterator> {
 public:
  // The records of the held table from the first, erased ones skipped.
  explicit JBlockTableIterator(const JBlockTable& table);
  ~JBlockTableIterator() override;
};

class JTextStyleTableIterator : public MvSt<KvDbTextStyleTableIterator> {
 public:
  explicit JTextStyleTableIterator(const JTextStyleTable& table);
  ~JTextStyleTableIterator() override;
};

// An iterator over a layer table (given open, or null), from the first record, erased ones
// skipped. status: 3 without a table, else the host's answer to the request.
class JLayerTableIterator {
 public:
  explicit JLayerTableIterator(const KvDbLayerTable* table);
  ~JLayerTableIterator();
  JLayerTableIterator(const JLayerTableIterator&) = delete;
  JLayerTableIterator& operator=(const JLayerTableIterator&) = delete;
  int16_t status() const { return m_status; }
  KvDbLayerTableIterator* iterator() const { return m_iterator; }

 private:
  int16_t m_status = 3;
  KvDbLayerTableIterator* m_iterator = nullptr;
};

// --- Linked texts ------------------------------------------------------------------------------

// A node of a chain; it owns the nodes after it.
template <class K>
class MvNode {
 public:
  virtual ~MvNode() {
    // One by one, so that a long chain does not nest its destructors.
    MvNode* n = m_next;
    while (n) {
      MvNode* after = n->m_next;
      n->m_next = nullptr;
      delete n;
      n = after;
    }
  }
  MvNode(const MvNode&) = delete;
  MvNode& operator=(const MvNode&) = delete;
  virtual bool match(K key) const = 0;
  MvNode* next() const { return m_next; }
  void setNext(MvNode* next) { m_next = next; }

 protected:
  explicit MvNode(MvNode* next = nullptr) : m_next(next) {}

 private:
  MvNode* m_next;
};

// A node with a key text (its own copy), matched without regard to case.
class MvStringNode : public MvNode<const char*> {
 public:
  explicit MvStringNode(const char* key, MvNode<const char*>* next = nullptr);
  ~MvStringNode() override;
  bool match(const char* key) const override;
  const char* key() const { return m_key; }

 private:
  char* m_key;
};

// A key and a value text (own copies; the value may be null).
class JNode : public MvStringNode {
 public:
  JNode(const char* key, const char* value, JNode* next = nullptr);
  ~JNode() override;
  const char* value() const { return m_value; }
  JNode* nextNode() const { return static_cast<JNode*>(next()); }

 private:
  char* m_value;
};

// A chain of nodes of type N with keys of type K; the set owns the chain.
template <class N, class K>
class MvSet {
 public:
  virtual ~MvSet() { delete m_first; }
  MvSet(const MvSet&) = delete;
  MvSet& operator=(const MvSet&) = delete;
  // The first node, from the head, whose key matches; null when none.
  virtual N* find(K key) const {
    for (MvNode<K>* n = m_first; n; n = n->next())
      if (n->match(key)) return static_cast<N*>(n);
    return nullptr;
  }
  // A copy of the node put at the head; the copy, or null.
  virtual N* addCopy(const N& node) = 0;
  // Puts the node (with any chain behind it) at the head; the set owns it.
  void add(N* node) {
    if (!node) return;
    MvNode<K>* last = node;
    while (last->next()) last = last->next();
    last->setNext(m_first);
    m_first = node;
  }
  N* first() const { return m_first; }

 protected:
  MvSet() = default;
  N* m_first = nullptr;
};

class JTable : public MvSet<JNode, const char*> {
 public:
  JTable() = default;
  ~JTable() override;
  JNode* addCopy(const JNode& node) override;
};

// The point factor * vector (each coordinate multiplied).
KvGePoint3d JScaledPoint(double factor, const KvGeVector3d& vector);

// Undo recording of a database off for the guard's lifetime; the earlier setting comes back
// after (so guards nest). For work that leaves nothing to undo or that the journal must not note.
class MvlUndoRecordingOff {
 public:
  explicit MvlUndoRecordingOff(KvDbDatabase* db) : m_db(db), m_was(db && db->undoRecording()) {
    if (m_db) m_db->disableUndoRecording(true);
  }
  ~MvlUndoRecordingOff() {
    if (m_db) m_db->disableUndoRecording(!m_was);
  }
  MvlUndoRecordingOff(const MvlUndoRecordingOff&) = delete;
  MvlUndoRecordingOff& operator=(const MvlUndoRecordingOff&) = delete;

 private:
  KvDbDatabase* m_db;
  bool m_was;
};
