// Entity access: lists, the drawing walk, collectors, changes on locked layers, making entities,
// type codes, handles, ids and coordinate conversion.
#include "korvm/base/entity_access.h"

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/base/locked_layer.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

// Wraps the host's entity calls so that callers get small status numbers, lists with flat 2D
// points and changes that also work on locked layers. Walks, collectors and the search for the
// last entity are all built on mvl_entnext, whose -1 separates a normal end from a failure. Modify
// and delete try the host first and go through MvlLayerUnlock only after a refusal. Objects opened
// here must be closed again before the function returns, and a name that is null or two zero words
// counts as no entity, which is what this first helper tests.
bool isZero(const kds_name name) { return !name || (name[0] == 0 && name[1] == 0); }

void clearName(kds_name name) {
  if (name) name[0] = name[1] = 0;
}

void copyName(kds_name to, const kds_name from) {
  to[0] = from[0];
  to[1] = from[1];
}

// Folds a missing group and an empty text pointer into null, so callers need one test. Use it only
// on groups that hold text, since it reads the str member of the value.
const char* textOf(const resbuf* rb) { return rb && rb->resval.str ? rb->resval.str : nullptr; }

// The layer name of an entity's list (group 8); a list without it gives null.
std::string layerOf(const kds_name name, bool* hasList, bool* hasLayer) {
  KvRbChain list(kvdbEntGet(name));
  *hasList = static_cast<bool>(list);
  const char* layer = textOf(mvl_entassoc(8, list.get()));
  *hasLayer = layer != nullptr;
  // Returned as a copy, because the text belongs to the list and the chain releases that on
  // return.
  return layer ? layer : "";
}

// On success the caller must close obj; on failure obj is null and there is nothing to close.
bool openForRead(KvDbObject*& obj, const kds_name name, bool openErased) {
  obj = nullptr;
  KvDbObjectId id;
  if (isZero(name) || kvdbGetObjectId(id, name) != Kv::eOk) return false;
  return kvdbOpenKvDbObject(obj, id, KvDb::kForRead, openErased) == Kv::eOk;
}

// Entity last made by the host may be followed unseen: the dimension manager's objects and the
// associative hatches of the module's hatching layers.
bool hidesFollowers(const kds_name name) {
  // Opened even when erased, so an erased last entity is judged by the same tests.
  KvDbObject* obj = nullptr;
  if (!openForRead(obj, name, true)) return false;
  bool hides = std::strncmp(obj->isA()->name(), "KvDm", 4) == 0;
  if (!hides && std::strcmp(obj->dxfName(), "HATCH") == 0)
    if (auto* ent = KvDbEntity::cast(obj)) {
      std::string layer = ent->layer();
      // The pattern below is in capitals, so the copy of the layer name is raised to capitals
      // before the match.
      mvl_strupr(layer.data());
      hides = kvutWcMatch(layer.c_str(), "KNV_*_HATCH") == RTNORM;
    }
  obj->close();
  return hides;
}

// An invisible, erased point in the current space: the marker after which new entities come.
bool makeMarker(kds_name name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return false;
  resbuf cvport{};
  // CVPORT 1 means paper space. If the variable cannot be read, the marker goes to model space.
  bool paper = kvedGetVar("CVPORT", &cvport) == RTNORM && cvport.restype == RTSHORT && cvport.resval.i16 == 1;
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, paper ? db->paperSpaceId() : db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk)
    return false;
  auto* point = new KvDbPoint(KvGePoint3d(0, 0, 0));
  point->setDatabaseDefaults(db);
  KvDbObjectId id;
  Kv::ErrorStatus es = space->appendKvDbEntity(id, point);
  space->close();
  if (es != Kv::eOk) {
    // A point the block did not accept still belongs to this function and is deleted. Once
    // appended it belongs to the database and may only be closed.
    delete point;
    return false;
  }
  bool ok = point->setVisibility(KvDb::kInvisible) == Kv::eOk && point->erase(true) == Kv::eOk;
  point->close();
  return ok && kvdbGetKdsName(name, id) == Kv::eOk;
}

