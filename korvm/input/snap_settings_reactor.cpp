// The custom object snaps reach the host when the system has started for "mvl" (registered, then
// switched as their configuration keys say) and leave it when the system ends (their states
// stored in the configuration, then removed).
#include <strings.h>

#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/snap_services.h"

namespace {

bool isMvl(const char* app) { return app && strcasecmp(app, "MVL") == 0; }

class KvNvSnapSettingsReactor : public MvDispReactor {
 public:
  const char* className() const override { return "KvNvSnapSettingsReactor"; }
  void sendSysStarted(const char* app) override {
    if (!isMvl(app)) return;
    try {
      for (KvNvCustomSnapService* s : services()) {
        if (!s) continue;
        s->registerSnapMode();
        s->applyStoredState();
      }
    } catch (...) {
    }
  }
  void sendSysEnded(const char* app) override {
    if (!isMvl(app)) return;
    try {
      for (KvNvCustomSnapService* s : services()) {
        if (!s) continue;
        s->storeState();
        s->unregisterSnapMode();
      }
    } catch (...) {
    }
  }

 private:
  // The three snaps in their order; a missing one is skipped.
  static std::vector<KvNvCustomSnapService*> services() {
    return {KvNvArcRadMode::instance(), KvNvArcTanMode::instance(), KvNvSymMode::instance()};
  }
};

KvNvSnapSettingsReactor* g_reactor = nullptr;

MvlModuleCallback s_component(mvl_snapsettings_callback);

}  // namespace

extern "C" int32_t mvl_snapsettings_callback(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return 0;
    if (event == kMvlModuleStart && !g_reactor) {
      g_reactor = new KvNvSnapSettingsReactor();
      disp->addReactorCurrent(g_reactor, MvDisp::kQSystem, 0.5);
    } else if (event == kMvlModuleUnload && g_reactor) {
      disp->removeReactor(g_reactor, MvDisp::kQAll);
      delete g_reactor;
      g_reactor = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
