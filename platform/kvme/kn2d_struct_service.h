// The 2D-structure service that the host's service dictionary holds under
// "TessarinAssemblies". Its state here is a state byte, a selection mask and a clear state, and
// per drawing a structure that stays inactive until switched on: then its queries answer as an
// empty structure does: no group of its own is open, closing needs nothing of it, and a
// hand-over has nothing to take.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/rx/kvrx.h"

#define KN2D_STRUCT_SERVICE_NAME "TessarinAssemblies"

// One structure item the service erases on its own: the entities that belong to it.
struct KvKn2dStructItem {
  std::vector<KvDbObjectId> entities;
};

using KvKn2dPath = std::vector<KvDbObjectId>;

// A restructure of the assembly structure: the entities it moves into its target folder. It
// takes the reports of members that stay behind and the moves that objects ask for. Statuses:
// 0 success.
class KvKn2dStructOperation {
 public:
  virtual ~KvKn2dStructOperation() = default;
  virtual std::vector<KvDbObjectId> movedEntities() const = 0;
  virtual KvKn2dPath targetPath() const = 0;
  // A member of an object that follows the move (its path with its own structure reference)
  // and the object's type name.
  virtual void reportMember(const KvKn2dPath& path, const char* typeName) = 0;
  // Moves the item at the path, or the item of the id, into the target.
  virtual int movePath(const KvKn2dPath& path, const KvKn2dPath& target) = 0;
  virtual int moveId(KvDbObjectId id, const KvKn2dPath& target) = 0;
};

// The structure side of the assemblies interface: where an entity lies. Its structure
// reference (0: the entity is no item of its own) and the path of folders to it; 0 success.
class KvKn2dStructure {
 public:
  virtual ~KvKn2dStructure() = default;
  virtual int structureOf(KvDbObjectId id, uint16_t& ref, KvKn2dPath& path) = 0;
};

// The view side: a view's name and flag, whether an entity qualifies for the view's layer, and
// a view's new layer name. 0 success.
class KvKn2dViews {
 public:
  virtual ~KvKn2dViews() = default;
  virtual int viewName(KvDbObjectId view, std::string& name, bool& flag) = 0;
  virtual bool qualifies(KvDbObjectId entity) = 0;
  virtual int setViewName(KvDbObjectId view, const char* layer) = 0;
};

// The assemblies interface: its structure side and its view side.
class KvKn2dAssemblies {
 public:
  virtual ~KvKn2dAssemblies() = default;
  virtual KvKn2dStructure* structure() = 0;
  virtual KvKn2dViews* views() = 0;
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
  // Whether the service hides entities by moving them to other layers, keeping each one's former
  // layer in its "KNV_2DHIDE" data. An empty structure hides nothing.
  virtual bool hidingSupport() const { return false; }
  // The assemblies interface: the entity a power command acts on.
  virtual void powerTarget(KvDbObjectId entity) { (void)entity; }
  // Files the members of copied objects into the folder (an entity of the service); an empty
  // structure has no folders and answers false.
  virtual bool addToFolder(KvDbObjectId folder, const std::vector<KvDbObjectId>& members) {
    (void)folder;
    (void)members;
    return false;
  }

