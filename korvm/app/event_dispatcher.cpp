// The event dispatcher: queues by priority, deferred removal, host reactors attached while a
// queue has clients, per-database value slots and the program events.
#include "korvm/app/event_dispatcher.h"

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/module_callback.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_output.h"

namespace {

constexpr int kQueues = 9;
constexpr int kQiDatabase = 0, kQiEditor = 1, kQiSystem = 2, kQiProfile = 4, kQiDocument = 5,
              kQiTransaction = 6, kQiLongTransaction = 7, kQiDLinker = 8;
// Client kinds: raw host reactors carry their queue's index, program reactors 9.
constexpr int kKindDatabase = 0, kKindEditor = 1, kKindProfile = 4, kKindDocument = 5,
              kKindTransaction = 6, kKindLongTransaction = 7, kKindDLinker = 8, kKindProgram = 9;

struct Record;

// One registration in one queue.
struct Entry {
  Record* owner = nullptr;  // null in the sentinels
  Entry* next = nullptr;
  Entry* prev = nullptr;
  double priority = 0;
  int queue = 0;
  uint32_t flags = 0;  // bit 0: removed
  bool removed() const { return (flags & 1) != 0; }
};

// The client of a registration: name, version, kind and the object.
struct Wrapper : MvDispBaseReactor {
  std::string name;
  int ver = 3;
  int kind = kKindProgram;
  void* client = nullptr;
  int version() const override { return ver; }
  const char* className() const override { return name.c_str(); }
};

// One registration call.
struct Record {
  Entry* entries[kQueues] = {};
  int enabled[kQueues] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const KvDbDatabase* db = nullptr;
  KvApDocument* doc = nullptr;
  Wrapper wrapper;
  bool empty() const {
    for (Entry* e : entries)
      if (e) return false;
    return true;
  }
};

// A queue's two sentinels; keyed queues have one pair per key.
struct Range {
  Entry head;
  Entry tail;
  Range() {
    head.priority = 1.0;
    tail.priority = 0.0;
    head.next = &tail;
    tail.prev = &head;
  }
  bool empty() const { return head.next == &tail; }
};

class MvDispImpl;
MvDispImpl* g_disp = nullptr;

// What the dispatcher needs of each of its host reactors: to take it off its source at once,
// while its deletion may have to wait until none of its methods is running any more.
struct HostLink {
  virtual ~HostLink() = default;
  // Detaches the reactor from what it watches; it hears nothing more.
  virtual void unhook() = 0;
  bool hooked = true;
};

// Watches every database that has a value array, so that the array goes with its database
// even when no client listens to that database or to the editor.
class ValueWatch : public KvDbDatabaseReactor {
 public:
  explicit ValueWatch(MvDispImpl* d) : m_d(d) {}
  void goodbye(const KvDbDatabase* db) override;

 private:
  MvDispImpl* m_d;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The dispatcher's host reactors.

class MvEditorReactor;
class KvNvKvMeEditorReactor;
class MvDbDatabaseReactor;
class MvDispDocManagerReactor;
class KnvDispKvMeDocReac;
class MvDispProfileManagerReactor;
class MvDispLongTransactionReactor;
class MvDispDLinkerReactor;
class MvDispTransactionReactor;

namespace {

class MvDispImpl : public MvDisp {
 public:
  MvDispImpl() { g_disp = this; }
  ~MvDispImpl() override;

