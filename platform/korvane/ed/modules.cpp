// Modules as script and command users see them: loading, unloading and listing modules, and the
// name of the calling application.
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "korvane/ed/kved_modules.h"
#include "korvane/rx/kvrx.h"
#include "win/kvwin_modules.h"

extern "C" int kvedKvxLoad(const char* module) {
  return module && kvrxDynamicLinker()->loadModule(module, true) ? RTNORM : RTERROR;
}

extern "C" int kvedKvxUnload(const char* module) {
  return module && kvrxDynamicLinker()->unloadModule(module, true) ? RTNORM : RTERROR;
}

extern "C" const char* kvedGetAppName(void) {
  static std::string name;
  // The caller is known by the shared object that holds the code it returns to.
  name = kvwinLibraryFileOf(__builtin_return_address(0));
  if (!name.empty()) {
    char full[PATH_MAX];
    if (::realpath(name.c_str(), full)) name = full;
  }
  return name.c_str();
}

extern "C" resbuf* kvedKvxLoaded() {
  KvRbChain names;
  KvRbAppender out(names);
  for (const KvRxModuleInfo& m : kvrxDynamicLinker()->loadedModules())
    if (!out.append(kvutBuildList(RTSTR, m.name.c_str(), 0))) break;
  return names.release();
}
