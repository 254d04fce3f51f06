// The object kinds over the entities' extended data, and the handle that resolves them.
#include "korvm/objects/obj_object.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_services.h"
#include "kvme/kvme_sysvar_manager.h"

namespace {

// ---- application names ----

struct AppNames {
  char def[32], lis[32], ent[32], tag[32], ref[32];
  AppNames() {
    mvl_xdata_appidname("MVLODEF", "13", 0, def);
    mvl_xdata_appidname("MVLOLIS", "13", 0, lis);
    mvl_xdata_appidname("MVLOENT", "13", 0, ent);
    mvl_xdata_appidname("MVLOBJ-*-*", "13", 0, tag);
    mvl_xdata_appidname("MVLOREF", "13", 0, ref);
  }
};
const AppNames& names() {
  static const AppNames n;
  return n;
}

// ---- result buffers ----

resbuf* rbText(int code, const char* text) { return kvutBuildList(code, text, 0); }

// The last element of a chain (null for none).
resbuf* chainLast(resbuf* chain) {
  while (chain && chain->next) chain = chain->next;
  return chain;
}

// Puts the element (one) in the place of the one after at, which goes.
void replaceAfter(resbuf* at, resbuf* element) {
  kvutDropRbs(&at->next, at->next->next);
  element->next = at->next;
  at->next = element;
}

bool isText(const resbuf* rb, int code, const char* text) {
  return rb && rb->restype == code && rb->resval.str && std::strcmp(rb->resval.str, text) == 0;
}

// The last entry of the group starting at head (before the next 1001).
resbuf* groupLast(resbuf* head) {
  resbuf* r = head;
  while (r->next && r->next->restype != 1001) r = r->next;
  return r;
}

// The key entry of the group: a 1000 equal to key at bracket depth 1; null when absent.
resbuf* findKey(resbuf* head, const char* key) {
  if (!head) return nullptr;
  int depth = 0;
  for (resbuf* r = head->next; r && r->restype != 1001; r = r->next) {
    if (r->restype == 1002) {
      depth += isText(r, 1002, "{") ? 1 : -1;
    } else if (isText(r, 1000, key)) {
      return depth == 1 ? r : nullptr;
    }
  }
  return nullptr;
}

std::string handleText(KvDbObjectId id) {
  if (id.isNull()) return std::string();
  return id.handle().text();
}

KvDbDatabase* currentDatabase() { return kvdbWorkingDatabase(); }

// Whether the drawing of the id has the application registered; registers it when not.
bool registerApp(KvDbDatabase* db, const char* app) {
  if (!db) return false;
  KvDbRegAppTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForRead) == Kv::eOk) {
    const bool has = table->has(app);
    table->close();
    if (has) return true;
  }
  if (db != currentDatabase()) return false;
  return kvdbRegApp(app) == RTNORM;
}

int errorOfWriteOpen(Kv::ErrorStatus es) {
  return es == Kv::eOnLockedLayer ? KVNV_OBJ_LOCKED_LAYER : KVNV_OBJ_NOT_WRITABLE;
}

bool notAMemberKind(const KvDbEntity* e) {
  const char* n = e->dxfName();
  return !std::strcmp(n, "ATTRIB") || !std::strcmp(n, "VERTEX") || !std::strcmp(n, "BLOCK") ||
         !std::strcmp(n, "ENDBLK") || !std::strcmp(n, "SEQEND");
}

KvKn2dStructApi* structApi() { return mvl_getKn2dStructApi(); }

// Erases the entity when it is not erased; kept for the ends of objects.
int eraseEntity(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  const Kv::ErrorStatus es = kvdbOpenObject(e, id, KvDb::kForWrite, true);
  if (es != Kv::eOk) return es == Kv::eOnLockedLayer ? KVNV_OBJ_LOCKED_LAYER : KVNV_OBJ_NOT_WRITABLE;
  if (!e->isErased()) e->erase();
  e->close();
  return KVNV_OBJ_OK;
}

}  // namespace

const char* kvnvObjDefinitionApp() { return names().def; }
const char* kvnvObjMemberListApp() { return names().lis; }
const char* kvnvObjOwnReferenceApp() { return names().ent; }
const char* kvnvObjTypeTagPattern() { return names().tag; }
const char* kvnvObjBackReferenceApp() { return names().ref; }

bool kvnvObjTypeTagName(const char* owner, const char* type, std::string& out) {
  if (!owner || !type) return false;
  const size_t lo = std::strlen(owner), lt = std::strlen(type);
  if (lo < 3 || lt < 1 || lo + lt > 15) return false;
  // The tag keeps the owner without its first two characters, which the reader puts back as
  // "MV": any other owner would read back as another one.
  if (std::toupper(static_cast<unsigned char>(owner[0])) != 'M' ||
      std::toupper(static_cast<unsigned char>(owner[1])) != 'V')
    return false;
  const std::string base = "MVLOBJ-" + std::string(owner + 2) + "-" + type;
  char buf[32];
  if (!mvl_xdata_appidname(base.c_str(), "13", 0, buf)) return false;
  out = buf;
  return true;
}

// ---- the kinds ----

