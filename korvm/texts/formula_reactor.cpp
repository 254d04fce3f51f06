// MvlFormReactor: clears the formula functions' script variables when a drawing of the
// application starts, and checks the formula fields that another module reports edited
// (message 1) while "mvlformeditvar" is T. It lives from module start to module stop.
#include <cstring>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_names.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/dialogs.h"
#include "korvm/texts/formula_blocks.h"
#include "korvm/texts/formula_dialogs.h"

namespace {

void clearFormVariables() {
  kvedPutSym("mvlformeditvar", nullptr);
  kvedPutSym("blostart", nullptr);
}

bool editingForms() {
  resbuf* value = nullptr;
  if (kvedGetSym("mvlformeditvar", &value) != RTNORM) return false;
  KvRbChain held(value);
  return value && value->restype == RTT;
}

class MvlFormReactor : public MvDispReactor {
 public:
  const char* className() const override { return "MvlFormReactor"; }

  void sendDwgStartup(const char* app) override {
    try {
      if (app && kvhostNameEq(app, "mvl")) clearFormVariables();
    } catch (...) {
    }
  }

  void sendMsg(int msgNo, void* data) override {
    try {
      if (msgNo != 1 || !data || !editingForms()) return;
      auto* message = static_cast<MvlFormEditMessage*>(data);
      if (message->kind == 'A' || message->kind == 'X') return;
      int dialog = 0;
      message->result = -3;
      if (mvl_dclload("mvl", "mvlform", &dialog) != 1) return;
      int status = -3;
      kds_name set = {message->selection[0], message->selection[1]};
      const int checked = mvl_form_check_dialog(dialog, set, &status);
      message->result = static_cast<int16_t>(checked ? status : -3);
      // An accepted check ends the editing as drawing start-up does.
      if (message->result == 1) clearFormVariables();
    } catch (...) {
    }
  }
};

MvlFormReactor* g_reactor = nullptr;

int32_t formReactorCallback(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return 0;
    if (event == kMvlModuleStart && !g_reactor) {
      g_reactor = new MvlFormReactor();
      disp->addReactorCurrent(g_reactor, MvDisp::kQUser | MvDisp::kQSystem, 0.5);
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

MvlModuleCallback s_component(formReactorCallback);

}  // namespace
