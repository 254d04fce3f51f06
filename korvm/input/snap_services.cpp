// What the snap and filter services share: the snap-mode interface and its run-time class,
// creating and deleting the service classes, publishing and withdrawing services, the switching
// of the custom snaps in the host's manager with their configuration keys, and the catalogue
// texts of the snaps.
#include "korvm/input/snap_services.h"

#include <new>

#include "korvane/db/resbuf.h"
#include "korvm/app/event_dispatcher.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_output.h"

namespace {

// The descriptor desc() hands out. s_snapInit fills it and clears it again, so it is null outside
// that span.
KvRxClass* g_snapClass = nullptr;

KvMeClassInitializer s_snapInit([] { return mvl_snap_create_class(g_snapClass, "KvNvSnap", KvRxService::desc()->name()); },
                                [] { mvl_snap_delete_class(g_snapClass); }, [] { return "KvNvSnap"; },
                                [] { return KvMeClassInitializer::kParentClass; });

// The catalogue "mvlsnap" of the snaps.
MvMsgMap s_arcrMap("mvlarcr", "mvlsnap");
MvMsgMapDefEntry s_arcrMode(1, "ARCRadial");
MvMsgMapDefEntry s_arcrTip(2, "Arc radial");
MvMsgMap s_arctMap("mvlarct", "mvlsnap");
MvMsgMapDefEntry s_arctMode(3, "ARCTangent");
MvMsgMapDefEntry s_arctTip(4, "Arc tangent");
MvMsgMap s_symMap("mvlsympt", "mvlsnap");
MvMsgMapDefEntry s_symMode(5, "SYMPoint");
MvMsgMapDefEntry s_symTip(6, "Symmetry point");

// The case numbers repeat the ids given to the entries above. A new text needs both an entry and a
// case, or its id falls to null and the callers use their fallback.
const MvMsgMapEntry* entryOf(int32_t id) {
  switch (id) {
    case 1: return &s_arcrMode;
    case 2: return &s_arcrTip;
    case 3: return &s_arctMode;
    case 4: return &s_arctTip;
    case 5: return &s_symMode;
    case 6: return &s_symTip;
    default: return nullptr;
  }
}

}  // namespace

KvRxClass* KvNvSnap::desc() { return g_snapClass; }
// Falls back to the parent's descriptor while the class does not exist, so a caller does not get
// null just because creation failed.
KvRxClass* KvNvSnap::isA() const { return g_snapClass ? g_snapClass : KvRxService::desc(); }

const char* mvl_snap_local_string(int32_t id, const char* global) {
  const MvMsgMapEntry* e = entryOf(id);
  if (!e) return global;
  const char* text = e->text();
  // found() is asked on the class, not on the entry, so it is read straight after text(), before
  // another entry is looked up. An unknown id, a lookup that was not found or a null text gives
  // the global name.
  return MvMsgMapEntry::found() && text ? text : global;
}

const char* mvl_snap_tooltip(int32_t id) {
  const MvMsgMapEntry* e = entryOf(id);
  const char* text = e ? e->text() : nullptr;
  // An unknown id or a null text gives an empty string, so the host never receives null here.
  return text ? text : "";
}

KvRxClass* mvl_snap_create_class(KvRxClass*& cache, const char* name, const char* parentName) {
  KvRxDictionary* dict = kvrxClassDictionary();
  KvRxObject* there = dict ? dict->at(name) : nullptr;
  // Reuse needs both the cache and the dictionary to agree. A cached pointer whose name has left
  // the dictionary is not trusted: the code goes on and makes a new class, which replaces it.
  if (cache && there == cache) return cache;
  if (there) {
    // Another module registered a class of that name: ours cannot be made, the host goes on.
    mvl_printf("\nClass mismatch");
    return nullptr;
  }
  cache = kvrxNewClass(name, parentName, nullptr);
  return cache;
}

// Takes the cache by reference and clears it, so a second call does nothing and a later create
// starts afresh.
void mvl_snap_delete_class(KvRxClass*& cache) {
  if (cache) kvrxDeleteClass(cache);
  cache = nullptr;
}

