// The event dispatcher's queue core: registrations by queue and priority, delivery, deferred
// removal, per-database value slots, the document bookkeeping and the program events. The
// host reactors that feed the queues are in event_dispatcher_host.cpp.
#include "korvm/app/event_dispatcher.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher_internal.h"
#include "mavren/mvl_output.h"

namespace mvdisp {

// The one dispatcher of the process, or null. mvl_disp_get returns this variable, not the pointer
// that new gave, so it stays null when the allocation fails. The destructor clears it only when it
// still points at the object being destroyed.
MvDispImpl* g_disp = nullptr;

// The order matters: entries go first, so that every range is empty when detachIfEmpty drops the
// ranges together with their host reactors. The value watch is taken off each database last,
// because a database would otherwise go on calling a member of a dead object.
MvDispImpl::~MvDispImpl() {
  for (Record* rec : m_records) {
    for (int qi = 0; qi < kQueues; ++qi) {
      if (Entry* e = rec->entries[qi]) {
        // A disabled entry is in no list and its prev and next are stale, so only linked entries
        // may be taken out of their neighbours.
        if (!e->unlinked()) {
          e->prev->next = e->next;
          e->next->prev = e->prev;
        }
        delete e;
      }
    }
    delete rec;
  }
  m_records.clear();
  // These entries were already cut from their records by dropUnlinked, so the loop above did not
  // meet them and nothing is freed twice.
  for (Entry* e : m_unlinkedGone) delete e;
  for (int qi = 0; qi < kQueues; ++qi) detachIfEmpty(qi, nullptr, true);
  deleteHostReactors();
  for (auto& [db, values] : m_values)
    const_cast<KvDbDatabase*>(static_cast<const KvDbDatabase*>(db))->removeReactor(&m_valueWatch);
  if (g_disp == this) g_disp = nullptr;
}

const KvDbDatabase* MvDispImpl::currentDatabase() const { return databaseOf(nullptr); }

const KvDbDatabase* MvDispImpl::databaseOf(KvApDocument* doc) const {
  if (!doc) doc = kvedCurrentDocument();
  return doc ? doc->database() : nullptr;
}

// Gives the list of entries for a queue and key, making it when make is set. For an unkeyed queue
// the caller's key is ignored and null used instead, so two different documents reach the same
// range. Null comes back when there is no range and make is false, or when the allocation failed.
Range* MvDispImpl::findRange(int qi, const void* key, bool make) {
  // Only the Database and Transaction queues are keyed; the other queues' one range, once made,
  // stays (and is kept at hand: every command's notifications look it up).
  const bool keyed = qi == kQiDatabase || qi == kQiTransaction;
  if (!keyed) {
    if (m_unkeyed[qi]) return m_unkeyed[qi];
    key = nullptr;
  }
  auto& map = m_ranges[qi];
  auto it = map.find(key);
  if (it != map.end()) return keyed ? it->second.get() : (m_unkeyed[qi] = it->second.get());
  if (!make) return nullptr;
  Range* r = new (std::nothrow) Range();
  if (!r) return nullptr;
  map.emplace(key, std::unique_ptr<Range>(r));
  if (!keyed) m_unkeyed[qi] = r;
  return r;
}

// The record goes to the front of m_records, so walks of the records meet the newest first. It has
// no entries yet; a caller whose insert fails hands it to deleteRecordIfEmpty. Registering the
// same client twice makes two records, and remove looks for all of them.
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
  // commandHandlers compares m_changes with the count its lists were built at, so whatever alters
  // entries or their order has to call changed(), or commands would be delivered from a stale
  // list.
  changed();
  Range* r = range(qi, key, true);
  if (!r) return false;
  Entry* e = new (std::nothrow) Entry();
  if (!e) return false;
  e->owner = rec;
  e->queue = qi;
  e->key = qi == kQiDatabase || qi == kQiTransaction ? key : nullptr;
  // Priorities are held within 0 to 1: 1.7 is stored as 1.0 and -0.2 as 0.0.
  e->priority = std::clamp(priority, 0.0, 1.0);
  link(r, e);
  rec->entries[qi] = e;
  // Documents already open were created before this client came. The entry waits in the list of
  // each of them until documentCreated is delivered for that document or supplementDocuments makes
  // up for it.
  if (qi == kQiDocument) {
    if (KvApDocManager* dm = kvDocManagerPtr())
      for (KvApDocument* doc : dm->documents()) m_pending[doc].push_back(e);
  }
  return true;
}

