// The drawing settings store: accessors of settings objects, the per-document caches, the
// settings utility service "KNVSETTINGSUSVC" and the reactors that make the caches and carry
// the settings along when objects are written out to a new drawing.
#include "korvm/app/settings_service.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/settings_internal.h"
#include "korvm/app/settings_object.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/small_services.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_output.h"
#include "siblings/knvutil15/knvutil15.h"
#include "win/kvwin_system.h"

namespace {

MvMsgMap s_messages(__FILE__, "mvlprese");
MvMsgMapDefEntry s_olderSettings(451, "\nThe drawing settings were saved for %s in an older format; they start anew.");

const char kSettingsKey[] = "KvNvSettings";

bool scriptRunning() {
  resbuf rb{};
  return kvedGetVar("CMDACTIVE", &rb) == RTNORM && (rb.resval.i16 & (0x4 | 0x20)) != 0;
}

// The database of the current document (the current drawing); null without documents.
KvDbDatabase* currentDatabase() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? doc->database() : nullptr;
}

// The entry of a name in a dictionary, erased entries included (an object undo took back
// with its keep flag is still there, erased); null when there is none.
KvDbObjectId entryOf(const KvDbDictionary* dict, const char* name) {
  KvDbObjectId found;
  for (const auto& [key, id] : dict->entries()) {
    if (strcasecmp(key.c_str(), name) != 0) continue;
    if (!id.isErased()) return id;
    if (found.isNull()) found = id;
  }
  return found;
}

// Un-erases the erased owners of an object, up the owner chain.
void uneraseOwners(KvDbObjectId id) {
  KvDbObjectId owner = id.isValid() ? id.stub()->owner : KvDbObjectId();
  for (int depth = 0; depth < 64 && owner.isResident(); ++depth) {
    KvDbObjectId next = owner.stub()->owner;
    if (owner.isErased()) {
      KvDbObject* o = nullptr;
      if (kvdbOpenKvDbObject(o, owner, KvDb::kForWrite, true) == Kv::eOk) {
        o->erase(false);
        o->close();
      }
    }
    owner = next;
  }
}

// Un-erases an erased object and its owners; whether it can be opened now.
bool unerase(KvDbObjectId id) {
  KvDbObject* o = nullptr;
  Kv::ErrorStatus es = kvdbOpenKvDbObject(o, id, KvDb::kForRead);
  if (es == Kv::eOk) {
    o->close();
    return true;
  }
  if (es != Kv::eWasErased || kvdbOpenKvDbObject(o, id, KvDb::kForWrite, true) != Kv::eOk) return false;
  o->erase(false);
  o->close();
  uneraseOwners(id);
  return true;
}

// Whether an owner of the object is erased (the object then counts as erased too).
bool effectivelyErased(KvDbObjectId id) {
  KvDbObjectId owner = id.isValid() ? id.stub()->owner : KvDbObjectId();
  for (int depth = 0; depth < 64 && owner.isValid(); ++depth) {
    if (owner.isErased()) return true;
    owner = owner.stub()->owner;
  }
  return false;
}

bool isProxy(const KvDbObject* obj) { return obj->isKindOf(KvDbGenericObject::desc()); }

// A new settings object; none before the module's classes are registered: the host would file
// it as a plain object, which cannot be saved, and the whole drawing could not be saved with it.
KnvSettingsObj* newSettingsObject(const char* name, bool keep) {
  return KnvSettingsObj::desc() ? new (std::nothrow) KnvSettingsObj(name, keep) : nullptr;
}

void reportModuleMissing() {
  mvl_prompt("\nKorvM was not installed properly.\nDemand load of KorvM corrupted.\nKorvM can not work.\n");
}

}  // namespace

