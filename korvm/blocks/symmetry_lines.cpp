// Symmetry lines and centre crosses (see symmetry_lines.h; their script functions and the simple
// note forwarded to the utility module: symmetry_lines_script.cpp).
#include "korvm/blocks/symmetry_lines.h"
#include "korvm/blocks/symmetry_lines_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/matrix.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"
#include "kvme/kvme_db_util.h"
#include "mavren/mvl_heap.h"
#include "siblings/knvutil15/knvutil15.h"

bool mvl_centre_overshoot(double given, double scale, const double reference[3], double length, double& out) {
  if (given >= 0) {
    out = given;
    return true;
  }
  KnvUtilOvershootRequest q{};
  q.size = sizeof q;
  q.scale = scale != 0 ? scale : -1.0;
  q.point = reference;
  q.length = length;
  if (knvutil_getsystemovershoot(&q) != 1 || !std::isfinite(q.overshoot)) return false;
  out = q.overshoot;
  return true;
}

CentreLayer::~CentreLayer() { mvl_entdat_free(&data); }

bool CentreLayer::ask(double length, double overshoot, bool standard) {
  const bool wide = length > 6 * overshoot;
  const char* key = standard ? (wide ? "N_CENW" : "N_CENN") : (wide ? "CENW" : "CENN");
  const int32_t answered = standard ? mvl_laynml(key, 0, 0, 0, &data) : mvl_layele(key, 0, 0, 0, &data);
  return answered == 1 && data.layer;
}

namespace {

// The layer module's group context while the lines are drawn.
class LayerGroup {
 public:
  bool open(const char* group) {
    if (!group || !*group) return true;
    m_opened = mvl_laygrp(const_cast<char*>(group), &m_context) == 1;
    return m_opened;
  }
  bool close() {
    if (!m_opened) return true;
    m_opened = false;
    const bool closed = mvl_laygrp(m_context, nullptr) == 1;
    mvl_free(m_context);
    m_context = nullptr;
    return closed;
  }
  ~LayerGroup() { close(); }

 private:
  void* m_context = nullptr;
  bool m_opened = false;
};

// The save level the lines are drawn in.
struct SaveLevel {
  bool opened = mvl_save(1) == 1;
  ~SaveLevel() {
    if (opened) mvl_unsave(1);
  }
};

KvGePoint3d point(const double p[3]) { return KvGePoint3d(p[0], p[1], p[2]); }

// A line from a to b (world) with the layer data's properties, appended to the current space
// (paper space when the utility module says so). Its name into out; false with the line gone.
bool drawLine(const KvGePoint3d& a, const KvGePoint3d& b, const MvlEntityLayerData& data, kds_name out) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return false;
  auto line = std::make_unique<KvDbLine>(a, b);
  line->setDatabaseDefaults(db);
  if (line->setLayer(data.layer) != Kv::eOk || line->setColor(mvl_unpack_colour(data.color)) != Kv::eOk) return false;
  if (data.linetype && *data.linetype && line->setLinetype(data.linetype) != Kv::eOk) return false;
  if (data.lineweight != -1000 && line->setLineWeight(static_cast<int16_t>(data.lineweight)) != Kv::eOk) return false;
  const KvDbObjectId spaceId = knvutil_pmspace(0) == 2 ? db->paperSpaceId() : db->modelSpaceId();
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForWrite);
    if (!space || space->appendKvDbEntity(id, line.get()) != Kv::eOk) return false;
  }
  line.release()->close();
  return kvdbGetKdsName(out, id) == Kv::eOk;
}

bool toWorld(const double ucs[3], KvGePoint3d& out) {
  double w[3];
  if (!mvl_ucs2wcs(w, ucs)) return false;
  out = point(w);
  return true;
}

