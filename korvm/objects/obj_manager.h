// The object manager: the one entry to drafting objects. It finds the objects behind entities,
// collects objects by type, creates simple and complex objects, answers member questions and
// keeps the registry of object-type handlers (one per type and set of operations, with its
// priority). A process-wide singleton reached through mvl_obj_getobjectmgr or, by other
// modules, as the host service "KvNvObjService".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "korvane/rx/kvrx.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_object.h"

class KvDbEntity;
class KvRxClass;
class KvNvObjHandler;
class KvNvObjDispListImpl;
class ZO_Selection;


typedef int (*KvNvObjLoadFunction)(KvNvObjHandler* handler);

// The hierarchy that matches any.
constexpr int16_t KVNV_OBJ_ANY_HIERARCHY = static_cast<int16_t>(0x8000);

class KvNvObjHandler {
 public:
  virtual ~KvNvObjHandler() = default;
  virtual bool setLoadFunction(KvNvObjLoadFunction function) = 0;
  virtual bool setAutoload(const char* expression) = 0;
  virtual bool setOwnerType(const char* owner, const char* type) = 0;
  virtual bool setFilter(const resbuf* list, const char* name) = 0;
  virtual bool setClass(KvRxClass* cls, bool includeDerived) = 0;
  virtual void setDisplayName(const char* text) = 0;
  virtual void setPriority(int16_t priority) = 0;
  virtual int16_t getPriority() const = 0;
  virtual void setCreateHierarchy(int16_t hierarchy) = 0;
  virtual int16_t getCreateHierarchy() const = 0;
  virtual bool setReactor(KvNvObjReactor* reactor) = 0;
  virtual void removeReactor(KvNvObjReactor* reactor) = 0;
  virtual KvNvObjReactor* getReactor() const = 0;
  virtual const std::string& getKey() const = 0;
  virtual const std::string& getAutoload() const = 0;
  virtual KvNvObjLoadFunction getLoadFunction() const = 0;
  virtual const std::string& getOwner() const = 0;
  virtual const std::string& getType() const = 0;
  virtual int createComplex(KvNvObjObject** out, const KvNvObjIdArray& members) = 0;
  virtual int createSimple(KvNvObjObject** out, KvDbObjectId entity) = 0;
};

class KvNvObjHandlerImpl : public KvNvObjHandler {
 public:
  KvNvObjHandlerImpl(const std::string& key, int actions) : m_key(key), m_actions(actions) {}
  ~KvNvObjHandlerImpl() override;

  bool setLoadFunction(KvNvObjLoadFunction function) override {
    m_load = function;
    return true;
  }
  bool setAutoload(const char* expression) override {
    m_autoload = expression ? expression : "";
    return true;
  }
  bool setOwnerType(const char* owner, const char* type) override;
  bool setFilter(const resbuf* list, const char* name) override;
  bool setClass(KvRxClass* cls, bool includeDerived) override {
    m_class = cls;
    m_includeDerived = includeDerived;
    return true;
  }
  void setDisplayName(const char* text) override { m_displayName = text ? text : ""; }
  void setPriority(int16_t priority) override { m_priority = priority; }
  int16_t getPriority() const override { return m_priority; }
  void setCreateHierarchy(int16_t hierarchy) override { m_createHierarchy = hierarchy; }
  int16_t getCreateHierarchy() const override { return m_createHierarchy; }
  bool setReactor(KvNvObjReactor* reactor) override;
  void removeReactor(KvNvObjReactor* reactor) override {
    if (m_reactor == reactor) m_reactor = nullptr;
  }
  KvNvObjReactor* getReactor() const override { return m_reactor; }
  const std::string& getKey() const override { return m_key; }
  const std::string& getAutoload() const override { return m_autoload; }
  KvNvObjLoadFunction getLoadFunction() const override { return m_load; }
  const std::string& getOwner() const override { return m_owner; }
  const std::string& getType() const override { return m_type; }
  int createComplex(KvNvObjObject** out, const KvNvObjIdArray& members) override;
  int createSimple(KvNvObjObject** out, KvDbObjectId entity) override;

