// What an object type's callbacks see of a running message: the context (the object being
// handled, the pick, the message's entities and selection set, the sender and the dispatch
// list), the callback base class with one event per operation, and its two implementations:
// native functions that receive a fixed record, and script functions reached through the
// product's script bridge "C:MVLOBJ_LISP_FROM_C" with an association list.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/objects/obj_object.h"

class KvNvObjDispList;
class KvRxClass;
class ZO_Selection;

class KvNvObjContext {
 public:
  virtual KvNvObjObject* getObject() = 0;
  virtual void getEntityId(KvDbObjectId* id) = 0;
  // The pick point as stored (user coordinates).
  virtual void getPickPoint(KvGePoint3d& point) = 0;
  // The pick point in world coordinates.
  virtual void getPickPointWcs(KvGePoint3d& point) = 0;
  virtual void getIds(KvNvObjIdArray& ids) = 0;
  virtual void getSelectionSet(kds_name* set) = 0;
  virtual void getSenderName(std::string* name) = 0;
  virtual void getSenderId(KvDbObjectId* id) = 0;
  virtual KvNvObjDispList* getDispList() = 0;
  virtual ZO_Selection* getSelection() = 0;
  virtual ~KvNvObjContext() = default;
  // The dispatch list's number; -32768 without a list.
  virtual int16_t getDispListNumber() = 0;
};

class KvNvObjContextImpl : public KvNvObjContext {
 public:
  KvNvObjContextImpl(KvNvObjObject* object, KvDbObjectId entity, const KvGePoint3d& pickUcs, const KvNvObjIdArray& ids,
                     const kds_name set, const char* senderName, KvDbObjectId senderId, KvNvObjDispList* list,
                     ZO_Selection* selection);
  KvNvObjContextImpl(KvNvObjObject* object, ZO_Selection* selection);

  KvNvObjObject* getObject() override { return m_object; }
  void getEntityId(KvDbObjectId* id) override;
  void getPickPoint(KvGePoint3d& point) override { point = m_pick; }
  void getPickPointWcs(KvGePoint3d& point) override;
  void getIds(KvNvObjIdArray& ids) override { ids = m_ids; }
  void getSelectionSet(kds_name* set) override;
  void getSenderName(std::string* name) override;
  void getSenderId(KvDbObjectId* id) override;
  KvNvObjDispList* getDispList() override { return m_list; }
  ZO_Selection* getSelection() override { return m_selection; }
  int16_t getDispListNumber() override;

  // The dispatch list puts each entry's object in before calling its handler.
  void setObject(KvNvObjObject* object) { m_object = object; }
  const KvNvObjIdArray& ids() const { return m_ids; }
  bool hasSelectionSet() const { return m_set[0] != 0 || m_set[1] != 0; }
  const int64_t* selectionSet() const { return m_set; }
  KvDbObjectId entityId() const { return m_entity; }
  KvDbObjectId senderId() const { return m_senderId; }
  const std::string& senderName() const { return m_senderName; }
  const KvGePoint3d& pickPoint() const { return m_pick; }

 private:
  KvNvObjObject* m_object = nullptr;
  KvDbObjectId m_entity;
  KvGePoint3d m_pick;
  KvNvObjIdArray m_ids;
  kds_name m_set = {0, 0};
  std::string m_senderName;
  KvDbObjectId m_senderId;
  KvNvObjDispList* m_list = nullptr;
  ZO_Selection* m_selection = nullptr;
};

// The callbacks of an object type; the handler owns the one set on it. Edit, copy, recall and
// named messages answer 0 (go on with the next object), 1 (stop, the message succeeded) or 2
// (stop, the message answers 100).
class KvNvObjReactor {
 public:
  virtual ~KvNvObjReactor() = default;
  virtual int onEdit(KvNvObjContext* context);
  virtual int onCopy(KvNvObjContext* context);
  virtual int onRecall(KvNvObjContext* context);
  virtual void onErase(KvNvObjContext* context);
  virtual void onEraseEnd(KvNvObjContext* context);
  virtual void onRescale(KvNvObjContext* context, void* data);
  virtual int onMessage(const char* message, KvNvObjContext* context, void* data);
  // True: the object selection highlights in its own way.
  virtual bool onHighlight(KvNvObjContext* context);
  virtual bool onUnhighlight(KvNvObjContext* context);
  virtual bool getHighlightText(KvNvObjContext* context, std::string* text);
  virtual void onRescaleEnd(KvNvObjContext* context, void* data);

 private:
  [[maybe_unused]] int32_t m_reserved = 0;
};

// The data of a rescale message, made by its sender.
struct KvNvObjRescaleData {
  double newSymbolScale = 0;
  double oldSymbolScale = 0;
  double newLengthScale = 0;
  double oldLengthScale = 0;
  double corner1[3] = {0, 0, 0};
  double corner2[3] = {0, 0, 0};
  double basePoint[3] = {0, 0, 0};
  int basePointGiven = 0;
};

// The rescale data as a value list: (("NEWSYMBOLSCALE" s) ("OLDSYMBOLSCALE" s)
// ("NEWLENGTHSCALE" s) ("OLDLENGTHSCALE" s) ("CORNERS" c1 c2) [("BASEPT" b)]), a scale being the
// real when positive, nil when zero and T when negative. Null when it cannot be built.
resbuf* kvnvObjRescaleDataList(const KvNvObjRescaleData& data);

