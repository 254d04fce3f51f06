// The undo journal of a drawing database: steps of objects taken whole before they change,
// objects added, and header variables; undoing a step puts them back together.
#include "korvane/db/kvdb_undo.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"

namespace {

// What a change took: an object as it was, through the DWG filer (filed false when that
// failed: such an object cannot be put back), with its owner, erased state and sub-entities;
// or a header variable's value before (null: it was not set).
struct Taken {
  bool filed = false;
  std::vector<unsigned char> bytes;
  std::vector<KvDbMemoryDwgFiler::Shared> shared;  // what the filer handed along beside them
  bool erased = false;
  KvDbObjectId owner;
  bool entity = false;
  std::vector<KvDbObjectId> subs;
  KvDbObjectId seqEnd;
  std::string name;
  KvRbChain value;
};

// One change of a step. Objects added one after another are one entry: the run of their
// stubs, which the database makes at consecutive addresses, from stub on, count of them. A
// step that adds many objects (a drawing inserted as a block) keeps a few entries, not one
// for each.
struct Entry {
  enum Kind { kObject, kAppend, kHeader } kind = kObject;
  uint32_t count = 1;  // kAppend: the stubs of the run
  KvDbStub* stub = nullptr;
  std::unique_ptr<Taken> was;  // kObject and kHeader
  // The stub just after the run's last (kAppend).
  uintptr_t runEnd() const { return reinterpret_cast<uintptr_t>(stub) + count * sizeof(KvDbStub); }
};

// The stubs a step has taken or added, each once: open addressing on the address, so that a
// step adding thousands of objects (a drawing inserted as a block) grows one table rather than
// allocating a node for each.
class StubSet {
 public:
  // False when the stub is in the set already.
  bool insert(const KvDbStub* stub) {
    if ((m_used + 1) * 2 > m_slots.size()) grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(stub) & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == stub) return false;
      if (!m_slots[i]) {
        m_slots[i] = stub;
        ++m_used;
        return true;
      }
    }
  }
  void clear() {
    m_slots.clear();
    m_used = 0;
  }

 private:
  static size_t slotOf(const KvDbStub* stub) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(stub) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  void grow() {
    std::vector<const KvDbStub*> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, nullptr);
    m_used = 0;
    for (const KvDbStub* s : old)
      if (s) insert(s);
  }
  std::vector<const KvDbStub*> m_slots;
  size_t m_used = 0;
};

// The stubs a step added, as address ranges of consecutive stubs (the database makes them
// one after another): a step adding thousands of objects keeps a range or two. Past a few
// ranges (stubs added out of order) the rest go into the step's set instead.
class AddedStubs {
 public:
  // False when the stub does not extend a range and there are too many to start another.
  bool add(const KvDbStub* stub) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(stub);
    if (!m_ranges.empty() && m_ranges.back().second == a) {
      m_ranges.back().second += sizeof(KvDbStub);
      return true;
    }
    if (m_ranges.size() == kMaxRanges) return false;
    m_ranges.emplace_back(a, a + sizeof(KvDbStub));
    return true;
  }
  bool holds(const KvDbStub* stub) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(stub);
    for (auto r = m_ranges.rbegin(); r != m_ranges.rend(); ++r)
      if (a >= r->first && a < r->second) return true;
    return false;
  }
  void clear() { m_ranges.clear(); }

 private:
  static constexpr size_t kMaxRanges = 16;
  std::vector<std::pair<uintptr_t, uintptr_t>> m_ranges;  // [first, end)
};

struct Step {
  std::vector<Entry> entries;
  // The stubs taken or added, each once: added ones by their ranges first.
  StubSet touched;
  AddedStubs added;
  bool mark = false;
  uint64_t id = 0;  // see openStepId
  // A command or a group: kept (and taken back by one U) even when nothing changed.
  bool named = false;
  // What it is: the name of the command it ran, else "GROUP" (set when a second command joins).
  std::string what;
};

// A command runs in a step: the first names it, a second makes it a group.
void nameStep(Step& s, const char* command) {
  if (!command || !*command) return;
  s.what = s.what.empty() ? command : "GROUP";
}

}  // namespace

struct KvDbUndoController::Impl {
  explicit Impl(KvDbDatabase* d) : db(d) {}
  KvDbDatabase* db;
  bool on = true, one = false, autoGroup = true, group = false;
  bool undoing = false;
  bool inCommand = false;  // a command's own step is open
  int lineDepth = 0;
  bool lineScope = false;  // the line of input is one step (Auto)
  std::vector<std::unique_ptr<Step>> steps;  // closed steps and marks, oldest first
  std::unique_ptr<Step> open;                // the step receiving changes
  std::vector<std::string> record;
  uint64_t lastId = 0;

  bool recording() const { return on && !undoing && db->undoRecording(); }

