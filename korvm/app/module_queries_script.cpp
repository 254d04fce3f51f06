// Script functions of the module queries and the library preload.
#include "korvm/app/module_queries.h"

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"

namespace {

// A query's answer as T or nil; the error status when the query failed.
int answerQuery(int (*query)(int16_t*)) {
  int16_t loaded = 0;
  if (!query(&loaded)) return mvl_returnrserr();
  return loaded ? mvl_answer_t() : mvl_answer_nil();
}

// The one string argument, or null when it is missing or no string.
const char* nameArg() {
  const resbuf* arg = mvl_getargs();
  return arg && arg->restype == RTSTR ? arg->resval.str : nullptr;
}

// (mvlladrl name): T when a module of that base name is loaded.
int mvlladrl() {
  const char* name = nameArg();
  if (!name) return mvl_returnrserr();
  int16_t loaded = 0;
  if (!mvl_ladrl(name, &loaded)) return mvl_returnrserr();
  return loaded ? mvl_answer_t() : mvl_answer_nil();
}

int mvlmcisr() { return answerQuery(mvl_mcisr); }

int mvlknisr() { return answerQuery(mvl_knisr); }

// (mvlprld_attach name) / (mvlprld_detach name): T or nil.
int mvlprld_attach() {
  const char* name = nameArg();
  return name && mvl_prld_attach(name) ? mvl_answer_t() : mvl_answer_nil();
}

int mvlprld_detach() {
  const char* name = nameArg();
  return name && mvl_prld_detach(name) ? mvl_answer_t() : mvl_answer_nil();
}

const mvl_cmd_descriptor kModuleFunctions[] = {
    {"mvlladrl", MVL_CMD_LISPFUNC, mvlladrl},
    {"mvlmcisr", MVL_CMD_LISPFUNC, mvlmcisr},
    {"mvlknisr", MVL_CMD_LISPFUNC, mvlknisr},
    {"mvlprld_attach", MVL_CMD_LISPFUNC, mvlprld_attach},
    {"mvlprld_detach", MVL_CMD_LISPFUNC, mvlprld_detach},
};
[[maybe_unused]] const bool s_moduleFunctionsAdded = mvl_cmd_add_statics(kModuleFunctions);

}  // namespace