class KvNvObjNoObjectImpl : public KvNvObjObject {
 public:
  explicit KvNvObjNoObjectImpl(KvDbObjectId id) : KvNvObjObject(id) {}
  int getHierarchy(int16_t& v) override { v = 0; return 0; }
  int getReactors(KvNvObjIdArray& out) override { out.clear(); return 0; }
  int getManualEdit(int16_t& v) override { v = 0; return 0; }
  int getTypes(KvNvObjTextArray&, KvNvObjTextArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int getNoSelect(int16_t& v) override { v = 0; return 0; }
  int getBehind(int16_t& v) override { v = 0; return 0; }
  int getOther(int16_t& v) override { v = 0; return 0; }
  int getMembers(KvNvObjIdArray& out, bool) override {
    out.push_back(m_id);
    return 0;
  }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_NONE; return 0; }
  int isErased(bool& erased) override {
    erased = m_id.isErased();
    return 0;
  }
  int addType(const char*, const char*) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int removeType(const char*, const char*) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int hasType(const char*, const char*, bool& found) override { found = false; return KVNV_OBJ_NOT_FOR_KIND; }
  int setHierarchy(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setMembers(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int exchangeMembers(const KvNvObjIdArray&, const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setReactors(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setForeignXdata(const char*, const resbuf*, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setManualEdit(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setBehind(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int save() override { return KVNV_OBJ_NOT_FOR_KIND; }
  int dissolve(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }
  // A plain entity is erased; a failing erase is reported, not hidden.
  int erase(bool) override {
    KvDbEntity* e = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(e, m_id, KvDb::kForWrite);
    if (es != Kv::eOk) return errorOfWriteOpen(es);
    const Kv::ErrorStatus er = e->erase();
    e->close();
    return er == Kv::eOk ? 0 : KVNV_OBJ_NOT_WRITABLE;
  }
  int check(KvDbObjectId, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int clearGroup(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setNeedsUpdate(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int getNeedsUpdate(int16_t&) override { return KVNV_OBJ_NOT_FOR_KIND; }
};

class KvNvObjSimpleObjectImpl : public KvNvObjObject {
 public:
  enum : uint32_t {
    kReadTypes = 1, kReadHier = 2, kReadReactors = 4, kReadManEdit = 8, kReadNoSel = 0x10,
    kReadBehind = 0x20, kReadOther = 0x40, kReadMembers = 0x80, kReadErased = 0x100, kReadNeeds = 0x200,
  };

  // An existing object: the chain (taken over, may be null) and its groups are located again.
  KvNvObjSimpleObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjObject(id), m_chain(chain) {
    m_loaded = m_chain != nullptr;
    if (m_chain) locate();
  }
  // A new object.
  KvNvObjSimpleObjectImpl(KvDbObjectId id, const KvNvObjTextArray& owners, const KvNvObjTextArray& types,
                          const KvNvObjIdArray& reactors)
      : KvNvObjObject(id), m_owners(owners), m_types(types), m_reactors(reactors) {
    m_loaded = true;
    m_read = kReadTypes | kReadHier | kReadReactors | kReadManEdit | kReadNoSel | kReadBehind | kReadOther | kReadNeeds;
  }
  ~KvNvObjSimpleObjectImpl() override {
    // Whatever is still pending reaches the drawing; a failure has nobody to tell.
    if (!m_id.isNull()) save();
  }

  void setNewValues(int16_t noSel, int16_t other, int16_t hier) {
    m_nosel = noSel;
    m_other = other;
    m_hier = hier;
  }
  int setForeignNow(const char* app, const resbuf* values) { return setForeignXdata(app, values, 1); }
  // The data made so far, handed out (for data made without an entity): nothing stays pending.
  resbuf* takeData() {
    resbuf* chain = m_chain.release();
    m_last = m_def = nullptr;
    m_tags.clear();
    m_changed.clear();
    return chain;
  }

  // ---- reading ----
  virtual int readDefinition() {
    if (m_loaded) return 0;
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, m_id, KvDb::kForRead, true) != Kv::eOk) return KVNV_OBJ_NOT_OPENED;
    m_chain.reset(e->xData());
    e->close();
    m_loaded = true;
    locate();
    return 0;
  }
  virtual void locate() {
    m_def = nullptr;
    m_tags.clear();
    m_last = nullptr;
    for (resbuf* r = m_chain.get(); r; r = r->next) {
      m_last = r;
      if (r->restype != 1001 || !r->resval.str) continue;
      if (!m_def && !std::strcmp(r->resval.str, names().def)) m_def = r;
      else if (kvutWcMatch(r->resval.str, names().tag) == RTNORM) m_tags.push_back(r);
      locateMore(r);
    }
  }
  virtual void locateMore(resbuf*) {}

  int readShort(const char* key, uint32_t flag, int16_t& kept, int16_t& out) {
    if (!(m_read & flag)) {
      const int rc = readDefinition();
      if (rc) return rc;
      resbuf* k = findKey(m_def, key);
      kept = (k && k->next && k->next->restype == 1070) ? k->next->resval.i16 : 0;
      m_read |= flag;
    }
    out = kept;
    return 0;
  }

  int getHierarchy(int16_t& v) override { v = 0; return 0; }
  int getManualEdit(int16_t& v) override { v = 0; return 0; }
  int getNoSelect(int16_t& v) override { return readShort("NOSEL", kReadNoSel, m_nosel, v); }
  int getBehind(int16_t& v) override { return readShort("BEHIND", kReadBehind, m_behind, v); }
  int getOther(int16_t& v) override { return readShort("OTHER", kReadOther, m_other, v); }
  int getNeedsUpdate(int16_t& v) override { return readShort("NEEDSUPDATE", kReadNeeds, m_needs, v); }

  int getReactors(KvNvObjIdArray& out) override {
    if (!(m_read & kReadReactors)) {
      const int rc = readDefinition();
      if (rc) return rc;
      m_reactors.clear();
      KvDbDatabase* db = m_id.database();
      if (resbuf* k = findKey(m_def, "REACTOR")) {
        for (resbuf* r = k->next; r && r->restype == 1005; r = r->next) {
          const KvDbObjectId id = kvnvObjIdOfHandle(db, r->resval.str);
          if (!id.isNull()) m_reactors.push_back(id);
        }
      }
      m_read |= kReadReactors;
    }
    out = m_reactors;
    return 0;
  }

  int getTypes(KvNvObjTextArray& owners, KvNvObjTextArray& types) override {
    if (!(m_read & kReadTypes)) {
      const int rc = readDefinition();
      if (rc) return rc;
      m_owners.clear();
      m_types.clear();
      for (resbuf* g : m_tags) {
        const std::string n = g->resval.str;
        const size_t first = n.find('-'), last = n.rfind('-'), us = n.rfind('_');
        if (first == std::string::npos || last <= first || us == std::string::npos || us <= last) continue;
        std::string owner = "MV" + n.substr(first + 1, last - first - 1);
        std::string type = n.substr(last + 1, us - last - 1);
        for (char& c : owner) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m_owners.push_back(owner);
        m_types.push_back(type);
      }
      m_read |= kReadTypes;
    }
    owners = m_owners;
    types = m_types;
    return 0;
  }

  int getMembers(KvNvObjIdArray& out, bool skipErased) override {
    if (std::find(out.begin(), out.end(), m_id) != out.end()) return 0;
    if (skipErased && m_id.isErased()) return 0;
    out.push_back(m_id);
    return 0;
  }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_SIMPLE; return 0; }
  int isErased(bool& erased) override {
    erased = m_id.isErased();
    return 0;
  }

  int hasType(const char* owner, const char* type, bool& found) override {
    found = false;
    KvNvObjTextArray o, t;
    const int rc = getTypes(o, t);
    if (rc) return rc;
    for (size_t i = 0; i < o.size(); ++i) {
      if (kvutWcMatch(owner ? owner : "", o[i].c_str()) == RTNORM && kvutWcMatch(type ? type : "", t[i].c_str()) == RTNORM) {
        found = true;
        break;
      }
    }
    return 0;
  }

  // ---- writing ----
  void markChanged(resbuf* group) {
    if (group && std::find(m_changed.begin(), m_changed.end(), group) == m_changed.end()) m_changed.push_back(group);
  }
  void appendGroup(resbuf* group) {
    if (m_last) m_last->next = group; else m_chain.reset(group);
    m_last = group;
    while (m_last->next) m_last = m_last->next;
  }
  // Puts the block at the end of the group (before the next application's data); a null block
  // is memory that ran out.
  int appendToGroup(resbuf* group, KvRbChain block) {
    if (!block) return KVNV_OBJ_NO_MEMORY;
    resbuf* tail = chainLast(block.get());
    resbuf* last = groupLast(group);
    tail->next = last->next;
    last->next = block.release();
    if (m_last == last) m_last = tail;
    markChanged(group);
    return 0;
  }

  int addType(const char* owner, const char* type) override {
    std::string tag;
    if (!kvnvObjTypeTagName(owner, type, tag)) return KVNV_OBJ_BAD_TYPE_TAG;
    int rc = readDefinition();
    if (rc) return rc;
    KvNvObjTextArray o, t;
    if ((rc = getTypes(o, t))) return rc;
    for (resbuf* g : m_tags)
      if (!strcasecmp(g->resval.str, tag.c_str())) return 0;
    resbuf* g = tagGroup(tag.c_str(), owner);
    if (!g) return KVNV_OBJ_BAD_TYPE_TAG;
    appendGroup(g);
    m_tags.push_back(g);
    markChanged(g);
    m_owners.push_back(owner);
    m_types.push_back(type);
    return 0;
  }
  static resbuf* tagGroup(const char* tag, const char* owner) {
    return kvutBuildList(1001, tag, 1002, "{", 1000, "OWNER", 1000, owner, 1002, "}", 0);
  }

  int removeType(const char* owner, const char* type) override {
    std::string tag;
    if (!kvnvObjTypeTagName(owner, type, tag)) return KVNV_OBJ_BAD_TYPE_TAG;
    int rc = readDefinition();
    if (rc) return rc;
    for (resbuf* g : m_tags) {
      if (strcasecmp(g->resval.str, tag.c_str())) continue;
      cutGroup(g);
      m_read &= ~kReadTypes;
      m_tags.erase(std::find(m_tags.begin(), m_tags.end(), g));
      m_cutTags.push_back(g);
      return 0;
    }
    return KVNV_OBJ_TYPE_ABSENT;
  }
  // Cuts the group down to its 1001 entry (the save then removes the application's data).
  void cutGroup(resbuf* g) {
    resbuf* last = groupLast(g);
    resbuf* after = last->next;
    if (last != g) {
      kvutDropRbs(&g->next, after);
      if (!after) m_last = g;
    }
    markChanged(g);
  }

  int setShort(const char* key, uint32_t flag, int16_t& kept, int16_t v) {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_def, key);
    if (!k || !k->next || k->next->restype != 1070) return KVNV_OBJ_KEY_MISSING;
    if (k->next->resval.i16 != v) {
      k->next->resval.i16 = v;
      markChanged(m_def);
    }
    kept = v;
    m_read |= flag;
    return 0;
  }
  int setHierarchy(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setManualEdit(int16_t v) override { return setShort("MANEDIT", kReadManEdit, m_manedit, v); }
  int setBehind(int16_t v) override { return setShort("BEHIND", kReadBehind, m_behind, v); }

  int setNeedsUpdate(int16_t v) override {
    int rc = readDefinition();
    if (rc) return rc;
    if (!m_def) return KVNV_OBJ_KEY_MISSING;
    resbuf* k = findKey(m_def, "NEEDSUPDATE");
    if (k) {
      if (!k->next || k->next->restype != 1070) return KVNV_OBJ_KEY_MISSING;
      if (v) {
        if (k->next->resval.i16 != v) {
          k->next->resval.i16 = v;
          markChanged(m_def);
        }
      } else {
        // Remove "{" key value "}" as a whole, so the brackets stay balanced.
        resbuf* before = m_def;
        while (before->next && before->next->next != k) before = before->next;
        resbuf* open = before->next;
        resbuf* close = k->next->next;
        if (!open || !isText(open, 1002, "{") || !close || close->restype != 1002) return KVNV_OBJ_KEY_MISSING;
        if (m_last == close) m_last = before;
        kvutDropRbs(&before->next, close->next);
        markChanged(m_def);
      }
    } else if (v) {
      KvRbChain block(kvutBuildList(1002, "{", 1000, "NEEDSUPDATE", 1070, static_cast<int>(v), 1002, "}", 0));
      if (int rc = appendToGroup(m_def, std::move(block))) return rc;
    }
    m_needs = v;
    m_read |= kReadNeeds;
    return 0;
  }

  int setReactors(const KvNvObjIdArray& ids) override {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_def, "REACTOR");
    resbuf* close = k ? k->next : nullptr;
    while (close && close->restype != 1002 && close->restype != 1001) close = close->next;
    if (!k || !close || !isText(close, 1002, "}")) return KVNV_OBJ_KEY_MISSING;
    if (ids.empty()) return KVNV_OBJ_NO_MEMORY;
    KvRbChain list;
    KvRbAppender out(list);
    for (KvDbObjectId id : ids) out.append(rbText(1005, handleText(id).c_str()));
    if (out.failed()) return KVNV_OBJ_NO_MEMORY;
    resbuf* tail = chainLast(list.get());
    kvutDropRbs(&k->next, close);
    k->next = list.release();
    tail->next = close;
    m_reactors = ids;
    m_read |= kReadReactors;
    markChanged(m_def);
    return 0;
  }

  int setForeignXdata(const char* app, const resbuf* values, int16_t mode) override {
    if (mode < 0 || mode > 2) return KVNV_OBJ_BAD_ARGUMENT;
    if (!values) return KVNV_OBJ_KEY_MISSING;
    if (values && (values->restype < 1000 || values->restype == 1001)) return KVNV_OBJ_KEY_MISSING;
    if (!app || !*app) return KVNV_OBJ_BAD_ARGUMENT;
    KvRbChain copy(kvutCopyChain(values));
    if (!copy) return KVNV_OBJ_NO_MEMORY;
    m_foreignValues = std::move(copy);
    m_foreignApp = app;
    m_foreignMode = mode;
    return 0;
  }

  // The definition and type tags of a new object.
  virtual int writeDefinition() {
    if (m_owners.size() != m_types.size()) return KVNV_OBJ_DEFINITION_NOT_WRITTEN;
    KvRbChain def;
    KvRbAppender b(def);
    auto key = [&b](const char* k, int16_t v) {
      b.append(kvutBuildList(1002, "{", 1000, k, 1070, static_cast<int>(v), 1002, "}", 0));
    };
    b.append(rbText(1001, names().def));
    key("HIER", m_hier);
    key("MANEDIT", m_manedit);
    key("NOSEL", m_nosel);
    key("BEHIND", m_behind);
    key("OTHER", m_other);
    b.append(kvutBuildList(1002, "{", 1000, "REACTOR", 0));
    for (KvDbObjectId id : m_reactors) b.append(rbText(1005, handleText(id).c_str()));
    b.append(rbText(1002, "}"));
    if (m_needs) key("NEEDSUPDATE", m_needs);
    if (b.failed()) return KVNV_OBJ_DEFINITION_NOT_WRITTEN;
    resbuf* g = def.release();
    appendGroup(g);
    m_def = g;
    markChanged(g);
    for (size_t i = 0; i < m_owners.size(); ++i) {
      std::string tag;
      if (!kvnvObjTypeTagName(m_owners[i].c_str(), m_types[i].c_str(), tag)) return KVNV_OBJ_BAD_TYPE_TAG;
      resbuf* t = tagGroup(tag.c_str(), m_owners[i].c_str());
      if (!t) return KVNV_OBJ_BAD_TYPE_TAG;
      appendGroup(t);
      m_tags.push_back(t);
      markChanged(t);
    }
    return 0;
  }

  // Writes and saves a new object; its id, or the null id.
  virtual KvDbObjectId finishCreation() {
    if (writeDefinition() || save()) return KvDbObjectId();
    return m_id;
  }

  int save() override {
    if (m_changed.empty() && m_foreignMode < 0) return 0;
    KvDbDatabase* db = m_id.database();
    for (resbuf* g : m_changed)
      if (!registerApp(db, g->resval.str)) return KVNV_OBJ_NO_REGAPP;
    if (m_foreignMode >= 0 && !registerApp(db, m_foreignApp.c_str())) return KVNV_OBJ_NO_REGAPP;
    KvDbEntity* e = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(e, m_id, KvDb::kForWrite, true);
    if (es != Kv::eOk) return errorOfWriteOpen(es);
    int rc = 0;
    for (resbuf* g : m_changed) {
      resbuf* last = groupLast(g);
      resbuf* after = last->next;
      last->next = nullptr;  // hand the host exactly this group
      const Kv::ErrorStatus ws = e->setXData(g);
      last->next = after;
      if (ws != Kv::eOk && !rc) rc = KVNV_OBJ_NOT_WRITABLE;
    }
    if (!rc && m_foreignMode >= 0) rc = saveForeign(e);
    e->close();
    if (rc) return rc;
    m_changed.clear();
    return 0;
  }
  int saveForeign(KvDbEntity* e) {
    KvRbChain data;
    if (m_foreignMode == 2) {
      data.reset(e->xData(m_foreignApp.c_str()));
      if (data && !KvRbAppender(data).append(kvutCopyChain(m_foreignValues.get()))) return KVNV_OBJ_NO_MEMORY;
    }
    if (!data) {
      data.reset(rbText(1001, m_foreignApp.c_str()));
      if (!data) return KVNV_OBJ_NO_MEMORY;
      if (m_foreignMode != 0 && !KvRbAppender(data).append(kvutCopyChain(m_foreignValues.get())))
        return KVNV_OBJ_NO_MEMORY;
    }
    if (e->setXData(data.get()) != Kv::eOk) return KVNV_OBJ_NOT_WRITABLE;
    m_foreignMode = -1;
    m_foreignValues.reset();
    return 0;
  }

  virtual void discardChanges() {
    m_changed.clear();
    m_foreignMode = -1;
  }

  // dissolve: the entity loses its object data.
  int dissolve(bool) override {
    int rc = readDefinition();
    if (rc) return rc;
    if (m_def) cutGroup(m_def);
    for (resbuf* g : m_tags) cutGroup(g);
    return save();
  }
  int erase(bool) override {
    KvDbEntity* e = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(e, m_id, KvDb::kForWrite);
    if (es != Kv::eOk) return errorOfWriteOpen(es);
    const Kv::ErrorStatus er = e->erase();
    e->close();
    return er == Kv::eOk ? 0 : KVNV_OBJ_NOT_WRITABLE;
  }
  int setMembers(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int exchangeMembers(const KvNvObjIdArray&, const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int check(KvDbObjectId, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int clearGroup(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }

 protected:
  KvNvObjTextArray m_owners, m_types;
  KvRbChain m_chain;
  resbuf* m_last = nullptr;
  resbuf* m_def = nullptr;
  std::vector<resbuf*> m_tags;
  std::vector<resbuf*> m_cutTags;
  std::vector<resbuf*> m_changed;
  KvNvObjIdArray m_reactors;
  int16_t m_foreignMode = -1;
  std::string m_foreignApp;
  KvRbChain m_foreignValues;
  int16_t m_hier = 0, m_manedit = 0, m_nosel = 0, m_other = 0, m_behind = 0, m_needs = 0;
  uint32_t m_read = 0;
  bool m_loaded = false;
};

class KvNvObjExtensionObjectImpl;

class KvNvObjComplexObjectImpl : public KvNvObjSimpleObjectImpl {
 public:
  KvNvObjComplexObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjSimpleObjectImpl(id, nullptr) {
    m_chain.reset(chain);
    m_loaded = m_chain != nullptr;
    if (m_chain) locate();
  }
  KvNvObjComplexObjectImpl(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                           const KvNvObjTextArray& types, const KvNvObjIdArray& reactors)
      : KvNvObjSimpleObjectImpl(KvDbObjectId(), owners, types, reactors), m_members(members) {
    m_read |= kReadMembers | kReadErased;
  }
  ~KvNvObjComplexObjectImpl() override;

  void locateMore(resbuf* r) override {
    if (r == m_chain.get()) m_lis = m_ent = nullptr;
    if (!m_lis && !std::strcmp(r->resval.str, names().lis)) m_lis = r;
    if (!m_ent && !std::strcmp(r->resval.str, names().ent)) m_ent = r;
  }
  virtual int limit() const { return 100; }

  int getHierarchy(int16_t& v) override { return readShort("HIER", kReadHier, m_hier, v); }
  int getManualEdit(int16_t& v) override { return readShort("MANEDIT", kReadManEdit, m_manedit, v); }
  int setHierarchy(int16_t v) override { return setShort("HIER", kReadHier, m_hier, v); }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_COMPLEX; return 0; }

  int isErased(bool& erased) override {
    if (!(m_read & kReadErased)) {
      const int rc = readDefinition();
      if (rc) return rc;
      resbuf* k = findKey(m_ent, "MYREF");
      m_erased = k && k->next && k->next->restype == 1005 && !std::strcmp(k->next->resval.str, "0");
      m_read |= kReadErased;
    }
    erased = m_erased;
    return 0;
  }

  // Reads this carrier's member list and builds the extension chain behind it.
  int readMembers();
  int allMembers(KvNvObjIdArray& out, bool skipErased, bool& repeated);
  int getMembers(KvNvObjIdArray& out, bool skipErased) override {
    bool repeated = false;
    KvNvObjIdArray all;
    const int rc = allMembers(all, skipErased, repeated);
    if (rc) return rc;
    out.insert(out.end(), all.begin(), all.end());
    return 0;
  }

  std::string ownHandle() {
    if (m_ownHandle.empty()) m_ownHandle = handleText(m_id);
    return m_ownHandle;
  }

  int writeOwnReference(bool withGroup) {
    const std::string h = ownHandle();
    if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
    KvRbChain ent(kvutBuildList(1001, names().ent, 1002, "{", 1000, "MYREF", 1005, h.c_str(), 1002, "}", 0));
    if (ent && withGroup && !KvRbAppender(ent).append(kvutBuildList(1002, "{", 1000, "GRP", 1005, "0", 1002, "}", 0)))
      ent.reset();
    if (!ent) return KVNV_OBJ_NO_MEMORY;
    resbuf* g = ent.release();
    appendGroup(g);
    m_ent = g;
    markChanged(g);
    return 0;
  }

  int createCarrier(KvDbObjectId reference);
  int writeMembers();
  int removeExtensions();
  int collectExtensions(KvNvObjIdArray& out, bool extensionsOnly);
  int addBackReferences(const KvNvObjIdArray& skip);
  static void removeBackReferences(const KvNvObjIdArray& ids, const std::string& handle);
  // Whether a member refers back to another object as well.
  bool sharedWithOthers(const KvNvObjIdArray& members);
  // The other objects of the members: those whose members all go with this object's are
  // dissolved; those that lose only some members are marked as edited by hand.
  void tellOthers(const KvNvObjIdArray& members);

  KvDbObjectId finishCreation() override {
    if (createCarrier(KvDbObjectId())) return KvDbObjectId();
    if (writeDefinition() || writeOwnReference(true) || writeMembers() || save()) return KvDbObjectId();
    if (addBackReferences(KvNvObjIdArray())) {
      // Members that do not refer back must not stay listed: the new object goes again, with the
      // references written so far.
      dissolve(true);
      return KvDbObjectId();
    }
    return m_id;
  }

  int save() override;
  void discardChanges() override;

  int setMembers(const KvNvObjIdArray& ids) override {
    KvNvObjIdArray old;
    bool repeated = false;
    int rc = allMembers(old, false, repeated);
    if (rc) return rc;
    KvNvObjIdArray removed;
    for (KvDbObjectId id : old)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) removed.push_back(id);
    if ((rc = removeExtensions())) return rc;
    m_members = ids;
    if ((rc = writeMembers())) return rc;
    const std::string h = ownHandle();
    if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
    removeBackReferences(removed, h);
    KvNvObjIdArray kept;  // old minus removed: they carry the reference already
    for (KvDbObjectId id : old)
      if (std::find(removed.begin(), removed.end(), id) == removed.end()) kept.push_back(id);
    return addBackReferences(kept);
  }
  int exchangeMembers(const KvNvObjIdArray& add, const KvNvObjIdArray& remove) override {
    KvNvObjIdArray cur;
    bool repeated = false;
    const int rc = allMembers(cur, false, repeated);
    if (rc) return rc;
    KvNvObjIdArray next;
    for (KvDbObjectId id : cur)
      if (std::find(remove.begin(), remove.end(), id) == remove.end()) next.push_back(id);
    next.insert(next.end(), add.begin(), add.end());
    return setMembers(next);
  }

  int clearGroup(bool eraseGroup) override {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_ent, "GRP");
    if (!k || !k->next || k->next->restype != 1005) return KVNV_OBJ_KEY_MISSING;
    if (!std::strcmp(k->next->resval.str, "0")) return 0;
    if (eraseGroup) {
      const KvDbObjectId gid = kvnvObjIdOfHandle(m_id.database(), k->next->resval.str);
      KvDbObject* g = nullptr;
      if (!gid.isNull() && kvdbOpenKvDbObject(g, gid, KvDb::kForWrite) == Kv::eOk) {
        g->erase();
        g->close();
      }
    }
    resbuf* zero = rbText(1005, "0");
    if (!zero) return KVNV_OBJ_NO_MEMORY;
    replaceAfter(k, zero);
    markChanged(m_ent);
    return 0;
  }

  int dissolve(bool removeBackRefs) override {
    int rc = readDefinition();
    if (rc) return rc;
    if (removeBackRefs) {
      KvNvObjIdArray members;
      if ((rc = getMembers(members, true))) return rc;
      removeBackReferences(members, ownHandle());
    }
    if (m_ent) {
      resbuf* k = findKey(m_ent, "MYREF");
      if (k && k->next && k->next->restype == 1005 && std::strcmp(k->next->resval.str, "0")) {
        resbuf* zero = rbText(1005, "0");
        if (!zero) return KVNV_OBJ_NO_MEMORY;
        replaceAfter(k, zero);
        markChanged(m_ent);
      }
      m_erased = true;
      m_read |= kReadErased;
      clearGroup(true);
    }
    KvNvObjIdArray ext;
    collectExtensions(ext, true);
    for (KvDbObjectId id : ext)
      if (!id.isErased()) eraseEntity(id);
    rc = save();
    KvKn2dStructApi* api = structApi();
    if (api || !m_id.isErased()) {
      if (!m_id.isErased()) eraseEntity(m_id);
      if (api) api->carrierDissolved(m_id);
    }
    return rc;
  }

  int erase(bool tellOtherObjects) override {
    KvNvObjIdArray members;
    int rc = getMembers(members, true);
    if (rc) return rc;
    if (tellOtherObjects && !members.empty() && sharedWithOthers(members)) tellOthers(members);
    for (KvDbObjectId id : members) eraseEntity(id);
    if ((rc = dissolve(false))) return rc;
    return save();
  }

  int check(KvDbObjectId entity, int16_t flags) override {
    if (flags == 0 && entity.isNull()) return 0;
    int rc = readDefinition();
    if (rc) return rc;
    if (flags & 1) {
      resbuf* k = findKey(m_ent, "MYREF");
      if (!k || !k->next || k->next->restype != 1005) return KVNV_OBJ_KEY_MISSING;
      uint64_t v = 0;
      if (!KvDbHandle::parse(k->next->resval.str, v) || v == 0) return KVNV_OBJ_MYREF_INVALID;
      if (KvDbHandle(v) != m_id.handle()) return KVNV_OBJ_MYREF_MISMATCH;
    }
    if (flags & 4) {
      KvNvObjData* cache = currentObjData();
      if (cache && !cache->contains(m_id)) return KVNV_OBJ_NOT_CACHED;
    }
    if ((flags & 2) && !entity.isNull()) {
      KvNvObjIdArray members;
      if ((rc = getMembers(members, true))) return rc;
      if (std::find(members.begin(), members.end(), entity) == members.end()) return KVNV_OBJ_NOT_A_MEMBER;
    }
    return 0;
  }

  bool repeatedMembers() {
    KvNvObjIdArray all;
    bool repeated = false;
    allMembers(all, false, repeated);
    return repeated;
  }
  int compact() {
    KvNvObjIdArray all;
    bool repeated = false;
    int rc = allMembers(all, false, repeated);
    if (rc || !repeated) return rc;
    if ((rc = removeExtensions())) return rc;
    m_members = all;
    return writeMembers();
  }

 protected:
  KvNvObjIdArray m_members;
  resbuf* m_lis = nullptr;
  resbuf* m_ent = nullptr;
  std::unique_ptr<KvNvObjExtensionObjectImpl> m_next;
  std::string m_ownHandle;
  bool m_erased = false;
  bool m_repeated = false;
};

class KvNvObjExtensionObjectImpl : public KvNvObjComplexObjectImpl {
 public:
  KvNvObjExtensionObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjComplexObjectImpl(id, chain) {}
  explicit KvNvObjExtensionObjectImpl(const KvNvObjIdArray& members)
      : KvNvObjComplexObjectImpl(members, {}, {}, {}) {}
  int limit() const override { return 1500; }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_EXTENSION; return 0; }
  // The extension's carrier is created for the entity whose owner block it joins.
  int createFor(KvDbObjectId ownerEntity) { return createCarrier(ownerEntity); }
};

KvNvObjComplexObjectImpl::~KvNvObjComplexObjectImpl() {
  // The extension chain goes (and saves) first; the base then saves this carrier.
  m_next.reset();
}

int KvNvObjComplexObjectImpl::readMembers() {
  if (m_read & kReadMembers) return 0;
  int rc = readDefinition();
  if (rc) return rc;
  m_members.clear();
  m_repeated = false;
  KvDbDatabase* db = m_id.database();
  KvDbObjectId next;
  enum { kNone, kEnt, kNext } block = kNone;
  if (m_lis) {
    for (resbuf* r = m_lis->next; r && r->restype != 1001; r = r->next) {
      if (block == kNone) {
        if (isText(r, 1000, "ENT")) block = kEnt;
        else if (isText(r, 1000, "NEXT")) block = kNext;
        continue;
      }
      if (r->restype == 1002) {
        block = kNone;
        continue;
      }
      if (r->restype != 1005) continue;
      const KvDbObjectId id = kvnvObjIdOfHandle(db, r->resval.str);
      if (block == kEnt) {
        if (id.isNull()) continue;
        if (std::find(m_members.begin(), m_members.end(), id) != m_members.end()) m_repeated = true;
        else m_members.push_back(id);
      } else {
        next = id;
      }
    }
  }
  m_next.reset();
  if (!next.isNull()) m_next.reset(new KvNvObjExtensionObjectImpl(next, nullptr));
  m_read |= kReadMembers;
  return 0;
}

int KvNvObjComplexObjectImpl::allMembers(KvNvObjIdArray& out, bool skipErased, bool& repeated) {
  int guard = 0;
  // Members seen so far, kept in a hash so that long member lists are read in linear time.
  std::unordered_set<int64_t> seen;
  for (KvDbObjectId id : out) seen.insert(id.asOldId());
  for (KvNvObjComplexObjectImpl* o = this; o && guard < 100000; o = o->m_next.get(), ++guard) {
    const int rc = o->readMembers();
    if (rc) return rc;
    if (o->m_repeated) repeated = true;
    for (KvDbObjectId id : o->m_members) {
      if (seen.count(id.asOldId())) {
        repeated = true;
        continue;
      }
      if (skipErased && id.isErased()) continue;
      seen.insert(id.asOldId());
      out.push_back(id);
    }
  }
  return 0;
}

int KvNvObjComplexObjectImpl::createCarrier(KvDbObjectId reference) {
  if (!m_id.isNull()) return 0;
  KvDbDatabase* db = reference.isNull() ? currentDatabase() : reference.database();
  if (!db) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  KvDbObjectId owner;
  bool inStructure = false;
  KvKn2dStructApi* api = structApi();
  if (!reference.isNull()) {
    KvDbEntity* r = nullptr;
    if (kvdbOpenObject(r, reference, KvDb::kForRead, true) == Kv::eOk) {
      owner = r->ownerId();
      r->close();
    }
    if (api) inStructure = api->isStructureMember(reference);
  }
  if (owner.isNull()) owner = db->currentSpaceId();
  KvDbBlockTableRecord* block = nullptr;
  if (kvdbOpenObject(block, owner, KvDb::kForWrite) != Kv::eOk) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  KvDbPoint* point = new (std::nothrow) KvDbPoint(KvGePoint3d(0, 0, 0));
  if (!point) {
    block->close();
    return KVNV_OBJ_NO_MEMORY;
  }
  KvDbObjectId id;
  if (block->appendKvDbEntity(id, point) != Kv::eOk) {
    block->close();
    delete point;
    return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  }
  block->close();
  m_id = id;
  const bool adopted = api && api->adoptCarrier(id, owner);
  if (!adopted) point->erase();
  point->setVisibility(KvDb::kInvisible);
  point->setLayer("0");
  point->close();
  if (api && inStructure) {
    const bool s0 = api->setSwitch(0, true), s1 = api->setSwitch(1, true);
    api->addToStructureOf(reference, id);
    api->setSwitch(1, s1);
    api->setSwitch(0, s0);
  }
  return 0;
}

int KvNvObjComplexObjectImpl::writeMembers() {
  if (m_id.isNull()) return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  const KvNvObjIdArray list = m_members;
  // The position of each member's last occurrence: of repeated members only that one stays.
  std::unordered_map<int64_t, size_t> lastAt;
  for (size_t i = 0; i < list.size(); ++i) lastAt[list[i].asOldId()] = i;
  KvNvObjIdArray kept;
  size_t pos = 0;
  while (pos < list.size() && static_cast<int>(kept.size()) < limit()) {
    const KvDbObjectId id = list[pos++];
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) continue;
    const bool leftOut = notAMemberKind(e);
    e->close();
    if (leftOut) continue;
    if (lastAt[id.asOldId()] != pos - 1) continue;
    kept.push_back(id);
  }
  const KvNvObjIdArray rest(list.begin() + static_cast<std::ptrdiff_t>(pos), list.end());
  m_members = kept;
  m_repeated = false;
  m_read |= kReadMembers;

  KvRbChain body;
  KvRbAppender b(body);
  b.append(kvutBuildList(1002, "{", 1000, "ENT", 0));
  for (KvDbObjectId id : kept) b.append(rbText(1005, handleText(id).c_str()));
  b.append(rbText(1002, "}"));
  if (b.failed()) return KVNV_OBJ_NO_MEMORY;
  resbuf* tail = chainLast(body.get());
  if (m_lis) {
    cutGroup(m_lis);
    tail->next = m_lis->next;
    m_lis->next = body.release();
    if (m_last == m_lis) m_last = tail;
  } else {
    KvRbChain head(rbText(1001, names().lis));
    if (!head) return KVNV_OBJ_NO_MEMORY;
    head->next = body.release();
    appendGroup(head.get());
    m_lis = head.release();
  }
  markChanged(m_lis);
  if (rest.empty()) return 0;

  auto* ext = new (std::nothrow) KvNvObjExtensionObjectImpl(rest);
  if (!ext) return KVNV_OBJ_NO_MEMORY;
  if (ext->createFor(m_id) || ext->writeOwnReference(false) || ext->writeMembers()) {
    ext->discardChanges();
    delete ext;
    return KVNV_OBJ_MEMBERS_NOT_WRITTEN;
  }
  m_next.reset(ext);
  KvKn2dStructApi* api = structApi();
  const bool was = api ? api->setSwitch(0, true) : false;
  const int rc = save();
  if (api) api->setSwitch(0, was);
  if (rc) return rc;
  const std::string next = handleText(ext->objectId());
  return appendToGroup(m_lis, KvRbChain(kvutBuildList(1002, "{", 1000, "NEXT", 1005, next.c_str(), 1002, "}", 0)));
}

int KvNvObjComplexObjectImpl::collectExtensions(KvNvObjIdArray& out, bool extensionsOnly) {
  int guard = 0;
  for (KvNvObjComplexObjectImpl* o = this; o && guard < 100000; o = o->m_next.get(), ++guard) {
    const int rc = o->readMembers();
    if (rc) return rc;
    int k = 0;
    o->getKind(k);
    if (!extensionsOnly || k == KVNV_OBJ_KIND_EXTENSION) out.push_back(o->m_id);
  }
  return 0;
}

int KvNvObjComplexObjectImpl::removeExtensions() {
  KvNvObjIdArray ext;
  int rc = collectExtensions(ext, true);
  if (rc) return rc;
  KvKn2dStructApi* api = structApi();
  for (KvDbObjectId id : ext) {
    KvDbDatabase* db = id.database();
    KvMeDbAccess access(db, 1, 0);
    KvDbEntity* e = nullptr;
    if (access.openEntity(e, id, KvDb::kForWrite, true) == Kv::eOk) {
      if (api) api->releaseCarrier(id);
      if (!e->isErased()) e->erase();
      e->close();
    }
    // Changed behind KvMe's back: its reference transaction must not answer it from its cache.
    if (KvMeRefTransaction* reference = KvMeService::service()->referenceTransaction(db)) reference->dropEntity(id);
  }
  if (m_next) m_next->discardChanges();
  m_next.reset();
  return 0;
}

int KvNvObjComplexObjectImpl::addBackReferences(const KvNvObjIdArray& skip) {
  const std::string h = ownHandle();
  if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
  if (!registerApp(m_id.database(), names().ref)) return KVNV_OBJ_NO_REGAPP;
  KvNvObjIdArray members;
  bool repeated = false;
  int rc = allMembers(members, false, repeated);
  if (rc) return rc;
  std::vector<std::unique_ptr<KvNvObjUnlockLayer>> unlocked;  // locked again when the run ends
  for (KvDbObjectId id : members) {
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForRead) != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    bool present = false;
    for (resbuf* r = group.get(); r; r = r->next)
      if (r->restype == 1005 && r->resval.str && !std::strcmp(r->resval.str, h.c_str())) present = true;
    if (present) {
      e->close();
      continue;
    }
    KvRbChain entry(rbText(1005, h.c_str()));
    if (entry && !group) group.reset(rbText(1001, names().ref));
    if (!entry || !group) {
      e->close();
      return KVNV_OBJ_NO_MEMORY;
    }
    KvRbAppender(group).append(entry.release());
    Kv::ErrorStatus es = e->upgradeOpen();
    if (es == Kv::eOnLockedLayer) {
      // A member on a locked layer gets its reference all the same: its layer is unlocked until
      // the references are written (as the erase of an object's entities does it).
      e->close();
      e = nullptr;
      unlocked.push_back(std::make_unique<KvNvObjUnlockLayer>(id, true, false));
      es = kvdbOpenObject(e, id, KvDb::kForWrite);
    }
    if (es == Kv::eOk) es = e->setXData(group.get());
    if (e) e->close();
    // A member that cannot refer back would be listed one-sidedly.
    if (es != Kv::eOk) return es == Kv::eOnLockedLayer ? KVNV_OBJ_LOCKED_LAYER : KVNV_OBJ_NOT_WRITABLE;
  }
  return 0;
}

void KvNvObjComplexObjectImpl::removeBackReferences(const KvNvObjIdArray& ids, const std::string& handle) {
  for (KvDbObjectId id : ids) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForWrite, true) != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    if (group.get()) {
      for (resbuf* r = group.get(); r->next; r = r->next) {
        resbuf* n = r->next;
        if (n->restype == 1005 && n->resval.str && handle == n->resval.str) {
          kvutDropRbs(&r->next, n->next);
          e->setXData(group.get());
          break;
        }
      }
    }
    e->close();
  }
}

bool KvNvObjComplexObjectImpl::sharedWithOthers(const KvNvObjIdArray& members) {
  const std::string own = ownHandle();
  for (KvDbObjectId id : members) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) continue;
    KvRbChain group(e->xData(names().ref));
    for (const resbuf* r = group.get(); r; r = r->next)
      if (r->restype == 1005 && r->resval.str && own != r->resval.str) return true;
  }
  return false;
}

