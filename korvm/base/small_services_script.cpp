// Script functions of the small services: mvltempgetpath and mvltempgetname.
#include "korvm/base/small_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/dialog_log.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_os.h"

// --- Script functions ------------------------------------------------------------------------------

namespace {

// Offers the temporary directory and the making of temporary files to scripts, with path buffers
// on the stack instead of the module-wide ones. The file function returns the path together with
// the next number to try, both as text. A script that hands this number back as NEXTNR continues
// the series instead of probing names already used.
constexpr size_t kPathRoom = 1024;  // as the services' own buffers

int mvltempgetpath() {
  mvl_set_mvl_trace(1);
  char path[kPathRoom];
  if (mvl_temp_getpath(path, sizeof path)) mvl_retstr(path);
  else mvl_retnil();
  return 1;
}

int mvltempgetname() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *templ = nullptr, *nextText = nullptr;
  if (arg) {
    short r = mvl_init_getassocargs(&failKey, &arg, "TEMPLATE", RTSTR + kArgOptionalOrNil, &templ, "NEXTNR",
                                    RTSTR + kArgOptionalOrNil, &nextText, nullptr);
    if (r != 1 && r != 2 && r != 3) return 1;
  }
  uint32_t counter = 0;
  unsigned long read = 0;
  // NEXTNR "17" makes 17 the first candidate; if that name is free, "18" comes back. Without the
  // argument, or with text that does not start with a number, counting begins at 0.
  if (nextText && std::sscanf(nextText, "%lu", &read) == 1) counter = static_cast<uint32_t>(read);
  char name[kPathRoom];
  if (!mvl_temp_getname(name, sizeof name, templ, &counter)) {
    mvl_retnil();
    return 1;
  }
  // A 32-bit number has at most 10 digits, so 16 bytes are enough.
  char next[16];
  std::snprintf(next, sizeof next, "%lu", static_cast<unsigned long>(counter));
  KvRbChain result(kvutBuildList(RTSTR, name, RTSTR, next, RTNONE));
  if (result) mvl_retlist(result.get());
  return 1;
}

const mvl_cmd_descriptor kServiceFunctions[] = {
    {"mvltempgetpath", MVL_CMD_LISPFUNC, mvltempgetpath},
    {"mvltempgetname", MVL_CMD_LISPFUNC, mvltempgetname},
};
[[maybe_unused]] const bool s_serviceFunctionsAdded = mvl_cmd_add_statics(kServiceFunctions);

}  // namespace
