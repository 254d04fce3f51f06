// A module as the host loads them: its entry point registers a command and, per drawing, script
// functions whose handlers report the arguments they receive.
#include <cstring>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"
#include "win/kvwin_system.h"

namespace {

const char kGroup[] = "TESTMODULE";

// (tmod-types ...) answers the list of the type codes of its arguments, as they arrived.
[[maybe_unused]] int typesHandler() {
  KvRbChain types;
  KvRbAppender out(types);
  for (const resbuf* a = kvedGetArgs(); a; a = a->next)
    out.append(kvutBuildList(RTSHORT, static_cast<int>(a->restype), 0));
  int st = types ? kvedRetList(types.get()) : kvedRetNil();
  return st == RTNORM ? RSRSLT : RSERR;
}

// (tmod-sum a b): a handler that checks its arguments and fails on wrong ones.
[[maybe_unused]] int sumHandler() {
  const resbuf* a = kvedGetArgs();
  if (!a || !a->next || a->next->next) return RSERR;
  auto num = [](const resbuf* r, double* v) {
    if (r->restype == RTSHORT) *v = r->resval.i16;
    else if (r->restype == RTLONG) *v = r->resval.i32;
    else if (r->restype == RTREAL) *v = r->resval.real;
    else return false;
    return true;
  };
  double x = 0, y = 0;
  if (!num(a, &x) || !num(a->next, &y)) return RSERR;
  kvedRetReal(x + y);
  return RSRSLT;
}

// The command prints what it is answered.
[[maybe_unused]] void moduleCommand() {
  int n = 0;
  int st = kvedGetInt("\nHow many: ", &n);
  if (st == RTNORM) kvutPrintf("\ntmodcmd got %d\n", n);
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
#ifdef TEST_MODULE_REFUSES_INIT
      // What it set up before refusing must not stay in the host once its library is closed.
      kvedRegCmds()->addCommand(kGroup, "TMODREFUSED", "TMODREFUSED", KV_CMD_MODAL, &moduleCommand);
      if (kvedDefun("tmod-refused", 3) == RTNORM) kvedRegFunc(&sumHandler, 3);
      // Why it refuses: what it shows the user, and a module it needs that is not there.
      MessageBoxA(nullptr, "Settings missing.\n", "failing_module", MB_OK);
      kvrxDynamicLinker()->loadModule("no_such_dependency", false);
      return kKvRxRetError;
#else
      kvrxRegisterAppMDIAware(pkt);
      kvrxUnlockApplication(pkt);
      kvedRegCmds()->addCommand(kGroup, "TMODCMD", "TMODCMD", KV_CMD_MODAL, &moduleCommand);
      // A command the module forgets to remove when it is unloaded.
      kvedRegCmds()->addCommand("TESTMODULE_FORGOTTEN", "TMODKEPT", "TMODKEPT", KV_CMD_MODAL,
                                &moduleCommand);
      kvutPrintf("[init]");
      return kKvRxRetOK;
#endif
    case kKvRxUnloadApp:
      kvedRegCmds()->removeGroup(kGroup);
      kvutPrintf("[unload]");
      return kKvRxRetOK;
    case kKvRxLoadDwg:
      if (kvedDefun("tmod-types", 0) == RTNORM) kvedRegFunc(&typesHandler, 0);
      if (kvedDefun("tmod-sum", 1) == RTNORM) kvedRegFunc(&sumHandler, 1);
      kvedDefun("tmod-invoked", 2);  // reached through message 5
      kvutPrintf("[load %s]", static_cast<KvApDocument*>(pkt)->docTitle());
      return kKvRxRetOK;
    case kKvRxUnloadDwg:
      kvedUndef("tmod-types", 0);  // tmod-sum is left defined: the host must drop it
      kvedUndef("tmod-invoked", 2);
      kvutPrintf("[unload %s]", static_cast<KvApDocument*>(pkt)->docTitle());
      return kKvRxRetOK;
    case kKvRxInvokeSubr:
      if (kvedGetFunCode() == 2) kvedRetStr("invoked");
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
