// The module's life-cycle trace and the application frame's build-revision stamps, both made by
// the module's static initialisation.
#include "korvm/app/module_trace.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "korvm/app/app_revision_stamps.h"
#include "korvm/base/revision_stamps.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace {

[[maybe_unused]] const BuildMonitor s_appRevisionStamp("$Revision: 2 $", appRevisionGuid(), true);
[[maybe_unused]] const BuildMonitor s_unitRevisionStamp(
    "$Revision: 77 $", make_guid(0x04ec6f35, 0x8f1a, 0x11d4, 0x86, 0x7b, 0x00, 0x10, 0xb5, 0x09, 0x3c, 0x6d), true);

// The one shared trace object, managed through DbgModTime::instance. These globals have constant
// initialisers, so they are ready before the constructor of s_moduleTrace uses them.
DbgModTime* g_instance = nullptr;
uint32_t g_live = 0;
// Also serves as the mark that the path was found: while it is null, each new DbgModTimeImpl
// searches again.
const void* g_module = nullptr;
char g_modulePath[260] = "";

// The module that holds this code, and its file.
void findModule() {
  const void* base = nullptr;
  // The function's own address identifies the binary this code is linked into, whichever program
  // loaded it.
  const std::string file = kvwinLibraryFileOf(reinterpret_cast<const void*>(&findModule), &base);
  if (!file.empty()) {
    g_module = base;
    std::snprintf(g_modulePath, sizeof g_modulePath, "%s", file.c_str());
  } else {
    g_module = nullptr;
    g_modulePath[0] = '\0';
  }
}

const char* phase(bool attach) { return attach ? "DLL_PROCESS_ATTACH" : "DLL_PROCESS_DETACH"; }

// Runs with the module's static initialisers and, at the module's exit, after them.
struct ModuleTraceInit {
  bool created = false;
  ModuleTraceInit() {
    // Request 3 only looks. If another initialiser already made the object, created stays false
    // and the destructor leaves the object alive.
    DbgModTime* t = DbgModTime::instance(3);
    if (!t) {
      created = true;
      t = DbgModTime::instance(1);
    }
    if (t) t->crtInit(true);
  }
  ~ModuleTraceInit() {
    DbgModTime* t = DbgModTime::instance(3);
    // If the object this initialiser made was deleted meanwhile, it is made again so that the
    // detach line still appears, and then deleted below.
    if (!t && created) t = DbgModTime::instance(1);
    if (t) t->crtInit(false);
    if (created) DbgModTime::instance(2);
  }
} s_moduleTrace;

}  // namespace

// Requests: 1 returns the object, making it if needed (null without memory); 2 deletes it and
// returns null; 3 returns it or null without making one; other values do as 3 but report a missing
// object.
DbgModTime* DbgModTime::instance(int32_t request) {
  switch (request) {
    case 1:
      if (!g_instance) g_instance = new (std::nothrow) DbgModTimeImpl();
      return g_instance;
    case 2:
      delete g_instance;
      g_instance = nullptr;
      return nullptr;
    case 3:
      return g_instance;
    default:
      if (!g_instance) OutputDebugStringA("DbgModTime::instance : initialization problem !");
      return g_instance;
  }
}

DbgModTimeImpl::DbgModTimeImpl() {
  if (!g_module) findModule();
  else if (g_live > 0) {
    char text[64];
    // The count is taken before this object is added, so constructing a second one beside the
    // first reports 1.
    std::snprintf(text, sizeof text, "%u instances of DbModTimeImpl", g_live);
    trace(text);
  }
  ++g_live;
}

DbgModTimeImpl::~DbgModTimeImpl() { --g_live; }

void DbgModTimeImpl::trace(const char* text) {
  char line[4096];
  // An overlong text is cut to fit the buffer, and the closing line break is then lost with the
  // rest.
  std::snprintf(line, sizeof line, "\n***KnvDebug : %s : %s\n", *g_modulePath ? g_modulePath : "???", text ? text : "");
  OutputDebugStringA(line);
}

void DbgModTimeImpl::crtInit(bool attach) {
  char text[64];
  std::snprintf(text, sizeof text, "CrtInit : %s", phase(attach));
  trace(text);
}

void DbgModTimeImpl::dllEntry(bool attach) {
  // The longest result, "DllEntry : DLL_PROCESS_DETACH", has 29 characters; a longer label must
  // still fit in 64 with its terminator.
  char text[64];
  std::snprintf(text, sizeof text, "DllEntry : %s", phase(attach));
  trace(text);
}

void DbgModTimeImpl::dllMain(bool attach) {
  char text[64];
  std::snprintf(text, sizeof text, "DllMain : %s", phase(attach));
  trace(text);
}
