/*
 * Stores an entity's hyperlinks as a flat run of 1000 strings under one application name and
 * rebuilds them by counting in threes. Reading and writing therefore depend on the same order:
 * name, description, sub-location. Writing first makes sure the application name is registered in
 * the object's drawing, then hands over one chain holding the whole collection. Counting goes
 * through the reading path, so both apply the same grouping.
 */
#include "korvane/db/kvdb_hyperlinks.h"

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"

namespace {

constexpr const char* kApp = "KORV_HYPERLINK";

// The protocol extension, attached to the entity class when its class is first asked for.
KvDbEntityHyperlinkPE& extension() {
  static KvDbEntityHyperlinkPE pe;
  return pe;
}

// A name already in the table counts as success, so repeated calls add no second record. A new
// record belongs to the table once add succeeds and is then only closed; if add fails it is still
// ours to delete.
bool registerApp(KvDbDatabase* db) {
  if (!db) return false;
  KvDbRegAppTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForWrite) != Kv::eOk) return false;
  bool ok = table->has(kApp);
  if (!ok) {
    auto* rec = new KvDbRegAppTableRecord;
    rec->setName(kApp);
    ok = table->add(rec) == Kv::eOk;
    if (ok) rec->close();
    else delete rec;
  }
  table->close();
  return ok;
}

}  // namespace

KvRxClass* KvDbEntityHyperlinkPE::desc() {
  // The static initializer runs once, so the extension is attached to KvDbEntity a single time
  // however often desc() is called.
  static KvRxClass* c = [] {
    KvRxClass* cls = kvrxHostClass("KvDbEntityHyperlinkPE", KvRxObject::desc(), nullptr, nullptr);
    KvDbEntity::desc()->addX(cls, &extension());
    return cls;
  }();
  return c;
}
KvRxClass* KvDbEntityHyperlinkPE::isA() const { return desc(); }

void KvDbHyperlinkCollection::addTail(const char* name, const char* description, const char* subLocation) {
  m_links.push_back({name ? name : "", description ? description : "", subLocation ? subLocation : ""});
}

// Later links move down by one, so a loop removing several should run from the highest index.
bool KvDbHyperlinkCollection::removeAt(int i) {
  if (i < 0 || i >= count()) return false;
  m_links.erase(m_links.begin() + i);
  return true;
}

Kv::ErrorStatus KvDbEntityHyperlinkPE::getHyperlinkCollection(const KvDbObject* obj, KvDbHyperlinkCollection*& links,
                                                              bool oneOnly, bool) const {
  // Cleared before any check, so that after a failure the caller finds null; getHyperlinkCount
  // relies on this.
  links = nullptr;
  if (!obj) return Kv::eNullObjectPointer;
  auto out = std::make_unique<KvDbHyperlinkCollection>();
  KvRbChain data(obj->xData(kApp));
  std::vector<std::string> texts;
  // A null string is kept as an empty one, since dropping it would shift every later text into the
  // wrong member.
  for (const resbuf* rb = data.get(); rb; rb = rb->next)
    if (rb->restype == 1000) texts.push_back(rb->resval.str ? rb->resval.str : "");
  // An incomplete group at the end is ignored: seven texts give links at i = 0 and 3, and the
  // seventh is left out.
  for (size_t i = 0; i + 2 < texts.size() && (!oneOnly || out->count() == 0); i += 3)
    out->addTail(texts[i].c_str(), texts[i + 1].c_str(), texts[i + 2].c_str());
  links = out.release();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEntityHyperlinkPE::setHyperlinkCollection(KvDbObject* obj,
                                                              const KvDbHyperlinkCollection* links) const {
  if (!obj || !links) return Kv::eNullObjectPointer;
  // An object outside a drawing has no table to register in and is refused here.
  if (!registerApp(obj->database())) return Kv::eRegappIdNotFound;
  KvRbChain data(kvutBuildList(1001, kApp, 0));
  resbuf* tail = data.get();
  // With no links the chain stays a bare 1001 group, which removes the stored block.
  for (int i = 0; i < links->count(); ++i) {
    const KvDbHyperlink* l = links->item(i);
    // Empty members are written too, keeping three groups a link.
    tail->next = kvutBuildList(1000, l->name.c_str(), 1000, l->description.c_str(), 1000, l->subLocation.c_str(), 0);
    if (!tail->next) return Kv::eOutOfMemory;
    while (tail->next) tail = tail->next;
  }
  return obj->setXData(data.get());
}

Kv::ErrorStatus KvDbEntityHyperlinkPE::getHyperlinkCount(const KvDbObject* obj, unsigned& count) const {
  KvDbHyperlinkCollection* links = nullptr;
  const Kv::ErrorStatus es = getHyperlinkCollection(obj, links);
  count = links ? static_cast<unsigned>(links->count()) : 0;
  delete links;
  return es;
}
