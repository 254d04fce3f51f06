// The framework's drawing store: the drawing-specific values of each application live in the
// current drawing, in the extension record "CFG_<application>" of the framework's base dictionary
// "MAVREN" (an entry of the named-object dictionary). The record holds the application's name
// (group 1), the text's length in bytes (group 90) and the text itself in binary chunks (310):
// chunks carry every byte unchanged through drawing files, where a text group would have its
// escapes ("\U+...") and line breaks reinterpreted.
//
// Nothing is cached: every call looks the record up again, so that undoing a save's changes or
// reopening the drawing never leaves a stale object behind.
#include <algorithm>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "mavren/cfg/cfg_tree.h"

namespace {

constexpr const char* kBaseDictionary = "MAVREN";
constexpr size_t kChunk = 127;

std::string recordKey(const char* application) { return std::string("CFG_") + application; }

// The framework's base dictionary of db, opened for read; null when the drawing has none.
KvDbDictionary* openBase(KvDbDatabase* db) {
  KvDbDictionary* named = nullptr;
  if (kvdbOpenObject(named, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return nullptr;
  KvDbDictionary* base = nullptr;
  named->getAt(kBaseDictionary, base, KvDb::kForRead);
  named->close();
  return base;
}

// The text a record holds; false when the record is not one of ours or lost bytes.
bool recordText(const KvDbXrecord* record, std::string& text) {
  std::string bytes;
  long length = -1;
  for (const KvDbField& f : record->tailFields()) {
    if (f.code == 90) length = f.integer;
    if (f.code == 310) bytes.append(f.bytes.begin(), f.bytes.end());
  }
  if (length < 0 || static_cast<size_t>(length) != bytes.size()) return false;
  text = std::move(bytes);
  return true;
}

// The record's data for a text: the application, the length, the chunks. Null without memory.
resbuf* recordData(const char* application, const std::string& text) {
  KvRbChain head(kvutBuildList(1, application, 90, static_cast<int32_t>(text.size()), 0));
  if (!head) return nullptr;
  KvRbAppender out(head);
  for (size_t off = 0; off < text.size(); off += kChunk) {
    kv_binary chunk{static_cast<int16_t>(std::min(kChunk, text.size() - off)), const_cast<char*>(text.data() + off)};
    if (!out.append(kvutBuildList(310, &chunk, 0))) return nullptr;
  }
  return head.release();
}

class FrameworkDwgStore : public MvlCfgDwgStore {
 public:
  bool load(const char* application, std::string& text) override {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db || !application) return false;
    KvDbDictionary* base = openBase(db);
    if (!base) return false;
    KvDbXrecord* record = nullptr;
    base->getAt(recordKey(application).c_str(), record, KvDb::kForRead);
    base->close();
    if (!record) return false;
    bool ok = recordText(record, text);
    record->close();
    if (!ok)
      kvhostWrite(("\nThe configuration that the drawing keeps for \"" + std::string(application) +
                   "\" is incomplete; the defaults apply.\n")
                      .c_str());
    return ok;
  }

  bool save(const char* application, const std::string& text) override {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db || !application) return false;
    const std::string key = recordKey(application);
    // An unchanged text is not written again: the drawing stays unmodified.
    std::string old;
    bool had = false;
    if (KvDbDictionary* base = openBase(db)) {
      KvDbXrecord* record = nullptr;
      base->getAt(key.c_str(), record, KvDb::kForRead);
      base->close();
      if (record) {
        had = recordText(record, old);
        record->close();
        if (had && old == text) return true;
        had = true;
      }
    }
    if (text.empty()) return had ? remove(db, key) : true;
    return write(db, application, key, text);
  }

 private:
  // Removes the record (an empty text: the drawing keeps nothing for the application).
  static bool remove(KvDbDatabase* db, const std::string& key) {
    KvDbDictionary* base = openBase(db);
    if (!base) return true;
    KvDbObjectId id;
    Kv::ErrorStatus es = base->upgradeOpen();
    if (es == Kv::eOk) es = base->remove(key.c_str(), id);
    base->close();
    if (es == Kv::eKeyNotFound) return true;
    if (es != Kv::eOk) return false;
    KvDbObject* record = nullptr;
    if (kvdbOpenKvDbObject(record, id, KvDb::kForWrite) == Kv::eOk) {
      record->erase();
      record->close();
    }
    return true;
  }

  static bool write(KvDbDatabase* db, const char* application, const std::string& key, const std::string& text) {
    KvRbChain data(recordData(application, text));
    if (!data) return false;
    KvDbDictionary* base = openBaseForWrite(db);
    bool ok = base && store(base, key, data.get());
    if (base) base->close();
    return ok;
  }

  // The framework's base dictionary of db opened for write, made when the drawing has none; null
  // when it cannot be had (an entry of that name of another kind is left alone).
  static KvDbDictionary* openBaseForWrite(KvDbDatabase* db) {
    KvDbDictionary* named = nullptr;
    if (kvdbOpenObject(named, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return nullptr;
    KvDbDictionary* base = nullptr;
    if (named->getAt(kBaseDictionary, base, KvDb::kForWrite) != Kv::eOk && !named->has(kBaseDictionary)) {
      auto* made = new KvDbDictionary;
      KvDbObjectId id;
      if (named->upgradeOpen() == Kv::eOk && named->setAt(kBaseDictionary, made, id) == Kv::eOk) {
        base = made;  // open for write
      } else {
        discard(made);
      }
    }
    named->close();
    return base;
  }

  // A new object that did not get its entry.
  static void discard(KvDbObject* made) {
    if (made->objectId().isValid()) {
      made->erase();
      made->close();
    } else {
      delete made;
    }
  }

  // Puts the data into the record of key, made when the dictionary has none.
  static bool store(KvDbDictionary* base, const std::string& key, const resbuf* data) {
    KvDbXrecord* record = nullptr;
    if (base->getAt(key.c_str(), record, KvDb::kForWrite) == Kv::eOk) {
      bool ok = record->setFromRbChain(data) == Kv::eOk;
      record->close();
      return ok;
    }
    if (base->has(key.c_str())) return false;  // an entry of another kind: left alone
    auto* made = new KvDbXrecord;
    if (made->setFromRbChain(data) != Kv::eOk) {
      delete made;
      return false;
    }
    KvDbObjectId id;
    if (base->setAt(key.c_str(), made, id) != Kv::eOk) {
      discard(made);
      return false;
    }
    made->close();
    return true;
  }
};

}  // namespace

MvlCfgDwgStore* mvlCfgFrameworkStore() {
  static FrameworkDwgStore* store = new FrameworkDwgStore;  // never destroyed, like the service
  return store;
}
