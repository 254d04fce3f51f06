// The event dispatcher: order by priority, deferred removal, host reactors attached only while
// a queue has clients, per-document values, and the faults it guards against.
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/event_dispatcher_internal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "host_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/long_transactions.h"
#include "kvme/kvme_services.h"

namespace {

using Dispatcher = HostTest;
CallLog kIgnored;

MvDisp* disp() { return mvl_disp_get(); }

class RawDocReactor : public KvApDocManagerReactor {
 public:
  RawDocReactor(const char* name, CallLog& log) : m_name(name), m_log(log) {}
  void documentCreated(KvApDocument*) override { m_log.push_back(m_name + ":created"); }
  void documentToBeDestroyed(KvApDocument*) override {
    m_log.push_back(m_name + ":toBeDestroyed");
    if (onEvent) onEvent();
  }
  void documentDestroyed(KvApDocument*) override { m_log.push_back(m_name + ":destroyed"); }
  void documentBecameCurrent(KvApDocument*) override { m_log.push_back(m_name + ":current"); }
  std::function<void()> onEvent;

 private:
  std::string m_name;
  CallLog& m_log;
};

// Hears the events the tests below fire on every queue a program reactor can be in, and runs
// onEvent after each.
class QueueReactor : public MvDispReactor {
 public:
  QueueReactor(const char* name, CallLog& log) : m_name(name), m_log(log) {}
  const char* className() const override { return m_name.c_str(); }
  void commandWillStart(const char*) override { note("commandWillStart"); }
  void databaseToBeDestroyed(KvDbDatabase*) override { note("dbToBeDestroyed"); }
  void beginSave(KvDbDatabase*, const char*) override { note("beginSave"); }
  void saveComplete(KvDbDatabase*, const char*) override { note("saveComplete"); }
  void objectAppended(const KvDbDatabase*, const KvDbObject*) override { note("appended"); }
  void sendSysEnded(const char*) override { note("sysEnded"); }
  void sendCfgEnded(const char*, int) override { note("cfgEnded"); }
  void sendCmdEnded(int, int) override { note("cmdEnded"); }
  std::function<void()> onEvent;

 private:
  void note(const char* event) {
    m_log.push_back(m_name + ":" + event);
    if (onEvent) onEvent();
  }
  std::string m_name;
  CallLog& m_log;
};

class RawDbReactor : public KvDbDatabaseReactor {
 public:
  explicit RawDbReactor(CallLog& log) : m_log(log) {}
  void objectAppended(const KvDbDatabase*, const KvDbObject*) override { m_log.push_back("raw:appended"); }

 private:
  CallLog& m_log;
};

class RawTransactionReactor : public KvTransactionReactor {
 public:
  RawTransactionReactor(const char* name, CallLog& log) : m_name(name), m_log(log) {}
  void transactionStarted(int& n, KvTransactionManager*) override {
    m_log.push_back(m_name + ":started:" + std::to_string(n));
    if (onEvent) onEvent();
  }
  void transactionEnded(int& n, KvTransactionManager*) override { m_log.push_back(m_name + ":ended:" + std::to_string(n)); }
  std::function<void()> onEvent;

 private:
  std::string m_name;
  CallLog& m_log;
};

// A LINE in the current drawing.
void makeLine() {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  EXPECT_EQ(kvdbEntMake(line.get()), RTNORM);
}

// Saves the current drawing into a file of its own.
void saveCurrent() {
  std::string path = ::testing::TempDir() + "korv_dispatch_" + std::to_string(::getpid()) + ".dxf";
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(kvDocManagerPtr()->curDocument(), path.c_str()), RTNORM);
  std::remove(path.c_str());
}

class RawEditorReactor : public KvEditorReactor {
 public:
  explicit RawEditorReactor(CallLog& log) : m_log(log) {}
  void commandWillStart(const char* c) override { m_log.push_back(std::string("raw:will:") + c); }
  void saveComplete(KvDbDatabase*, const char*) override { m_log.push_back("raw:saveComplete"); }

 private:
  CallLog& m_log;
};

void fireCommandWillStart(const char* name) {
  kvedEditor()->notify([&](KvEditorReactor* r) { r->commandWillStart(name); });
}

}  // namespace

TEST_F(Dispatcher, PriorityOrderAndReverseEvents) {
  CallLog log;
  LogReactor first("first", log), top("top", log), second("second", log);
  ASSERT_EQ(disp()->addReactorCurrent(&first, MvDisp::kQSystem, 0.5), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&top, MvDisp::kQSystem, 1.0), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&second, MvDisp::kQSystem, 0.5), 1);
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"top", "second", "first"}));
  log.clear();
  disp()->sendCmdEnded(0, 1);
  EXPECT_EQ(log, (CallLog{"first:0", "second:0", "top:0"}));
  for (MvDispReactor* r : {static_cast<MvDispReactor*>(&first), static_cast<MvDispReactor*>(&top),
                           static_cast<MvDispReactor*>(&second)})
    disp()->removeReactor(r, MvDisp::kQAll);
}

TEST_F(Dispatcher, PrioritiesAreClamped) {
  CallLog log;
  LogReactor high("high", log), one("one", log), low("low", log), zero("zero", log);
  disp()->addReactorCurrent(&high, MvDisp::kQSystem, 1.7);
  disp()->addReactorCurrent(&one, MvDisp::kQSystem, 1.0);   // equal to 1.7 once clamped: newer first
  disp()->addReactorCurrent(&zero, MvDisp::kQSystem, 0.0);
  disp()->addReactorCurrent(&low, MvDisp::kQSystem, -0.2);  // equal to 0.0: newer first
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"one", "high", "low", "zero"}));
}

TEST_F(Dispatcher, RemovalDuringDeliveryIsDeferred) {
  CallLog log;
  LogReactor a("a", log), b("b", log), c("c", log);
  disp()->addReactorCurrent(&c, MvDisp::kQSystem | MvDisp::kQEditor, 0.5);
  disp()->addReactorCurrent(&b, MvDisp::kQSystem, 0.5);
  disp()->addReactorCurrent(&a, MvDisp::kQSystem, 0.5);
  // a removes itself and c (still to come); b registers nothing.
  a.onEvent = [&] {
    disp()->removeReactor(&a, MvDisp::kQAll);
    disp()->removeReactor(&c, MvDisp::kQAll);
    EXPECT_NE(disp()->getEditorReactor(), nullptr);  // detached only when the delivery is over
  };
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"a", "b"}));
  EXPECT_EQ(disp()->getEditorReactor(), nullptr);
  log.clear();
  a.onEvent = nullptr;
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"b"}));
  disp()->removeReactor(&b, MvDisp::kQAll);
  disp()->removeReactor(&b, MvDisp::kQAll);  // twice: nothing happens
}

