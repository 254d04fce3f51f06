// Symbol insertion data and the rescale callbacks of block and symbol objects.
#include "korvm/objects/symbol_scale.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_stack_script.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/hatch/scale_values.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_names.h"
#include "korvm/objects/obj_object.h"
#include "korvm/objects/obj_repair.h"
#include "kvme/kvme_pm_service.h"
#include "mavren/mvl_heap.h"

namespace {

// Part of the names under which the data is stored. Writers copy it into their requests and appId
// builds the lookup name from it, so changing it would stop the readers here from finding data
// written earlier.
constexpr const char* kVersion = "13";

std::string appId(const char* name) {
  char id[32] = {0};
  return mvl_xdata_appidname(name, kVersion, 0, id) ? std::string(id) : std::string();
}

// The extended data of one application on the entity, erased ones too (its 1001 group first);
// null when none.
resbuf* dataOf(const kds_name entity, const char* name) {
  // The returned chain belongs to the caller, which holds it in a KvRbChain. Null also stands for
  // an entity without an id or one that cannot be opened.
  KvDbObjectId id;
  const std::string app = appId(name);
  if (app.empty() || !kvnvObjIdOfName(entity, id)) return nullptr;
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);  // a complex object's carrier is kept erased
  if (e.openStatus() != Kv::eOk) return nullptr;
  return e->xData(app.c_str());
}

// The value after the key at bracket depth 1, of the type; null when missing or of another type.
const resbuf* keyValue(resbuf* data, const char* key, int type) {
  // The result points into the caller's chain and is valid only as long as that chain lives.
  const resbuf* k = mvl_xd_find_key(data, key);
  return k && k->next && k->next->restype == type ? k->next : nullptr;
}

// World to user coordinates (toUser) or back.
bool transform(const double in[3], bool toUser, double out[3]) {
  resbuf from{}, to{};
  from.restype = to.restype = RTSHORT;
  // Code 0 stands for world and 1 for the current user coordinates, so toUser gives the pair 0 to
  // 1 and the way back 1 to 0.
  from.resval.i16 = toUser ? 0 : 1;
  to.resval.i16 = toUser ? 1 : 0;
  return kvedTrans(in, &from, &to, 0, out) == RTNORM;
}

// The scale the service finds at the point for the entity, into scale; false when it finds none.
bool serviceScale(const double point[3], KvDbObjectId entity, double& scale) {
  // On false the scale is left untouched. The rescale functions rely on this: they call with a
  // negative value, which then stays negative and fails their test for a scale above zero.
  if (!ptrKvNvPMService) return false;
  MvlPMScaleRequest request;
  request.point = KvGePoint3d(point[0], point[1], point[2]);
  request.entityId = entity;
  if (!ptrKvNvPMService->scaleRequest(request)) return false;
  scale = request.factor2;
  return true;
}

// Type codes of the parses.

// The rescale value list's new scale and, when asked, its base point. False when the list does
// not parse.
bool readRescale(void* data, MvlScaleArg& scale, bool* baseGiven, double* base) {
  // An absent list counts as parsed: the scale keeps its initial value and the base point flag
  // stays as the caller set it.
  if (!data) return true;
  resbuf* cursor = static_cast<resbuf*>(data);
  const char* failKey = nullptr;
  KvRbChain value, basePoint;
  const short rc =
      baseGiven ? mvl_init_getassocargs(&failKey, &cursor, "NEWSYMBOLSCALE", kKeyOptListOrNil, value.out(), "BASEPT",
                                        kKeyOptListOrNil, basePoint.out(), nullptr)
                : mvl_init_getassocargs(&failKey, &cursor, "NEWSYMBOLSCALE", kKeyOptListOrNil, value.out(), nullptr);
  if (rc != 1 && rc != 2 && rc != 3) return false;
  scale.set(value.get());
  if (baseGiven) {
    *baseGiven = pointValue(basePoint.get(), base);
  }
  return true;
}

