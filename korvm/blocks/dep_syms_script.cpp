// The script function of the dependent symbols of blocks: mvldepsyms.
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/dep_syms.h"

namespace {

// (mvldepsyms [block-name] [selection-set]), the two in either order.
int lispDepSyms() {
  const char* blockName = nullptr;
  kds_name set = {0, 0};
  bool haveSet = false;
  int examined = 0;
  // The type decides an argument's role, not its place. Only the first two are looked at and the
  // first of each kind wins: with two strings the second is ignored, and so is a third argument.
  for (const resbuf* arg = mvl_getargs(); arg && examined < 2; arg = arg->next, ++examined) {
    if (arg->restype == RTSTR && !blockName) blockName = arg->resval.str;
    if (arg->restype == RTPICKS && !haveSet) {
      set[0] = arg->resval.name[0];
      set[1] = arg->resval.name[1];
      haveSet = true;
    }
  }
  std::vector<KvDbObjectId> entities;
  int32_t n = 0;
  // A set whose length cannot be read leaves the entity list empty, and names that give no id are
  // dropped.
  if (haveSet && kvedSSLength(set, &n) == RTNORM) {
    for (int32_t i = 0; i < n; ++i) {
      kds_name ent;
      KvDbObjectId id;
      if (kvedSSName(set, i, ent) == RTNORM && kvdbGetObjectId(id, ent) == Kv::eOk) entities.push_back(id);
    }
  }
  // The chain owns the list and releases it once the answer is given.
  KvRbChain list(mvl_depsyms(blockName, entities));
  mvl_answer_list(list);
  return 1;
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kFunctions[] = {
    {"mvldepsyms", MVL_CMD_LISPFUNC, mvl_guarded<lispDepSyms>, nullptr, nullptr, kSaveMask},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