  Step& current() {
    if (!open) {
      open = std::make_unique<Step>();
      open->id = ++lastId;
    }
    return *open;
  }

  void close() {
    if (!open) return;
    std::unique_ptr<Step> s = std::move(open);
    if (!on || (s->entries.empty() && !s->named)) return;
    steps.push_back(std::move(s));
    if (one) trim();
  }

  // One command only: the last step is all that is kept.
  void trim() {
    std::vector<std::unique_ptr<Step>> kept;
    for (auto& s : steps)
      if (!s->mark) kept.push_back(std::move(s));
    if (kept.size() > 1) kept.erase(kept.begin(), kept.end() - 1);
    steps = std::move(kept);
  }

  void endGroupForUndo() {
    if (!group) return;
    record.push_back("END");
    group = false;
  }

  // Takes an object as it is now (erasedBefore >= 0: with that erased state instead of the
  // live one, for a change already made), once per step; a complex entity with its
  // sub-entities.
  void take(KvDbObject* obj, int erasedBefore) {
    KvDbStub* st = obj->stub();
    if (!st || st->unappended) return;
    Step& s = current();
    if (s.added.holds(st) || !s.touched.insert(st)) return;
    Entry e;
    e.kind = Entry::kObject;
    e.stub = st;
    e.was = std::make_unique<Taken>();
    Taken& t = *e.was;
    t.erased = erasedBefore >= 0 ? erasedBefore != 0 : st->erased;
    t.owner = st->owner;
    KvDbMemoryDwgFiler filer(db, KvDb::kUndoFiler);
    t.filed = obj->dwgOut(&filer) == Kv::eOk && filer.filerStatus() == Kv::eOk;
    if (t.filed) {
      t.bytes = filer.bytes();
      t.shared = filer.shared();
    }
    if (const KvDbEntity* ent = KvDbEntity::cast(obj)) {
      t.entity = true;
      t.subs = ent->subEntityIds();
      t.seqEnd = ent->seqEndId();
    }
    std::vector<KvDbObjectId> parts = t.subs;
    if (!t.seqEnd.isNull()) parts.push_back(t.seqEnd);
    s.entries.push_back(std::move(e));
    for (const KvDbObjectId& p : parts)
      if (p.isResident() && p.database() == db) take(p.stub()->obj, erasedBefore);
  }

  // An object whose erased state a step changed. Its class hears of it (subErase) once the
  // whole step is back, so that it sees its owners as they were.
  struct ErasedChange {
    KvDbStub* stub;
    bool erased;
    bool appended;  // an object added in the step, which left the drawing
  };

  void restoreObject(const Entry& e, std::vector<ErasedChange>& changes) {
    KvDbStub* st = e.stub;
    const Taken& t = *e.was;
    KvDbObject* obj = st->obj;
    if (!obj || st->unappended) return;
    bool modified = false;
    if (t.filed) {
      KvDbMemoryDwgFiler now(db, KvDb::kUndoFiler);
      if (obj->dwgOut(&now) != Kv::eOk || !now.holds(t.bytes, t.shared)) {
        // Read back as a write open would, whoever holds the object now.
        bool writer = st->writer;
        int readers = st->readers;
        st->writer = true;
        st->readers = 0;
        obj->dataMayChange();
        KvDbMemoryDwgFiler back(db, t.bytes, KvDb::kUndoFiler, t.shared);
        obj->dwgIn(&back);
        st->writer = writer;
        st->readers = readers;
        modified = true;
      }
    }
    if (st->owner != t.owner) {
      st->owner = t.owner;
      modified = true;
    }
    if (t.entity)
      if (KvDbEntity* ent = KvDbEntity::cast(obj); ent && (ent->subEntityIds() != t.subs || ent->seqEndId() != t.seqEnd)) {
        ent->setSubEntities(t.subs, t.seqEnd);
        modified = true;
      }
    bool erasedChanged = st->erased != t.erased;
    st->erased = t.erased;
    if (modified) db->notifyModified(obj);
    if (erasedChanged) {
      db->notifyErased(obj, t.erased);
      changes.push_back({st, t.erased, false});
    }
  }

  // The objects added in the step leave the drawing, the last added first: erased, no longer
  // resident, never opened again (unless its class puts it back, below).
  void unAppend(const Entry& e, std::vector<ErasedChange>& changes) {
    for (uint32_t i = e.count; i-- > 0;) {
      KvDbStub* st = reinterpret_cast<KvDbStub*>(reinterpret_cast<uintptr_t>(e.stub) + i * sizeof(KvDbStub));
      if (!st->obj || st->unappended) continue;
      st->erased = true;
      st->unappended = true;
      db->notifyUnAppended(st->obj);
      changes.push_back({st, true, true});
    }
  }