namespace mvlcfgutilsvc {

using mvlAssocMap::MvlStricmp;

// ---------------------------------------------------------------------------------------------
// Accessors

class KvNvSettingsIteratorI : public KvNvSettingsIterator {
 public:
  explicit KvNvSettingsIteratorI(const DwgSettingsMap* map) : m_map(map) { start(); }
  bool done() const override { return !m_map || m_it == m_map->entries().end(); }
  void next() override {
    if (!done()) ++m_it;
  }
  void start() override {
    if (m_map) m_it = m_map->entries().begin();
  }
  const char* name() const override { return done() ? nullptr : m_it->first.c_str(); }
  int32_t type() const override { return done() ? 0 : m_it->second.value->type(); }
  bool getId(KvDbObjectId& v) const override { return !done() && (m_it->second.value->getId(v), true); }
  bool getDouble(double& v) const override { return !done() && (m_it->second.value->getDouble(v), true); }
  bool getLong(int32_t& v) const override { return !done() && (m_it->second.value->getLong(v), true); }
  bool getShort(int16_t& v) const override { return !done() && (m_it->second.value->getShort(v), true); }
  bool getBool(bool& v) const override { return !done() && (m_it->second.value->getBool(v), true); }
  bool getString(const char*& v) const override { return !done() && (m_it->second.value->getString(v), true); }

 private:
  const DwgSettingsMap* m_map;
  DwgSettingsMap::Entries::const_iterator m_it;
};

class KvNvSettingsI : public KvNvSettings {
 public:
  // An accessor of the object of the id: it opens the object for read to take its map.
  explicit KvNvSettingsI(KvDbObjectId id) : m_id(id) {
    if (KnvSettingsObj* s = openObject(KvDb::kForRead)) {
      s->close();
      m_valid = true;
    }
  }
  // An accessor that holds the object open for write.
  KvNvSettingsI(KnvSettingsObj* open, KvDbObjectId id) : m_id(id), m_open(open), m_held(open != nullptr) {
    if (open) {
      m_map = open->settingsMap();
      m_name = open->name();
      m_valid = true;
    }
  }
  ~KvNvSettingsI() override { close(); }

  bool valid() const { return m_valid; }
  KvDbObjectId id() const { return m_id; }
  const DwgSettingsMap* map() const { return m_map; }
  // The name the object has (its key in the settings dictionary).
  const char* objectName() const { return m_name.c_str(); }

  bool openForWrite() override {
    if (m_held) return false;
    m_open = openObject(KvDb::kForWrite);
    m_held = m_open != nullptr;
    return m_held;
  }
  void close() override {
    if (m_held && m_open) m_open->close();
    m_held = false;
    m_open = nullptr;
  }
  bool setId(const char* n, KvDbObjectId v) override {
    return change([&](DwgSettingsMap& m) { return m.setId(n, v, false); });
  }
  bool setDouble(const char* n, double v) override {
    return change([&](DwgSettingsMap& m) { return m.setDouble(n, v, false); });
  }
  bool setLong(const char* n, int32_t v) override {
    return change([&](DwgSettingsMap& m) { return m.setLong(n, v, false); });
  }
  bool setShort(const char* n, int16_t v) override {
    return change([&](DwgSettingsMap& m) { return m.setShort(n, v, false); });
  }
  bool setBool(const char* n, bool v) override {
    return change([&](DwgSettingsMap& m) { return m.setBool(n, v, false); });
  }
  bool setString(const char* n, const char* v) override {
    return change([&](DwgSettingsMap& m) { return m.setString(n, v, false); });
  }
  bool getId(const char* n, KvDbObjectId& v) const override { return m_map && m_map->getId(n, v); }
  bool getDouble(const char* n, double& v) const override { return m_map && m_map->getDouble(n, v); }
  bool getLong(const char* n, int32_t& v) const override { return m_map && m_map->getLong(n, v); }
  bool getShort(const char* n, int16_t& v) const override { return m_map && m_map->getShort(n, v); }
  bool getBool(const char* n, bool& v) const override { return m_map && m_map->getBool(n, v); }
  bool getString(const char* n, const char*& v) const override { return m_map && m_map->getString(n, v); }
  int32_t typeOf(const char* n) const override { return m_map ? m_map->typeOf(n) : 0; }
  KvNvSettingsIterator* newIterator() const override { return new (std::nothrow) KvNvSettingsIteratorI(m_map); }

