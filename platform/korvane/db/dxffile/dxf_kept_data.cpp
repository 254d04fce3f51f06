// Per-database store of file data the database does not model (see dxf_kept_data.h).
#include "korvane/db/dxffile/dxf_kept_data.h"

#include <map>
#include <mutex>
#include <strings.h>

#include "korvane/db/kvdb_database.h"

namespace {

std::mutex g_mutex;
std::map<const KvDbDatabase*, KvDxfKeptData>& store() {
  static std::map<const KvDbDatabase*, KvDxfKeptData> s;
  return s;
}

// Forgets a database's data when it goes, so that a later database at the same address
// starts clean.
class KeptDataReactor : public KvDbDatabaseReactor {
 public:
  void goodbye(const KvDbDatabase* db) override {
    std::lock_guard<std::mutex> lock(g_mutex);
    store().erase(db);
  }
};

KeptDataReactor& reactor() {
  static KeptDataReactor r;
  return r;
}

}  // namespace

const KvDxfKeptData::ClassEntry* KvDxfKeptData::findClass(const std::string& dxfName) const {
  for (const ClassEntry& c : classes)
    if (strcasecmp(c.dxfName.c_str(), dxfName.c_str()) == 0) return &c;
  return nullptr;
}

KvDxfKeptData* kvDxfKeptData(const KvDbDatabase* db, bool create) {
  if (!db) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = store().find(db);
  if (it != store().end()) return &it->second;
  if (!create) return nullptr;
  const_cast<KvDbDatabase*>(db)->addReactor(&reactor());
  return &store()[db];
}

void kvDxfSetKeptData(const KvDbDatabase* db, KvDxfKeptData data) {
  *kvDxfKeptData(db, true) = std::move(data);
}
