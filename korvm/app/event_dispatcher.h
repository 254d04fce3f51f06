// The event dispatcher: one object that distributes the host's notifications and the program's
// own events to the reactors of every component, by queue and priority.
//
// Components register program reactors (MvDispReactor) or objects of the host's own reactor
// classes with the dispatcher, which attaches one host reactor of its own per queue while that
// queue has clients. Delivery runs from priority 1.0 down to 0.0, newest registration first
// among equal priorities (the "ended" and "destroyed" events from the lowest priority up);
// removal during a delivery is deferred until the outermost delivery is over. Per-database
// value slots follow the current document into the variables bound to them.
//
// The notifications every command brings (its start and end, the lock of its document, the
// script evaluations and variables around it) reach only the clients whose class handles them:
// a client registered through a pointer to its final class is known to handle those it
// overrides (MvDisp::handledEvents); any other is given every notification. Where no client
// handles one, the dispatcher's host reactor does nothing with it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"

class KvDbDatabase;
class KvApDocument;
class KvApProfileManagerReactor;
class KvApLongTransactionReactor;
class KvTransactionReactor;
class KvRxDLinkerReactor;
class KvDbDatabaseReactor;
class KvDbObject;
class KvDbObjectId;
class KvDbIdMapping;
class KvGeMatrix3d;
class KvGePoint3d;
class MvlCfgObject;

// Root of everything the dispatcher prints or wraps.
class MvDispBaseReactor {
 public:
  virtual ~MvDispBaseReactor() = default;
  // The interface version the client was written for (3 in the whole system).
  virtual int version() const = 0;
  // The name printed by the monitor.
  virtual const char* className() const = 0;
};