// Both ways in, an existing reference or a newly made block, end with r.reference naming the block
// reference and point in user coordinates. The common tail then looks up the scale there and makes
// the reference an object.
int blockSymbol(MvlBlkSymReq& r) {
  double point[3] = {0, 0, 0};
  const bool pointGiven = r.point != nullptr;
  if (pointGiven) std::memcpy(point, r.point, sizeof point);
  if (kvnvObjNamed(r.reference)) {
    KvRbChain list(kvdbEntGet(r.reference));
    const resbuf* type = mvl_entassoc(0, list.get());
    if (!type || !type->resval.str || std::strcmp(type->resval.str, "INSERT")) return 0;
    if (!pointGiven) {
      const resbuf* at = mvl_entassoc(10, list.get());
      if (!at) return 0;
      // The entity list holds the insertion point in world coordinates.
      if (!transform(at->resval.point, true, point)) return 0;
    }
  } else {
    kds_name set = {0, 0};
    // With r.after named, the set starts from what mvl_collect gathers after that entity;
    // otherwise it starts as a new set from mvl_ssadd.
    if (kvnvObjNamed(r.after) ? mvl_collect(r.after, set, 0) != 1 : mvl_ssadd(set, nullptr, 1) != 1) return 0;
    auto addAll = [&](const kds_name from, int mode) {
      int32_t n = 0;
      if (!kvnvObjNamed(from) || kvedSSLength(from, &n) != RTNORM) return;
      for (int32_t i = 0; i < n; ++i) {
        kds_name e = {0, 0};
        if (kvedSSName(from, i, e) == RTNORM) mode > 0 ? kvedSSAdd(e, set, set) : kvedSSDel(e, set);
      }
    };
    // Additions come before removals, so an entity that is in both r.add and r.leaveOut ends up
    // outside the block.
    addAll(r.add, 1);
    addAll(r.leaveOut, -1);
    resbuf source{};
    source.restype = RTPICKS;
    source.resval.name[0] = set[0];
    source.resval.name[1] = set[1];
    char* name = nullptr;
    // When the request has no point, the zeros set at the top are passed, which is the user
    // origin.
    const int made = mvl_colblk(&source, point, "0", &name);
    mvl_free(name);
    // The set is released before the result is tested, so a failed block does not leave it behind.
    mvl_ssfree(set);
    // The new reference is picked up as the last entity, so nothing else may be created between
    // mvl_colblk and this call.
    if (made != 1 || mvl_last(r.reference) != 1) return 0;
  }
  double world[3];
  if (!transform(point, false, world)) return 0;
  double scale = 1.0;
  // Without a scale at the point the object is stored with 1.0; the assignment also discards
  // anything the failed call may have written.
  if (!knvutil_pmscget(world, &scale, nullptr)) scale = 1.0;
  KvRbChain sort(kvutBuildList(RTSTR, "RSBK", 0));
  // The caller's type names are copied because the request's list is const and the chain owns what
  // is appended to it.
  if (!sort || (r.sort && !KvRbAppender(sort).append(kvutCopyChain(r.sort)))) return 0;
  KvRbChain scaleData(kvutBuildList(1042, scale, 0));
  if (!scaleData) return 0;
  // The request only borrows the two chains, so sort and scaleData must live until mvl_objcollect
  // has returned.
  MvlObjCollectReq collect;
  collect.ent[0] = r.reference[0];
  collect.ent[1] = r.reference[1];
  collect.sort = sort.get();
  std::strcpy(collect.xappl, "MVLSCALE");
  std::strcpy(collect.xver, kVersion);
  collect.xdata = scaleData.get();
  return mvl_objcollect(&collect) == 1 ? 1 : 0;
}

// The ids of the object's members, as names.
KvRbChain membersOf(const kds_name object) {
  MvlObjEntsReq members;
  members.object[0] = object[0];
  members.object[1] = object[1];
  // A failure gives an empty chain, which a caller's loop simply passes over.
  if (mvl_objgetents(&members) != 1) return KvRbChain();
  return KvRbChain(members.list);
}

