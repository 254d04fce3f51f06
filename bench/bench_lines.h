// Lines appended to the working drawing for the benchmarks, host and module alike.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"

// Appends an entity, given the drawing's defaults, to a block (a space) open for write, and
// closes it.
inline void benchAppend(KvDbBlockTableRecord* owner, KvDbEntity* e) {
  e->setDatabaseDefaults(kvdbWorkingDatabase());
  KvDbObjectId id;
  if (owner->appendKvDbEntity(id, e) != Kv::eOk) std::abort();
  e->close();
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

// A script of n LINE commands drawing a chain: each line starts where the last one ended, in rows
// of 100 unit steps from (0,0), so that with running snaps the first point of each snaps to the
// end of the line before it and the second point finds nothing.
inline std::string benchLineChainScript(int n) {
  return "(progn (setq i 0 p '(0.0 0.0))"
         " (repeat " + std::to_string(n) +
         "  (setq i (1+ i) r (/ i 100) c (rem i 100) q (list (float (if (= (rem r 2) 0) c (- 99 c))) (float r)))"
         "  (command \"_.LINE\" p q \"\") (setq p q))"
         " (princ))";
}
