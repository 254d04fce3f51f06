// The per-document selection-set registry (the script functions: ss_registry_script.cpp).
#include "korvm/input/selection_sets.h"

#include <new>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"

namespace {

// The current document's registry head, switched by the dispatcher with the document.
MvlSSetEntry** g_currentRegistry = nullptr;
int g_slot = -1;

// 1 with the newest entry of the set and its predecessor (the entry itself for the first one);
// -2 when it is not recorded or there is no registry.
short registryFind(const kds_name ss, MvlSSetEntry** entry, MvlSSetEntry** prev) {
  if (!g_currentRegistry) return -2;
  MvlSSetEntry* before = *g_currentRegistry;
  for (MvlSSetEntry* e = *g_currentRegistry; e; before = e, e = e->next) {
    if (mvl_same_name(e->name, ss)) {
      *entry = e;
      *prev = before;
      return 1;
    }
  }
  return -2;
}

// Releases every entry of a registry and its head cell; freeHostSets frees the sets as well.
void releaseRegistry(MvlSSetEntry** head, bool freeHostSets) {
  if (!head) return;
  while (MvlSSetEntry* e = *head) {
    *head = e->next;
    if (freeHostSets) kvedSSFree(e->name);
    mvl_free(e);
  }
  delete head;
}

bool isSequenceEnd(const kds_name ent) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, ent) != Kv::eOk) return false;
  KvDbEntity* obj = nullptr;
  if (kvdbOpenKvDbEntity(obj, id, KvDb::kForRead) != Kv::eOk || !obj) return false;
  bool seqEnd = obj->isKindOf(KvDbSequenceEnd::desc());
  obj->close();
  return seqEnd;
}

// Adds one entity to the set; sequence ends are skipped. True when done.
bool addEntity(kds_name ss, const kds_name ent) {
  if (isSequenceEnd(ent)) return true;
  return kvedSSAdd(ent, ss, ss) == RTNORM;
}

MvlSSetEntry** newHead() { return new (std::nothrow) MvlSSetEntry*(nullptr); }

// documentCreated: the new document gets an empty registry.
class knvSSetCreatReac final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get_c();
    if (!disp || !doc) return;
    // A document set up before it was announced (open when the module started) keeps the
    // registry it has, with the sets recorded in it.
    MvlSSetEntry** head = static_cast<MvlSSetEntry**>(disp->getDocValue(g_slot, doc));
    if (!head) {
      head = newHead();
      if (!head) return;
      disp->setDocValue(g_slot, head, doc);
    }
    g_currentRegistry = head;
  }
};

// documentToBeDestroyed: the document's sets are freed and its registry released.
class knvSSetDestrReac final : public KvApDocManagerReactor {
 public:
  void documentToBeDestroyed(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get_c();
    if (!disp || !doc) return;
    MvlSSetEntry** head = static_cast<MvlSSetEntry**>(disp->getDocValue(g_slot, doc));
    KvApDocManager* dm = kvDocManagerPtr();
    bool current = dm && dm->curDocument() == doc;
    if (head) {
      // The host's set names count per current document: only the current one's sets are
      // freed through it; a document closed in the background takes its sets with it.
      releaseRegistry(head, current);
      disp->setDocValue(g_slot, nullptr, doc);
    }
    if (g_currentRegistry == head || current) g_currentRegistry = nullptr;
  }
};

knvSSetCreatReac* g_creat = nullptr;
knvSSetDestrReac* g_destr = nullptr;

int32_t mvl_ss_registry_module(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  if (event == kMvlModuleStart && !g_creat) {
    g_slot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_currentRegistry));
    g_creat = new knvSSetCreatReac();
    disp->addHostReactor(g_creat, "knvSSetCreatReac", 3, 0.995);
    g_destr = new knvSSetDestrReac();
    disp->addHostReactor(g_destr, "knvSSetDestrReac", 3, 0.995);
    // Documents open before the module was loaded get their own registries, so that no set
    // is ever recorded in another document's registry.
    if (KvApDocManager* dm = kvDocManagerPtr()) {
      for (KvApDocument* doc : dm->documents()) {
        MvlSSetEntry** head = newHead();
        if (!head) continue;
        disp->setDocValue(g_slot, head, doc);
        if (doc == dm->curDocument()) g_currentRegistry = head;
      }
    }
  } else if (event == kMvlModuleUnload && g_creat) {
    disp->removeHostReactor(g_creat);
    disp->removeHostReactor(g_destr);
    delete g_creat;
    delete g_destr;
    g_creat = nullptr;
    g_destr = nullptr;
    // The registries of documents still open are released (their host sets go with them).
    if (KvApDocManager* dm = kvDocManagerPtr()) {
      for (KvApDocument* doc : dm->documents()) {
        releaseRegistry(static_cast<MvlSSetEntry**>(disp->getDocValue(g_slot, doc)), false);
        disp->setDocValue(g_slot, nullptr, doc);
      }
    }
    disp->unbindCurrentValue(g_slot);
    g_currentRegistry = nullptr;
  }
  return 0;
}