TEST_F(Dispatcher, HostReactorsOnlyWhileAQueueHasClients) {
  CallLog log;
  LogReactor sys("sys", log), ed("ed", log);
  EXPECT_EQ(disp()->addReactor(nullptr, &sys, MvDisp::kQDatabase | MvDisp::kQSystem, 0.5), 0);
  disp()->addReactorCurrent(&sys, MvDisp::kQSystem, 0.5);
  EXPECT_EQ(disp()->getEditorReactor(), nullptr);
  EXPECT_FALSE(KvMeService::service()->hasService("KvNvDispEdReacService"));
  disp()->addReactorCurrent(&ed, MvDisp::kQEditor, 0.5);
  EXPECT_NE(disp()->getEditorReactor(), nullptr);
  EXPECT_TRUE(KvMeService::service()->hasService("KvNvDispEdReacService"));
  fireCommandWillStart("LINE");
  disp()->removeReactor(&ed, MvDisp::kQEditor);
  EXPECT_EQ(disp()->getEditorReactor(), nullptr);
  EXPECT_FALSE(KvMeService::service()->hasService("KvNvDispEdReacService"));
  fireCommandWillStart("CIRCLE");
  EXPECT_EQ(log, (CallLog{"ed:will:LINE"}));
  disp()->removeReactor(&sys, MvDisp::kQAll);
}

TEST_F(Dispatcher, EditorAndDatabaseQueues) {
  CallLog log;
  RawEditorReactor raw(log);
  LogReactor prog("prog", log);
  ASSERT_EQ(disp()->addHostReactor(&raw, "raw", 3, 0.5), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&prog, MvDisp::kQEditor | MvDisp::kQDatabase | MvDisp::kQSystem, 0.6), 1);
  fireCommandWillStart("MOVE");
  EXPECT_EQ(log, (CallLog{"prog:will:MOVE", "raw:will:MOVE"}));
  log.clear();
  // Saves come through the sibling module's reactor; program events never reach raw clients.
  KvMeService::service()->notifyDowngradeSave(doc->database());
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"prog"}));
  disp()->removeHostReactor(&raw);
  disp()->removeReactor(&prog, MvDisp::kQAll);
}

TEST_F(Dispatcher, DeletedReactorIsNeverCalledAgain) {
  CallLog log;
  auto gone = std::make_unique<LogReactor>("gone", log);
  auto killer = std::make_unique<LogReactor>("killer", log);
  LogReactor stays("stays", log);
  disp()->addReactorCurrent(&stays, MvDisp::kQSystem, 0.1);
  disp()->addReactorCurrent(gone.get(), MvDisp::kQSystem, 0.5);
  disp()->addReactorCurrent(killer.get(), MvDisp::kQSystem, 0.9);
  // Deleted during a delivery, before its turn.
  killer->onEvent = [&] { gone.reset(); };
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"killer", "stays"}));
  log.clear();
  killer.reset();  // deleted while registered, outside a delivery
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"stays"}));
  disp()->removeReactor(&stays, MvDisp::kQAll);
}

TEST_F(Dispatcher, ValueSlots) {
  KvDbDatabase* db = doc->database();
  int marker = 0;
  EXPECT_EQ(disp()->getDbValue(0, db), nullptr);
  EXPECT_FALSE(disp()->setDbValue(0, &marker, db));  // no such slot yet
  for (int i = 0; i < 4; ++i) EXPECT_EQ(disp()->addValueSlot(i == 2 ? "named" : nullptr), i);
  EXPECT_TRUE(disp()->setDbValue(3, &marker, db));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(disp()->getDbValue(i, db), nullptr);
  EXPECT_EQ(disp()->getDbValue(3, db), &marker);
  EXPECT_EQ(disp()->getDocValue(3), &marker);
  EXPECT_TRUE(disp()->setDocValue(2, &marker));
  EXPECT_EQ(disp()->getDbValueByName("named", db), &marker);
  EXPECT_EQ(disp()->getDbValueByName("other", db), nullptr);
  struct Bad { int slot; } bad[] = {{-1}, {4}, {1000}};
  for (const Bad& k : bad) {
    EXPECT_FALSE(disp()->setDbValue(k.slot, &marker, db)) << k.slot;
    EXPECT_EQ(disp()->getDbValue(k.slot, db), nullptr) << k.slot;
    EXPECT_FALSE(disp()->bindCurrentValue(k.slot, nullptr)) << k.slot;
  }
  EXPECT_FALSE(disp()->setDbValue(0, &marker, nullptr));
  EXPECT_EQ(disp()->addValueSlot(nullptr), 4);
  EXPECT_EQ(disp()->getDbValue(4, db), nullptr);  // arrays grew by a null value
}

// A released slot: unbound, nameless, without values, and the first to be given out again.
TEST_F(Dispatcher, AReleasedSlotIsGivenOutAgain) {
  const int first = disp()->addValueSlot("first"), second = disp()->addValueSlot(nullptr);
  EXPECT_EQ(disp()->valueSlotCount(), 2);
  int value = 1;
  void* current = nullptr;
  ASSERT_TRUE(disp()->setDocValue(first, &value));
  ASSERT_TRUE(disp()->bindCurrentValue(first, &current));
  EXPECT_TRUE(disp()->releaseValueSlot(first));
  for (int bad : {first, -1, second + 1}) EXPECT_FALSE(disp()->releaseValueSlot(bad)) << bad;
  EXPECT_EQ(disp()->valueSlotCount(), 1);
  EXPECT_EQ(disp()->getDocValue(first), nullptr);
  EXPECT_EQ(disp()->getDocValueByName("first"), nullptr);
  EXPECT_FALSE(disp()->setDocValue(first, &value));
  EXPECT_FALSE(disp()->bindCurrentValue(first, &current));
  EXPECT_FALSE(disp()->unbindCurrentValue(first));
  // A new document switches no variable of the released slot.
  CallLog log;
  RawDocReactor watcher("w", log);
  disp()->addHostReactor(&watcher, "watcher", 3, 0.5);
  current = &value;
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  EXPECT_EQ(current, &value);
  disp()->removeHostReactor(&watcher);
  EXPECT_EQ(disp()->addValueSlot("again"), first);
  EXPECT_EQ(disp()->getDocValue(first, doc), nullptr);
  EXPECT_EQ(disp()->getDocValueByName("again", doc), nullptr);
  EXPECT_EQ(disp()->addValueSlot(nullptr), second + 1);
  EXPECT_EQ(disp()->valueSlotCount(), 3);
}