// The requested scale selects the action: zero changes nothing and reports success, a negative
// value asks the service for the scale at the insertion point, and a positive one is used as it
// is. The size then changes by new over stored scale: from 50 to 100 the reference doubles, from
// 100 to 50 it halves.
int rescaleBlock(KvNvObjCallbackData& d) {
  MvlScaleArg scale;
  if (!readRescale(d.data, scale, nullptr, nullptr)) return 0;
  if (scale.value == 0.0) return 1;
  KvDbObjectId id;
  if (!kvnvObjIdOfName(d.objectEntity, id)) return 0;
  KvRbChain stored(dataOf(d.objectEntity, "MVLSCALE"));
  // The first node is the 1001 group with the application name; the scale is the node after it.
  const resbuf* old = stored ? stored->next : nullptr;
  KvRbChain list(kvdbEntGet(d.objectEntity));
  const resbuf* at = mvl_entassoc(10, list.get());
  if (!old || old->restype != 1042 || !at) return 0;
  const double oldScale = old->resval.real;
  const double p[3] = {at->resval.point[0], at->resval.point[1], at->resval.point[2]};
  double s = scale.value;
  if (s < 0) serviceScale(p, id, s);
  // A stored scale that is not above zero gives no ratio: the reference stays as it is.
  if (!(s > 0) || !(oldScale > 0)) return 0;
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, id, KvDb::kForWrite) != Kv::eOk) return 0;
  // Scaling about the insertion point keeps that point where it is, so only the size changes.
  bool ok = e->transformBy(KvGeMatrix3d::scaling(s / oldScale, KvGePoint3d(p[0], p[1], p[2]))) == Kv::eOk;
  if (ok) {
    // The data of all applications is read and written back as one chain, with only the scale node
    // changed.
    KvRbChain all(e->xData());
    const std::string app = appId("MVLSCALE");
    // Success now depends on finding the group and storing the chain, so a reference without the
    // MVLSCALE group ends with status 0.
    ok = false;
    for (resbuf* r = all.get(); r; r = r->next) {
      if (r->restype != 1001 || !r->resval.str || strcasecmp(r->resval.str, app.c_str()) || !r->next) continue;
      r->next->resval.real = s;
      ok = e->setXData(all.get()) == Kv::eOk;
      break;
    }
  }
  e->close();
  return ok ? 1 : 0;
}

