// Collect, edit, select, reference and check of objects, and the complex-object queries.
#include "korvm/objects/obj_collect.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_names.h"
#include "korvm/objects/obj_repair.h"
#include "kvme/kvme_sysvar_manager.h"

namespace {

// Null text gives an empty string. The cast to unsigned char matters because toupper is undefined
// for negative char values, which letters beyond ASCII can have.
std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The foreign data proper: a list in entity form (-3 first) gives the values after its first
// application name.
const resbuf* foreignValues(const resbuf* data) {
  // A list that does not begin with -3 is passed on as it is. For (-3)(1001 "A")(1000 "x") the
  // result points at the 1000 group, inside the caller's list, so it must not be freed separately.
  if (!data || data->restype != -3) return data;
  for (const resbuf* r = data->next; r; r = r->next)
    if (r->restype == 1001) return r->next;
  // An entity-form list without an application name counts as no data, just like a null list.
  return nullptr;
}

// The application of the foreign data into out (empty without data or name); false when the
// name cannot be built.
bool foreignApplication(const resbuf* values, const char* name, const char* version, char* out) {
  // True with an empty out means that there is no foreign data to store; collect then passes a
  // null application on. Only a failed name build returns false.
  out[0] = '\0';
  if (!values || !name[0] || !version[0]) return true;
  return mvl_xdata_appidname(name, version, 0, out) != 0;
}

// Texts, application name and reactors are all resolved before the manager is asked to make
// anything, so bad input is refused with no object made. The result name is cleared first and
// stays zero on those failures.
int collect(MvlObjCollectReq* r) {
  r->result[0] = r->result[1] = 0;
  const resbuf* values = foreignValues(r->xdata);
  KvNvObjTextArray types;
  if (!r->owner || !*r->owner || !kvnvObjTexts(r->sort, types) || types.empty()) return 0;
  // Owners and types are parallel arrays, the i-th owner belonging to the i-th type, so the single
  // owner is repeated: three types with owner "mvl" give three times "mvl".
  const KvNvObjTextArray owners(types.size(), r->owner);
  char app[32];
  if (!foreignApplication(values, r->xappl, r->xver, app)) return 0;
  KvNvObjIdArray reactors;
  if (!kvnvObjIdsOfNames(r->reactor, reactors)) return 0;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return 0;
  KvNvObjObject* made = nullptr;
  // The sources of members have a fixed precedence: a named ENT makes a simple object and SS and
  // LASTENT are not looked at; otherwise a named SS wins over LASTENT. The hierarchy goes only to
  // complex objects.
  if (kvnvObjNamed(r->ent)) {
    KvDbObjectId id;
    if (!kvnvObjIdOfName(r->ent, id)) return 0;
    if (mgr->createSimpleObjectFromId(&made, id, owners, types, reactors, app[0] ? app : nullptr, values, r->noSelect,
                                      r->other))
      return 0;
  } else {
    KvNvObjIdArray members;
    bool ok;
    if (kvnvObjNamed(r->ss)) {
      ok = kvnvObjIdsOfSet(r->ss, members);
    } else {
      // This temporary set belongs to this function. Only the ids are needed, so it is freed as
      // soon as they are read, whether or not the reading succeeded.
      kds_name after = {0, 0};
      ok = mvl_collect(r->lastEnt, after, 0) == 1;
      if (ok) {
        ok = kvnvObjIdsOfSet(after, members);
        mvl_ssfree(after);
      }
    }
    // An object needs members: an empty selection makes none.
    if (!ok || members.empty()) return 0;
    if (mgr->createComplexObjectFromIds(&made, members, owners, types, reactors, app[0] ? app : nullptr, values,
                                        r->hierarchy, r->noSelect, r->other))
      return 0;
  }
  // The manager hands back a raw pointer that the caller owns; the handle is deleted on return,
  // while the result carries the entity's name.
  std::unique_ptr<KvNvObjObject> object(made);
  if (!object) return 0;
  return kvdbGetKdsName(r->result, object->objectId()) == Kv::eOk ? 1 : 0;
}

// The steps that can fail come before the caller's list is touched: the marker is linked only once
// it exists, and the data last. A return of 0 therefore leaves the list as it was.
int collectSimple(resbuf* list, const MvlObjCollectReq* r) {
  if (!list) return 0;
  KvNvObjTextArray types;
  if (!kvnvObjTexts(r->sort, types) || types.empty()) return 0;
  // A missing or empty owner falls back to "MVL" here, whereas collect refuses it.
  const char* owner = r->owner && *r->owner ? r->owner : "MVL";
  const KvNvObjTextArray owners(types.size(), owner);
  KvRbChain data;
  if (kvnvObjSimpleObjectData(owners, types, data.out())) return 0;
  // The applications must be known to the drawing before the host creates the entity.
  for (const resbuf* g = data.get(); g; g = g->next)
    if (g->restype == 1001 && kvdbRegApp(g->resval.str) != RTNORM) return 0;
  resbuf* last = list;
  bool section = false;
  // The loop stops on the last node without testing it, hence the extra test after it. In a list
  // whose only or final group is -3, the loop alone would miss the marker and a second one would
  // be added.
  for (; last->next; last = last->next) section = section || last->restype == -3;
  section = section || last->restype == -3;
  if (!section) {
    // Extended data must follow a -3 group. It is added only when the list has none, so that new
    // applications join an existing section.
    resbuf* marker = kvutNewRb(-3);
    if (!marker) return 0;
    last->next = marker;
    last = marker;
  }
  // Ownership of the groups passes to the caller's list; without the release the chain would free
  // them on return and leave the list pointing at freed memory.
  last->next = data.release();
  return 1;
}

// Every change is made on one object handle and written by the single save near the end. The
// setters return 0 for success, so any other value ends the edit through fail.
int edit(MvlObjEditReq* r) {
  KvDbObjectId id;
  if (!kvnvObjIdOfName(r->object, id)) return 0;
  KvNvObjObjectImpl object(id);
  // A failed step leaves the object's data as they were: its pending changes are dropped
  // instead of being saved when the handle goes.
  auto fail = [&object]() {
    object.discardChanges();
    return 0;
  };
  const char* owner = r->owner && *r->owner ? r->owner : "MVL";
  KvNvObjTextArray adds, dels;
  if (!kvnvObjTexts(r->sortAdd, adds) || !kvnvObjTexts(r->sortDel, dels)) return fail();
  // Additions run before removals, so a type named in both lists is added first and then removed.
  for (const std::string& t : adds)
    if (object.addType(owner, t.c_str())) return fail();
  for (const std::string& t : dels)
    if (object.removeType(owner, t.c_str())) return fail();
  // The smallest 16-bit value stands for "not given", which leaves 0 and other negative numbers
  // usable as hierarchies.
  const bool hierarchyGiven = r->hierarchy != INT16_MIN;
  if (hierarchyGiven && object.setHierarchy(r->hierarchy)) return fail();
  // A full replacement comes before the exchange below, so when SS is given with SSADD or SSDEL,
  // the exchange works on the new member list.
  if (kvnvObjNamed(r->ss)) {
    KvNvObjIdArray members;
    if (!kvnvObjIdsOfSet(r->ss, members) || object.setMembers(members)) return fail();
  }
  // Additions and removals go into one call; a side that was not named is passed as an empty
  // array.
  if (kvnvObjNamed(r->ssAdd) || kvnvObjNamed(r->ssDel)) {
    KvNvObjIdArray add, del;
    if ((kvnvObjNamed(r->ssAdd) && !kvnvObjIdsOfSet(r->ssAdd, add)) ||
        (kvnvObjNamed(r->ssDel) && !kvnvObjIdsOfSet(r->ssDel, del)) || object.exchangeMembers(add, del))
      return fail();
  }
  // Null keeps the present reactors; a given list replaces them as a whole.
  if (r->reactor) {
    KvNvObjIdArray reactors;
    if (!kvnvObjIdsOfNames(r->reactor, reactors) || object.setReactors(reactors)) return fail();
  }
  const resbuf* values = foreignValues(r->xdata);
  // Data, name and version must all be present, otherwise the foreign data is left alone. With
  // these tests passed, foreignApplication cannot succeed with an empty name.
  if (values && r->xappl[0] && r->xver[0]) {
    char app[32];
    if (!foreignApplication(values, r->xappl, r->xver, app) || object.setForeignXdata(app, values, r->xflag))
      return fail();
  }
  // Only -1 means unchanged, so 0 is a real value that gets set.
  if (r->newManualEdit != -1 && object.setManualEdit(r->newManualEdit)) return fail();
  if (r->newBehind != -1 && object.setBehind(r->newBehind)) return fail();
  if (object.save()) return fail();
  // The cache is brought up to date only after the save, so a failed edit never reaches it. It
  // keeps records for complex objects only, and only types, owners and hierarchy are held there;
  // member or reactor changes need no update.
  int kind = 0;
  if ((!adds.empty() || !dels.empty() || hierarchyGiven) && object.getKind(kind) == 0 &&
      kind == KVNV_OBJ_KIND_COMPLEX) {
    if (KvNvObjData* cache = currentObjData()) {
      // The results are not tested: the drawing is already saved, so an object without a record
      // does not turn the edit into a failure.
      if (!adds.empty() || !dels.empty()) cache->updateObject(&object, true);
      if (hierarchyGiven) cache->updateObject(&object, false);
    }
  }
  return 1;
}

// The outputs are cleared before anything is checked, so after a failure or an empty search the
// caller finds a null list and a zero set.
int ssgetx(MvlObjSsgetxReq* r) {
  r->list = nullptr;
  r->ss[0] = r->ss[1] = 0;
  if (r->retSS != 0 && r->retSS != 1) return 0;
  KvNvObjTextArray types;
  if (!kvnvObjTexts(r->sort, types)) return 0;
  // Type and owner patterns are both put in upper case, so the case in which the caller writes
  // them makes no difference.
  for (std::string& t : types) t = upper(t.c_str());
  KvNvObjTextArray owners;
  if (r->owner && *r->owner) {
    // An owner without types still selects by owner: it stands once, with any type.
    owners.assign(std::max<size_t>(types.size(), 1), upper(r->owner));
  }
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return 0;
  KvNvObjObjectArray* found = nullptr;
  // Only the four defined group bits are passed on; a value of 0x13, for example, becomes 3.
  const int rc = mgr->collectObjects(&found, &owners, &types, r->hierarchy, r->group & 0xF);
  std::unique_ptr<KvNvObjObjectArray> objects(found);
  if (rc) return 0;
  KvNvObjIdArray ids;
  // The array may be null, since it is made only when there is a hit.
  if (objects) objects->appendIds(ids);
  // A selection set cannot hold erased entities: the erased carriers of complex objects found
  // through the cache stay out of it instead of failing the whole selection.
  if (r->retSS) ids.erase(std::remove_if(ids.begin(), ids.end(), [](KvDbObjectId id) { return id.isErased(); }), ids.end());
  // Finding nothing is a success: 1 is returned with both outputs still empty.
  if (ids.empty()) return 1;
  const bool ok = r->retSS ? kvnvObjSetOfIds(ids, r->ss) : kvnvObjNamesOfIds(ids, &r->list);
  return ok ? 1 : 0;
}

// A return of 1 does not prove that an object was found. The caller must look at the result, which
// stays zero when nothing matches.
int ref(MvlObjRefReq* r) {
  r->result[0] = r->result[1] = 0;
  KvDbObjectId id;
  if (!kvnvObjIdOfName(r->ent, id)) return 0;
  if (id.isErased()) return -8;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return 0;
  KvNvObjObject* found = nullptr;
  // Null owner and sort are passed as empty texts.
  const int rc = mgr->findObjectOfEntity(&found, id, r->owner ? r->owner : "", r->sort ? r->sort : "", r->hierarchy, 3);
  std::unique_ptr<KvNvObjObject> object(found);
  if (rc == KVNV_OBJ_NO_MATCH) return 1;
  if (rc || !object) return 0;
  return kvdbGetKdsName(r->result, object->objectId()) == Kv::eOk ? 1 : 0;
}

// The first 1001 group decides the way: with extended data in the list the kind is judged from
// that data, otherwise from the object stored under the name.
int isObj(const resbuf* list, const kds_name name) {
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return 0;
  const resbuf* data = list;
  while (data && data->restype != 1001) data = data->next;
  KvNvObjObject* made = nullptr;
  if (data) {
    // A given name takes precedence; without one the entity name comes from the list's -1 group.
    // If neither is there, the answer is -8.
    kds_name own = {name[0], name[1]};
    if (!kvnvObjNamed(own)) {
      const resbuf* minus1 = list;
      while (minus1 && minus1->restype != -1) minus1 = minus1->next;
      if (!minus1) return -8;
      own[0] = minus1->resval.name[0];
      own[1] = minus1->resval.name[1];
    }
    KvDbObjectId id;
    if (!kvnvObjIdOfName(own, id) || mgr->getObjectFromXdata(&made, id, data)) return 0;
  } else {
    // Without extended data the list is not used any further, so a name is required.
    if (!kvnvObjNamed(name)) return -8;
    KvDbObjectId id;
    if (!kvnvObjIdOfName(name, id) || mgr->getObject(&made, id)) return 0;
  }
  std::unique_ptr<KvNvObjObject> object(made);
  int kind = 0;
  if (!object || object->getKind(kind)) return 0;
  switch (kind) {
    case KVNV_OBJ_KIND_NONE: return -2;
    case KVNV_OBJ_KIND_SIMPLE: return -3;
    case KVNV_OBJ_KIND_EXTENSION: return -6;
    // Only for complex objects is erasure told apart: an erased one gives -7, a live one -4.
    case KVNV_OBJ_KIND_COMPLEX: {
      bool erased = false;
      if (object->isErased(erased)) return 0;
      return erased ? -7 : -4;
    }
    default: return 0;
  }
}

int check(MvlObjChkReq* r) {
  r->code = 0;
  // The member id stays null when no entity is named and is passed to the check like that.
  KvDbObjectId id, member;
  if (!kvnvObjIdOfName(r->object, id)) return 0;
  if (kvnvObjNamed(r->ent) && !kvnvObjIdOfName(r->ent, member)) return 0;
  // Three of the test letters are translated into the object's own mode bits. The default 0x3F
  // gives 1 + 2 + 4 = 7, and M with L (0x22) gives 1 + 4 = 5; G, R and A have no effect on the
  // mode.
  int16_t mode = 0;
  if (r->test & MVL_OBJCHK_M) mode |= 1;
  if (r->test & MVL_OBJCHK_O) mode |= 2;
  if (r->test & MVL_OBJCHK_L) mode |= 4;
  KvNvObjObjectImpl object(id);
  const int rc = object.check(member, mode);
  if (rc == 0) return 1;
  switch (rc) {
    case KVNV_OBJ_NOT_A_MEMBER: r->code = 0x4000; break;
    case KVNV_OBJ_MYREF_MISMATCH: r->code = 0x1012; break;
    case KVNV_OBJ_NOT_CACHED: r->code = 0x1008; break;
    // A reason without a code of its own is reported as 0x0800, so -1 always comes with a non-zero
    // code. A return of 0 leaves the code at 0.
    default: r->code = 0x0800; break;
  }
  return -1;
}

// ---- complex objects and their extension chains ----

// The value after a key of the group at bracket depth 1.
const resbuf* keyValue(resbuf* group, const char* key) {
  // The result points into the group and lives only as long as it does. It is null when the key is
  // missing or is the last group.
  const resbuf* k = mvl_xd_find_key(group, key);
  return k ? k->next : nullptr;
}

bool isPoint(const KvDbEntity* e) { return KvDbPoint::cast(e) != nullptr; }

// The id named by the NEXT key of the entity's member list; null when there is none.
KvDbObjectId nextExtension(const KvDbEntity* e) {
  KvRbChain lis(e->xData(kvnvObjMemberListApp()));
  const resbuf* v = keyValue(lis.get(), "NEXT");
  // Only a handle group (1005) counts as a link; anything else after the key ends the chain.
  if (!v || v->restype != 1005) return KvDbObjectId();
  return kvnvObjIdOfHandle(e->database(), v->resval.str);
}

bool hasData(const KvDbEntity* e, const char* app) {
  KvRbChain data(e->xData(app));
  return data.get() != nullptr;
}

// Follows the NEXT links from the carrier. If A leads to B and B to C, then B and C are appended,
// but not A. A link that cannot be followed ends the walk with true and the ids gathered so far;
// false is only for a start entity that is no carrier.
bool extensionChain(const KvDbEntity* entity, KvNvObjIdArray& ids) {
  if (!entity || !isPoint(entity) || !hasData(entity, kvnvObjDefinitionApp()) ||
      !hasData(entity, kvnvObjMemberListApp()))
    return false;
  // The carrier is entered at the start, so that a chain leading back to it stops: A, B, A yields
  // only B.
  KvNvObjIdArray seen{entity->objectId()};
  for (KvDbObjectId next = nextExtension(entity); !next.isNull();) {
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;  // a loop in damaged data
    seen.push_back(next);
    KvDbPoint* p = nullptr;
    if (kvdbOpenObject(p, next, KvDb::kForRead, true) != Kv::eOk) break;
    const bool listed = hasData(p, kvnvObjMemberListApp());
    // The next link is read while the point is still open, because p must not be used after the
    // close.
    const KvDbObjectId after = listed ? nextExtension(p) : KvDbObjectId();
    p->close();
    if (!listed) break;
    // The caller's array may already hold ids, so it is tested apart from seen. If B is there
    // beforehand it is not added twice, but the walk still goes on to C.
    if (std::find(ids.begin(), ids.end(), next) == ids.end()) ids.push_back(next);
    next = after;
  }
  return true;
}

// The complex object of a POINT carrier entity; null for anything else.
std::unique_ptr<KvNvObjObject> complexOfPoint(KvDbObjectId id) {
  // Opening as KvDbPoint serves as the type test. The point is closed at once, before the manager
  // reads the object.
  KvDbPoint* p = nullptr;
  if (id.isNull() || kvdbOpenObject(p, id, KvDb::kForRead, true) != Kv::eOk) return nullptr;
  p->close();
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjObject* made = nullptr;
  if (!mgr || mgr->getObject(&made, id)) return nullptr;
  std::unique_ptr<KvNvObjObject> object(made);
  int kind = 0;
  if (!object || object->getKind(kind) || kind != KVNV_OBJ_KIND_COMPLEX) return nullptr;
  return object;
}

// The carrier entity among the back references of the extension's members whose chain holds it.
KvDbObjectId holderOf(const KvDbEntity* extension) {
  KvDbDatabase* db = extension->database();
  KvRbChain lis(extension->xData(kvnvObjMemberListApp()));
  const resbuf* v = keyValue(lis.get(), "ENT");
  KvMeDbAccess access(db, 1, 0);
  // The members are the unbroken run of handle groups after the ENT key; the first group of
  // another type ends it.
  for (; v && v->restype == 1005; v = v->next) {
    // Empty handles and "0" name no entity and are passed over.
    if (!v->resval.str || !std::strcmp(v->resval.str, "0")) continue;
    KvDbEntity* member = nullptr;
    if (access.openEntity(member, kvnvObjIdOfHandle(db, v->resval.str), KvDb::kForRead, true) != Kv::eOk) continue;
    KvRbChain refs(member->xData(kvnvObjBackReferenceApp()));
    member->close();
    for (const resbuf* r = refs.get(); r; r = r->next) {
      if (r->restype != 1005) continue;
      const KvDbObjectId carrier = kvnvObjIdOfHandle(db, r->resval.str);
      KvDbEntity* c = nullptr;
      if (carrier.isNull() || access.openEntity(c, carrier, KvDb::kForRead, true) != Kv::eOk) continue;
      // A new array for each candidate is essential: extensionChain appends, so ids from an
      // earlier carrier would otherwise make a wrong one match.
      KvNvObjIdArray chain;
      const bool ok = extensionChain(c, chain);
      c->close();
      if (ok && std::find(chain.begin(), chain.end(), extension->objectId()) != chain.end()) return carrier;
    }
  }
  return KvDbObjectId();
}

// Keeps exceptions from leaving the exported functions, some of which have C linkage, and turns
// them into the given failure value. That value takes its type from f, so a plain 0 fits.
template <class F>
auto guarded(F f, decltype(f()) failed) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return failed;
  }
}

}  // namespace