TEST_F(Dispatcher, ValuesFollowTheCurrentDocument) {
  CallLog log;
  RawDocReactor watcher("w", log);
  disp()->addHostReactor(&watcher, "watcher", 3, 0.5);
  int slot = disp()->addValueSlot(nullptr);
  void* current = nullptr;
  disp()->bindCurrentValue(slot, &current);
  KvApDocument* a = doc;
  int valueA = 1, valueB = 2;
  disp()->setDocValue(slot, &valueA, a);
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(current, nullptr);  // cleared when b's creation started; b has no value yet
  disp()->setDocValue(slot, &valueB, b);
  kvDocManagerPtr()->activateDocument(a);
  EXPECT_EQ(current, &valueA);
  kvDocManagerPtr()->activateDocument(b);
  EXPECT_EQ(current, &valueB);
  // Without document clients the document reactor is gone and nothing is switched.
  disp()->removeHostReactor(&watcher);
  kvDocManagerPtr()->activateDocument(a);
  EXPECT_EQ(current, &valueB);
  disp()->unbindCurrentValue(slot);
}

TEST_F(Dispatcher, DocumentEventsAndLateClients) {
  CallLog log;
  RawDocReactor low("low", log), high("high", log);
  disp()->addHostReactor(&low, "low", 3, 0.2);
  disp()->addHostReactor(&high, "high", 3, 0.9);
  EXPECT_EQ(mvl_disp_suppl_docs(), 1);
  EXPECT_EQ(log, (CallLog{"low:created", "high:created"}));  // registration order
  log.clear();
  EXPECT_EQ(mvl_disp_suppl_docs(), 1);
  EXPECT_TRUE(log.empty());
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  EXPECT_EQ(std::count(log.begin(), log.end(), "high:created"), 1);  // not again from the sibling
  log.clear();
  kvDocManagerPtr()->closeDocument(b);
  CallLog destroyed;
  for (const std::string& l : log)
    if (l.find("toBeDestroyed") != std::string::npos) destroyed.push_back(l);
  EXPECT_EQ(destroyed, (CallLog{"low:toBeDestroyed", "high:toBeDestroyed"}));
  disp()->removeHostReactor(&low);
  disp()->removeHostReactor(&high);
}

TEST_F(Dispatcher, DestroyedDatabaseTakesItsQueue) {
  CallLog log;
  LogReactor prog("prog", log);
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  ASSERT_EQ(disp()->addReactor(b->database(), &prog, MvDisp::kQDatabase, 0.5), 1);
  kvDocManagerPtr()->closeDocument(b);  // the database goes while registered
  disp()->removeReactor(&prog, MvDisp::kQAll);
  disp()->sendSysStarted("mvl");
  EXPECT_TRUE(log.empty());
}

TEST_F(Dispatcher, ModesOfAQueue) {
  CallLog log;
  LogReactor r("watched", log);
  disp()->addReactorCurrent(&r, MvDisp::kQSystem, 0.5);
  disp()->setMode(MvDisp::kQSystem, MvDisp::eDisable);
  disp()->sendSysStarted("mvl");
  EXPECT_TRUE(log.empty());
  disp()->setMode(MvDisp::kQSystem, MvDisp::eMonitor);
  output.clear();
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"watched"}));
  EXPECT_NE(output.text().find("watched[0x"), std::string::npos);
  EXPECT_NE(output.text().find("]::sendSysStarted"), std::string::npos);
  EXPECT_EQ(disp()->veto(4), 2);
  // Trace waits for a pick after program events, not after editor notifications.
  disp()->addReactorCurrent(&r, MvDisp::kQEditor, 0.5);
  disp()->setMode(MvDisp::kQSystem | MvDisp::kQEditor, MvDisp::eTrace);
  output.clear();
  fireCommandWillStart("ZOOM");
  EXPECT_NE(output.text().find("]::commandWillStart"), std::string::npos);
  EXPECT_EQ(output.text().find("continue -> PICK"), std::string::npos);
  const double pt[3] = {1, 2, 0};
  kvedInputQueuePoint(pt);
  disp()->sendSysStarted("mvl");
  EXPECT_NE(output.text().find("continue -> PICK"), std::string::npos);
  double last[3] = {};
  EXPECT_EQ(kvedGetLastPoint(last), RTNORM);
  EXPECT_EQ(last[1], 2.0);
  disp()->removeReactor(&r, MvDisp::kQAll);
}

TEST_F(Dispatcher, DatabaseAndSaveEventsReachTheirQueues) {
  CallLog log;
  QueueReactor prog("prog", log);
  RawDbReactor rawDb(log);
  RawEditorReactor rawEd(log);
  KvDbDatabase* db = doc->database();
  ASSERT_EQ(disp()->addReactor(db, &prog, MvDisp::kQDatabase | MvDisp::kQEditor, 0.6), 1);
  ASSERT_EQ(disp()->addHostReactor(&rawDb, db, "rawDb", 3, 0.5), 1);
  ASSERT_EQ(disp()->addHostReactor(&rawEd, "rawEd", 3, 0.5), 1);
  makeLine();
  EXPECT_EQ(log, (CallLog{"prog:appended", "raw:appended"}));
  log.clear();
  // Saves come through the sibling module's reactor, to program and raw editor clients.
  saveCurrent();
  EXPECT_EQ(log, (CallLog{"prog:beginSave", "prog:saveComplete", "raw:saveComplete"}));
  log.clear();
  // Another drawing's objects reach nobody here.
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  makeLine();
  EXPECT_EQ(log, CallLog{});
  kvDocManagerPtr()->closeDocument(other);
  disp()->removeReactor(&prog, MvDisp::kQAll);
  disp()->removeHostReactor(&rawDb, db);
  disp()->removeHostReactor(&rawEd);
}

