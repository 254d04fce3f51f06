// The handle map of the handle repair over a handle list.
#include "korvm/objects/hand_map.h"

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_repair.h"
#include "korvm/objects/obj_helpers.h"
#include "mavren/mvl_heap.h"

namespace {

// When no dispatcher exists the message is dropped without an error, so callers need not check for
// one.
void send(int message, MvlHandMap* map) {
  if (MvDisp* disp = mvl_disp_get_c()) disp->sendMsg(message, map);
}

using knv_hand::appendOnce;

}  // namespace

// The deleting message goes out before the list is freed, so a receiver still finds the list and
// its records in place. A map that never got a list passes null, which mvl_hand_free accepts.
MvlHandMap::~MvlHandMap() {
  send(MVL_HANDMAP_MSG_DELETING, this);
  mvl_hand_free(m_list, 0);
}

void MvlHandMap::announce() { send(MVL_HANDMAP_MSG_CREATED, this); }

// The new list is built before the old one is freed, so a failure leaves the map as it was. The
// object chains point at records of the old list and must be reset with it; clearing m_flags lets
// fetchObjects and collect run again on the new list.
bool MvlHandMap::makeFromMapping(const KvDbIdMapping& mapping) {
  MvlHandCreateReq request;
  request.idMap = const_cast<KvDbIdMapping*>(&mapping);  // only read
  request.poolHint = mapping.size();
  request.flags = 0x0100;
  MvlHandList* list = mvl_hand_create(&request);
  if (!list) return false;
  mvl_hand_free(m_list, 0);
  m_list = list;
  m_objects = m_incomplete = nullptr;
  m_flags = 0;
  announce();
  return true;
}

// Unlike makeFromMapping, this keeps a list that is already there: the ids and flags are then
// ignored, nothing is announced and the answer is still true.
bool MvlHandMap::makeFromIds(const KvDbObjectIdArray& ids, uint16_t createFlags) {
  if (m_list) return true;
  MvlHandCreateReq request;
  request.ids = const_cast<KvDbObjectIdArray*>(&ids);  // only read
  request.poolHint = ids.length();
  request.flags = createFlags;
  m_list = mvl_hand_create(&request);
  if (!m_list) return false;
  announce();
  return true;
}

// The flags count only on the first call for a list; later calls answer 1 and leave m_objects
// alone.
int MvlHandMap::fetchObjects(int flags) {
  if (m_flags & kObjectsFetched) return 1;
  if (!m_list) return 0;
  m_flags |= kObjectsFetched;
  return mvl_hand_getobj(m_list, flags, &m_objects);
}

int MvlHandMap::collect(KvDbObjectIdArray* holders, KvDbObjectIdArray* added, bool withAdded) {
  if (!m_list) return 0;
  if (!(m_flags & kCompletenessChecked)) {
    m_flags |= kCompletenessChecked;
    // 0x1008 joins 0x1000, which asks the 3D-view module about missing members, with 0x0008, which
    // takes incomplete objects off the list and honours the OTHER mark. The complete objects
    // replace any chain that fetchObjects stored in m_objects.
    const int rc = mvl_hand_iscomplete(m_list, 0x1008, &m_objects, &m_incomplete);
    if (rc != 1) return rc;
  }
  if (holders) {
    for (MvlHandEntity* o = m_objects; o; o = o->nextObject)
      for (MvlHandEntity* e = o; e; e = e->nextExtension) {
        KvDbObjectId id;
        if (kvdbGetObjectId(id, e->name) == Kv::eOk) holders->push_back(id);
      }
  }
  if (added && withAdded) {
    for (const resbuf* rb = mvl_hand_added_members(m_list); rb; rb = rb->next) {
      KvDbObjectId id;
      if (rb->restype == RTENAME && kvdbGetObjectId(id, rb->resval.name) == Kv::eOk) added->push_back(id);
    }
  }
  return 1;
}

// 0x0210 joins 0x0200, which writes changed data back, with 0x0010, which works on copies of the
// kept lists. The records must know their copies first, from makeFromMapping or applyMapping.
int MvlHandMap::rewriteReferences() {
  MvlHandRefReq request;
  request.mode = 2;
  request.flags = 0x0210;
  return mvl_hand_calc_newref(m_list, &request);
}

void MvlHandMap::applyMapping(const KvDbIdMapping& mapping) {
  if (!m_list) return;
  for (const KvDbIdPair& pair : mapping.pairs()) {
    kds_name source = {0, 0}, copy = {0, 0};
    if (kvdbGetKdsName(source, pair.key()) != Kv::eOk || kvdbGetKdsName(copy, pair.value()) != Kv::eOk) continue;
    KvDbObjectPointer<KvDbObject> c(pair.value(), KvDb::kForRead, true);
    if (c.openStatus() != Kv::eOk) continue;
    MvlHandEntity* r = mvl_hand_getentenam(m_list, source);
    if (!r) continue;
    // The text is duplicated before the old handle is freed, so on memory shortage the record
    // keeps its earlier handle and name as a matching pair.
    char* text = mvl_strdup(pair.value().handle().text().c_str());
    if (!text) continue;
    mvl_free(r->newHandle);
    r->newHandle = text;
    r->newName[0] = copy[0];
    r->newName[1] = copy[1];
  }
}

bool MvlHandMap::collectOwners(KvDbObjectIdArray& owners) {
  if (!m_list) return false;
  for (int32_t i = 0; i < mvl_hand_length(m_list); ++i) {
    MvlHandEntity* r = mvl_hand_getentnr(m_list, i);
    KvDbObjectId id;
    if (!r || kvdbGetObjectId(id, r->name) != Kv::eOk) continue;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() == Kv::eOk) appendOnce(owners, e->blockId());
  }
  return true;
}

// Only the first carrier's block is tested, and it decides for all: with five carriers whose first
// lies outside model and paper space, the result is empty, not four ids.
KvDbObjectIdArray MvlHandMap::carriersInSpaces() const {
  KvDbObjectIdArray ids;
  for (MvlHandEntity* o = m_objects; o; o = o->nextObject)
    for (MvlHandEntity* e = o; e; e = e->nextExtension) {
      KvDbObjectId id;
      if (kvdbGetObjectId(id, e->name) == Kv::eOk && id.isValid()) appendOnce(ids, id);
    }
  if (ids.isEmpty()) return ids;
  KvDbObjectId model, paper;
  mvl_hand_getspaces(&model, &paper, 0);
  KvDbObjectPointer<KvDbEntity> first(ids[0], KvDb::kForRead, true);
  if (first.openStatus() != Kv::eOk || (first->blockId() != model && first->blockId() != paper)) ids.clear();
  return ids;
}

void MvlHandMap::setCarriersErased(bool erased) {
  const StructUpdatesPaused paused;
  for (const KvDbObjectId& id : carriersInSpaces()) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite, true);
    // Comparing the state first leaves carriers already in the wanted state untouched.
    if (e.openStatus() == Kv::eOk && e->isErased() != erased) e->erase(erased);
  }
}

void MvlHandMap::restoreCarriers() {
  if (m_flags & kCarriersRestored) return;
  m_flags |= kCarriersRestored;
  setCarriersErased(false);
}

void MvlHandMap::eraseCarriers() {
  // Clearing the flag lets the next restoreCarriers act again; otherwise it would return at once.
  m_flags &= ~kCarriersRestored;
  setCarriersErased(true);
}

void MvlHandMap::collectRestoredHolders(KvDbObjectIdArray& holders) {
  for (const KvDbObjectId& id : carriersInSpaces()) appendOnce(holders, id);
}