int mvl_objcollect(MvlObjCollectReq* request) {
  return request ? guarded([&] { return collect(request); }, 0) : 0;
}

int mvl_objcollect_simple(resbuf* entityList, const MvlObjCollectReq* request) {
  return request ? guarded([&] { return collectSimple(entityList, request); }, 0) : 0;
}

int mvl_objedit(MvlObjEditReq* request) { return request ? guarded([&] { return edit(request); }, 0) : 0; }

int mvl_objssgetx(MvlObjSsgetxReq* request) { return request ? guarded([&] { return ssgetx(request); }, 0) : 0; }

int mvl_objref(MvlObjRefReq* request) { return request ? guarded([&] { return ref(request); }, 0) : 0; }

int mvl_obj_isobj(const resbuf* entityList, const kds_name name) {
  // isObj reads both parts of the name without testing the pointer, so a null name is replaced by
  // a zero one, which counts as not named.
  static const kds_name none = {0, 0};
  return guarded([&] { return isObj(entityList, name ? name : none); }, 0);
}

int mvl_objchk(MvlObjChkReq* request) { return request ? guarded([&] { return check(request); }, 0) : 0; }

bool mvl_obj_isComplexObject(KvDbObjectId id, bool acceptErased) {
  return guarded(
      [&] {
        std::unique_ptr<KvNvObjObject> object = complexOfPoint(id);
        bool erased = false;
        return object && object->isErased(erased) == 0 && (acceptErased || !erased);
      },
      false);
}

