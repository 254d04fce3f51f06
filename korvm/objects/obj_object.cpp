// The handle that resolves the object kinds (obj_kinds.h), the helpers the kinds share, the
// object array and the names of the object data.
#include "korvm/objects/obj_object.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_kinds.h"

namespace kvnv_obj {

// ---- application names ----

AppNames::AppNames() {
  mvl_xdata_appidname("MVLODEF", "13", 0, def);
  mvl_xdata_appidname("MVLOLIS", "13", 0, lis);
  mvl_xdata_appidname("MVLOENT", "13", 0, ent);
  mvl_xdata_appidname("MVLOBJ-*-*", "13", 0, tag);
  mvl_xdata_appidname("MVLOREF", "13", 0, ref);
  tagLiteral = std::strcspn(tag, "*?#@.~[`,");
}
const AppNames& names() {
  static const AppNames n;
  return n;
}

bool isTypeTag(const char* app) {
  // A name that differs from the pattern's literal beginning cannot match (the match is
  // case-sensitive): most names of an object's data are told apart without matching.
  const AppNames& n = names();
  return std::strncmp(app, n.tag, n.tagLiteral) == 0 && kvutWcMatch(app, n.tag) == RTNORM;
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

}  // namespace kvnv_obj

using namespace kvnv_obj;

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

  // The groups found in the data.
  struct Found {
    bool def = false, lis = false, ent = false, tag = false;
  };

 private:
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
      if (!note(f, r->resval.str)) return false;
    }
    return true;
  }
  KvDbObjectId m_id;
  KvRbChain m_chain;
  bool m_fetched = false;

 public:
  // Notes what the application name of a group tells of the kind; false for a name that is empty.
  static bool note(Found& f, const char* app) {
    if (!app || !*app) return false;
    if (!std::strcmp(app, names().def)) f.def = true;
    else if (!std::strcmp(app, names().lis)) f.lis = true;
    else if (!std::strcmp(app, names().ent)) f.ent = true;
    else if (isTypeTag(app)) f.tag = true;
    return true;
  }
};

KvNvObjObject* kvnv_obj::complexForMembers(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return nullptr;
  // The kind as resolve() finds it, from the group names without copying the data.
  KvNvObjProxyObjectImpl::Found f;
  bool named = true;
  for (const KvDbField& field : e->xDataFields())
    if (field.code == 1001 && !(named = KvNvObjProxyObjectImpl::note(f, field.text.c_str()))) break;
  KvRbChain chain;
  if (named && f.def && f.lis && f.ent && f.tag) {
    // The member list and the own reference, in their order: what members and the erased mark
    // read.
    KvRbAppender out(chain);
    bool take = false, complete = true;
    for (const KvDbField& field : e->xDataFields()) {
      if (field.code == 1001) take = field.text == names().lis || field.text == names().ent;
      if (take && !(complete = out.append(field.toResbuf()))) break;
    }
    if (!complete) chain.reset();
  }
  e->close();
  if (!chain) return nullptr;
  return new (std::nothrow) KvNvObjComplexObjectImpl(id, chain.release());
}

namespace {

bool fieldIs(const KvDbField& f, int code, const char* text) { return f.code == code && !std::strcmp(f.text.c_str(), text); }

// The group after the key entry of the group that begins at fields[head] (findKey's key, then
// the entry after it); null when the key is absent or not at bracket depth 1.
const KvDbField* keyValue(const KvDbFieldList& fields, size_t head, const char* key) {
  int depth = 0;
  for (size_t i = head + 1; i < fields.size() && fields[i].code != 1001; ++i) {
    if (fields[i].code == 1002) {
      depth += fieldIs(fields[i], 1002, "{") ? 1 : -1;
    } else if (fieldIs(fields[i], 1000, key)) {
      return depth == 1 && i + 1 < fields.size() ? &fields[i + 1] : nullptr;
    }
  }
  return nullptr;
}

// The extension named by the member list that begins at fields[head] (its last "NEXT"
// reference, as readMembers takes it); null for none.
KvDbObjectId nextExtension(KvDbDatabase* db, const KvDbFieldList& fields, size_t head) {
  KvDbObjectId next;
  enum { kNone, kEnt, kNext } block = kNone;
  for (size_t i = head + 1; i < fields.size() && fields[i].code != 1001; ++i) {
    const KvDbField& f = fields[i];
    if (block == kNone) {
      if (fieldIs(f, 1000, "ENT")) block = kEnt;
      else if (fieldIs(f, 1000, "NEXT")) block = kNext;
      continue;
    }
    if (f.code == 1002) block = kNone;
    else if (f.code == 1005 && block == kNext) next = kvnvObjIdOfHandle(db, f.text.c_str());
  }
  return next;
}

// Where the first group of the application begins in the fields; the size when it has none.
size_t groupOf(const KvDbFieldList& fields, const char* app) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fieldIs(fields[i], 1001, app)) return i;
  return fields.size();
}

}  // namespace

int kvnv_obj::complexCarrierChain(KvDbObjectId id, KvNvObjIdArray& chain) {
  KvDbObjectId next;
  {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) return 0;
    const KvDbFieldList& fields = e->xDataFields();
    // The kind as complexForMembers finds it.
    KvNvObjProxyObjectImpl::Found f;
    for (const KvDbField& field : fields)
      if (field.code == 1001 && !KvNvObjProxyObjectImpl::note(f, field.text.c_str())) return 0;
    if (!f.def || !f.lis || !f.ent || !f.tag) return 0;
    // The check of the own reference.
    const KvDbField* own = keyValue(fields, groupOf(fields, names().ent), "MYREF");
    uint64_t v = 0;
    if (!own || own->code != 1005 || !KvDbHandle::parse(own->text.c_str(), v) || v == 0 || KvDbHandle(v) != id.handle())
      return -1;
    chain.push_back(id);
    next = nextExtension(id.database(), fields, groupOf(fields, names().lis));
  }
  // The extensions, each read as the walk reads it: whatever kind it carries, up to the first
  // that cannot be read.
  for (int guard = 1; !next.isNull() && guard < 100000; ++guard) {
    KvDbObjectPointer<KvDbEntity> e(next, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) break;
    const KvDbFieldList& fields = e->xDataFields();
    chain.push_back(next);
    const size_t lis = groupOf(fields, names().lis);
    next = lis < fields.size() ? nextExtension(next.database(), fields, lis) : KvDbObjectId();
  }
  return 1;
}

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

KvNvObjObjectImpl::KvNvObjObjectImpl(KvDbObjectId id, std::unique_ptr<KvNvObjObject> kind) : KvNvObjObject(id) {
  if (kind) m_kind = std::move(kind);
  else m_proxyHolder.reset(new KvNvObjProxyObjectImpl(id, nullptr));
}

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
