// A simple old-style 2D polyline converted into a lightweight polyline that takes its identity.
#include <vector>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"

namespace {

struct VertexData {
  KvGePoint3d point;
  double startWidth, endWidth, bulge;
};

// The vertices of a simple 2D polyline; false when one of them is a fit or frame vertex.
bool simpleVertices(const KvDb2dPolyline* old, std::vector<VertexData>& out) {
  for (const KvDbObjectId& id : old->subEntityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    const KvDb2dVertex* v = KvDb2dVertex::cast(id.stub()->obj);
    if (!v || v->vertexFlags() != 0) return false;
    out.push_back({v->position(), v->realField(40, old->defaultStartWidth()),
                   v->realField(41, old->defaultEndWidth()), v->bulge()});
  }
  return true;
}

}  // namespace

Kv::ErrorStatus KvDbPolyline::convertFrom(KvDbEntity*& oldPolyline, bool transferId) {
  if (objectId().isValid()) return Kv::eAlreadyInDb;
  auto* old = KvDb2dPolyline::cast(oldPolyline);
  if (!old) return Kv::eNotApplicable;
  if (!old->isWriteEnabled()) return Kv::eNotOpenForWrite;
  // Fitted, 3D and mesh polylines have no lightweight form.
  if (old->polylineFlags() & (2 | 4 | 8 | 16 | 64)) return Kv::eNotApplicable;
  std::vector<VertexData> vertices;
  if (!simpleVertices(old, vertices)) return Kv::eNotApplicable;

  KvDbDatabase* db = old->database();
  if (transferId && !db) return Kv::eNotInDatabase;
  setPropertiesFrom(old);
  fieldsForWrite().clear();
  tailFieldsForWrite().clear();
  setField(KvDbField::ofInt(70, old->polylineFlags() & (1 | 128)));
  if (double e = old->elevation(); e != 0) setField(KvDbField::ofReal(38, e));
  if (const KvDbField* t = old->field(39)) setField(*t);
  setNormal(old->normal());
  for (const VertexData& v : vertices)
    addVertexAt(numVerts(), KvGePoint2d(v.point.x, v.point.y), v.bulge, v.startWidth, v.endWidth);
  if (!transferId) return Kv::eOk;

  KvDbBlockTableRecord* block = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(block, old->blockId(), KvDb::kForWrite)) return es;
  KvDbObjectId newId;
  Kv::ErrorStatus es = block->appendKvDbEntity(newId, this);
  block->close();
  if (es != Kv::eOk) return es;
  KvDbObjectId oldId = old->objectId();
  old->close();
  oldPolyline = nullptr;
  // The ids change hands together with the extended data and the extension dictionary; the
  // old object, now under the new id, goes with its vertices. Should the exchange fail, the
  // new polyline goes instead and the old one stays as it was.
  es = swapIdWith(oldId, true, true);
  if (es != Kv::eOk) {
    erase();
    return es;
  }
  KvDbEntity* leftover = nullptr;
  if (kvdbOpenObject(leftover, newId, KvDb::kForWrite) == Kv::eOk) {
    leftover->erase();
    leftover->close();
  }
  return es;
}