void mvl_snap_publish(const char* name, KvRxService* service) {
  if (service && kvrxDynamicLinker()) kvrxDynamicLinker()->registerService(name, service);
}

void mvl_snap_withdraw(const char* name) {
  if (kvrxDynamicLinker()) kvrxDynamicLinker()->unregisterService(name);
}

bool mvl_snap_osmode_off() {
  // A failed read or a value that is not a short counts as "not off", so callers then behave as if
  // running snaps were on.
  resbuf rb{};
  return kvedGetVar("OSMODE", &rb) == RTNORM && rb.restype == RTSHORT && (rb.resval.i16 & kKvOsOff) != 0;
}

// --- The custom snaps ------------------------------------------------------------------------

bool KvNvCustomSnapService::isActive() { return kvdbCustomOsnapManager()->modeIsActive(m_global) == 1; }
int KvNvCustomSnapService::activate() { return kvdbCustomOsnapManager()->activateOsnapMode(m_global); }
int KvNvCustomSnapService::deactivate() { return kvdbCustomOsnapManager()->deactivateOsnapMode(m_global); }

// There is no isActive() query first: the status of activate() itself tells whether the snap was
// already on. For a snap that is off the call has switched it on and 0 comes back; the next
// toggle() gets the "already active" status and deactivates.
int KvNvCustomSnapService::toggle() {
  const int status = activate();
  if (status == Kv::eInvalidKey) return status;
  if (status == kKvOsnapAlreadyActive) return deactivate();
  return 0;
}

const char* KvNvSnapMode::localModeString() const { return mvl_snap_local_string(m_localId, m_global); }
const char* KvNvSnapMode::tooltipString() const { return mvl_snap_tooltip(m_tooltipId); }

void KvNvCustomSnapService::registerSnapMode() {
  // A second call while either object exists does nothing; it would otherwise overwrite the
  // pointers and lose the first pair.
  if (m_mode || m_info) return;
  m_infoClass = mvl_snap_create_class(m_infoClass, m_infoClassName, "KvDbCustomOsnapInfo");
  // The hierarchy is rebuilt after the class is created and before the class serves as the key of
  // the extension below.
  kvrxBuildClassHierarchy();
  m_info = newInfo();
  m_mode = new (std::nothrow) KvNvSnapMode(m_global, m_localId, m_tooltipId, m_infoClass, newGlyph());
  // The extension is attached to KvDbEntity, the base of the entity classes, so that derived
  // entities find it by inheritance.
  if (m_info && m_infoClass) KvDbEntity::desc()->addX(m_infoClass, m_info);
  if (m_mode) kvdbCustomOsnapManager()->addCustomOsnapMode(m_mode);
}

void KvNvCustomSnapService::unregisterSnapMode() {
  if (m_mode) {
    // The manager holds a pointer to the mode, so the mode leaves the manager before it is
    // deleted.
    kvdbCustomOsnapManager()->removeCustomOsnapMode(m_mode);
    delete m_mode;
    m_mode = nullptr;
  }
  if (m_info) {
    // The extension is taken off only if the one registered under the class is still this object;
    // an extension set by someone else stays.
    if (m_infoClass && KvDbEntity::desc()->getX(m_infoClass) == m_info) KvDbEntity::desc()->delX(m_infoClass);
    mvl_snap_delete_class(m_infoClass);
    delete m_info;
    m_info = nullptr;
  }
}

void KvNvCustomSnapService::applyStoredState() {
  if (mvl_snap_cfg_on(m_cfgKey)) activate();
  else deactivate();
}

void KvNvCustomSnapService::storeState() { mvl_snap_cfg_store(m_cfgKey, isActive()); }

// --- Per-document companions ---------------------------------------------------------------