  // Takes the names and values of another map (the import of a settings object).
  bool assignFrom(const DwgSettingsMap& other) {
    return change([&](DwgSettingsMap& m) {
      m.assignFrom(other);
      return true;
    });
  }

 private:
  // Opens the object (erased ones and erased owners are un-erased first); the object open, or
  // null. An object that is not a settings object fails the open; one that is a proxy means
  // the object's class is missing, which is said.
  KnvSettingsObj* openObject(KvDb::OpenMode mode) {
    KvDbObject* obj = nullptr;
    Kv::ErrorStatus es = kvdbOpenKvDbObject(obj, m_id, mode);
    if (es == Kv::eWasErased && unerase(m_id)) es = kvdbOpenKvDbObject(obj, m_id, mode);
    if (es != Kv::eOk) return nullptr;
    if (effectivelyErased(m_id)) uneraseOwners(m_id);
    KnvSettingsObj* s = KnvSettingsObj::cast(obj);
    if (!s) {
      bool proxy = isProxy(obj);
      obj->close();
      if (proxy) reportModuleMissing();
      return nullptr;
    }
    m_map = s->settingsMap();
    m_name = s->name();
    return s;
  }

  template <class F>
  bool change(F&& f) {
    if (m_held) return f(*m_open->settingsMap());
    KnvSettingsObj* s = openObject(KvDb::kForWrite);
    if (!s) return false;
    bool ok = f(*s->settingsMap());
    s->close();
    return ok;
  }

  KvDbObjectId m_id;
  DwgSettingsMap* m_map = nullptr;
  std::string m_name;
  KnvSettingsObj* m_open = nullptr;
  bool m_held = false;
  bool m_valid = false;
};

// ---------------------------------------------------------------------------------------------
// Per-document record

struct DocRecord {
  // The current drawing's accessors by name.
  std::map<std::string, std::unique_ptr<KvNvSettingsI>, MvlStricmp> own;
  // Accessors of other drawings' settings objects (a name may be asked of several drawings).
  struct Other {
    const KvDbDatabase* db;
    std::string name;
    std::unique_ptr<KvNvSettingsI> accessor;
  };
  std::vector<Other> other;
  // The drawing's settings dictionary, once opened.
  KvDbObjectId dictionary;
};

DocRecord* g_current = nullptr;  // bound to the dispatcher's slot
int g_slot = -1;

// ---------------------------------------------------------------------------------------------
// The service

class KvNvSettingsObjectIteratorI : public KvNvSettingsObjectIterator {
 public:
  explicit KvNvSettingsObjectIteratorI(DocRecord* rec) : m_rec(rec) {
    if (rec) m_it = rec->own.begin();
  }
  bool done() const override { return !m_rec || m_it == m_rec->own.end(); }
  void next() override {
    if (!done()) ++m_it;
  }
  const char* name() const override { return done() ? nullptr : m_it->second->objectName(); }
  KvNvSettings* settings() const override { return done() ? nullptr : m_it->second.get(); }

 private:
  DocRecord* m_rec;
  std::map<std::string, std::unique_ptr<KvNvSettingsI>, MvlStricmp>::iterator m_it;
};

class KvNvSettingsUtilityI : public KvNvSettingsUtility, public KvRxService {
 public:
  KvNvSettings* settingsOf(KvDbDatabase* db, const char* name, bool copyIntoCurrent) override;
  KvNvSettings* settings(const char* name, bool import, bool replace) override;
  KvNvSettings* createSettings(const char* name, bool forWrite, bool keep) override;
  bool removeAllSettings(KvDbDatabase* db) override;
  bool removeSettings(KvDbDatabase* db, const char* name) override;
  KvNvSettingsObjectIterator* newIterator() override;

  DocRecord* currentRecord();
  void documentCreated(KvApDocument* doc);
  void documentToBeDestroyed(KvApDocument* doc);
  // Forgets the current drawing's dictionary and accessors (its dictionary went).
  void forgetCurrent(KvDbDatabase* db);

