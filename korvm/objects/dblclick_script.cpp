// The script function of the double click: knobjpreparepowercmd.
#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/obj_startup.h"

namespace {

// (knobjpreparepowercmd): the entity under the point monitor's point gives the double-click
// point of the next power command. Always nil.
int knobjpreparepowercmd() {
  mvl_set_mvl_trace(1);
  mvl_obj_dblclk_prepare();
  return mvl_answer_nil();
}

const mvl_cmd_descriptor kDoubleClickFunctions[] = {
    {"knobjpreparepowercmd", MVL_CMD_LISPFUNC, knobjpreparepowercmd, nullptr, nullptr, nullptr}};
[[maybe_unused]] const bool kRegistered = mvl_cmd_add_statics(kDoubleClickFunctions);

}  // namespace
