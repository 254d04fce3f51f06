// Trees of block references for the benchmarks: DEPTH levels of four references to the block
// below side by side (twice as far apart a level up), each leaf a circle of radius 1 inside a
// square of four lines of side 3, 4^DEPTH leaves.
#pragma once

#include <cstdlib>
#include <string>

#include "bench_lines.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"

// The tree's blocks NAME0 (the leaf) to NAME<depth>, the leaves of the first level `apart` apart
// (0: all on one another); the id of the outermost.
inline KvDbObjectId benchMakeTree(int depth, const char* name = "TREE", double apart = 4.0) {
  KvDbBlockTable* table = nullptr;
  if (kvdbOpenObject(table, kvdbWorkingDatabase()->blockTableId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  KvDbObjectId below;
  for (int level = 0; level <= depth; ++level) {
    auto* rec = new KvDbBlockTableRecord;
    rec->setName((name + std::to_string(level)).c_str());
    KvDbObjectId id;
    if (table->add(id, rec) != Kv::eOk) std::abort();
    if (level == 0) {
      benchAppend(rec, new KvDbCircle(KvGePoint3d(0, 0, 0), 1));
      const KvGePoint3d p[4] = {{-1.5, -1.5, 0}, {1.5, -1.5, 0}, {1.5, 1.5, 0}, {-1.5, 1.5, 0}};
      for (int i = 0; i < 4; ++i) benchAppend(rec, new KvDbLine(p[i], p[(i + 1) % 4]));
    } else {
      const double d = apart * (1 << (level - 1));
      for (const KvGePoint3d& at : {KvGePoint3d(0, 0, 0), KvGePoint3d(d, 0, 0), KvGePoint3d(0, d, 0), KvGePoint3d(d, d, 0)})
        benchAppend(rec, new KvDbBlockReference(at, below));
    }
    rec->close();
    below = id;
  }
  table->close();
  return below;
}
