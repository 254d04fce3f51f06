/*
 * Looks the snap service up by name on each call, caching no pointer.
 */
#include "zor/zor_snap_service.h"

KVRX_DEFINE_MEMBERS(KvNvSSSHandlerSrv, KvRxService)

KvNvSSSHandlerSrv* zorSnapService() { return KvNvSSSHandlerSrv::cast(kvrxGetService(KVNV_SSSHANDLER_SNAP_SERVICE)); }