// The symbol object itself holds only a handle to its main entity; the insertion point, stored
// scale and base point flag are read from that entity. After the SCALE command the new scale goes
// back there, and the object's members are passed to mvl_objmodlis.
int rescaleSymbol(KvNvObjCallbackData& d) {
  const int kind = mvl_obj_isobj(nullptr, d.objectEntity);
  MvlScaleArg scale;
  bool baseGiven = false;
  double base[3] = {0, 0, 0};
  if (!readRescale(d.data, scale, &baseGiven, base)) return 0;
  if (scale.value == 0.0) return 1;
  KvRbChain symbol(dataOf(d.objectEntity, "MVLSYMENT"));
  const resbuf* handle = keyValue(symbol.get(), "ENT", 1005);
  KvDbObjectId objectId, mainId;
  if (!handle || !kvnvObjIdOfName(d.objectEntity, objectId)) return 0;
  // The handle is resolved in the object's own database, since a handle is unique only within one
  // drawing.
  mainId = kvnvObjIdOfHandle(objectId.database(), handle->resval.str);
  kds_name main = {0, 0};
  if (mainId.isNull() || kvdbGetKdsName(main, mainId) != Kv::eOk) return 0;
  double insertion[3] = {0, 0, 0}, oldScale = 0;
  int16_t useOld = 0;
  // Anything but 1 stops here, so a main entity without the data (-1) is refused like one with a
  // missing part.
  if (mvl_objgetinspt(main, insertion, &oldScale, &useOld, MVL_INSPT_POINT | MVL_INSPT_SCALE | MVL_INSPT_USEOLD) != 1)
    return 0;
  double s = scale.value;
  if (s < 0) serviceScale(insertion, objectId, s);
  if (!(s > 0) || !(oldScale > 0)) return 0;
  const double ratio = s / oldScale;
  resbuf what{};
  kds_name set = {0, 0};
  // For kind -4 the command gets a selection set of the members, for kind -3 the object's single
  // entity name. Any other kind is refused before anything is changed.
  if (kind == -4) {
    MvlObjEntsReq members;
    members.object[0] = d.objectEntity[0];
    members.object[1] = d.objectEntity[1];
    members.retSS = 1;
    if (mvl_objgetents(&members) != 1) return 0;
    set[0] = members.ss[0];
    set[1] = members.ss[1];
    what.restype = RTPICKS;
    what.resval.name[0] = set[0];
    what.resval.name[1] = set[1];
  } else if (kind == -3) {
    what.restype = RTENAME;
    what.resval.name[0] = d.objectEntity[0];
    what.resval.name[1] = d.objectEntity[1];
  } else {
    return 0;
  }
  // The callback's base point counts only when the stored flag is 1 and a point really came with
  // the data; otherwise the symbol is scaled about its insertion point.
  const double* world = useOld == 1 && baseGiven ? base : insertion;
  double user[3];
  // The command reads points in current user coordinates, while the stored point is in world
  // coordinates.
  bool ok = transform(world, true, user);
  if (ok) {
    mvl_se();
    // The empty string ends the object selection; the base point and the factor follow. A stored
    // scale of 20 and a new one of 50 give the factor 2.5.
    ok = kvedCommand(RTSTR, "_.SCALE", what.restype, what.resval.name, RTSTR, "", RT3DPOINT, user, RTREAL, ratio,
                     RTNONE) == RTNORM;
    // Runs after a failed command too, because the result is kept in ok instead of being returned
    // at once.
    mvl_ru();
  }
  // The symbol now stands at the new scale: a later rescale takes its ratio from there.
  if (ok) ok = mvl_objsetinspt(main, insertion, s, useOld, MVL_INSPT_POINT | MVL_INSPT_SCALE | MVL_INSPT_USEOLD) == 1;
  if (ok) {
    KvRbChain members = membersOf(d.objectEntity);
    for (const resbuf* m = members.get(); m; m = m->next) {
      if (m->restype != RTENAME) continue;
      MvlObjDiliReq entry;
      // Each member is passed under the list number that came with the callback. The answers are
      // not looked at, so they do not affect the status.
      entry.id = d.listNumber;
      entry.name[0] = m->resval.name[0];
      entry.name[1] = m->resval.name[1];
      mvl_objmodlis(&entry);
    }
  }
  // The set has a name only for kind -4; for a single entity it is still zero and there is nothing
  // to free.
  if (kvnvObjNamed(set)) mvl_ssfree(set);
  return ok ? 1 : 0;
}

}  // namespace

// The data is replaced as a whole, so parts that are not asked for are lost: a call with only
// MVL_INSPT_SCALE leaves no INSPT group, and a later read of the point returns 0.
extern "C" int mvl_objsetinspt(const kds_name entity, const double* point, double scale, int16_t useOldBasePoint,
                               int16_t parts) {
  try {
    if (!entity || !kvnvObjNamed(entity) || ((parts & MVL_INSPT_POINT) && !point)) return 0;
    KvRbChain values;
    KvRbAppender out(values);
    // Each part is a bracketed group with its key directly before the value, the layout keyValue
    // depends on when reading.
    if (parts & MVL_INSPT_POINT) out.append(kvutBuildList(1002, "{", 1000, "INSPT", 1011, point, 1002, "}", 0));
    if (parts & MVL_INSPT_SCALE) out.append(kvutBuildList(1002, "{", 1000, "SCALE", 1042, scale, 1002, "}", 0));
    if (parts & MVL_INSPT_USEOLD)
      out.append(kvutBuildList(1002, "{", 1000, "USEOLDBPT", 1070, static_cast<int>(useOldBasePoint), 1002, "}", 0));
    // With no part asked for the chain is empty and the call fails, leaving the existing data
    // alone.
    if (out.failed() || !values) return 0;
    MvlXdataRequest r{};
    r.entity[0] = entity[0];
    r.entity[1] = entity[1];
    std::strcpy(r.name, "MVLSCSYM");
    std::strcpy(r.suffix, kVersion);
    r.flags = MVL_XD_WRITE_THROUGH;
    r.mode = MVL_XD_REPLACE;
    // The chain gives up ownership to the request here and must not be used afterwards.
    r.values = values.release();
    const int written = mvl_vwxdata_wrap(&r, 0, 0);
    // Takes over the list left in the request so that it is freed on return, whether or not the
    // write succeeded.
    KvRbChain answered(r.list);
    return written == 1 ? 1 : 0;
  } catch (...) {
    // Exceptions must not cross the C interface, so they become the ordinary failure result.
    return 0;
  }
}

