// The complex kind's members, extension carriers and back references (the kinds: obj_kinds.h).
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_kinds.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_services.h"
#include "kvme/kvme_sysvar_manager.h"

namespace kvnv_obj {

KvNvObjComplexObjectImpl::~KvNvObjComplexObjectImpl() {
  // The extension chain goes (and saves) first; the base then saves this carrier.
  m_next.reset();
}

// Reads the list once; kReadMembers is set last, so a failed readDefinition is tried again on the
// next call. The walk runs from the group's header to the next 1001. A 1000 text opens a block and
// a 1002 closes it: {, ENT, 1005 2A, 1005 2B, } gives two members, while {, NEXT, 1005 30, } names
// the extension carrier.
int KvNvObjComplexObjectImpl::readMembers() {
  if (m_read & kReadMembers) return 0;
  int rc = readDefinition();
  if (rc) return rc;
  m_members.clear();
  m_repeated = false;
  KvDbDatabase* db = m_id.database();
  KvDbObjectId next;
  enum { kNone, kEnt, kNext } block = kNone;
  if (m_lis) {
    for (resbuf* r = m_lis->next; r && r->restype != 1001; r = r->next) {
      if (block == kNone) {
        if (isText(r, 1000, "ENT")) block = kEnt;
        else if (isText(r, 1000, "NEXT")) block = kNext;
        continue;
      }
      if (r->restype == 1002) {
        block = kNone;
        continue;
      }
      if (r->restype != 1005) continue;
      const KvDbObjectId id = kvnvObjIdOfHandle(db, r->resval.str);
      if (block == kEnt) {
        if (id.isNull()) continue;
        // The first position of a member wins and a second one just raises m_repeated: 2A, 2B, 2A
        // reads as 2A, 2B.
        if (std::find(m_members.begin(), m_members.end(), id) != m_members.end()) m_repeated = true;
        else m_members.push_back(id);
      } else {
        next = id;
      }
    }
  }
  m_next.reset();
  if (!next.isNull()) m_next.reset(new KvNvObjExtensionObjectImpl(next, nullptr));
  m_read |= kReadMembers;
  return 0;
}

// Gathers the members along the extension chain, reading the carriers on the way. Ids the caller
// already put in out count as seen. repeated is raised but never cleared, so the caller has to
// initialise it.
int KvNvObjComplexObjectImpl::allMembers(KvNvObjIdArray& out, bool skipErased, bool& repeated) {
  int guard = 0;
  // Members seen so far, kept in a hash so that long member lists are read in linear time.
  std::unordered_set<int64_t> seen;
  for (KvDbObjectId id : out) seen.insert(id.asOldId());
  // Each carrier read makes a new object for its NEXT handle, so handles that lead round in a
  // circle would never end the loop; the guard stops it after 100000 carriers.
  for (KvNvObjComplexObjectImpl* o = this; o && guard < 100000; o = o->m_next.get(), ++guard) {
    const int rc = o->readMembers();
    if (rc) return rc;
    if (o->m_repeated) repeated = true;
    for (KvDbObjectId id : o->m_members) {
      if (seen.count(id.asOldId())) {
        repeated = true;
        continue;
      }
      // An erased id is passed over before it enters seen, so meeting it again in a later carrier
      // does not count as a repetition.
      if (skipErased && id.isErased()) continue;
      seen.insert(id.asOldId());
      out.push_back(id);
    }
  }
  return 0;
}

// Gives an object without an id its carrier entity: an invisible point on layer 0 in the block
// that owns the reference, or in the current space when no owner is found. An object that has an
// id gets no second point.
int KvNvObjComplexObjectImpl::createCarrier(KvDbObjectId reference) {
  if (!m_id.isNull()) return 0;
  KvDbDatabase* db = reference.isNull() ? currentDatabase() : reference.database();
  if (!db) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  KvDbObjectId owner;
  bool inStructure = false;
  KvKn2dStructApi* api = structApi();
  if (!reference.isNull()) {
    KvDbEntity* r = nullptr;
    if (kvdbOpenObject(r, reference, KvDb::kForRead, true) == Kv::eOk) {
      owner = r->ownerId();
      r->close();
    }
    if (api) inStructure = api->isStructureMember(reference);
  }
  if (owner.isNull()) owner = db->currentSpaceId();
  KvDbBlockTableRecord* block = nullptr;
  if (kvdbOpenObject(block, owner, KvDb::kForWrite) != Kv::eOk) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  KvDbPoint* point = new (std::nothrow) KvDbPoint(KvGePoint3d(0, 0, 0));
  if (!point) {
    block->close();
    return KVNV_OBJ_NO_MEMORY;
  }
  KvDbObjectId id;
  if (block->appendKvDbEntity(id, point) != Kv::eOk) {
    // A point that was not appended still belongs to this method and is deleted; once appended it
    // is the database's and is closed instead.
    block->close();
    delete point;
    return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  }
  block->close();
  m_id = id;
  const bool adopted = api && api->adoptCarrier(id, owner);
  if (!adopted) point->erase();
  point->setVisibility(KvDb::kInvisible);
  point->setLayer("0");
  point->close();
  if (api && inStructure) {
    // Both switches are on just for this call; their former values are put back in reverse order.
    const bool s0 = api->setSwitch(0, true), s1 = api->setSwitch(1, true);
    api->addToStructureOf(reference, id);
    api->setSwitch(1, s1);
    api->setSwitch(0, s0);
  }
  return 0;
}

// Writes as many members as limit() allows into this carrier and hands the remainder to a new
// extension, which does the same in turn. With a limit of 3, A B C D E leaves A B C here and D E
// in the extension.
int KvNvObjComplexObjectImpl::writeMembers() {
  if (m_id.isNull()) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  const KvNvObjIdArray list = m_members;
  // The position of each member's last occurrence: of repeated members only that one stays.
  std::unordered_map<int64_t, size_t> lastAt;
  // Later positions overwrite earlier ones: A B A C gives A 2, B 1, C 3, so the loop below keeps B
  // A C.
  for (size_t i = 0; i < list.size(); ++i) lastAt[list[i].asOldId()] = i;
  KvNvObjIdArray kept;
  size_t pos = 0;
  while (pos < list.size() && static_cast<int>(kept.size()) < limit()) {
    const KvDbObjectId id = list[pos++];
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) continue;
    const bool leftOut = notAMemberKind(e);
    e->close();
    if (leftOut) continue;
    if (lastAt[id.asOldId()] != pos - 1) continue;
    kept.push_back(id);
  }
  // Not filtered yet: the extension's own writeMembers applies the same tests to it.
  const KvNvObjIdArray rest(list.begin() + static_cast<std::ptrdiff_t>(pos), list.end());
  m_members = kept;
  m_repeated = false;
  m_read |= kReadMembers;

