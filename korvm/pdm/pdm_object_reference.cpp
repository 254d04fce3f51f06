/*
 * Wraps a drawing object's id in a counted reference. Validity, comparison, handle text and
 * highlighting all go through objectId, so they follow a replacement id while it is live and fall
 * back to the given id once it is erased.
 */
#include "korvm/pdm/pdm_object_reference.h"

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"

int32_t KvNvPDMObjectReferenceImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

namespace {

// An id of a live object: an erased object no longer counts.
bool live(const KvDbObjectId& id) { return !id.isNull() && id.isValid() && !id.isErased(); }

}  // namespace

// The given id is returned unchecked, so the result can be null or erased; isValid tests it.
KvDbObjectId KvNvPDMObjectReferenceImpl::objectId() { return live(m_current) ? m_current : m_given; }

int32_t KvNvPDMObjectReferenceImpl::isValid() { return live(objectId()) ? 1 : 0; }

bool KvNvPDMObjectReferenceImpl::isEqual(KvNvPDMObjectReference* other) {
  return other && objectId() == other->objectId();
}

MvString KvNvPDMObjectReferenceImpl::handleText() {
  if (!isValid()) return MvString();
  char text[32] = "";
  objectId().handle().getIntoAsciiBuffer(text);
  return text;
}

bool KvNvPDMObjectReferenceImpl::highlight(bool on) {
  KvNvObjMgr* manager = mvl_obj_getobjectmgr();
  if (!manager) return false;
  KvNvObjObject* made = nullptr;
  const int status = manager->getObject(&made, objectId());
  // Owned before the status is looked at, so an object handed back along with an error is deleted
  // too.
  std::unique_ptr<KvNvObjObject> object(made);
  if (status || !object) return false;
  KvNvObjIdArray members;
  if (object->getMembers(members, false)) return false;
  // An entity that belongs to no drafting object is an object of its own.
  if (members.empty()) members.push_back(objectId());
  for (const KvDbObjectId& id : members) {
    KvDbEntity* entity = nullptr;
    // Opened only to prove that the id is a readable entity, and closed again before the redraw;
    // other members are skipped.
    if (kvdbOpenKvDbEntity(entity, id, KvDb::kForRead) != Kv::eOk || !entity) continue;
    entity->close();
    kds_name name = {0, 0};
    // Mode 3 highlights and mode 4 takes the highlight off.
    if (kvdbGetKdsName(name, id) == Kv::eOk) kvedRedraw(name, on ? 3 : 4);
  }
  // True even when members were skipped.
  return true;
}
