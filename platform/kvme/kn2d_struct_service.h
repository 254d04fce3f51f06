// The 2D-structure service that the host's service dictionary holds under
// "TessarinAssemblies". Its state here is a state byte, a selection mask and a clear state; with
// no structures in any drawing its queries answer as an empty structure does: no group of its
// own is open, closing needs nothing of it, and a hand-over has nothing to take.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/rx/kvrx.h"

#define KN2D_STRUCT_SERVICE_NAME "TessarinAssemblies"

// One structure item the service erases on its own: the entities that belong to it.
struct KvKn2dStructItem {
  std::vector<KvDbObjectId> entities;
};

// The interface the main module uses.
class KvKn2dStructApi {
 public:
  virtual ~KvKn2dStructApi() = default;
  virtual uint8_t state() const = 0;
  // Gives a state byte back; 0 on success.
  virtual int setState(uint8_t state) = 0;
  // True when the service has an undo group of its own open.
  virtual bool groupOpen() const = 0;
  // True when the service ends the command's undo group itself (called with 0).
  virtual bool closingQuery(int mode) const = 0;
  // Hands the end of the undo group over to the service (called with 1).
  virtual void handOver(int mode) = 0;
  // The mask of what a selection takes in (bit 0x40000, bits 0x3FF00: the service's own).
  virtual uint32_t selectionMask() const = 0;
  // 0 on success.
  virtual int setSelectionMask(uint32_t mask) = 0;
  // Whether the service clears its structure state when a selection is made.
  virtual bool clearState() const = 0;
  // 0 on success.
  virtual int setClearState(bool on) = 0;

  // The object model's carrier points. An empty structure adopts none, holds no entity, keeps
  // its switches off, and has nothing to release or to be told.
  // True when the service takes the new carrier point (it is then kept unerased).
  virtual bool adoptCarrier(KvDbObjectId point, KvDbObjectId owner) {
    (void)point; (void)owner;
    return false;
  }
  // True when the entity belongs to one of the service's structures.
  virtual bool isStructureMember(KvDbObjectId entity) const {
    (void)entity;
    return false;
  }
  // Adds the entity to the structure that member belongs to.
  virtual void addToStructureOf(KvDbObjectId member, KvDbObjectId entity) { (void)member; (void)entity; }
  // The two switches the service honours while carrier data is written (0 and 1); answers the
  // switch's earlier state.
  virtual bool setSwitch(int which, bool on) {
    (void)which; (void)on;
    return false;
  }
  // Pauses the service's updates (1) or lets them run again (0); answers the earlier setting,
  // which the caller gives back when it is done. Saves pause it while carriers come and go.
  virtual int pauseUpdates(int pause) {
    (void)pause;
    return 0;
  }
  // Whether the service has no need to hear of the entities that depend on the entities of an
  // object message; when it answers false it is handed each of them (takeDependent).
  virtual bool ignoresDependents() const { return true; }
  virtual void takeDependent(KvDbObjectId entity) { (void)entity; }
  // The carrier is about to be erased: the service lets go of it.
  virtual void releaseCarrier(KvDbObjectId carrier) { (void)carrier; }
  // The object of this carrier was dissolved.
  virtual void carrierDissolved(KvDbObjectId carrier) { (void)carrier; }

  // What the power commands and the default edit ask. An empty structure filters no selection,
  // is not in legacy mode, substitutes nothing, is not active, has no items, keeps nothing,
  // refuses no reference edit and takes the notices without doing anything.
  // The selection filter: its state and its switch.
  virtual bool selectionFilterOn() const { return false; }
  virtual void setSelectionFilter(bool on) { (void)on; }
  // The legacy test (the power commands ask with true).
  virtual bool isLegacyMode(bool flag) const {
    (void)flag;
    return false;
  }
  // True with another entity to act on in place of the picked one.
  virtual bool substitute(KvDbObjectId entity, KvDbObjectId& replacement) {
    (void)entity;
    (void)replacement;
    return false;
  }
  // The activity test of the erase (asked with false).
  virtual bool isActive(bool flag) const {
    (void)flag;
    return false;
  }
  // The update mode: whether the service updates its structures while a command runs (1) or
  // leaves that to its own time (0). An empty structure has nothing to update and stays at 0.
  virtual int updateMode() const { return 0; }
  // 0 on success.
  virtual int setUpdateMode(int mode) {
    (void)mode;
    return 0;
  }
  // The structure items of the current drawing.
  virtual std::vector<KvKn2dStructItem> structureItems() { return {}; }
  // True when the item of this (last) entity is kept out of the erase.
  virtual bool keepItem(KvDbObjectId last) {
    (void)last;
    return false;
  }
  // The entities the item erases with it.
  virtual std::vector<KvDbObjectId> itemEntities(const KvKn2dStructItem& item) { return item.entities; }
  // Erases the item (called with 0 and 0).
  virtual void eraseItem(const KvKn2dStructItem& item, int a, int b) {
    (void)item;
    (void)a;
    (void)b;
  }
  // The erase pass is over (called with false).
  virtual void endErasePass(bool flag) { (void)flag; }
  // True when an in-place reference edit refuses the entity.
  virtual bool refEditRefuses(KvDbObjectId entity) {
    (void)entity;
    return false;
  }
  // An edit starts (called with false).
  virtual void editStart(bool flag) { (void)flag; }
  // An entity is about to be edited (called with true).
  virtual void activateEntity(KvDbObjectId entity, bool on) {
    (void)entity;
    (void)on;
  }
  // The assemblies interface: the entity a power command acts on.
  virtual void powerTarget(KvDbObjectId entity) { (void)entity; }
  // Files the members of copied objects into the folder (an entity of the service); an empty
  // structure has no folders and answers false.
  virtual bool addToFolder(KvDbObjectId folder, const std::vector<KvDbObjectId>& members) {
    (void)folder;
    (void)members;
    return false;
  }
};

