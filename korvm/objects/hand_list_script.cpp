// The script face of handle lists.
#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/hand_list.h"

namespace {

// (mvlhand_clearinvalid list): the handles of the list's 1005 elements that name no entity read
// "0"; nil, or an error at a 1005 element without text.
int lispHandClearInvalid() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!mvl_hand_clearinvalid(args)) return mvl_returnrserr();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_handDescriptors[] = {
    {"mvlhand_clearinvalid", MVL_CMD_LISPFUNC, lispHandClearInvalid},
};

[[maybe_unused]] const bool s_handAdded = mvl_cmd_add_statics(s_handDescriptors);

}  // namespace
