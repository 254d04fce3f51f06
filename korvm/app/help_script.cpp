// The help script functions: mvlhelp, mvlhelpfilename, knvsetfunhelp and knhelp.
#include "korvm/app/help.h"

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
  char file[kMvlHelpNameSize];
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
  char file[kMvlHelpNameSize];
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
