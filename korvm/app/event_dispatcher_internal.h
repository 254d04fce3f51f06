// The dispatcher's inside, shared by its two halves: the queue core (event_dispatcher.cpp:
// registrations, delivery by priority, deferred removal, value slots, document bookkeeping) and
// the host reactor adapters (event_dispatcher_host.cpp: one host reactor per source, attached
// while its queue has clients, forwarding to the queues). Not for use outside the dispatcher.
#pragma once

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"

namespace mvdisp {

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
  const void* key = nullptr;  // the range it belongs to (database or document of keyed queues)
  uint32_t flags = 0;  // bit 0: removed; bit 1: taken out of its queue (disabled)
  bool removed() const { return (flags & 1) != 0; }
  bool unlinked() const { return (flags & 2) != 0; }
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
  uint32_t events = MvDisp::kEEvery;  // the notifications of every command the client handles
  // Of a client that handles only some commands (MvDispReactor::commandNames): their numbers.
  bool byName = false;
  std::vector<int> commands;
  bool handlesCommand(int number) const {
    return !byName || (number >= 0 && std::find(commands.begin(), commands.end(), number) != commands.end());
  }
  const KvDbDatabase* db = nullptr;
  KvApDocument* doc = nullptr;
  Wrapper wrapper;
  bool empty() const {
    for (Entry* e : entries)
      if (e) return false;
    return true;
  }
};

// Whether the entry's client takes a notification of queue qi: still registered, enabled there,
// of one of the kinds in kindMask, and handling the notification bit (0: whatever it handles).
inline bool takes(const Entry* e, int qi, unsigned kindMask, uint32_t bit) {
  const Record* rec = e->owner;
  return !e->removed() && rec && rec->enabled[qi] && (kindMask & (1u << rec->wrapper.kind)) &&
         (!bit || (rec->events & bit));
}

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
// The dispatcher, while there is one.
extern MvDispImpl* g_disp;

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