  bool matchesObject(KvNvObjObject* object) const;
  bool hasOwnerType(const char* owner, const char* type) const;
  bool matchesClass(KvDbObjectId entity) const;
  bool matchesFilter(KvDbObjectId entity) const;

  int actions() const { return m_actions; }
  const std::string& filterName() const { return m_filterName; }
  const std::string& displayName() const { return m_displayName; }
  const resbuf* filter() const { return m_filter.get(); }
  KvRxClass* hostClass() const { return m_class; }
  bool includeDerived() const { return m_includeDerived; }
  bool scriptCallbacks() const { return m_scriptCallbacks != 0; }
  void setScriptCallbacks(int on) { m_scriptCallbacks = on; }

 private:
  std::string m_key;
  std::string m_owner;
  std::string m_type;
  std::string m_filterName;
  std::string m_autoload;
  std::string m_displayName;
  KvRbChain m_filter;
  KvRxClass* m_class = nullptr;
  KvNvObjLoadFunction m_load = nullptr;
  bool m_includeDerived = true;
  KvNvObjReactor* m_reactor = nullptr;
  int m_actions;
  int16_t m_priority = 0;
  int16_t m_createHierarchy = 1;
  int m_scriptCallbacks = 0;
};

// The name under which the manager is published in the host's service dictionary.
#define KVNV_OBJ_SERVICE_NAME "KvNvObjService"

class KvNvObjMgr : public KvRxObject {
 public:
  ~KvNvObjMgr() override = default;
  // Flags: 1 own simple objects, 2 complex objects listing the entities, 8 only objects whose
  // NEEDSUPDATE is set.
  virtual int getObjectsOfEntities(KvNvObjObjectArray** out, const KvNvObjIdArray& entities, int flags) = 0;
  // Flags: 1 the entity's own simple object, 2 the complex objects that list it.
  virtual int getObjectsOfEntity(KvNvObjObjectArray** out, KvDbObjectId entity, int flags) = 0;
  virtual int getObjectFromXdata(KvNvObjObject** out, KvDbObjectId entity, const resbuf* data) = 0;
  virtual int getObject(KvNvObjObject** out, KvDbObjectId entity) = 0;
  virtual int findObjectOfEntity(KvNvObjObject** out, KvDbObjectId entity, const char* owner, const char* type,
                                 int16_t hierarchy, int flags) = 0;
  virtual int collectObjects(KvNvObjObjectArray** out, const KvNvObjTextArray* owners, const KvNvObjTextArray* types,
                             int16_t hierarchy, int flags) = 0;
  // Carries one message ("ES", "DS", "DG", "ER", "RS" or a named one) to every handler of every
  // object behind the picked entity; the pick point is in the user system.
  virtual int sendMessageToEntity(const char* message, KvDbObjectId entity, const KvGePoint3d& pickUcs, void* data,
                                  ZO_Selection* selection, int* resultFlags, int listOption) = 0;
  // The same to the objects of a selection set, with the follow-up lists ("EE" after "ER", "RSE"
  // after "RS").
  virtual int sendMessage(const char* message, const kds_name selectionSet, const char* senderName,
                          KvDbObjectId senderId, void* data, int* resultFlags, int listOption) = 0;
  virtual KvNvObjHandler* registerHandler(const char* base, int actions, int16_t priority) = 0;
  // Make an object into *out (null when none is made); the creation's code (0, 160, 260, 40: see
  // KvNvObjObjectImpl::createSimpleObject).
  virtual int createComplexObjectFromIds(KvNvObjObject** out, const KvNvObjIdArray& members,
                                         const KvNvObjTextArray& owners, const KvNvObjTextArray& types,
                                         const KvNvObjIdArray& reactors, const char* foreignApp,
                                         const resbuf* foreignData, int16_t hierarchy, int16_t noSelect,
                                         int16_t other) = 0;
  virtual int createSimpleObjectFromId(KvNvObjObject** out, KvDbObjectId entity, const KvNvObjTextArray& owners,
                                       const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                       const char* foreignApp, const resbuf* foreignData, int16_t noSelect,
                                       int16_t other) = 0;
  // The entity is open for write.
  virtual bool eraseComplexDefinition(KvDbEntity* entity) = 0;
  virtual int getObjectMembers(KvNvObjIdArray& out, KvDbObjectId entity, bool acceptErasedObject,
                               bool includeErasedMembers) = 0;
  virtual bool isSaveStackActive() = 0;
  virtual int removeEntityFromObjects(KvDbObjectId entity) = 0;
  virtual int getDependentEntities(const KvNvObjIdArray& entities, KvNvObjIdArray& out, const char* message) = 0;
  virtual bool getTypeDisplayName(const char* owner, const char* type, std::string& out) = 0;
  virtual void setIgnoreViewNotify(KvDbObjectId view, bool ignore) = 0;
  virtual bool isViewNotifyIgnored(KvDbObjectId view) = 0;
  // Sends "UPDATEOBJ" to the objects of the entities that ask for an update.
  virtual int requestUpdate(const KvNvObjIdArray& entities) = 0;
  virtual int collectObjectsInBlock(KvNvObjObjectArray** out, const KvNvObjTextArray* owners,
                                    const KvNvObjTextArray* types, int16_t hierarchy, int flags,
                                    KvDbObjectId block) = 0;
  // Flags: 1 ask the per-drawing cache, 2 scan the drawing, 4 erased objects too (cache), 8
  // current space only. Null when nothing was found.
  virtual int collectObjectsRaw(KvNvObjObjectArray** out, const KvNvObjTextArray* owners,
                                const KvNvObjTextArray* types, int16_t hierarchy, int flags) = 0;
  virtual KvNvObjObject* createComplexObject(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                             const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                             const char* foreignApp, const resbuf* foreignData, int16_t hierarchy,
                                             int16_t noSelect, int16_t other) = 0;
  virtual KvNvObjObject* createSimpleObject(KvDbObjectId entity, const KvNvObjTextArray& owners,
                                            const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                            const char* foreignApp, const resbuf* foreignData, int16_t noSelect,
                                            int16_t other) = 0;
};