 private:
  KvDbDictionary* openDictionary(KvDb::OpenMode mode, KvDbDatabase* db);
  KvDbObjectId resolveEntry(KvDbDictionary*& dict, const char* name, bool current);
  KvDbObjectId find(const char* name, bool create, KvDbDatabase* db, bool keep);
  KnvSettingsObj* openForWrite(const char* name, bool create, bool keep, KvDbObjectId& id);
  KvNvSettingsI* accessor(const char* name, bool create, bool forWrite, bool keep);
  KvDbObjectId import(KvDbDatabase* source, const char* name, bool replace);
};

KvNvSettingsUtilityI& service() {
  static KvNvSettingsUtilityI s;
  return s;
}

DocRecord* KvNvSettingsUtilityI::currentRecord() {
  if (!g_current)
    if (KvApDocument* doc = kvDocManagerPtr()->curDocument()) documentCreated(doc);
  return g_current;
}

void KvNvSettingsUtilityI::documentCreated(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get_c();
  if (!disp || g_slot < 0 || !doc) return;
  auto* rec = static_cast<DocRecord*>(disp->getDocValue(g_slot, doc));
  if (!rec) {
    rec = new (std::nothrow) DocRecord;
    if (!rec) return;
    // A record the dispatcher cannot keep would be nobody's.
    if (!disp->setDocValue(g_slot, rec, doc)) {
      delete rec;
      return;
    }
  }
  if (doc == kvDocManagerPtr()->curDocument()) g_current = rec;
}

void KvNvSettingsUtilityI::documentToBeDestroyed(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get_c();
  if (!disp || g_slot < 0 || !doc) return;
  auto* rec = static_cast<DocRecord*>(disp->getDocValue(g_slot, doc));
  if (!rec) return;
  disp->setDocValue(g_slot, nullptr, doc);
  if (g_current == rec) g_current = nullptr;
  delete rec;
}

void KvNvSettingsUtilityI::forgetCurrent(KvDbDatabase* db) {
  if (!db || db != currentDatabase() || !g_current) return;
  g_current->dictionary = KvDbObjectId();
  g_current->own.clear();
}

// The settings dictionary of the database, or of the current drawing (db null or the current
// drawing's), open in the mode; for the current drawing made when missing.
KvDbDictionary* KvNvSettingsUtilityI::openDictionary(KvDb::OpenMode mode, KvDbDatabase* db) {
  KvDbDatabase* cur = currentDatabase();
  const bool current = !db || db == cur;
  if (current) db = cur;
  if (!db) return nullptr;
  DocRecord* rec = current ? currentRecord() : nullptr;
  KvDbDictionary* dict = nullptr;
  if (rec && !rec->dictionary.isNull()) {
    Kv::ErrorStatus es = kvdbOpenObject(dict, rec->dictionary, mode);
    if (es == Kv::eOk) return dict;
    if (es == Kv::eWasErased && unerase(rec->dictionary) && kvdbOpenObject(dict, rec->dictionary, mode) == Kv::eOk)
      return dict;
    // The dictionary the record knew is gone (taken back, removed): looked up anew.
    rec->dictionary = KvDbObjectId();
  }
  KvDbDictionary* base = nullptr;
  if (mvl_GetBaseDict(db, &base, KvDb::kForWrite, 0) != 0) return nullptr;
  KvDbObjectId id;
  if (base->getAt(kSettingsKey, id) == Kv::eOk) {
    base->close();
    if (kvdbOpenObject(dict, id, mode) != Kv::eOk) return nullptr;
    if (rec) rec->dictionary = id;
    return dict;
  }
  if (!current) {
    base->close();
    return nullptr;
  }
  auto* made = new (std::nothrow) KvDbDictionary;
  if (!made) {
    base->close();
    return nullptr;
  }
  if (base->setAt(kSettingsKey, made, id) != Kv::eOk) {
    base->close();
    delete made;
    return nullptr;
  }
  base->close();
  if (rec) rec->dictionary = id;
  if (mode != KvDb::kForWrite) made->downgradeOpen();
  return made;
}

// The entry of a name: an extension record left by an older-format save (said once, unless a
// script runs), a proxy or an object that left the drawing does not count; in the current
// drawing it is taken out of the dictionary (and erased, so that it is not saved again).
KvDbObjectId KvNvSettingsUtilityI::resolveEntry(KvDbDictionary*& dict, const char* name, bool current) {
  KvDbObjectId id = entryOf(dict, name);
  if (id.isNull()) return id;
  const KvDbObject* obj = id.isResident() ? id.stub()->obj : nullptr;
  const auto* record = obj ? KvDbXrecord::cast(obj) : nullptr;
  if (record && !scriptRunning()) {
    std::string product;
    KvRbChain chain(record->rbChain());
    for (const resbuf* rb = chain.get(); rb && rb->next; rb = rb->next)
      if (rb->restype == 1 && rb->resval.str && std::strcmp(rb->resval.str, "PRODUCT") == 0 &&
          rb->next->restype == 2 && rb->next->resval.str) {
        product = rb->next->resval.str;
        break;
      }
    std::string text = mvl_res_fill(s_olderSettings.displayText() ? s_olderSettings.displayText() : "", product);
    resbuf dia{};
    if (kvedGetVar("CMDDIA", &dia) == RTNORM && dia.resval.i16 == 1)
      mvl_prompt((text + "\n").c_str());
    else
      MessageBoxA(nullptr, text.c_str(), "KorvM", MB_OK | MB_ICONEXCLAMATION);
  }
  if (!record && obj && !isProxy(obj)) return id;
  if (!current) return KvDbObjectId();
  if (dict->upgradeOpen() == Kv::eOk) {
    std::string key;
    if (dict->nameAt(id, key)) dict->remove(key.c_str());
    KvDbObject* gone = nullptr;
    if (id.isResident() && kvdbOpenKvDbObject(gone, id, KvDb::kForWrite, true) == Kv::eOk) {
      if (!gone->isErased()) gone->erase(true);
      gone->close();
    }
  }
  return entryOf(dict, name);
}

KvDbObjectId KvNvSettingsUtilityI::find(const char* name, bool create, KvDbDatabase* db, bool keep) {
  if (!name || !*name) return KvDbObjectId();
  KvDbDatabase* cur = currentDatabase();
  const bool current = !db || db == cur;
  KvDbDictionary* dict = openDictionary(create ? KvDb::kForWrite : KvDb::kForRead, db);
  if (!dict) return KvDbObjectId();
  KvDbObjectId id = resolveEntry(dict, name, current);
  if (id.isNull() && create && dict->upgradeOpen() == Kv::eOk) {
    KnvSettingsObj* made = newSettingsObject(name, keep);
    if (made) {
      if (dict->setAt(name, made, id) == Kv::eOk) {
        made->close();
      } else {
        delete made;
        id = KvDbObjectId();
      }
    }
  }
  dict->close();
  return id;
}

KnvSettingsObj* KvNvSettingsUtilityI::openForWrite(const char* name, bool create, bool keep, KvDbObjectId& id) {
  id = KvDbObjectId();
  if (!name || !*name) return nullptr;
  KvDbDictionary* dict = openDictionary(KvDb::kForWrite, nullptr);
  if (!dict) return nullptr;
  id = resolveEntry(dict, name, true);
  KnvSettingsObj* found = nullptr;
  if (!id.isNull()) {
    KvDbObject* obj = nullptr;
    if (id.isErased()) unerase(id);
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite) == Kv::eOk) {
      found = KnvSettingsObj::cast(obj);
      if (!found) obj->close();
    }
    if (!found) id = KvDbObjectId();
  } else if (create) {
    KnvSettingsObj* made = newSettingsObject(name, keep);
    if (made && dict->setAt(name, made, id) == Kv::eOk) {
      found = made;  // stays open for write
    } else {
      delete made;
      id = KvDbObjectId();
    }
  }
  dict->close();
  return found;
}

