// What the test modules standing in for the product's late-bound siblings share: each registers
// itself with the framework's module loader under the sibling's key when the host loads it, and
// withdraws when it is unloaded.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"

class KvTestSiblingModule {
 public:
  // marker: an address inside the module (a function of its own; not kvrxEntryPoint, whose
  // name may stand for another module's in a program that links the main module).
  KvTestSiblingModule(const char* key, void* marker) : m_key(key), m_marker(marker) {}

  // Handles load and unload; answers whether the message was one of them.
  bool handle(int msg, void* pkt) {
    if (msg == kKvRxInitApp) {
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      Dl_info info{};
      if (dladdr(m_marker, &info) && info.dli_fname) m_self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
      if (m_self) mv_load_GetMWLObject()->registerModule(m_key, m_self);
      return true;
    }
    if (msg == kKvRxUnloadApp) {
      if (m_self) {
        mv_load_GetMWLObject()->withdrawModule(m_key);
        dlclose(m_self);
        m_self = nullptr;
      }
      return true;
    }
    return false;
  }

 private:
  const char* m_key;
  void* m_marker;
  void* m_self = nullptr;
};

// Answers a stand-in's record of calls as a list of its lines (nil when empty) and empties it:
// the body of the script functions that tests read the record with.
inline int kvTestAnswerLog(std::vector<std::string>& log) {
  KvRbChain list;
  KvRbAppender out(list);
  for (const std::string& line : log) out.append(kvutBuildList(RTSTR, line.c_str(), RTNONE));
  log.clear();
  if (list) kvedRetList(list.get());
  else kvedRetNil();
  return RSRSLT;
}
