// The object manager and the object-type handlers.
#include "korvm/objects/obj_manager.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/selection.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_backrefs.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kvme_services.h"
#include "kvme/kvme_sysvar_manager.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "zor/zor_selection.h"

namespace {

// The manager in use. The constructor points this at the new object, mvl_obj_getobjectmgr creates
// a manager when it is null, and the destructor clears it only when it still names the manager
// being destroyed.
KvNvObjMgrImpl* s_manager = nullptr;
// Goes true when a manager is destroyed and is not reset when another is created, so it tells that
// a teardown has happened, not that there is no manager now.
bool s_destroyed = false;

// Null gives an empty string. The cast to unsigned char is needed because toupper is undefined for
// negative char values other than EOF.
std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Stores the new value in the out cell, deleting what it held before.
template <class T>
void store(T** out, T* value) {
  // The cell must hold null or an object that may be deleted, so callers have to initialise it
  // before the call. Storing the pointer it already holds leaves the object alive.
  if (*out && *out != value) delete *out;
  *out = value;
}

// A new object made by create (given the new handle) into *out, null when that fails. The
// creation's own code, so that the caller learns why nothing was made.
template <class Create>
int created(KvNvObjObject** out, Create create) {
  auto* h = new (std::nothrow) KvNvObjObjectImpl();
  // When the allocation fails, create is not run and the memory code is returned. On any failure
  // the old object in *out is still deleted, because null is stored over it.
  const int rc = h ? create(*h) : KVNV_OBJ_NO_MEMORY;
  if (rc) {
    delete h;
    h = nullptr;
  }
  store(out, static_cast<KvNvObjObject*>(h));
  return rc;
}

// Ownership passes straight through. Null comes back only when the empty replacement cannot be
// allocated either.
KvNvObjObjectArrayImpl* orEmpty(KvNvObjObjectArrayImpl* array) {
  return array ? array : new (std::nothrow) KvNvObjObjectArrayImpl();
}

// The ids of a selection set (empty when it holds none).
KvNvObjIdArray idsOfSet(const kds_name set) {
  KvNvObjIdArray ids;
  int32_t n = 0;
  if (kvedSSLength(set, &n) != RTNORM) return ids;
  for (int32_t i = 0; i < n; ++i) {
    kds_name e = {0, 0};
    // A name that cannot be read or resolved to an entity name is skipped, so the result can be
    // shorter than the set.
    if (kvedSSName(set, i, e) == RTNORM) ids.push_back(KvDbObjectId::fromOldId(e[0]));
  }
  return ids;
}

}  // namespace

// ---- handlers ----

KvNvObjHandlerImpl::~KvNvObjHandlerImpl() { delete m_reactor; }

// Both texts are kept in upper case because matchesObject and hasOwnerType compare exactly. Null
// becomes an empty text, and an empty owner or type turns off creating and matching by type.
bool KvNvObjHandlerImpl::setOwnerType(const char* owner, const char* type) {
  m_owner = upper(owner);
  m_type = upper(type);
  return true;
}

bool KvNvObjHandlerImpl::setFilter(const resbuf* list, const char* name) {
  // The old filter goes first, so a null list or a failed wrap leaves the handler without a filter
  // and returns false.
  m_filter.reset();
  if (!list) return false;
  m_filter.reset(wrapFilter(list));
  if (!m_filter) return false;
  // A null name keeps the one set by an earlier call.
  if (name) m_filterName = name;
  return true;
}

bool KvNvObjHandlerImpl::setReactor(KvNvObjReactor* reactor) {
  const bool first = m_reactor == nullptr;
  m_reactor = reactor;
  return first;
}

// Without an owner and type this returns 0 and leaves *out untouched, so 0 alone does not prove
// that an object was made. Callers must look at *out as well.
int KvNvObjHandlerImpl::createComplex(KvNvObjObject** out, const KvNvObjIdArray& members) {
  if (m_owner.empty() || m_type.empty()) return 0;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return KVNV_OBJ_NO_MEMORY;
  return mgr->createComplexObjectFromIds(out, members, {m_owner}, {m_type}, {}, nullptr, nullptr, m_createHierarchy, 0, 0);
}

int KvNvObjHandlerImpl::createSimple(KvNvObjObject** out, KvDbObjectId entity) {
  if (m_owner.empty() || m_type.empty()) return 0;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!mgr) return KVNV_OBJ_NO_MEMORY;
  return mgr->createSimpleObjectFromId(out, entity, {m_owner}, {m_type}, {}, nullptr, nullptr, 0, 0);
}