namespace {

void markEditedByHand(KvDbObjectId id) {
  KvNvObjObjectImpl other(id);
  int16_t edit = 0;
  if (other.getManualEdit(edit) == 0 && other.setManualEdit(static_cast<int16_t>(edit | 1)) == 0) other.save();
}

}  // namespace

void KvNvObjComplexObjectImpl::tellOthers(const KvNvObjIdArray& members) {
  MvlHandMap map;
  const KvDbObjectIdArray ids(members.begin(), members.end());
  // Completing the map sorts the objects of the members into those that lie wholly among them
  // and those that keep members elsewhere.
  if (!map.makeFromIds(ids, 0) || map.fetchObjects(0) != 1 || map.collect(nullptr, nullptr, false) != 1) return;
  for (MvlHandEntity* o = map.objects(); o; o = o->nextObject) {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, o->name) != Kv::eOk || id == m_id) continue;
    if (o->flags & 0x2000) {
      markEditedByHand(id);  // accepted incomplete (its OTHER mark): kept
    } else {
      KvNvObjObjectImpl other(id);
      other.dissolve(false);
    }
  }
  // Each object that loses only some of its members stays, marked.
  for (MvlHandEntity* o = map.incomplete(); o; o = o->nextObject) {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, o->name) == Kv::eOk && id != m_id) markEditedByHand(id);
  }
}

