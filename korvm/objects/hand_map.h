// The handle map of the handle repair: a handle list of source entities (with their copies
// after a deep clone), the objects those entities belong to, and the objects found complete and
// incomplete. A new map with its list is announced through the event dispatcher (program message
// 20), a map about to go by message 21, so that listeners can read its records first.
#pragma once

#include <cstdint>

#include "korvane/db/kvdb_clone.h"
#include "korvm/objects/hand_list.h"

enum : int { MVL_HANDMAP_MSG_CREATED = 20, MVL_HANDMAP_MSG_DELETING = 21 };

class MvlHandMap {
 public:
  enum : int32_t { kObjectsFetched = 0x01, kCompletenessChecked = 0x02, kCarriersRestored = 0x08 };

  // Empty: the first build gives it its list.
  MvlHandMap() = default;
  // Announces its end (message 21), then frees the list and the group list.
  virtual ~MvlHandMap();
  MvlHandMap(const MvlHandMap&) = delete;
  MvlHandMap& operator=(const MvlHandMap&) = delete;

  // Lists the source entities of the mapping's cloned pairs, hashed by the names of their copies
  // (creation flag 0x0100); announces the map. False when the list could not be made.
  bool makeFromMapping(const KvDbIdMapping& mapping);
  // Lists the entities with the creation flags unless the map has a list already; announces the
  // map when it made one. False when the list could not be made.
  bool makeFromIds(const KvDbObjectIdArray& ids, uint16_t createFlags);
  // The objects of the listed entities, once per map. 1 done, 0 failure.
  int fetchObjects(int flags);
  // Checks completeness once per map (flags 0x1008); then the ids of every carrier and extension
  // of the complete objects are appended to holders (when given) and, with withAdded, the
  // members the check took in to added. 1, or the failing answer of the check.
  int collect(KvDbObjectIdArray* holders, KvDbObjectIdArray* added, bool withAdded);
  // Rewrites the object references of the copies to name the copies (mode 2, flags 0x0210).
  int rewriteReferences();
  // Gives each listed source entity of the mapping its copy's name and handle.
  void applyMapping(const KvDbIdMapping& mapping);
  // The owner block of every listed entity, each once. False when there is no list.
  bool collectOwners(KvDbObjectIdArray& owners);
  // Unerases (once per map) or erases again every carrier and extension entity of the complete
  // objects, when the first of them lies in model or paper space.
  void restoreCarriers();
  void eraseCarriers();
  // Appends the carrier and extension entities of the complete objects not listed yet, when the
  // first of them lies in model or paper space.
  void collectRestoredHolders(KvDbObjectIdArray& holders);

  MvlHandList* list() const { return m_list; }
  MvlHandEntity* objects() const { return m_objects; }
  MvlHandEntity* incomplete() const { return m_incomplete; }
  int32_t flags() const { return m_flags; }
  KvDbObjectIdArray& groups() { return m_groups; }

 private:
  void announce();
  // The ids of the carrier and extension entities of the complete objects, when the first lies
  // in model or paper space; else none.
  KvDbObjectIdArray carriersInSpaces() const;
  void setCarriersErased(bool erased);
  MvlHandList* m_list = nullptr;
  MvlHandEntity* m_objects = nullptr;
  MvlHandEntity* m_incomplete = nullptr;
  int32_t m_flags = 0;
  KvDbObjectIdArray m_groups;
};