bool KvNvObjHandlerImpl::matchesObject(KvNvObjObject* object) const {
  if (!object || m_owner.empty() || m_type.empty()) return false;
  KvNvObjTextArray owners, types;
  if (object->getTypes(owners, types)) return false;
  // Owners and types are parallel lists and only equal positions are compared. With owners A, B
  // and types X, Y, the pairs A/X and B/Y match but A/Y does not. Entries beyond the shorter list
  // are ignored.
  for (size_t i = 0; i < owners.size() && i < types.size(); ++i)
    if (owners[i] == m_owner && types[i] == m_type) return true;
  return false;
}

// The stored texts are upper case and the comparison is exact, so the arguments must already be
// upper case. A handler without an owner or type matches nothing.
bool KvNvObjHandlerImpl::hasOwnerType(const char* owner, const char* type) const {
  return !m_owner.empty() && !m_type.empty() && owner && type && m_owner == owner && m_type == type;
}

bool KvNvObjHandlerImpl::matchesClass(KvDbObjectId entity) const {
  if (!m_class) return false;
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, entity, KvDb::kForRead, true) != Kv::eOk) return false;
  // With m_includeDerived a subclass also matches; otherwise the entity's own class must be
  // exactly m_class. The answer is worked out before the close, after which the pointer must not
  // be used.
  const bool ok = m_includeDerived ? e->isKindOf(m_class) : e->isA() == m_class;
  e->close();
  return ok;
}

// No filter means no match, not a match for everything.
bool KvNvObjHandlerImpl::matchesFilter(KvDbObjectId entity) const {
  return m_filter && filterEntity(entity, m_filter.get(), m_filterName.c_str());
}

// ---- the manager ----

KvNvObjMgrImpl::KvNvObjMgrImpl() {
  kvnvObjDefinitionApp();  // the application names are built once, up front
  // mvl_obj_getobjectmgr drops the result of its new expression and relies on this assignment to
  // find the manager.
  s_manager = this;
}

KvNvObjMgrImpl::~KvNvObjMgrImpl() {
  // Other modules must not find a deleted manager under the service name.
  KvRxDictionary* services = kvrxServiceDictionary();
  // Only this manager's own entry is withdrawn; a service that something else registered under the
  // same name stays.
  if (services && services->at(KVNV_OBJ_SERVICE_NAME) == static_cast<KvRxService*>(this))
    services->remove(KVNV_OBJ_SERVICE_NAME);
  // The manager owns its handlers, so pointers handed out by registerHandler end here.
  for (KvNvObjHandlerImpl* h : m_handlers) delete h;
  m_handlers.clear();
  m_keys.clear();
  if (s_manager == this) s_manager = nullptr;
  s_destroyed = true;
}

bool KvNvObjMgrImpl::destroyed() { return s_destroyed; }


// Bit 2 follows the entity's back references to the objects it belongs to, bit 1 adds the entity
// itself when it is a simple object. With flags 3, a simple object that is also a member of two
// others gives three handles, its own last. An entity that cannot be opened still yields an empty
// array, along with the error code; the early memory failures leave *out alone.
int KvNvObjMgrImpl::getObjectsOfEntity(KvNvObjObjectArray** out, KvDbObjectId entity, int flags) {
  KvNvObjObjectArrayImpl* result = nullptr;
  KvDbEntity* e = nullptr;
  KvDbDatabase* const db = entity.isNull() ? nullptr : entity.database();
  {
    KvMeDbAccess access(db, 1, 0);
    if (!db || access.openEntity(e, entity, KvDb::kForRead, true) != Kv::eOk) {
      store(out, static_cast<KvNvObjObjectArray*>(orEmpty(nullptr)));
      return KVNV_OBJ_NOT_OPENED;
    }
  }
  // The chain is taken out before the close, so the loops below work from it without holding the
  // entity open while they build handles for other objects.
  KvRbChain refs(e->xData(kvnvObjBackReferenceApp()));
  e->close();
  if (flags & 2) {
    KvNvObjIdArray objects;
    for (resbuf* r = refs.get(); r; r = r->next) {
      // Group 1005 holds a database handle as text, and "0" is the null handle, which refers to
      // nothing.
      if (r->restype != 1005 || !r->resval.str || !std::strcmp(r->resval.str, "0")) continue;
      const KvDbObjectId id = kvnvObjIdOfHandle(db, r->resval.str);
      if (id.isNull()) continue;
      // An object named by several references is listed once, at the place of its first mention.
      if (std::find(objects.begin(), objects.end(), id) == objects.end()) objects.push_back(id);
    }
    bool told = false;
    for (KvDbObjectId id : objects) {
      auto* object = new (std::nothrow) KvNvObjObjectImpl(id);
      if (!object) {
        delete result;
        return KVNV_OBJ_NO_MEMORY;
      }
      KvNvObjIdArray members;
      object->getMembers(members, true);
      // The object's own member list decides, not the back reference. An object whose list comes
      // back empty is left out in the same way.
      if (std::find(members.begin(), members.end(), entity) == members.end()) {
        // A back reference that its object no longer answers: left out, said once.
        if (!told) {
          mvl_prompt("\n");
          mvl_hl_msg("mvlobj", 17, nullptr);
          told = true;
        }
        delete object;
        continue;
      }
      if (!result) result = new (std::nothrow) KvNvObjObjectArrayImpl();
      if (!result) {
        delete object;
        return KVNV_OBJ_NO_MEMORY;
      }
      result->appendObject(object);
    }
  }
  if (flags & 1) {
    auto* object = new (std::nothrow) KvNvObjObjectImpl(entity);
    int kind = 0;
    // Any other kind, or a kind that cannot be read, drops the handle. Deleting null is harmless,
    // so a failed allocation can share that branch.
    if (object && object->getKind(kind) == 0 && kind == KVNV_OBJ_KIND_SIMPLE) {
      if (!result) result = new (std::nothrow) KvNvObjObjectArrayImpl();
      if (result) result->appendObject(object);
      else delete object;
    } else {
      delete object;
    }
  }
  if (result && result->length() == 0) {
    delete result;
    result = nullptr;
  }
  // The entity was read behind KvMe's back: its reference transaction must not answer it from
  // its cache.
  if (KvMeRefTransaction* reference = KvMeService::service()->referenceTransaction(db)) reference->dropEntity(entity);
  // A missing result becomes an empty array here, so after a return of 0 the caller can loop
  // without a null test.
  store(out, static_cast<KvNvObjObjectArray*>(orEmpty(result)));
  return *out ? 0 : KVNV_OBJ_NO_MEMORY;
}

