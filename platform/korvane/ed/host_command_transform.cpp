// MOVE, SCALE, ROTATE and REDRAW.
#include "korvane/ed/host_command_transform.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"

namespace {

// The selection and the base point of a transforming command; RTNORM, RTNONE (nothing
// selected) or RTCAN.
int selectionAndBase(kds_name ss, double* baseUcs) {
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNONE;
  st = kvedGetPoint(nullptr, "\nSpecify base point: ", baseUcs);
  if (st != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  return RTNORM;
}

void transformAll(const kds_name ss, const KvGeMatrix3d& m) {
  int32_t len = 0;
  kvedSSLength(ss, &len);
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    KvDbObjectId id;
    KvDbEntity* e = nullptr;
    if (kvedSSName(ss, i, ent) != RTNORM || kvdbGetObjectId(id, ent) != Kv::eOk) continue;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForWrite) != Kv::eOk || !e) continue;  // a locked layer
    e->transformBy(m);
    e->close();
  }
}

KvGePoint3d world(const double* ucs) {
  double w[3];
  kvdbUcs2Wcs(ucs, w, 0);
  return KvGePoint3d(w[0], w[1], w[2]);
}

}  // namespace

int kvedCmdMove() {
  kds_name ss = {0, 0};
  double base[3], second[3];
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedGetPoint(base, "\nSpecify second point: ", second) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  transformAll(ss, KvGeMatrix3d::translation(world(second) - world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

int kvedCmdScale() {
  kds_name ss = {0, 0};
  double base[3], factor = 0;
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedInitGet(6, nullptr) != RTNORM || kvedGetReal("\nSpecify scale factor: ", &factor) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  transformAll(ss, KvGeMatrix3d::scaling(factor, world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

int kvedCmdRotate() {
  kds_name ss = {0, 0};
  double base[3], angle = 0;
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedGetOrient(base, "\nSpecify rotation angle: ", &angle) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  const double z[3] = {0, 0, 1};
  double axis[3];
  kvdbUcs2Wcs(z, axis, 1);
  transformAll(ss, KvGeMatrix3d::rotation(angle, KvGeVector3d(axis[0], axis[1], axis[2]), world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

// Copies the selection: the copies are made by the database's deep clone (its reactors hear of
// it; extended data comes along as it stands), then moved by the displacement. Enter at the
// second point takes the base point itself as the displacement.
int kvedCmdCopy() {
  kds_name ss = {0, 0};
  double base[3], second[3];
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  st = kvedGetPoint(base, "\nSpecify second point or <use first point as displacement>: ", second);
  KvGeVector3d displacement;
  if (st == RTNORM) {
    displacement = world(second) - world(base);
  } else if (st == RTNONE) {
    const double origin[3] = {0, 0, 0};
    displacement = world(base) - world(origin);
  } else {
    kvedSSFree(ss);
    return RTCAN;
  }
  // One deep clone per owning block, in the order the owners first appear.
  std::vector<std::pair<KvDbObjectId, KvDbObjectIdArray>> byOwner;
  int32_t len = 0;
  kvedSSLength(ss, &len);
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    KvDbObjectId id;
    KvDbEntity* e = nullptr;
    if (kvedSSName(ss, i, ent) != RTNORM || kvdbGetObjectId(id, ent) != Kv::eOk) continue;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) continue;
    KvDbObjectId owner = e->ownerId();
    e->close();
    auto it = std::find_if(byOwner.begin(), byOwner.end(), [&](const auto& g) { return g.first == owner; });
    if (it == byOwner.end()) byOwner.push_back({owner, KvDbObjectIdArray()}), it = byOwner.end() - 1;
    it->second.append(id);
  }
  kvedSSFree(ss);
  const KvGeMatrix3d move = KvGeMatrix3d::translation(displacement);
  for (auto& [owner, ids] : byOwner) {
    KvDbDatabase* db = owner.database();
    if (!db) continue;
    KvDbIdMapping map;
    if (db->deepCloneObjects(ids, owner, map) != Kv::eOk) continue;
    for (const KvDbIdPair& pair : map.pairs()) {
      if (!pair.isPrimary() || !pair.isCloned()) continue;
      KvDbEntity* e = nullptr;
      if (kvdbOpenKvDbEntity(e, pair.value(), KvDb::kForWrite) != Kv::eOk || !e) continue;
      e->transformBy(move);
      e->close();
    }
  }
  return RTNORM;
}

int kvedCmdRedraw() { return RTNORM; }