int KvNvObjComplexObjectImpl::save() {
  const int rc = KvNvObjSimpleObjectImpl::save();
  if (rc) return rc;
  return m_next ? m_next->save() : 0;
}

void KvNvObjComplexObjectImpl::discardChanges() {
  KvNvObjSimpleObjectImpl::discardChanges();
  if (m_next) m_next->discardChanges();
}

// ---- resolution ----

class KvNvObjProxyObjectImpl {
 public:
  KvNvObjProxyObjectImpl(KvDbObjectId id, resbuf* chain) : m_id(id), m_chain(chain) {}
  KvDbObjectId id() const { return m_id; }

  // The kind object of the entity, or null when the kind cannot be resolved.
  KvNvObjObject* resolve() {
    if (!m_chain && !fetch()) return nullptr;
    Found f;
    if (!walk(f)) return nullptr;
    if (f.def && !f.tag) {
      m_chain.reset();
      if (!fetch() || !walk(f)) return nullptr;
    }
    KvNvObjObject* kind = nullptr;
    if (!f.def && !f.lis) {
      kind = new (std::nothrow) KvNvObjNoObjectImpl(m_id);
    } else if (!f.def) {
      kind = new (std::nothrow) KvNvObjExtensionObjectImpl(m_id, nullptr);
    } else if (!f.lis) {
      kind = new (std::nothrow) KvNvObjSimpleObjectImpl(m_id, m_chain.get());
      if (kind) m_chain.release();
    } else if (f.ent && f.tag) {
      kind = new (std::nothrow) KvNvObjComplexObjectImpl(m_id, m_chain.get());
      if (kind) m_chain.release();
    }
    return kind;
  }

