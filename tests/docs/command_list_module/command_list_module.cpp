// A test module that lists what the main module registered, for the check that the user's guide
// names every command a user can type:
//   (cmdlist-print)   prints "CMD name" for each host command (with its "-" form when it has
//                     one) and "FUN C:name" for each "C:" script function, one a line
// It walks the registry of the main module's application object, the list its start-up hands to
// the host.
#include <cstring>
#include <string>

#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/app_object.h"
#include "korvm/app/command_registry.h"

namespace {

int print() {
  KvNvApp* app = mvl_app_get();
  auto* impl = app ? dynamic_cast<KvNvAppImplObj*>(app->implementation) : nullptr;
  if (!impl) return RSERR;
  for (const mvl_cmd_node* node = impl->commands(); node; node = node->next) {
    const mvl_cmd_descriptor* desc = node->desc;
    if (!desc || !desc->name) continue;
    if (!(desc->flags & MVL_CMD_LISP)) {
      kvutPrintf("\nCMD %s", desc->name);
      if (desc->flags & MVL_CMD_DASHED) kvutPrintf("\nCMD -%s", desc->name);
    } else if ((desc->name[0] == 'c' || desc->name[0] == 'C') && desc->name[1] == ':') {
      kvutPrintf("\nFUN %s", desc->name);
    }
  }
  kvutPrintf("\n");
  kvedRetVoid();
  return RSRSLT;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      return kKvRxRetOK;
    case kKvRxLoadDwg:
      if (kvedDefun("cmdlist-print", 0) == RTNORM) kvedRegFunc(&print, 0);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