TEST_F(Dispatcher, LastClientLeavingWhileItIsToldOfAHostEvent) {
  // The only client of a queue removes itself from inside the host notification; the host
  // reactor that delivers it outlives its own method, and the queue hears nothing afterwards.
  struct Case {
    const char* label;
    int queues;
    std::function<void()> fire;
    const char* heard;
  } cases[] = {
      {"a drawing closes", MvDisp::kQEditor,
       [] { kvDocManagerPtr()->closeDocument(kvDocManagerPtr()->newDocument()); }, "c:dbToBeDestroyed"},
      {"a drawing is saved", MvDisp::kQEditor, [] { saveCurrent(); }, "c:beginSave"},
      {"an object is added", MvDisp::kQDatabase, [] { makeLine(); }, "c:appended"},
  };
  for (const Case& k : cases) {
    CallLog log;
    QueueReactor client("c", log);
    ASSERT_EQ(disp()->addReactor(doc->database(), &client, k.queues, 0.5), 1) << k.label;
    client.onEvent = [&] { disp()->removeReactor(&client, MvDisp::kQAll); };
    k.fire();
    EXPECT_EQ(log, (CallLog{k.heard})) << k.label;
    EXPECT_EQ(disp()->getEditorReactor(), nullptr) << k.label;
    EXPECT_FALSE(KvMeService::service()->hasService("KvNvDispEdReacService")) << k.label;
    log.clear();
    k.fire();
    EXPECT_EQ(log, CallLog{}) << k.label;
  }
  // The same for the raw clients of the Document and Transaction queues.
  CallLog log;
  RawDocReactor docs("d", log);
  disp()->addHostReactor(&docs, "d", 3, 0.5);
  docs.onEvent = [&] { disp()->removeHostReactor(&docs); };
  kvDocManagerPtr()->closeDocument(kvDocManagerPtr()->newDocument());
  EXPECT_EQ(std::count(log.begin(), log.end(), "d:toBeDestroyed"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "d:destroyed"), 0);
  log.clear();
  RawTransactionReactor tr("t", log);
  disp()->addHostReactor(&tr, nullptr, "t", 3, 0.5);
  tr.onEvent = [&] { disp()->removeHostReactor(&tr, doc); };
  doc->transactionManager()->startTransaction();
  doc->transactionManager()->endTransaction();
  doc->transactionManager()->startTransaction();
  doc->transactionManager()->endTransaction();
  EXPECT_EQ(log, (CallLog{"t:started:1"}));
}

TEST_F(Dispatcher, EndedAndDestroyedEventsRunFromTheLowestPriority) {
  CallLog log;
  QueueReactor high("high", log), low("low", log);
  disp()->addReactorCurrent(&high, MvDisp::kQSystem, 0.9);
  disp()->addReactorCurrent(&low, MvDisp::kQSystem, 0.1);
  disp()->sendSysEnded("mvl");
  disp()->sendCfgEnded("mvl", 0);
  disp()->sendCmdEnded(0, 0);
  EXPECT_EQ(log, (CallLog{"low:sysEnded", "high:sysEnded", "low:cfgEnded", "high:cfgEnded", "low:cmdEnded",
                          "high:cmdEnded"}));
  log.clear();
  RawDocReactor docHigh("high", log), docLow("low", log);
  disp()->addHostReactor(&docHigh, "high", 3, 0.9);
  disp()->addHostReactor(&docLow, "low", 3, 0.1);
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  log.clear();
  kvDocManagerPtr()->closeDocument(b);
  CallLog ends;
  for (const std::string& l : log)
    if (l.find("estroyed") != std::string::npos) ends.push_back(l);
  EXPECT_EQ(ends, (CallLog{"low:toBeDestroyed", "high:toBeDestroyed", "low:destroyed", "high:destroyed"}));
  disp()->removeReactor(&high, MvDisp::kQAll);
  disp()->removeReactor(&low, MvDisp::kQAll);
  disp()->removeHostReactor(&docHigh);
  disp()->removeHostReactor(&docLow);
}

TEST_F(Dispatcher, ValuesGoWithTheirDatabaseWhoeverListens) {
  int slot = disp()->addValueSlot(nullptr);
  int value = 7;
  CallLog log;
  RawDocReactor docs("d", log);
  // Without any client, and with only a document client: the closed drawing's values are gone.
  for (bool withDocumentClient : {false, true}) {
    if (withDocumentClient) disp()->addHostReactor(&docs, "d", 3, 0.5);
    KvApDocument* b = kvDocManagerPtr()->newDocument();
    KvDbDatabase* gone = b->database();
    ASSERT_TRUE(disp()->setDocValue(slot, &value, b));
    kvDocManagerPtr()->closeDocument(b);
    EXPECT_EQ(disp()->getDbValue(slot, gone), nullptr) << withDocumentClient;
    KvApDocument* next = kvDocManagerPtr()->newDocument();
    EXPECT_EQ(disp()->getDocValue(slot, next), nullptr) << withDocumentClient;
    kvDocManagerPtr()->closeDocument(next);
  }
  disp()->removeHostReactor(&docs);
  // A database that outlives the dispatcher keeps no watcher of it.
  ASSERT_TRUE(disp()->setDocValue(slot, &value, doc));
  delete disp();
  makeLine();
}

TEST_F(Dispatcher, TransactionQueueFollowsTheDocumentsTransactions) {
  CallLog log;
  RawTransactionReactor first("first", log), second("second", log), elsewhere("elsewhere", log);
  ASSERT_EQ(disp()->addHostReactor(&first, nullptr, "first", 3, 0.2), 1);
  ASSERT_EQ(disp()->addHostReactor(&second, doc, "second", 3, 0.8), 1);
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  ASSERT_EQ(disp()->addHostReactor(&elsewhere, b, "elsewhere", 3, 0.5), 1);
  doc->transactionManager()->startTransaction();
  doc->transactionManager()->endTransaction();
  EXPECT_EQ(log, (CallLog{"second:started:1", "first:started:1", "second:ended:0", "first:ended:0"}));
  log.clear();
  disp()->removeHostReactor(&first, doc);
  disp()->removeHostReactor(&second, doc);
  doc->transactionManager()->startTransaction();
  doc->transactionManager()->endTransaction();
  b->transactionManager()->startTransaction();
  b->transactionManager()->endTransaction();
  EXPECT_EQ(log, (CallLog{"elsewhere:started:1", "elsewhere:ended:0"}));
  disp()->removeHostReactor(&elsewhere, b);
  // A program reactor is taken into the Transaction queue, and leaves it with the other queues.
  LogReactor prog("prog", log);
  ASSERT_EQ(disp()->addReactorCurrent(&prog, MvDisp::kQTransaction, 0.5), 1);
  disp()->removeReactor(&prog, MvDisp::kQAll);
}