 private:
  struct Found {
    bool def = false, lis = false, ent = false, tag = false;
  };
  bool fetch() {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, m_id, KvDb::kForRead, true) != Kv::eOk) return false;
    m_chain.reset(e->xData());
    e->close();
    m_fetched = true;
    return true;
  }
  bool walk(Found& f) {
    f = Found();
    for (resbuf* r = m_chain.get(); r; r = r->next) {
      if (r->restype != 1001) continue;
      if (!r->resval.str || !*r->resval.str) return false;
      if (!std::strcmp(r->resval.str, names().def)) f.def = true;
      else if (!std::strcmp(r->resval.str, names().lis)) f.lis = true;
      else if (!std::strcmp(r->resval.str, names().ent)) f.ent = true;
      else if (kvutWcMatch(r->resval.str, names().tag) == RTNORM) f.tag = true;
    }
    return true;
  }
  KvDbObjectId m_id;
  KvRbChain m_chain;
  bool m_fetched = false;
};

KvNvObjObjectImpl::KvNvObjObjectImpl(KvDbObjectId id) : KvNvObjObject(id) {
  m_kind.reset();
  m_proxyHolder.reset(new KvNvObjProxyObjectImpl(id, nullptr));
}

KvNvObjObjectImpl::KvNvObjObjectImpl(KvDbObjectId id, resbuf** chain, bool adopt) : KvNvObjObject(id) {
  resbuf* own = nullptr;
  if (chain && *chain) {
    resbuf* first = *chain;
    while (first && first->restype != 1001) first = first->next;
    if (adopt) {
      kvutDropRbs(chain, first);  // entries before the data are not needed (without data, none is)
      own = *chain;
      *chain = nullptr;
    } else if (first) {
      own = kvutCopyChain(first);
    }
  }
  m_proxyHolder.reset(new KvNvObjProxyObjectImpl(id, own));
}

