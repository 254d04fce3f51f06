// Non-graphical objects: dictionaries, extension records, groups, and objects kept as groups.
//
// The named-object dictionary of a drawing holds "KORV_GROUP" (groups) and "KORV_LAYOUT"
// (layouts) from the start; modules add their own entries. A dictionary maps keys (symbol
// names, compared without regard to case, kept in insertion order) to the ids of objects it
// owns (hard owner); erased entries are skipped by lookups and iterators.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_generic.h"
#include "korvane/db/kvdb_object.h"

class KvDbDictionaryIterator;

class KvDbDictionary : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDictionary);
  KvDbDictionary();
  const char* dxfName() const override { return "DICTIONARY"; }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override;

  // Lookup: eKeyNotFound when absent.
  Kv::ErrorStatus getAt(const char* key, KvDbObjectId& id) const;
  template <class T>
  Kv::ErrorStatus getAt(const char* key, T*& obj, KvDb::OpenMode mode) const {
    obj = nullptr;
    KvDbObjectId id;
    Kv::ErrorStatus es = getAt(key, id);
    return es != Kv::eOk ? es : kvdbOpenObject(obj, id, mode);
  }
  // The key of an entry; false when the id is not an entry.
  bool nameAt(KvDbObjectId id, std::string& key) const;
  bool has(const char* key) const;
  bool has(KvDbObjectId id) const;
  uint32_t numEntries() const;
  // Stores an object under a key (the dictionary must be open for write). A new object (not
  // in a database) is added to the dictionary's database with this dictionary as owner; a
  // database-resident object is re-owned. An existing entry of the same key is replaced and its
  // object erased. The key must be a valid symbol name (eInvalidKey).
  Kv::ErrorStatus setAt(const char* key, KvDbObject* obj, KvDbObjectId& id);
  Kv::ErrorStatus setAt(const char* key, KvDbObjectId id);
  // Removes the entry (the object is kept, its owner cleared); eKeyNotFound when absent.
  Kv::ErrorStatus remove(const char* key);
  Kv::ErrorStatus remove(const char* key, KvDbObjectId& removedId);
  Kv::ErrorStatus remove(KvDbObjectId id);
  Kv::ErrorStatus setName(const char* oldKey, const char* newKey);
  KvDbDictionaryIterator* newIterator() const;  // caller deletes; skips erased entries
  // Entries in order, erased ones included.
  const std::vector<std::pair<std::string, KvDbObjectId>>& entries() const { return m_entries; }
  // 281: duplicate record cloning (1 keep existing by default).
  int16_t mergeStyle() const { return m_mergeStyle; }
  void setMergeStyle(int16_t s) { m_mergeStyle = s; }
  // 280: hard owner flag.
  bool isTreatElementsAsHard() const { return m_hardOwner; }
  void setTreatElementsAsHard(bool v) { m_hardOwner = v; }

 private:
  long find(const char* key, bool includeErased) const;
  std::vector<std::pair<std::string, KvDbObjectId>> m_entries;
  int16_t m_mergeStyle = 1;
  bool m_hardOwner = false;
};

class KvDbDictionaryIterator : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDictionaryIterator);
  explicit KvDbDictionaryIterator(std::vector<std::pair<std::string, KvDbObjectId>> entries);
  const char* name() const;
  KvDbObjectId objectId() const;
  template <class T>
  Kv::ErrorStatus getObject(T*& obj, KvDb::OpenMode mode) const { return kvdbOpenObject(obj, objectId(), mode); }
  bool done() const;
  bool next();
  bool setPosition(KvDbObjectId id);

 private:
  void skipErased();
  std::vector<std::pair<std::string, KvDbObjectId>> m_entries;
  size_t m_pos = 0;
};

// Extension record: a free list of groups (any codes below 1000 except 5, 105, -1..-5), kept
// exactly; references (330-369) are kept as ids.
class KvDbXrecord : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbXrecord);
  KvDbXrecord();
  const char* dxfName() const override { return "XRECORD"; }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;
  // A new copy of the data (caller releases); null when empty. The database is accepted for
  // compatibility and not needed.
  Kv::ErrorStatus rbChain(resbuf** chain, KvDbDatabase* db = nullptr) const;
  resbuf* rbChain() const;
  // Replaces the data; groups of codes an extension record cannot hold give eInvalidInput and
  // change nothing.
  Kv::ErrorStatus setFromRbChain(const resbuf* chain, KvDbDatabase* db = nullptr);
  // 280: duplicate record cloning.
  int16_t mergeStyle() const { return m_mergeStyle; }
  void setMergeStyle(int16_t s) { m_mergeStyle = s; }

 private:
  int16_t m_mergeStyle = 1;
};

// An entity group: description 300, 70 unnamed, 71 selectable, member entities 340 in order.
class KvDbGroup : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGroup);
  KvDbGroup();
  explicit KvDbGroup(const char* description, bool selectable = true);
  const char* dxfName() const override { return "GROUP"; }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;
  const char* description() const { return m_description.c_str(); }
  Kv::ErrorStatus setDescription(const char* d);
  bool isSelectable() const { return m_selectable; }
  Kv::ErrorStatus setSelectable(bool s);
  bool isAnonymous() const { return m_anonymous; }
  Kv::ErrorStatus setAnonymous();
  Kv::ErrorStatus append(KvDbObjectId id);  // an id already in the group gives eAlreadyInDb
  Kv::ErrorStatus remove(KvDbObjectId id);   // eKeyNotFound when absent
  Kv::ErrorStatus clear();
  bool has(KvDbObjectId id) const;
  uint32_t numEntities() const;  // erased members not counted
  // Member ids in order (erased members skipped).
  std::vector<KvDbObjectId> allEntityIds() const;
  // The name under which the group is kept in "KORV_GROUP"; empty when none.
  std::string name() const;

 private:
  std::string m_description;
  bool m_selectable = true;
  bool m_anonymous = false;
  std::vector<KvDbObjectId> m_members;
};

// Any other object kind (LAYOUT, PLOTSETTINGS, proxies, unknown classes): its DXF name and its
// groups, kept as read and written back unchanged (see kvdb_generic.h).
class KvDbGenericObject : public KvDbKeptGroups<KvDbObject> {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGenericObject);
  explicit KvDbGenericObject(const char* dxfName = "KORV_PROXY_OBJECT");

 protected:
  const char* schemaName() const override { return "*GENERIC_OBJECT"; }
};

class KvDbProxyObject : public KvDbGenericObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbProxyObject);
  KvDbProxyObject() : KvDbGenericObject("KORV_PROXY_OBJECT") {}
};

// A layout (paper-space sheet or the model tab): 1 name, 70 flags, 71 tab order, 330 its block (after the "KvDbLayout" marker).
class KvDbLayout : public KvDbGenericObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLayout);
  KvDbLayout() : KvDbGenericObject("LAYOUT") {}
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  const char* getLayoutName() const;
  int tabOrder() const;
  KvDbObjectId getBlockTableRecordId() const;
};