// Codes start at 1 because 0 is the answer for a type that is not in the table.
const struct {
  const char* name;
  int code;
} kTypeCodes[] = {{"ARC", 1},      {"CIRCLE", 2}, {"LINE", 3},    {"POLYLINE", 4}, {"XLINE", 5},
                  {"RAY", 6},      {"POINT", 7},  {"SOLID", 8},   {"ELLIPSE", 9},  {"TRACE", 10},
                  {"3DFACE", 11},  {"VIEWPORT", 12}, {"LWPOLYLINE", 13}};

// The erased attributes of a block reference, un-erased for the moment.
std::vector<KvDbObjectId> unEraseAttributes(KvDbObjectId refId) {
  std::vector<KvDbObjectId> out;
  std::vector<KvDbObjectId> subs;
  {
    // Anything that is not a block reference gives an empty result, so callers may pass any
    // entity. The inner block ends the read access before the attributes are opened for write.
    KvDbObjectPointer<KvDbBlockReference> ref(refId, KvDb::kForRead, true);
    if (!ref) return out;
    subs = ref->subEntityIds();
  }
  for (const KvDbObjectId& a : subs) {
    if (!a.isErased()) continue;
    KvDbObject* attr = nullptr;
    if (kvdbOpenKvDbObject(attr, a, KvDb::kForWrite, true) != Kv::eOk) continue;
    // Only attributes that were really un-erased are noted, so eraseAgain never erases one that
    // was live before.
    if (KvDbAttribute::cast(attr) && attr->erase(false) == Kv::eOk) out.push_back(a);
    attr->close();
  }
  return out;
}

void eraseAgain(const std::vector<KvDbObjectId>& ids) {
  for (const KvDbObjectId& a : ids) {
    KvDbObject* attr = nullptr;
    if (kvdbOpenKvDbObject(attr, a, KvDb::kForWrite, true) != Kv::eOk) continue;
    attr->erase(true);
    attr->close();
  }
}

// Erases a dictionary and the objects it holds.
void eraseDictionary(KvDbObjectId id) {
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, id, KvDb::kForWrite) != Kv::eOk) return;
  for (const auto& entry : dict->entries()) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, entry.second, KvDb::kForWrite) != Kv::eOk) continue;
    if (!obj->isErased()) obj->erase(true);
    obj->close();
  }
  dict->erase(true);
  dict->close();
}

}  // namespace

