// Boxes of selection sets, of a block under a reference and of feature control frames, and the
// quadrilateral overlap test.
#include "korvm/geometry/selection_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/blocks/block_entities.h"
#include "win/kvwin_time.h"

namespace {

using mvlgeo::blockNamed;
using mvlgeo::group;

// Looks at x and y only. A box with equal corners, such as that of a point, is not empty.
bool empty(const double* lo, const double* hi) { return lo[0] > hi[0] || lo[1] > hi[1]; }

}  // namespace

// Measures each entity with mvl_entbox and joins the boxes found. The first box found replaces the
// corners and later ones widen them, so found also tells whether the corners come from a real box.
extern "C" int16_t mvl_ssbbox(MvlSsBoxRequest* r) {
  if (!r) return 0;
  r->found = 0;
  if (r->progress) r->progress->start = GetTickCount();
  int32_t length = 0;
  // An unreadable length is treated as an empty set: the call still returns 1, with found 0.
  if (kvedSSLength(r->ss, &length) != RTNORM) length = 0;
  int16_t status = 1;
  bool first = true;
  double lastLo[3] = {0, 0, 0}, lastHi[3] = {0, 0, 0};
  for (int32_t i = 0; i < length; ++i) {
    // An abort leaves status at 1 and the box covering only the entities measured so far, so the
    // caller has to look at the abort flag itself.
    if (r->progress && r->progress->abort) break;
    kds_name e;
    if (kvedSSName(r->ss, i, e) != RTNORM) continue;
    double lo[3], hi[3];
    MvlBoxRequest b = mvl_box_request(e, lo, hi, r->target, r->mtext, r->matrix);
    b.progress = r->progress;
    if (!mvl_entbox(&b)) {
      status = 0;
      break;
    }
    // Kept before found is tested, because the fallback after the loop needs the last box even
    // when no entity reported one.
    std::memcpy(lastLo, lo, sizeof lo);
    std::memcpy(lastHi, hi, sizeof hi);
    if (!b.found) continue;
    if (first) {
      std::memcpy(r->lowerLeft, lo, sizeof lo);
      std::memcpy(r->upperRight, hi, sizeof hi);
      first = false;
    } else {
      mvl_box_merge(r->lowerLeft, r->upperRight, lo, hi);
    }
    r->found = 1;
  }
  if (!r->found && length > 0) {
    std::memcpy(r->lowerLeft, lastLo, sizeof lastLo);
    std::memcpy(r->upperRight, lastHi, sizeof lastHi);
  }
  // An empty box must stay recognisable, so it gets no margin. Otherwise a flat box gains some
  // extent: y from 5 to 5 becomes 4.999999 to 5.000001. The z values stay as measured.
  if (!r->noMargin && !empty(r->lowerLeft, r->upperRight)) {
    for (int k = 0; k < 2; ++k) {
      r->lowerLeft[k] -= 1e-6;
      r->upperRight[k] += 1e-6;
    }
  }
  return status;
}