MvlModuleCallback s_ssRegistryModule(mvl_ss_registry_module);

// The sets a command made and did not keep go when its outermost level closes.
int32_t releaseCommandSets(int32_t) {
  mvl_ssdelall(0);
  return 0;
}
MvlModuleCallback s_levelEnd(releaseCommandSets, mvl_savestack_level_end_hooks());

}  // namespace

MvlSSetEntry** mvl_ss_registry_current() { return g_currentRegistry; }

extern "C" short mvl_ssenlist(const kds_name ss) {
  if (!g_currentRegistry) return 1;
  MvlSSetEntry* e = static_cast<MvlSSetEntry*>(mvl_malloc(sizeof(MvlSSetEntry)));
  if (!e) return 0;
  e->name[0] = ss[0];
  e->name[1] = ss[1];
  e->keep = 0;
  e->next = *g_currentRegistry;
  *g_currentRegistry = e;
  return 1;
}

extern "C" short mvl_sststinlist(const kds_name ss) {
  MvlSSetEntry* e = nullptr;
  MvlSSetEntry* prev = nullptr;
  return registryFind(ss, &e, &prev);
}

extern "C" short mvl_ssdellist(const kds_name ss) {
  MvlSSetEntry* e = nullptr;
  MvlSSetEntry* prev = nullptr;
  if (registryFind(ss, &e, &prev) != 1) return -2;
  if (e == *g_currentRegistry) *g_currentRegistry = e->next;
  else prev->next = e->next;
  mvl_free(e);
  return 1;
}

extern "C" int mvl_ssfree(const kds_name ss) {
  mvl_ssdellist(ss);
  return kvedSSFree(ss);
}

extern "C" short mvl_sssetnodel(const kds_name ss) {
  MvlSSetEntry* e = nullptr;
  MvlSSetEntry* prev = nullptr;
  if (registryFind(ss, &e, &prev) != 1) return -2;
  e->keep = 1;
  return 1;
}

extern "C" short mvl_ssdelall(short mode) {
  if (!g_currentRegistry) return -2;
  bool freed = false;
  MvlSSetEntry* prev = nullptr;
  for (MvlSSetEntry* e = *g_currentRegistry; e;) {
    MvlSSetEntry* next = e->next;
    if (mode == 1 || (mode == 0 && e->keep == 0)) {
      kvedSSFree(e->name);
      if (prev) prev->next = next; else *g_currentRegistry = next;
      mvl_free(e);
      freed = true;
    } else {
      prev = e;
    }
    e = next;
  }
  return freed ? 1 : -2;
}

extern "C" int mvl_ssremove(const kds_name first, const kds_name second) {
  kds_name ent;
  int status;
  for (int32_t i = 0; (status = kvedSSName(second, i, ent)) == RTNORM; ++i)
    if (kvedSSMemb(ent, first) == RTNORM) kvedSSDel(ent, first);
  return status;
}

extern "C" short mvl_ssadd(kds_name ss, const kds_name name, int mode) {
  if (mode > 0) {
    if (kvedSSAdd(nullptr, nullptr, ss) != RTNORM) return 0;
    short r = mvl_ssenlist(ss);
    if (r != 1) return r;
  }
  if (!name || (name[0] == 0 && name[1] == 0)) return 1;
  if (mode == 5006 || mode == -5006) return addEntity(ss, name) ? 1 : 0;
  short result = 1;
  kds_name ent;
  for (int32_t i = 0; kvedSSName(name, i, ent) == RTNORM; ++i)
    if (!addEntity(ss, ent)) result = 0;
  return result;
}
