// Deep cloning inside a database (KvDbDatabase::deepCloneObjects).
//
// Each object given is copied with everything it owns: its extension dictionary and the
// entries of it, the entries of a dictionary, the sub-entities and sequence end of a complex
// entity, and the objects its owner references (codes 350-369) name. The copies of the given
// objects (the primary ones) go to the new owner: appended to a block table record, entered
// into a dictionary under a generated key ("*A1", "*A2" ...), or simply owned by another
// object. Each copy is recorded in the id mapping, keyed by its source id. When every copy is
// made, the references of the copies (owners, extension dictionaries, reactors, pointer and
// owner references in their groups, entity handles 1005 in their extended data) are translated
// through the mapping: a reference to a copied object comes to name its copy, any other stays.
//
// The editor is told, in this order: beginDeepClone, beginDeepCloneXlation (a reactor may set
// the status to refuse the clone), then endDeepClone, or abortDeepClone when the clone failed
// or was refused (the copies made are erased then). The database knows no editor: the editor
// installs the notifier (kvdbSetDeepCloneNotifier).
//
// Write-block cloning (KvDbDatabase::wblockCloneObjects) copies objects of one database into
// another, the database of the owner given. The mapping may come pre-filled (a source owner
// mapped to its counterpart); the source's root dictionary and symbol tables always stand for
// the destination's. A primary copy goes under the owner as above (a dictionary entry under a
// generated key, which the caller names). An object cloned as not primary follows its own
// owner: its copy goes into the counterpart of the dictionary that holds it, under the same
// key, the dictionaries on the way made (empty) where the destination lacks them; where the
// destination holds another object under that key, the policy decides: kDrcReplace replaces
// it, any other keeps it (the source then maps to the kept object). Every copy finds the
// symbol records it names (layers, linetypes, text and dimension styles, blocks with their
// entities, the applications of its extended data): a record the destination has is kept, or
// with kDrcReplace takes the source's data (a block its entities); one it lacks is copied. A
// symbol record (other than a block) given to the clone itself goes the same way into the
// destination's table of its kind, whatever the owner given; the mapping marks it cloned when
// it was copied or replaced.
// References of the copies are translated through the mapping; a reference to an object that
// has no counterpart becomes null. The editor is told: beginWblockObjects, beginDeepClone,
// beginDeepCloneXlation, endDeepClone (or abortDeepClone).
//
// The context of a clone (KvDb::DeepCloneType) names the operation it belongs to, so that
// reactors know what they see: 0 a copy (COPY, ARRAY, MIRROR), 1 explode, 2 a block made from
// objects, 4 a symbol-table merge, 6 an insert of a drawing, 7 a write-out, 8 a module's clone
// of objects (the default of deepCloneObjects), 11 a write-block clone of objects. A host
// command names its context through the deepCloneObjects overload that takes one.
//
// A pair whose value is null maps its key to nothing: the object is not cloned and references
// to it become null. Erased objects are never cloned.
//
// A deep clone started with a mapping whose clone is under way (a reactor completing the copy
// at beginDeepCloneXlation) is nested: the editor hears its beginDeepClone and endDeepClone
// inside the running clone's, its copies join the mapping and the running clone translates
// them with its own.
//
// KvDbDatabase::wblock writes entities into a new drawing: wblockNotice, beginWblock (with the
// base point), beginDeepClone, the copies into the new model space, otherWblock (reactors may
// clone more objects into the same mapping; those copies join the translation), then
// beginDeepCloneXlation and endDeepClone, endWblock (or abortDeepClone and abortWblock).
// KvDbDatabase::insertDrawing copies the model space of another drawing into a block (the
// editor hears beginInsert with the block's name) or into a space under a transform
// (beginInsert with the matrix): beginInsert, beginDeepClone (context 6), otherInsert
// (reactors add to the mapping), beginDeepCloneXlation, endDeepClone, endInsert; or
// abortDeepClone and abortInsert.
// The host's WBLOCK uses wblockWhole (beginWblock with the insertion point), wblockBlock (with
// the block id) and wblockObjects (with the two databases); it writes the file, with the save
// notifications of the new drawing, before it ends the write-out (kvdbEndWblock).
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/kv/kv_array.h"

class KvDbDatabase;
class KvGeMatrix3d;
class KvGePoint3d;

// A class of its own (not an alias) so that headers can declare it ahead.
class KvDbObjectIdArray : public KvArray<KvDbObjectId> {
 public:
  using KvArray<KvDbObjectId>::KvArray;
};

namespace KvDb {
// What a clone does with a symbol record of a name the destination has already.
enum DuplicateRecordCloning {
  kDrcNotApplicable = 0,
  kDrcIgnore = 1,
  kDrcReplace = 2,
  kDrcXrefMangleName = 3,
  kDrcMangleName = 4,
  kDrcUnmangleName = 5,
};
// The operation a clone belongs to.
enum DeepCloneType {
  kDcCopy = 0,
  kDcExplode = 1,
  kDcBlock = 2,
  kDcXrefBind = 3,
  kDcSymTableMerge = 4,
  kDcInsert = 6,
  kDcWblock = 7,
  kDcObjects = 8,
  kDcXrefInsert = 9,
  kDcInsertCopy = 10,
  kDcWblkObjects = 11,
};
}  // namespace KvDb