  // Whether the object is an entry of the dictionary that owns it.
  static bool keptByOwner(const KvDbStub* st) {
    if (!st->owner.isResident()) return false;
    const auto* dict = KvDbDictionary::cast(st->owner.stub()->obj);
    if (!dict) return false;
    for (const auto& entry : dict->entries())
      if (entry.second.stub() == st) return true;
    return false;
  }

  // Tells each object of the step whose erased state changed. An object added in the step that
  // its class put back into the dictionary that owns it comes back into the drawing, erased,
  // for whoever unerases it.
  void tellErased(const std::vector<ErasedChange>& changes) {
    for (const ErasedChange& c : changes) {
      KvDbObject* obj = c.stub->obj;
      if (!obj) continue;
      obj->subErase(c.erased);
      if (c.appended && keptByOwner(c.stub)) {
        c.stub->unappended = false;
        db->notifyReAppended(obj);
      }
    }
  }

  void restoreHeader(const Entry& e) {
    const Taken& t = *e.was;
    if (t.value) db->setHeaderVar(t.name.c_str(), t.value.get());
    else db->removeHeaderVar(t.name.c_str());
  }

  void undoStep(const Step& s) {
    std::vector<ErasedChange> changes;
    for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it) {
      switch (it->kind) {
        case Entry::kObject: restoreObject(*it, changes); break;
        case Entry::kAppend: unAppend(*it, changes); break;
        case Entry::kHeader: restoreHeader(*it); break;
      }
    }
    tellErased(changes);
  }

  // Takes back closed steps from the newest: count of them, or (count < 0) back to the last
  // mark, which goes as well. undone (optional) gets their names.
  int takeBack(int count, bool* markFound, std::vector<std::string>* undone = nullptr) {
    struct Undoing {
      bool& flag;
      explicit Undoing(bool& f) : flag(f) { flag = true; }
      ~Undoing() { flag = false; }
    } undoingNow(undoing);
    int done = 0;
    while ((count < 0 || done < count) && !steps.empty()) {
      std::unique_ptr<Step> s = std::move(steps.back());
      steps.pop_back();
      if (s->mark) {
        if (count < 0) {
          if (markFound) *markFound = true;
          break;
        }
        continue;
      }
      undoStep(*s);
      if (undone) undone->push_back(s->what.empty() ? "GROUP" : s->what);
      ++done;
    }
    return done;
  }
};

KvDbUndoController::KvDbUndoController(KvDbDatabase* db) : m(std::make_unique<Impl>(db)) {}
KvDbUndoController::~KvDbUndoController() = default;

bool KvDbUndoController::isOn() const { return m->on; }
bool KvDbUndoController::isOneCommand() const { return m->one; }
bool KvDbUndoController::isAuto() const { return m->autoGroup; }
bool KvDbUndoController::isGroupOpen() const { return m->group; }
bool KvDbUndoController::isUndoing() const { return m->undoing; }

void KvDbUndoController::setControl(bool on, bool oneCommand) {
  if (!on) {
    m->steps.clear();
    m->open.reset();
    m->on = m->one = m->autoGroup = m->group = false;
    m->lineScope = false;
    return;
  }
  if (oneCommand && m->group) {
    m->group = false;
    m->close();
  }
  m->on = true;
  m->one = oneCommand;
  if (oneCommand) m->trim();
}

void KvDbUndoController::setFlags(bool on, bool oneCommand, bool autoGroup, bool groupOpen) {
  if (!on) {
    setControl(false, false);
    return;
  }
  m->on = true;
  m->one = oneCommand;
  m->autoGroup = autoGroup;
  if (groupOpen && !m->group && !oneCommand) {
    m->close();
    m->current().named = true;
    m->group = true;
  } else if ((!groupOpen || oneCommand) && m->group) {
    m->group = false;
    m->close();
  }
  if (oneCommand) m->trim();
}

int KvDbUndoController::setAutoGrouping(int on) {
  m->record.push_back(on ? "AUTO ON" : "AUTO OFF");
  m->autoGroup = on != 0;
  return 0;
}

int KvDbUndoController::beginGroup() {
  if (!m->on || m->one) return 1;
  // Groups do not nest: an open group ends where the new one begins.
  if (m->group) {
    m->record.push_back("END");
    m->group = false;
  }
  m->close();
  m->record.push_back("BEGIN");
  m->current().named = true;
  m->current().what = "GROUP";
  m->group = true;
  return 0;
}

int KvDbUndoController::endGroup() {
  if (!m->group) return 0;
  m->record.push_back("END");
  m->group = false;
  m->close();
  return 0;
}

void KvDbUndoController::commandWillStart(const char* globalName) {
  if (!m->on) return;
  if (m->group || m->lineScope) {
    if (m->lineScope) m->current().named = true;
    if (!m->group) nameStep(m->current(), globalName);
    return;
  }
  m->close();
  m->current().named = true;
  nameStep(m->current(), globalName);
  m->inCommand = true;
}

