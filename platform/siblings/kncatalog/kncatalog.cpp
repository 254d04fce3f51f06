// A stand-in of the product's catalog module, as far as the product-data-management interface
// hears it: a host module ("kncatalog.kvx", loaded with korv -m kncatalog) with the command
// KNCATALOG, which lets the user pick a part drawing in the catalog's file dialog (titled with
// string 1803 of its resource library "qrtv_assmRes.dll") and attaches it as an external
// reference placed at the origin, through the host's XREF with the attach's notifications.
#include <cstdlib>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/rx/kvrx.h"
#include "win/kvwin_modules.h"

namespace {

constexpr const char* kGroup = "KNCATALOG_COMMANDS";
constexpr const char* kResourceLibrary = "qrtv_assmRes.dll";
constexpr uint32_t kDialogTitle = 1803;

std::string dialogTitle() {
  std::string title;
  if (HMODULE library = LoadLibraryA(kResourceLibrary)) {
    char text[512] = "";
    if (LoadStringA(library, kDialogTitle, text, sizeof text) > 0) title = text;
    FreeLibrary(library);
  }
  return title;
}

void cmdCatalog() {
  resbuf chosen{};
  const int st = kvedGetFileD(dialogTitle().c_str(), "", "dxf;dwg", 0, &chosen);
  if (st != RTNORM || chosen.restype != RTSTR || !chosen.resval.str) {
    // The user closed the catalog: the command ends as cancelled.
    if (st == RTCAN) kvedNoteInputCancelled();
    return;
  }
  const std::string path = chosen.resval.str;
  std::free(chosen.resval.str);
  if (kvedCommand(RTSTR, "_.XREF", RTSTR, "_A", RTSTR, path.c_str(), RTSTR, "0,0", RTSTR, "", RTSTR, "", RTSTR, "",
                  RTNONE) != RTNORM)
    kvedNoteInputCancelled();
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxRegisterAppMDIAware(pkt);
      kvrxUnlockApplication(pkt);
      return kvedRegCmds()->addCommand(kGroup, "KNCATALOG", "KNCATALOG", KV_CMD_MODAL, &cmdCatalog) ? kKvRxRetOK
                                                                                                   : kKvRxRetError;
    case kKvRxUnloadApp:
      kvedRegCmds()->removeGroup(kGroup);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
