// The on/off states of the extra snaps and filters survive restarts, follow configuration
// changes and come back with every command level:
//   - the custom object snaps reach the host when the system has started for "mvl" (registered,
//     then switched as their configuration keys say) and leave it when the system ends (their
//     states stored first);
//   - configuration ended switches the six services as their keys now say;
//   - the import events take over a template drawing's entity filters and convert the snap keys
//     of an older configuration;
//   - every pushed save level carries the snap system variables and the six service states.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_settings_dict.h"
#include "kvme/kvme_services.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

bool isMvl(const char* app) { return app && strcasecmp(app, "MVL") == 0; }

// Holds the current document's lock for writing while it lives.
class WriteLock {
 public:
  WriteLock() : m_doc(KvMeService::service()->currentDoc()) { m_locked = m_doc && m_doc->lockDocument(true); }
  ~WriteLock() {
    if (m_locked) m_doc->unlockDocument();
  }
  bool hasDocument() const { return m_doc != nullptr; }

 private:
  KvMeDoc* m_doc;
  bool m_locked = false;
};

// The three custom snaps in their order; a missing one is skipped.
KvNvCustomSnapService* const* customSnaps() {
  static KvNvCustomSnapService* list[3];
  list[0] = KvNvArcRadMode::instance();
  list[1] = KvNvArcTanMode::instance();
  list[2] = KvNvSymMode::instance();
  return list;
}

// A filter service's key, when it exists: any value but 0 switches it on.
template <class T>
void applyKey(T* service, const char* key) {
  const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, key));
  if (!v || !service) return;
  if (*v != 0) service->activate();
  else service->deactivate();
}

// --- Older configurations ------------------------------------------------------------------

bool isShortKind(const char* cls) {
  return cls && (std::strcmp(cls, "MvlCfgShort") == 0 || std::strcmp(cls, "MvlCfgBool") == 0);
}

// Copies a key's value when the source has it and both keys hold the same kind of value.
void copyKey(MvlCfgObject* source, const std::string& from, const std::string& to) {
  MvlCfgObject* s = mvl_cfggetat(source, from.c_str());
  MvlCfgObject* t = mvl_cfggetat(nullptr, to.c_str());
  const void* value = s ? mvl_cfgget(source, from.c_str()) : nullptr;
  if (!value || !t) return;
  const bool same = std::strcmp(s->className(), t->className()) == 0 ||
                    (isShortKind(s->className()) && isShortKind(t->className()));
  if (same) mvl_cfgset(nullptr, to.c_str(), value);
}

void setShortKey(const std::string& key, int16_t v) { mvl_cfgset(nullptr, key.c_str(), &v); }

