// Records of the tests' drawings: layers, linetypes and blocks added to the working drawing.
#pragma once

#include <initializer_list>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"

namespace korvtest {

// Adds a record (new, not in a database) to the table of the working drawing and closes it; its
// id, or null when the table refuses it (the record is deleted then).
inline KvDbObjectId addRecord(KvDbObjectId tableId, KvDbSymbolTableRecord* rec) {
  KvDbObjectId id;
  KvDbObjectPointer<KvDbSymbolTable> table(tableId, KvDb::kForWrite);
  if (!table || table->add(id, rec) != Kv::eOk) {
    delete rec;
    return KvDbObjectId();
  }
  rec->close();
  return id;
}

inline KvDbObjectId addLinetype(const char* name) {
  auto* rec = new KvDbLinetypeTableRecord;
  rec->setName(name);
  return addRecord(kvdbWorkingDatabase()->linetypeTableId(), rec);
}

// A layer with its colour, linetype (a record of the drawing) and lineweight.
inline KvDbObjectId addLayer(const char* name, int16_t color = 7, KvDbObjectId linetype = KvDbObjectId(),
                             int16_t lineWeight = -3) {
  auto* rec = new KvDbLayerTableRecord;
  rec->setName(name);
  rec->setColorIndex(color);
  if (!linetype.isNull()) rec->setLinetypeObjectId(linetype);
  rec->setLineWeight(lineWeight);
  return addRecord(kvdbWorkingDatabase()->layerTableId(), rec);
}

// The block definition of that name in the drawing; null when it has none.
inline KvDbObjectId blockNamed(KvDbDatabase* db, const char* name) {
  KvDbObjectId id;
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  if (!table || table->getAt(name, id) != Kv::eOk) return KvDbObjectId();
  return id;
}

// A block definition holding the entities (new, not in a database; each closed once added);
// the ids of the entities come in entityIds when given.
inline KvDbObjectId addBlock(const char* name, std::initializer_list<KvDbEntity*> entities,
                             std::vector<KvDbObjectId>* entityIds = nullptr) {
  auto* rec = new KvDbBlockTableRecord;
  rec->setName(name);
  KvDbObjectId id = addRecord(kvdbWorkingDatabase()->blockTableId(), rec);
  KvDbObjectPointer<KvDbBlockTableRecord> block(id, KvDb::kForWrite);
  for (KvDbEntity* e : entities) {
    KvDbObjectId eid;
    if (!block || block->appendKvDbEntity(eid, e) != Kv::eOk) {
      delete e;
      continue;
    }
    e->close();
    if (entityIds) entityIds->push_back(eid);
  }
  return id;
}

// Sets an entity's layer and, when given, its linetype, colour and lineweight (the records must
// exist once it is added to a drawing) and answers it.
template <class E>
E* withProps(E* e, const char* layer, const char* linetype = nullptr, int16_t color = 256, int16_t lineWeight = -1) {
  e->setLayer(layer);
  if (linetype) e->setLinetype(linetype);
  if (color != 256) e->setColorIndex(color);
  if (lineWeight != -1) e->setLineWeight(lineWeight);
  return e;
}

}  // namespace korvtest
