// Deep cloning inside a database: copies with what they own, the id mapping, the translation of
// references, and the editor's notifications through the notifier it installs.
#include "korvane/db/kvdb_clone.h"

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_internal.h"

namespace {

KvDbDeepCloneNotifier* g_notifier = nullptr;

// The notifier's calls; nothing it does may end the clone by an exception.
template <class F>
void tell(F&& call) {
  if (!g_notifier) return;
  try {
    call(*g_notifier);
  } catch (...) {
  }
}

// Opens for write whatever the layer of an entity: a clone is the database's own work.
class WriteOpen {
 public:
  explicit WriteOpen(KvDbObjectId id) { m_status = kvdbOpenKvDbObject(m_obj, id, KvDb::kForWrite, true); }
  ~WriteOpen() {
    if (m_obj) m_obj->close();
  }
  WriteOpen(const WriteOpen&) = delete;
  WriteOpen& operator=(const WriteOpen&) = delete;
  KvDbObject* get() const { return m_obj; }
  Kv::ErrorStatus status() const { return m_status; }

 private:
  KvDbObject* m_obj = nullptr;
  Kv::ErrorStatus m_status = Kv::eNullObjectId;
};

bool isOwnerReference(int code) { return code >= 350 && code <= 369; }

class Cloner {
 public:
  Cloner(KvDbDatabase* db, KvDbIdMapping& map) : m_db(db), m_map(map) {}

  // Copies src with what it owns under owner: a primary copy goes into a block or a
  // dictionary (under a generated key), an entry into its dictionary under key, anything else
  // is owned plainly. copyId receives the new id (null when src was skipped: an erased object
  // that is not primary).
  Kv::ErrorStatus cloneTree(KvDbObjectId src, KvDbObjectId owner, bool primary, const std::string* key,
                            KvDbObjectId& copyId) {
    copyId = KvDbObjectId();
    KvDbIdPair known(src, KvDbObjectId(), false);
    if (m_map.compute(known) && known.isCloned()) {
      copyId = known.value();
      return Kv::eOk;
    }
    if (!src.isResident() || src.database() != m_db) return primary ? Kv::eWrongDatabase : Kv::eOk;
    // Ownership this deep is no drawing's: refused rather than exhausting the stack.
    if (m_depth >= kMaxDepth) return Kv::eInvalidInput;
    struct Deeper {
      int& d;
      explicit Deeper(int& depth) : d(depth) { ++d; }
      ~Deeper() { --d; }
    } deeper(m_depth);
    if (src.isErased()) return primary ? Kv::eWasErased : Kv::eOk;
    KvDbObject* source = src.stub()->obj;
    KvDbObject* copy = source->cloneObject();
    if (!copy) return Kv::eOutOfMemory;
    KvDbObjectId id;
    Kv::ErrorStatus es = add(copy, owner, primary, key, id);
    if (es != Kv::eOk) {
      delete copy;
      return es;
    }
    copy->close();
    m_made.push_back(id);
    m_map.assign(KvDbIdPair(src, id, true, primary, true));
    copyId = id;
    return cloneOwned(source, id);
  }

  // Translates the references of every copy through the mapping.
  Kv::ErrorStatus translate() {
    for (const KvDbObjectId& id : m_made) {
      WriteOpen w(id);
      if (!w.get()) return w.status();
      KvDbObject* obj = w.get();
      for (KvDbFieldList* list : {&obj->fieldsForWrite(), &obj->tailFieldsForWrite()})
        for (KvDbField& f : *list)
          if (!f.id.isNull()) f.id = mapped(f.id);
      std::vector<KvDbObjectId> reactors = obj->persistentReactors();
      for (const KvDbObjectId& r : reactors) {
        KvDbObjectId to = mapped(r);
        if (to == r) continue;
        obj->removePersistentReactor(r);
        obj->addPersistentReactor(to);
      }
      KvDbFieldList xdata = obj->xDataFields();
      bool changed = false;
      for (KvDbField& f : xdata) {
        if (f.code != 1005) continue;
        KvDbObjectId ref = m_db->getIdForHandle(KvDbHandle(f.text.c_str()));
        KvDbObjectId to = mapped(ref);
        if (to == ref) continue;
        f.text = to.handle().text();
        changed = true;
      }
      if (changed) obj->setXDataFields(std::move(xdata));
    }
    return Kv::eOk;
  }