// The dispatcher's host reactors (event_dispatcher_host.cpp).
class MvEditorReactor;
class KvNvKvMeEditorReactor;
class MvDbDatabaseReactor;
class MvDispDocManagerReactor;
class KnvDispKvMeDocReac;
class MvDispProfileManagerReactor;
class MvDispLongTransactionReactor;
class MvDispDLinkerReactor;
class MvDispTransactionReactor;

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
  int addHostReactor(KvApDocManagerReactor* r, const char* name, int version, double priority,
                     uint32_t events) override {
    return addRaw(r, kQiDocument, kKindDocument, nullptr, name, version, priority, events);
  }
  int addHostReactor(KvApProfileManagerReactor* r, const char* name, int version, double priority) override {
    return addRaw(r, kQiProfile, kKindProfile, nullptr, name, version, priority);
  }
  int addHostReactor(KvEditorReactor* r, const char* name, int version, double priority, uint32_t events,
                     const char* const* commands) override {
    return addRaw(r, kQiEditor, kKindEditor, nullptr, name, version, priority, events, commands);
  }
  int addHostReactor(KvDbDatabaseReactor* r, KvDbDatabase* db, const char* name, int version,
                     double priority) override {
    if (!db) return 0;
    return addRaw(r, kQiDatabase, kKindDatabase, db, name, version, priority);
  }
  int addReactor(KvDbDatabase* db, MvDispReactor* r, int queues, double priority, uint32_t events) override;
  int addReactorCurrent(MvDispReactor* r, int queues, double priority, uint32_t events) override {
    return addReactor(const_cast<KvDbDatabase*>(currentDatabase()), r, queues, priority, events);
  }
  using MvDisp::addHostReactor;
  using MvDisp::addReactor;
  using MvDisp::addReactorCurrent;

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
  void sendDwgStartup(const char* app) override {
    program("sendDwgStartup", false, [&](MvDispReactor* r) { r->sendDwgStartup(app); });
  }
  void sendReadDwg14(const char* app, MvlCfgObject* tree) override {
    program("sendReadDwg14", false, [&](MvDispReactor* r) { r->sendReadDwg14(app, tree); });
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
  // Takes the entries of the clients whose names match the pattern (host wild-cards) out of the
  // chosen queues without deleting them (enable false), or puts the disabled ones back by
  // their priority (enable true); prints each client changed.
  void enableMatching(const char* pattern, int queues, bool enable);

  KvEditorReactor* getEditorReactor() override;
  int addValueSlot(const char* name) override;
  bool releaseValueSlot(int slot) override;
  int valueSlotCount() const override;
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
    lockHearingChanged();
  }

  // Delivery of one event on a queue (the range of key for the keyed queues) to the clients of
  // the kinds in kindMask; call(record) calls the client. Reverse runs from the lowest priority.
  // A notification of every command (bit, else 0) goes only to the clients that handle it, but
  // in the monitor and trace modes, which show every call.
  template <class F>
  void deliver(int qi, const void* key, bool reverse, unsigned kindMask, const char* event,
               bool waits, F&& call, uint32_t bit = 0);
  // Whether a client of the queue handles the notification of every command (bit), or the
  // queue's mode shows every call; the answer is kept until the registrations change.
  bool handled(int qi, uint32_t bit) {
    if (m_modes[qi] != eNormal) return true;
    if (m_handledAt[qi] != m_changes) {
      uint32_t all = 0;
      for (Record* rec : m_records)
        if (Entry* e = rec->entries[qi]; e && !e->removed() && !e->unlinked() && rec->enabled[qi]) all |= rec->events;
      m_handled[qi] = all;
      m_handledAt[qi] = m_changes;
    }
    return (m_handled[qi] & bit) != 0;
  }
  // The entries of the queue's unkeyed range r, in their order, whose clients are of the kinds
  // in kindMask and handle the notification bit; kept until the registrations change.
  const std::vector<Entry*>& handlers(int qi, Range* r, unsigned kindMask, uint32_t bit) {
    Handlers& h = m_handlers[qi][__builtin_ctz(bit) & 31];
    if (h.at != m_changes || h.kindMask != kindMask || h.range != r) {
      h.entries.clear();
      for (Entry* e = r->head.next; e != &r->tail; e = e->next)
        if (takes(e, qi, kindMask, bit)) h.entries.push_back(e);
      h.at = m_changes;
      h.kindMask = kindMask;
      h.range = r;
    }
    return h.entries;
  }
  // Whether a client of the unkeyed queue, of the kinds in kindMask, handles one of the
  // notifications of every command in bits, or the queue's mode shows every call.
  bool handledBy(int qi, unsigned kindMask, uint32_t bits) {
    if (m_modes[qi] != eNormal) return true;
    HandledBy& h = m_handledBy[qi];
    if (h.at != m_changes || h.kindMask != kindMask || h.bits != bits) {
      h.answer = false;
      if (Range* r = range(qi, nullptr, false))
        for (uint32_t b = bits; b && !h.answer; b &= b - 1) h.answer = !handlers(qi, r, kindMask, b & (~b + 1)).empty();
      h.at = m_changes;
      h.kindMask = kindMask;
      h.bits = bits;
    }
    return h.answer;
  }
  // Editor events to raw editor reactors and program reactors.
  template <class FR, class FP>
  void editorEvent(const char* event, FR&& raw, FP&& prog, uint32_t bit = 0) {
    deliver(kQiEditor, nullptr, false, (1u << kKindEditor) | (1u << kKindProgram), event, false,
            [&](Record* rec) {
              if (rec->wrapper.kind == kKindProgram) prog(static_cast<MvDispReactor*>(rec->wrapper.client));
              else raw(static_cast<KvEditorReactor*>(rec->wrapper.client));
            },
            bit);
  }
  // A client of a command's notification, as listed for it.
  struct Client {
    Entry* entry;
    void* client;
    bool program;  // a program reactor, else a raw editor reactor
  };
  // The notification (bit) of one command's start, end, cancellation or failure, from the host
  // reactor, to the clients that handle it and that command: Raw and Prog, the method of a raw
  // editor reactor and of a program reactor. Every command passes here twice: when the list of
  // clients kept for the notification stands (the registrations unchanged, the queue's mode
  // normal, and nothing asked for by name or the command's key the one the list was found
  // for), it is walked at once; anything else goes the general way.
  template <void (KvEditorReactor::*Raw)(const char*), void (MvDispReactor::*Prog)(const char*)>
  [[gnu::always_inline]] void commandEvent(HostLink* reactor, const char* event, const char* command, uint32_t bit) {
    if (!reactor->hooked) return;
    const CommandHandlers& h = m_commandHandlers[__builtin_ctz(bit) & 31];
    int number = -2;  // looked up when a client asks for commands by name
    if (m_modes[kQiEditor] != eNormal || h.at != m_changes || !h.last ||
        (h.byName && !keyFits(h.lastKey, command, number))) {
      commandEventAnew<Raw, Prog>(reactor, event, command, bit, number);
      return;
    }
    const std::vector<Client>& list = *h.last;
    if (list.empty()) return;
    MvDispImpl* self = this;
    ++m_hostCalls;
    try {
      callCommandClients<Raw, Prog>(list, command, bit, number);
    } catch (...) {
      mvl_report_exception();
    }
    if (g_disp == self && --m_hostCalls == 0 && !m_retired.empty()) deleteRetired();
  }
  // The general way: the queue's range looked up, the list made or found again, or every
  // client shown in the monitor and trace modes.
  template <void (KvEditorReactor::*Raw)(const char*), void (MvDispReactor::*Prog)(const char*)>
  [[gnu::noinline]] void commandEventAnew(HostLink* reactor, const char* event, const char* command, uint32_t bit,
                                          int number) {
    hostCall(reactor, [&] {
      Range* r = range(kQiEditor, nullptr, false);
      if (!r || m_modes[kQiEditor] != eNormal) {
        editorEvent(event, [&](KvEditorReactor* c) { (c->*Raw)(command); },
                    [&](MvDispReactor* c) { (c->*Prog)(command); }, bit);
        return;
      }
      callCommandClients<Raw, Prog>(commandHandlers(r, bit, command, number), command, bit, number);
    });
  }
  // Calls the clients of the list, made as the registrations stand: while they stand, its
  // clients are there, enabled, and handle the notification and the command. A change is seen
  // after each call.
  template <void (KvEditorReactor::*Raw)(const char*), void (MvDispReactor::*Prog)(const char*)>
  [[gnu::always_inline]] void callCommandClients(const std::vector<Client>& list, const char* command, uint32_t bit,
                                                 int number) {
    DeliveryDepth depth(this);
    const uint64_t at = m_changes;
    for (const Client *c = list.data(), *end = c + list.size(); c != end; ++c) {
      Entry* const entry = c->entry;  // the call may make the list again
      if (c->program) (static_cast<MvDispReactor*>(c->client)->*Prog)(command);
      else (static_cast<KvEditorReactor*>(c->client)->*Raw)(command);
      if (m_changes == at) continue;
      continueCommand<Raw, Prog>(entry, command, bit, number);
      return;
    }
  }
  // The registrations changed during the delivery of a command's notification: it goes on
  // along the queue itself after the entry called last.
  template <void (KvEditorReactor::*Raw)(const char*), void (MvDispReactor::*Prog)(const char*)>
  [[gnu::noinline]] void continueCommand(Entry* entry, const char* command, uint32_t bit, int number) {
    Range* r = range(kQiEditor, nullptr, false);
    const unsigned kinds = (1u << kKindEditor) | (1u << kKindProgram);
    for (Entry* f = entry->next; r && f != &r->tail; f = f->next) {
      if (!takes(f, kQiEditor, kinds, bit)) continue;
      Record* q = f->owner;
      if (q->byName) {
        if (number == -2) number = commandNumber(command, false);
        if (!q->handlesCommand(number)) continue;
      }
      if (q->wrapper.kind == kKindProgram) (static_cast<MvDispReactor*>(q->wrapper.client)->*Prog)(command);
      else (static_cast<KvEditorReactor*>(q->wrapper.client)->*Raw)(command);
    }
  }
  // The clients of the Editor queue's range r, in their order, that handle the notification bit
  // and the command; number: the command's (-2 until looked up).
  const std::vector<Client>& commandHandlers(Range* r, uint32_t bit, const char* command, int& number);
  // Of a notification whose clients ask for commands by name: whether the list found last (for
  // the key lastKey) is the command's, and the command's number when that is known at once. The
  // host's command is known by its serial once its name was looked up; a name whose first
  // letter starts no name asked for is none of them (-1). Most commands are told so without
  // their name compared.
  bool keyFits(int lastKey, const char* command, int& number) {
    if (!command) return false;
    const uint64_t serial = kvedCommandSerialOf(command);
    if (serial && serial == m_lastCommandSerial) {
      number = m_lastCommandNumber;
      return lastKey == number;
    }
    const char* p = command;
    while (*p == '_' || *p == '.') ++p;
    const unsigned char first = static_cast<unsigned char>(*p);
    if (!((m_namedFirst[first >> 6] >> (first & 63)) & 1)) {
      number = -1;
      return lastKey == -1;
    }
    if (m_lastCommandKnown && lastKey == m_lastCommandNumber && std::strcmp(m_lastCommand.c_str(), command) == 0) {
      number = m_lastCommandNumber;
      m_lastCommandSerial = serial;
      return true;
    }
    return false;
  }
  // The number of a command name (in any case, after any '_' and '.') that clients asked for
  // by name (add: numbered when new); -1 for another name.
  int commandNumber(const char* name, bool add);
  template <class FR, class FP>
  void databaseEvent(const KvDbDatabase* db, const char* event, FR&& raw, FP&& prog) {
    deliver(kQiDatabase, db, false, (1u << kKindDatabase) | (1u << kKindProgram), event, false,
            [&](Record* rec) {
              if (rec->wrapper.kind == kKindProgram) prog(static_cast<MvDispReactor*>(rec->wrapper.client));
              else raw(static_cast<KvDbDatabaseReactor*>(rec->wrapper.client));
            });
  }
  template <class Raw, class F>
  void rawEvent(int qi, int kind, const char* event, bool reverse, F&& call, const void* key = nullptr,
                uint32_t bit = 0) {
    deliver(qi, key, reverse, 1u << kind, event, true,
            [&](Record* rec) { call(static_cast<Raw*>(rec->wrapper.client)); }, bit);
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
    if (g_disp == self && --m_hostCalls == 0 && !m_retired.empty()) deleteRetired();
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
  // The range of the queue (of the key, for the keyed queues); make: made when missing.
  Range* range(int qi, const void* key, bool make) {
    // The unkeyed queues' one range is kept at hand once found: every command looks it up.
    if (qi != kQiDatabase && qi != kQiTransaction && m_unkeyed[qi]) return m_unkeyed[qi];
    return findRange(qi, key, make);
  }
  Range* findRange(int qi, const void* key, bool make);
  Record* newRecord(const char* name, int version, int kind, void* client, const KvDbDatabase* db,
                    KvApDocument* doc);
  bool insert(Record* rec, int qi, const void* key, double priority);
  int addRaw(void* client, int qi, int kind, const KvDbDatabase* db, const char* name, int version,
             double priority, uint32_t events = MvDisp::kEEvery, const char* const* commands = nullptr);
  // The client handles the commands named only (null: every command).
  void nameCommands(Record* rec, const char* const* names);
  void remove(void* client, const KvDbDatabase* db, int queues);
  void deleteEntry(Entry* e);
  // Links an entry into its range by its priority, before the first entry of lower or equal
  // priority.
  static void link(Range* r, Entry* e);
  // A disabled entry that must go: now, or after the delivery in progress (which may stand on it).
  void dropUnlinked(Entry* e);
  void dropFromPending(Entry* e);
  void deleteRecordIfEmpty(Record* rec);
  void detachIfEmpty(int qi, const void* key, bool allKeys);
  // Does the removals left for the end of the deliveries, when they are over.
  void flush() {
    if (m_removalsPending && m_depth == 0) flushRemovals();
  }
  void flushRemovals();
  // A delivery in progress: also when a client throws, the delivery ends as one, the depth goes
  // back and the removals made meanwhile are done.
  struct DeliveryDepth {
    MvDispImpl* d;
    explicit DeliveryDepth(MvDispImpl* disp) : d(disp) { ++d->m_depth; }
    ~DeliveryDepth() {
      --d->m_depth;
      d->flush();
    }
    DeliveryDepth(const DeliveryDepth&) = delete;
    DeliveryDepth& operator=(const DeliveryDepth&) = delete;
  };
  void dropRange(int qi, const void* key);
  // The registrations changed: what was kept of them is found again, and the host asks again
  // whether the document reactor hears the lock notices.
  void changed() {
    ++m_changes;
    lockHearingChanged();
  }
  void lockHearingChanged();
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
  // A slot given out and not released.
  bool slotInUse(int slot) const;
  void printCall(int qi, Record* rec, const char* event);
  // In trace mode, the wait for a pick after a client was called.
  void traceWait();

  // The host side (event_dispatcher_host.cpp). The queue's host reactor, made when its first
  // client comes (keyed queues: the key's), and taken away when its last client goes.
  void attach(int qi, const void* key);
  void detach(int qi, const void* key);
  // Detaches a host reactor now; deletes it now or, inside a host reactor's method, later.
  template <class R>
  void retire(R*& reactor);
  // Deletes the host reactors detached while host reactors' methods ran, when none runs.
  void deleteRetired();
  // The database reactor of a database being destroyed leaves it alone from now on.
  void forgetDatabaseReactor(const KvDbDatabase* db);
  // Deletes every host reactor, at the dispatcher's end.
  void deleteHostReactors();

  int m_removalsPending = 0;
  int m_depth = 0;
  // Registrations changed (each change counts one); the notifications the clients of each queue
  // handle, as of a count.
  uint64_t m_changes = 1;
  uint64_t m_handledAt[kQueues] = {};
  uint32_t m_handled[kQueues] = {};
  struct Handlers {
    uint64_t at = 0;
    unsigned kindMask = 0;
    const Range* range = nullptr;
    std::vector<Entry*> entries;
  };
  Handlers m_handlers[kQueues][32];
  struct HandledBy {
    uint64_t at = 0;
    unsigned kindMask = 0;
    uint32_t bits = 0;
    bool answer = false;
  };
  HandledBy m_handledBy[kQueues];
  // The command names clients asked for (upper case) by number, and the name looked up last.
  std::unordered_map<std::string, int> m_commandNumbers;
  // The first letters of those names, in both cases (a bit per byte value).
  uint64_t m_namedFirst[4] = {};
  std::string m_lastCommand;
  // The host's serial of that name's command, when the host told of it (else 0): known again by it.
  uint64_t m_lastCommandSerial = 0;
  int m_lastCommandNumber = -1;
  bool m_lastCommandKnown = false;
  // Per notification of a command (bit number): the clients of each command asked for by name,
  // and of any other (-1), as of a count of the registrations' changes.
  struct CommandHandlers {
    uint64_t at = 0;
    bool byName = false;  // a client that handles the notification asks for commands by name
    std::unordered_map<int, std::vector<Client>> lists;
    int lastKey = -1;  // the command of the list found last
    std::vector<Client>* last = nullptr;
  };
  CommandHandlers m_commandHandlers[32];
  // Disabled entries removed during a delivery, deleted when it is over.
  std::vector<Entry*> m_unlinkedGone;
  int m_modes[kQueues] = {};
  std::list<Record*> m_records;  // newest first
  std::unordered_map<const void*, std::unique_ptr<Range>> m_ranges[kQueues];
  Range* m_unkeyed[kQueues] = {};  // the range of each queue that is not keyed, once made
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
  std::vector<bool> m_slotFree;  // per slot: released, to be given out again
  std::unordered_map<const KvApDocument*, std::vector<Entry*>> m_pending;
  KvApDocument* m_rememberedDoc = nullptr;
  bool m_hostAnnouncedCreated = false;
};

