// A module for the start-up tests, copied under the names a test needs ("util4.kvx",
// "KORVM.KVX", ...): it says when its library is loaded and when the host initialises or unloads
// it, under the name of its copy. Loaded as "mv_load.dll" it hands out a module loader that
// refuses everything.
#include <dlfcn.h>

#include <cstring>

#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"

namespace {

const char* ownName() {
  Dl_info info;
  if (!::dladdr(reinterpret_cast<void*>(&ownName), &info) || !info.dli_fname) return "?";
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash ? slash + 1 : info.dli_fname;
}

struct Announce {
  Announce() { kvutPrintf("[loaded %s]", ownName()); }
} s_announce;

class RefusingLoader : public Mv_Load_abstractMavrenModuleLoader {
 public:
  int registerModule(const char*, void*) override { return 0; }
  int withdrawModule(const char*) override { return 0; }
  int isModuleLoaded(const char*) override { return 0; }
  int loadModule(const char*) override { return 0; }
  void* resolveFunction(const char*, const char*, void**) override { return nullptr; }
  void* moduleHandle(const char*) override { return nullptr; }
  int addServiceTable(const char* const (*)[2]) override { return 0; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Mv_Load_abstractMavrenModuleLoader* mv_load_GetMWLObject(void) {
  static RefusingLoader loader;
  return &loader;
}

extern "C" __attribute__((visibility("default"))) int kvrxEntryPoint(int msg, void* pkt) {
  if (msg == kKvRxInitApp) {
    kvrxUnlockApplication(pkt);
    kvutPrintf("[init %s]", ownName());
  } else if (msg == kKvRxUnloadApp) {
    kvutPrintf("[unload %s]", ownName());
  }
  return kKvRxRetOK;
}