  int addHostReactor(KvRxDLinkerReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiDLinker, kKindDLinker, nullptr, name, version, priority);
  }
  int addHostReactor(KvApLongTransactionReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiLongTransaction, kKindLongTransaction, nullptr, name, version, priority);
  }
  int addHostReactor(KvTransactionReactor* r, KvApDocument* doc, const char* name, int version,
                     double priority) override;
  int addHostReactor(KvApDocManagerReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiDocument, kKindDocument, nullptr, name, version, priority);
  }
  int addHostReactor(KvApProfileManagerReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiProfile, kKindProfile, nullptr, name, version, priority);
  }
  int addHostReactor(KvEditorReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiEditor, kKindEditor, nullptr, name, version, priority);
  }
  int addHostReactor(KvDbDatabaseReactor* r, KvDbDatabase* db, const char* name, int version,
                     double priority) override {
    if (!db) return 0;
    return addRaw(r, kQiDatabase, kKindDatabase, db, name, version, priority);
  }
  int addReactor(KvDbDatabase* db, MvDispReactor* r, int queues, double priority) override;
  int addReactorCurrent(MvDispReactor* r, int queues, double priority) override {
    return addReactor(const_cast<KvDbDatabase*>(currentDatabase()), r, queues, priority);
  }

  void removeHostReactor(KvRxDLinkerReactor* r) override { remove(r, nullptr, MvDisp::kQDLinker); }
  void removeHostReactor(KvApLongTransactionReactor* r) override { remove(r, nullptr, MvDisp::kQLongTransaction); }
  void removeHostReactor(KvTransactionReactor* r, KvApDocument* doc) override {
    (void)doc;  // every registration of the reactor goes; emptied queues lose their host reactor
    remove(r, nullptr, MvDisp::kQTransaction);
  }
  void removeHostReactor(KvApDocManagerReactor* r) override { remove(r, nullptr, MvDisp::kQDocument); }
  void removeHostReactor(KvApProfileManagerReactor* r) override { remove(r, nullptr, MvDisp::kQProfile); }
  void removeHostReactor(KvEditorReactor* r) override { remove(r, nullptr, MvDisp::kQEditor); }
  void removeHostReactor(KvDbDatabaseReactor* r, KvDbDatabase* db) override { remove(r, db, MvDisp::kQDatabase); }
  void removeReactor(KvDbDatabase* db, MvDispReactor* r, int queues) override { remove(r, db, queues); }
  void removeReactor(MvDispReactor* r, int queues) override { remove(r, nullptr, queues); }

  bool setDocValue(int slot, void* value, KvApDocument* doc) override {
    const KvDbDatabase* db = databaseOf(doc);
    return db ? setDbValue(slot, value, const_cast<KvDbDatabase*>(db)) : false;
  }
  void* getDocValueByName(const char* name, KvApDocument* doc) override {
    return getDbValue(slotByName(name), const_cast<KvDbDatabase*>(databaseOf(doc)));
  }
  void* getDocValue(int slot, KvApDocument* doc) override {
    return getDbValue(slot, const_cast<KvDbDatabase*>(databaseOf(doc)));
  }
  bool setDbValue(int slot, void* value, KvDbDatabase* db) override;
  void* getDbValueByName(const char* name, KvDbDatabase* db) override {
    return getDbValue(slotByName(name), db);
  }
  void* getDbValue(int slot, KvDbDatabase* db) override;
  bool bindCurrentValue(int slot, void** variable) override;
  bool unbindCurrentValue(int slot) override;

  void sendCmdStarted(int level, int mask) override {
    program("sendCmdStarted", false, [&](MvDispReactor* r) { r->sendCmdStarted(level, mask); });
  }
  void sendCmdEnded(int level, int mode) override {
    program("sendCmdEnded", true, [&](MvDispReactor* r) { r->sendCmdEnded(level, mode); });
  }
  void sendCfgStarted(const char* app) override {
    program("sendCfgStarted", false, [&](MvDispReactor* r) { r->sendCfgStarted(app); });
  }
  void sendCfgEnded(const char* app, int value) override {
    program("sendCfgEnded", true, [&](MvDispReactor* r) { r->sendCfgEnded(app, value); });
  }
  void sendCfgCancelled(const char* app) override {
    program("sendCfgCancelled", false, [&](MvDispReactor* r) { r->sendCfgCancelled(app); });
  }
  void sendSetupStarted() override {
    program("sendSetupStarted", false, [&](MvDispReactor* r) { r->sendSetupStarted(); });
  }
  void sendSetupEnded() override {
    program("sendSetupEnded", false, [&](MvDispReactor* r) { r->sendSetupEnded(); });
  }
  void sendSysStarted(const char* app) override {
    program("sendSysStarted", false, [&](MvDispReactor* r) { r->sendSysStarted(app); });
  }
  void sendSysEnded(const char* app) override {
    program("sendSysEnded", true, [&](MvDispReactor* r) { r->sendSysEnded(app); });
  }
  void sendDwgStartup(KvDbDatabase* db) override {
    program("sendDwgStartup", false, [&](MvDispReactor* r) { r->sendDwgStartup(db); });
  }
  void sendReadDwg14(KvDbDatabase* db, void* tree) override {
    program("sendReadDwg14", false, [&](MvDispReactor* r) { r->sendReadDwg14(db, tree); });
  }
  void sendImport(const char* app, int flags, void* value, KvDbDatabase* db) override {
    program("sendImport", false, [&](MvDispReactor* r) { r->sendImport(app, flags, value, db); });
  }
  void sendImport(const char* app, int flags, void* value, const char* name, void* value2) override {
    program("sendImport", false,
            [&](MvDispReactor* r) { r->sendImport(app, flags, value, name, value2); });
  }
  void sendTranslate(void* a, void* b, void* c) override {
    program("sendTranslate", false, [&](MvDispReactor* r) { r->sendTranslate(a, b, c); });
  }
  void sendObjPropModified(void* a, void* b) override {
    program("sendObjPropModified", false, [&](MvDispReactor* r) { r->sendObjPropModified(a, b); });
  }
  void sendMsg(int msgNo, void* data) override {
    program("sendMsg", false, [&](MvDispReactor* r) { r->sendMsg(msgNo, data); });
  }

  void dump() override { listing(0); }
  // The listing of the queues; control 1 adds a line per database and per document of the
  // keyed queues.
  void listing(int control);

  KvEditorReactor* getEditorReactor() override;
  int addValueSlot(const char* name) override;
  void reactorDeleted(MvDispReactor* r) override { remove(r, nullptr, MvDisp::kQAll); }
  int veto(int queue) override;
  int mode(int queue) const override {
    for (int i = 0; i < kQueues; ++i)
      if (queue == (1 << i)) return m_modes[i];
    return eNormal;
  }
  void setMode(int queues, int mode) override {
    for (int i = 0; i < kQueues; ++i)
      if (queues & (1 << i)) m_modes[i] = mode;
  }

  // Delivery of one event on a queue (the range of key for the keyed queues) to the clients of
  // the kinds in kindMask; call(record) calls the client. Reverse runs from the lowest priority.
  template <class F>
  void deliver(int qi, const void* key, bool reverse, unsigned kindMask, const char* event,
               bool waits, F&& call);
  // Editor events to raw editor reactors and program reactors.
  template <class FR, class FP>
  void editorEvent(const char* event, FR&& raw, FP&& prog) {
    deliver(kQiEditor, nullptr, false, (1u << kKindEditor) | (1u << kKindProgram), event, false,
            [&](Record* rec) {
              if (rec->wrapper.kind == kKindProgram) prog(static_cast<MvDispReactor*>(rec->wrapper.client));
              else raw(static_cast<KvEditorReactor*>(rec->wrapper.client));
            });
  }
  template <class FR, class FP>
  void databaseEvent(const KvDbDatabase* db, const char* event, FR&& raw, FP&& prog) {
    deliver(kQiDatabase, db, false, (1u << kKindDatabase) | (1u << kKindProgram), event, false,
            [&](Record* rec) {
              if (rec->wrapper.kind == kKindProgram) prog(static_cast<MvDispReactor*>(rec->wrapper.client));
              else raw(static_cast<KvDbDatabaseReactor*>(rec->wrapper.client));
            });
  }
  template <class Raw, class F>
  void rawEvent(int qi, int kind, const char* event, bool reverse, F&& call, const void* key = nullptr) {
    deliver(qi, key, reverse, 1u << kind, event, true,
            [&](Record* rec) { call(static_cast<Raw*>(rec->wrapper.client)); });
  }

  // Runs a method of one of the dispatcher's host reactors: nothing the clients throw goes back
  // to the host, and a host reactor detached meanwhile (the last client of its queue went) is
  // deleted only after the outermost such method has returned. A reactor already detached
  // forwards nothing.
  template <class F>
  void hostCall(HostLink* reactor, F&& work) {
    if (!reactor->hooked) return;
    MvDispImpl* self = this;
    ++m_hostCalls;
    try {
      work();
    } catch (...) {
      mvl_report_exception();
    }
    if (g_disp == self) endHostCall();
  }
  // The values of a database that is going away.
  void dropValues(const KvDbDatabase* db, bool destroyed);

  // Document bookkeeping driven by the document-manager reactors.
  void documentCreateStarted(KvApDocument* doc);
  void documentCreated(KvApDocument* doc);
  void kvmeDocumentCreated(KvApDocument* doc);
  void documentToBeDestroyed(KvApDocument* doc);
  void documentDestroyed(KvApDocument* doc);
  void documentCreateCanceled(KvApDocument* doc);
  void documentBecameCurrent(KvApDocument* doc);
  // The database is going away (destroyed: it is already being taken down): its queue, its
  // host reactor and its values go with it.
  void databaseGone(const KvDbDatabase* db, bool destroyed);
  int supplementDocuments();

 private:
  Range* range(int qi, const void* key, bool make);
  Record* newRecord(const char* name, int version, int kind, void* client, const KvDbDatabase* db,
                    KvApDocument* doc);
  bool insert(Record* rec, int qi, const void* key, double priority);
  int addRaw(void* client, int qi, int kind, const KvDbDatabase* db, const char* name, int version,
             double priority);
  void remove(void* client, const KvDbDatabase* db, int queues);
  void deleteEntry(Entry* e);
  void dropFromPending(Entry* e);
  void deleteRecordIfEmpty(Record* rec);
  void attach(int qi, const void* key);
  void detach(int qi, const void* key);
  void detachIfEmpty(int qi, const void* key, bool allKeys);
  void flush();
  void dropRange(int qi, const void* key);
  // Detaches a host reactor now; deletes it now or, inside a host reactor's method, later.
  template <class R>
  void retire(R*& reactor);
  void endHostCall();
  template <class F>
  void program(const char* event, bool reverse, F&& call) {
    deliver(kQiSystem, nullptr, reverse, 1u << kKindProgram, event, true,
            [&](Record* rec) { call(static_cast<MvDispReactor*>(rec->wrapper.client)); });
  }
  void deliverDocumentCreated(KvApDocument* doc);
  void switchValues(const KvApDocument* doc);
  const KvDbDatabase* currentDatabase() const;
  const KvDbDatabase* databaseOf(KvApDocument* doc) const;
  int slotByName(const char* name) const;
  void printCall(int qi, Record* rec, const char* event);

  int m_removalsPending = 0;
  int m_depth = 0;
  int m_modes[kQueues] = {};
  std::list<Record*> m_records;  // newest first
  std::unordered_map<const void*, std::unique_ptr<Range>> m_ranges[kQueues];
  // Host reactors.
  MvEditorReactor* m_editor = nullptr;
  KvNvKvMeEditorReactor* m_kvmeEditor = nullptr;
  MvDispDocManagerReactor* m_docs = nullptr;
  KnvDispKvMeDocReac* m_kvmeDocs = nullptr;
  MvDispProfileManagerReactor* m_profile = nullptr;
  MvDispLongTransactionReactor* m_longTransaction = nullptr;
  MvDispDLinkerReactor* m_dlinker = nullptr;
  std::unordered_map<const void*, MvDbDatabaseReactor*> m_dbReactors;
  std::unordered_map<const void*, MvDispTransactionReactor*> m_transactionReactors;
  // Methods of host reactors running, and the host reactors detached meanwhile.
  int m_hostCalls = 0;
  std::vector<HostLink*> m_retired;
  // Values.
  std::unordered_map<const void*, std::vector<void*>> m_values;
  ValueWatch m_valueWatch{this};
  std::vector<void**> m_bound;
  std::vector<std::unique_ptr<std::string>> m_slotNames;
  std::unordered_map<const KvApDocument*, std::vector<Entry*>> m_pending;
  KvApDocument* m_rememberedDoc = nullptr;
  bool m_hostAnnouncedCreated = false;

  friend class ::MvDispDocManagerReactor;
};

}  // namespace

