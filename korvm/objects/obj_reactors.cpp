// The document and program reactors of the object caches.
#include "korvm/objects/obj_reactors.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "korvm/objects/edreactor.h"
#include "korvm/objects/obj_cache.h"

namespace {

// Ties an object cache to each document through a dispatcher value slot and points one shared cell
// at the cache in use. Starting binds the cell to the slot before the reactors are registered and
// the already open documents are served; stopping takes the reactors out before it deletes the
// caches. In between, document events create and delete caches, while command events bring the one
// in the cell up to date.
MvlObjDocReactor* s_docReactor = nullptr;
MvlObjSysReactor* s_sysReactor = nullptr;
KvApDocument* s_currentDocument = nullptr;

}  // namespace

MvlObjDocReactor* mvl_obj_docreactor() { return s_docReactor; }
MvlObjSysReactor* mvl_obj_sysreactor() { return s_sysReactor; }

KvApDocument* MvlObjDocReactor::currentDocument() { return s_currentDocument; }

// Looks in the slot first, so repeated calls for a document give the same cache. A new cache is
// stored before it is read: if reload throws, the slot already owns it and nothing leaks.
KvNvObjData* MvlObjDocReactor::cacheOf(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get_c();
  if (!disp || !doc) return nullptr;
  auto* cache = static_cast<KvNvObjData*>(disp->getDocValue(m_slot, doc));
  if (cache) return cache;
  cache = new (std::nothrow) KvNvObjData(doc->database());
  if (!cache) return nullptr;
  // Nothing else holds the cache when the slot refuses it, so it has to be deleted here.
  if (!disp->setDocValue(m_slot, cache, doc)) {
    delete cache;
    return nullptr;
  }
  cache->reload(doc->database());
  return cache;
}

void MvlObjDocReactor::documentCreated(KvApDocument* doc) {
  try {
    if (KvNvObjData* cache = cacheOf(doc)) *currentObjDataCell() = cache;
  } catch (...) {
  }
}

void MvlObjDocReactor::documentToBeDestroyed(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get_c();
  if (!disp || !doc) return;
  auto* cache = static_cast<KvNvObjData*>(disp->getDocValue(m_slot, doc));
  // The slot and the cell let go of the cache before it is deleted, so neither is left with a
  // dangling pointer. The cell is cleared only if it holds this very cache; closing a background
  // document leaves the active one's alone.
  disp->setDocValue(m_slot, nullptr, doc);
  if (*currentObjDataCell() == cache) *currentObjDataCell() = nullptr;
  delete cache;
  if (s_currentDocument == doc) s_currentDocument = nullptr;
}

void MvlObjDocReactor::documentBecameCurrent(KvApDocument* doc) { s_currentDocument = doc; }

void MvlObjSysReactor::sendCmdStarted(int level, int) {
  // Nested levels are skipped; only level 0 refreshes.
  if (level != 0) return;
  try {
    if (KvNvObjData* cache = currentObjData()) cache->refresh();
  } catch (...) {
  }
}

// Leading '_' and '.' are skipped in any number, so "_.undo" is compared as "undo" and matches,
// while "UNITS" passes the first-letter test and then fails both comparisons.
void MvlObjSysReactor::commandEnded(const char* cmdName) {
  if (!cmdName) return;
  while (*cmdName == '_' || *cmdName == '.') ++cmdName;
  // Every command of the session ends here: only a name that starts with a U is compared.
  if ((cmdName[0] != 'U' && cmdName[0] != 'u') || (strcasecmp(cmdName, "U") != 0 && strcasecmp(cmdName, "UNDO") != 0))
    return;
  try {
    if (KvNvObjData* cache = currentObjData()) cache->rereadChanged();
  } catch (...) {
  }
}

void MvlObjSysReactor::sendDwgStartup(const char* app) {
  if (!app || std::strcmp(app, "mvl") != 0) return;
  try {
    mvl_obj_clear_appdata(nullptr, 0);
  } catch (...) {
  }
}

void mvl_obj_reactors_start() {
  MvDisp* disp = mvl_disp_get();
  // An existing document reactor means the system is running, so a second start changes nothing.
  if (!disp || s_docReactor) return;
  const int slot = disp->addValueSlot(nullptr);
  disp->bindCurrentValue(slot, reinterpret_cast<void**>(currentObjDataCell()));
  s_sysReactor = new (std::nothrow) MvlObjSysReactor();
  if (s_sysReactor) disp->addReactorCurrent(s_sysReactor, MvDisp::kQSystem | MvDisp::kQEditor, 0.9);
  s_docReactor = new (std::nothrow) MvlObjDocReactor(slot);
  if (!s_docReactor) return;
  disp->addHostReactor(s_docReactor, "MvlObjDocReactor", 3, 0.5);
  if (MvlObjEdReactor* ed = MvlObjEdReactor::instance()) disp->addHostReactor(ed, "MvlObjEdReactor", 3, 0.5);
  // Documents opened before the module loaded have missed their creation: they get their
  // caches now.
  if (KvApDocManager* dm = kvDocManagerPtr()) {
    s_currentDocument = dm->curDocument();
    for (KvApDocument* doc : dm->documents()) {
      KvNvObjData* cache = s_docReactor->cacheOf(doc);
      if (doc == dm->curDocument()) *currentObjDataCell() = cache;
    }
  }
}

void mvl_obj_reactors_stop() {
  MvDisp* disp = mvl_disp_get_c();
  if (!disp) return;
  if (s_sysReactor) {
    disp->removeReactor(s_sysReactor, MvDisp::kQAll);
    delete s_sysReactor;
    s_sysReactor = nullptr;
  }
  MvlObjEdReactor::destroy();
  if (!s_docReactor) return;
  disp->removeHostReactor(s_docReactor);
  // The slot number is needed after the reactor is unregistered and must be read before the
  // reactor is deleted.
  const int slot = s_docReactor->slot();
  // The caches of the documents still open go with the module.
  if (KvApDocManager* dm = kvDocManagerPtr()) {
    for (KvApDocument* doc : dm->documents()) {
      delete static_cast<KvNvObjData*>(disp->getDocValue(slot, doc));
      disp->setDocValue(slot, nullptr, doc);
    }
  }
  // The cell may still point at a cache deleted in the loop, so it is cleared as soon as the
  // binding is gone.
  disp->unbindCurrentValue(slot);
  *currentObjDataCell() = nullptr;
  delete s_docReactor;
  s_docReactor = nullptr;
  s_currentDocument = nullptr;
}