// A null list leaves byName unset, so the record is not limited to certain commands. A list that
// holds only its end marker still sets byName, with no command to match.
void MvDispImpl::nameCommands(Record* rec, const char* const* names) {
  if (!names) return;
  rec->byName = true;
  for (; *names; ++names) rec->commands.push_back(commandNumber(*names, true));
}

int MvDispImpl::addRaw(void* client, int qi, int kind, const KvDbDatabase* db, const char* name,
                       int version, double priority, uint32_t events, const char* const* commands) {
  if (!client) return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* cur = dm ? dm->curDocument() : nullptr;
  // Database clients belong to the database passed in and to no document; the others are noted
  // under the current document and its database, both null when no document is open.
  const KvDbDatabase* recDb = qi == kQiDatabase ? db : (cur ? cur->database() : nullptr);
  Record* rec = newRecord(name, version, kind, client, recDb, qi == kQiDatabase ? nullptr : cur);
  if (!rec) return 0;
  rec->events = events;
  nameCommands(rec, commands);
  // For queues other than Database and Transaction this key has no effect, since findRange and
  // insert both replace it with null.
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
  // Without a document there is no key to queue under, so the registration is refused.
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

// Maps a command name to a small number, so that handlers compare integers instead of text.
// Leading "_" and "." are dropped and ASCII letters raised, so "_.line" and "LINE" share one
// number. Numbers count up from 0 in order of first registration; a null name, or an unknown one
// when add is false, gives -1.
int MvDispImpl::commandNumber(const char* name, bool add) {
  if (!name) return -1;
  // The end of a command follows its start: the name looked up last comes again.
  if (!add && m_lastCommandKnown && std::strcmp(m_lastCommand.c_str(), name) == 0) return m_lastCommandNumber;
  const char* p = name;
  while (*p == '_' || *p == '.') ++p;
  std::string key = p;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int number = -1;
  auto it = m_commandNumbers.find(key);
  if (it != m_commandNumbers.end()) {
    number = it->second;
  } else if (add) {
    number = static_cast<int>(m_commandNumbers.size());
    m_commandNumbers.emplace(key, number);
    // m_namedFirst is a bit set of the first characters of all numbered names, in both cases. For
    // "LINE", 'L' is 76 and sets bit 12 of word 1 (76 >> 6 = 1, 76 & 63 = 12), and 'l' is 108 and
    // sets bit 44 of the same word.
    const unsigned char first = static_cast<unsigned char>(key[0]);
    const unsigned char lower = static_cast<unsigned char>(first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first);
    m_namedFirst[first >> 6] |= uint64_t{1} << (first & 63);
    m_namedFirst[lower >> 6] |= uint64_t{1} << (lower & 63);
  }
  if (add) {
    m_lastCommandKnown = false;  // the name remembered may be the one numbered now
    m_lastCommandSerial = 0;
  } else {
    // The name is remembered as given, prefix and case included, so "_LINE" followed by "LINE" is
    // looked up again. A result of -1 is remembered too, which is why adding a name has to forget
    // it.
    m_lastCommand = name;
    m_lastCommandNumber = number;
    m_lastCommandKnown = true;
    m_lastCommandSerial = kvedCommandSerialOf(name);
  }
  return number;
}

// Returns the editor clients that take one event for one command, in queue order, from lists
// cached per event and command number. bit must have exactly one bit set: its position picks the
// cache, 0x10 giving index 4, and __builtin_ctz is undefined for 0. The reference holds until the
// lists are rebuilt after a change.
const std::vector<MvDispImpl::Client>& MvDispImpl::commandHandlers(Range* r, uint32_t bit, const char* command,
                                                                   int& number) {
  CommandHandlers& h = m_commandHandlers[__builtin_ctz(bit) & 31];
  if (h.at != m_changes) {
    h.lists.clear();
    // last points into lists, so it has to be reset together with them.
    h.last = nullptr;
    h.byName = false;
    for (Entry* e = r->head.next; e != &r->tail; e = e->next)
      if (Record* rec = e->owner; rec && (rec->events & bit)) h.byName = h.byName || rec->byName;
    h.at = m_changes;
  }
  // -2 means that the caller has not looked the number up yet. The result is written back through
  // the reference, so further calls for the same command skip the lookup, and it is not made at
  // all while no client of this event filters by name.
  if (h.byName && number == -2) number = commandNumber(command, false);
  // Key -1 serves both events without name filters and commands that no client has named; all such
  // commands share one list.
  const int key = h.byName ? number : -1;
  if (h.last && h.lastKey == key) return *h.last;
  auto it = h.lists.find(key);
  h.lastKey = key;
  if (it != h.lists.end()) return *(h.last = &it->second);
  std::vector<Client>& list = h.lists[key];
  h.last = &list;
  const unsigned kinds = (1u << kKindEditor) | (1u << kKindProgram);
  for (Entry* e = r->head.next; e != &r->tail; e = e->next) {
    Record* rec = e->owner;
    if (takes(e, kQiEditor, kinds, bit) && rec->handlesCommand(key))
      list.push_back(Client{e, rec->wrapper.client, rec->wrapper.kind == kKindProgram});
  }
  return list;
}

// Registers one reactor in several queues under a single record, with one entry per queue; bit qi
// of queues stands for queue qi. The Database queue needs a database, and without one nothing is
// registered.
int MvDispImpl::addReactor(KvDbDatabase* db, MvDispReactor* r, int queues, double priority, uint32_t events) {
  if (!r) return 0;
  if ((queues & MvDisp::kQDatabase) && !db) return 0;
  Record* rec = newRecord(r->className(), r->version(), kKindProgram, r, db, nullptr);
  if (!rec) return 0;
  rec->events = events;
  nameCommands(rec, r->commandNames());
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
  // Only the host reactor goes here. The range itself has to stay, since m_unkeyed keeps a plain
  // pointer to it.
  if (it == map.end() || it->second->empty()) detach(qi, nullptr);
}

// The pending lists hold plain pointers, so an entry must leave them before it is freed or
// disabled; otherwise supplementDocuments would call through it later.
void MvDispImpl::dropFromPending(Entry* e) {
  for (auto& [doc, list] : m_pending) list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

// Keeps the list in falling priority. The walk stops at the first entry that is not higher, so a
// new entry goes in front of its equals: 0.5 added to 0.9, 0.5, 0.2 lands directly after 0.9.
void MvDispImpl::link(Range* r, Entry* e) {
  Entry* at = r->head.next;
  while (at != &r->tail && at->priority > e->priority) at = at->next;
  e->next = at;
  e->prev = at->prev;
  at->prev->next = e;
  at->prev = e;
}

// Frees the entry at once, so no delivery may be standing on it. The record survives even when
// this was its last entry; callers follow up with deleteRecordIfEmpty or, in flushRemovals, with
// the sweep over the records.
void MvDispImpl::deleteEntry(Entry* e) {
  changed();
  dropFromPending(e);
  if (!e->unlinked()) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
  }
  if (e->owner) e->owner->entries[e->queue] = nullptr;
  delete e;
}

// Removes a disabled entry. During a delivery it can't just be flagged like a linked one, because
// flushRemovals finds flagged entries by walking the ranges and this one is in none. It is parked
// in m_unlinkedGone instead, without an owner, so that code still holding the pointer can tell it
// is dead.
void MvDispImpl::dropUnlinked(Entry* e) {
  changed();
  if (m_depth == 0) {
    deleteEntry(e);
    return;
  }
  if (e->owner) e->owner->entries[e->queue] = nullptr;
  e->owner = nullptr;
  e->flags |= 1;
  m_unlinkedGone.push_back(e);
  m_removalsPending = 1;
}

void MvDispImpl::deleteRecordIfEmpty(Record* rec) {
  if (!rec->empty()) return;
  m_records.remove(rec);
  delete rec;
}

// Ends the registrations of a client in the queues of the mask. Outside a delivery entries are
// freed at once; inside one (m_depth above 0) they are only flagged and stay linked, so that the
// walk in progress can still follow their next pointers, and flushRemovals frees them later.
void MvDispImpl::remove(void* client, const KvDbDatabase* db, int queues) {
  if (!client) return;
  changed();
  int asked = 0;
  // The matches are copied out first because deleteRecordIfEmpty takes records off m_records.
  std::vector<Record*> matched;
  for (Record* rec : m_records)
    if (rec->wrapper.client == client) matched.push_back(rec);
  for (Record* rec : matched) {
    for (int qi = 0; qi < kQueues; ++qi) {
      if (!(queues & (1 << qi))) continue;
      asked |= 1 << qi;
      Entry* e = rec->entries[qi];
      if (!e || e->removed()) continue;
      if (e->unlinked()) {
        dropUnlinked(e);
      } else if (m_depth == 0) {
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
    // No document is passed in, so for the Transaction queue every range is tried, and likewise
    // for the Database queue when db is null.
    bool allKeys = qi == kQiTransaction || (qi == kQiDatabase && !db);
    detachIfEmpty(qi, db, allKeys);
  }
}

// Carries out the removals put off during deliveries. It frees entries, ranges and records, so it
// must not run while a delivery is walking them. Records come last, because they are empty only
// once their flagged entries have been deleted.
void MvDispImpl::flushRemovals() {
  changed();
  for (Entry* e : m_unlinkedGone) delete e;
  m_unlinkedGone.clear();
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

// Names the client and event for the monitor and trace modes. The number in brackets is the
// address of the record's wrapper, the same one listing and enableMatching print, so the outputs
// can be matched up. Version 3 is printed without a suffix.
void MvDispImpl::printCall(int qi, Record* rec, const char* event) {
  (void)qi;
  unsigned long id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&rec->wrapper));
  if (rec->wrapper.ver == 3)
    mvl_printf("\n%s[0x%08lx]::%s", rec->wrapper.name.c_str(), id, event);
  else
    mvl_printf("\n%s[0x%0lx]::%s (V%d)", rec->wrapper.name.c_str(), id, event, rec->wrapper.ver);
}

// The point is thrown away; asking for it merely holds the program until the user reacts.
void MvDispImpl::traceWait() {
  double pt[3];
  kvedGetPoint(nullptr, "  continue -> PICK", pt);
}

// Copies the pointers stored for the document's database into the variables bound with
// bindCurrentValue, so a component reads the current drawing's data through its own variable. A
// slot beyond the end of the stored list gives null.
void MvDispImpl::switchValues(const KvApDocument* doc) {
  auto it = m_values.find(doc ? doc->database() : nullptr);
  if (!doc || it == m_values.end()) return;
  for (size_t slot = 0; slot < m_bound.size(); ++slot)
    if (m_bound[slot]) *m_bound[slot] = slot < it->second.size() ? it->second[slot] : nullptr;
}

// The bound variables are cleared before the clients are told, so that none of them takes the
// previous drawing's data for that of the new one. If the creation is canceled,
// documentCreateCanceled puts them back from m_rememberedDoc.
void MvDispImpl::documentCreateStarted(KvApDocument* doc) {
  for (void** var : m_bound)
    if (var) *var = nullptr;
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentCreateStarted", false,
                                  [&](KvApDocManagerReactor* r) { r->documentCreateStarted(doc); });
}

void MvDispImpl::deliverDocumentCreated(KvApDocument* doc) {
  KvApDocManager* dm = kvDocManagerPtr();
  // The document is write-locked for the clients unless it already has a write lock of either
  // kind, and it is unlocked at the end only if the lock was obtained here.
  bool lock = dm && doc && doc->lockMode() != kKvDocLockWrite && doc->lockMode() != kKvDocLockXWrite;
  bool locked = lock && dm->lockDocument(doc, kKvDocLockWrite) == RTNORM;
  deliver(kQiDocument, nullptr, false, ~0u, "documentCreated", true, [&](Record* rec) {
    Entry* e = rec->entries[kQiDocument];
    // The entry leaves the pending list before its client is called, so that supplementDocuments
    // does not announce the same document to it again.
    auto pit = m_pending.find(doc);
    if (pit != m_pending.end()) pit->second.erase(std::remove(pit->second.begin(), pit->second.end(), e),
                                                  pit->second.end());
    if (rec->wrapper.kind == kKindDocument)
      static_cast<KvApDocManagerReactor*>(rec->wrapper.client)->documentCreated(doc);
  });
  // Looked up anew, since clients may have changed m_pending during the delivery. Entries that
  // were not reached stay pending.
  auto pit = m_pending.find(doc);
  if (pit != m_pending.end() && pit->second.empty()) m_pending.erase(pit);
  if (locked) dm->unlockDocument(doc);
}

void MvDispImpl::documentCreated(KvApDocument* doc) {
  deliverDocumentCreated(doc);
  m_hostAnnouncedCreated = true;
}

// Second source of the same news: it delivers only when documentCreated has not already done so,
// then resets the mark for the next document.
void MvDispImpl::kvmeDocumentCreated(KvApDocument* doc) {
  if (!m_hostAnnouncedCreated && doc) deliverDocumentCreated(doc);
  m_hostAnnouncedCreated = false;
}

void MvDispImpl::documentToBeDestroyed(KvApDocument* doc) {
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentToBeDestroyed", true,
                                  [&](KvApDocManagerReactor* r) { r->documentToBeDestroyed(doc); });
  // Done after the clients have heard the event. The map is keyed by the document's address, which
  // must not remain once the document is gone.
  m_pending.erase(doc);
  dropRange(kQiTransaction, doc);  // the document's transaction queue goes with it
}