  // What the product's script files reach: folders and views that hold entities, the active
  // view and an alternative target that new entities go to, entities the structure does not
  // support. Statuses answer 0 for success; an empty structure refuses every change (status
  // kNotActive), holds nothing and answers its queries false.
  static constexpr int kNotActive = 1;
  // A new folder (a view) of the name holding the entities; ids gets the entities it took.
  virtual int createFolder(const char* name, std::vector<KvDbObjectId>& ids) {
    (void)name;
    (void)ids;
    return kNotActive;
  }
  // The same, and the folder becomes the active view; out gets the entities it took.
  virtual int createFolderAndActivate(const char* name, std::vector<KvDbObjectId>& out,
                                      const std::vector<KvDbObjectId>& in) {
    (void)name;
    (void)out;
    (void)in;
    return kNotActive;
  }
  // Activates the view that holds the entities (as the active view, or as the alternative
  // target); ids gets the view's entities.
  virtual int activateView(std::vector<KvDbObjectId>& ids) {
    (void)ids;
    return kNotActive;
  }
  virtual int activateViewAsAltTarget(std::vector<KvDbObjectId>& ids) {
    (void)ids;
    return kNotActive;
  }
  // The entities of the view that holds the entity.
  virtual int getEntityView(KvDbObjectId entity, std::vector<KvDbObjectId>& out) {
    (void)entity;
    (void)out;
    return kNotActive;
  }
  // Adds the entities to the view that holds the entities of view, or without one to the
  // target.
  virtual int addEntitiesToView(const std::vector<KvDbObjectId>& ids, const std::vector<KvDbObjectId>* view) {
    (void)ids;
    (void)view;
    return kNotActive;
  }
  // Removes the view that holds the entities; with eraseEntities its entities are erased too.
  virtual int eraseView(const std::vector<KvDbObjectId>& ids, bool eraseEntities) {
    (void)ids;
    (void)eraseEntities;
    return kNotActive;
  }
  virtual int update() { return 0; }
  // Drops the alternative target: new entities go to the active view again.
  virtual int clearTarget() { return 0; }
  // True when every one of the entities lies in the target.
  virtual bool inActiveTarget(const std::vector<KvDbObjectId>& ids) {
    (void)ids;
    return false;
  }
  // Turns the selection filter off (asked with 0).
  virtual int disableSelectionFilter(int flag) {
    (void)flag;
    return kNotActive;
  }
  // Whether unsupported entities are noted; answers whether they are now.
  virtual bool setUnsupportedEntityFlag(bool on) {
    (void)on;
    return false;
  }
  virtual int addUnsupportedEntities(const std::vector<KvDbObjectId>& ids) {
    (void)ids;
    return kNotActive;
  }
  // Takes the first of the entities that is noted as unsupported back into the structure (the
  // target); restored gets it, or the null id when none was.
  virtual int restoreEntity(KvDbObjectId& restored, const std::vector<KvDbObjectId>& ids) {
    (void)ids;
    restored = KvDbObjectId();
    return kNotActive;
  }
  // Files the power object's entities that lie in no view into the target; true when any was.
  virtual bool restorePowerObject(const std::vector<KvDbObjectId>& ids) {
    (void)ids;
    return false;
  }
  // An update now (flag true) or when due; true when one ran.
  virtual bool forceUpdate(bool flag) {
    (void)flag;
    return false;
  }
  // The mode of later forced updates (-1, -2 or -3).
  virtual void setForceUpdateMode(int mode) { (void)mode; }
  // The entity the structure took last; the null id when none.
  virtual int lastEntity(KvDbObjectId& last) {
    last = KvDbObjectId();
    return kNotActive;
  }

  // Views and components of the assembly structure: whether an id is a view or a component,
  // the entities of components, the components of a view. An empty structure has none.
  virtual bool isView(KvDbObjectId id) {
    (void)id;
    return false;
  }
  virtual bool isComponent(KvDbObjectId id) {
    (void)id;
    return false;
  }
  virtual std::vector<KvDbObjectId> componentEntities(const std::vector<KvDbObjectId>& components) {
    (void)components;
    return {};
  }
  virtual std::vector<KvDbObjectId> viewComponents(KvDbObjectId view) {
    (void)view;
    return {};
  }
};

// The service's object, which hands out the interface.
class KvKn2dStructObject {
 public:
  virtual ~KvKn2dStructObject() = default;
  virtual KvKn2dStructApi* api() = 0;
  // The assemblies interface; an empty structure has none.
  virtual KvKn2dAssemblies* assemblies() { return nullptr; }
};

class KvImService;
class KvDbIdMapping;

// The structure's entries as the assembly module reports them for its lists: each entry with
// its entities (the last one the entry's own), its component, its kind and whether it is
// skipped; the components with the index of their name in the name table (-1: none).
struct KvKn2dEntryTable {
  struct Entry {
    std::vector<KvDbObjectId> entities;
    KvDbObjectId component;
    int kind = 0;
    bool skip = false;
  };
  struct Component {
    KvDbObjectId id;
    int nameIndex = -1;
  };
  std::vector<Entry> entries;
  std::vector<Component> components;
  std::vector<std::string> names;
};