KvNvSettingsI* KvNvSettingsUtilityI::accessor(const char* name, bool create, bool forWrite, bool keep) {
  if (!name || !*name) return nullptr;
  DocRecord* rec = currentRecord();
  if (!rec) return nullptr;
  auto it = rec->own.find(name);
  if (it != rec->own.end() && it->second->id().isErased()) {
    rec->own.erase(it);
    it = rec->own.end();
  }
  if (it != rec->own.end()) {
    if (forWrite) it->second->openForWrite();
    return it->second.get();
  }
  std::unique_ptr<KvNvSettingsI> made;
  if (forWrite) {
    KvDbObjectId id;
    KnvSettingsObj* open = openForWrite(name, create, keep, id);
    made.reset(new (std::nothrow) KvNvSettingsI(open, id));
    if (!made && open) open->close();
  } else {
    KvDbObjectId id = find(name, create, nullptr, keep);
    if (!id.isNull()) made.reset(new (std::nothrow) KvNvSettingsI(id));
  }
  if (!made || !made->valid()) return nullptr;
  KvNvSettingsI* answer = made.get();
  rec->own[name] = std::move(made);
  return answer;
}

// Copies the settings object of a name from another drawing into the current one; the copy's
// id, null when there was nothing to copy.
KvDbObjectId KvNvSettingsUtilityI::import(KvDbDatabase* source, const char* name, bool replace) {
  KvDbDatabase* cur = currentDatabase();
  if (!source || !cur || source == cur) return KvDbObjectId();
  KvDbObjectId id = find(name, false, source, false);
  if (id.isNull()) return id;
  // The current drawing's dictionary is made first, so that the copy lands in it.
  KvDbDictionary* dict = openDictionary(KvDb::kForRead, nullptr);
  if (!dict) return KvDbObjectId();
  KvDbObjectId dictId = dict->objectId();
  dict->close();
  KvDbIdMapping map;
  map.assign(KvDbIdPair(id.stub()->owner, dictId, false, false, true));
  KvDbObjectIdArray ids;
  ids.append(id);
  if (source->wblockCloneObjects(ids, dictId, map, replace ? KvDb::kDrcReplace : KvDb::kDrcIgnore) != Kv::eOk)
    return KvDbObjectId();
  KvDbIdPair pair(id, KvDbObjectId(), false);
  if (!map.compute(pair) || !pair.isCloned() || pair.value().isNull()) return KvDbObjectId();
  KvDbObjectId clone = pair.value();
  if (kvdbOpenObject(dict, dictId, KvDb::kForWrite) != Kv::eOk) return clone;
  std::string cloneKey;
  dict->nameAt(clone, cloneKey);
  if (dict->has(name)) {
    // The current drawing has the object: it takes the copy's values, the copy goes.
    bool removed = dict->remove(cloneKey.c_str()) == Kv::eOk;
    dict->close();
    if (removed) {
      KvDbObject* copy = nullptr;
      if (kvdbOpenKvDbObject(copy, clone, KvDb::kForWrite) == Kv::eOk) {
        if (auto* s = KnvSettingsObj::cast(copy))
          if (KvNvSettingsI* acc = accessor(name, false, false, false)) acc->assignFrom(*s->settingsMap());
        copy->erase(true);
        copy->close();
      }
    }
    return clone;
  }
  dict->setName(cloneKey.c_str(), name);
  dict->close();
  return clone;
}

