// What a sibling module's stand-in keeps of a drawing between calls (title blocks, their
// frames), so that a lookup made for every point does not collect them again each time.
//
// KvSiblingKeep<T> holds one value per drawing, for the space (model or paper) that was current
// when it was kept. The value is dropped when the drawing tells of any change of its objects (a
// database reactor: added, opened for change, changed, erased, taken back or put back), when a
// command starts or ends (the object model's cache of the drawing catches up then, so what it
// answers may change without a change of the drawing; known by the editor's count of command
// notices when a value is asked for, so that commands cost nothing while nothing is kept), and
// when the drawing goes. Nothing is kept between start() and stop() only: a module starts it
// when the host loads it and stops it when the host unloads it.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved_reactors.h"

template <class T>
class KvSiblingKeep {
 public:
  KvSiblingKeep() = default;
  KvSiblingKeep(const KvSiblingKeep&) = delete;
  KvSiblingKeep& operator=(const KvSiblingKeep&) = delete;
  ~KvSiblingKeep() { stop(); }

  void start() { m_started = true; }
  void stop() {
    if (!m_started) return;
    m_drawings.clear();
    m_started = false;
  }

  // The value kept for the working drawing's current space; null when none is.
  T* find() {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!m_started || !db) return nullptr;
    dropIfStale();
    auto it = m_drawings.find(db);
    return it == m_drawings.end() ? nullptr : it->second->value(db->currentSpaceId());
  }
  // Keeps the value for the working drawing's current space (when started and there is a
  // drawing) and answers it: the kept one, or null when it cannot be kept.
  T* keep(T value) {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!m_started || !db) return nullptr;
    dropIfStale();
    auto& slot = m_drawings[db];
    if (!slot) slot = std::make_unique<Drawing>(*this, db);
    return slot->keep(db->currentSpaceId(), std::move(value));
  }

 private:
  class Drawing : public KvDbDatabaseReactor {
   public:
    Drawing(KvSiblingKeep& owner, KvDbDatabase* db) : m_owner(owner), m_db(db) { db->addReactor(this); }
    ~Drawing() override { m_db->removeReactor(this); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    void objectAppended(const KvDbDatabase*, const KvDbObject*) override { drop(); }
    void objectUnAppended(const KvDbDatabase*, const KvDbObject*) override { drop(); }
    void objectReAppended(const KvDbDatabase*, const KvDbObject*) override { drop(); }
    void objectOpenedForModify(const KvDbDatabase*, const KvDbObject*) override { drop(); }
    void objectModified(const KvDbDatabase*, const KvDbObject*) override { drop(); }
    void objectErased(const KvDbDatabase*, const KvDbObject*, bool) override { drop(); }
    // The last thing the watch of a drawing that goes does.
    void goodbye(const KvDbDatabase* db) override { m_owner.m_drawings.erase(db); }

    void drop() { m_value.reset(); }
    T* value(KvDbObjectId space) { return m_value && space == m_space ? m_value.get() : nullptr; }
    T* keep(KvDbObjectId space, T value) {
      m_value = std::make_unique<T>(std::move(value));
      m_space = space;
      m_owner.m_kept = true;
      return m_value.get();
    }

   private:
    KvSiblingKeep& m_owner;
    KvDbDatabase* m_db;
    KvDbObjectId m_space;
    std::unique_ptr<T> m_value;
  };

  // A command started or ended since a value was kept: every drawing's value goes.
  void dropIfStale() {
    const uint64_t notices = kvedEditor()->commandNotices();
    if (notices == m_notices) return;
    m_notices = notices;
    if (!m_kept) return;
    for (auto& d : m_drawings) d.second->drop();
    m_kept = false;
  }

  bool m_started = false;
  bool m_kept = false;  // a value was kept since the drawings' values were last dropped
  uint64_t m_notices = 0;  // the editor's count of command notices when last looked at
  std::map<const KvDbDatabase*, std::unique_ptr<Drawing>> m_drawings;
};