void MvDispImpl::documentDestroyed(KvApDocument* doc) {
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentDestroyed", true,
                                  [&](KvApDocManagerReactor* r) { r->documentDestroyed(doc); });
  // Keeps a later documentCreateCanceled from reading a destroyed document; with null,
  // switchValues does nothing.
  if (m_rememberedDoc == doc) m_rememberedDoc = nullptr;
}

void MvDispImpl::documentCreateCanceled(KvApDocument* doc) {
  switchValues(m_rememberedDoc);
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentCreateCanceled", false,
                                  [&](KvApDocManagerReactor* r) { r->documentCreateCanceled(doc); });
}

void MvDispImpl::documentBecameCurrent(KvApDocument* doc) {
  m_rememberedDoc = doc;
  // The values are switched before the clients are notified, so their handlers already see the
  // data of the new document.
  switchValues(doc);
  rawEvent<KvApDocManagerReactor>(kQiDocument, kKindDocument, "documentBecameCurrent", false,
                                  [&](KvApDocManagerReactor* r) { r->documentBecameCurrent(doc); });
}

void MvDispImpl::dropRange(int qi, const void* key) {
  changed();
  // Entries of the keyed queue go now, or at the end of the delivery in progress; so do the
  // disabled ones that would have gone back into it.
  std::vector<Entry*> disabled;
  for (Record* rec : m_records)
    if (Entry* e = rec->entries[qi]; e && e->unlinked() && e->key == key) disabled.push_back(e);
  // The entries were gathered in a separate pass because deleting a record would disturb the walk
  // over m_records. The owner is read first, as dropUnlinked clears it or frees the entry.
  for (Entry* e : disabled) {
    Record* rec = e->owner;
    dropUnlinked(e);
    if (m_depth == 0) deleteRecordIfEmpty(rec);
  }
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
  // During a delivery the range must outlive the walk, so its removal is left to flushRemovals.
  if (m_depth == 0) detachIfEmpty(qi, key, false);
}