void KvDbUndoController::commandEnded() {
  if (!m->inCommand) return;
  m->inCommand = false;
  if (!m->group && !m->lineScope) m->close();
}

void KvDbUndoController::lineWillStart() {
  if (m->lineDepth++ > 0) return;
  if (m->group || m->inCommand) return;
  m->close();
  m->lineScope = m->on && m->autoGroup;
}

void KvDbUndoController::lineEnded() {
  if (m->lineDepth == 0 || --m->lineDepth > 0) return;
  m->lineScope = false;
  if (!m->group && !m->inCommand) m->close();
}

void KvDbUndoController::setMark() {
  if (!m->on || m->one) return;
  m->endGroupForUndo();
  m->close();
  auto mark = std::make_unique<Step>();
  mark->mark = true;
  mark->id = ++m->lastId;
  m->steps.push_back(std::move(mark));
}

void KvDbUndoController::forgetSteps() {
  m->steps.clear();
  if (!m->open) return;
  // The step still open keeps what it is (a command's or a group's), without its changes.
  m->open->entries.clear();
  m->open->touched.clear();
  m->open->added.clear();
}

uint64_t KvDbUndoController::openStepId() { return m->current().id; }

void KvDbUndoController::joinStepsSince(uint64_t id) {
  auto first = std::find_if(m->steps.begin(), m->steps.end(), [&](const auto& s) { return s->id == id && !s->mark; });
  if (first == m->steps.end()) return;
  // Their changes come before the open step's, oldest first: taken back newest first, each
  // object ends as it was before the first of them.
  Step& open = m->current();
  std::vector<Entry> entries;
  for (auto it = first; it != m->steps.end(); ++it)
    for (Entry& e : (*it)->entries) entries.push_back(std::move(e));
  for (Entry& e : open.entries) entries.push_back(std::move(e));
  open.entries = std::move(entries);
  open.named = true;
  m->steps.erase(first, m->steps.end());
}

int KvDbUndoController::stepCount() const {
  int n = 0;
  for (const auto& s : m->steps) n += s->mark ? 0 : 1;
  if (m->open && (!m->open->entries.empty() || m->open->named)) ++n;
  return n;
}

bool KvDbUndoController::hasMark() const {
  for (const auto& s : m->steps)
    if (s->mark) return true;
  return false;
}

int KvDbUndoController::undo(int count, std::vector<std::string>* undone) {
  if (!m->on || count <= 0) return 0;
  m->endGroupForUndo();
  m->close();
  return m->takeBack(count, nullptr, undone);
}

int KvDbUndoController::undoBack(bool* markFound) {
  if (markFound) *markFound = false;
  if (!m->on) return 0;
  m->endGroupForUndo();
  m->close();
  return m->takeBack(-1, markFound);
}

const std::vector<std::string>& KvDbUndoController::record() const { return m->record; }
void KvDbUndoController::addRecord(const std::string& what) { m->record.push_back(what); }

void KvDbUndoController::objectWillChange(KvDbObject* obj) {
  if (obj && m->recording()) m->take(obj, -1);
}

void KvDbUndoController::objectErasedChanged(KvDbObject* obj, bool erased) {
  if (obj && m->recording()) m->take(obj, erased ? 0 : 1);
}

void KvDbUndoController::objectAppended(KvDbObject* obj) {
  KvDbStub* st = obj ? obj->stub() : nullptr;
  if (!st || !m->recording()) return;
  Step& s = m->current();
  // A stub is added once: it has no object before, nor one that undo took back.
  if (!s.added.add(st) && !s.touched.insert(st)) return;
  // Right after the run the step added last: the run grows.
  if (!s.entries.empty() && s.entries.back().kind == Entry::kAppend && s.entries.back().count < UINT32_MAX &&
      s.entries.back().runEnd() == reinterpret_cast<uintptr_t>(st)) {
    ++s.entries.back().count;
    return;
  }
  Entry e;
  e.kind = Entry::kAppend;
  e.stub = st;
  s.entries.push_back(std::move(e));
}

void KvDbUndoController::headerWillChange(const char* name) {
  if (!name || !m->recording()) return;
  Step& s = m->current();
  for (const Entry& e : s.entries)
    if (e.kind == Entry::kHeader && kvhostNameEq(e.was->name.c_str(), name)) return;
  Entry e;
  e.kind = Entry::kHeader;
  e.was = std::make_unique<Taken>();
  e.was->name = name;
  if (const resbuf* now = m->db->headerVar(name)) {
    e.was->value.reset(kvutCopyChain(now));
    if (!e.was->value) return;  // out of memory: the variable cannot be put back
  }
  s.entries.push_back(std::move(e));
}
