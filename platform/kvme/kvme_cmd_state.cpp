// KvMe's command-state check.
#include "kvme/kvme_cmd_state.h"

namespace {
KvImAllowCmdStateObj::Policy g_policy = nullptr;
}

bool KvImAllowCmdStateObj::isCmdAllowed(bool forCommand) const { return g_policy ? g_policy(*this, forCommand) : true; }

KvImAllowCmdStateObj::Policy KvImAllowCmdStateObj::setPolicy(Policy policy) {
  // Handing back the replaced policy lets a caller restore it with a second call, even when that
  // was null.
  Policy old = g_policy;
  g_policy = policy;
  return old;
}
