// KvMe's database utilities: a typed reference to a block table record, the model space of a
// drawing, appending an entity to a block, erasing the entities of an iteration, a set of object
// ids, the iteration over the entities of a host selection set, and undo marks.
//
// DbUtil gathers KvMe's small database helpers; each is a static function.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/resbuf.h"
#include "korvane/kv/kv_array.h"

// A reference by id to a block table record. It is valid only while the id names a live
// object of the class "KvDbBlockTableRecord" (or one derived from it), looked up by that name.
class DbRef__KvDbBlockTableRecord {
 public:
  DbRef__KvDbBlockTableRecord() = default;
  explicit DbRef__KvDbBlockTableRecord(KvDbObjectId id) : m_id(id) {}
  KvDbObjectId id() const { return m_id; }
  bool isValid() const;

 private:
  KvDbObjectId m_id;
};

// The entities of a host selection set, in the set's order, as object ids.
class KvMeSSEntIterator {
 public:
  explicit KvMeSSEntIterator(const kds_name ss);
  void start() { m_index = 0; }
  bool done() const { return m_index >= m_length; }
  void step() { ++m_index; }
  // The current entity's id; eInvalidInput when its name cannot be read from the set.
  Kv::ErrorStatus objectId(KvDbObjectId& id) const;

 private:
  kds_name m_ss;
  int32_t m_index = 0;
  int32_t m_length = 0;
};

class DbUtil {
 public:
  // Erases every entity of the iteration (from where it stands to its end). eOk when all were
  // erased (an entity erased already counts); otherwise the first failure, the others erased
  // all the same.
  static Kv::ErrorStatus erase(KvMeSSEntIterator& entities);
  // The model-space block of the database; null for no database.
  static KvDbObjectId getMSpace(KvDbDatabase* db);
  // Appends the entity (in no database yet) to the owner block; the new id goes to id. With
  // close 0 the entity stays open for write for the caller, who closes it; otherwise it is
  // closed. eInvalidInput for an invalid owner or a null entity; the block's status when it
  // refuses the entity (which then stays the caller's).
  static Kv::ErrorStatus appendEntity(KvDbObjectId& id, KvDbEntity* entity, const DbRef__KvDbBlockTableRecord& owner,
                                      int close);
  // Sets an undo mark in the current drawing, or undoes back to the last mark, through the
  // host's UNDO "Mark" and "Back". eOk when the command ran; eNotApplicable when it failed.
  static Kv::ErrorStatus undoMark();
  static Kv::ErrorStatus undoBack();
};

// Ids in the order they were added, each once.
class KvMeIdSet {
 public:
  // The index of the id in the set (its earlier index when it is there already); -1 for the
  // null id.
  int add(const KvDbObjectId& id);
  void getAll(KvArray<KvDbObjectId>& ids) const;
  int length() const { return static_cast<int>(m_ids.size()); }
  bool contains(const KvDbObjectId& id) const { return m_index.count(id.asOldId()) != 0; }
  void clear();

 private:
  std::vector<KvDbObjectId> m_ids;
  std::unordered_map<int64_t, int> m_index;
};