class KvNvObjMgrImpl : public KvNvObjMgr, public KvRxService {
 public:
  KvNvObjMgrImpl();
  ~KvNvObjMgrImpl() override;
  KvNvObjMgrImpl(const KvNvObjMgrImpl&) = delete;
  KvNvObjMgrImpl& operator=(const KvNvObjMgrImpl&) = delete;

  // The run-time object operations are the service base's.
  KvRxClass* isA() const override { return KvRxService::isA(); }
  KvRxObject* clone() const override { return KvRxService::clone(); }
  int copyFrom(const KvRxObject* other) override { return KvRxService::copyFrom(other); }
  bool isEqualTo(const KvRxObject* other) const override { return KvRxService::isEqualTo(other); }
  int comparedTo(const KvRxObject* other) const override { return KvRxService::comparedTo(other); }

  int getObjectsOfEntities(KvNvObjObjectArray** out, const KvNvObjIdArray& entities, int flags) override;
  int getObjectsOfEntity(KvNvObjObjectArray** out, KvDbObjectId entity, int flags) override;
  int getObjectFromXdata(KvNvObjObject** out, KvDbObjectId entity, const resbuf* data) override;
  int getObject(KvNvObjObject** out, KvDbObjectId entity) override;
  int findObjectOfEntity(KvNvObjObject** out, KvDbObjectId entity, const char* owner, const char* type,
                         int16_t hierarchy, int flags) override;
  int collectObjects(KvNvObjObjectArray** out, const KvNvObjTextArray* owners, const KvNvObjTextArray* types,
                     int16_t hierarchy, int flags) override;
  int sendMessageToEntity(const char* message, KvDbObjectId entity, const KvGePoint3d& pickUcs, void* data,
                          ZO_Selection* selection, int* resultFlags, int listOption) override;
  int sendMessage(const char* message, const kds_name selectionSet, const char* senderName, KvDbObjectId senderId,
                  void* data, int* resultFlags, int listOption) override;
  KvNvObjHandler* registerHandler(const char* base, int actions, int16_t priority) override;
  int createComplexObjectFromIds(KvNvObjObject** out, const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                 const KvNvObjTextArray& types, const KvNvObjIdArray& reactors, const char* foreignApp,
                                 const resbuf* foreignData, int16_t hierarchy, int16_t noSelect,
                                 int16_t other) override;
  int createSimpleObjectFromId(KvNvObjObject** out, KvDbObjectId entity, const KvNvObjTextArray& owners,
                               const KvNvObjTextArray& types, const KvNvObjIdArray& reactors, const char* foreignApp,
                               const resbuf* foreignData, int16_t noSelect, int16_t other) override;
  bool eraseComplexDefinition(KvDbEntity* entity) override;
  int getObjectMembers(KvNvObjIdArray& out, KvDbObjectId entity, bool acceptErasedObject,
                       bool includeErasedMembers) override;
  bool isSaveStackActive() override;
  int removeEntityFromObjects(KvDbObjectId entity) override;
  int getDependentEntities(const KvNvObjIdArray& entities, KvNvObjIdArray& out, const char* message) override;
  bool getTypeDisplayName(const char* owner, const char* type, std::string& out) override;
  void setIgnoreViewNotify(KvDbObjectId view, bool ignore) override;
  bool isViewNotifyIgnored(KvDbObjectId view) override;
  int requestUpdate(const KvNvObjIdArray& entities) override;
  int collectObjectsInBlock(KvNvObjObjectArray** out, const KvNvObjTextArray* owners, const KvNvObjTextArray* types,
                            int16_t hierarchy, int flags, KvDbObjectId block) override;
  int collectObjectsRaw(KvNvObjObjectArray** out, const KvNvObjTextArray* owners, const KvNvObjTextArray* types,
                        int16_t hierarchy, int flags) override;
  KvNvObjObject* createComplexObject(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                     const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                     const char* foreignApp, const resbuf* foreignData, int16_t hierarchy,
                                     int16_t noSelect, int16_t other) override;
  KvNvObjObject* createSimpleObject(KvDbObjectId entity, const KvNvObjTextArray& owners,
                                    const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                    const char* foreignApp, const resbuf* foreignData, int16_t noSelect,
                                    int16_t other) override;