extern "C" int mvl_objgetinspt(const kds_name entity, double* point, double* scale, int16_t* useOldBasePoint,
                               int16_t parts) {
  try {
    if (!entity) return 0;
    KvRbChain data(dataOf(entity, "MVLSCSYM"));
    if (!data) return -1;
    if (parts & MVL_INSPT_POINT) {
      const resbuf* v = keyValue(data.get(), "INSPT", 1011);
      // A null output for a part that is asked for is a failure as well; for parts not asked for,
      // null is fine.
      if (!v || !point) return 0;
      std::memcpy(point, v->resval.point, 3 * sizeof(double));
    }
    if (parts & MVL_INSPT_SCALE) {
      const resbuf* v = keyValue(data.get(), "SCALE", 1042);
      if (!v || !scale) return 0;
      *scale = v->resval.real;
    }
    if (parts & MVL_INSPT_USEOLD) {
      const resbuf* v = keyValue(data.get(), "USEOLDBPT", 1070);
      if (!v || !useOldBasePoint) return 0;
      *useOldBasePoint = v->resval.i16;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_blksym(MvlBlkSymReq* request) {
  if (!request) return 0;
  try {
    // The request is passed by reference because the name of a newly made block reference is
    // written back into it.
    return blockSymbol(*request);
  } catch (...) {
    return 0;
  }
}

// Two records are written: the link from the object to the main entity, then the insertion data on
// that entity. rescaleSymbol needs both, and the second is written only once the first has
// succeeded.
extern "C" int mvl_objscalesym(const MvlScaleSymReq* request) {
  if (!request) return 0;
  try {
    KvDbObjectId main;
    if (!kvnvObjIdOfName(request->entity, main) || main.isNull()) return 0;
    // The link is kept as a handle because handles are saved with the drawing, while entity names
    // hold only for the session.
    const std::string handle = main.handle().text();
    KvRbChain type(kvutBuildList(RTSTR, "RSSYM", 0));
    KvRbChain data(kvutBuildList(1002, "{", 1000, "ENT", 1005, handle.c_str(), 1002, "}", 0));
    if (!type || !data) return 0;
    MvlObjEditReq edit;
    edit.object[0] = request->object[0];
    edit.object[1] = request->object[1];
    edit.sortAdd = type.get();
    edit.owner = "mvl";
    std::strcpy(edit.xappl, "MVLSYMENT");
    std::strcpy(edit.xver, kVersion);
    edit.xdata = data.get();
    edit.xflag = 1;
    edit.newManualEdit = 0;
    if (mvl_objedit(&edit) != 1) return 0;
    double world[3];
    // The point is stored in world coordinates because the user coordinate system may be a
    // different one when the symbol is rescaled.
    if (!transform(request->point, false, world)) return 0;
    return mvl_objsetinspt(request->entity, world, request->scale, request->useOldBasePoint,
                           MVL_INSPT_POINT | MVL_INSPT_SCALE | MVL_INSPT_USEOLD);
  } catch (...) {
    return 0;
  }
}

extern "C" void mvl_rsbk_rescale(KvNvObjCallbackData* data) {
  if (!data) return;
  try {
    // The callback has no return value, so the outcome travels in the record's status.
    data->status = static_cast<int16_t>(rescaleBlock(*data));
  } catch (...) {
    data->status = 0;
  }
}

extern "C" void mvl_rssym_rescale(KvNvObjCallbackData* data) {
  if (!data) return;
  try {
    data->status = static_cast<int16_t>(rescaleSymbol(*data));
  } catch (...) {
    // Overwrites whatever status the record held, so an exception is reported as failure.
    data->status = 0;
  }
}
