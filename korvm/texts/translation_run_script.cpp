// The script function and the command of the translation of a drawing: knvtra, knlangconv.
#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/texts/translation_run.h"

namespace {

// (knvtra '(("DSTLANG" "ENU") ...)): translates the drawing; no value.
int knvtra() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  return mvl_tra_run(args, true) == 3 ? mvl_returnrserr() : 1;
}

// knlangconv: the drawing translated after the language-conversion dialog.
void knlangconv() { mvl_tra_run(nullptr, false); }

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kFunctions[] = {
    {"knvtra", MVL_CMD_LISPFUNC, mvl_guarded<knvtra>, nullptr, nullptr, kSaveMask},
    {"knlangconv", 0, nullptr, &knlangconv, nullptr, kSaveMask},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