// Called both for a database that is being destroyed and for one that lives on. Only in the second
// case does dropValues take the value watch off it; a dying database is not touched again.
void MvDispImpl::databaseGone(const KvDbDatabase* db, bool destroyed) {
  if (destroyed) forgetDatabaseReactor(db);
  dropRange(kQiDatabase, db);
  dropValues(db, destroyed);
}

void MvDispImpl::dropValues(const KvDbDatabase* db, bool destroyed) {
  // The values themselves belong to the components, which free them in their notifications.
  if (m_values.erase(db) && !destroyed) const_cast<KvDbDatabase*>(db)->removeReactor(&m_valueWatch);
}

// Announces the current document to clients that registered after it was opened. Returns 0 without
// a current document and 1 otherwise, also when nobody was waiting.
int MvDispImpl::supplementDocuments() {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (!doc) return 0;
  auto pit = m_pending.find(doc);
  if (pit == m_pending.end()) return 1;
  // The list is copied and its map entry erased before any client is called, since clients may
  // register, remove themselves or change m_pending. Raising m_depth keeps removed entries
  // allocated, so the copied pointers stay readable until flush.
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
      if (mode == eTrace) traceWait();
    }
    --m_depth;
  }
  flush();
  return 1;
}

// Gives out an index that is valid in every database's value list. A new slot lengthens all
// existing lists, with null as the value. The name may be null, and then slotByName can't find the
// slot.
int MvDispImpl::addValueSlot(const char* name) {
  // A component that is loaded and unloaded again and again takes back the slot it gave up.
  for (size_t i = 0; i < m_slotFree.size(); ++i) {
    if (!m_slotFree[i]) continue;
    m_slotFree[i] = false;
    m_slotNames[i] = name ? std::make_unique<std::string>(name) : nullptr;
    return static_cast<int>(i);
  }
  int slot = static_cast<int>(m_bound.size());
  m_bound.push_back(nullptr);
  m_slotNames.push_back(name ? std::make_unique<std::string>(name) : nullptr);
  m_slotFree.push_back(false);
  for (auto& [db, values] : m_values) values.resize(m_bound.size(), nullptr);
  return slot;
}