// Bit 1 asks for simple objects, 2 for complex ones, 4 completes the map, 8 keeps only complex
// objects that report a needed update, and 0x10 admits erased entities. Bits 4 and 8 act only
// together with 2. With no entities, or neither of bits 1 and 2, the result is an empty array and
// 0.
int KvNvObjMgrImpl::getObjectsOfEntities(KvNvObjObjectArray** out, const KvNvObjIdArray& entities, int flags) {
  auto* result = new (std::nothrow) KvNvObjObjectArrayImpl();
  if (!result) return KVNV_OBJ_NO_MEMORY;
  if (!entities.empty() && (flags & 3)) {
    // One handle map gathers the entities with their object data in one pass.
    MvlHandMap map;
    const KvDbObjectIdArray ids(entities.begin(), entities.end());
    bool ok = map.makeFromIds(ids, (flags & 0x10) ? MVL_HAND_ANY_ERASED : 0);
    if (ok && (flags & 2)) {
      ok = map.fetchObjects(0) == 1;
      // Completing the map takes in missing members and drops the objects that stay incomplete.
      if (ok && (flags & 4)) ok = map.collect(nullptr, nullptr, false) == 1;
      for (MvlHandEntity* o = ok ? map.objects() : nullptr; o; o = o->nextObject) {
        KvDbObjectId id;
        if (kvdbGetObjectId(id, o->name) != Kv::eOk) continue;
        resbuf* chain = o->keptList;
        // Where the map kept a data list for the object, the handle is built from that list
        // instead of from the id alone.
        auto* object = chain ? new (std::nothrow) KvNvObjObjectImpl(id, &chain, false)
                             : new (std::nothrow) KvNvObjObjectImpl(id);
        if (!object) {
          delete result;
          return KVNV_OBJ_NO_MEMORY;
        }
        int16_t needs = 0;
        KvNvObjIdArray members;
        // With bit 8, an object is dropped when its update state cannot be read or is 0. The
        // members are read only for objects that pass this test, and a failed read drops the
        // object too.
        bool keep = !((flags & 8) && (object->getNeedsUpdate(needs) || needs == 0)) && !object->getMembers(members, true);
        // Objects are kept only if they contain at least one requested entity. For a request of A
        // and B, an object with members B and C stays, while one with C and D goes.
        keep = keep && std::any_of(members.begin(), members.end(), [&](const KvDbObjectId& m) {
                 return std::find(entities.begin(), entities.end(), m) != entities.end();
               });
        if (keep) {
          result->appendObject(object);
        } else {
          object->discardChanges();
          delete object;
        }
      }
    }
    if (ok && (flags & 1)) {
      for (int32_t i = 0; i < mvl_hand_length(map.list()); ++i) {
        MvlHandEntity* r = mvl_hand_getentnr(map.list(), i);
        KvDbObjectId id;
        // Records with a member list are passed over here. The rest must still prove to be simple
        // objects through getKind.
        if (!r || r->memberList || kvdbGetObjectId(id, r->name) != Kv::eOk) continue;
        auto* object = new (std::nothrow) KvNvObjObjectImpl(id);
        if (!object) {
          delete result;
          return KVNV_OBJ_NO_MEMORY;
        }
        int kind = 0;
        if (object->getKind(kind) == 0 && kind == KVNV_OBJ_KIND_SIMPLE) {
          result->appendObject(object);
        } else {
          object->discardChanges();
          delete object;
        }
      }
    }
    if (!ok) {
      // An entity that cannot be read, or object data that cannot be followed.
      delete result;
      // Results gathered before the failure are thrown away, so the caller gets an empty array and
      // never a partial one.
      store(out, static_cast<KvNvObjObjectArray*>(new (std::nothrow) KvNvObjObjectArrayImpl()));
      return KVNV_OBJ_NOT_OPENED;
    }
  }
  store(out, static_cast<KvNvObjObjectArray*>(result));
  return 0;
}