KvNvObjObjectImpl::KvNvObjObjectImpl() = default;

KvNvObjObjectImpl* KvNvObjObjectImpl::noObject(KvDbObjectId id) {
  auto* h = new KvNvObjObjectImpl();
  h->m_id = id;
  h->m_kind.reset(new KvNvObjNoObjectImpl(id));
  return h;
}

KvNvObjObjectImpl::~KvNvObjObjectImpl() = default;

KvNvObjObject* KvNvObjObjectImpl::kind(int& status) {
  status = 0;
  if (m_kind) return m_kind.get();
  if (m_proxyHolder) {
    if (KvNvObjObject* k = m_proxyHolder->resolve()) {
      m_kind.reset(k);
      m_proxyHolder.reset();
      return k;
    }
  }
  status = KVNV_OBJ_UNRESOLVED;
  return nullptr;
}

#define KVNV_FORWARD(call)              \
  int status = 0;                       \
  KvNvObjObject* k = kind(status);      \
  return k ? k->call : status

int KvNvObjObjectImpl::getHierarchy(int16_t& v) { KVNV_FORWARD(getHierarchy(v)); }
int KvNvObjObjectImpl::getReactors(KvNvObjIdArray& out) { KVNV_FORWARD(getReactors(out)); }
int KvNvObjObjectImpl::getManualEdit(int16_t& v) { KVNV_FORWARD(getManualEdit(v)); }
int KvNvObjObjectImpl::getTypes(KvNvObjTextArray& o, KvNvObjTextArray& t) { KVNV_FORWARD(getTypes(o, t)); }
int KvNvObjObjectImpl::getNoSelect(int16_t& v) { KVNV_FORWARD(getNoSelect(v)); }
int KvNvObjObjectImpl::getBehind(int16_t& v) { KVNV_FORWARD(getBehind(v)); }
int KvNvObjObjectImpl::getOther(int16_t& v) { KVNV_FORWARD(getOther(v)); }
int KvNvObjObjectImpl::getMembers(KvNvObjIdArray& out, bool skip) { KVNV_FORWARD(getMembers(out, skip)); }
int KvNvObjObjectImpl::getKind(int& kindOut) { KVNV_FORWARD(getKind(kindOut)); }
int KvNvObjObjectImpl::isErased(bool& erased) { KVNV_FORWARD(isErased(erased)); }
int KvNvObjObjectImpl::addType(const char* o, const char* t) { KVNV_FORWARD(addType(o, t)); }
int KvNvObjObjectImpl::removeType(const char* o, const char* t) { KVNV_FORWARD(removeType(o, t)); }
int KvNvObjObjectImpl::hasType(const char* o, const char* t, bool& f) { KVNV_FORWARD(hasType(o, t, f)); }
int KvNvObjObjectImpl::setHierarchy(int16_t v) { KVNV_FORWARD(setHierarchy(v)); }
int KvNvObjObjectImpl::setMembers(const KvNvObjIdArray& ids) { KVNV_FORWARD(setMembers(ids)); }
int KvNvObjObjectImpl::exchangeMembers(const KvNvObjIdArray& a, const KvNvObjIdArray& r) { KVNV_FORWARD(exchangeMembers(a, r)); }
int KvNvObjObjectImpl::setReactors(const KvNvObjIdArray& ids) { KVNV_FORWARD(setReactors(ids)); }
int KvNvObjObjectImpl::setForeignXdata(const char* a, const resbuf* v, int16_t m) { KVNV_FORWARD(setForeignXdata(a, v, m)); }
int KvNvObjObjectImpl::setManualEdit(int16_t v) { KVNV_FORWARD(setManualEdit(v)); }
int KvNvObjObjectImpl::setBehind(int16_t v) { KVNV_FORWARD(setBehind(v)); }
int KvNvObjObjectImpl::save() { KVNV_FORWARD(save()); }
int KvNvObjObjectImpl::dissolve(bool r) { KVNV_FORWARD(dissolve(r)); }
int KvNvObjObjectImpl::erase(bool t) { KVNV_FORWARD(erase(t)); }
int KvNvObjObjectImpl::check(KvDbObjectId e, int16_t f) { KVNV_FORWARD(check(e, f)); }
int KvNvObjObjectImpl::clearGroup(bool e) { KVNV_FORWARD(clearGroup(e)); }
int KvNvObjObjectImpl::setNeedsUpdate(int16_t v) { KVNV_FORWARD(setNeedsUpdate(v)); }
int KvNvObjObjectImpl::getNeedsUpdate(int16_t& v) { KVNV_FORWARD(getNeedsUpdate(v)); }
#undef KVNV_FORWARD