KvNvSettings* KvNvSettingsUtilityI::settingsOf(KvDbDatabase* db, const char* name, bool copyIntoCurrent) {
  try {
    if (!db || !name || !*name) return nullptr;
    if (copyIntoCurrent) {
      if (import(db, name, true).isNull()) return nullptr;
      return accessor(name, false, false, false);
    }
    DocRecord* rec = currentRecord();
    if (!rec) return nullptr;
    for (const DocRecord::Other& o : rec->other)
      if (o.db == db && strcasecmp(o.name.c_str(), name) == 0) return o.accessor.get();
    KvDbObjectId id = find(name, false, db, false);
    if (id.isNull()) return nullptr;
    auto made = std::make_unique<KvNvSettingsI>(id);
    if (!made->valid()) return nullptr;
    KvNvSettingsI* answer = made.get();
    rec->other.push_back({db, name, std::move(made)});
    return answer;
  } catch (...) {
    return nullptr;
  }
}

KvNvSettings* KvNvSettingsUtilityI::settings(const char* name, bool import, bool replace) {
  try {
    KvNvSettings* found = accessor(name, false, false, false);
    if (found || !import) return found;
    auto* cfg = static_cast<KnvUtilCfgService*>(mvlCfgSvc());
    KvDbDatabase* source = cfg ? cfg->sourceDatabase() : nullptr;
    if (!source || this->import(source, name, replace).isNull()) return nullptr;
    return accessor(name, false, false, false);
  } catch (...) {
    return nullptr;
  }
}

