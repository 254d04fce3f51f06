// Long transactions of the documents (reference editing in place) and the reference-edit
// module's string resources.
#include "korvane/ed/long_transactions.h"

#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/refedit_resources.h"
#include "korvane/ed/sysvar_store.h"

KVRX_DEFINE_MEMBERS(KvDbLongTransaction, KvRxObject)

namespace {

bool isOpenDocument(const KvApDocument* doc) {
  for (KvApDocument* d : kvDocManagerPtr()->documents())
    if (d == doc) return true;
  return false;
}

bool isBlock(const KvDbObjectId& id) {
  return id.isResident() && !id.isErased() && KvDbBlockTableRecord::cast(id.stub()->obj) != nullptr;
}

// REFEDITNAME of a document, current or not.
void setRefEditName(KvApDocument* doc, const char* name) {
  for (const KvSysVarInfo& info : kvedSysVarTable()) {
    if (std::strcmp(info.name, "REFEDITNAME") != 0) continue;
    KvSysVarValue v;
    v.type = RTSTR;
    v.s = name;
    kvedDrawingVarSet(doc->database(), info, v);
  }
}

// A document that goes away takes its long transaction with it.
class DocumentWatch : public KvApDocManagerReactor {
 public:
  void documentToBeDestroyed(KvApDocument* doc) override { kvapLongTransactionManager()->endLongTransaction(doc); }
};

}  // namespace

KvDbLongTransaction* KvApLongTransactionManager::currentLongTransactionFor(const KvApDocument* doc) const {
  for (const auto& [d, lt] : m_current)
    if (d == doc) return lt;
  return nullptr;
}

KvDbLongTransaction* KvApLongTransactionManager::beginLongTransaction(KvApDocument* doc, const char* name,
                                                                      const KvDbObjectId& originBlock,
                                                                      const KvDbObjectId& destinationBlock) {
  if (!doc || !isOpenDocument(doc) || currentLongTransactionFor(doc) || !name || !*name || !isBlock(originBlock) ||
      !isBlock(destinationBlock))
    return nullptr;
  static DocumentWatch* watch = [] {
    auto* w = new DocumentWatch;
    kvDocManagerPtr()->addReactor(w);
    return w;
  }();
  (void)watch;
  auto* lt = new KvDbLongTransaction(name, originBlock, destinationBlock);
  m_current.emplace_back(doc, lt);
  setRefEditName(doc, name);
  return lt;
}

bool KvApLongTransactionManager::endLongTransaction(KvApDocument* doc) {
  for (auto it = m_current.begin(); it != m_current.end(); ++it) {
    if (it->first != doc) continue;
    delete it->second;
    m_current.erase(it);
    if (isOpenDocument(doc)) setRefEditName(doc, "");
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The reference-edit module's texts.

namespace {

struct Text {
  int id;
  const char* text;
};
const Text kTexts[] = {
    {13, "\n** %s is not allowed while a reference is being edited in place **"},
};

bool g_refEditLoaded = false;

}  // namespace

extern "C" {

int kvedRefEditModuleLoaded(void) { return g_refEditLoaded ? 1 : 0; }

int kvedLoadRefEditModule(void) {
  g_refEditLoaded = true;
  return RTNORM;
}

const char* kvedRefEditString(int id) {
  if (!g_refEditLoaded) return nullptr;
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  return nullptr;
}

}  // extern "C"