// The host editor's notifications, forwarded to the Editor queue.
class MvEditorReactor : public KvEditorReactor, public HostLink {
 public:
  explicit MvEditorReactor(MvDispImpl* d) : m_d(d) { if (KvEditor* ed = kvedEditor()) ed->addReactor(this); }
  ~MvEditorReactor() override { unhook(); }
  void unhook() override {
    if (KvEditor* ed = kvedEditor()) ed->removeReactor(this);
    hooked = false;
  }
#define MVDISP_ED(NAME, PARAMS, ARGS)                                                     \
  void NAME PARAMS override {                                                             \
    m_d->hostCall(this, [&] {                                                             \
      m_d->editorEvent(#NAME, [&](KvEditorReactor* r) { r->NAME ARGS; },                  \
                       [&](MvDispReactor* r) { r->NAME ARGS; });                          \
    });                                                                                   \
  }
  MVDISP_ED(unknownCommand, (const char* c, void* x), (c, x))
  MVDISP_ED(commandWillStart, (const char* c), (c))
  MVDISP_ED(commandEnded, (const char* c), (c))
  MVDISP_ED(commandCancelled, (const char* c), (c))
  MVDISP_ED(commandFailed, (const char* c), (c))
  MVDISP_ED(lispWillStart, (const char* l), (l))
  MVDISP_ED(lispEnded, (), ())
  MVDISP_ED(lispCancelled, (), ())
  MVDISP_ED(beginClose, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDxfIn, (KvDbDatabase* db), (db))
  MVDISP_ED(abortDxfIn, (KvDbDatabase* db), (db))
  MVDISP_ED(dxfInComplete, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDxfOut, (KvDbDatabase* db), (db))
  MVDISP_ED(abortDxfOut, (KvDbDatabase* db), (db))
  MVDISP_ED(dxfOutComplete, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDwgOpen, (const char* f), (f))
  MVDISP_ED(endDwgOpen, (const char* f), (f))
  MVDISP_ED(dwgFileOpened, (KvDbDatabase* db, const char* f), (db, f))
  MVDISP_ED(databaseConstructed, (KvDbDatabase* db), (db))
  MVDISP_ED(beginInsert, (KvDbDatabase* t, const KvGeMatrix3d& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(beginInsert, (KvDbDatabase* t, const char* b, KvDbDatabase* f), (t, b, f))
  MVDISP_ED(otherInsert, (KvDbDatabase* t, KvDbIdMapping& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(abortInsert, (KvDbDatabase* t), (t))
  MVDISP_ED(endInsert, (KvDbDatabase* t), (t))
  MVDISP_ED(wblockNotice, (KvDbDatabase* db), (db))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f), (t, f))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f, const KvDbObjectId& b), (t, f, b))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f, const KvGePoint3d*& p), (t, f, p))
  MVDISP_ED(otherWblock, (KvDbDatabase* t, KvDbIdMapping& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(abortWblock, (KvDbDatabase* t), (t))
  MVDISP_ED(endWblock, (KvDbDatabase* t), (t))
  MVDISP_ED(beginDeepClone, (KvDbDatabase* t, KvDbIdMapping& m), (t, m))
  MVDISP_ED(beginDeepCloneXlation, (KvDbIdMapping& m, int* s), (m, s))
  MVDISP_ED(abortDeepClone, (KvDbIdMapping& m), (m))
  MVDISP_ED(endDeepClone, (KvDbIdMapping& m), (m))
  MVDISP_ED(sysVarChanged, (const char* v, bool ok), (v, ok))
  MVDISP_ED(sysVarWillChange, (const char* v), (v))
  MVDISP_ED(beginAttach, (KvDbDatabase* t, const char* f, KvDbDatabase* s), (t, f, s))
  MVDISP_ED(otherAttach, (KvDbDatabase* t, KvDbDatabase* s), (t, s))
  MVDISP_ED(abortAttach, (KvDbDatabase* s), (s))
  MVDISP_ED(endAttach, (KvDbDatabase* t), (t))
  MVDISP_ED(redirected, (const KvDbObjectId& n, const KvDbObjectId& o), (n, o))
  MVDISP_ED(comandeered, (KvDbDatabase* t, const KvDbObjectId& i, KvDbDatabase* f), (t, i, f))
  MVDISP_ED(beginRestore, (KvDbDatabase* t, const char* n, KvDbDatabase* f), (t, n, f))
  MVDISP_ED(abortRestore, (KvDbDatabase* t), (t))
  MVDISP_ED(endRestore, (KvDbDatabase* t), (t))
  MVDISP_ED(xrefSubcommandBindItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandAttachItem, (KvDbDatabase* h, int a, const char* p), (h, a, p))
  MVDISP_ED(xrefSubcommandOverlayItem, (KvDbDatabase* h, int a, const char* p), (h, a, p))
  MVDISP_ED(xrefSubcommandDetachItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandPathItem, (int a, const KvDbObjectId& b, const char* p), (a, b, p))
  MVDISP_ED(xrefSubcommandReloadItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandUnloadItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(undoSubcommandAuto, (int a, bool s), (a, s))
  MVDISP_ED(undoSubcommandControl, (int a, int o), (a, o))
  MVDISP_ED(undoSubcommandBegin, (int a), (a))
  MVDISP_ED(undoSubcommandEnd, (int a), (a))
  MVDISP_ED(undoSubcommandMark, (int a), (a))
  MVDISP_ED(undoSubcommandBack, (int a), (a))
  MVDISP_ED(undoSubcommandNumber, (int a, int n), (a, n))
  MVDISP_ED(pickfirstModified, (), ())
  MVDISP_ED(layoutSwitched, (const char* l), (l))
  MVDISP_ED(docFrameMovedOrResized, (int64_t f, bool m), (f, m))
  MVDISP_ED(mainFrameMovedOrResized, (int64_t f, bool m), (f, m))
  MVDISP_ED(beginDoubleClick, (const KvGePoint3d& p), (p))
  MVDISP_ED(beginRightClick, (const KvGePoint3d& p), (p))
  MVDISP_ED(toolbarBitmapSizeWillChange, (bool l), (l))
  MVDISP_ED(toolbarBitmapSizeChanged, (bool l), (l))
  MVDISP_ED(beginWblockObjects, (KvDbDatabase* f, KvDbIdMapping& m), (f, m))
#undef MVDISP_ED
  void databaseToBeDestroyed(KvDbDatabase* db) override {
    m_d->hostCall(this, [&] {
      m_d->editorEvent("databaseToBeDestroyed", [&](KvEditorReactor* r) { r->databaseToBeDestroyed(db); },
                       [&](MvDispReactor* r) { r->databaseToBeDestroyed(db); });
      m_d->databaseGone(db, false);
    });
  }

 private:
  MvDispImpl* m_d;
};

// The sibling module's save notifications, forwarded to the Editor queue.
class KvNvKvMeEditorReactor : public KvMeEditorReactor, public HostLink {
 public:
  explicit KvNvKvMeEditorReactor(MvDispImpl* d) : m_d(d) {
    m_published = KvMeService::service()->addService("KvNvDispEdReacService", this, nullptr);
  }
  ~KvNvKvMeEditorReactor() override { unhook(); }
  void unhook() override {
    if (m_published) KvMeService::service()->removeService("KvNvDispEdReacService");
    m_published = false;
    hooked = false;
  }
  void beginSave(KvDbDatabase* db, const char* name, int) override {
    m_d->hostCall(this, [&] {
      m_d->editorEvent("beginSave", [&](KvEditorReactor* r) { r->beginSave(db, name); },
                       [&](MvDispReactor* r) { r->beginSave(db, name); });
    });
  }
  void saveComplete(KvDbDatabase* db, const char* name) override {
    m_d->hostCall(this, [&] {
      m_d->editorEvent("saveComplete", [&](KvEditorReactor* r) { r->saveComplete(db, name); },
                       [&](MvDispReactor* r) { r->saveComplete(db, name); });
    });
  }
  void abortSave(KvDbDatabase* db) override {
    m_d->hostCall(this, [&] {
      m_d->editorEvent("abortSave", [&](KvEditorReactor* r) { r->abortSave(db); },
                       [&](MvDispReactor* r) { r->abortSave(db); });
    });
  }
  void downgradeSave(KvDbDatabase* db) override {
    // Program reactors only; the raw editor reactors have no such notification.
    m_d->hostCall(this, [&] {
      m_d->editorEvent("downgradeSave", [&](KvEditorReactor*) {},
                       [&](MvDispReactor* r) { r->downgradeSave(db); });
    });
    // The drawing settings and the snap settings drop their data here, with their units.
  }

 private:
  MvDispImpl* m_d;
  bool m_published = false;
};

// One database's notifications, forwarded to that database's queue.
class MvDbDatabaseReactor : public KvDbDatabaseReactor, public HostLink {
 public:
  MvDbDatabaseReactor(MvDispImpl* d, const KvDbDatabase* db) : m_d(d), m_db(db) {
    const_cast<KvDbDatabase*>(db)->addReactor(this);
  }
  ~MvDbDatabaseReactor() override { unhook(); }
  void unhook() override {
    if (m_db) const_cast<KvDbDatabase*>(m_db)->removeReactor(this);
    m_db = nullptr;
    hooked = false;
  }
#define MVDISP_DB(NAME, PARAMS, ARGS)                                                   \
  void NAME PARAMS override {                                                           \
    m_d->hostCall(this, [&] {                                                           \
      m_d->databaseEvent(m_db, #NAME, [&](KvDbDatabaseReactor* r) { r->NAME ARGS; },    \
                         [&](MvDispReactor* r) { r->NAME ARGS; });                      \
    });                                                                                 \
  }
  MVDISP_DB(objectAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectUnAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectReAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectOpenedForModify, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectModified, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectErased, (const KvDbDatabase* db, const KvDbObject* o, bool e), (db, o, e))
#undef MVDISP_DB
  void goodbye(const KvDbDatabase* db) override {
    // The database is being destroyed and drops its reactors itself.
    m_db = nullptr;
    m_d->hostCall(this, [&] { m_d->databaseGone(db, true); });
  }
  void forget() { m_db = nullptr; }

 private:
  MvDispImpl* m_d;
  const KvDbDatabase* m_db;
};

// The host document manager's notifications, forwarded to the Document queue, with the value
// switching and document-created bookkeeping of the dispatcher.
class MvDispDocManagerReactor : public KvApDocManagerReactor, public HostLink {
 public:
  explicit MvDispDocManagerReactor(MvDispImpl* d) : m_d(d) {
    if (KvApDocManager* dm = kvDocManagerPtr()) dm->addReactor(this);
  }
  ~MvDispDocManagerReactor() override { unhook(); }
  void unhook() override {
    if (KvApDocManager* dm = kvDocManagerPtr()) dm->removeReactor(this);
    hooked = false;
  }
  void documentCreateStarted(KvApDocument* doc) override {
    m_d->hostCall(this, [&] { m_d->documentCreateStarted(doc); });
  }
  void documentCreated(KvApDocument* doc) override { m_d->hostCall(this, [&] { m_d->documentCreated(doc); }); }
  void documentToBeDestroyed(KvApDocument* doc) override {
    m_d->hostCall(this, [&] { m_d->documentToBeDestroyed(doc); });
  }
  void documentDestroyed(KvApDocument* doc) override {
    m_d->hostCall(this, [&] { m_d->documentDestroyed(doc); });
  }
  void documentCreateCanceled(KvApDocument* doc) override {
    m_d->hostCall(this, [&] { m_d->documentCreateCanceled(doc); });
  }
  void documentBecameCurrent(KvApDocument* doc) override {
    m_d->hostCall(this, [&] { m_d->documentBecameCurrent(doc); });
  }
  void documentLockModeWillChange(KvApDocument* doc, KvApDocLockMode a, KvApDocLockMode b,
                                  KvApDocLockMode c, const char* cmd) override {
    raw("documentLockModeWillChange",
        [&](KvApDocManagerReactor* r) { r->documentLockModeWillChange(doc, a, b, c, cmd); });
  }
  void documentLockModeChangeVetoed(KvApDocument* doc, const char* cmd) override {
    raw("documentLockModeChangeVetoed",
        [&](KvApDocManagerReactor* r) { r->documentLockModeChangeVetoed(doc, cmd); });
  }
  void documentLockModeChanged(KvApDocument* doc, KvApDocLockMode a, KvApDocLockMode b,
                               KvApDocLockMode c, const char* cmd) override {
    raw("documentLockModeChanged",
        [&](KvApDocManagerReactor* r) { r->documentLockModeChanged(doc, a, b, c, cmd); });
  }
  void documentToBeActivated(KvApDocument* doc) override {
    raw("documentToBeActivated", [&](KvApDocManagerReactor* r) { r->documentToBeActivated(doc); });
  }
  void documentToBeDeactivated(KvApDocument* doc) override {
    raw("documentToBeDeactivated", [&](KvApDocManagerReactor* r) { r->documentToBeDeactivated(doc); });
  }
  void documentActivated(KvApDocument* doc) override {
    raw("documentActivated", [&](KvApDocManagerReactor* r) { r->documentActivated(doc); });
  }

 private:
  template <class F>
  void raw(const char* event, F&& call) {
    m_d->hostCall(this, [&] { m_d->rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, event, false, call); });
  }
  MvDispImpl* m_d;
};

// The sibling module's document creation: announces documents the host has not announced yet.
class KnvDispKvMeDocReac : public KvMeDocManagerReactor, public HostLink {
 public:
  explicit KnvDispKvMeDocReac(MvDispImpl* d) : m_d(d) {
    m_published = KvMeService::service()->addService("KvNvDocCreatedService", nullptr, this);
  }
  ~KnvDispKvMeDocReac() override { unhook(); }
  void unhook() override {
    if (m_published) KvMeService::service()->removeService("KvNvDocCreatedService");
    m_published = false;
    hooked = false;
  }
  void documentCreated(KvMeDoc* doc) override {
    m_d->hostCall(this, [&] { m_d->kvmeDocumentCreated(doc ? doc->kvDocument() : nullptr); });
  }

 private:
  MvDispImpl* m_d;
  bool m_published = false;
};

class MvDispProfileManagerReactor : public KvApProfileManagerReactor, public HostLink {
 public:
  explicit MvDispProfileManagerReactor(MvDispImpl* d) : m_d(d) {
    if (KvApProfileManager* pm = kvProfileManagerPtr()) pm->addReactor(this);
  }
  ~MvDispProfileManagerReactor() override { unhook(); }
  void unhook() override {
    if (KvApProfileManager* pm = kvProfileManagerPtr()) pm->removeReactor(this);
    hooked = false;
  }
#define MVDISP_PROFILE(NAME)                                                                   \
  void NAME(const char* p) override {                                                          \
    m_d->hostCall(this, [&] {                                                                  \
      m_d->rawEvent<KvApProfileManagerReactor>(kQiProfile, kKindProfile, #NAME, false,         \
                                               [&](KvApProfileManagerReactor* r) { r->NAME(p); }); \
    });                                                                                        \
  }
  MVDISP_PROFILE(currentProfileWillChange)
  MVDISP_PROFILE(currentProfileChanged)
  MVDISP_PROFILE(currentProfileWillBeReset)
  MVDISP_PROFILE(currentProfileReset)
  MVDISP_PROFILE(profileWillReset)
  MVDISP_PROFILE(profileReset)
#undef MVDISP_PROFILE

 private:
  MvDispImpl* m_d;
};

// One document's transactions, forwarded to that document's Transaction queue.
class MvDispTransactionReactor : public KvTransactionReactor, public HostLink {
 public:
  MvDispTransactionReactor(MvDispImpl* d, KvApDocument* doc) : m_d(d), m_doc(doc) {
    doc->transactionManager()->addReactor(this);
  }
  ~MvDispTransactionReactor() override { unhook(); }
  void unhook() override {
    // A document closed while a client was still registered for it took its transaction
    // manager along: only an open document is told.
    KvApDocManager* dm = kvDocManagerPtr();
    if (m_doc && dm) {
      std::vector<KvApDocument*> open = dm->documents();
      if (std::find(open.begin(), open.end(), m_doc) != open.end()) m_doc->transactionManager()->removeReactor(this);
    }
    m_doc = nullptr;
    hooked = false;
  }
#define MVDISP_TRANSACTION(NAME)                                                                         \
  void NAME(int& n, KvTransactionManager* tm) override {                                                 \
    const void* key = m_doc;                                                                             \
    m_d->hostCall(this, [&] {                                                                            \
      m_d->rawEvent<KvTransactionReactor>(kQiTransaction, kKindTransaction, #NAME, false,                \
                                          [&](KvTransactionReactor* r) { r->NAME(n, tm); }, key);        \
    });                                                                                                  \
  }
  MVDISP_TRANSACTION(transactionAboutToStart)
  MVDISP_TRANSACTION(transactionStarted)
  MVDISP_TRANSACTION(transactionAboutToEnd)
  MVDISP_TRANSACTION(transactionEnded)
  MVDISP_TRANSACTION(transactionAboutToAbort)
  MVDISP_TRANSACTION(transactionAborted)
  MVDISP_TRANSACTION(endCalledOnOutermostTransaction)
#undef MVDISP_TRANSACTION

 private:
  MvDispImpl* m_d;
  KvApDocument* m_doc;
};

class MvDispLongTransactionReactor : public KvApLongTransactionReactor, public HostLink {
 public:
  explicit MvDispLongTransactionReactor(MvDispImpl* d) : m_d(d) {
    if (KvApLongTransactionManager* lt = kvapLongTransactionManager()) lt->addReactor(this);
  }
  ~MvDispLongTransactionReactor() override { unhook(); }
  void unhook() override {
    if (KvApLongTransactionManager* lt = kvapLongTransactionManager()) lt->removeReactor(this);
    hooked = false;
  }
  void beginCheckOut(KvDbLongTransaction& t, KvDbObjectIdArray& origins) override {
    fwd("beginCheckOut", [&](KvApLongTransactionReactor* r) { r->beginCheckOut(t, origins); });
  }
  void endCheckOut(KvDbLongTransaction& t) override {
    fwd("endCheckOut", [&](KvApLongTransactionReactor* r) { r->endCheckOut(t); });
  }
  void beginCheckIn(KvDbLongTransaction& t) override {
    fwd("beginCheckIn", [&](KvApLongTransactionReactor* r) { r->beginCheckIn(t); });
  }
  void endCheckIn(KvDbLongTransaction& t) override {
    fwd("endCheckIn", [&](KvApLongTransactionReactor* r) { r->endCheckIn(t); });
  }
  void abortLongTransaction(KvDbLongTransaction& t) override {
    fwd("abortLongTransaction", [&](KvApLongTransactionReactor* r) { r->abortLongTransaction(t); });
  }

 private:
  template <class F>
  void fwd(const char* event, F&& call) {
    m_d->hostCall(this, [&] {
      m_d->rawEvent<KvApLongTransactionReactor>(kQiLongTransaction, kKindLongTransaction, event, false, call);
    });
  }
  MvDispImpl* m_d;
};

class MvDispDLinkerReactor : public KvRxDLinkerReactor, public HostLink {
 public:
  explicit MvDispDLinkerReactor(MvDispImpl* d) : m_d(d) {
    if (KvRxDynamicLinker* dl = kvrxDynamicLinker()) dl->addReactor(this);
  }
  ~MvDispDLinkerReactor() override { unhook(); }
  void unhook() override {
    if (KvRxDynamicLinker* dl = kvrxDynamicLinker()) dl->removeReactor(this);
    hooked = false;
  }
  void rxAppLoaded(const char* name) override {
    m_d->hostCall(this, [&] {
      m_d->rawEvent<KvRxDLinkerReactor>(kQiDLinker, kKindDLinker, "rxAppLoaded", false,
                                        [&](KvRxDLinkerReactor* r) { r->rxAppLoaded(name); });
    });
  }
  void rxAppUnloaded(const char* name) override {
    m_d->hostCall(this, [&] {
      m_d->rawEvent<KvRxDLinkerReactor>(kQiDLinker, kKindDLinker, "rxAppUnloaded", false,
                                        [&](KvRxDLinkerReactor* r) { r->rxAppUnloaded(name); });
    });
  }

 private:
  MvDispImpl* m_d;
};

// ---------------------------------------------------------------------------------------------
// MvDispImpl

namespace {

MvDispImpl::~MvDispImpl() {
  for (Record* rec : m_records) {
    for (int qi = 0; qi < kQueues; ++qi) {
      if (Entry* e = rec->entries[qi]) {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        delete e;
      }
    }
    delete rec;
  }
  m_records.clear();
  for (int qi = 0; qi < kQueues; ++qi) detachIfEmpty(qi, nullptr, true);
  for (auto& [db, r] : m_dbReactors) delete r;
  m_dbReactors.clear();
  for (auto& [doc, r] : m_transactionReactors) delete r;
  m_transactionReactors.clear();
  for (HostLink* r : m_retired) delete r;
  m_retired.clear();
  for (auto& [db, values] : m_values)
    const_cast<KvDbDatabase*>(static_cast<const KvDbDatabase*>(db))->removeReactor(&m_valueWatch);
  if (g_disp == this) g_disp = nullptr;
}

template <class R>
void MvDispImpl::retire(R*& reactor) {
  if (!reactor) return;
  HostLink* link = reactor;
  reactor = nullptr;
  link->unhook();
  // The host reactor whose method is running must outlive that method.
  if (m_hostCalls > 0) m_retired.push_back(link);
  else delete link;
}

void MvDispImpl::endHostCall() {
  if (--m_hostCalls > 0) return;
  std::vector<HostLink*> retired;
  retired.swap(m_retired);
  for (HostLink* r : retired) delete r;
}

const KvDbDatabase* MvDispImpl::currentDatabase() const { return databaseOf(nullptr); }

const KvDbDatabase* MvDispImpl::databaseOf(KvApDocument* doc) const {
  if (!doc) {
    KvApDocManager* dm = kvDocManagerPtr();
    doc = dm ? dm->curDocument() : nullptr;
  }
  return doc ? doc->database() : nullptr;
}

Range* MvDispImpl::range(int qi, const void* key, bool make) {
  // Only the Database and Transaction queues are keyed.
  if (qi != kQiDatabase && qi != kQiTransaction) key = nullptr;
  auto& map = m_ranges[qi];
  auto it = map.find(key);
  if (it != map.end()) return it->second.get();
  if (!make) return nullptr;
  Range* r = new (std::nothrow) Range();
  if (!r) return nullptr;
  map.emplace(key, std::unique_ptr<Range>(r));
  return r;
}

Record* MvDispImpl::newRecord(const char* name, int version, int kind, void* client,
                              const KvDbDatabase* db, KvApDocument* doc) {
  Record* rec = new (std::nothrow) Record();
  if (!rec) return nullptr;
  rec->wrapper.name = name ? name : "";
  rec->wrapper.ver = version;
  rec->wrapper.kind = kind;
  rec->wrapper.client = client;
  rec->db = db;
  rec->doc = doc;
  m_records.push_front(rec);
  return rec;
}

bool MvDispImpl::insert(Record* rec, int qi, const void* key, double priority) {
  Range* r = range(qi, key, true);
  if (!r) return false;
  Entry* e = new (std::nothrow) Entry();
  if (!e) return false;
  e->owner = rec;
  e->queue = qi;
  e->priority = std::clamp(priority, 0.0, 1.0);
  // Before the first entry whose priority is lower than or equal to the new one.
  Entry* at = r->head.next;
  while (at != &r->tail && at->priority > e->priority) at = at->next;
  e->next = at;
  e->prev = at->prev;
  at->prev->next = e;
  at->prev = e;
  rec->entries[qi] = e;
  if (qi == kQiDocument) {
    if (KvApDocManager* dm = kvDocManagerPtr())
      for (KvApDocument* doc : dm->documents()) m_pending[doc].push_back(e);
  }
  return true;
}

int MvDispImpl::addRaw(void* client, int qi, int kind, const KvDbDatabase* db, const char* name,
                       int version, double priority) {
  if (!client) return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* cur = dm ? dm->curDocument() : nullptr;
  const KvDbDatabase* recDb = qi == kQiDatabase ? db : (cur ? cur->database() : nullptr);
  Record* rec = newRecord(name, version, kind, client, recDb, qi == kQiDatabase ? nullptr : cur);
  if (!rec) return 0;
  const void* key = qi == kQiDatabase ? static_cast<const void*>(db) : static_cast<const void*>(cur);
  if (!insert(rec, qi, key, priority)) {
    deleteRecordIfEmpty(rec);
    return 0;
  }
  attach(qi, key);
  return 1;
}

int MvDispImpl::addHostReactor(KvTransactionReactor* r, KvApDocument* doc, const char* name, int version,
                               double priority) {
  if (!r) return 0;
  if (!doc) {
    KvApDocManager* dm = kvDocManagerPtr();
    doc = dm ? dm->curDocument() : nullptr;
  }
  if (!doc) return 0;
  // Queued under the document whose transactions the client hears.
  Record* rec = newRecord(name, version, kKindTransaction, r, doc->database(), doc);
  if (!rec) return 0;
  if (!insert(rec, kQiTransaction, doc, priority)) {
    deleteRecordIfEmpty(rec);
    return 0;
  }
  attach(kQiTransaction, doc);
  return 1;
}

int MvDispImpl::addReactor(KvDbDatabase* db, MvDispReactor* r, int queues, double priority) {
  if (!r) return 0;
  if ((queues & MvDisp::kQDatabase) && !db) return 0;
  Record* rec = newRecord(r->className(), r->version(), kKindProgram, r, db, nullptr);
  if (!rec) return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  const void* curDoc = dm ? dm->curDocument() : nullptr;
  for (int qi = 0; qi < kQueues; ++qi) {
    if (!(queues & (1 << qi))) continue;
    const void* key = qi == kQiDatabase ? static_cast<const void*>(db) : curDoc;
    if (!insert(rec, qi, key, priority)) return 0;
  }
  if (queues & MvDisp::kQDatabase) attach(kQiDatabase, db);
  if (queues & MvDisp::kQEditor) attach(kQiEditor, nullptr);
  return 1;
}

void MvDispImpl::attach(int qi, const void* key) {
  switch (qi) {
    case kQiDatabase:
      if (key && !m_dbReactors.count(key))
        m_dbReactors[key] = new MvDbDatabaseReactor(this, static_cast<const KvDbDatabase*>(key));
      break;
    case kQiEditor:
      if (!m_editor) m_editor = new MvEditorReactor(this);
      if (!m_kvmeEditor) m_kvmeEditor = new KvNvKvMeEditorReactor(this);
      break;
    case kQiDocument:
      if (!m_docs) m_docs = new MvDispDocManagerReactor(this);
      if (!m_kvmeDocs) m_kvmeDocs = new KnvDispKvMeDocReac(this);
      break;
    case kQiProfile:
      if (!m_profile) m_profile = new MvDispProfileManagerReactor(this);
      break;
    case kQiLongTransaction:
      if (!m_longTransaction) m_longTransaction = new MvDispLongTransactionReactor(this);
      break;
    case kQiDLinker:
      if (!m_dlinker) m_dlinker = new MvDispDLinkerReactor(this);
      break;
    case kQiTransaction:
      if (key && !m_transactionReactors.count(key))
        m_transactionReactors[key] =
            new MvDispTransactionReactor(this, const_cast<KvApDocument*>(static_cast<const KvApDocument*>(key)));
      break;
    default:
      break;  // the System and User queues have no host reactor
  }
}

void MvDispImpl::detach(int qi, const void* key) {
  switch (qi) {
    case kQiDatabase: {
      auto it = m_dbReactors.find(key);
      if (it != m_dbReactors.end()) {
        MvDbDatabaseReactor* r = it->second;
        m_dbReactors.erase(it);
        retire(r);
      }
      break;
    }
    case kQiTransaction: {
      auto it = m_transactionReactors.find(key);
      if (it != m_transactionReactors.end()) {
        MvDispTransactionReactor* r = it->second;
        m_transactionReactors.erase(it);
        retire(r);
      }
      break;
    }
    case kQiEditor:
      retire(m_editor);
      retire(m_kvmeEditor);
      break;
    case kQiDocument:
      retire(m_docs);
      retire(m_kvmeDocs);
      break;
    case kQiProfile:
      retire(m_profile);
      break;
    case kQiLongTransaction:
      retire(m_longTransaction);
      break;
    case kQiDLinker:
      retire(m_dlinker);
      break;
    default:
      break;
  }
}

void MvDispImpl::detachIfEmpty(int qi, const void* key, bool allKeys) {
  auto& map = m_ranges[qi];
  if (qi == kQiDatabase || qi == kQiTransaction) {
    // Keyed queues: the range of the key (or of every key) goes with its host reactor.
    std::vector<const void*> keys;
    for (auto& [k, r] : map)
      if ((allKeys || k == key) && r->empty()) keys.push_back(k);
    for (const void* k : keys) {
      detach(qi, k);
      map.erase(k);
    }
    return;
  }
  auto it = map.find(nullptr);
  if (it == map.end() || it->second->empty()) detach(qi, nullptr);
}

void MvDispImpl::dropFromPending(Entry* e) {
  for (auto& [doc, list] : m_pending) list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

void MvDispImpl::deleteEntry(Entry* e) {
  dropFromPending(e);
  e->prev->next = e->next;
  e->next->prev = e->prev;
  if (e->owner) e->owner->entries[e->queue] = nullptr;
  delete e;
}

void MvDispImpl::deleteRecordIfEmpty(Record* rec) {
  if (!rec->empty()) return;
  m_records.remove(rec);
  delete rec;
}

void MvDispImpl::remove(void* client, const KvDbDatabase* db, int queues) {
  if (!client) return;
  int asked = 0;
  std::vector<Record*> matched;
  for (Record* rec : m_records)
    if (rec->wrapper.client == client) matched.push_back(rec);
  for (Record* rec : matched) {
    for (int qi = 0; qi < kQueues; ++qi) {
      if (!(queues & (1 << qi))) continue;
      asked |= 1 << qi;
      Entry* e = rec->entries[qi];
      if (!e || e->removed()) continue;
      if (m_depth == 0) {
        deleteEntry(e);
      } else {
        dropFromPending(e);
        e->flags |= 1;
        m_removalsPending = 1;
      }
    }
    deleteRecordIfEmpty(rec);
  }
  for (int qi = 0; qi < kQueues; ++qi) {
    if (!(asked & (1 << qi))) continue;
    bool allKeys = qi == kQiTransaction || (qi == kQiDatabase && !db);
    detachIfEmpty(qi, db, allKeys);
  }
}

void MvDispImpl::flush() {
  if (!m_removalsPending || m_depth != 0) return;
  for (int qi = 0; qi < kQueues; ++qi) {
    for (auto& [key, r] : m_ranges[qi]) {
      for (Entry* e = r->head.next; e != &r->tail;) {
        Entry* next = e->next;
        if (e->removed()) deleteEntry(e);
        e = next;
      }
    }
    detachIfEmpty(qi, nullptr, true);
  }
  for (auto it = m_records.begin(); it != m_records.end();) {
    if ((*it)->empty()) {
      delete *it;
      it = m_records.erase(it);
    } else {
      ++it;
    }
  }
  m_removalsPending = 0;
}

void MvDispImpl::printCall(int qi, Record* rec, const char* event) {
  (void)qi;
  unsigned long id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&rec->wrapper));
  if (rec->wrapper.ver == 3)
    mvl_printf("\n%s[0x%08lx]::%s", rec->wrapper.name.c_str(), id, event);
  else
    mvl_printf("\n%s[0x%0lx]::%s (V%d)", rec->wrapper.name.c_str(), id, event, rec->wrapper.ver);
}

template <class F>
void MvDispImpl::deliver(int qi, const void* key, bool reverse, unsigned kindMask,
                         const char* event, bool waits, F&& call) {
  Range* r = range(qi, key, false);
  int mode = m_modes[qi];
  if (!r || mode == eDisable) return;
  // Also when a client throws, the delivery ends as one: the depth goes back and the removals
  // made meanwhile are done.
  struct Depth {
    MvDispImpl* d;
    explicit Depth(MvDispImpl* disp) : d(disp) { ++d->m_depth; }
    ~Depth() {
      --d->m_depth;
      d->flush();
    }
  } depth(this);
  Entry* end = reverse ? &r->head : &r->tail;
  for (Entry* e = reverse ? r->tail.prev : r->head.next; e != end;) {
    Record* rec = e->owner;
    if (!e->removed() && rec && rec->enabled[qi] && (kindMask & (1u << rec->wrapper.kind))) {
      if (mode != eNormal) printCall(qi, rec, event);
      call(rec);
      if (mode == eTrace && waits) {
        double pt[3];
        kvedGetPoint(nullptr, "  continue -> PICK", pt);
      }
    }
    e = reverse ? e->prev : e->next;
  }
}

void MvDispImpl::switchValues(const KvApDocument* doc) {
  auto it = m_values.find(doc ? doc->database() : nullptr);
  if (!doc || it == m_values.end()) return;
  for (size_t slot = 0; slot < m_bound.size(); ++slot)
    if (m_bound[slot]) *m_bound[slot] = slot < it->second.size() ? it->second[slot] : nullptr;
}

void MvDispImpl::documentCreateStarted(KvApDocument* doc) {
  for (void** var : m_bound)
    if (var) *var = nullptr;
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentCreateStarted", false,
                                  [&](KvApDocManagerReactor* r) { r->documentCreateStarted(doc); });
}

