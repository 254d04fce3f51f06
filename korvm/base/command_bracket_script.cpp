// Script functions of the command bracket: levels of the save stack opened and closed, undo
// marks and the undo control.
#include "korvm/base/command_bracket.h"

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/refedit_strings.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_cmd_state.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_output.h"

namespace {

// Gives Lisp access to the save stack, the undo marks and the undo control, with one table of
// functions that a static initialiser registers. The functions that open a level share
// saveAndAnswer and hand the script the level count from before the save, while fnUnc and fn1unc
// hand back the count that remains. This helper supplies both counts and gives -1 when there is no
// stack, which an opener turns into an error and a closer into 0.
int levels() {
  MvlSaveStack* stack = mvl_savegetstack();
  return stack ? stack->count() : -1;
}

// Opens a level and answers the number of levels before it; error when it cannot be opened.
int saveAndAnswer(int flags) {
  // Read before mvl_save, which adds to the count: with 2 levels open the script gets 2, not 3.
  int before = levels();
  if (before < 0 || mvl_save(flags) != 1) return mvl_returnrserr();
  mvl_retint(before);
  return mvl_returnrsrslt();
}

int fnSvc() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  // A missing argument or one that is not a short counts as flags 0 here, whereas fnUnc refuses
  // the wrong type.
  return saveAndAnswer(args && args->restype == RTSHORT ? args->resval.i16 : 0);
}
int fnSvlllc() {
  mvl_set_mvl_trace(1);
  return saveAndAnswer(0x040);
}
int fn1svc() {
  mvl_set_mvl_trace(1);
  return saveAndAnswer(0x001);
}
int fnSvcom() {
  mvl_set_mvl_trace(1);
  mvl_svcom();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnUnc() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  int flags = 0;
  if (args) {
    // Refused before mvl_unsave runs, so a wrong argument leaves the stack as it was.
    if (args->restype != RTSHORT) return mvl_returnrserr();
    flags = args->resval.i16;
  }
  mvl_unsave(flags);
  mvl_retint(levels() < 0 ? 0 : levels());
  return mvl_returnrsrslt();
}
int fnErrunc() {
  mvl_set_mvl_trace(1);
  mvl_unsave(0x002);
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fn1unc() {
  mvl_set_mvl_trace(1);
  // Here a status other than 1 is a script error; fnUnc answers the remaining count whatever the
  // status.
  if (mvl_unsave(0x001) != 1) return mvl_returnrserr();
  mvl_retint(levels() < 0 ? 0 : levels());
  return mvl_returnrsrslt();
}
int fnUncom() {
  mvl_set_mvl_trace(1);
  mvl_uncom();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnSe() {
  mvl_set_mvl_trace(1);
  mvl_se();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnGetUndoCtl() {
  mvl_set_mvl_trace(1);
  int16_t ctl = 0;
  // Nil marks a variable that could not be read, so the script can tell it from a real value of 0.
  if (mvl_getvar_short("UNDOCTL", &ctl)) mvl_retint(ctl);
  else mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlsvc", MVL_CMD_LISPFUNC, fnSvc},
    {"mvlsvlllc", MVL_CMD_LISPFUNC, fnSvlllc},
    {"mvl1svc", MVL_CMD_LISPFUNC, fn1svc},
    {"mvlsvcom", MVL_CMD_LISPFUNC, fnSvcom},
    {"mvlunc", MVL_CMD_LISPFUNC, fnUnc},
    {"mvlerrunc", MVL_CMD_LISPFUNC, fnErrunc},
    {"mvl1unc", MVL_CMD_LISPFUNC, fn1unc},
    {"mvluncom", MVL_CMD_LISPFUNC, fnUncom},
    {"mvlse", MVL_CMD_LISPFUNC, fnSe},
    {"mvlgetundoctl", MVL_CMD_LISPFUNC, fnGetUndoCtl},
};
[[maybe_unused]] const bool s_functionsAdded = mvl_cmd_add_statics(kFunctions);

}  // namespace
