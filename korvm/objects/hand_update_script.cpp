// The script function of the handle update: mvlhandupdate.
#include "korvane/db/resbuf.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/hand_update.h"

namespace {

// (mvlhandupdate (("OLD" ename) ("OLDELIS" list) ("NEW" ename))): the sets of the replaced and
// of the new references; (nil nil) when the arguments do not parse or NEW cannot be read; nil
// when the update failed.
int lispHandUpdate() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  MvlHandUpdateReq request;
  resbuf* oldList = nullptr;
  const char* failKey = nullptr;
  const short rc = mvl_init_getassocargs(&failKey, &arg, "OLD", RTENAME, request.oldName, "OLDELIS", kKeyList, &oldList,
                                         "NEW", RTENAME, request.newName, nullptr);
  KvRbChain oldHeld(oldList);
  mvl_unwrap_list(&oldList);
  oldHeld.release();
  oldHeld.reset(oldList);
  KvRbChain newList(rc == 1 ? mvl_entget(request.newName) : nullptr);
  if (rc != 1 || !oldList || !newList) {
    KvRbChain pair(kvutBuildList(RTNIL, RTNIL, 0));
    return mvl_answer_list(pair);
  }
  request.oldList = oldList;
  request.newList = newList.get();
  if (!mvl_handupdate(&request)) return mvl_answer_nil();
  KvRbChain result(kvutBuildList(RTPICKS, request.replaced, RTPICKS, request.made, 0));
  return mvl_answer_list(result);
}

const mvl_cmd_descriptor s_updateDescriptors[] = {
    {"mvlhandupdate", MVL_CMD_LISPFUNC, lispHandUpdate},
};

[[maybe_unused]] const bool s_updateAdded = mvl_cmd_add_statics(s_updateDescriptors);

}  // namespace
