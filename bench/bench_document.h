// The drawing the benchmarks of the main module work in: a new current document with the
// module's components started, as at its start-up. Input comes from no terminal.
#pragma once

#include <cstdlib>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"

inline void benchStartDocument() {
  kvedInputSetTerminal(0);
  if (!kvDocManagerPtr()->newDocument()) std::abort();
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
}

// Appends `count` lines to the model space of the working drawing, the i-th from (i,0) to
// (i,1); their ids in that order.
inline std::vector<KvDbObjectId> benchAddLines(int count) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTableRecord* space = nullptr;
  if (!db || kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  std::vector<KvDbObjectId> ids;
  ids.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto* line = new KvDbLine(KvGePoint3d(i, 0, 0), KvGePoint3d(i, 1, 0));
    line->setDatabaseDefaults(db);
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, line) != Kv::eOk) std::abort();
    line->close();
    ids.push_back(id);
  }
  space->close();
  return ids;
}

// The number of members of a selection set, -1 when the host does not know the set.
inline int32_t benchSetLength(const kds_name ss) {
  int32_t n = -1;
  kvedSSLength(ss, &n);
  return n;
}
