// A long transaction: the work of one block (the origin) edited in another (the destination),
// as editing a reference in place does. The long-transaction manager of kved_transactions.h keeps one
// per document at most.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_object.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ge/kvge.h"

class KvDbLongTransaction : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLongTransaction);
  KvDbLongTransaction(const char* name, KvDbObjectId originBlock, KvDbObjectId destinationBlock, int type = 0)
      : m_type(type), m_name(name ? name : ""), m_origin(originBlock), m_destination(destinationBlock) {}
  // 0: a block of this drawing edited in it; 1: an attached external reference edited in this
  // drawing (the origin is the model space of its drawing kept in memory).
  int type() const { return m_type; }
  // The lock of an external reference's file, held while it is edited (null for type 0).
  KvDbXrefFileLock* fileLock() const { return m_fileLock.get(); }
  void setFileLock(std::unique_ptr<KvDbXrefFileLock> lock) { m_fileLock = std::move(lock); }
  std::unique_ptr<KvDbXrefFileLock> takeFileLock() { return std::move(m_fileLock); }
  // The name of the reference being edited.
  const char* getLongTransactionName() const { return m_name.c_str(); }
  KvDbObjectId originBlock() const { return m_origin; }
  KvDbObjectId destinationBlock() const { return m_destination; }
  // The work set: the objects being edited in place (objects made meanwhile join it).
  Kv::ErrorStatus addToWorkSet(KvDbObjectId id) {
    if (id.isNull()) return Kv::eNullObjectId;
    if (workSetHas(id)) return Kv::eOk;
    m_workSet.push_back(id);
    return Kv::eOk;
  }
  Kv::ErrorStatus removeFromWorkSet(KvDbObjectId id) {
    for (auto it = m_workSet.begin(); it != m_workSet.end(); ++it)
      if (*it == id) {
        m_workSet.erase(it);
        return Kv::eOk;
      }
    return Kv::eKeyNotFound;
  }
  bool workSetHas(KvDbObjectId id, bool includeErased = false) const {
    for (const KvDbObjectId& w : m_workSet)
      if (w == id) return includeErased || !w.isErased();
    return false;
  }
  const std::vector<KvDbObjectId>& workSet() const { return m_workSet; }
  // The mapping of the check-out under way or done: origin objects to their checked-out copies.
  KvDbIdMapping& activeIdMap() { return m_map; }
  // Where the checked-out copies were placed from the origin block (its reference's transform).
  const KvGeMatrix3d& placement() const { return m_placement; }
  void setPlacement(const KvGeMatrix3d& m) { m_placement = m; }
  // The origin object of a checked-out copy; null for any other object.
  KvDbObjectId originObject(KvDbObjectId copy) const {
    for (const KvDbIdPair& p : m_map.pairs())
      if (p.isCloned() && p.value() == copy) return p.key();
    return KvDbObjectId();
  }
  // The undo step the edit began in: its end joins the steps since into one.
  uint64_t undoStep() const { return m_undoStep; }
  void setUndoStep(uint64_t id) { m_undoStep = id; }
  // A checked-out copy as it was when checked out (the copy, then its sub-entities, each as
  // the filer wrote it): a copy the edit did not change goes back as its origin object was.
  struct Filed {
    bool filed = false;
    std::vector<unsigned char> bytes;
    std::vector<KvDbMemoryDwgFiler::Shared> shared;
  };
  void setCheckedOutState(KvDbObjectId copy, std::vector<Filed> state) { m_checkedOut.emplace_back(copy, std::move(state)); }
  const std::vector<Filed>* checkedOutState(KvDbObjectId copy) const {
    for (const auto& [id, state] : m_checkedOut)
      if (id == copy) return &state;
    return nullptr;
  }

 private:
  int m_type;
  std::unique_ptr<KvDbXrefFileLock> m_fileLock;
  std::string m_name;
  KvDbObjectId m_origin, m_destination;
  std::vector<KvDbObjectId> m_workSet;
  KvDbIdMapping m_map;
  KvGeMatrix3d m_placement;
  std::vector<std::pair<KvDbObjectId, std::vector<Filed>>> m_checkedOut;
  uint64_t m_undoStep = 0;
};