void MvDispImpl::deliverDocumentCreated(KvApDocument* doc) {
  KvApDocManager* dm = kvDocManagerPtr();
  bool lock = dm && doc && doc->lockMode() != kKvDocLockWrite && doc->lockMode() != kKvDocLockXWrite;
  bool locked = lock && dm->lockDocument(doc, kKvDocLockWrite) == RTNORM;
  deliver(kQiDocument, nullptr, false, ~0u, "documentCreated", true, [&](Record* rec) {
    Entry* e = rec->entries[kQiDocument];
    auto pit = m_pending.find(doc);
    if (pit != m_pending.end()) pit->second.erase(std::remove(pit->second.begin(), pit->second.end(), e),
                                                  pit->second.end());
    if (rec->wrapper.kind == kKindDocument)
      static_cast<KvApDocManagerReactor*>(rec->wrapper.client)->documentCreated(doc);
  });
  auto pit = m_pending.find(doc);
  if (pit != m_pending.end() && pit->second.empty()) m_pending.erase(pit);
  if (locked) dm->unlockDocument(doc);
}

void MvDispImpl::documentCreated(KvApDocument* doc) {
  deliverDocumentCreated(doc);
  m_hostAnnouncedCreated = true;
}

void MvDispImpl::kvmeDocumentCreated(KvApDocument* doc) {
  if (!m_hostAnnouncedCreated && doc) deliverDocumentCreated(doc);
  m_hostAnnouncedCreated = false;
}

