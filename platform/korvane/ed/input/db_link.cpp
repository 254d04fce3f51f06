// The input layer's link to the drawing database: whose state is current, ERRNO, entity lists
// and the walks of the drawing, blocks and tables.
#include "korvane/ed/input/db_link.h"

#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/ed/input/input_state.h"

namespace kvinput {

namespace {

// A zero word and a failed lookup both give the null id, so callers have one case to test before
// they use it.
KvDbObjectId idOf(int64_t word) {
  kds_name n = {word, 0};
  KvDbObjectId id;
  if (!word || kvdbGetObjectId(id, n) != Kv::eOk) return KvDbObjectId();
  return id;
}

// These types belong to a polyline or a block reference; the walks of the drawing drop them, and
// subEntities reaches them through their owner.
bool isSubEntityType(const char* type) {
  return std::strcmp(type, "VERTEX") == 0 || std::strcmp(type, "SEQEND") == 0 ||
         std::strcmp(type, "ATTRIB") == 0;
}

}  // namespace

const void* currentDatabase() { return kvdbWorkingDatabase(); }

void setErrno(int value) { kvdbSetErrno(value); }

// Without a database the user system is taken to be the world system, and that counts as success,
// so transforms still work.
bool ucsToWorld(KvGeMatrix3d& out) {
  if (!kvdbWorkingDatabase()) {
    out = KvGeMatrix3d::kIdentity;
    return true;
  }
  return kvdbUcsMatrix(out);
}

resbuf* entityList(int64_t word, bool withXdata) {
  KvDbObjectId id = idOf(word);
  if (id.isNull() || id.isErased()) return nullptr;
  kds_name n = {word, 0};
  if (!withXdata) return kvdbEntGet(n);
  // The name "*" asks for the extended data of every application.
  KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
  if (!apps) return nullptr;
  return kvdbEntGetX(n, apps.get());
}

const resbuf* group(const resbuf* list, int code, int nth) {
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == -3) break;
    int c = rb->restype == RTDXF0 ? 0 : rb->restype;
    // nth counts matches from 0 and goes down on a match alone: with nth 1 the first match lowers
    // it to 0 and the second is returned.
    if (c == code && nth-- == 0) return rb;
  }
  return nullptr;
}

// The entity of an id, read in place (as its list would be), when it is there and not erased.
static const KvDbEntity* residentEntity(int64_t word) {
  KvDbObjectId id = idOf(word);
  // An entity that is not in memory gives null here just as an erased one does, so entityPresent
  // goes on to build its list before it answers no. The pointer returned is borrowed and the
  // object is not opened.
  if (id.isNull() || id.isErased() || !id.isResident()) return nullptr;
  return KvDbEntity::cast(id.stub()->obj);
}

bool entityPresent(int64_t id) { return residentEntity(id) || KvRbChain(entityList(id, false)); }

bool entityOutline(int64_t id, const KvGeMatrix3d& xf, KvGeOutline& out) {
  const KvDbEntity* ent = residentEntity(id);
  if (!ent) return false;
  ent->addOutline(out, xf);
  return true;
}

bool entityOutlineStart(int64_t id, const KvGeMatrix3d& xf, KvGePoint3d& start) {
  const KvDbEntity* ent = residentEntity(id);
  if (!ent) return false;
  const auto* ref = KvDbBlockReference::cast(ent);
  if (!ref) {
    KvGeOutline outline;
    ent->addOutline(outline, xf);
    if (outline.paths.empty()) return false;
    start = outline.paths.front().start;
    return true;
  }
  // The walk stops at the first entity the reference shows that has an outline: a large
  // reference costs what its first leaf does, not a walk of all it shows.
  bool found = false;
  // The product xf * m takes a leaf from its own coordinates through the reference first and
  // through xf last.
  ref->forEachShown(kvdbMaxReferenceOutlineEntities, [&](const KvDbEntity& leaf, const KvGeMatrix3d& m) {
    KvGeOutline outline;
    leaf.addOutline(outline, xf * m);
    if (!outline.paths.empty()) {
      start = outline.paths.front().start;
      found = true;
    }
    // False ends the walk, so start keeps the first point found.
    return !found;
  });
  if (!found) start = xf * ref->position();
  return true;
}

KvGeMatrix3d insertTransform(int64_t id) {
  const KvDbBlockReference* ref = KvDbBlockReference::cast(residentEntity(id));
  return ref ? ref->blockTransform() : KvGeMatrix3d::kIdentity;
}

// World z is set before the walk and stands when the list has no group 210. A zero normal gives
// false, but n has been overwritten by then, so callers must not use it after a failure.
bool entityNormal(const int64_t* name, double* n) {
  KvRbChain l(name ? kvdbEntGet(name) : nullptr);
  if (!l) return false;
  n[0] = n[1] = 0;
  n[2] = 1;
  for (const resbuf* rb = l.get(); rb; rb = rb->next)
    if (rb->restype == 210) {
      for (int i = 0; i < 3; ++i) n[i] = rb->resval.point[i];
      break;
    }
  return !(n[0] == 0 && n[1] == 0 && n[2] == 0);
}