KvDbObjectId KvNvObjObjectImpl::objectId() {
  if (m_kind) return m_kind->objectId();
  if (m_proxyHolder) return m_proxyHolder->id();
  return m_id;
}

int KvNvObjObjectImpl::compactMembers() {
  int status = 0;
  auto* c = dynamic_cast<KvNvObjComplexObjectImpl*>(kind(status));
  if (status) return status;
  return c ? c->compact() : KVNV_OBJ_NEEDS_COMPLEX;
}

int KvNvObjObjectImpl::getExtensionIds(KvNvObjIdArray& out, bool extensionsOnly) {
  int status = 0;
  auto* c = dynamic_cast<KvNvObjComplexObjectImpl*>(kind(status));
  if (status) return status;
  return c ? c->collectExtensions(out, extensionsOnly) : KVNV_OBJ_NEEDS_COMPLEX;
}

void KvNvObjObjectImpl::discardChanges() {
  if (auto* s = dynamic_cast<KvNvObjSimpleObjectImpl*>(m_kind.get())) s->discardChanges();
}

namespace {

// Every (owner, type) pair can be stored as a type tag: 0, 150 (the lists differ in length) or
// 160. Checked before an object is made, so that a refused one leaves nothing behind.
int checkTypeTags(const KvNvObjTextArray& owners, const KvNvObjTextArray& types) {
  if (owners.size() != types.size()) return KVNV_OBJ_DEFINITION_NOT_WRITTEN;
  std::string tag;
  for (size_t i = 0; i < owners.size(); ++i)
    if (!kvnvObjTypeTagName(owners[i].c_str(), types[i].c_str(), tag)) return KVNV_OBJ_BAD_TYPE_TAG;
  return 0;
}

}  // namespace

