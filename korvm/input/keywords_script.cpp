// The script function of the yes/no question: mvlyesno.
#include "korvm/input/prompts.h"

#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/message_map.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_msg_exception.h"
#include "mavren/mvl_msg.h"

namespace {

int lispYesNo() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!args || args->restype != RTSTR) return mvl_returnrserr();
  int defaultYes = 1;
  if (const resbuf* d = args->next) {
    if (d->restype == RTNIL) defaultYes = 0;
    else if (d->restype != RTT) return mvl_returnrserr();
  }
  int r = mvl_yesno(args->resval.str, defaultYes);
  if (r == 1) {
    mvl_rett();
    return mvl_returnrsrslt();
  }
  if (r == -1) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  return mvl_returnrserr();
}

const mvl_cmd_descriptor s_keywordDescriptors[] = {
    {"mvlyesno", MVL_CMD_LISPFUNC, lispYesNo},
};
[[maybe_unused]] const bool s_keywordsAdded = mvl_cmd_add_statics(s_keywordDescriptors);

}  // namespace