int symline(mvl_symline_req& r) {
  r.line[0] = r.line[1] = 0;
  SaveLevel level;
  if (!level.opened) return 0;
  const double length = std::hypot(r.pt2[0] - r.pt1[0], r.pt2[1] - r.pt1[1], r.pt2[2] - r.pt1[2]);
  const double middle[3] = {(r.pt1[0] + r.pt2[0]) / 2, (r.pt1[1] + r.pt2[1]) / 2, (r.pt1[2] + r.pt2[2]) / 2};
  double overshoot = 0;
  if (!mvl_centre_overshoot(r.overshoot, r.scale, middle, length, overshoot)) return 0;
  LayerGroup group;
  CentreLayer layer;
  if (!group.open(r.group) || !layer.ask(length, overshoot, r.stdlayer != 0)) return 0;
  KvGePoint3d a, b;
  if (!toWorld(r.pt1, a) || !toWorld(r.pt2, b)) return 0;
  const KvGeVector3d along = (b - a).isZeroLength() ? KvGeVector3d() : (b - a).normal();
  kds_name line = {0, 0};
  if (!drawLine(a - along * overshoot, b + along * overshoot, layer.data, line)) return 0;
  if (!group.close()) {
    kvdbEntDel(line);
    return 0;
  }
  r.line[0] = line[0];
  r.line[1] = line[1];
  return 1;
}