void importOldSettings(const char* cfgApp, MvlCfgObject* source) {
  if (!isMvl(cfgApp) || !source) return;
  copyKey(source, "Oswiz@IgnoreZValue", "Mvl@Oswiz@IgnoreZValue");
  copyKey(source, "Oswiz@OsmodeDef", "Mvl@Oswiz@OsmodeDef");
  copyKey(source, "Oswiz@OsmodeStringFormat", "Mvl@Oswiz@OsmodeStringFormat");
  copyKey(source, "Oswiz@UseFilter", "Mvl@Oswiz@UseFilter");
  for (int n = 1; n <= 4; ++n) copyKey(source, "Oswiz@UseFilter", "Mvl@Oswiz@Oswiz" + std::to_string(n) + "@UseFilter");
  for (int n = 1; n <= 4; ++n) {
    const std::string p = "Oswiz@Oswiz" + std::to_string(n);
    const std::string t = "Mvl@" + p;
    copyKey(source, p + "@IgnoreZValue", t + "@IgnoreZValue");
    copyKey(source, p + "@CursorSize", t + "@CursorSize");
    if (MvlCfgObject* o = mvl_cfggetat(source, (p + "@SnapModes").c_str());
        o && std::strcmp(o->className(), "MvlCfgReal") == 0) {
      const double real = *static_cast<const double*>(mvl_cfgget(source, (p + "@SnapModes").c_str()));
      // Out-of-range values count as no snaps rather than overflowing the conversion.
      const int64_t v = std::isfinite(real) && real > 0 && real < 2147483648.0 ? static_cast<int64_t>(real) : 0;
      const double osmode = static_cast<double>((v & 0x7FFF) + ((v & 0x10000) ? 4096 : 0) + ((v & 0x200000) ? 8192 : 0));
      mvl_cfgset(nullptr, (t + "@Osmode").c_str(), &osmode);
      setShortKey(t + "@ArcRadSnap", (v & 0x20000) ? 1 : 0);
      setShortKey(t + "@ArcTanSnap", (v & 0x40000) ? 1 : 0);
      setShortKey(t + "@SymSnap", (v & 0x100000) ? 1 : 0);
    }
    copyKey(source, p + "@AngleIncr", t + "@PolarAng");
    copyKey(source, p + "@AngleStep@M", t + "@PolarDist@M");
    copyKey(source, p + "@AngleStep@I", t + "@PolarDist@I");
    if (MvlCfgObject* o = mvl_cfggetat(source, (p + "@UsePolarSnap").c_str()); o && isShortKind(o->className())) {
      const int16_t v = *static_cast<const int16_t*>(mvl_cfgget(source, (p + "@UsePolarSnap").c_str()));
      setShortKey(t + "@SnapType", v);
      setShortKey(t + "@AutoSnap", static_cast<int16_t>(v * 8));
    }
  }
}

class KvNvSnapSettingsReactor : public MvDispReactor {
 public:
  const char* className() const override { return "KvNvSnapSettingsReactor"; }
  void sendCfgEnded(const char* app, int) override {
    if (!isMvl(app)) return;
    try {
      WriteLock lock;
      if (!lock.hasDocument()) return;
      const auto* snaps = customSnaps();
      for (int i = 0; i < 3; ++i)
        if (snaps[i]) snaps[i]->applyStoredState();
      applyKey(KvNvExcludeEntitiesImp::instance(), "mvl@oswiz@UseFilter");
      applyKey(KvNvIgnoreZCoordFilterModeImp::instance(), "mvl@oswiz@IgnoreZValue");
      applyKey(KvNvOsmodeInfoModeImp::instance(), "mvl@oswiz@ShowSnapInStatLine");
    } catch (...) {
    }
  }
  void sendSysStarted(const char* app) override {
    if (!isMvl(app)) return;
    try {
      const auto* snaps = customSnaps();
      for (int i = 0; i < 3; ++i) {
        if (!snaps[i]) continue;
        snaps[i]->registerSnapMode();
        snaps[i]->applyStoredState();
      }
      mvl_osmode4cmds_init();
    } catch (...) {
    }
  }
  void sendSysEnded(const char* app) override {
    if (!isMvl(app)) return;
    try {
      const auto* snaps = customSnaps();
      for (int i = 0; i < 3; ++i) {
        if (!snaps[i]) continue;
        snaps[i]->storeState();
        snaps[i]->unregisterSnapMode();
      }
    } catch (...) {
    }
  }
  void sendImport(const char* app, int, void*, KvDbDatabase* db) override {
    if (app && !isMvl(app)) return;
    try {
      WriteLock lock;
      if (lock.hasDocument()) KvNvSnapFilterList::current()->importFromDatabase(db);
    } catch (...) {
    }
  }
  void sendImport(const char* app, int, void* kind, const char* cfgApp, void* source) override {
    if (app && !isMvl(app)) return;
    try {
      WriteLock lock;
      if (lock.hasDocument() && reinterpret_cast<intptr_t>(kind) == 2)
        importOldSettings(cfgApp, static_cast<MvlCfgObject*>(source));
    } catch (...) {
    }
  }
};

// --- Save levels ---------------------------------------------------------------------------