// A program reactor: override what is needed and register it with the dispatcher. Its
// destructor tells the dispatcher, which drops its registrations.
class MvDispReactor : public MvDispBaseReactor {
 public:
  ~MvDispReactor() override;
  int version() const override { return 3; }
  const char* className() const override { return "MvDispReactor"; }
  virtual void reserved(void* value) { (void)value; }
  // The commands whose start, end, cancellation and failure the reactor handles (their names in
  // any case, after any '_' and '.'; the list ends with a null), read when it is registered;
  // null: every command. The dispatcher tells it of no other command.
  virtual const char* const* commandNames() const { return nullptr; }
  // Editor queue.
  virtual void unknownCommand(const char* cmdName, void* reserved) { (void)cmdName; (void)reserved; }
  virtual void commandWillStart(const char* cmdName) { (void)cmdName; }
  virtual void commandEnded(const char* cmdName) { (void)cmdName; }
  virtual void commandCancelled(const char* cmdName) { (void)cmdName; }
  virtual void commandFailed(const char* cmdName) { (void)cmdName; }
  virtual void lispWillStart(const char* firstLine) { (void)firstLine; }
  virtual void lispEnded() {}
  virtual void lispCancelled() {}
  virtual void beginClose(KvDbDatabase* db) { (void)db; }
  virtual void beginDxfIn(KvDbDatabase* db) { (void)db; }
  virtual void abortDxfIn(KvDbDatabase* db) { (void)db; }
  virtual void dxfInComplete(KvDbDatabase* db) { (void)db; }
  virtual void beginDxfOut(KvDbDatabase* db) { (void)db; }
  virtual void abortDxfOut(KvDbDatabase* db) { (void)db; }
  virtual void dxfOutComplete(KvDbDatabase* db) { (void)db; }
  virtual void beginDwgOpen(const char* fileName) { (void)fileName; }
  virtual void endDwgOpen(const char* fileName) { (void)fileName; }
  virtual void dwgFileOpened(KvDbDatabase* db, const char* fileName) { (void)db; (void)fileName; }
  virtual void databaseConstructed(KvDbDatabase* db) { (void)db; }
  virtual void databaseToBeDestroyed(KvDbDatabase* db) { (void)db; }
  virtual void beginSave(KvDbDatabase* db, const char* intendedName) { (void)db; (void)intendedName; }
  virtual void saveComplete(KvDbDatabase* db, const char* actualName) { (void)db; (void)actualName; }
  virtual void abortSave(KvDbDatabase* db) { (void)db; }
  virtual void downgradeSave(KvDbDatabase* db) { (void)db; }
  virtual void beginInsert(KvDbDatabase* to, const KvGeMatrix3d& xform, KvDbDatabase* from) {
    (void)to; (void)xform; (void)from;
  }
  virtual void beginInsert(KvDbDatabase* to, const char* blockName, KvDbDatabase* from) {
    (void)to; (void)blockName; (void)from;
  }
  virtual void otherInsert(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortInsert(KvDbDatabase* to) { (void)to; }
  virtual void endInsert(KvDbDatabase* to) { (void)to; }
  virtual void wblockNotice(KvDbDatabase* db) { (void)db; }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from) { (void)to; (void)from; }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvDbObjectId& blockId) {
    (void)to; (void)from; (void)blockId;
  }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) {
    (void)to; (void)from; (void)insertionPoint;
  }
  virtual void otherWblock(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortWblock(KvDbDatabase* to) { (void)to; }
  virtual void endWblock(KvDbDatabase* to) { (void)to; }
  virtual void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) { (void)to; (void)idMap; }
  virtual void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) { (void)idMap; (void)status; }
  virtual void abortDeepClone(KvDbIdMapping& idMap) { (void)idMap; }
  virtual void endDeepClone(KvDbIdMapping& idMap) { (void)idMap; }
  virtual void sysVarChanged(const char* varName, bool success) { (void)varName; (void)success; }
  virtual void sysVarWillChange(const char* varName) { (void)varName; }
  virtual void beginAttach(KvDbDatabase* to, const char* fileName, KvDbDatabase* from) {
    (void)to; (void)fileName; (void)from;
  }
  virtual void otherAttach(KvDbDatabase* to, KvDbDatabase* from) { (void)to; (void)from; }
  virtual void abortAttach(KvDbDatabase* from) { (void)from; }
  virtual void endAttach(KvDbDatabase* to) { (void)to; }
  virtual void redirected(const KvDbObjectId& newId, const KvDbObjectId& oldId) { (void)newId; (void)oldId; }
  virtual void comandeered(KvDbDatabase* to, const KvDbObjectId& id, KvDbDatabase* from) {
    (void)to; (void)id; (void)from;
  }
  virtual void beginRestore(KvDbDatabase* to, const char* name, KvDbDatabase* from) {
    (void)to; (void)name; (void)from;
  }
  virtual void abortRestore(KvDbDatabase* to) { (void)to; }
  virtual void endRestore(KvDbDatabase* to) { (void)to; }
  virtual void xrefSubcommandBindItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandAttachItem(KvDbDatabase* host, int activity, const char* path) {
    (void)host; (void)activity; (void)path;
  }
  virtual void xrefSubcommandOverlayItem(KvDbDatabase* host, int activity, const char* path) {
    (void)host; (void)activity; (void)path;
  }
  virtual void xrefSubcommandDetachItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandPathItem(int activity, const KvDbObjectId& blockId, const char* newPath) {
    (void)activity; (void)blockId; (void)newPath;
  }
  virtual void xrefSubcommandReloadItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandUnloadItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void undoSubcommandAuto(int activity, bool state) { (void)activity; (void)state; }
  virtual void undoSubcommandControl(int activity, int option) { (void)activity; (void)option; }
  virtual void undoSubcommandBegin(int activity) { (void)activity; }
  virtual void undoSubcommandEnd(int activity) { (void)activity; }
  virtual void undoSubcommandMark(int activity) { (void)activity; }
  virtual void undoSubcommandBack(int activity) { (void)activity; }
  virtual void undoSubcommandNumber(int activity, int number) { (void)activity; (void)number; }
  virtual void pickfirstModified() {}
  virtual void layoutSwitched(const char* layoutName) { (void)layoutName; }
  virtual void docFrameMovedOrResized(int64_t frame, bool moved) { (void)frame; (void)moved; }
  virtual void mainFrameMovedOrResized(int64_t frame, bool moved) { (void)frame; (void)moved; }
  virtual void beginDoubleClick(const KvGePoint3d& point) { (void)point; }
  virtual void beginRightClick(const KvGePoint3d& point) { (void)point; }
  virtual void toolbarBitmapSizeWillChange(bool large) { (void)large; }
  virtual void toolbarBitmapSizeChanged(bool large) { (void)large; }
  virtual void beginWblockObjects(KvDbDatabase* from, KvDbIdMapping& idMap) { (void)from; (void)idMap; }
  // Database queue.
  virtual void objectAppended(const KvDbDatabase* db, const KvDbObject* obj) { (void)db; (void)obj; }
  virtual void objectUnAppended(const KvDbDatabase* db, const KvDbObject* obj) { (void)db; (void)obj; }
  virtual void objectReAppended(const KvDbDatabase* db, const KvDbObject* obj) { (void)db; (void)obj; }
  virtual void objectOpenedForModify(const KvDbDatabase* db, const KvDbObject* obj) { (void)db; (void)obj; }
  virtual void objectModified(const KvDbDatabase* db, const KvDbObject* obj) { (void)db; (void)obj; }
  virtual void objectErased(const KvDbDatabase* db, const KvDbObject* obj, bool erased) {
    (void)db; (void)obj; (void)erased;
  }
  // Program events (System queue).
  virtual void sendCmdStarted(int level, int saveMask) { (void)level; (void)saveMask; }
  virtual void sendCmdEnded(int level, int restoreMode) { (void)level; (void)restoreMode; }
  virtual void sendCfgStarted(const char* app) { (void)app; }
  virtual void sendCfgEnded(const char* app, int value) { (void)app; (void)value; }
  virtual void sendCfgCancelled(const char* app) { (void)app; }
  virtual void sendSetupStarted() {}
  virtual void sendSetupEnded() {}
  virtual void sendSysStarted(const char* app) { (void)app; }
  virtual void sendSysEnded(const char* app) { (void)app; }
  // The drawing's configuration of the application has started (after the drawing load).
  virtual void sendDwgStartup(const char* app) { (void)app; }
  // The configuration tree an older drawing kept for the application (may be null); receivers
  // must not keep it.
  virtual void sendReadDwg14(const char* app, MvlCfgObject* cfgTree) { (void)app; (void)cfgTree; }
  virtual void sendImport(const char* app, int flags, void* value, KvDbDatabase* db) {
    (void)app; (void)flags; (void)value; (void)db;
  }
  virtual void sendImport(const char* app, int flags, void* value, const char* name, void* value2) {
    (void)app; (void)flags; (void)value; (void)name; (void)value2;
  }
  virtual void sendTranslate(void* a, void* b, void* c) { (void)a; (void)b; (void)c; }
  virtual void sendObjPropModified(void* a, void* b) { (void)a; (void)b; }
  virtual void sendMsg(int msgNo, void* data) { (void)msgNo; (void)data; }
};