int KvNvObjMgrImpl::getObjectFromXdata(KvNvObjObject** out, KvDbObjectId entity, const resbuf* data) {
  // The constructor takes the address of a non-const chain pointer, which is why a local copy with
  // the const removed is passed.
  resbuf* chain = const_cast<resbuf*>(data);
  auto* o = new (std::nothrow) KvNvObjObjectImpl(entity, &chain, false);
  store(out, static_cast<KvNvObjObject*>(o));
  return o ? 0 : KVNV_OBJ_NO_MEMORY;
}

// A return of 0 means only that the handle was allocated. The entity is not checked here, so
// problems with it show up in later calls on the handle.
int KvNvObjMgrImpl::getObject(KvNvObjObject** out, KvDbObjectId entity) {
  auto* o = new (std::nothrow) KvNvObjObjectImpl(entity);
  store(out, static_cast<KvNvObjObject*>(o));
  return o ? 0 : KVNV_OBJ_NO_MEMORY;
}

int KvNvObjMgrImpl::findObjectOfEntity(KvNvObjObject** out, KvDbObjectId entity, const char* owner, const char* type,
                                       int16_t hierarchy, int flags) {
  KvNvObjObjectArray* found = nullptr;
  const int rc = getObjectsOfEntity(&found, entity, flags);
  auto* array = static_cast<KvNvObjObjectArrayImpl*>(found);
  if (rc) {
    delete array;
    return rc;
  }
  const bool hasOwner = owner && *owner, hasType = type && *type;
  KvNvObjObject* match = nullptr;
  // At least one of owner and type must be given; with neither, the loop does not run and the
  // answer is KVNV_OBJ_NO_MATCH. The first object that fits ends the search.
  for (int i = 0; array && i < array->length() && !match && (hasOwner || hasType); ++i) {
    KvNvObjObject* o = array->at(i);
    int16_t h = 0;
    // An object whose hierarchy cannot be read is skipped, unless any hierarchy is accepted.
    if (hierarchy != KVNV_OBJ_ANY_HIERARCHY && (o->getHierarchy(h) || h != hierarchy)) continue;
    KvNvObjTextArray owners, types;
    if (o->getTypes(owners, types)) continue;
    for (size_t k = 0; k < owners.size(); ++k) {
      if (hasOwner && strcasecmp(owners[k].c_str(), owner)) continue;
      // Owner and type must match at the same position, ignoring case. The loop runs over the
      // owners, so a type without an owner entry beside it is not found, even when only the type
      // was asked for.
      if (hasType && (k >= types.size() || strcasecmp(types[k].c_str(), type))) continue;
      match = o;
      break;
    }
  }
  // The match is taken out before the array is deleted, so that it survives and passes to the
  // caller.
  if (match) array->remove(match);
  delete array;
  if (!match) return KVNV_OBJ_NO_MATCH;
  store(out, match);
  return 0;
}

