// Entities of the tests' drawings: appended to the model space of the working drawing.
#pragma once

#include "korvane/db/kvdb.h"

namespace korvtest {

// Appends the entity (new, not in a database) and closes it; its id, or null when the model
// space cannot be opened for write (the entity stays the caller's then).
inline KvDbObjectId addToModelSpace(KvDbEntity* entity) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId id;
  if (!db) return id;
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
  if (!ms || ms->appendKvDbEntity(id, entity) != Kv::eOk) return KvDbObjectId();
  entity->close();
  return id;
}

}  // namespace korvtest
