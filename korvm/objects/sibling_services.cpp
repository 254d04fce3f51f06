/*
 * Looks host services up by name, checking the entry's class before the downcast, and loads the
 * shaft module only when it is absent.
 */
#include "korvm/objects/sibling_services.h"

#include "korvane/rx/kvrx.h"
#include "korvm/base/dynlink.h"
#include "korvm/base/late_bound.h"
#include "mavren/mv_load.h"

KvRxService* obj_service(const char* name) {
  KvRxObject* entry = kvrxGetService(name);
  return entry && entry->isKindOf(KvRxService::desc()) ? static_cast<KvRxService*>(entry) : nullptr;
}

void obj_load_shaft_module() {
  if (mvl_module_is_loaded("MVF15")) return;
  (*mvl_modloader_cell())->loadModule("mvf/mvf15.kvx");
}