// Bit 1 takes objects from the current cache and bit 2 scans the drawing by extended data; the
// results are joined in one array. Bit 4 concerns the cache only, while bit 8 goes to both. An
// error from the cache ends the call with *out untouched. If neither source finds anything, the
// return is 0 and *out may be null.
int KvNvObjMgrImpl::collectObjectsRaw(KvNvObjObjectArray** out, const KvNvObjTextArray* owners,
                                      const KvNvObjTextArray* types, int16_t hierarchy, int flags) {
  KvNvObjObjectArray* cached = nullptr;
  if (flags & 1) {
    if (KvNvObjData* cache = currentObjData()) {
      const int rc = cache->collect(&cached, owners, types, hierarchy, flags & (4 | 8));
      if (rc) {
        delete cached;
        return rc;
      }
    }
  }
  // The scan does not apply the hierarchy.
  KvNvObjIdArray candidates;
  bool any = false;
  if (flags & 2) {
    // The longer list sets the number of pairs, and a missing or empty entry becomes the wildcard
    // "*". When both lists are null or empty there are no pairs, so the scan adds nothing.
    const size_t n = std::max(owners ? owners->size() : 0, types ? types->size() : 0);
    for (size_t i = 0; i < n; ++i) {
      std::string ownerPattern = "*", typePattern = "*";
      if (owners && i < owners->size() && !(*owners)[i].empty()) {
        if ((*owners)[i].size() < 3) continue;
        // The first two characters of the owner are left out of the pattern: owner "ABCD" with
        // type "WELS" searches for "MVLOBJ-CD-WELS". Owners shorter than three characters would
        // leave nothing and are skipped above.
        ownerPattern = (*owners)[i].substr(2);
      }
      if (types && i < types->size() && !(*types)[i].empty()) typePattern = (*types)[i];
      // Both parts together may have at most 13 characters, which with "MVLOBJ-" and the second
      // dash makes a name of at most 21. Longer pairs are skipped and do not narrow the result.
      if (ownerPattern.size() + typePattern.size() >= 14) continue;
      const std::string base = "MVLOBJ-" + ownerPattern + "-" + typePattern;
      KvRbChain space;
      if (flags & 8) {
        resbuf tile{};
        // These defaults mean model space, used when the variables cannot be read. Paper space is
        // active only when TILEMODE is 0 and CVPORT is 1, and group 67 is then 1.
        int16_t tilemode = 1, cvport = 2;
        if (kvedGetVar("TILEMODE", &tile) == RTNORM) tilemode = tile.resval.i16;
        if (kvedGetVar("CVPORT", &tile) == RTNORM) cvport = tile.resval.i16;
        space.reset(kvutBuildList(67, (tilemode == 0 && cvport == 1) ? 1 : 0, 0));
      }
      MvlSsgetRequest request;
      request.mode = "_X";
      request.applicationName = base.c_str();
      request.applicationVersion = "13";
      request.filter = space.get();
      const int st = mvl_ssget(&request);

      // The pairs are combined with "and", so one pair without hits empties the whole scan and the
      // remaining pairs need no search.
      if (st == MVL_SSGET_NOTHING) {
        candidates.clear();
        any = true;
        break;
      }
      if (st != MVL_SSGET_SELECTED) continue;
      KvNvObjIdArray ids = idsOfSet(request.result);
      // The ids have been copied out by now, so the set can be released at once, before the next
      // search.
      mvl_ssfree(request.result);
      // The flag tells "no pair searched yet" apart from an empty intersection. Hits 1, 2, 3
      // followed by 2, 3, 4 leave 2 and 3.
      if (!any) {
        candidates = ids;
        any = true;
      } else {
        KvNvObjIdArray both;
        for (KvDbObjectId id : candidates)
          if (std::find(ids.begin(), ids.end(), id) != ids.end()) both.push_back(id);
        candidates.swap(both);
      }
    }
  }
  if (candidates.empty()) {
    store(out, cached);
    return 0;
  }
  auto* result = cached ? static_cast<KvNvObjObjectArrayImpl*>(cached) : new (std::nothrow) KvNvObjObjectArrayImpl();
  if (!result) return KVNV_OBJ_NO_MEMORY;
  result->addIds(candidates);
  store(out, static_cast<KvNvObjObjectArray*>(result));
  return 0;
}

int KvNvObjMgrImpl::collectObjects(KvNvObjObjectArray** out, const KvNvObjTextArray* owners,
                                   const KvNvObjTextArray* types, int16_t hierarchy, int flags) {
  const int rc = collectObjectsRaw(out, owners, types, hierarchy, flags);
  // *out is read even after an error, so it must be initialised by the caller. An empty array is
  // supplied then too, while the error code is still returned.
  if (!*out) *out = new (std::nothrow) KvNvObjObjectArrayImpl();
  return rc ? rc : (*out ? 0 : KVNV_OBJ_NO_MEMORY);
}

int KvNvObjMgrImpl::collectObjectsInBlock(KvNvObjObjectArray** out, const KvNvObjTextArray* owners,
                                          const KvNvObjTextArray* types, int16_t hierarchy, int flags,
                                          KvDbObjectId block) {
  const int rc = collectObjectsRaw(out, owners, types, hierarchy, flags);
  auto* array = static_cast<KvNvObjObjectArrayImpl*>(*out);
  if (rc || !array || block.isNull()) return rc;
  for (int i = 0; i < array->length();) {
    KvNvObjObject* o = array->at(i);
    KvDbEntity* e = nullptr;
    if (o && kvdbOpenObject(e, o->objectId(), KvDb::kForRead, true) == Kv::eOk) {
      // An object is removed only when it was opened and lies in another block; one that cannot be
      // opened stays in the result.
      const bool elsewhere = e->ownerId() != block;
      e->close();
      if (elsewhere) {
        array->remove(o);
        delete o;
        continue;
      }
    }
    // The index moves on only past objects that stay, because a removal brings the next one to the
    // same position.
    ++i;
  }
  return 0;
}