int symcross(mvl_symcross_req& r) {
  std::memset(r.lines, 0, sizeof r.lines);
  SaveLevel level;
  if (!level.opened) return 0;
  double overshoot = 0;
  if (!mvl_centre_overshoot(r.overshoot, r.scale, r.centre, 2 * r.radius, overshoot)) return 0;
  LayerGroup group;
  CentreLayer layer;
  if (!group.open(r.group) || !layer.ask(2 * r.radius, overshoot, r.stdlayer != 0)) return 0;
  KvGePoint3d centre;
  if (!toWorld(r.centre, centre)) return 0;
  const double reach = r.radius + overshoot;
  static const double kAxes[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  int drawn = 0;
  for (const auto& axis : kAxes) {
    const double end[3] = {r.centre[0] + axis[0] * reach, r.centre[1] + axis[1] * reach, r.centre[2]};
    KvGePoint3d to;
    if (!toWorld(end, to)) return 0;
    // An arm that cannot be added is left out; the others stand.
    if (drawLine(centre, to, layer.data, r.lines[drawn])) ++drawn;
  }
  if (!group.close()) {
    for (auto& line : r.lines)
      if (line[0] || line[1]) kvdbEntDel(line);
    std::memset(r.lines, 0, sizeof r.lines);
    return 0;
  }
  return 1;
}

// The drafting object that a line of a cross belongs to: its own, or the first complex object
// listing it. Null when it belongs to none.
std::unique_ptr<KvNvObjObject> objectOf(KvDbObjectId line) {
  KvNvObjMgr* manager = mvl_obj_getobjectmgr();
  KvNvObjObjectArray* found = nullptr;
  if (!manager || manager->getObjectsOfEntity(&found, line, 3) != KVNV_OBJ_OK) {
    delete found;
    return nullptr;
  }
  std::unique_ptr<KvNvObjObjectArray> objects(found);
  if (!objects || objects->length() == 0 || !objects->at(0)) return nullptr;
  // The array owns its objects: a handle of our own on the same entity.
  return std::make_unique<KvNvObjObjectImpl>(objects->at(0)->objectId());
}

// v turned by a quarter turn about the unit axis k (right-handed).
KvGeVector3d quarterTurn(const KvGeVector3d& v, const KvGeVector3d& k) {
  return k.crossProduct(v) + k * k.dotProduct(v);
}

bool codirectional(const KvGeVector3d& a, const KvGeVector3d& b) { return a.isParallelTo(b) && a.dotProduct(b) > 0; }

// Sets a cross to a new radius: every arm ends radius plus the system overshoot from the centre
// (the first arm's start point), and the arms it lacks of the four a quarter turn apart are
// added as copies of the first arm and made members of the cross's object. Nothing changes
// unless all of it can be done.
bool editSymCross(double radius, const kds_name arm) {
  KvDbObjectId armId;
  if (kvdbGetObjectId(armId, arm) != Kv::eOk || armId.isErased()) return false;
  const std::unique_ptr<KvNvObjObject> cross = objectOf(armId);
  KvNvObjIdArray members;
  if (!cross || cross->getMembers(members, true) != KVNV_OBJ_OK || members.empty()) return false;

  // The arms' directions, read first: the object model opens them itself below.
  KvGePoint3d centre;
  std::vector<KvGeVector3d> directions;
  for (const KvDbObjectId& id : members) {
    KvDbObjectPointer<KvDbLine> line(id, KvDb::kForRead);
    if (!line) return false;
    if (directions.empty()) centre = line->startPoint();
    directions.push_back((line->endPoint() - centre).normal());
  }
  double centreUcs[3];
  const double centreWcs[3] = {centre.x, centre.y, centre.z};
  if (!mvl_wcs2ucs(centreUcs, centreWcs)) return false;
  double overshoot = 0;
  if (!mvl_centre_overshoot(-1.0, 0, centreUcs, 2 * radius, overshoot)) return false;
  const double reach = radius + overshoot;

  // The missing arms, turned about the user system's Z axis, in which the cross was drawn.
  double ucs[4][4];
  if (!mvl_get_ucsmat(ucs)) return false;
  const KvGeVector3d axis = KvGeVector3d(ucs[0][2], ucs[1][2], ucs[2][2]).normal();
  KvNvObjIdArray added;
  auto dropAdded = [&added] {
    for (const KvDbObjectId& id : added) {
      KvDbObjectPointer<KvDbEntity> line(id, KvDb::kForWrite);
      if (line) line->erase();
    }
  };
  if (members.size() < 4 && !directions[0].isZeroLength()) {
    KvDbObjectPointer<KvDbLine> first(members[0], KvDb::kForRead);
    if (!first) return false;
    const KvDbObjectId owner = first->ownerId();
    KvGeVector3d direction = directions[0];
    for (int turn = 0; turn < 4; ++turn, direction = quarterTurn(direction, axis)) {
      if (std::any_of(directions.begin(), directions.end(),
                      [&](const KvGeVector3d& d) { return codirectional(d, direction); }))
        continue;
      auto line = std::make_unique<KvDbLine>(centre, centre + direction * reach);
      KvDbObjectId id;
      // Into the block the cross lies in (model or paper space).
      if (line->setPropertiesFrom(first.get()) != Kv::eOk ||
          DbUtil::appendEntity(id, line.get(), DbRef__KvDbBlockTableRecord(owner), 1) != Kv::eOk) {
        dropAdded();
        return false;
      }
      line.release();
      added.push_back(id);
    }
  }
  if (!added.empty() && cross->exchangeMembers(added, {}) != KVNV_OBJ_OK) {
    dropAdded();
    return false;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    KvDbObjectPointer<KvDbLine> line(members[i], KvDb::kForWrite);
    if (!line || line->setEndPoint(centre + directions[i] * reach) != Kv::eOk) return false;
  }
  return true;
}

const mvl_symline_req kLineTemplate = [] {
  mvl_symline_req t{};
  t.size = sizeof t;
  t.overshoot = -1.0;
  return t;
}();

const mvl_symcross_req kCrossTemplate = [] {
  mvl_symcross_req t{};
  t.size = sizeof t;
  t.overshoot = -1.0;
  return t;
}();

}  // namespace

bool mvl_symcross_edit(double radius, const kds_name arm) { return editSymCross(radius, arm); }

extern "C" {

const mvl_symline_req* mvl_symline_template(void) { return &kLineTemplate; }
const mvl_symcross_req* mvl_symcross_template(void) { return &kCrossTemplate; }

int mvl_symline(mvl_symline_req* request) {
  if (!request) return 0;
  try {
    return symline(*request);
  } catch (...) {
    return 0;
  }
}

int mvl_symcross(mvl_symcross_req* request) {
  if (!request) return 0;
  try {
    return symcross(*request);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