bool MvDispImpl::releaseValueSlot(int slot) {
  if (!slotInUse(slot)) return false;
  m_bound[slot] = nullptr;
  m_slotNames[slot].reset();
  // Clearing the slot in every database makes sure that the next component given this index starts
  // with null and not with its predecessor's pointers. The values themselves are not freed.
  for (auto& [db, values] : m_values)
    if (static_cast<size_t>(slot) < values.size()) values[slot] = nullptr;
  m_slotFree[slot] = true;
  return true;
}

int MvDispImpl::valueSlotCount() const {
  return static_cast<int>(std::count(m_slotFree.begin(), m_slotFree.end(), false));
}

bool MvDispImpl::slotInUse(int slot) const {
  return slot >= 0 && slot < static_cast<int>(m_bound.size()) && !m_slotFree[slot];
}

int MvDispImpl::slotByName(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < m_slotNames.size(); ++i)
    if (m_slotNames[i] && *m_slotNames[i] == name) return static_cast<int>(i);
  return -1;
}

// Stores a component's pointer for one database; ownership stays with the component. The bound
// variable is not updated here, even for the current drawing: it changes when switchValues runs.
bool MvDispImpl::setDbValue(int slot, void* value, KvDbDatabase* db) {
  // Only slots that addValueSlot gave out (and nobody gave back) exist.
  if (!db || !slotInUse(slot)) return false;
  auto [it, made] = m_values.try_emplace(db);
  // The first value for a database puts the watch on it, so that its list is dropped when the
  // database says goodbye.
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

// Keeps the address of the variable, which must therefore stay valid until it is unbound or the
// slot released. Nothing is written to it now.
bool MvDispImpl::bindCurrentValue(int slot, void** variable) {
  if (!slotInUse(slot)) return false;
  m_bound[slot] = variable;
  return true;
}

bool MvDispImpl::unbindCurrentValue(int slot) {
  if (!slotInUse(slot)) return false;
  m_bound[slot] = nullptr;
  return true;
}

// Prints each queue with its mode and its clients in delivery order. With control 1 the keyed
// queues also get a heading per database or document. An unkeyed queue whose range was never made
// shows as empty, and a user break ends the whole listing.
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

// Switches the clients whose name matches the wildcard pattern on or off in the chosen queues and
// prints those changed; a null pattern matches all. Entries already in the wanted state are
// skipped, which also guards against linking or unlinking one twice.
void MvDispImpl::enableMatching(const char* pattern, int queues, bool enable) {
  changed();
  std::vector<Record*> records(m_records.begin(), m_records.end());  // newest first
  for (int qi = 0; qi < kQueues; ++qi) {
    if (!(queues & (1 << qi))) continue;
    for (Record* rec : records) {
      Entry* e = rec->entries[qi];
      if (!e || e->removed() || (rec->enabled[qi] != 0) == enable) continue;
      if (kvutWcMatch(rec->wrapper.name.c_str(), pattern ? pattern : "*") != RTNORM) continue;
      if (enable) {
        // The range may have been erased, with its host reactor detached, while the entry was out
        // of it, so both are made again if needed.
        Range* r = range(qi, e->key, true);
        if (!r) continue;
        link(r, e);
        e->flags &= ~2u;
        attach(qi, e->key);
      } else {
        // The entry keeps its priority and its place in the registration; delivery skips it.
        // The queue's host reactor stays: the document reactor also switches the values.
        dropFromPending(e);
        e->prev->next = e->next;
        e->next->prev = e->prev;
        e->flags |= 2;
      }
      rec->enabled[qi] = enable ? 1 : 0;
      mvl_printf("\n%s[0x%08lx]", rec->wrapper.name.c_str(),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&rec->wrapper)));
    }
  }
}

void ValueWatch::goodbye(const KvDbDatabase* db) { m_d->dropValues(db, true); }

}  // namespace mvdisp

using mvdisp::g_disp;

MvDispReactor::~MvDispReactor() {
  // Never creates a dispatcher: without one there is nothing to drop.
  if (g_disp) g_disp->reactorDeleted(this);
}

// Creates the dispatcher on first use. The result can be null when memory runs out, so callers
// have to check it.
MvDisp* mvl_disp_get() {
  if (!g_disp) new (std::nothrow) mvdisp::MvDispImpl();
  return g_disp;
}

extern "C" MvDisp* mvl_disp_get_c(void) { return mvl_disp_get(); }

// Does not create a dispatcher: without one no client can be waiting, and the answer is 0.
extern "C" int mvl_disp_suppl_docs(void) {
  if (!g_disp) return 0;
  return g_disp->supplementDocuments();
}