template <class F>
inline void MvDispImpl::deliver(int qi, const void* key, bool reverse, unsigned kindMask,
                                const char* event, bool waits, F&& call, uint32_t bit) {
  Range* r = range(qi, key, false);
  int mode = m_modes[qi];
  if (!r || mode == eDisable) return;
  const uint32_t skipUnless = mode == eNormal ? bit : 0;
  DeliveryDepth depth(this);
  Entry* end = reverse ? &r->head : &r->tail;
  Entry* from = reverse ? r->tail.prev : r->head.next;
  if (skipUnless && !reverse && !key) {
    // A notification of every command: the clients that handle it, as listed when the
    // registrations last changed. When they change during the delivery, it goes on along the
    // queue itself from the client called last, as it would have without the list.
    const std::vector<Entry*>& list = handlers(qi, r, kindMask, skipUnless);
    const uint64_t at = m_changes;
    from = end;
    for (size_t i = 0; i < list.size(); ++i) {
      Entry* e = list[i];
      if (e->removed() || !e->owner || !e->owner->enabled[qi]) continue;
      call(e->owner);
      if (m_changes != at) {
        from = e->next;
        break;
      }
    }
  }
  for (Entry* e = from; e != end;) {
    Record* rec = e->owner;
    if (takes(e, qi, kindMask, skipUnless)) {
      if (mode != eNormal) printCall(qi, rec, event);
      call(rec);
      if (mode == eTrace && waits) traceWait();
    }
    e = reverse ? e->prev : e->next;
  }
}

}  // namespace mvdisp
