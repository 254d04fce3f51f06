// Copying a drafting object: the choice among the objects of an entity, the product's copy of
// the members, the dispatch-list update and the filing of the copies into a structure folder.
#include "korvm/objects/obj_copy.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/getargs.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_names.h"
#include "korvm/objects/obj_object.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_sysvar_manager.h"
#include "mavren/mvl_msg.h"

namespace {

// An object the copy may take, with the members that show it.
struct Candidate {
  KvDbObjectId id;
  KvNvObjIdArray members;
};

bool nameOf(KvDbObjectId id, kds_name out) { return kvdbGetKdsName(out, id) == Kv::eOk; }

// The entity itself, then every complex object its back references name that still lists it
// and has members. A reference that resolves to nothing is reported as damage.
std::vector<Candidate> candidatesOf(KvDbObjectId entity) {
  std::vector<Candidate> out{{entity, {entity}}};
  KvRbChain refs;
  {
    KvDbObjectPointer<KvDbEntity> e(entity, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) return out;
    refs.reset(e->xData(kvnvObjBackReferenceApp()));
  }
  kds_name member = {0, 0};
  if (!nameOf(entity, member)) return out;
  for (const resbuf* r = refs.get(); r; r = r->next) {
    if (r->restype != 1005 || !r->resval.str || !std::strcmp(r->resval.str, "0")) continue;
    const KvDbObjectId object = kvnvObjIdOfHandle(entity.database(), r->resval.str);
    if (object.isNull()) {
      mvl_obj_damaged();
      continue;
    }
    if (std::any_of(out.begin(), out.end(), [&](const Candidate& c) { return c.id == object; })) continue;
    MvlObjChkReq check;
    if (!nameOf(object, check.object)) continue;
    check.ent[0] = member[0];
    check.ent[1] = member[1];
    check.test = MVL_OBJCHK_O;
    check.warn = 0;
    if (mvl_objchk(&check) != 1 || mvl_obj_isobj(nullptr, check.object) != -4) continue;
    Candidate c{object, {}};
    KvNvObjObjectImpl o(object);
    if (o.getMembers(c.members, true) != 0 || c.members.empty()) continue;
    out.push_back(std::move(c));
  }
  return out;
}

void highlight(const Candidate& c, bool on) {
  for (KvDbObjectId id : c.members) {
    kds_name name = {0, 0};
    if (nameOf(id, name)) kvedRedraw(name, on ? 3 : 4);
  }
}

// The user's choice: a point moves on to the next candidate, Enter takes the shown one.
// 1 with the index, -5002 cancelled, 0 any other input.
int choose(const std::vector<Candidate>& candidates, size_t& chosen) {
  const char* prompt = nullptr;
  if (mvl_msg("mvlobj", 2, &prompt) != 1 || !prompt) prompt = "\nPick to show the next object, Enter to take it: ";
  size_t at = 0;
  for (;;) {
    highlight(candidates[at], true);
    double point[3] = {0, 0, 0};
    const int st = kvedGetPoint(nullptr, prompt, point);
    highlight(candidates[at], false);
    if (st == RTNORM) {
      at = (at + 1) % candidates.size();
    } else if (st == RTNONE) {
      chosen = at;
      return 1;
    } else {
      return st == RTCAN ? MVL_OBJCOPY_CANCELLED : MVL_OBJCOPY_FAILED;
    }
  }
}

// Type codes of the option parse.

// The copy options into the copy record; the points live in the given arrays and chain (an
// option that is no 2D or 3D point is not used). False when the options do not parse.
bool readOptions(const resbuf* data, MvlCopyRequest& copy, double base[3], double displacement[3],
                 KvRbChain& destinations) {
  if (!data) return true;
  resbuf* cursor = const_cast<resbuf*>(data);
  const char* failKey = nullptr;
  KvRbChain basePoint, trans, dest;
  int16_t multiple = -1;
  const short rc = mvl_init_getassocargs(&failKey, &cursor, "BASEPT", kKeyOptList, basePoint.out(), "TRANS",
                                         kKeyOptList, trans.out(), "DESTPT", kKeyOptList, dest.out(), "MULT",
                                         RTSHORT + kArgOptional, &multiple, nullptr);
  if (rc != 1 && rc != 2) return false;
  if (pointValue(basePoint.get(), base)) copy.basePoint = base;
  if (pointValue(trans.get(), displacement)) copy.displacement = displacement;
  double d[3];
  if (pointValue(dest.get(), d)) {
    destinations = std::move(dest);
    copy.destinations = destinations.get();
  }
  copy.multiple = multiple;
  return true;
}

int objcopy(MvlObjCopyReq& r) {
  KvDbObjectId entity;
  if (!kvnvObjIdOfName(r.entity, entity) || entity.isNull()) return MVL_OBJCOPY_FAILED;
  if (!kvnvObjNamed(r.group)) {
    const std::vector<Candidate> candidates = candidatesOf(entity);
    size_t chosen = 0;
    if (candidates.size() > 1) {
      const int st = choose(candidates, chosen);
      if (st != 1) {
        r.group[0] = r.group[1] = 0;
        return st;
      }
    }
    if (!nameOf(candidates[chosen].id, r.group)) return MVL_OBJCOPY_FAILED;
  }
  MvlCopyRequest copy;
  double base[3], displacement[3];
  KvRbChain destinations;
  if (!readOptions(r.data, copy, base, displacement, destinations)) return MVL_OBJCOPY_FAILED;
  copy.object[0] = r.group[0];
  copy.object[1] = r.group[1];
  const int st = mvl_copy(&copy);
  KvRbChain made(copy.newEntities);
  if (st == -5002) return MVL_OBJCOPY_CANCELLED;
  // A copy that failed is no success of the dispatch-list update after it.
  if (st != RTNORM) return MVL_OBJCOPY_FAILED;
  r.data = made.release();
  // Without a running list there is no entry to bring up to date: the copy is the answer.
  if (r.dili == INT16_MIN) return MVL_OBJCOPY_DONE;
  MvlObjDiliReq dili;
  dili.id = r.dili;
  dili.data = r.diliData;
  const int rc = mvl_objmodlis(&dili);
  r.diliData = dili.data;
  return rc == 1 ? MVL_OBJCOPY_DONE : MVL_OBJCOPY_FAILED;
}

// The members of the copied objects of the type, in the order the copies were made.
std::vector<KvDbObjectId> membersOfType(const resbuf* copies, const char* type) {
  std::vector<KvDbObjectId> out;
  for (const resbuf* r = copies; r; r = r->next) {
    KvDbObjectId id;
    if (r->restype != RTENAME || !kvnvObjIdOfName(r->resval.name, id)) continue;
    KvNvObjObjectImpl object(id);
    KvNvObjTextArray owners, types;
    if (object.getTypes(owners, types) != 0) continue;
    if (std::none_of(types.begin(), types.end(), [&](const std::string& t) { return !strcasecmp(t.c_str(), type); }))
      continue;
    KvNvObjIdArray members;
    if (object.getMembers(members, true) != 0) continue;
    for (KvDbObjectId m : members)
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  }
  return out;
}

}  // namespace

extern "C" int mvl_objcopy(MvlObjCopyReq* request) {
  if (!request) return MVL_OBJCOPY_FAILED;
  try {
    request->status = static_cast<int16_t>(objcopy(*request));
  } catch (...) {
    request->status = MVL_OBJCOPY_FAILED;
  }
  return request->status;
}

extern "C" int mvl_objcopy_toFolder(MvlObjCopyReq* request, const kds_name folder) {
  if (!request) return MVL_OBJCOPY_FAILED;
  if (mvl_objcopy(request) != MVL_OBJCOPY_DONE) return request->status;
  try {
    KvKn2dStructApi* api = mvl_getKn2dStructApi();
    if (!api || !request->type) return request->status;
    KvDbObjectId folderId;
    if (!kvnvObjIdOfName(folder, folderId)) return request->status = MVL_OBJCOPY_FAILED;
    const std::vector<KvDbObjectId> members = membersOfType(request->data, request->type);
    if (members.empty()) return request->status;
    KvMeDbAccess access(kvdbWorkingDatabase(), 1, 2);
    if (!api->addToFolder(folderId, members)) request->status = MVL_OBJCOPY_FAILED;
  } catch (...) {
    request->status = MVL_OBJCOPY_FAILED;
  }
  return request->status;
}