class MvDisp {
 public:
  // Queue flags.
  enum Queue : int {
    kQDatabase = 1, kQEditor = 2, kQSystem = 4, kQUser = 8, kQProfile = 16, kQDocument = 32,
    kQTransaction = 64, kQLongTransaction = 128, kQDLinker = 256, kQAll = 511,
  };
  enum Mode : int { eNormal = 0, eMonitor = 1, eTrace = 2, eDisable = 3 };
  // The notifications of every command (see the top of this file), as bits of the set a client
  // handles; a client handles every other notification.
  enum Event : uint32_t {
    kECommandWillStart = 1u << 0, kECommandEnded = 1u << 1, kECommandCancelled = 1u << 2,
    kECommandFailed = 1u << 3, kELispWillStart = 1u << 4, kELispEnded = 1u << 5, kELispCancelled = 1u << 6,
    kESysVarWillChange = 1u << 7, kESysVarChanged = 1u << 8, kELockModeWillChange = 1u << 9,
    kELockModeChanged = 1u << 10, kELockModeChangeVetoed = 1u << 11,
    kEEvery = ~0u,
  };

  // The notifications of every command that a client of class R handles: those its class
  // overrides when R is final (no class below it can override more), else all of them.
  template <class R>
  static constexpr uint32_t handledEvents();

  virtual ~MvDisp() = default;