  // Takes back what a failed clone made.
  void eraseCopies() {
    for (const KvDbObjectId& id : m_made) {
      WriteOpen w(id);
      if (w.get() && !w.get()->isErased()) w.get()->erase(true);
    }
  }

 private:
  KvDbObjectId mapped(KvDbObjectId id) const {
    KvDbIdPair p(id, KvDbObjectId(), false);
    return m_map.compute(p) && p.isCloned() ? p.value() : id;
  }

  // Puts the new copy under its owner; it stays open for write.
  Kv::ErrorStatus add(KvDbObject* copy, KvDbObjectId owner, bool primary, const std::string* key, KvDbObjectId& id) {
    KvDbObject* ownerObj = owner.isResident() ? owner.stub()->obj : nullptr;
    if (!primary && !key) return m_db->addKvDbObject(id, copy, owner);
    if (auto* btr = KvDbBlockTableRecord::cast(primary ? ownerObj : nullptr)) {
      auto* ent = KvDbEntity::cast(copy);
      if (!ent) return Kv::eWrongObjectType;
      WriteOpen w(owner);
      if (!w.get()) return w.status();
      return btr->appendKvDbEntity(id, ent);
    }
    if (auto* dict = KvDbDictionary::cast(ownerObj)) {
      WriteOpen w(owner);
      if (!w.get()) return w.status();
      std::string k = key ? *key : generatedKey(dict);
      return dict->setAt(k.c_str(), copy, id);
    }
    return m_db->addKvDbObject(id, copy, owner);
  }

  // The first "*A<n>" the dictionary does not hold.
  static std::string generatedKey(const KvDbDictionary* dict) {
    for (unsigned n = 1;; ++n) {
      std::string k = "*A" + std::to_string(n);
      bool taken = false;
      for (const auto& e : dict->entries()) taken = taken || kvhostNameEq(e.first.c_str(), k.c_str());
      if (!taken) return k;
    }
  }

  Kv::ErrorStatus cloneOwned(const KvDbObject* source, KvDbObjectId id) {
    KvDbObjectId newId;
    // The extension dictionary.
    if (KvDbObjectId xd = source->extensionDictionary(); !xd.isNull() && !xd.isErased()) {
      if (Kv::ErrorStatus es = cloneTree(xd, id, false, nullptr, newId)) return es;
      WriteOpen w(id);
      if (!w.get()) return w.status();
      w.get()->setExtensionDictionaryId(newId);
    }
    // The entries of a dictionary: the copy starts without them, then takes each copied entry.
    if (const auto* dict = KvDbDictionary::cast(source)) {
      std::vector<std::pair<std::string, KvDbObjectId>> entries = dict->entries();
      {
        WriteOpen w(id);
        auto* copy = KvDbDictionary::cast(w.get());
        if (!copy) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
        for (const auto& e : entries) copy->remove(e.first.c_str());
      }
      for (const auto& e : entries)
        if (Kv::ErrorStatus es = cloneTree(e.second, id, false, &e.first, newId)) return es;
    }
    // The sub-entities and the sequence end of a complex entity.
    if (const auto* ent = KvDbEntity::cast(source)) {
      std::vector<KvDbObjectId> subs;
      for (const KvDbObjectId& s : ent->subEntityIds()) {
        if (Kv::ErrorStatus es = cloneTree(s, id, false, nullptr, newId)) return es;
        if (!newId.isNull()) subs.push_back(newId);
      }
      KvDbObjectId seqEnd;
      if (!ent->seqEndId().isNull())
        if (Kv::ErrorStatus es = cloneTree(ent->seqEndId(), id, false, nullptr, seqEnd)) return es;
      WriteOpen w(id);
      auto* copy = KvDbEntity::cast(w.get());
      if (!copy) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
      copy->setSubEntities(std::move(subs), seqEnd);
    }
    // Objects the source owns through its groups.
    for (const KvDbFieldList* list : {&source->fields(), &source->tailFields()})
      for (const KvDbField& f : *list)
        if (isOwnerReference(f.code) && f.id.isResident() && f.id.stub()->owner == source->objectId())
          if (Kv::ErrorStatus es = cloneTree(f.id, id, false, nullptr, newId)) return es;
    return Kv::eOk;
  }

