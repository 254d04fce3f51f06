// The sibling configuration service's class.
#include "kvme/kvnv_cfg_service.h"

KVRX_DEFINE_MEMBERS(KvNvCfg, KvRxService)