TEST_F(Dispatcher, VetoWhereTheHostLetsANotificationBeRefused) {
  CallLog log;
  QueueReactor ed("ed", log);
  int answer = -1;
  EXPECT_EQ(disp()->veto(MvDisp::kQEditor), 2);  // no editor reactor yet
  disp()->addReactorCurrent(&ed, MvDisp::kQEditor, 0.5);
  ed.onEvent = [&] { answer = disp()->veto(MvDisp::kQEditor); };
  // Only a notification that may be refused is refused.
  EXPECT_TRUE(kvedEditor()->notifyVetoable([](KvEditorReactor* r) { r->commandWillStart("LINE"); }));
  EXPECT_EQ(answer, 0);
  answer = -1;
  fireCommandWillStart("LINE");
  EXPECT_EQ(answer, 2);
  for (int queue : {MvDisp::kQSystem, MvDisp::kQDocument, MvDisp::kQLongTransaction})
    EXPECT_EQ(disp()->veto(queue), 2) << queue;
  disp()->removeReactor(&ed, MvDisp::kQAll);

  class CheckIn : public KvApLongTransactionReactor {
   public:
    int answer = -1;
    void beginCheckIn(KvDbLongTransaction&) override { answer = mvl_disp_get()->veto(MvDisp::kQLongTransaction); }
  } checkIn;
  disp()->addHostReactor(&checkIn, "checkIn", 3, 0.5);
  KvDbLongTransaction lt("REF", KvDbObjectId(), KvDbObjectId());
  EXPECT_TRUE(kvapLongTransactionManager()->notifyVetoable(
      [&](KvApLongTransactionReactor* r) { r->beginCheckIn(lt); }));
  EXPECT_EQ(checkIn.answer, 0);
  disp()->removeHostReactor(&checkIn);
}

TEST_F(Dispatcher, DumpListsEveryQueueWithItsClients) {
  LogReactor sys("sysClient", kIgnored);
  disp()->addReactorCurrent(&sys, MvDisp::kQSystem | MvDisp::kQDatabase, 0.25);
  disp()->setMode(MvDisp::kQEditor, MvDisp::eMonitor);
  output.clear();
  disp()->dump();
  const std::string text = output.text();
  EXPECT_EQ(text.rfind("\nDispatcher-status:", 0), 0u) << text;
  auto header = [](const char* queue, const char* mode) {
    char line[128];
    std::snprintf(line, sizeof line, "\n*** Queue %-25s (Mode: %s) ***", queue, mode);
    return std::string(line);
  };
  for (const std::string& line :
       {header("MvDisp::kQDatabase", "MvDisp::eNormal") + "\nsysClient[0x",
        header("MvDisp::kQEditor", "MvDisp::eMonitor") + "(empty)",
        header("MvDisp::kQDLinker", "MvDisp::eNormal") + "(empty)", std::string("] (Prior: 0.250000)")})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.find("--- Database"), std::string::npos);  // no keys with the dump
  disp()->removeReactor(&sys, MvDisp::kQAll);
}

namespace {

// The text the menu prints for a client: its name and the identity of its registration.
bool listsClient(const std::string& text, const char* name) {
  return text.find(std::string("\n") + name + "[0x") != std::string::npos;
}

}  // namespace

TEST_F(Dispatcher, DisabledClientsHearNothingAndComeBackInPriorityOrder) {
  CallLog log;
  LogReactor alpha("alpha", log), beta("beta", log), alpha2("alpha2", log), gamma("gamma", log);
  const int queues = MvDisp::kQSystem | MvDisp::kQEditor;
  disp()->addReactorCurrent(&alpha, queues, 0.5);
  disp()->addReactorCurrent(&beta, queues, 1.0);
  disp()->addReactorCurrent(&alpha2, queues, 0.5);
  disp()->addReactorCurrent(&gamma, MvDisp::kQSystem, 0.2);
  auto* impl = static_cast<mvdisp::MvDispImpl*>(disp());

  output.clear();
  impl->enableMatching("alpha*", MvDisp::kQEditor | MvDisp::kQSystem, false);
  // Each queue in order, newest registration first.
  EXPECT_EQ(output.text().substr(0, 8), "\nalpha2[") << output.text();
  EXPECT_TRUE(listsClient(output.text(), "alpha"));
  EXPECT_FALSE(listsClient(output.text(), "beta"));
  disp()->sendSysStarted("mvl");
  fireCommandWillStart("LINE");
  EXPECT_EQ(log, (CallLog{"beta", "gamma", "beta:will:LINE"}));
  output.clear();
  disp()->dump();
  EXPECT_FALSE(listsClient(output.text(), "alpha")) << output.text();

  // Disabling again changes nothing; enabling puts them back by their priority, each as a new
  // registration goes in (before the others of its priority).
  output.clear();
  impl->enableMatching("alpha*", MvDisp::kQSystem, false);
  impl->enableMatching("nobody", MvDisp::kQAll, true);
  EXPECT_EQ(output.text(), "");
  impl->enableMatching("alpha*", MvDisp::kQAll, true);
  log.clear();
  disp()->sendSysStarted("mvl");
  fireCommandWillStart("ARC");
  EXPECT_EQ(log, (CallLog{"beta", "alpha", "alpha2", "gamma", "beta:will:ARC", "alpha:will:ARC", "alpha2:will:ARC"}));

  // A client that takes itself out while it is being called, and one removed while disabled.
  alpha.onEvent = [&] { impl->enableMatching("alpha", MvDisp::kQSystem, false); };
  log.clear();
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"beta", "alpha", "alpha2", "gamma"}));
  log.clear();
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"beta", "alpha2", "gamma"}));
  alpha2.onEvent = [&] {
    impl->enableMatching("alpha2", MvDisp::kQSystem, false);
    disp()->removeReactor(&alpha2, MvDisp::kQSystem);
  };
  disp()->sendSysStarted("mvl");
  disp()->removeReactor(&alpha, MvDisp::kQAll);
  impl->enableMatching("*", MvDisp::kQAll, true);
  log.clear();
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"beta", "gamma"}));
}