// An exploded complex object is recognised by an erased carrier whose data still read as complex.
bool mvl_obj_isExdplodedComplexObject(KvDbObjectId id) {
  return guarded(
      [&] {
        std::unique_ptr<KvNvObjObject> object = complexOfPoint(id);
        bool erased = false;
        return object && object->isErased(erased) == 0 && erased;
      },
      false);
}

bool mvl_obj_explodeIfComplexObject(KvDbObjectId id, bool removeBackReferences) {
  return guarded(
      [&] {
        std::unique_ptr<KvNvObjObject> object = complexOfPoint(id);
        // Anything that is not a complex object on a POINT gives false and is left unchanged; so
        // does a dissolve that reports an error.
        return object && object->dissolve(removeBackReferences) == 0;
      },
      false);
}

bool mvl_obj_getExtensionObjects(const KvDbEntity* entity, KvNvObjIdArray& ids) {
  return guarded([&] { return extensionChain(entity, ids); }, false);
}

bool mvl_obj_hasExtensionObjects(const KvDbEntity* entity, KvDbObjectId id) {
  return guarded(
      [&] {
        // The array starts empty, so only ids of this chain can match. The carrier's own id is not
        // part of its chain and gives false.
        KvNvObjIdArray chain;
        return extensionChain(entity, chain) && std::find(chain.begin(), chain.end(), id) != chain.end();
      },
      false);
}

bool mvl_obj_isExtensionObject(const KvDbEntity* entity, KvDbObjectId* holder) {
  return guarded(
      [&] {
        // Cleared before the tests, so the holder is null after a false answer too.
        if (holder) *holder = KvDbObjectId();
        if (!entity || !isPoint(entity) || !hasData(entity, kvnvObjMemberListApp()) ||
            hasData(entity, kvnvObjDefinitionApp()))
          return false;
        // The search opens many entities and is therefore run only when the caller wants the
        // holder. The answer stays true when none is found, so the holder must be tested for null.
        if (holder) *holder = holderOf(entity);
        return true;
      },
      false);
}