extern "C" int16_t mvl_bloinssiz(MvlBlockSizeRequest* r) {
  if (!r) return 0;
  mvl_box_empty(r->lowerLeft, r->upperRight);
  KvRbChain read;
  resbuf* insert = r->insert;
  // The name holder wins over the caller's list. The list read here belongs to read, which must
  // live until the return because insert points into it.
  if (r->nameHolder) {
    read.reset(mvl_entget(r->nameHolder->resval.name));
    insert = read.get();
  }
  if (!insert) return 0;
  const resbuf* name = group(insert, 2);
  if (!name || !name->resval.str) return 0;
  KvDbObjectId btr;
  if (!blockNamed(name->resval.str, btr)) return 0;
  std::vector<KvDbObjectId> ids;
  {
    // Only the ids leave this scope, so the record pointer is gone before the entities are
    // measured.
    KvDbObjectPointer<KvDbBlockTableRecord> rec(btr, KvDb::kForRead);
    if (!rec) return 0;
    ids = rec->entityIds();
  }
  // The block to the target: the caller's, or the reference's own into the world.
  double matrix[16];
  if (r->matrix) {
    std::memcpy(matrix, r->matrix, sizeof matrix);
  } else {
    mvl_b2e_matreq m{};
    KvRbChain path;
    // A list without a -1 group, such as one from mvl_makeins, has no entity to name in a path, so
    // the list itself is handed over.
    const resbuf* named = group(insert, -1);
    if (named) {
      path.reset(kvutBuildList(RTENAME, named->resval.name, 0));
      m.path = path.get();
    } else {
      m.blockEntity = insert;
    }
    if (!mvl_b2e_trafomatbest(&m)) return 0;
    std::memcpy(matrix, m.matrix, sizeof matrix);
  }
  // Every exit after a successful enter must pass mvl_box_block_leave, which is why the loop below
  // breaks instead of returning.
  if (!mvl_box_block_enter(btr)) return 1;  // the block inside itself adds nothing again
  KvRbChain path;
  if (const resbuf* named = group(insert, -1)) path.reset(kvutBuildList(RTENAME, named->resval.name, 0));
  int16_t status = 1;
  for (const KvDbObjectId& id : ids) {
    if (id.isErased()) continue;
    kds_name e;
    if (kvdbGetKdsName(e, id) != Kv::eOk) continue;
    double lo[3], hi[3];
    MvlBoxRequest b = mvl_box_request(e, lo, hi, r->target, r->mtext, matrix);
    b.path = path.get();
    b.insert = insert;
    // A failed box ends the loop but keeps what was merged before it, whereas an entity without a
    // name is just skipped.
    if (!mvl_entbox(&b)) {
      status = 0;
      break;
    }
    if (b.found) mvl_box_merge(r->lowerLeft, r->upperRight, lo, hi);
  }
  mvl_box_block_leave(btr);
  return status;
}

extern "C" int mvl_makeins(const char* blockName, const double* point, double rotation, resbuf** list) {
  if (!list) return 0;
  *list = nullptr;
  if (!blockName || !point) return 0;
  const double normal[3] = {0, 0, 1};
  resbuf* made = kvutBuildList(RTDXF0, "INSERT", 2, blockName, 10, point, 41, 1.0, 42, 1.0, 50, rotation, 43, 1.0,
                               210, normal, 0);
  if (!made) return 0;
  *list = made;
  return 1;
}

// Adds up the turns from corner to corner as seen from the point. Inside, they make a full turn of
// about 6.28 in either direction; outside they cancel to about 0. The limit of three quarters of a
// turn separates the two.
extern "C" int mvl_pt_insidebox(const double* p, const double (*quad)[3]) {
  if (!p || !quad) return 0;
  constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
  double previous = kvutAngle(p, quad[0]), sum = 0;
  for (int i = 1; i <= 4; ++i) {
    const double angle = kvutAngle(p, quad[i % 4]);
    double d = angle - previous;
    // Brings the step into the half turn either way: from 350 to 10 degrees the difference of -340
    // becomes +20.
    if (d > kPi) d -= kTwoPi;
    else if (d <= -kPi) d += kTwoPi;
    sum += d;
    previous = angle;
  }
  return std::fabs(sum) > 4.71238898038469 ? 1 : 0;
}

namespace {

// The crossing of the diagonals 0-2 and 1-3; false when they do not cross.
bool diagonalCrossing(const double (*q)[3], double* out) {
  return kvdbInters(q[0], q[2], q[1], q[3], 1, out) == RTNORM;
}

}  // namespace

extern "C" int mvl_boxtest(const double (*a)[3], const double (*b)[3]) {
  if (!a || !b) return 0;
  double x[3];
  // Index 3 wraps to 0, so the closing edge is tested too.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (kvdbInters(a[i], a[(i + 1) % 4], b[j], b[(j + 1) % 4], 1, x) == RTNORM) return 1;
  // Finds one quadrilateral lying wholly within the other, where no edges cross.
  for (int i = 0; i < 4; ++i)
    if (mvl_pt_insidebox(a[i], b) || mvl_pt_insidebox(b[i], a)) return 1;
  // x is used only after the crossing succeeded, so the order of the two conditions matters.
  if (diagonalCrossing(a, x) && mvl_pt_insidebox(x, b)) return 1;
  if (diagonalCrossing(b, x) && mvl_pt_insidebox(x, a)) return 1;
  return 0;
}