TEST_F(Dispatcher, ADisabledDatabaseClientGoesWithItsDrawing) {
  CallLog log;
  LogReactor watcher("watcher", log);
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(disp()->addReactorCurrent(&watcher, MvDisp::kQDatabase | MvDisp::kQSystem, 0.5), 1);
  auto* impl = static_cast<mvdisp::MvDispImpl*>(disp());
  impl->enableMatching("watcher", MvDisp::kQDatabase, false);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  impl->enableMatching("watcher", MvDisp::kQAll, true);  // nothing left to put back in the database queue
  output.clear();
  static_cast<mvdisp::MvDispImpl*>(disp())->listing(1);
  EXPECT_EQ(output.text().find("--- Database"), std::string::npos) << output.text();
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"watcher"}));
}

using DispatcherMenu = MainModuleTest;

TEST_F(DispatcherMenu, ListsSwitchesModesAndClientsAndSetsTheControlValue) {
  load();
  CallLog log;
  LogReactor probe("probeOne", log), probe2("probeTwo", log);
  disp()->addReactorCurrent(&probe, MvDisp::kQSystem | MvDisp::kQEditor | MvDisp::kQDatabase, 0.3);
  disp()->addReactorCurrent(&probe2, MvDisp::kQSystem, 0.3);

  // Enter lists; Change to Monitor, after a queue answer without any queue letter, for the
  // Transaction and Editor queues; cOntrol 5 is 1.
  kvedInputQueueText("\nC\nM\nxyz\nTE\nO\n5\nX");
  output.clear();
  invoke("c:knvdispmenu");
  const std::string text = output.text();
  for (const char* expected :
       {"\ndUmp/Change queue-mode/Disable reactors/Enable reactors/eXit: <U>", "\nDispatcher-status:",
        "\nNormal/Monitor/Trace/Disable: <N>",
        "\nDatabase/Editor/System/User/Profile/doCument/Transaction/Longtransaction/dlinKer: <DESUPCTLK>",
        "\nControl = 0", "\nNew value for control (0 or 1): ", "\nNew value for control: 1", "\n--- Database 0x"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  // The queue prompt came twice: once more after the answer without a queue.
  EXPECT_NE(text.find("<DESUPCTLK>", text.find("<DESUPCTLK>") + 1), std::string::npos);
  EXPECT_EQ(disp()->mode(MvDisp::kQEditor), MvDisp::eMonitor);
  EXPECT_EQ(disp()->mode(MvDisp::kQTransaction), MvDisp::eMonitor);
  EXPECT_EQ(disp()->mode(MvDisp::kQSystem), MvDisp::eNormal);
  output.clear();
  fireCommandWillStart("LINE");
  EXPECT_NE(output.text().find("probeOne[0x"), std::string::npos);
  EXPECT_NE(output.text().find("]::commandWillStart"), std::string::npos);

  // Disable by pattern: the default leaves the document queue alone; then the System queue
  // mode Disable; Enable brings the clients back; a cancel ends the command.
  kvedInputQueueText("D\nprobe*\n\nC\nD\ns\nE\nprobeT*\ns");
  kvedInputQueueCancel();
  output.clear();
  invoke("c:knvdispmenu");
  EXPECT_NE(output.text().find("\nEnter pattern for reactors <*>: "), std::string::npos);
  EXPECT_NE(output.text().find("<DESUPTLK>"), std::string::npos);
  EXPECT_EQ(disp()->mode(MvDisp::kQSystem), MvDisp::eDisable);
  log.clear();
  disp()->sendSysStarted("mvl");
  EXPECT_TRUE(log.empty());
  disp()->setMode(MvDisp::kQSystem, MvDisp::eNormal);
  disp()->sendSysStarted("mvl");
  EXPECT_EQ(log, (CallLog{"probeTwo"}));
  disp()->removeReactor(&probe, MvDisp::kQAll);
  disp()->removeReactor(&probe2, MvDisp::kQAll);
}

TEST_F(Dispatcher, TheListingStopsAtTheFirstEntryAfterABreak) {
  LogReactor one("one", kIgnored), two("two", kIgnored);
  disp()->addReactorCurrent(&one, MvDisp::kQEditor | MvDisp::kQSystem, 0.5);
  disp()->addReactorCurrent(&two, MvDisp::kQEditor | MvDisp::kQSystem, 0.5);
  kvedInputRequestBreak();
  output.clear();
  disp()->dump();
  const std::string text = output.text();
  EXPECT_TRUE(listsClient(text, "two")) << text;
  EXPECT_FALSE(listsClient(text, "one")) << text;
  EXPECT_EQ(text.find("kQSystem"), std::string::npos) << text;
}

namespace {

// Clients of the notifications every command brings, of final classes: the dispatcher knows
// which they handle.
class LockWatch final : public KvApDocManagerReactor {
 public:
  explicit LockWatch(CallLog& log) : m_log(log) {}
  void documentLockModeWillChange(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                                  const char* cmd) override {
    m_log.push_back(std::string("will:") + cmd);
  }
  void documentLockModeChanged(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                               const char*) override {
    m_log.push_back("changed");
  }

 private:
  CallLog& m_log;
};

class CreateWatch final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument*) override {}
};

class EndWatch final : public MvDispReactor {
 public:
  explicit EndWatch(CallLog& log) : m_log(log) {}
  const char* className() const override { return "EndWatch"; }
  void commandEnded(const char* c) override { m_log.push_back(std::string("ended:") + c); }

 private:
  CallLog& m_log;
};

constexpr uint32_t kLocks = MvDisp::kELockModeWillChange | MvDisp::kELockModeChanged | MvDisp::kELockModeChangeVetoed;
static_assert((MvDisp::handledEvents<LockWatch>() & kLocks) == (MvDisp::kELockModeWillChange | MvDisp::kELockModeChanged));
static_assert((MvDisp::handledEvents<CreateWatch>() & kLocks) == 0);
static_assert((MvDisp::handledEvents<EndWatch>() & (MvDisp::kECommandWillStart | MvDisp::kECommandEnded)) ==
              MvDisp::kECommandEnded);
// What a class that another may derive from handles is not known: everything.
static_assert(MvDisp::handledEvents<RawDocReactor>() == MvDisp::kEEvery);
static_assert(MvDisp::handledEvents<QueueReactor>() == MvDisp::kEEvery);

}  // namespace

