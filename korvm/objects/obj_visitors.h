// Small services of the object model that several of its parts share: the visitor that runs
// over the objects of a drawing's object cache, the scoped layer unlocker and the layer repair of
// the object set-up, extended-data section helpers, the object model's values in the drawing
// settings, the point-monitor query of the power edit and the paper-space viewport test.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/objects/obj_object.h"

class KvDbDatabase;
class KvDbEntity;

// Runs over the objects of a drawing's object cache (KvNvObjData::visitAll): begin, then visit
// for every sound object and visitInvalid for every record that no longer answers as one, then
// end. The handle given to visit belongs to the caller and lives for the call only.
class KvNvObjVisitor {
 public:
  virtual ~KvNvObjVisitor() = default;
  virtual void begin() = 0;
  virtual void end() = 0;
  virtual void visit(KvNvObjObject* object) = 0;
  virtual void visitInvalid(KvDbObjectId id) = 0;
  // Whether the visitor asks the objects no more than their carrier's id, own reference, member
  // list and extension chain: complex objects are then read from those groups alone (as
  // complexForMembers reads them), not from their whole extended data.
  virtual bool readsMembersOnly() const { return false; }
  // Whether the visitor asks no more than the carrier entities of the complex objects: those
  // whose carriers answer are then given to visitCarriers (the carrier and its extensions, in
  // order) without the object being read; the rest go to visit or visitInvalid as before.
  virtual bool readsCarriersOnly() const { return false; }
  virtual void visitCarriers(KvDbObjectId, const KvNvObjIdArray&) {}
};

// A scoped guard around work on entities of locked layers. With unlock, the locked layers of
// the given entities (or the given layer records) are unlocked, each once, and locked again by
// the destructor. With repair, entities are put on layer "0": those whose layer is missing and
// those on any other layer. Ids that open as no entity (erased ones are opened too) are taken
// as layer records.
class KvNvObjUnlockLayer {
 public:
  KvNvObjUnlockLayer() = default;
  // The entity is open (read or write); it is upgraded to write when it has to move.
  KvNvObjUnlockLayer(KvDbEntity* entity, bool unlock, bool repair);
  KvNvObjUnlockLayer(KvDbObjectId id, bool unlock, bool repair);
  KvNvObjUnlockLayer(const KvNvObjIdArray& ids, bool unlock, bool repair);
  virtual ~KvNvObjUnlockLayer();
  KvNvObjUnlockLayer(const KvNvObjUnlockLayer&) = delete;
  KvNvObjUnlockLayer& operator=(const KvNvObjUnlockLayer&) = delete;

  // The layers unlocked, in order.
  const KvNvObjIdArray& unlocked() const { return m_unlocked; }

 private:
  void handleEntity(KvDbEntity* entity, bool unlock, bool repair);
  void handleId(KvDbObjectId id, bool unlock, bool repair);
  void unlockLayer(KvDbObjectId layer);
  KvNvObjIdArray m_unlocked;
};

// The layer repair of the object set-up: the objects' own entities end up on layer "0"; no
// layer stays unlocked.
class KnvObjRepairLayers : public KvNvObjVisitor {
 public:
  void begin() override {}
  void end() override;
  void visit(KvNvObjObject* object) override;
  void visitInvalid(KvDbObjectId) override {}
  const KvNvObjIdArray& ids() const { return m_ids; }

 private:
  KvNvObjIdArray m_ids;
};

// The last node of the extended-data section that the node lies in: the node before the next
// application name (group 1001), or the chain's last node. Null for null.
resbuf* sectionEnd(resbuf* node);
// Releases the nodes after the node up to its section's end and links the node to what follows
// the section; false when the node already ends its section (nothing changes).
bool cutSection(resbuf* node);

// The drawing's settings object of the object model ("KNV" / "KvNvSettings" / "DWGSETTINGS";
// null database: the current drawing); the null id when any step is missing.
KvDbObjectId settingsObjectId(KvDbDatabase* database);
// Reads (read true) or writes a named value of the settings object; a write changes a value the
// object holds and makes no new entry. False when the object is missing or no settings object,
// or the value is absent or held with another kind.
bool settingsString(KvDbObjectId id, const char* name, std::string& value, bool read);
bool settingsDouble(KvDbObjectId id, const char* name, double& value, bool read);

// The point monitor's current point; false without the point-monitor service.
bool monitorPoint(KvGePoint3d& point);

// A layout is shown (TILEMODE 0) and its paper space is the current viewport (CVPORT 1).
bool isPaperSpaceViewportCurrent();