// The key joins base, actions and priority, so the same base may be registered again with other
// actions or another priority, while an exact repeat returns null. The handler returned belongs to
// the manager and must not be deleted by the caller.
KvNvObjHandler* KvNvObjMgrImpl::registerHandler(const char* base, int actions, int16_t priority) {
  if (!base || !actions) return nullptr;
  const std::string acts = opMaskText(actions);
  const std::string key = std::string(base) + "|Act=" + acts + "|Pr=" + std::to_string(priority);
  if (m_keys.count(key)) return nullptr;
  auto* h = new (std::nothrow) KvNvObjHandlerImpl(key, actions);
  if (!h) return nullptr;
  m_keys.insert(key);
  m_handlers.push_back(h);
  h->setPriority(priority);
  return h;
}

KvNvObjObject* KvNvObjMgrImpl::createComplexObject(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                                   const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                                   const char* foreignApp, const resbuf* foreignData, int16_t hierarchy,
                                                   int16_t noSelect, int16_t other) {
  // Must start as null, since the creation deletes whatever the cell holds. The error code is
  // dropped here; callers who need the reason use createComplexObjectFromIds.
  KvNvObjObject* o = nullptr;
  createComplexObjectFromIds(&o, members, owners, types, reactors, foreignApp, foreignData, hierarchy, noSelect, other);
  return o;
}

KvNvObjObject* KvNvObjMgrImpl::createSimpleObject(KvDbObjectId entity, const KvNvObjTextArray& owners,
                                                  const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                                  const char* foreignApp, const resbuf* foreignData, int16_t noSelect,
                                                  int16_t other) {
  KvNvObjObject* o = nullptr;
  createSimpleObjectFromId(&o, entity, owners, types, reactors, foreignApp, foreignData, noSelect, other);
  return o;
}

int KvNvObjMgrImpl::createComplexObjectFromIds(KvNvObjObject** out, const KvNvObjIdArray& members,
                                               const KvNvObjTextArray& owners, const KvNvObjTextArray& types,
                                               const KvNvObjIdArray& reactors, const char* foreignApp,
                                               const resbuf* foreignData, int16_t hierarchy, int16_t noSelect,
                                               int16_t other) {
  return created(out, [&](KvNvObjObjectImpl& h) {
    return h.createComplexObject(members, owners, types, reactors, foreignApp, foreignData, hierarchy, noSelect, other);
  });
}

int KvNvObjMgrImpl::createSimpleObjectFromId(KvNvObjObject** out, KvDbObjectId entity, const KvNvObjTextArray& owners,
                                             const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                             const char* foreignApp, const resbuf* foreignData, int16_t noSelect,
                                             int16_t other) {
  return created(out, [&](KvNvObjObjectImpl& h) {
    return h.createSimpleObject(entity, owners, types, reactors, foreignApp, foreignData, noSelect, other);
  });
}

// True means that the entity carries definition data, not that it was erased: only complex objects
// are erased. The entity must be open for write.
bool KvNvObjMgrImpl::eraseComplexDefinition(KvDbEntity* entity) {
  if (!entity) return false;
  KvRbChain def(entity->xData(kvnvObjDefinitionApp()));
  if (!def.get()) return false;
  // The entity is open for write, so no read open of it succeeds: the handle resolves from the
  // data in hand.
  KvRbChain data(entity->xData());
  resbuf* chain = data.get();
  KvNvObjObjectImpl h(entity->objectId(), &chain, false);
  int kind = 0;
  if (h.getKind(kind) == 0 && kind == KVNV_OBJ_KIND_COMPLEX) {
    KvNvObjData* cache = currentObjData();
    // The cache learns of the object before the erase below, while the entity is still in its
    // earlier state.
    if (cache && !cache->contains(h.objectId())) cache->addObject(&h);
    // Each change is made only if the state calls for it, so an entity that is already invisible
    // or erased is not modified again.
    if (entity->visibility() == KvDb::kVisible) entity->setVisibility(KvDb::kInvisible);
    if (!entity->isErased()) entity->erase();
  }
  return true;
}