// The record a native callback receives. The same fields in the same order as the host's
// 32-bit record; names, texts and chains are pointer-sized here.
struct KvNvObjCallbackData {
  int32_t size = sizeof(KvNvObjCallbackData);
  kds_name pickedEntity = {0, 0};  // only when the message has no selection set
  kds_name objectEntity = {0, 0};
  kds_name reserved1 = {0, 0};
  kds_name selectionSet = {0, 0};
  kds_name memberSet = {0, 0};  // ER: the object's members among the message's entities
  int32_t reserved2 = 0;
  double pickPoint[3] = {0, 0, 0};  // user coordinates; only without a selection set
  int16_t hierarchy = 0;
  int16_t reserved3 = static_cast<int16_t>(0x8000);
  int16_t status = 1;  // the callback sets -5002 to cancel
  int16_t reserved4 = 0;
  const char* message = nullptr;
  kds_name reserved5 = {0, 0};
  const char* type = nullptr;
  // RS with a selection set: the rescale value list; a named message with a selection set: the
  // sender's data; else null.
  void* data = nullptr;
  // Preset to a chain holding the short 0; a callback that releases it and stores null stops
  // the message.
  resbuf* reply = nullptr;
  int16_t listNumber = static_cast<int16_t>(0x8000);
  char reserved6[14] = {};
};

typedef void (*KvNvObjCallback)(KvNvObjCallbackData* data);

// The callbacks of a type registered with native functions; any may be null.
class KvNvObj_C_CB : public KvNvObjReactor {
 public:
  enum Slot { ES, DS, DG, ER, EE, RS, RSE, NAMED, SLOTS };
  KvNvObj_C_CB(const char* owner, const char* type, const KvNvObjCallback (&functions)[SLOTS]);
  int onEdit(KvNvObjContext* context) override;
  int onCopy(KvNvObjContext* context) override;
  int onRecall(KvNvObjContext* context) override;
  void onErase(KvNvObjContext* context) override;
  void onEraseEnd(KvNvObjContext* context) override;
  void onRescale(KvNvObjContext* context, void* data) override;
  int onMessage(const char* message, KvNvObjContext* context, void* data) override;
  void onRescaleEnd(KvNvObjContext* context, void* data) override;

 private:
  int call(const char* action, KvNvObjCallback function, KvNvObjContext* context, void* data);
  std::string m_owner;
  std::string m_type;
  KvNvObjCallback m_functions[SLOTS] = {};
};

// The callbacks of a type registered with script-function names (empty when absent).
class KvNvObjLispCB : public KvNvObjReactor {
 public:
  enum Slot { ES, DS, DG, ER, EE, RS, RSE, NAMED, SLOTS };
  KvNvObjLispCB(const char* const (&names)[SLOTS], const char* owner, const char* type);
  int onEdit(KvNvObjContext* context) override;
  int onCopy(KvNvObjContext* context) override;
  int onRecall(KvNvObjContext* context) override;
  void onErase(KvNvObjContext* context) override;
  void onEraseEnd(KvNvObjContext* context) override;
  void onRescale(KvNvObjContext* context, void* data) override;
  int onMessage(const char* message, KvNvObjContext* context, void* data) override;
  void onRescaleEnd(KvNvObjContext* context, void* data) override;

 private:
  int call(const char* action, const std::string& function, KvNvObjContext* context, void* data);
  std::string m_names[SLOTS];
  std::string m_owner;
  std::string m_type;
};

// The native call of one action: the record filled from the context, the function called.
// 1 when the callback stopped the message (released the reply chain, except for RS, or set the
// status -5002), 2 when it threw (a failure: the message stops, answering 100), else 0. A named
// message without a function goes to the default special callback.
int kvnvObjCallNative(const char* action, KvNvObjCallback function, const char* type, KvNvObjContext* context,
                      void* data);

// The name of the product's script bridge.
#define KVNV_OBJ_SCRIPT_BRIDGE "C:MVLOBJ_LISP_FROM_C"

// The registration records of object types (a zero field is absent): script callbacks for
// mvl_objpreloadlisp, native callbacks for mvl_objregister.
struct KvNvObjTypeRecord {
  struct Lisp {
    int32_t size = sizeof(Lisp);
    const char* owner = nullptr;  // required
    const char* type = nullptr;
    KvRxClass* hostClass = nullptr;
    const char* autoload = nullptr;  // script text that loads the callbacks
    const char* es = nullptr;
    const char* ds = nullptr;
    const char* dg = nullptr;
    const char* er = nullptr;
    const char* ee = nullptr;
    const char* rs = nullptr;
    const char* named = nullptr;
    int16_t priority = 0;
    const char* displayName = nullptr;
  };
  struct C {
    int32_t size = sizeof(C);
    const char* owner = nullptr;  // required
    const char* type = nullptr;
    KvRxClass* hostClass = nullptr;
    int32_t includeDerived = 0;
    const resbuf* filter = nullptr;  // entity groups, e.g. group 0 with an entity name
    KvNvObjCallback es = nullptr;
    KvNvObjCallback ds = nullptr;
    KvNvObjCallback dg = nullptr;
    KvNvObjCallback er = nullptr;
    KvNvObjCallback ee = nullptr;
    KvNvObjCallback rs = nullptr;
    KvNvObjCallback named = nullptr;
    int16_t priority = 0;
    const char* displayName = nullptr;
  };
};

extern "C" {
// Registers an object type with script callbacks; 1 registered, 0 not (missing owner, neither
// type nor class, or the handler exists already).
int mvl_objpreloadlisp(const KvNvObjTypeRecord::Lisp* record);
// Registers an object type with native callbacks; 1 registered, 0 not.
int mvl_objregister(const KvNvObjTypeRecord::C* record);
// The callback of named messages for types without their own.
void mvl_objdefaultspecialcallback(KvNvObjCallbackData* data);
}
