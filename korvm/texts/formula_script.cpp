// The script function of formula blocks, (mvlformel arg): an entity name evaluates the formula
// block reference, a selection set checks the field definitions in it, "n" defines new fields.
#include <cstring>

#include "korvane/db/resbuf.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/input/dialogs.h"
#include "korvm/texts/formula_blocks.h"
#include "korvm/texts/formula_dialogs.h"

namespace {

int scriptError() {
  mvl_retnil();
  return mvl_returnrserr();
}

int mvlformel() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->next) return scriptError();
  const bool isSet = arg->restype == RTPICKS;
  const bool isNew = arg->restype == RTSTR && arg->resval.str && std::strcmp(arg->resval.str, "n") == 0;
  const bool isEntity = arg->restype == RTENAME;
  if (!isSet && !isNew && !isEntity) return scriptError();
  int dialog = 0;
  if (mvl_dclload("mvl", "mvlform", &dialog) != 1) return scriptError();
  int status = -3;
  if (isEntity) {
    if (!mvl_form_eval_insert(dialog, arg->resval.name, &status) || status == -3) return scriptError();
    return mvl_answer(mvl_retint(status));
  }
  kds_name set = {0, 0};
  if (isSet) {
    set[0] = arg->resval.name[0];
    set[1] = arg->resval.name[1];
  }
  const int ran = isSet ? mvl_form_check_dialog(dialog, set, &status) : mvl_form_new_definitions(dialog, &status);
  if (!ran || status == -3) return scriptError();
  return mvl_answer(mvl_retint(status));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlformel", MVL_CMD_LISPFUNC, mvl_guarded<mvlformel>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