int KvNvObjMgrImpl::getObjectMembers(KvNvObjIdArray& out, KvDbObjectId entity, bool acceptErasedObject,
                                     bool includeErasedMembers) {
  if (entity.isNull()) return KVNV_OBJ_BAD_ARGUMENT;
  KvNvObjObjectImpl h(entity);
  if (!acceptErasedObject) {
    bool erased = false;
    const int rc = h.isErased(erased);
    if (rc) return rc;
    if (erased) return KVNV_OBJ_ERASED;
  }
  // The flag is inverted because getMembers takes the opposite sense. The pass below then removes
  // any erased ids still in the list, keeping the order of the others.
  const int rc = h.getMembers(out, !includeErasedMembers);
  if (rc) return rc;
  if (!includeErasedMembers)
    out.erase(std::remove_if(out.begin(), out.end(), [](KvDbObjectId id) { return id.isErased(); }), out.end());
  return 0;
}

bool KvNvObjMgrImpl::isSaveStackActive() {
  MvlSaveStack* stack = mvl_savegetstack();
  return stack && stack->count() > 0;
}

int KvNvObjMgrImpl::removeEntityFromObjects(KvDbObjectId entity) {
  KvNvObjObjectArray* found = nullptr;
  int rc = getObjectsOfEntity(&found, entity, 2);
  // Nothing is added and the entity is taken out of each object that holds it. The loop stops at
  // the first error, and objects handled before that have already lost the member.
  for (int i = 0; !rc && found && i < found->length(); ++i) rc = found->at(i)->exchangeMembers({}, {entity});
  delete found;
  return rc;
}

std::string kvnvObjMvfTypeText(const char* type) {
  // String ids of the main module's resource library by type.
  static const std::pair<const char*, uint32_t> kTexts[] = {
      {"WELS", 8280}, {"CAM", 8281},  {"CAM1", 8281}, {"CHA", 8282},  {"CHB", 8283},  {"CHW", 8284},
      {"CHD", 8285},  {"SHA", 8279},  {"SHCL", 8286}, {"SPR1", 8293}, {"WEL", 8316},  {"SHCA", 8286},
      {"SHS", 8287},  {"SHSS", 8288}, {"SHT", 8289},  {"SHSV", 8290}, {"SHCV", 8291}, {"SHE", 8306},
      {"SHC", 8307},  {"SPR", 8292},  {"TOL", 8314},  {"FEM", 8302},  {"FEM1", 8303}, {"DEFL", 8304},
      {"INER", 8305}, {"EDG", 8309},  {"SUF", 8310},  {"SUL", 8311},  {"TAR", 8312},  {"TAS", 8313},
      {"TOLS", 8315}};
  // Lookup ignores case. Some types share a text, such as CAM and CAM1 with 8281; an unknown or
  // null type gives an empty text.
  const std::string wanted = upper(type);
  for (const auto& [name, id] : kTexts)
    if (wanted == name) return mvl_res_text(id);
  return {};
}

bool KvNvObjMgrImpl::getTypeDisplayName(const char* owner, const char* type, std::string& out) {
  out.clear();
  for (KvNvObjHandlerImpl* h : m_handlers) {
    // The first handler with this owner and type decides, even if its name is empty. The
    // comparison is exact against upper-case texts, whereas the MVF fallback below ignores case.
    if (owner && type && h->getOwner() == owner && h->getType() == type) {
      out = h->displayName();
      break;
    }
  }
  if (out.empty() && owner && upper(owner) == "MVF") out = kvnvObjMvfTypeText(type);
  return !out.empty();
}

namespace {
const char kViewApp[] = "KORVM_2DVIEW_IGN_NOTIFY";
KvRxClass* basicViewClass() {
  KvRxDictionary* dict = kvrxClassDictionary();
  return dict ? dynamic_cast<KvRxClass*>(dict->at("KvKnBasicView")) : nullptr;
}
}  // namespace

void KvNvObjMgrImpl::setIgnoreViewNotify(KvDbObjectId view, bool ignore) {
  // The class is looked up once and the answer kept, even when it is null, so a class registered
  // after the first call is not noticed.
  if (!m_setViewLooked) m_setViewClass = basicViewClass();
  m_setViewLooked = true;
  KvRxClass* const cls = m_setViewClass;
  if (!cls || view.isNull()) return;
  KvDbObject* o = nullptr;
  if (kvdbOpenKvDbObject(o, view, KvDb::kForWrite) != Kv::eOk) return;
  // The application name must be registered in the drawing before extended data can be stored
  // under it.
  if (o->isKindOf(cls) && kvdbRegApp(kViewApp) == RTNORM) {
    // A list with only the application name removes that application's data from the object, which
    // is how the mark is cleared.
    KvRbChain data(ignore ? kvutBuildList(1001, kViewApp, 1070, 1, 0) : kvutBuildList(1001, kViewApp, 0));
    if (data.get()) o->setXData(data.get());
  }
  o->close();
}