// An application reactor of the assembly module: told of the structure's changes by the
// service it is added to. Every event keeps the empty behaviour of this base.
class KvImAppReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvImAppReactor);
  // The service the reactor belongs to, or null.
  virtual KvImService* service() { return nullptr; }
  // Views changed: per view its components and whether its objects need an update.
  virtual void viewsChanged(const std::vector<KvDbObjectId>& views,
                            const std::vector<std::vector<KvDbObjectId>>& components, const std::vector<bool>& update) {
    (void)views, (void)components, (void)update;
  }
  // Objects of the structure were copied (a deep clone's mapping).
  virtual void objectsCloned(const KvDbIdMapping& mapping) { (void)mapping; }
  virtual void componentEvent(KvDbObjectId component) { (void)component; }
  virtual void componentEventValue(KvDbObjectId component, int value) { (void)component, (void)value; }
  // A restructure: start, apply (answers how many changes it applied), end and abort.
  virtual void restructureStart(KvKn2dStructOperation* op) { (void)op; }
  virtual int restructureApply(KvKn2dStructOperation* op) {
    (void)op;
    return 0;
  }
  virtual void restructureEnd(KvKn2dStructOperation* op) { (void)op; }
  virtual void restructureAbort(KvKn2dStructOperation* op) { (void)op; }
  // The structure's entries are reported (the reactor may name components in the table).
  virtual void structureEntriesReported(KvKn2dEntryTable& table) { (void)table; }
};

// The shaft-hide service of the calculation module ("KvNvShnService"): told of components whose
// views changed, of copied hide situations and of component events. This base does nothing.
class KvNvShnService : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvShnService);
  virtual void componentsChanged(const std::vector<KvDbObjectId>& components) { (void)components; }
  virtual void situationCloned(KvDbObjectId source, KvDbObjectId clone) { (void)source, (void)clone; }
  virtual void componentEvent(KvDbObjectId component) { (void)component; }
  virtual void componentEventValue(KvDbObjectId component, int value) { (void)component, (void)value; }
  virtual void entriesReported(const KvKn2dEntryTable& table) { (void)table; }
};
#define KVNV_SHN_SERVICE_NAME "KvNvShnService"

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

// The stand-in of the service. Each drawing has a structure of its own: folders (views) of
// entities, the active view, an alternative target, the unsupported entities. It stays inactive
// (an empty structure, as the other subsystems expect of a drawing without one) until switched
// on with setActive.
class KvKn2dStructEmpty : public KvKn2dStructObject, public KvKn2dStructApi {
 public:
  KvKn2dStructEmpty();
  ~KvKn2dStructEmpty() override;
  KvKn2dStructEmpty(const KvKn2dStructEmpty&) = delete;
  KvKn2dStructEmpty& operator=(const KvKn2dStructEmpty&) = delete;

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

  // The structure of the working drawing: switches, and what the checks read.
  void setActive(bool on);
  void setLegacyMode(bool on);
  int updates() const;
  int forceUpdateMode() const;
  bool unsupportedFlag() const;
  std::vector<KvDbObjectId> unsupportedEntities() const;
  std::vector<std::string> folderNames() const;

  bool selectionFilterOn() const override;
  void setSelectionFilter(bool on) override;
  bool isLegacyMode(bool flag) const override;
  bool isActive(bool flag) const override;
  int createFolder(const char* name, std::vector<KvDbObjectId>& ids) override;
  int createFolderAndActivate(const char* name, std::vector<KvDbObjectId>& out,
                              const std::vector<KvDbObjectId>& in) override;
  int activateView(std::vector<KvDbObjectId>& ids) override;
  int activateViewAsAltTarget(std::vector<KvDbObjectId>& ids) override;
  int getEntityView(KvDbObjectId entity, std::vector<KvDbObjectId>& out) override;
  int addEntitiesToView(const std::vector<KvDbObjectId>& ids, const std::vector<KvDbObjectId>* view) override;
  int eraseView(const std::vector<KvDbObjectId>& ids, bool eraseEntities) override;
  int update() override;
  int clearTarget() override;
  bool inActiveTarget(const std::vector<KvDbObjectId>& ids) override;
  int disableSelectionFilter(int flag) override;
  bool setUnsupportedEntityFlag(bool on) override;
  int addUnsupportedEntities(const std::vector<KvDbObjectId>& ids) override;
  int restoreEntity(KvDbObjectId& restored, const std::vector<KvDbObjectId>& ids) override;
  bool restorePowerObject(const std::vector<KvDbObjectId>& ids) override;
  bool forceUpdate(bool flag) override;
  void setForceUpdateMode(int mode) override;
  int lastEntity(KvDbObjectId& last) override;
  // The update mode it is given, and how often it was changed.
  int updateMode() const override { return m_updateMode; }
  int setUpdateMode(int mode) override {
    m_updateMode = mode;
    ++m_updateModeChanges;
    return 0;
  }
  int updateModeChanges() const { return m_updateModeChanges; }