void MvDispImpl::documentToBeDestroyed(KvApDocument* doc) {
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentToBeDestroyed", true,
                                  [&](KvApDocManagerReactor* r) { r->documentToBeDestroyed(doc); });
  m_pending.erase(doc);
  dropRange(kQiTransaction, doc);  // the document's transaction queue goes with it
}

void MvDispImpl::documentDestroyed(KvApDocument* doc) {
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentDestroyed", true,
                                  [&](KvApDocManagerReactor* r) { r->documentDestroyed(doc); });
  if (m_rememberedDoc == doc) m_rememberedDoc = nullptr;
}

void MvDispImpl::documentCreateCanceled(KvApDocument* doc) {
  switchValues(m_rememberedDoc);
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentCreateCanceled", false,
                                  [&](KvApDocManagerReactor* r) { r->documentCreateCanceled(doc); });
}

void MvDispImpl::documentBecameCurrent(KvApDocument* doc) {
  m_rememberedDoc = doc;
  switchValues(doc);
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentBecameCurrent", false,
                                  [&](KvApDocManagerReactor* r) { r->documentBecameCurrent(doc); });
}

void MvDispImpl::dropRange(int qi, const void* key) {
  // Entries of the keyed queue go now, or at the end of the delivery in progress.
  if (Range* r = range(qi, key, false)) {
    for (Entry* e = r->head.next; e != &r->tail;) {
      Entry* next = e->next;
      Record* rec = e->owner;
      if (m_depth == 0) {
        deleteEntry(e);
        deleteRecordIfEmpty(rec);
      } else if (!e->removed()) {
        e->flags |= 1;
        m_removalsPending = 1;
      }
      e = next;
    }
  }
  if (m_depth == 0) detachIfEmpty(qi, key, false);
}

