// The marks of blocks marked as referenced, kept beside their drawings and dropped with them.
#include "korvane/db/kvdb_referenced.h"

#include <cstdint>
#include <map>
#include <set>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"

namespace {

class Marks : public KvDbDatabaseReactor {
 public:
  bool add(KvDbDatabase* db, KvDbObjectId id) {
    try {
      auto [it, added] = m_marks.try_emplace(db);
      if (added) db->addReactor(this);
      it->second.insert(id.asOldId());
      return true;
    } catch (...) {  // out of memory: not marked
      return false;
    }
  }
  bool has(const KvDbDatabase* db, KvDbObjectId id) const {
    auto it = m_marks.find(db);
    return it != m_marks.end() && it->second.count(id.asOldId()) != 0;
  }
  void goodbye(const KvDbDatabase* db) override { m_marks.erase(db); }

 private:
  std::map<const KvDbDatabase*, std::set<int64_t>> m_marks;
};

// Never destroyed: drawings that outlive the statics still say goodbye to it.
Marks& marks() {
  static Marks* m = new Marks;
  return *m;
}

}  // namespace

Kv::ErrorStatus kvdbSetReferenced(KvDbObjectId blockId) {
  KvDbBlockTableRecord* block = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(block, blockId, KvDb::kForRead)) return es;
  KvDbDatabase* db = block->database();
  block->close();
  return db && marks().add(db, blockId) ? Kv::eOk : Kv::eOutOfMemory;
}

bool kvdbIsReferenced(KvDbObjectId blockId) { return !blockId.isNull() && marks().has(blockId.database(), blockId); }
