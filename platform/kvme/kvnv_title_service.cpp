// The title-block module's service class.
#include "kvme/kvnv_title_service.h"

KVRX_DEFINE_MEMBERS(KvNvTitleService, KvRxService)