extern "C" {

resbuf* mvl_entget(const kds_name name) {
  // The host reads an erased entity's list as well; to the module, as to a script's entget, an
  // erased entity cannot be read.
  KvDbObjectId id;
  // A name that does not resolve is not refused here; it goes on to the host's own reading.
  if (name && kvdbGetObjectId(id, name) == Kv::eOk && id.isErased()) return nullptr;
  return mvl_entget_erased(name);
}

resbuf* mvl_entget_erased(const kds_name name) {
  resbuf* list = kvdbEntGet(name);
  const char* type = textOf(mvl_entassoc(0, list));
  if (!type) return list;
  bool lw = std::strcmp(type, "LWPOLYLINE") == 0;
  bool hatch = std::strcmp(type, "HATCH") == 0;
  bool firstTen = true;
  for (resbuf* rb = list; rb && (lw || hatch); rb = rb->next) {
    // Extended data starts at -3, and its groups must stay as they are.
    if (rb->restype == -3) break;
    if (rb->restype == 10) {
      // The first group 10 of a HATCH carries the elevation in Z and is kept. Points (0,0,5) and
      // (3,4,7) become (0,0,5) and (3,4,0) in a HATCH, but (0,0,0) and (3,4,0) in an LWPOLYLINE.
      if (lw || !firstTen) rb->resval.point[2] = 0.0;
      firstTen = false;
    } else if (rb->restype == 11 && hatch) {
      rb->resval.point[2] = 0.0;
    }
  }
  return list;
}

int mvl_entnext(const kds_name name, kds_name next) {
  if (kvdbEntNext(name, next) == RTNORM) return 1;
  // Read straight after the failed call, before another host call can replace the number.
  int err = kvdbGetErrno();
  return err == KVDB_ERRNO_END_OF_ENTITIES || err == KVDB_ERRNO_END_OF_BLOCK ? -1 : 0;
}

int mvl_last(kds_name name) {
  if (!name) return 0;
  if (kvdbEntLast(name) != RTNORM) {
    clearName(name);
    return kvdbGetErrno() == KVDB_ERRNO_NO_LAST_ENTITY ? 10 : 0;
  }
  // On success makeMarker has overwritten name, so the walk below starts from the marker and not
  // from the host's last entity.
  if (hidesFollowers(name) && !makeMarker(name)) return 0;
  for (;;) {
    kds_name next = {0, 0};
    int r = mvl_entnext(name, next);
    if (r == -1) return 1;
    if (r != 1) return 0;
    // name moves on only after a further entity was found, so at the end it still holds the last
    // one.
    copyName(name, next);
  }
}

int mvl_collect(const kds_name start, kds_name ss, int useGivenSet) {
  MvlNeighbourServices& services = mvl_neighbour_services();
  // Both services are checked before a set is made, since a failure halfway needs ssfree to
  // release it. ssenlist may be absent.
  if (!ss || !services.ssadd || !services.ssfree) return 0;
  if (!useGivenSet) {
    if (kvedSSAdd(nullptr, nullptr, ss) != RTNORM) return 0;
    if (services.ssenlist && !services.ssenlist(ss)) {
      kvedSSFree(ss);
      clearName(ss);
      return 0;
    }
  }
  // A set made here is freed and its name zeroed; a set the caller gave keeps the entities added
  // so far.
  auto fail = [&]() {
    if (!useGivenSet) {
      services.ssfree(ss);
      clearName(ss);
    }
    return 0;
  };
  kds_name cur = {0, 0};
  if (!isZero(start)) copyName(cur, start);
  for (;;) {
    kds_name next = {0, 0};
    // A zero start is passed as null, which makes the host begin with the first entity of the
    // drawing.
    int r = mvl_entnext(isZero(cur) ? nullptr : cur, next);
    if (r == -1) return 1;
    if (r != 1 || !services.ssadd(ss, next, -RTENAME)) return fail();
    copyName(cur, next);
  }
}

int mvl_collect2(const kds_name start, resbuf** list) {
  if (!list) return 0;
  *list = nullptr;
  KvRbChain names;
  KvRbAppender out(names);
  kds_name cur = {0, 0};
  if (!isZero(start)) copyName(cur, start);
  for (;;) {
    kds_name next = {0, 0};
    int r = mvl_entnext(isZero(cur) ? nullptr : cur, next);
    if (r == -1) break;
    resbuf* rb = r == 1 ? out.add(RTENAME) : nullptr;
    // Reached when the walk fails or no node can be made. The local chain releases the names
    // gathered so far, and the caller's list stays null.
    if (!rb) return 0;
    copyName(rb->resval.name, next);
    copyName(cur, next);
  }
  *list = names.release();
  return 1;
}

int mvl_entmod(const resbuf* list) {
  int status = kvdbEntMod(list);
  if (status == RTNORM) return RTNORM;
  int16_t err = mvl_errno();
  if (err == -1) return status;
  if (err == KVDB_ERRNO_SEQEND || err == KVDB_ERRNO_VIEWPORT) return RTNORM;
  if (err != KVDB_ERRNO_LOCKED_LAYER && err != KVDB_ERRNO_LOCKED_LAYER_ERASE) return status;
  const resbuf* nameRb = mvl_entassoc(-1, const_cast<resbuf*>(list));
  if (!nameRb) return status;
  bool hasList = false, hasLayer = false;
  // The layer is read from the entity in the drawing, not from the given list. If the list moves
  // an entity from locked layer A to layer B, its group 8 says B, but A is the layer to unlock.
  std::string layer = layerOf(nameRb->resval.name, &hasList, &hasLayer);
  MvlLayerUnlock lock;
  if (!hasLayer || !lock.unlock(layer.c_str())) return status;
  status = kvdbEntMod(list);
  // The layer is locked again whether or not the second attempt worked, and a failure to do so
  // outranks the entity's own status.
  return lock.relock() ? status : RTERROR;
}

int mvl_entdel(const kds_name name) {
  int status = kvdbEntDel(name);
  MvlLayerUnlock lock;
  // Any failure leads to a second attempt, without asking ERRNO for the cause. The layer comes
  // from the entity's list, and a list without group 8 ends the call with the first status.
  if (status != RTNORM) {
    bool hasList = false, hasLayer = false;
    std::string layer = layerOf(name, &hasList, &hasLayer);
    if (hasList && !hasLayer) return status;
    // Without a list the entity is taken to be on layer "0".
    if (!lock.unlock(hasList ? layer.c_str() : "0")) return status;
    status = kvdbEntDel(name);
  }
  if (KvApDocument* doc = kvDocManagerPtr()->curDocument()) {
    KvTransactionManager* tm = doc->transactionManager();
    // With a transaction active, the graphics are queued and flushed now, so that the change shows
    // before the transaction ends.
    if (tm->numActiveTransactions() > 0) {
      tm->queueForGraphicsFlush();
      tm->flushGraphics();
    }
  }
  return lock.relock() ? status : RTERROR;
}

int mvl_make(resbuf* list) {
  if (!list) return 0;
  // The type first.
  if (list->restype != 0)
    if (resbuf* type = mvl_entassoc(0, list)) {
      // Only the contents of the two nodes change places; the links stay. A list of groups 8, 62,
      // 0 becomes 0, 62, 8.
      std::swap(list->restype, type->restype);
      std::swap(list->resval, type->resval);
    }
  list = mvl_delsupfldxf(list);
  // Looked up again because mvl_delsupfldxf may have taken nodes out of the list.
  const char* type = textOf(mvl_entassoc(0, list));
  if (type && (std::strcmp(type, "LINE") == 0 || std::strcmp(type, "ARC") == 0) && mvl_entassoc(91, list)) {
    const int codes[] = {90, 91};
    list = mvl_assolis_del(list, codes, 2);
  }
  // Linetype and colour by layer where the list leaves them out, before the extended data.
  resbuf* last = list;
  while (last->next && last->next->restype != -3) last = last->next;
  // Each new group goes in directly after the same node, so the one added second stands first. If
  // both are missing, the list ends with 6, 62 and then the extended data.
  for (int code : {62, 6}) {
    if (mvl_entassoc(code, list)) continue;
    resbuf* rb = code == 6 ? kvutBuildList(6, "BYLAYER", RTNONE) : kvutBuildList(62, 256, RTNONE);
    if (!rb) return 0;
    rb->next = last->next;
    last->next = rb;
  }
  // The extension dictionary: a copy of its own (an erased one gives a new empty one).
  KvDbObjectId madeDict;
  for (resbuf* rb = list; rb && rb->restype != -3; rb = rb->next) {
    if (rb->restype != 102 || !rb->resval.str || std::strcmp(rb->resval.str, "{KORV_XDICTIONARY") != 0) continue;
    resbuf* ref = rb->next;
    // Without a dictionary reference after the opening group, the list goes to the host as it is.
    if (!ref || ref->restype != 360) break;
    KvDbObjectId dictId = KvDbObjectId::fromOldId(ref->resval.name[0]);
    KvDbDictionary* dict = nullptr;
    Kv::ErrorStatus es = kvdbOpenObject(dict, dictId, KvDb::kForRead);
    KvDbObjectId newId;
    if (es == Kv::eWasErased) {
      KvDbDatabase* db = kvdbWorkingDatabase();
      auto* fresh = new KvDbDictionary;
      fresh->setTreatElementsAsHard(true);
      if (!db || db->addKvDbObject(newId, fresh) != Kv::eOk) {
        delete fresh;
        return 0;
      }
      fresh->close();
    } else if (es == Kv::eOk) {
      // Opened only to learn whether it exists or is erased, and closed before the copy is made
      // from its id.
      dict->close();
      if (!mvl_clone_xdict(dictId, &newId)) return 0;
    } else {
      return 0;
    }
    // The list now names the new dictionary, so the source entity keeps its own and the two do not
    // share one.
    ref->resval.name[0] = newId.asOldId();
    ref->resval.name[1] = 0;
    madeDict = newId;
    break;
  }
  int status = kvdbEntMake(list);
  if (status != RTNORM && status != RTKWORD) {
    // The copy of the dictionary found no entity: it goes, with its entries.
    if (!madeDict.isNull() && madeDict.stub()->owner.isNull()) eraseDictionary(madeDict);
    return status == RTREJ ? RTREJ : 0;
  }
  // In-place reference editing: what is made joins the work set.
  if (KvApDocument* doc = kvDocManagerPtr()->curDocument())
    if (KvDbLongTransaction* lt = kvapLongTransactionManager()->currentLongTransactionFor(doc)) {
      kds_name last = {0, 0};
      KvDbObjectId id;
      // The work set is asked first, so an entity already in it is not added twice.
      if (kvdbEntLast(last) == RTNORM && kvdbGetObjectId(id, last) == Kv::eOk && !lt->workSetHas(id))
        lt->addToWorkSet(id);
    }
  return 1;
}

int mvl_ele_is_erased(const kds_name name, int* erased) {
  KvDbObject* obj = nullptr;
  if (!erased || !openForRead(obj, name, true)) return 0;
  *erased = obj->isErased() ? 1 : 0;
  obj->close();
  return 1;
}

int mvl_ele_GetHandle(MvlHandleRequest* request) {
  if (!request) return 0;
  // Both results are cleared first, so a call that fails early leaves no stale pointer for the
  // caller to free.
  request->handle = nullptr;
  request->className = nullptr;
  KvDbObject* obj = nullptr;
  if (!openForRead(obj, request->name, true)) return 0;
  request->handle = mvl_strdup(obj->objectHandle().text().c_str());
  request->className = mvl_strdup(obj->isA()->name());
  obj->close();
  // The caller gets both texts or neither: if one copy failed, the other is released here.
  if (!request->handle || !request->className) {
    mvl_free(request->handle);
    mvl_free(request->className);
    request->handle = request->className = nullptr;
    return 0;
  }
  return 1;
}

int mvl_s2etype2(const char* typeName) {
  if (!typeName) return 0;
  for (const auto& t : kTypeCodes)
    if (std::strcmp(typeName, t.name) == 0) return t.code;
  return 0;
}

int mvl_s2etype(const char* typeName) {
  int code = mvl_s2etype2(typeName);
  // POINT and SOLID come out like an unknown type, while ELLIPSE, for example, keeps its 9.
  return code == 7 || code == 8 ? 0 : code;
}

int mvl_etype(const resbuf* list) { return mvl_s2etype(textOf(mvl_entassoc(0, const_cast<resbuf*>(list)))); }

int mvl_etype2(const resbuf* list) { return mvl_s2etype2(textOf(mvl_entassoc(0, const_cast<resbuf*>(list)))); }

int mvl_is_mesh(MvlPolylineFlags* record) {
  if (!record) return 0;
  const resbuf* flags = mvl_entassoc(70, record->list);
  // A missing group 70 counts as 0. With 9, closed is 1, is3d is 8 and the answer is 0; with 17,
  // closed is 1, is3d is 0 and the answer is 1. Test is3d for non-zero, not for 1.
  int16_t f = flags ? flags->resval.i16 : 0;
  record->closed = f & 1;
  record->is3d = static_cast<int16_t>(f & 8);
  return (f & (16 | 64)) ? 1 : 0;
}

int mvl_newlname(char** layerName, resbuf* list) {
  if (!layerName || !*layerName) return 0;
  const char* type = textOf(mvl_entassoc(0, list));
  resbuf* layer = mvl_entassoc(8, list);
  if (!type || !layer) return 0;
  // On this route the text stays with the caller and the cell is not cleared. On the other route
  // the list owns the text, even when the host then refuses the change.
  if (std::strcmp(type, "POLYLINE") == 0 || std::strcmp(type, "INSERT") == 0) {
    const resbuf* name = mvl_entassoc(-1, list);
    if (!name) return 0;
    return kvedCommand(RTSTR, "_.CHPROP", RTENAME, name->resval.name, RTSTR, "", RTSTR, "_LA", RTSTR, *layerName,
                       RTSTR, "", RTNONE) == RTNORM
               ? 1
               : 0;
  }
  // The old text is freed before the new one takes its place. The new text must come from the same
  // heap, because it is now released with the list.
  mvl_free(layer->resval.str);
  layer->resval.str = *layerName;
  *layerName = nullptr;
  return kvdbEntMod(list) == RTNORM ? 1 : 0;
}

// Code 1 stands for the user system and 0 for the world. The 0 passed after them converts a
// position, not a displacement, so the origin of the user system counts.
int mvl_ucs2wcs(double* out, const double* point) {
  resbuf from{}, to{};
  from.restype = to.restype = RTSHORT;
  from.resval.i16 = 1;
  to.resval.i16 = 0;
  return kvedTrans(point, &from, &to, 0, out) == RTNORM ? 1 : 0;
}

int mvl_wcs2ucs(double* out, const double* point) {
  resbuf from{}, to{};
  from.restype = to.restype = RTSHORT;
  from.resval.i16 = 0;
  to.resval.i16 = 1;
  return kvedTrans(point, &from, &to, 0, out) == RTNORM ? 1 : 0;
}

int16_t mvl_errno(void) {
  resbuf rb{};
  if (kvedGetVar("ERRNO", &rb) != RTNORM || rb.restype != RTSHORT) return -1;
  return rb.resval.i16;
}

int mvl_swapid(const kds_name first, const kds_name second, int swapXdata, int swapExtDict) {
  KvDbObjectId a, b;
  if (isZero(first) || isZero(second) || kvdbGetObjectId(a, first) != Kv::eOk ||
      kvdbGetObjectId(b, second) != Kv::eOk || !a.isResident() || !b.isResident())
    return 0;
  // Erased attributes of both references are brought back before the exchange, so that they take
  // part in it.
  std::vector<KvDbObjectId> attributes = unEraseAttributes(a);
  std::vector<KvDbObjectId> more = unEraseAttributes(b);
  attributes.insert(attributes.end(), more.begin(), more.end());
  // The first entity must take the exchange; one that cannot be opened for write keeps its id
  // and the call fails.
  KvDbObject* obj = nullptr;
  bool swapped = false;
  if (kvdbOpenKvDbObject(obj, a, KvDb::kForWrite) == Kv::eOk) {
    swapped = obj->swapIdWith(b, swapXdata != 0, swapExtDict != 0) == Kv::eOk;
    // The write access is given up before the entity is redrawn, as the redraw has to read it.
    obj->downgradeOpen();
    kvdbEntUpd(first);
    obj->close();
  }
  // Runs after a failed exchange too, otherwise attributes that were erased before the call would
  // stay visible in the drawing.
  eraseAgain(attributes);
  return swapped ? 1 : 0;
}

int mvl_setvis(const kds_name name, int visible) {
  KvDbObjectId id;
  if (isZero(name) || kvdbGetObjectId(id, name) != Kv::eOk) return 0;
  KvDbEntity* ent = nullptr;
  if (kvdbOpenObject(ent, id, KvDb::kForWrite) != Kv::eOk) return 0;
  // Any value but 0 means visible. The status is kept so that the entity is closed on failure as
  // well.
  Kv::ErrorStatus es = ent->setVisibility(visible == 0 ? KvDb::kInvisible : KvDb::kVisible);
  ent->close();
  return es == Kv::eOk ? 1 : 0;
}

}  // extern "C"
