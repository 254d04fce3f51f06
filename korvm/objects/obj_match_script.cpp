// The script function of the object test: mvlobjmatch.
#include "korvm/objects/obj_match.h"

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/obj_object.h"

namespace {

// (mvlobjmatch '(("OBJ" entity) [("SORT" pattern)] [("OWNER" pattern)])): 1 or 0 when the test
// ran; nil when the arguments do not parse or the test failed.
int lispObjMatch() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  MvlObjMatchReq request;
  char* sort = nullptr;
  char* owner = nullptr;
  const char* failKey = nullptr;
  const short rc = mvl_init_getassocargs(&failKey, &arg, "OBJ", RTENAME, request.entity, "SORT", 5605, &sort, "OWNER",
                                        5605, &owner, nullptr);
  if ((rc != 1 && rc != 2) || (!request.entity[0] && !request.entity[1])) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  request.typePattern = sort;
  request.ownerPattern = owner;
  if (mvl_objmatch(&request) == 1)
    mvl_retint(request.match);
  else
    mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_matchDescriptors[] = {
    {"mvlobjmatch", MVL_CMD_LISPFUNC, lispObjMatch},
};

[[maybe_unused]] const bool s_matchAdded = mvl_cmd_add_statics(s_matchDescriptors);

}  // namespace