std::vector<int64_t> allEntities() {
  std::vector<int64_t> out;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return out;
  for (KvDbObjectId id = db->firstEntity(); !id.isNull(); id = db->nextEntity(id)) {
    KvDbObject* obj = nullptr;
    // The object is opened just long enough to read its type and is closed before the id is kept;
    // one that cannot be opened is left out.
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) continue;
    bool sub = isSubEntityType(obj->dxfName());
    obj->close();
    if (!sub) out.push_back(id.asOldId());
  }
  return out;
}

// The index picks the candidates by their boxes; what remains here is the same filter for
// sub-entities as in allEntities, so the two agree on what counts as an entity.
std::vector<int64_t> entitiesMeeting(bool paper, const std::function<bool(const KvDbExtents&)>& mayMeet) {
  std::vector<int64_t> out;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return out;
  for (const KvDbObjectId& id : db->spatialIndex().entitiesMeeting(paper, mayMeet)) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) continue;
    bool sub = isSubEntityType(obj->dxfName());
    obj->close();
    if (!sub) out.push_back(id.asOldId());
  }
  return out;
}

std::vector<int64_t> blockEntities(const char* blockName) {
  std::vector<int64_t> out;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || !blockName || !*blockName) return out;
  KvDbSymbolTable* table = nullptr;
  if (kvdbOpenObject(table, db->blockTableId(), KvDb::kForRead) != Kv::eOk) return out;
  KvDbObjectId recId;
  Kv::ErrorStatus es = table->getAt(blockName, recId);
  // Closed before the status is looked at, so that an unknown block name does not leave the table
  // open.
  table->close();
  if (es != Kv::eOk) return out;
  KvDbBlockTableRecord* rec = nullptr;
  if (kvdbOpenObject(rec, recId, KvDb::kForRead) != Kv::eOk) return out;
  for (const KvDbObjectId& e : rec->entityIds())
    if (!e.isErased()) out.push_back(e.asOldId());
  rec->close();
  return out;
}

std::vector<int64_t> subEntities(int64_t word) {
  std::vector<int64_t> out;
  KvDbObjectId id = idOf(word);
  if (id.isNull()) return out;
  KvDbEntity* ent = nullptr;
  if (kvdbOpenKvDbEntity(ent, id, KvDb::kForRead) != Kv::eOk) return out;
  KvDbObjectIterator* it = nullptr;
  if (KvDbPolylineBase* pl = KvDbPolylineBase::cast(ent))
    it = pl->vertexIterator();
  else if (KvDbBlockReference* br = KvDbBlockReference::cast(ent))
    it = br->attributeIterator();
  if (it) {
    for (it->start(); !it->done(); it->step()) out.push_back(it->objectId().asOldId());
    // The iterator is ours to delete, and it goes while the entity it walks is still open.
    delete it;
  }
  ent->close();
  return out;
}

// When there is no such block, base is left untouched; insertMatrix relies on this by filling it
// with zeros first.
bool blockBase(const char* blockName, double* base) {
  KvRbChain rec(blockName && *blockName ? kvdbTblSearch("BLOCK", blockName, 0) : nullptr);
  for (const resbuf* rb = rec.get(); rb; rb = rb->next)
    if (rb->restype == 10) {
      for (int i = 0; i < 3; ++i) base[i] = rb->resval.point[i];
      return true;
    }
  return false;
}

int64_t lastEntity() {
  kds_name n = {0, 0};
  if (kvdbEntLast(n) != RTNORM) return 0;
  // The name found is looked up once more, so an entity that is erased or has no id is reported as
  // 0.
  KvDbObjectId id = idOf(n[0]);
  return id.isNull() || id.isErased() ? 0 : n[0];
}

std::string textStyleFont(const char* style) {
  KvRbChain rec(style && *style ? kvdbTblSearch("STYLE", style, 0) : nullptr);
  // The result is a std::string, copied from the record before rec goes out of scope.
  for (const resbuf* rb = rec.get(); rb; rb = rb->next)
    if (rb->restype == 3 && rb->resval.str) return rb->resval.str;
  return "";
}

// An unknown or empty name gives the defaults: on, thawed and unlocked. As an example, colour -7
// with flags 5 reads as off, frozen (bit 1) and locked (bit 4).
LayerState layerState(const char* name) {
  LayerState s;
  KvRbChain rec(name && *name ? kvdbTblSearch("LAYER", name, 0) : nullptr);
  for (const resbuf* rb = rec.get(); rb; rb = rb->next) {
    if (rb->restype == 62) s.off = rb->resval.i16 < 0;
    if (rb->restype == 70) {
      s.frozen = rb->resval.i16 & 1;
      s.locked = rb->resval.i16 & 4;
    }
  }
  return s;
}

}  // namespace kvinput