// The service's object, which hands out the interface.
class KvKn2dStructObject {
 public:
  virtual ~KvKn2dStructObject() = default;
  virtual KvKn2dStructApi* api() = 0;
};

class KvImService;

// An application reactor of the assembly module: told of the structure's changes by the
// service it is added to. Every event keeps the empty behaviour of this base.
class KvImAppReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvImAppReactor);
  // The service the reactor belongs to, or null.
  virtual KvImService* service() { return nullptr; }
};

// The assembly module's own application reactor base.
class KvKnAppReactor : public KvImAppReactor {
 public:
  KVRX_DECLARE_MEMBERS(KvKnAppReactor);
};

// The published service.
class KvImService : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvImService);
  explicit KvImService(KvKn2dStructObject* object = nullptr) : m_object(object) {}
  // The service behind a registry entry, or null when it is no KvImService.
  static KvImService* cast(KvRxObject* obj);
  KvKn2dStructObject* object() const { return m_object; }
  // Application reactors, each held once; false for null or one already held (add) or one not
  // held (remove).
  bool addAppReactor(KvImAppReactor* reactor);
  bool removeAppReactor(KvImAppReactor* reactor);
  const std::vector<KvImAppReactor*>& appReactors() const { return m_appReactors; }

 private:
  KvKn2dStructObject* m_object;
  std::vector<KvImAppReactor*> m_appReactors;
};

// The stand-in's empty-structure implementation, with counters for its callers' checks.
class KvKn2dStructEmpty : public KvKn2dStructObject, public KvKn2dStructApi {
 public:
  KvKn2dStructApi* api() override { return this; }
  uint8_t state() const override { return m_state; }
  int setState(uint8_t state) override {
    m_state = state;
    return 0;
  }
  bool groupOpen() const override { return false; }
  bool closingQuery(int mode) const override {
    (void)mode;
    return false;
  }
  void handOver(int mode) override {
    (void)mode;
    ++m_handOvers;
  }
  int handOvers() const { return m_handOvers; }
  uint32_t selectionMask() const override { return m_selectionMask; }
  int setSelectionMask(uint32_t mask) override {
    m_selectionMask = mask;
    return 0;
  }
  bool clearState() const override { return m_clearState; }
  int setClearState(bool on) override {
    m_clearState = on;
    return 0;
  }

  // The stand-in is active only when told (a drawing with structures); while active it keeps
  // the update mode it is given and counts the changes.
  bool isActive(bool flag) const override {
    (void)flag;
    return m_active;
  }
  void setActive(bool on) { m_active = on; }
  int updateMode() const override { return m_updateMode; }
  int setUpdateMode(int mode) override {
    m_updateMode = mode;
    ++m_updateModeChanges;
    return 0;
  }
  int updateModeChanges() const { return m_updateModeChanges; }

  // What the stand-in starts with: every selection bit of its own set, clearing on.
  static constexpr uint32_t kInitialSelectionMask = 0x3FF00;

 private:
  uint8_t m_state = 1;
  int m_handOvers = 0;
  uint32_t m_selectionMask = kInitialSelectionMask;
  bool m_clearState = true;
  bool m_active = false;
  int m_updateMode = 0;
  int m_updateModeChanges = 0;
};

// Publishes the stand-in in the host's service dictionary unless a service of that name is
// there already; true when one is published afterwards.
bool kvmeInstallKn2dStructService();
// Withdraws the stand-in when it is the one published (a foreign service stays).
void kvmeRemoveKn2dStructService();
// The stand-in's object while it is published, else null.
KvKn2dStructEmpty* kvmeKn2dStructStandIn();
