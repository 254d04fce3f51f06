// The script function of the start-up document: knStartupType.
#include "korvm/app/startup_document.h"

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/menus.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "siblings/knvutil15/knvutil15.h"
#include "win/kvwin_files.h"
#include "win/kvwin_registry.h"

namespace {

// (knStartupType): how the current drawing came into being ("OPEN", "SCRATCH", ...).
int knStartupType() {
  mvl_set_mvl_trace(1);
  KvNvStartupDocument* doc = getStartupDocument();
  // There is no document without a current drawing or before the module has started, and the
  // script then gets the error answer. A drawing that has none yet gets its document made by this
  // very call.
  if (!doc) return mvl_returnrserr();
  // The script receives the text and not the number: 0x2003 comes back as "SCRATCH", and a code
  // without a text of its own as "NEW".
  return mvl_answer(mvl_retstr(mvl_startup_type_text(doc->startupType())));
}

const mvl_cmd_descriptor kStartupFunctions[] = {
    {"knStartupType", MVL_CMD_LISPFUNC, knStartupType},
};
// The initializer registers the table while the module's statics are set up. Nothing reads the
// flag, which exists only to make that call happen.
[[maybe_unused]] const bool s_startupFunctionsAdded = mvl_cmd_add_statics(kStartupFunctions);

}  // namespace