  // Raw host reactors: the dispatcher calls the same host operation on them. 1 registered.
  // events: the notifications of every command the client handles (handledEvents).
  virtual int addHostReactor(KvRxDLinkerReactor* r, const char* name, int version, double priority) = 0;
  virtual int addHostReactor(KvApLongTransactionReactor* r, const char* name, int version, double priority) = 0;
  // A document's transactions (null: the current document's).
  virtual int addHostReactor(KvTransactionReactor* r, KvApDocument* doc, const char* name, int version,
                             double priority) = 0;
  virtual int addHostReactor(KvApDocManagerReactor* r, const char* name, int version, double priority,
                             uint32_t events = kEEvery) = 0;
  virtual int addHostReactor(KvApProfileManagerReactor* r, const char* name, int version, double priority) = 0;
  // commands: as MvDispReactor::commandNames, for the raw editor reactor.
  virtual int addHostReactor(KvEditorReactor* r, const char* name, int version, double priority,
                             uint32_t events = kEEvery, const char* const* commands = nullptr) = 0;
  virtual int addHostReactor(KvDbDatabaseReactor* r, KvDbDatabase* db, const char* name, int version,
                             double priority) = 0;
  // Program reactors, for a set of queue flags. 0 when the Database queue is asked for without a
  // database.
  virtual int addReactor(KvDbDatabase* db, MvDispReactor* r, int queues, double priority,
                         uint32_t events = kEEvery) = 0;
  virtual int addReactorCurrent(MvDispReactor* r, int queues, double priority, uint32_t events = kEEvery) = 0;
  // The same through a pointer to the client's own class, which tells what it handles.
  template <class R>
    requires(std::is_base_of_v<KvApDocManagerReactor, R> && !std::is_same_v<R, KvApDocManagerReactor>)
  int addHostReactor(R* r, const char* name, int version, double priority) {
    return addHostReactor(static_cast<KvApDocManagerReactor*>(r), name, version, priority, handledEvents<R>());
  }
  // An editor reactor whose class has a static commandNames() (as MvDispReactor::commandNames)
  // is told of those commands only.
  template <class R>
    requires(std::is_base_of_v<KvEditorReactor, R> && !std::is_same_v<R, KvEditorReactor>)
  int addHostReactor(R* r, const char* name, int version, double priority) {
    const char* const* commands = nullptr;
    if constexpr (requires { R::commandNames(); }) commands = R::commandNames();
    return addHostReactor(static_cast<KvEditorReactor*>(r), name, version, priority, handledEvents<R>(), commands);
  }
  template <class R>
    requires(std::is_base_of_v<MvDispReactor, R> && !std::is_same_v<R, MvDispReactor>)
  int addReactor(KvDbDatabase* db, R* r, int queues, double priority) {
    return addReactor(db, static_cast<MvDispReactor*>(r), queues, priority, handledEvents<R>());
  }
  template <class R>
    requires(std::is_base_of_v<MvDispReactor, R> && !std::is_same_v<R, MvDispReactor>)
  int addReactorCurrent(R* r, int queues, double priority) {
    return addReactorCurrent(static_cast<MvDispReactor*>(r), queues, priority, handledEvents<R>());
  }

  virtual void removeHostReactor(KvRxDLinkerReactor* r) = 0;
  virtual void removeHostReactor(KvApLongTransactionReactor* r) = 0;
  // Null: the registrations for every document.
  virtual void removeHostReactor(KvTransactionReactor* r, KvApDocument* doc) = 0;
  virtual void removeHostReactor(KvApDocManagerReactor* r) = 0;
  virtual void removeHostReactor(KvApProfileManagerReactor* r) = 0;
  virtual void removeHostReactor(KvEditorReactor* r) = 0;
  virtual void removeHostReactor(KvDbDatabaseReactor* r, KvDbDatabase* db) = 0;
  virtual void removeReactor(KvDbDatabase* db, MvDispReactor* r, int queues) = 0;
  virtual void removeReactor(MvDispReactor* r, int queues) = 0;

  // Per-database values (the Doc forms use the document's database; null: current document).
  virtual bool setDocValue(int slot, void* value, KvApDocument* doc = nullptr) = 0;
  virtual void* getDocValueByName(const char* name, KvApDocument* doc = nullptr) = 0;
  virtual void* getDocValue(int slot, KvApDocument* doc = nullptr) = 0;
  virtual bool setDbValue(int slot, void* value, KvDbDatabase* db) = 0;
  virtual void* getDbValueByName(const char* name, KvDbDatabase* db) = 0;
  virtual void* getDbValue(int slot, KvDbDatabase* db) = 0;
  // The variable receives the slot's value of the current document whenever it changes.
  virtual bool bindCurrentValue(int slot, void** variable) = 0;
  virtual bool unbindCurrentValue(int slot) = 0;

  // Lists every queue with its mode and its clients (name, registration, priority).
  virtual void dump() = 0;

  // Program events, delivered on the System queue to program reactors.
  virtual void sendCmdStarted(int level, int saveMask) = 0;
  virtual void sendCmdEnded(int level, int restoreMode) = 0;
  virtual void sendCfgStarted(const char* app) = 0;
  virtual void sendCfgEnded(const char* app, int value) = 0;
  virtual void sendCfgCancelled(const char* app) = 0;
  virtual void sendSetupStarted() = 0;
  virtual void sendSetupEnded() = 0;
  virtual void sendSysStarted(const char* app) = 0;
  virtual void sendSysEnded(const char* app) = 0;
  virtual void sendDwgStartup(const char* app) = 0;
  virtual void sendReadDwg14(const char* app, MvlCfgObject* cfgTree) = 0;
  virtual void sendImport(const char* app, int flags, void* value, KvDbDatabase* db) = 0;
  virtual void sendImport(const char* app, int flags, void* value, const char* name, void* value2) = 0;
  virtual void sendTranslate(void* a, void* b, void* c) = 0;
  virtual void sendObjPropModified(void* a, void* b) = 0;
  virtual void sendMsg(int msgNo, void* data) = 0;