  // What the stand-in starts with: every selection bit of its own set, clearing on.
  static constexpr uint32_t kInitialSelectionMask = 0x3FF00;

  struct Structure;
  class DrawingWatch;

 private:
  // The structure of the working drawing (made on first use), or null without a drawing.
  Structure* current(bool make = true) const;
  int activate(std::vector<KvDbObjectId>& ids, int Structure::*slot);

  uint8_t m_state = 1;
  int m_handOvers = 0;
  uint32_t m_selectionMask = kInitialSelectionMask;
  bool m_clearState = true;
  std::unique_ptr<DrawingWatch> m_watch;
  int m_updateMode = 0;
  int m_updateModeChanges = 0;
};

// A small working assembly structure for tests: entities placed in folders (paths) with their
// structure references, views with names, flags and components, components with entities. Moves
// and reports of a restructure are recorded. It answers as an active structure.
class KvKn2dStructWorking : public KvKn2dStructEmpty, public KvKn2dAssemblies, public KvKn2dStructure,
                            public KvKn2dViews {
 public:
  struct Place {
    uint16_t ref = 0;
    KvKn2dPath path;
  };
  struct View {
    std::string name;
    bool flag = false;
    std::vector<KvDbObjectId> components;
  };
  // A restructure that moves entities into a target; records the calls it gets.
  class Operation : public KvKn2dStructOperation {
   public:
    Operation(KvKn2dStructWorking& structure, std::vector<KvDbObjectId> moved, KvKn2dPath target)
        : m_structure(structure), m_moved(std::move(moved)), m_target(std::move(target)) {}
    std::vector<KvDbObjectId> movedEntities() const override { return m_moved; }
    KvKn2dPath targetPath() const override { return m_target; }
    void reportMember(const KvKn2dPath& path, const char* typeName) override {
      reports.push_back({path, typeName ? typeName : ""});
    }
    int movePath(const KvKn2dPath& path, const KvKn2dPath& target) override;
    int moveId(KvDbObjectId id, const KvKn2dPath& target) override;
    std::vector<std::pair<KvKn2dPath, std::string>> reports;
    std::vector<std::pair<KvKn2dPath, KvKn2dPath>> pathMoves;
    std::vector<std::pair<KvDbObjectId, KvKn2dPath>> idMoves;

   private:
    KvKn2dStructWorking& m_structure;
    std::vector<KvDbObjectId> m_moved;
    KvKn2dPath m_target;
  };

  KvKn2dAssemblies* assemblies() override { return this; }
  KvKn2dStructure* structure() override { return this; }
  KvKn2dViews* views() override { return this; }
  int structureOf(KvDbObjectId id, uint16_t& ref, KvKn2dPath& path) override;
  int viewName(KvDbObjectId view, std::string& name, bool& flag) override;
  bool qualifies(KvDbObjectId entity) override { return !unqualified.count(entity); }
  int setViewName(KvDbObjectId view, const char* layer) override;
  bool isView(KvDbObjectId id) override { return viewsById.count(id) != 0; }
  bool isComponent(KvDbObjectId id) override { return componentsById.count(id) != 0; }
  std::vector<KvDbObjectId> componentEntities(const std::vector<KvDbObjectId>& components) override;
  std::vector<KvDbObjectId> viewComponents(KvDbObjectId view) override;
  bool hidingSupport() const override { return hiding; }

  bool hiding = false;  // what hidingSupport answers
  std::map<KvDbObjectId, Place> places;
  std::map<KvDbObjectId, View> viewsById;
  std::map<KvDbObjectId, std::vector<KvDbObjectId>> componentsById;
  std::set<KvDbObjectId> unqualified;
  std::vector<std::pair<KvDbObjectId, std::string>> renamedViews;
};

// Publishes the stand-in in the host's service dictionary unless a service of that name is
// there already; true when one is published afterwards.
bool kvmeInstallKn2dStructService();
// Withdraws the stand-in when it is the one published (a foreign service stays).
void kvmeRemoveKn2dStructService();
// The stand-in's object while it is published, else null.
KvKn2dStructEmpty* kvmeKn2dStructStandIn();
