// A long transaction: the work of one block (the origin) edited in another (the destination),
// as editing a reference in place does. The long-transaction manager of kved_transactions.h keeps one
// per document at most.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

class KvDbLongTransaction : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLongTransaction);
  KvDbLongTransaction(const char* name, KvDbObjectId originBlock, KvDbObjectId destinationBlock)
      : m_name(name ? name : ""), m_origin(originBlock), m_destination(destinationBlock) {}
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
  bool workSetHas(KvDbObjectId id, bool includeErased = false) const {
    for (const KvDbObjectId& w : m_workSet)
      if (w == id) return includeErased || !w.isErased();
    return false;
  }

 private:
  std::string m_name;
  KvDbObjectId m_origin, m_destination;
  std::vector<KvDbObjectId> m_workSet;
};
