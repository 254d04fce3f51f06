// Help-file names and the host's help (the script functions: help_script.cpp).
#include "korvm/app/help.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_script.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"
#include "win/kvwin_window.h"

namespace {

// The product keys that all name the product's one help file.
constexpr const char* kProductKeys = "kn,knxr,rtv,rtvxr,none";
constexpr const char* kWinHelpKeys = "kn,knxr,rtv,rtvxr";

// The terminator counts: 31 characters fit into 32 bytes, 32 do not. On refusal dst keeps what it
// held, which is why mvl_helpfile empties it first.
bool copyFitting(char* dst, size_t size, const std::string& text) {
  if (text.size() + 1 > size) return false;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

extern "C" char* mvl_helpfile(char* dst, size_t size, const char* key, int kind, int find) {
  if (!dst || size == 0) return dst;
  dst[0] = '\0';
  try {
    if (kind == 3 || kind == 5) kind = 2;
    else if (kind == 4) kind = 1;
    std::string name = key ? key : "none";
    int ownKind = 0;
    size_t cut = name.find(".hlp");
    if (cut != std::string::npos) {
      ownKind = 1;
    } else if ((cut = name.find(".chm")) != std::string::npos) {
      ownKind = 2;
    }
    // The ending is cut off here and put back by kind further down, so an explicit kind wins over
    // the key's own: "foo.hlp" with kind 2 becomes "foo.chm".
    if (cut != std::string::npos) name.resize(cut);
    if (kind == 0) kind = ownKind;
    const char* n = name.c_str();
    if (strcasecmp(n, "mvl") == 0 || strcasecmp(n, "mvf") == 0 || strcasecmp(n, "m3v") == 0) name = "kn";
    else if (strcasecmp(n, "mv3") == 0) name = "rtv";
    // The order of these replacements matters. A null key with kind 0 goes from "none" to "rtvxr"
    // to "RURERI_8_0"; with kind 1 the next line catches the "rtvxr" and the name ends as
    // "korvm.hlp".
    if (kvutWcMatchEx(name.c_str(), kProductKeys, true) == RTNORM) name = "rtvxr";
    if (kind == 1 && kvutWcMatchEx(name.c_str(), kWinHelpKeys, true) == RTNORM) name = "korvm";
    if (strcasecmp(name.c_str(), "rtv") == 0 || strcasecmp(name.c_str(), "rtvxr") == 0) name = "RURERI_8_0";
    // A search needs an ending, so ".hlp" is the default there; without find a name of kind 0
    // stays bare.
    if (find && kind == 0) kind = 1;
    if (kind == 2) name += ".chm";
    else if (kind == 1) name += ".hlp";
    if (find) {
      char found[512];
      // The path found can outgrow dst even where the bare name would fit; dst is then left empty.
      if (kvedFindFile(name.c_str(), found, sizeof found) == RTNORM) name = found;
    }
    copyFitting(dst, size, name);
  } catch (...) {
    dst[0] = '\0';
  }
  return dst;
}

extern "C" int mvl_help_formod(const char* topic, const char* key) {
  try {
    char file[kMvlHelpNameSize];
    mvl_helpfile(file, sizeof file, key, 0, 0);
    // Cancel gives the same 1 as every other path, so the answer does not tell a caller whether
    // help was opened.
    if (mvl_get_prog_info() & 0x100) {
      std::string text = mvFormat("File:\t%s\nTopic:\t%s", file, topic ? topic : "");
      if (MessageBoxA(kvwinForegroundWindow(), text.c_str(), "HELP DEBUG", MB_OKCANCEL | MB_ICONINFORMATION) ==
          IDCANCEL)
        return 1;
    }
    kvedHelp(file, topic ? topic : "", 0);
  } catch (...) {
    // The host's help reports its own errors; nothing leaves here.
  }
  return 1;
}

extern "C" int mvl_help(const char* topic, const char* key) { return mvl_help_formod(topic, key ? key : "kn"); }