KvNvSettings* KvNvSettingsUtilityI::createSettings(const char* name, bool forWrite, bool keep) {
  try {
    return accessor(name, true, forWrite, keep);
  } catch (...) {
    return nullptr;
  }
}

bool KvNvSettingsUtilityI::removeAllSettings(KvDbDatabase* db) {
  try {
    KvDbDictionary* base = nullptr;
    if (!db || mvl_GetBaseDict(db, &base, KvDb::kForWrite, 0) != 0) return true;
    KvDbObjectId removed;
    base->remove(kSettingsKey, removed);
    base->close();
    // The dictionary goes with its entry, so that no settings are saved without an owner.
    KvDbObject* dict = nullptr;
    if (removed.isResident() && kvdbOpenKvDbObject(dict, removed, KvDb::kForWrite, true) == Kv::eOk) {
      if (!dict->isErased()) dict->erase(true);
      dict->close();
    }
    forgetCurrent(db);
  } catch (...) {
  }
  return true;
}

bool KvNvSettingsUtilityI::removeSettings(KvDbDatabase* db, const char* name) {
  try {
    KvDbObjectId id = find(name, false, db, false);
    if (id.isNull()) return false;
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite) != Kv::eOk) return false;
    bool erased = obj->erase(true) == Kv::eOk;
    obj->close();
    if (DocRecord* rec = currentRecord(); rec && (!db || db == currentDatabase())) rec->own.erase(name);
    return erased;
  } catch (...) {
    return false;
  }
}

KvNvSettingsObjectIterator* KvNvSettingsUtilityI::newIterator() {
  try {
    DocRecord* rec = currentRecord();
    // Accessors of objects that left the drawing (an undo took them back) go first.
    if (rec)
      for (auto it = rec->own.begin(); it != rec->own.end();)
        it = it->second->id().isErased() || !it->second->id().isResident() ? rec->own.erase(it) : std::next(it);
    if (KvDbDictionary* dict = openDictionary(KvDb::kForRead, nullptr)) {
      std::vector<std::string> names;
      for (const auto& [key, id] : dict->entries()) names.push_back(key);
      dict->close();
      for (const std::string& n : names) accessor(n.c_str(), false, false, false);
    }
    return new KvNvSettingsObjectIteratorI(rec);
  } catch (...) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Reactors and the component

// Makes the per-document record of each new document and drops it when the document goes.
class MvlMDIUSvcReactor final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override { service().documentCreated(doc); }
  void documentToBeDestroyed(KvApDocument* doc) override { service().documentToBeDestroyed(doc); }
};

// The settings travel with objects written out to a new drawing (but for KNVIEWOUT, which
// writes views).
class KnvCfgUSvcReactor final : public MvDispReactor {
 public:
  const char* className() const override { return "KnvCfgUSvcReactor"; }
  void otherWblock(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) override {
    try {
      KvMeDoc* doc = KvMeService::service()->currentDoc();
      const char* command = doc ? doc->currentCommandGlobalName() : nullptr;
      if (command && (std::strcmp(command, "KNVIEWOUT") == 0 || std::strcmp(command, "-KNVIEWOUT") == 0)) return;
      if (!from || !to) return;
      KvDbDictionary* base = nullptr;
      if (mvl_GetBaseDict(from, &base, KvDb::kForRead, 0) != 0) return;
      KvDbDictionary* dict = nullptr;
      Kv::ErrorStatus es = base->getAt(kSettingsKey, dict, KvDb::kForRead);
      base->close();
      if (es != Kv::eOk) return;
      std::vector<KvDbObjectId> entries;
      for (const auto& [key, id] : dict->entries())
        if (!id.isErased()) entries.push_back(id);
      dict->close();
      for (const KvDbObjectId& id : entries) {
        KvDbIdPair known(id, KvDbObjectId(), false);
        if (idMap.compute(known)) continue;
        KvDbObjectIdArray ids;
        ids.append(id);
        from->wblockCloneObjects(ids, to->namedObjectsDictionaryId(), idMap, KvDb::kDrcIgnore, false);
      }
    } catch (...) {
    }
  }
};

