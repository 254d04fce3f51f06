// Help-file names and the help script functions.
#include "korvm/app/help.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_script.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"
#include "win/kvwin_window.h"

namespace {

// The product keys that all name the product's one help file.
constexpr const char* kProductKeys = "kn,knxr,rtv,rtvxr,none";
constexpr const char* kWinHelpKeys = "kn,knxr,rtv,rtvxr";
constexpr size_t kNameSize = 32;  // what the callers of this module give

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
    if (cut != std::string::npos) name.resize(cut);
    if (kind == 0) kind = ownKind;
    const char* n = name.c_str();
    if (strcasecmp(n, "mvl") == 0 || strcasecmp(n, "mvf") == 0 || strcasecmp(n, "m3v") == 0) name = "kn";
    else if (strcasecmp(n, "mv3") == 0) name = "rtv";
    if (kvutWcMatchEx(name.c_str(), kProductKeys, true) == RTNORM) name = "rtvxr";
    if (kind == 1 && kvutWcMatchEx(name.c_str(), kWinHelpKeys, true) == RTNORM) name = "korvm";
    if (strcasecmp(name.c_str(), "rtv") == 0 || strcasecmp(name.c_str(), "rtvxr") == 0) name = "RURERI_8_0";
    if (find && kind == 0) kind = 1;
    if (kind == 2) name += ".chm";
    else if (kind == 1) name += ".hlp";
    if (find) {
      char found[512];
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
    char file[kNameSize];
    mvl_helpfile(file, sizeof file, key, 0, 0);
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

namespace {

// The string argument at the cursor (advanced); null when it is missing, nil or no string.
const char* stringArg(const resbuf*& cursor) {
  const resbuf* rb = cursor;
  if (!rb) return nullptr;
  cursor = rb->next;
  return rb->restype == RTSTR && rb->resval.str ? rb->resval.str : nullptr;
}

// (mvlhelp topic [key]): shows the help; nil.
int mvlhelp() {
  const resbuf* arg = mvl_getargs();
  const char* topic = stringArg(arg);
  const char* key = nullptr;
  bool bad = !topic;
  if (!bad && arg && arg->restype != RTNIL) {
    key = stringArg(arg);
    bad = !key || arg;
  }
  if (bad) mvl_prompt("\nUsage: (mvlhelp <dialogName> [<helpFileKey>])");
  else mvl_help(topic, key);
  return mvl_answer_nil();
}

// (mvlhelpfilename [key]): the help-file name of the key.
int mvlhelpfilename() {
  const resbuf* arg = mvl_getargs();
  const char* key = nullptr;
  if (arg) {
    key = stringArg(arg);
    if (!key || arg) {
      mvl_prompt("\nUsage: (mvlhelpfilename [<helpFileKey>])");
      return mvl_answer_nil();
    }
  }
  char file[kNameSize];
  mvl_helpfile(file, sizeof file, key, 0, 0);
  return mvl_answer(mvl_retstr(file));
}

// (knvsetfunhelp command key topic): binds help to the command; the command name, or nil when
// the host refuses.
int knvsetfunhelp() {
  const resbuf* arg = mvl_getargs();
  const char* command = stringArg(arg);
  const char* key = command ? stringArg(arg) : nullptr;
  const char* topic = key ? stringArg(arg) : nullptr;
  if (!topic) {
    mvl_prompt("\nUsage: (knvsetfunhelp <commandName> <helpFileKey> <helpTopic>)");
    return mvl_answer_nil();
  }
  char file[kNameSize];
  mvl_helpfile(file, sizeof file, key, 0, 0);
  if (kvedSetFunHelp(command, file, topic, 0) != RTNORM) return mvl_answer_nil();
  return mvl_answer(mvl_retstr(command));
}

// (c:knhelp): the product's help file, no topic.
int knhelp() {
  mvl_help_formod("", "none");
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor kHelpFunctions[] = {
    {"mvlhelp", MVL_CMD_LISPFUNC, mvlhelp},
    {"mvlhelpfilename", MVL_CMD_LISPFUNC, mvlhelpfilename},
    {"knvsetfunhelp", MVL_CMD_LISPFUNC, knvsetfunhelp},
    {"c:knhelp", MVL_CMD_LISPFUNC, knhelp},
};
[[maybe_unused]] const bool s_helpFunctionsAdded = mvl_cmd_add_statics(kHelpFunctions);

}  // namespace