// The notifications of every command reach the clients that handle them as before; the monitor
// still shows every client's call, those that do not handle it too.
TEST_F(Dispatcher, NoticesOfEveryCommandReachTheClientsThatHandleThem) {
  CallLog log;
  LockWatch locks(log);
  CreateWatch creates;
  EndWatch ends(log);
  QueueReactor open("open", log);  // of a class others may derive from
  ASSERT_EQ(disp()->addHostReactor(&locks, "LockWatch", 3, 0.5), 1);
  ASSERT_EQ(disp()->addHostReactor(&creates, "CreateWatch", 3, 0.4), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&ends, MvDisp::kQEditor, 0.5), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&open, MvDisp::kQEditor, 0.4), 1);
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  ASSERT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockWrite, "LOCKTEST"), RTNORM);
  ASSERT_EQ(kvDocManagerPtr()->unlockDocument(doc), RTNORM);
  EXPECT_EQ(log, (CallLog{"will:LOCKTEST", "changed", "will:", "changed"}));
  log.clear();
  fireCommandWillStart("ZOOM");
  kvedEditor()->notify([](KvEditorReactor* r) { r->commandEnded("ZOOM"); });
  EXPECT_EQ(log, (CallLog{"open:commandWillStart", "ended:ZOOM"}));
  disp()->setMode(MvDisp::kQDocument, MvDisp::eMonitor);
  output.clear();
  ASSERT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockWrite, "LOCKTEST"), RTNORM);
  EXPECT_NE(output.text().find("CreateWatch[0x"), std::string::npos) << output.text();
  EXPECT_NE(output.text().find("]::documentLockModeWillChange"), std::string::npos);
  disp()->setMode(MvDisp::kQDocument, MvDisp::eNormal);
  kvDocManagerPtr()->unlockDocument(doc);
  // A client gone, and its notifications are not told any more.
  disp()->removeHostReactor(&locks);
  log.clear();
  ASSERT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockWrite, "LOCKTEST"), RTNORM);
  kvDocManagerPtr()->unlockDocument(doc);
  EXPECT_TRUE(log.empty());
  disp()->removeHostReactor(&creates);
  disp()->removeReactor(&ends, MvDisp::kQAll);
  disp()->removeReactor(&open, MvDisp::kQAll);
}

namespace {

// A client of some commands only, by name; another client registered during a delivery hears
// the rest of it.
class NamedWatch final : public MvDispReactor {
 public:
  NamedWatch(const char* name, CallLog& log) : m_name(name), m_log(log) {}
  const char* className() const override { return m_name.c_str(); }
  const char* const* commandNames() const override {
    static const char* const kNames[] = {"UNDO", "-purge", nullptr};
    return kNames;
  }
  void commandWillStart(const char* c) override { m_log.push_back(m_name + ":start:" + c); }
  void commandEnded(const char* c) override {
    m_log.push_back(m_name + ":ended:" + c);
    if (onEnded) onEnded();
  }
  std::function<void()> onEnded;

 private:
  std::string m_name;
  CallLog& m_log;
};

// A document-manager reactor that says whether it hears the lock notices.
class LockListener final : public KvApDocManagerReactor {
 public:
  LockListener(bool hears, CallLog& log) : m_hears(hears), m_log(log) {}
  bool hearsLockModes() const override { return m_hears; }
  void hear(bool hears) { m_hears = hears; }
  void documentLockModeWillChange(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                                  const char* cmd) override {
    m_log.push_back(std::string(m_hears ? "hears" : "deaf") + ":" + cmd);
  }

 private:
  bool m_hears;
  CallLog& m_log;
};

}  // namespace

// A client that names its commands hears theirs only (in any case, after '_' and '.'), in its
// place among the clients of every command.
TEST_F(Dispatcher, AClientOfNamedCommandsHearsThoseOnly) {
  CallLog log;
  NamedWatch named("named", log);
  EndWatch ends(log);
  ASSERT_EQ(disp()->addReactorCurrent(&named, MvDisp::kQEditor, 0.6), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&ends, MvDisp::kQEditor, 0.5), 1);
  struct Case {
    const char* command;
    CallLog heard;
  };
  const Case cases[] = {
      {"LINE", {"ended:LINE"}},
      {"UNDO", {"named:start:UNDO", "named:ended:UNDO", "ended:UNDO"}},
      {"_.undo", {"named:start:_.undo", "named:ended:_.undo", "ended:_.undo"}},
      {"-PURGE", {"named:start:-PURGE", "named:ended:-PURGE", "ended:-PURGE"}},
      {"PURGE", {"ended:PURGE"}},
      {"UNDOX", {"ended:UNDOX"}},
  };
  for (const Case& c : cases) {
    log.clear();
    fireCommandWillStart(c.command);
    kvedEditor()->notify([&](KvEditorReactor* r) { r->commandEnded(c.command); });
    EXPECT_EQ(log, c.heard) << c.command;
  }
  // A client that comes while a command's end is told hears the rest of it, as the queue stands.
  CallLog late;
  EndWatch lateEnds(late);
  // (Once, by a flag: emptying onEnded from inside would destroy the running closure.)
  bool added = false;
  named.onEnded = [&] {
    if (added) return;
    added = true;
    disp()->addReactorCurrent(&lateEnds, MvDisp::kQEditor, 0.1);
  };
  log.clear();
  kvedEditor()->notify([](KvEditorReactor* r) { r->commandEnded("UNDO"); });
  EXPECT_EQ(log, (CallLog{"named:ended:UNDO", "ended:UNDO"}));
  EXPECT_EQ(late, (CallLog{"ended:UNDO"}));
  disp()->removeReactor(&lateEnds, MvDisp::kQAll);
  disp()->removeReactor(&named, MvDisp::kQAll);
  disp()->removeReactor(&ends, MvDisp::kQAll);
}