// One pair of the mapping: the source id (key), the copy's id (value) and its marks.
class KvDbIdPair {
 public:
  KvDbIdPair() = default;
  KvDbIdPair(KvDbObjectId key, KvDbObjectId value, bool isCloned, bool isPrimary = false, bool isOwnerXlated = true)
      : m_key(key), m_value(value), m_cloned(isCloned), m_primary(isPrimary), m_ownerXlated(isOwnerXlated) {}
  KvDbObjectId key() const { return m_key; }
  KvDbObjectId value() const { return m_value; }
  bool isCloned() const { return m_cloned; }
  bool isPrimary() const { return m_primary; }
  bool isOwnerXlated() const { return m_ownerXlated; }
  void setKey(KvDbObjectId id) { m_key = id; }
  void setValue(KvDbObjectId id) { m_value = id; }
  void setIsCloned(bool v) { m_cloned = v; }
  void setIsPrimary(bool v) { m_primary = v; }
  void setIsOwnerXlated(bool v) { m_ownerXlated = v; }

 private:
  KvDbObjectId m_key, m_value;
  bool m_cloned = false;
  bool m_primary = false;
  bool m_ownerXlated = true;
};

class KvDbIdMapping {
 public:
  KvDbIdMapping() = default;
  // Adds the pair, or replaces the pair of the same key.
  void assign(const KvDbIdPair& pair);
  // Fills the pair of pair.key(): true when the mapping has it.
  bool compute(KvDbIdPair& pair) const;
  // Replaces the pair of the same key; false when there is none.
  bool change(const KvDbIdPair& pair);
  bool del(KvDbObjectId key);
  // Room for n pairs in all, made before a clone of many objects adds them.
  void reserve(size_t n);
  // The pairs in the order they were made.
  const std::vector<KvDbIdPair>& pairs() const { return m_pairs; }
  int size() const { return static_cast<int>(m_pairs.size()); }

  KvDbDatabase* destDb() const { return m_dest; }
  void setDestDb(KvDbDatabase* db) { m_dest = db; }
  KvDbDatabase* origDb() const { return m_orig; }
  void setOrigDb(KvDbDatabase* db) { m_orig = db; }
  KvDb::DeepCloneType deepCloneContext() const { return m_context; }
  void setDeepCloneContext(KvDb::DeepCloneType t) { m_context = t; }
  KvDb::DuplicateRecordCloning duplicateRecordCloning() const { return m_drc; }
  void setDuplicateRecordCloning(KvDb::DuplicateRecordCloning drc) { m_drc = drc; }
  // Internal: a write-block is under way that translates this mapping once its reactors have
  // added to it.
  bool isCloning() const { return m_cloning; }
  void setCloning(bool v) { m_cloning = v; }

 private:
  long find(KvDbObjectId key) const;
  // Puts the pair at `at` into the slots, grown first to keep them at most half full.
  void index(size_t at);
  // The slots made anew for the pairs as they stand, with room for `room` pairs.
  void reindex(size_t room);
  std::vector<KvDbIdPair> m_pairs;
  // The position (plus one; 0 is a free slot) of each key's pair, by open addressing on the key:
  // a clone looks every object up, many times, and adds a pair for each copy.
  std::vector<uint32_t> m_slots;
  KvDbDatabase* m_dest = nullptr;
  KvDbDatabase* m_orig = nullptr;
  KvDb::DeepCloneType m_context = KvDb::kDcCopy;
  KvDb::DuplicateRecordCloning m_drc = KvDb::kDrcIgnore;
  bool m_cloning = false;
};

// Walks the pairs of a mapping in their order.
class KvDbIdMappingIter {
 public:
  explicit KvDbIdMappingIter(const KvDbIdMapping& map) : m_map(map) {}
  void start() { m_pos = 0; }
  bool done() const { return m_pos >= m_map.pairs().size(); }
  void next() { ++m_pos; }
  bool getMap(KvDbIdPair& pair) const;

 private:
  const KvDbIdMapping& m_map;
  size_t m_pos = 0;
};

// The editor's side of a deep clone. Handlers must not throw.
class KvDbDeepCloneNotifier {
 public:
  virtual ~KvDbDeepCloneNotifier() = default;
  virtual void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) = 0;
  // A status set to anything but 0 (Kv::eOk) refuses the clone.
  virtual void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) = 0;
  virtual void abortDeepClone(KvDbIdMapping& idMap) = 0;
  virtual void endDeepClone(KvDbIdMapping& idMap) = 0;
  // Write-block cloning and writing blocks out.
  virtual void beginWblockObjects(KvDbDatabase* from, KvDbIdMapping& idMap) { (void)from; (void)idMap; }
  virtual void wblockNotice(KvDbDatabase* from) { (void)from; }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) {
    (void)to; (void)from; (void)insertionPoint;
  }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, KvDbObjectId blockId) {
    (void)to; (void)from; (void)blockId;
  }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from) { (void)to; (void)from; }
  virtual void otherWblock(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortWblock(KvDbDatabase* to) { (void)to; }
  virtual void endWblock(KvDbDatabase* to) { (void)to; }
  // Inserting a drawing (KvDbDatabase::insertDrawing).
  virtual void beginInsert(KvDbDatabase* to, const char* blockName, KvDbDatabase* from) {
    (void)to; (void)blockName; (void)from;
  }
  virtual void beginInsert(KvDbDatabase* to, const KvGeMatrix3d& xform, KvDbDatabase* from) {
    (void)to; (void)xform; (void)from;
  }
  virtual void otherInsert(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortInsert(KvDbDatabase* to) { (void)to; }
  virtual void endInsert(KvDbDatabase* to) { (void)to; }
};
// Ends a write-out begun by KvDbDatabase::wblockObjects, wblockBlock or wblockWhole once its
// drawing is written (endWblock) or could not be (abortWblock).
void kvdbEndWblock(KvDbDatabase* to, bool written);
// Installs the notifier (null removes it); answers the one it replaces.
KvDbDeepCloneNotifier* kvdbSetDeepCloneNotifier(KvDbDeepCloneNotifier* notifier);
