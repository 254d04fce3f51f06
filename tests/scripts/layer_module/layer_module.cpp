// A stand-in of the layer module for the power commands: it registers itself with the
// framework's module loader under "MVLLAY15". A layer whose name starts with "PROT" may not be
// edited (20), any other may (10); a text handed to mvl_sendmessage is noted in the host's
// command log under "MVL_SENDMESSAGE" (the real module feeds it to the command line).

#include <dlfcn.h>

#include <cstring>

#include "korvane/ed/command_log.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void* g_self = nullptr;
// An address of this module's own: the entry point's name may stand for another module's in a
// program that links the main module.
void selfMarker() {}
}

EXPORT int32_t mvl_isllay(const char* name) { return name && std::strncmp(name, "PROT", 4) == 0 ? 20 : 10; }

EXPORT int32_t mvl_sendmessage(const char* text) {
  KvRbChain values(kvutBuildList(RTSTR, text ? text : "", 0));
  kvedCmdLogAdd("MVL_SENDMESSAGE", values.get());
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp: {
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      Dl_info info{};
      if (dladdr(reinterpret_cast<void*>(&selfMarker), &info) && info.dli_fname)
        g_self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
      if (g_self) mv_load_GetMWLObject()->registerModule("MVLLAY15", g_self);
      return kKvRxRetOK;
    }
    case kKvRxUnloadApp:
      if (g_self) {
        mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
        dlclose(g_self);
      }
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