// The document manager tells its lock notices only to the reactors that hear them, and makes none
// where no reactor does.
TEST_F(Dispatcher, LockNoticesGoToTheReactorsThatHearThem) {
  CallLog log;
  LockListener deaf(false, log), hears(true, log);
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm->curDocument();
  dm->addReactor(&deaf);
  ASSERT_EQ(dm->lockDocument(doc, kKvDocLockWrite, "ONE"), RTNORM);
  ASSERT_EQ(dm->unlockDocument(doc), RTNORM);
  EXPECT_TRUE(log.empty());
  dm->addReactor(&hears);
  ASSERT_EQ(dm->lockDocument(doc, kKvDocLockWrite, "TWO"), RTNORM);
  ASSERT_EQ(dm->unlockDocument(doc), RTNORM);
  EXPECT_EQ(log, (CallLog{"hears:TWO", "hears:"}));
  dm->removeReactor(&hears);
  // A reactor that comes to hear them says so, and hears the next ones.
  log.clear();
  ASSERT_EQ(dm->lockDocument(doc, kKvDocLockWrite, "THREE"), RTNORM);
  ASSERT_EQ(dm->unlockDocument(doc), RTNORM);
  EXPECT_TRUE(log.empty());
  deaf.hear(true);
  dm->lockModeHearingChanged();
  ASSERT_EQ(dm->lockDocument(doc, kKvDocLockWrite, "FOUR"), RTNORM);
  ASSERT_EQ(dm->unlockDocument(doc), RTNORM);
  EXPECT_EQ(log, (CallLog{"hears:FOUR", "hears:"}));
  dm->removeReactor(&deaf);
}

namespace {

// A raw editor reactor of some commands only, named by its class.
class NamedRawWatch final : public KvEditorReactor {
 public:
  explicit NamedRawWatch(CallLog& log) : m_log(log) {}
  static const char* const* commandNames() {
    static const char* const kNames[] = {"PURGE", nullptr};
    return kNames;
  }
  void commandEnded(const char* c) override { m_log.push_back(std::string("raw:") + c); }

 private:
  CallLog& m_log;
};

}  // namespace

// A raw editor reactor whose class names its commands hears theirs only, in its place among the
// clients of every command; the monitor still shows it every command.
TEST_F(Dispatcher, ARawReactorOfNamedCommandsHearsThoseOnly) {
  CallLog log;
  NamedRawWatch named(log);
  EndWatch ends(log);
  ASSERT_EQ(disp()->addHostReactor(&named, "NamedRawWatch", 3, 0.6), 1);
  ASSERT_EQ(disp()->addReactorCurrent(&ends, MvDisp::kQEditor, 0.5), 1);
  for (const char* command : {"LINE", "PURGE", "_.purge"})
    kvedEditor()->notify([&](KvEditorReactor* r) { r->commandEnded(command); });
  EXPECT_EQ(log, (CallLog{"ended:LINE", "raw:PURGE", "ended:PURGE", "raw:_.purge", "ended:_.purge"}));
  disp()->setMode(MvDisp::kQEditor, MvDisp::eMonitor);
  log.clear();
  kvedEditor()->notify([](KvEditorReactor* r) { r->commandEnded("LINE"); });
  EXPECT_EQ(log, (CallLog{"raw:LINE", "ended:LINE"}));
  disp()->setMode(MvDisp::kQEditor, MvDisp::eNormal);
  disp()->removeHostReactor(&named);
  disp()->removeReactor(&ends, MvDisp::kQAll);
}

namespace {

// A client of the commands it is given by name.
class NamesWatch final : public MvDispReactor {
 public:
  NamesWatch(std::vector<const char*> names, CallLog& log) : m_names(std::move(names)), m_log(log) {
    m_names.push_back(nullptr);
  }
  const char* className() const override { return "NamesWatch"; }
  const char* const* commandNames() const override { return m_names.data(); }
  void commandEnded(const char* c) override { m_log.push_back(std::string("named:") + c); }

 private:
  std::vector<const char*> m_names;
  CallLog& m_log;
};

void noCommand() {}

}  // namespace

// Commands the host runs are known by their serials once their names were looked up: a client
// that comes to name one, a command of the same first letter, and a command made again under
// the same name are each told apart as their names would be.
TEST_F(Dispatcher, HostCommandsReachTheClientsOfTheirNamesAcrossRegistrations) {
  kvedRegCmds()->addCommand("DISPTEST", "RTEST", "RTEST", KV_CMD_MODAL, &noCommand);
  kvedRegCmds()->addCommand("DISPTEST", "RTESTX", "RTESTX", KV_CMD_MODAL, &noCommand);
  CallLog log;
  EndWatch ends(log);
  ASSERT_EQ(disp()->addReactorCurrent(&ends, MvDisp::kQEditor, 0.5), 1);
  auto run = [](const char* command) { ASSERT_EQ(kvedCommand(RTSTR, command, RTNONE), RTNORM); };
  run("RTEST");
  run("RTEST");
  EXPECT_EQ(log, (CallLog{"ended:RTEST", "ended:RTEST"}));
  log.clear();
  NamesWatch named({"rtest"}, log);
  ASSERT_EQ(disp()->addReactorCurrent(&named, MvDisp::kQEditor, 0.6), 1);
  for (const char* command : {"RTEST", "RTEST", "RTESTX", "RTEST", "_.RTEST"}) run(command);
  EXPECT_EQ(log, (CallLog{"named:RTEST", "ended:RTEST", "named:RTEST", "ended:RTEST", "ended:RTESTX",
                          "named:RTEST", "ended:RTEST", "named:RTEST", "ended:RTEST"}));
  // The same name made again is another command of the host: still the client's by its name.
  kvedRegCmds()->removeGroup("DISPTEST");
  kvedRegCmds()->addCommand("DISPTEST", "RTEST", "RTEST", KV_CMD_MODAL, &noCommand);
  log.clear();
  run("RTEST");
  EXPECT_EQ(log, (CallLog{"named:RTEST", "ended:RTEST"}));
  disp()->removeReactor(&named, MvDisp::kQAll);
  log.clear();
  run("RTEST");
  EXPECT_EQ(log, (CallLog{"ended:RTEST"}));
  disp()->removeReactor(&ends, MvDisp::kQAll);
  kvedRegCmds()->removeGroup("DISPTEST");
}