int KvNvObjObjectImpl::createSimpleObject(KvDbObjectId entity, const KvNvObjTextArray& owners,
                                          const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                          const char* foreignApp, const resbuf* foreignValues, int16_t noSelect,
                                          int16_t other) {
  if (entity.isNull()) return KVNV_OBJ_BAD_ARGUMENT;
  if (const int rc = checkTypeTags(owners, types)) return rc;
  {
    // An entity that already is an object (a simple object, the carrier of a complex object, an
    // extension entity) keeps it: a new definition over the old one is refused, writing nothing.
    KvNvObjObjectImpl present(entity);
    int kind = KVNV_OBJ_KIND_NONE;
    if (present.getKind(kind) || kind != KVNV_OBJ_KIND_NONE) return KVNV_OBJ_NOT_CREATED;
  }
  auto* o = new (std::nothrow) KvNvObjSimpleObjectImpl(entity, owners, types, reactors);
  if (!o) return KVNV_OBJ_NO_MEMORY;
  o->setNewValues(noSelect, other, 0);
  if (foreignValues && o->setForeignXdata(foreignApp, foreignValues, 1)) {
    o->discardChanges();
    delete o;
    return KVNV_OBJ_NOT_CREATED;
  }
  if (o->finishCreation() != entity) {
    o->discardChanges();
    delete o;
    return KVNV_OBJ_NOT_CREATED;
  }
  m_proxyHolder.reset();
  m_kind.reset(o);
  return 0;
}

int KvNvObjObjectImpl::createComplexObject(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                           const KvNvObjTextArray& types, const KvNvObjIdArray& reactors,
                                           const char* foreignApp, const resbuf* foreignValues, int16_t hierarchy,
                                           int16_t noSelect, int16_t other) {
  if (const int rc = checkTypeTags(owners, types)) return rc;
  auto* o = new (std::nothrow) KvNvObjComplexObjectImpl(members, owners, types, reactors);
  if (!o) return KVNV_OBJ_NO_MEMORY;
  o->setNewValues(noSelect, other, hierarchy > 0 ? hierarchy : 1);
  if (foreignValues && o->setForeignXdata(foreignApp, foreignValues, 1)) {
    delete o;
    return KVNV_OBJ_NOT_CREATED;
  }
  if (o->finishCreation().isNull()) {
    o->discardChanges();
    delete o;
    return KVNV_OBJ_NOT_CREATED;
  }
  if (KvNvObjData* cache = currentObjData()) cache->addObject(o);
  m_proxyHolder.reset();
  m_kind.reset(o);
  return 0;
}

// ---- the array ----

KvNvObjObjectArrayImpl::~KvNvObjObjectArrayImpl() { deleteAll(); }

int KvNvObjObjectArrayImpl::appendIds(KvNvObjIdArray& out) {
  for (const Entry& e : m_entries) out.push_back(e.id);
  return static_cast<int>(out.size());
}

KvNvObjObject* KvNvObjObjectArrayImpl::at(int index) {
  if (index < 0 || index >= length()) return nullptr;
  Entry& e = m_entries[static_cast<size_t>(index)];
  if (!e.object) e.object = new (std::nothrow) KvNvObjObjectImpl(e.id);
  return e.object;
}

void KvNvObjObjectArrayImpl::sortByHierarchy(bool ascending) {
  std::vector<std::pair<bool, int16_t>> keys;
  for (int i = 0; i < length(); ++i) {
    int16_t h = 0;
    KvNvObjObject* o = at(i);
    const bool ok = o && o->getHierarchy(h) == 0;
    keys.push_back({ok, h});
  }
  std::vector<size_t> order(m_entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // An entry without a readable hierarchy is never less than another.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (!keys[a].first) return false;
    if (!keys[b].first) return true;
    return ascending ? keys[a].second < keys[b].second : keys[a].second > keys[b].second;
  });
  std::vector<Entry> sorted;
  for (size_t i : order) sorted.push_back(m_entries[i]);
  m_entries.swap(sorted);
}

bool KvNvObjObjectArrayImpl::remove(KvNvObjObject* object) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->object == object) {
      m_entries.erase(it);
      return true;
    }
  }
  return false;
}

void KvNvObjObjectArrayImpl::appendId(KvDbObjectId id) { m_entries.push_back({id, nullptr}); }
void KvNvObjObjectArrayImpl::addIds(const KvNvObjIdArray& ids) {
  for (KvDbObjectId id : ids) appendId(id);
}
void KvNvObjObjectArrayImpl::appendWithChain(KvDbObjectId id, const resbuf* chain) {
  resbuf* c = const_cast<resbuf*>(chain);
  m_entries.push_back({id, new KvNvObjObjectImpl(id, &c, false)});
}
void KvNvObjObjectArrayImpl::appendObject(KvNvObjObject* object) {
  if (object) m_entries.push_back({object->objectId(), object});
}
void KvNvObjObjectArrayImpl::deleteAll() {
  for (Entry& e : m_entries) {
    delete e.object;
    e.object = nullptr;
  }
}

int kvnvObjSimpleObjectData(const KvNvObjTextArray& owners, const KvNvObjTextArray& types, resbuf** out) {
  *out = nullptr;
  KvNvObjSimpleObjectImpl o(KvDbObjectId(), owners, types, KvNvObjIdArray());
  const int rc = o.writeDefinition();
  if (rc) return rc;
  *out = o.takeData();
  return *out ? 0 : KVNV_OBJ_DEFINITION_NOT_WRITTEN;
}

KvDbObjectId kvnvObjIdOfHandle(KvDbDatabase* db, const char* text) {
  KvDbObjectId id;
  uint64_t v = 0;
  if (!db || !text || !KvDbHandle::parse(text, v) || v == 0) return id;
  if (db->getKvDbObjectId(id, false, KvDbHandle(v)) != Kv::eOk) return KvDbObjectId();
  return id;
}
