// The script function of the points of the last distance or angle input: mvlgetdistangle_pts.
#include "korvm/input/prompts.h"

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"

namespace {

// Hands a script the two points of the active document's last distance or angle input as a list,
// or nil when they coincide, as they do before a first input, when both still hold -1,-1,-1;
// without a document state the script gets the error result.
int lispGetDistAnglePts() {
  mvl_set_mvl_trace(1);
  double a[3], b[3];
  if (!mvl_getdistangle_pts(a, b)) return mvl_returnrserr();
  if (kvutDistance(a, b) > 0) {
    KvRbChain list(kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, 0));
    if (!list || mvl_retlist(list.get()) != RTNORM) return mvl_returnrserr();
  } else {
    mvl_retnil();
  }
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_stateDescriptors[] = {
    {"mvlgetdistangle_pts", MVL_CMD_LISPFUNC, lispGetDistAnglePts},
};
// Initialising this constant registers the table above.
[[maybe_unused]] const bool s_stateAdded = mvl_cmd_add_statics(s_stateDescriptors);

}  // namespace