MvlMDIUSvcReactor* g_docReactor = nullptr;
KnvCfgUSvcReactor* g_wblockReactor = nullptr;

int32_t mvl_settings_module(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  if (event == kMvlModuleStart && !g_docReactor) {
    g_slot = disp->addValueSlot(KNV_SETTINGS_SERVICE_NAME);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_current));
    g_docReactor = new MvlMDIUSvcReactor;
    disp->addHostReactor(g_docReactor, "MvlMDIUSvcReactor", 3, 0.98);
    g_wblockReactor = new KnvCfgUSvcReactor;
    disp->addReactorCurrent(g_wblockReactor, MvDisp::kQEditor, 0.5);
  } else if (event == kMvlModuleUnload && g_docReactor) {
    disp->removeHostReactor(g_docReactor);
    disp->removeReactor(g_wblockReactor, MvDisp::kQAll);
    delete g_docReactor;
    delete g_wblockReactor;
    g_docReactor = nullptr;
    g_wblockReactor = nullptr;
    // The records of the documents still open go with the component.
    for (KvApDocument* doc : kvDocManagerPtr()->documents()) {
      delete static_cast<DocRecord*>(disp->getDocValue(g_slot, doc));
      disp->setDocValue(g_slot, nullptr, doc);
    }
    disp->unbindCurrentValue(g_slot);
    g_current = nullptr;
    g_slot = -1;  // the slot was the dispatcher's: a new start gets a new one
  }
  return 0;
}

MvlModuleCallback s_settingsModule(mvl_settings_module);

}  // namespace mvlcfgutilsvc

extern "C" KvNvSettingsUtility* mvlCfgUSvc(void) { return &mvlcfgutilsvc::service(); }

void mvl_settings_service_register() {
  if (KvRxDynamicLinker* linker = kvrxDynamicLinker())
    linker->registerService(KNV_SETTINGS_SERVICE_NAME, &mvlcfgutilsvc::service());
}

void mvl_settings_service_unregister() {
  if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->unregisterService(KNV_SETTINGS_SERVICE_NAME);
}

void mvl_settings_object_going(const char* name, const mvlcfgutilsvc::DwgSettingsMap* map) {
  using namespace mvlcfgutilsvc;
  DocRecord* rec = g_current;
  if (!rec || !name) return;
  auto it = rec->own.find(name);
  if (it != rec->own.end() && it->second->map() == map) rec->own.erase(it);
  for (auto o = rec->other.begin(); o != rec->other.end(); ++o)
    if (o->accessor->map() == map) {
      rec->other.erase(o);
      break;
    }
}

void mvl_settings_remove_base_dictionary(KvDbDatabase* db) {
  try {
    KvDbDictionary* nod = nullptr;
    if (!db || kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForWrite) != Kv::eOk) return;
    KvDbObjectId removed;
    Kv::ErrorStatus es = nod->remove("KNV", removed);
    nod->close();
    KvDbObject* base = nullptr;
    if (es == Kv::eOk && removed.isResident() && kvdbOpenKvDbObject(base, removed, KvDb::kForWrite, true) == Kv::eOk) {
      if (!base->isErased()) base->erase(true);
      base->close();
    }
    mvlcfgutilsvc::service().forgetCurrent(db);
  } catch (...) {
  }
}