// False is returned only for a view of the basic class without the mark. A null id, a missing
// class, a failed open or another kind of object all answer true.
bool KvNvObjMgrImpl::isViewNotifyIgnored(KvDbObjectId view) {
  if (!m_queryViewLooked) m_queryViewClass = basicViewClass();
  m_queryViewLooked = true;
  KvRxClass* const cls = m_queryViewClass;
  if (!cls || view.isNull()) return true;
  KvDbObject* o = nullptr;
  if (kvdbOpenKvDbObject(o, view, KvDb::kForRead) != Kv::eOk) return true;
  bool answer = true;
  if (o->isKindOf(cls)) {
    // The presence of data counts, not its value. The temporary chain frees the data at the end of
    // the statement.
    answer = KvRbChain(o->xData(kViewApp)) != nullptr;
  }
  o->close();
  return answer;
}

void KvNvObjMgrImpl::dump(const char* classPattern, const char* dxfPattern, const char* ownerPattern,
                          const char* typePattern) {
  auto passes = [](const std::string& field, const char* pattern) {
    // A null or empty pattern accepts everything, but an empty field fails any other pattern, even
    // "*".
    if (!pattern || !*pattern) return true;
    return !field.empty() && kvutWcMatch(field.c_str(), pattern) == RTNORM;
  };
  auto shown = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  mvl_prompt("\n*** Object Manager dump ***");
  mvl_prompt("\n<Name> (<Owner>/<Sort>) <classname> <dxfname> <callback-type>");
  int count = 0;
  for (KvNvObjHandlerImpl* h : m_handlers) {
    const std::string cls = h->hostClass() ? h->hostClass()->name() : "";
    std::string dxf;
    for (const resbuf* r = h->filter(); r; r = r->next) {
      // The first group 0 text in the filter is taken as the DXF name.
      if (r->restype == 0 && r->resval.str) {
        dxf = r->resval.str;
        break;
      }
    }
    if (!passes(cls, classPattern) || !passes(dxf, dxfPattern) || !passes(h->getOwner(), ownerPattern) ||
        !passes(h->getType(), typePattern))
      continue;
    const std::string line = "\n" + shown(h->getKey()) + " (" + shown(h->getOwner()) + "/" + shown(h->getType()) + ") " +
                             shown(cls) + " " + shown(dxf) + " " + shown(h->scriptCallbacks() ? "LISP" : "");
    mvl_prompt(line.c_str());
    ++count;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "\nFound %d matching entries", count);
  mvl_prompt(buf);
}

// Creates the manager on first use and returns null only when that allocation fails. A call after
// mvl_obj_deleteobjectmgr builds a new manager without the earlier handlers.
KvNvObjMgr* mvl_obj_getobjectmgr() {
  if (!s_manager) new (std::nothrow) KvNvObjMgrImpl();
  return s_manager;
}

void mvl_obj_deleteobjectmgr() { delete s_manager; }  // the destructor withdraws the service

void mvl_obj_publishobjectmgr() {
  mvl_obj_getobjectmgr();
  if (s_manager && kvrxDynamicLinker())
    kvrxDynamicLinker()->registerService(KVNV_OBJ_SERVICE_NAME, static_cast<KvRxService*>(s_manager));
}


namespace {
void repairLayersOfCachedObjects() {
  KvNvObjData* cache = currentObjData();
  if (!cache) return;
  KnvObjRepairLayers repair;
  cache->visitAll(repair);
}
}  // namespace

int KvNvObjMgrImpl::setupObjects() {
  // The layers of the cached objects are repaired before and after the clean-up.
  repairLayersOfCachedObjects();
  mvl_obj_clear_all_backrefs();
  KvNvObjObjectArray* found = nullptr;
  // Only the cache is asked, so objects it does not hold are left as they are. The return code is
  // not used; an empty or null array just means there is nothing to loop over.
  collectObjects(&found, nullptr, nullptr, KVNV_OBJ_ANY_HIERARCHY, 1);
  std::unique_ptr<KvNvObjObjectArray> objects(found);
  for (int i = 0; objects && i < objects->length(); ++i) {
    KvNvObjObject* o = objects->at(i);
    if (!o) continue;
    KvNvObjIdArray members;
    // An object whose members cannot be read, or that has none left, is dissolved instead of
    // saved.
    if (o->getMembers(members, true) || members.empty()) {
      o->dissolve(true);
      continue;
    }
    if (members.size() == 1) {
      KvDbEntity* e = nullptr;
      // Stays false when the single member cannot be opened, in which case the object is kept and
      // saved like the others.
      bool symbol = false;
      if (kvdbOpenObject(e, members.front(), KvDb::kForRead) == Kv::eOk) {
        symbol = mvl_obj_is_view_symbol(e);
        e->close();
      }
      if (symbol) {
        o->erase(true);
        continue;
      }
    }
    o->clearGroup(true);
    o->save();
  }
  repairLayersOfCachedObjects();
  return 0;
}