  KvRbChain body;
  KvRbAppender b(body);
  b.append(kvutBuildList(1002, "{", 1000, "ENT", 0));
  for (KvDbObjectId id : kept) b.append(rbText(1005, handleText(id).c_str()));
  b.append(rbText(1002, "}"));
  if (b.failed()) return KVNV_OBJ_NO_MEMORY;
  resbuf* tail = chainLast(body.get());
  if (m_lis) {
    cutGroup(m_lis);
    // The new body goes directly behind the 1001 header, ahead of whatever follows it; if the
    // header was the last element, the body's tail takes over that role.
    tail->next = m_lis->next;
    m_lis->next = body.release();
    if (m_last == m_lis) m_last = tail;
  } else {
    KvRbChain head(rbText(1001, names().lis));
    if (!head) return KVNV_OBJ_NO_MEMORY;
    head->next = body.release();
    appendGroup(head.get());
    m_lis = head.release();
  }
  markChanged(m_lis);
  if (rest.empty()) return 0;

  auto* ext = new (std::nothrow) KvNvObjExtensionObjectImpl(rest);
  if (!ext) return KVNV_OBJ_NO_MEMORY;
  if (ext->createFor(m_id) || ext->writeOwnReference(false) || ext->writeMembers()) {
    // A carrier saves when it is destroyed, so without this the delete would write a half-made
    // extension.
    ext->discardChanges();
    delete ext;
    return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  }
  m_next.reset(ext);
  KvKn2dStructApi* api = structApi();
  const bool was = api ? api->setSwitch(0, true) : false;
  // m_next is already set, so save() takes the extension along. The NEXT entry is added afterwards
  // and is not part of this save.
  const int rc = save();
  if (api) api->setSwitch(0, was);
  if (rc) return rc;
  const std::string next = handleText(ext->objectId());
  return appendToGroup(m_lis, KvRbChain(kvutBuildList(1002, "{", 1000, "NEXT", 1005, next.c_str(), 1002, "}", 0)));
}