void MvDispImpl::databaseGone(const KvDbDatabase* db, bool destroyed) {
  auto it = m_dbReactors.find(db);
  if (it != m_dbReactors.end() && destroyed) it->second->forget();
  dropRange(kQiDatabase, db);
  dropValues(db, destroyed);
}

void MvDispImpl::dropValues(const KvDbDatabase* db, bool destroyed) {
  // The values themselves belong to the components, which free them in their notifications.
  if (m_values.erase(db) && !destroyed) const_cast<KvDbDatabase*>(db)->removeReactor(&m_valueWatch);
}

int MvDispImpl::supplementDocuments() {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (!doc) return 0;
  auto pit = m_pending.find(doc);
  if (pit == m_pending.end()) return 1;
  std::vector<Entry*> list = pit->second;
  m_pending.erase(pit);
  int mode = m_modes[kQiDocument];
  if (mode != eDisable) {
    ++m_depth;
    for (Entry* e : list) {
      Record* rec = e->owner;
      if (e->removed() || !rec || rec->wrapper.kind != kKindDocument) continue;
      if (mode != eNormal) printCall(kQiDocument, rec, "documentCreated");
      static_cast<KvApDocManagerReactor*>(rec->wrapper.client)->documentCreated(doc);
      if (mode == eTrace) {
        double pt[3];
        kvedGetPoint(nullptr, "  continue -> PICK", pt);
      }
    }
    --m_depth;
  }
  flush();
  return 1;
}