  // The dispatcher's own host editor reactor (null while the Editor queue has no client).
  virtual KvEditorReactor* getEditorReactor() = 0;
  // A new value slot (0, 1, 2 ...; a released one is given out again first, the lowest first);
  // existing value arrays grow by one null value.
  virtual int addValueSlot(const char* name = nullptr) = 0;
  // Gives a slot back: its variable is unbound, its name forgotten and its value in every
  // database dropped (the values themselves belong to the component, which frees them first).
  // False for a slot that is not given out.
  virtual bool releaseValueSlot(int slot) = 0;
  // The slots given out and not released.
  virtual int valueSlotCount() const = 0;
  // A program reactor is being deleted: its registrations go (deferred during a delivery).
  virtual void reactorDeleted(MvDispReactor* r) = 0;
  // Vetoes the host notification being delivered on the Editor or Long-transaction queue: 0
  // vetoed, 2 when that notification cannot be refused, for other queues, or without the
  // queue's host reactor.
  virtual int veto(int queue) = 0;

  // Queue modes (monitor prints each call, trace also waits for a pick, disable calls nobody).
  virtual int mode(int queue) const = 0;
  virtual void setMode(int queues, int mode) = 0;
};

// BIT when R overrides its base B's member NAME (a class that does not declare it has B's), else 0.
#define MVDISP_HANDLES(R, B, NAME, BIT) \
  (std::is_same_v<decltype(&R::NAME), decltype(&B::NAME)> ? uint32_t{0} : uint32_t{BIT})

template <class R>
constexpr uint32_t MvDisp::handledEvents() {
  if constexpr (!std::is_final_v<R>) {
    return kEEvery;
  } else if constexpr (std::is_base_of_v<KvApDocManagerReactor, R>) {
    using B = KvApDocManagerReactor;
    constexpr uint32_t lock = kELockModeWillChange | kELockModeChanged | kELockModeChangeVetoed;
    return (kEEvery & ~lock) | MVDISP_HANDLES(R, B, documentLockModeWillChange, kELockModeWillChange) |
           MVDISP_HANDLES(R, B, documentLockModeChanged, kELockModeChanged) |
           MVDISP_HANDLES(R, B, documentLockModeChangeVetoed, kELockModeChangeVetoed);
  } else {
    // An editor reactor or a program reactor: the same notifications under the same names.
    using B = std::conditional_t<std::is_base_of_v<KvEditorReactor, R>, KvEditorReactor, MvDispReactor>;
    constexpr uint32_t editor = kECommandWillStart | kECommandEnded | kECommandCancelled | kECommandFailed |
                                kELispWillStart | kELispEnded | kELispCancelled | kESysVarWillChange |
                                kESysVarChanged;
    return (kEEvery & ~editor) | MVDISP_HANDLES(R, B, commandWillStart, kECommandWillStart) |
           MVDISP_HANDLES(R, B, commandEnded, kECommandEnded) |
           MVDISP_HANDLES(R, B, commandCancelled, kECommandCancelled) |
           MVDISP_HANDLES(R, B, commandFailed, kECommandFailed) |
           MVDISP_HANDLES(R, B, lispWillStart, kELispWillStart) |
           MVDISP_HANDLES(R, B, lispEnded, kELispEnded) |
           MVDISP_HANDLES(R, B, lispCancelled, kELispCancelled) |
           MVDISP_HANDLES(R, B, sysVarWillChange, kESysVarWillChange) |
           MVDISP_HANDLES(R, B, sysVarChanged, kESysVarChanged);
  }
}
#undef MVDISP_HANDLES

// The dispatcher, made on the first call; null only without memory.
MvDisp* mvl_disp_get();

extern "C" {
MvDisp* mvl_disp_get_c(void);
// Delivers documentCreated for the current document to the document clients that have not had
// it yet. 0 without a current document or dispatcher, else 1.
int mvl_disp_suppl_docs(void);
}