  static constexpr int kMaxDepth = 512;
  KvDbDatabase* m_db;
  KvDbIdMapping& m_map;
  std::vector<KvDbObjectId> m_made;
  int m_depth = 0;
};

}  // namespace

bool KvDbObjectIdArray::contains(const KvDbObjectId& id) const {
  for (const KvDbObjectId& x : *this)
    if (x == id) return true;
  return false;
}

long KvDbIdMapping::find(KvDbObjectId key) const {
  for (size_t i = 0; i < m_pairs.size(); ++i)
    if (m_pairs[i].key() == key) return static_cast<long>(i);
  return -1;
}

void KvDbIdMapping::assign(const KvDbIdPair& pair) {
  long i = find(pair.key());
  if (i >= 0) m_pairs[static_cast<size_t>(i)] = pair;
  else m_pairs.push_back(pair);
}

bool KvDbIdMapping::compute(KvDbIdPair& pair) const {
  long i = find(pair.key());
  if (i < 0) return false;
  pair = m_pairs[static_cast<size_t>(i)];
  return true;
}

bool KvDbIdMapping::change(const KvDbIdPair& pair) {
  long i = find(pair.key());
  if (i < 0) return false;
  m_pairs[static_cast<size_t>(i)] = pair;
  return true;
}

bool KvDbIdMapping::del(KvDbObjectId key) {
  long i = find(key);
  if (i < 0) return false;
  m_pairs.erase(m_pairs.begin() + i);
  return true;
}

bool KvDbIdMappingIter::getMap(KvDbIdPair& pair) const {
  if (done()) return false;
  pair = m_map.pairs()[m_pos];
  return true;
}

KvDbDeepCloneNotifier* kvdbSetDeepCloneNotifier(KvDbDeepCloneNotifier* notifier) {
  KvDbDeepCloneNotifier* old = g_notifier;
  g_notifier = notifier;
  return old;
}

Kv::ErrorStatus KvDbDatabase::deepCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                               KvDb::DuplicateRecordCloning drc) {
  try {
    if (!owner.isResident() || owner.database() != this || owner.isErased()) return Kv::eInvalidInput;
    if (idMap.destDb() && idMap.destDb() != this) return Kv::eWrongDatabase;
    for (const KvDbObjectId& id : ids) {
      if (id.isNull()) return Kv::eNullObjectId;
      if (!id.isResident() || id.database() != this) return Kv::eWrongDatabase;
    }
    idMap.setDestDb(this);
    idMap.setOrigDb(this);
    idMap.setDeepCloneContext(KvDb::kDcObjects);
    idMap.setDuplicateRecordCloning(drc);
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepClone(this, idMap); });
    bool override = lockedLayerOverride();
    setLockedLayerOverride(true);
    Cloner cloner(this, idMap);
    Kv::ErrorStatus es = Kv::eOk;
    for (const KvDbObjectId& id : ids) {
      KvDbObjectId copy;
      es = cloner.cloneTree(id, owner, true, nullptr, copy);
      if (es != Kv::eOk) break;
    }
    if (es == Kv::eOk) {
      int status = Kv::eOk;
      tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepCloneXlation(idMap, &status); });
      es = status != Kv::eOk ? static_cast<Kv::ErrorStatus>(status) : cloner.translate();
    }
    if (es != Kv::eOk) cloner.eraseCopies();
    setLockedLayerOverride(override);
    if (es != Kv::eOk) {
      tell([&](KvDbDeepCloneNotifier& n) { n.abortDeepClone(idMap); });
      return es;
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.endDeepClone(idMap); });
    return Kv::eOk;
  } catch (...) {
    return Kv::eOutOfMemory;
  }
}