  // Prints the handlers that pass the patterns (class name, entity name, owner, type; an empty
  // pattern passes all) and their number.
  void dump(const char* classPattern, const char* dxfPattern, const char* ownerPattern, const char* typePattern);
  const std::vector<KvNvObjHandlerImpl*>& handlers() const { return m_handlers; }

  // Sets up the objects of the current drawing: layers repaired, stale back references
  // cleared, objects without members dissolved, lone view symbols erased, the others' host
  // groups cleared. 0.
  int setupObjects();

  // The handler to call for the object with one of the action bits: type handlers come before
  // class and filter handlers. Null when none applies.
  KvNvObjHandler* findHandler(KvNvObjObject* object, int actionMask);
  // Carries the list to the objects: the follow-up lists ("EE" after "ER", "RSE" after "RS"),
  // the owners' script definitions, the dependent entities, then the runs. The first error ends
  // it.
  int dispatch(KvNvObjDispListImpl& list, KvNvObjObjectArray* objects, void* data, ZO_Selection* selection,
               int* resultFlags, bool followUps);
  // Asks the script bridge once to load the callbacks of the objects' owners other than "MVL".
  int autoloadOwners(KvNvObjObjectArray* objects);
  // Tells the 2D-structure service the entities that depend on the list's entities.
  int prepareDependents(KvNvObjDispListImpl& list, KvNvObjObjectArray* objects);

  static bool destroyed();

 private:
  std::vector<KvNvObjHandlerImpl*> m_handlers;
  std::set<std::string> m_keys;
  // The host's view class, looked up once by each of the two view operations.
  bool m_setViewLooked = false;
  KvRxClass* m_setViewClass = nullptr;
  bool m_queryViewLooked = false;
  KvRxClass* m_queryViewClass = nullptr;
};

// The built-in display name of a type of the owner "MVF" (a resource text); empty when the type
// has none.
std::string kvnvObjMvfTypeText(const char* type);

extern "C" {
// The object manager, made on first use.
KvNvObjMgr* mvl_obj_getobjectmgr();
}
// Withdraws the service "KvNvObjService" when it is this manager and deletes the manager (at
// module unload).
void mvl_obj_deleteobjectmgr();
// The manager, made when missing, published as the host service "KvNvObjService" (at module
// start).
void mvl_obj_publishobjectmgr();