int MvDispImpl::addValueSlot(const char* name) {
  int slot = static_cast<int>(m_bound.size());
  m_bound.push_back(nullptr);
  m_slotNames.push_back(name ? std::make_unique<std::string>(name) : nullptr);
  for (auto& [db, values] : m_values) values.resize(m_bound.size(), nullptr);
  return slot;
}

int MvDispImpl::slotByName(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < m_slotNames.size(); ++i)
    if (m_slotNames[i] && *m_slotNames[i] == name) return static_cast<int>(i);
  return -1;
}

bool MvDispImpl::setDbValue(int slot, void* value, KvDbDatabase* db) {
  // Only slots that addValueSlot gave out exist.
  if (!db || slot < 0 || slot >= static_cast<int>(m_bound.size())) return false;
  auto [it, made] = m_values.try_emplace(db);
  if (made) db->addReactor(&m_valueWatch);
  std::vector<void*>& values = it->second;
  if (values.size() < m_bound.size()) values.resize(m_bound.size(), nullptr);
  values[slot] = value;
  return true;
}

void* MvDispImpl::getDbValue(int slot, KvDbDatabase* db) {
  if (!db || slot < 0) return nullptr;
  auto it = m_values.find(db);
  if (it == m_values.end() || slot >= static_cast<int>(it->second.size())) return nullptr;
  return it->second[slot];
}