// Lists the carriers of the chain, beginning with this one. With extensionsOnly the kind decides,
// so a main carrier is left out.
int KvNvObjComplexObjectImpl::collectExtensions(KvNvObjIdArray& out, bool extensionsOnly) {
  int guard = 0;
  for (KvNvObjComplexObjectImpl* o = this; o && guard < 100000; o = o->m_next.get(), ++guard) {
    const int rc = o->readMembers();
    if (rc) return rc;
    int k = 0;
    o->getKind(k);
    if (!extensionsOnly || k == KVNV_OBJ_KIND_EXTENSION) out.push_back(o->m_id);
  }
  return 0;
}

int KvNvObjComplexObjectImpl::removeExtensions() {
  KvNvObjIdArray ext;
  int rc = collectExtensions(ext, true);
  if (rc) return rc;
  KvKn2dStructApi* api = structApi();
  for (KvDbObjectId id : ext) {
    KvDbDatabase* db = id.database();
    KvMeDbAccess access(db, 1, 0);
    KvDbEntity* e = nullptr;
    // Opened even when erased: createCarrier may have erased the point itself, and it still has to
    // be released.
    if (access.openEntity(e, id, KvDb::kForWrite, true) == Kv::eOk) {
      if (api) api->releaseCarrier(id);
      if (!e->isErased()) e->erase();
      e->close();
    }
    // Changed behind KvMe's back: its reference transaction must not answer it from its cache.
    if (KvMeRefTransaction* reference = KvMeService::service()->referenceTransaction(db)) reference->dropEntity(id);
  }
  // Discarded before the reset, as the destructors would otherwise save to carriers just erased.
  if (m_next) m_next->discardChanges();
  m_next.reset();
  return 0;
}

// Enters this object's handle in the reference group of its members, apart from those in skip. A
// member that already names the handle is left alone, so the call can be repeated. An error ends
// the run, and members handled before it keep their new references.
int KvNvObjComplexObjectImpl::addBackReferences(const KvNvObjIdArray& skip) {
  const std::string h = ownHandle();
  if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
  if (!registerApp(m_id.database(), names().ref)) return KVNV_OBJ_NO_REGAPP;
  KvNvObjIdArray members;
  bool repeated = false;
  int rc = allMembers(members, false, repeated);
  if (rc) return rc;
  std::vector<std::unique_ptr<KvNvObjUnlockLayer>> unlocked;  // locked again when the run ends
  for (KvDbObjectId id : members) {
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    KvDbEntity* e = nullptr;
    // Opened without the open-erased flag: a member that cannot be opened is passed over without
    // an error.
    if (kvdbOpenObject(e, id, KvDb::kForRead) != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    bool present = false;
    for (resbuf* r = group.get(); r; r = r->next)
      if (r->restype == 1005 && r->resval.str && !std::strcmp(r->resval.str, h.c_str())) present = true;
    if (present) {
      e->close();
      continue;
    }
    KvRbChain entry(rbText(1005, h.c_str()));
    if (entry && !group) group.reset(rbText(1001, names().ref));
    if (!entry || !group) {
      e->close();
      return KVNV_OBJ_NO_MEMORY;
    }
    KvRbAppender(group).append(entry.release());
    Kv::ErrorStatus es = e->upgradeOpen();
    if (es == Kv::eOnLockedLayer) {
      // A member on a locked layer gets its reference all the same: its layer is unlocked until
      // the references are written (as the erase of an object's entities does it).
      e->close();
      e = nullptr;
      unlocked.push_back(std::make_unique<KvNvObjUnlockLayer>(id, true, false));
      es = kvdbOpenObject(e, id, KvDb::kForWrite);
    }
    if (es == Kv::eOk) es = e->setXData(group.get());
    if (e) e->close();
    // A member that cannot refer back would be listed one-sidedly.
    if (es != Kv::eOk) return es == Kv::eOnLockedLayer ? KVNV_OBJ_LOCKED_LAYER : KVNV_OBJ_NOT_WRITABLE;
  }
  return 0;
}

// Takes out at most one entry per entity, which matches addBackReferences: it adds no handle that
// is already there.
void KvNvObjComplexObjectImpl::removeBackReferences(const KvNvObjIdArray& ids, const std::string& handle) {
  for (KvDbObjectId id : ids) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForWrite, true) != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    if (group.get()) {
      // The walk looks one element ahead because the entry is cut out through its predecessor; the
      // first element is therefore never removed.
      for (resbuf* r = group.get(); r->next; r = r->next) {
        resbuf* n = r->next;
        if (n->restype == 1005 && n->resval.str && handle == n->resval.str) {
          kvutDropRbs(&r->next, n->next);
          e->setXData(group.get());
          break;
        }
      }
    }
    e->close();
  }
}

