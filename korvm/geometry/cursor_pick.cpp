// The nested pick at a point.
#include "korvm/geometry/cursor_pick.h"

#include <cstring>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/input/selection_sets.h"

namespace {

// Sets a 16-bit variable for the time of a scope (value -1: left alone).
struct ShortFor {
  // Only the pointer is kept, so the name must outlive the scope; the callers here pass literals.
  const char* name;
  resbuf old{};
  bool restore = false;
  ShortFor(const char* n, int value) : name(n) {
    // If the old value cannot be read the variable is not touched, because it could not be put
    // back.
    if (value == -1 || kvedGetVar(n, &old) != RTNORM) return;
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.i16 = static_cast<int16_t>(value);
    restore = kvedSetVar(n, &v) == RTNORM;
  }
  ~ShortFor() {
    if (restore) kvedSetVar(name, &old);
  }
};

}  // namespace

// On success *path receives a newly allocated path that the caller must delete; on failure neither
// output is written.
int mvl_pick_nested_at(const double* point, const kds_name outer, const resbuf* nested, int pickbox,
                       KvDbFullSubentPath** path, int64_t* marker) {
  if (!point || !path) return 0;
  kds_name ss = {0, 0};
  {
    // The inner block limits both settings to the selection call and restores them on the early
    // return too.
    ShortFor style("PICKSTYLE", 0), box("PICKBOX", pickbox);
    if (kvedSSGet(nullptr, point, nullptr, nullptr, ss) != RTNORM) return 0;
  }
  resbuf* how = nullptr;
  int r = kvedSSNameX(&how, ss, 0, 0);
  // The chain is owned before the result is tested, so every later return releases it while how
  // stays usable for reading.
  KvRbChain keep(how);
  mvl_ssfree(ss);
  if (r != RTNORM) return 0;
  // (method ename marker (0 point)): the picked entity, its marker and where the pick went.
  kds_name picked = {0, 0};
  int64_t mark = 0;
  double at[3] = {point[0], point[1], point[2]};
  for (const resbuf* rb = how; rb; rb = rb->next) {
    // Only the first entity name counts, and its marker is taken from the short directly behind
    // it.
    if (rb->restype == RTENAME && !picked[0]) {
      picked[0] = rb->resval.name[0];
      picked[1] = rb->resval.name[1];
      if (rb->next && rb->next->restype == RTSHORT) mark = rb->next->resval.i16;
    }
    // Each 3D point overwrites the one before; without any, the point passed in remains.
    if (rb->restype == RT3DPOINT) std::memcpy(at, rb->resval.point, sizeof at);
  }
  // Ids are stacked in a fixed order: outer, the nested names, then the path found.
  std::vector<KvDbObjectId> stack;
  KvDbObjectId id;
  if (outer && outer[0] && kvdbGetObjectId(id, outer) == Kv::eOk) stack.push_back(id);
  for (const resbuf* rb = nested; rb && rb->restype == RTENAME; rb = rb->next)
    if (kvdbGetObjectId(id, rb->resval.name) == Kv::eOk) stack.push_back(id);
  KvDbEntity* e = nullptr;
  if (kvdbGetObjectId(id, picked) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
  double w[3];
  // The pick point is in user coordinates, while the subentity query expects world coordinates.
  kvdbUcs2Wcs(at, w, 0);
  int count = 0;
  KvDbFullSubentPath* paths = nullptr;
  Kv::ErrorStatus es = e->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, mark, KvGePoint3d(w[0], w[1], w[2]),
                                                   KvGeMatrix3d::kIdentity, count, paths);
  // Closed before the status is examined, so a failed query does not leave the entity open.
  e->close();
  std::unique_ptr<KvDbFullSubentPath[]> own(paths);
  if (es != Kv::eOk || count < 1) return 0;
  // An id equal to the one on top is skipped: outer A, nested B and a found path of B give A, B
  // and not A, B, B.
  for (const KvDbObjectId& p : paths[0].objectIds())
    if (stack.empty() || !(stack.back() == p)) stack.push_back(p);
  *path = new KvDbFullSubentPath(stack, paths[0].subentId());
  if (marker) *marker = mark;
  return 1;
}