// The on/off state of one service on a save level.
template <class T>
class myItem : public MvlSaveItem {
 public:
  explicit myItem(const char* name) : m_name(name) {}
  int save(int) override {
    if (T* s = T::instance()) m_saved = s->isActive() ? 1 : 0;
    return 0;
  }
  int restore(int flags) override {
    // The stack's own housekeeping restore leaves the services alone.
    if (flags & 8) return 0;
    if (T* s = T::instance()) {
      if (m_saved == 1) s->activate();
      else s->deactivate();
    }
    return 0;
  }
  const char* name() const override { return m_name.c_str(); }
  bool isChanged() override {
    T* s = T::instance();
    return s && (s->isActive() ? 1 : 0) != m_saved;
  }

 private:
  std::string m_name;
  int32_t m_saved = 0;
};

constexpr const char* kStackVars[] = {"AUTOSNAP", "CURSORSIZE", "ELEVATION", "OSMODE", "POLARANG",
                                      "POLARDIST", "POLARMODE", "SNAPMODE", "SNAPTYPE", "POLARADDANG"};

// Adds the item to the record when it saved and the record holds none of its name.
void addSaved(MvlSaveRecord* rec, MvlSaveItem* item, int flags) {
  if (!item) return;
  if (item->save(flags) != kMvlSaveOk || rec->addItem(item) != kMvlSaveOk) delete item;
}

class KvNvSnapStackvarReactor : public MvDispReactor {
 public:
  const char* className() const override { return "KvNvSnapStackvarReactor"; }
  void sendCmdStarted(int, int flags) override {
    try {
      MvlSaveStack* stack = mvl_savegetstack();
      if (!stack || stack->count() <= 0) return;
      MvlSaveRecord* rec = stack->recordAt(-1);
      if (!rec) return;
      for (const char* var : kStackVars) addSaved(rec, mvl_createSaveDwgVar(var), flags);
      addSaved(rec, new myItem<KvNvArcRadMode>("ArcRadMode"), flags);
      addSaved(rec, new myItem<KvNvArcTanMode>("ArcTanMode"), flags);
      addSaved(rec, new myItem<KvNvSymMode>("SymMode"), flags);
      addSaved(rec, new myItem<KvNvIgnoreZCoordFilterModeImp>("IgnoreZCoordFilterMode"), flags);
      addSaved(rec, new myItem<KvNvExcludeEntitiesImp>("ExcludeEntities"), flags);
      addSaved(rec, new myItem<KvNvOsmodeInfoModeImp>("OsmodeInfoMode"), flags);
    } catch (...) {
    }
  }
};

KvNvSnapSettingsReactor* g_reactor = nullptr;
KvNvSnapStackvarReactor* g_stackReactor = nullptr;

MvlModuleCallback s_component(mvl_snapsettings_callback);
// Registered after the settings callback: runs before it at start and at unload.
MvlModuleCallback s_stackComponent(mvl_snapstackvar_callback);

}  // namespace

extern "C" int32_t mvl_snapsettings_callback(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return 0;
    if (event == kMvlModuleStart && !g_reactor) {
      KvNvSnapSettingsDict::startDocuments();
      g_reactor = new KvNvSnapSettingsReactor();
      disp->addReactorCurrent(g_reactor, MvDisp::kQSystem, 0.5);
    } else if (event == kMvlModuleUnload && g_reactor) {
      KvNvSnapSettingsDict::stopDocuments();
      disp->removeReactor(g_reactor, MvDisp::kQAll);
      delete g_reactor;
      g_reactor = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}

extern "C" int32_t mvl_snapstackvar_callback(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return 0;
    if (event == kMvlModuleStart && !g_stackReactor) {
      g_stackReactor = new KvNvSnapStackvarReactor();
      disp->addReactorCurrent(g_stackReactor, MvDisp::kQSystem, 0.5);
    } else if (event == kMvlModuleUnload && g_stackReactor) {
      disp->removeReactor(g_stackReactor, MvDisp::kQAll);
      delete g_stackReactor;
      g_stackReactor = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
