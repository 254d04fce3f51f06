// Script functions of the menus: the menu backup, the product's folder, menu-command registration,
// the wake-up of the host's input loop and the menus' state.
#include "korvm/app/menus.h"

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/getargs.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_thread.h"

namespace {

// (mvlmenubkup text): the menu setting backup, also written to "Mvl@Menu@Menu"; T.
int mvlmenubkup() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int pos = 0;
  char* menu = nullptr;
  if (mvl_init_getargs(&pos, &arg, RTSTR, &menu, kArgEnd) != 1 || !mvl_menu_backup(menu)) return mvl_returnrserr();
  return mvl_answer_t();
}

// (mvlkorvdir): the host program's folder, or nil.
int mvlkorvdir() {
  mvl_set_mvl_trace(1);
  const char* dir = mvl_korvdir();
  return dir ? mvl_answer(mvl_retstr(dir)) : mvl_answer_nil();
}

// (mvlosmnuregcmd '(("GROUP" group) ("CMD" command))): registers the menu command; T.
int mvlosmnuregcmd() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *group = nullptr, *command = nullptr;
  if (mvl_init_getassocargs(&failKey, &arg, "GROUP", RTSTR, &group, "CMD", RTSTR, &command, nullptr) != 1 ||
      !group || !command || !mvl_mnuregcmd(group, command, nullptr))
    return mvl_returnrserr();
  return mvl_answer_t();
}

// (mvlclesc message lines [text]): mvl_clesc; T.
int mvlclesc() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int pos = 0;
  int16_t message = 0, lines = 0;
  char* text = nullptr;
  short r = mvl_init_getargs(&pos, &arg, kArgFlag, &message, RTSHORT, &lines, RTSTR + kArgOptional, &text, kArgEnd);
  if ((r != 1 && r != -1) || !mvl_clesc(message, lines, text)) return mvl_returnrserr();
  return mvl_answer_t();
}

// (kvnvmnusetstate state): mvl_mnusetstate; no value.
int kvnvmnusetstate() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int pos = 0;
  int16_t state = 0;
  if (mvl_init_getargs(&pos, &arg, RTSHORT, &state, kArgEnd) != 1) return mvl_returnrserr();
  mvl_mnusetstate(state);
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor kMenuFunctions[] = {
    {"mvlmenubkup", MVL_CMD_LISPFUNC, mvlmenubkup},
    {"mvlkorvdir", MVL_CMD_LISPFUNC, mvlkorvdir},
    {"mvlosmnuregcmd", MVL_CMD_LISPFUNC, mvlosmnuregcmd},
    {"mvlclesc", MVL_CMD_LISPFUNC, mvlclesc},
    {"kvnvmnusetstate", MVL_CMD_LISPFUNC, kvnvmnusetstate},
};
[[maybe_unused]] const bool s_menuFunctionsAdded = mvl_cmd_add_statics(kMenuFunctions);

}  // namespace