bool KvNvSnapCompanions::start(const char* name, std::initializer_list<void**> cells) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return false;
  for (void** cell : cells) {
    // Slots and cells are pushed in pairs, so index i in keep() and take() means the i-th cell of
    // the list passed to start().
    const int slot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(slot, cell);
    m_slots.push_back(slot);
    m_cells.push_back(cell);
  }
  disp->addHostReactor(static_cast<KvApDocManagerReactor*>(this), name, 3, 0.5,
                       MvDisp::kEEvery & ~(MvDisp::kELockModeWillChange | MvDisp::kELockModeChangeVetoed |
                                           MvDisp::kELockModeChanged));
  // Documents opened before the reactor was added send no creation event, so they are passed
  // through the same handler here. The slots must already exist, because documentCreated() tests
  // the first one.
  if (KvApDocManager* dm = kvDocManagerPtr())
    for (KvApDocument* doc : dm->documents()) documentCreated(doc);
  return true;
}

void KvNvSnapCompanions::stop() {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return;
  // Stopping runs in a fixed order: the reactor leaves first so that no new companions are made,
  // then each document is detached while m_slots is still filled, since take() needs it, and only
  // then are the cells unbound and the vectors cleared.
  disp->removeHostReactor(this);
  if (KvApDocManager* dm = kvDocManagerPtr())
    for (KvApDocument* doc : dm->documents()) documentToBeDestroyed(doc);
  for (size_t i = 0; i < m_slots.size(); ++i) {
    disp->unbindCurrentValue(m_slots[i]);
    *m_cells[i] = nullptr;
  }
  m_slots.clear();
  m_cells.clear();
}

void KvNvSnapCompanions::documentCreated(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  // A document already served keeps its companions.
  if (!disp || m_slots.empty() || disp->getDocValue(m_slots[0], doc)) return;
  // An exception from a feature's attach() stops here and does not travel into the host's
  // notification loop.
  try {
    attach(doc);
  } catch (...) {
  }
}

void KvNvSnapCompanions::documentToBeDestroyed(KvApDocument* doc) {
  try {
    detach(doc);
  } catch (...) {
  }
}

void KvNvSnapCompanions::keep(size_t i, void* value, KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || i >= m_slots.size()) return;
  disp->setDocValue(m_slots[i], value, doc);
  KvApDocManager* dm = kvDocManagerPtr();
  // The cell is set at once when doc is the current document, so the feature need not wait for a
  // document switch to see its new value.
  if (dm && dm->curDocument() == doc) *m_cells[i] = value;
}

void* KvNvSnapCompanions::take(size_t i, KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || i >= m_slots.size()) return nullptr;
  void* value = disp->getDocValue(m_slots[i], doc);
  if (!value) return nullptr;
  // The slot is emptied before the value is handed over, so a second take() answers null and the
  // caller alone deletes the object. The cell is cleared only if it shows this very value; another
  // document's current value stays.
  disp->setDocValue(m_slots[i], nullptr, doc);
  if (*m_cells[i] == value) *m_cells[i] = nullptr;
  return value;
}

void mvl_snap_feature(int32_t event, KvNvSnapCompanions*& reactor, KvNvSnapCompanions* (*makeReactor)(),
                      const char* reactorName, std::initializer_list<void**> cells, const char* serviceName,
                      KvRxService* (*instance)(), void (*releaseService)()) {
  if (event == kMvlModuleStart) {
    // A repeated start event keeps the running reactor instead of adding a second one.
    if (!reactor) {
      reactor = makeReactor();
      if (!reactor->start(reactorName, cells)) {
        delete reactor;
        reactor = nullptr;
      }
    }
    // The service is published even when the companions could not start.
    mvl_snap_publish(serviceName, instance());
  } else if (event == kMvlModuleUnload) {
    if (reactor) {
      reactor->stop();
      delete reactor;
      reactor = nullptr;
    }
    // The name is withdrawn before the service is deleted, so that a lookup cannot return a
    // deleted object.
    mvl_snap_withdraw(serviceName);
    releaseService();
  }
}

bool mvl_snap_cfg_on(const char* key) {
  const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, key));
  // A missing key reads as off, as does any value other than 1.
  return v && *v == 1;
}

void mvl_snap_cfg_store(const char* key, bool on) {
  const int16_t v = on ? 1 : 0;
  mvl_cfgset(nullptr, key, &v);
}