// True as soon as one member carries a handle other than this object's: with own handle 2A,
// references 2A and 3F answer true, 2A alone does not.
bool KvNvObjComplexObjectImpl::sharedWithOthers(const KvNvObjIdArray& members) {
  const std::string own = ownHandle();
  for (KvDbObjectId id : members) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    for (const resbuf* r = group.get(); r; r = r->next)
      if (r->restype == 1005 && r->resval.str && own != r->resval.str) return true;
  }
  return false;
}

namespace {

// Sets the lowest bit and keeps the others, so 4 becomes 5; nothing is saved unless both the read
// and the change succeed.
void markEditedByHand(KvDbObjectId id) {
  KvNvObjObjectImpl other(id);
  int16_t edit = 0;
  if (other.getManualEdit(edit) == 0 && other.setManualEdit(static_cast<int16_t>(edit | 1)) == 0) other.save();
}

}  // namespace

// Deals with the other objects that hold some of these members: they are either dissolved or
// marked as edited by hand. This object is skipped in both lists. If the map cannot be completed,
// no object is changed.
void KvNvObjComplexObjectImpl::tellOthers(const KvNvObjIdArray& members) {
  MvlHandMap map;
  const KvDbObjectIdArray ids(members.begin(), members.end());
  // Completing the map sorts the objects of the members into those that lie wholly among them
  // and those that keep members elsewhere.
  if (!map.makeFromIds(ids, 0) || map.fetchObjects(0) != 1 || map.collect(nullptr, nullptr, false) != 1) return;
  for (MvlHandEntity* o = map.objects(); o; o = o->nextObject) {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, o->name) != Kv::eOk || id == m_id) continue;
    if (o->flags & 0x2000) {
      markEditedByHand(id);  // accepted incomplete (its OTHER mark): kept
    } else {
      KvNvObjObjectImpl other(id);
      other.dissolve(false);
    }
  }
  // Each object that loses only some of its members stays, marked.
  for (MvlHandEntity* o = map.incomplete(); o; o = o->nextObject) {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, o->name) == Kv::eOk && id != m_id) markEditedByHand(id);
  }
}

int KvNvObjComplexObjectImpl::save() {
  const int rc = KvNvObjSimpleObjectImpl::save();
  if (rc) return rc;
  return m_next ? m_next->save() : 0;
}

// Goes down the whole chain, so that no extension saves its changes later when it is destroyed.
void KvNvObjComplexObjectImpl::discardChanges() {
  KvNvObjSimpleObjectImpl::discardChanges();
  if (m_next) m_next->discardChanges();
}

}  // namespace kvnv_obj