bool MvDispImpl::bindCurrentValue(int slot, void** variable) {
  if (slot < 0 || slot >= static_cast<int>(m_bound.size())) return false;
  m_bound[slot] = variable;
  return true;
}

bool MvDispImpl::unbindCurrentValue(int slot) {
  if (slot < 0 || slot >= static_cast<int>(m_bound.size())) return false;
  m_bound[slot] = nullptr;
  return true;
}

KvEditorReactor* MvDispImpl::getEditorReactor() { return m_editor; }

int MvDispImpl::veto(int queue) {
  if (queue == MvDisp::kQEditor && m_editor) return m_editor->veto() == 0 ? 0 : 2;
  if (queue == MvDisp::kQLongTransaction && m_longTransaction) return m_longTransaction->veto() == 0 ? 0 : 2;
  return 2;
}

void MvDispImpl::listing(int control) {
  static const char* const kQueueNames[kQueues] = {
      "MvDisp::kQDatabase", "MvDisp::kQEditor",   "MvDisp::kQSystem",
      "MvDisp::kQUser",     "MvDisp::kQProfile",  "MvDisp::kQDocument",
      "MvDisp::kQTransaction", "MvDisp::kQLongTransaction", "MvDisp::kQDLinker"};
  static const char* const kModeNames[] = {"MvDisp::eNormal", "MvDisp::eMonitor", "MvDisp::eTrace",
                                           "MvDisp::eDisable"};
  mvl_printf("\nDispatcher-status:");
  for (int qi = 0; qi < kQueues; ++qi) {
    int mode = m_modes[qi];
    mvl_printf("\n*** Queue %-25s (Mode: %s) ***", kQueueNames[qi],
               mode >= eNormal && mode <= eDisable ? kModeNames[mode] : "(NULL)");
    bool keyed = qi == kQiDatabase || qi == kQiTransaction;
    std::vector<std::pair<const void*, Range*>> ranges;
    if (keyed) {
      for (auto& [key, r] : m_ranges[qi]) ranges.emplace_back(key, r.get());
    } else {
      ranges.emplace_back(nullptr, range(qi, nullptr, false));
    }
    for (auto& [key, r] : ranges) {
      unsigned long id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(key));
      if (keyed && control == 1) mvl_printf(qi == kQiDatabase ? "\n--- Database 0x%08lx ---" : "\n--- Document 0x%08lx ---", id);
      if (!r) {
        mvl_printf("(empty)");
        continue;
      }
      for (Entry* e = r->head.next; e != &r->tail; e = e->next) {
        Record* rec = e->owner;
        if (!rec) continue;
        unsigned long who = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&rec->wrapper));
        if (rec->wrapper.ver == 3) mvl_printf("\n%s[0x%08lx]", rec->wrapper.name.c_str(), who);
        else mvl_printf("\n%s[0x%08lx] (V%d)", rec->wrapper.name.c_str(), who, rec->wrapper.ver);
        mvl_printf(" (Prior: %lf)", e->priority);
        if (kvedUsrBrk()) return;
      }
    }
  }
}

}  // namespace

void ValueWatch::goodbye(const KvDbDatabase* db) { m_d->dropValues(db, true); }

MvDispReactor::~MvDispReactor() {
  // Never creates a dispatcher: without one there is nothing to drop.
  if (g_disp) g_disp->reactorDeleted(this);
}

MvDisp* mvl_disp_get() {
  if (!g_disp) new (std::nothrow) MvDispImpl();
  return g_disp;
}

extern "C" MvDisp* mvl_disp_get_c(void) { return mvl_disp_get(); }

extern "C" int mvl_disp_suppl_docs(void) {
  if (!g_disp) return 0;
  return g_disp->supplementDocuments();
}
