/*
 * Supplies the runtime class members that the two data-provider classes declare.
 */
#include "kvme/qrtv_data_provider.h"

KVRX_DEFINE_MEMBERS(QrtvDataProviderExt, KvRxObject)
KVRX_DEFINE_MEMBERS(KvNvShDataProvService, KvRxService)
