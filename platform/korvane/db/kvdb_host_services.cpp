// The host's application services object.
#include "korvane/db/kvdb_host_services.h"

namespace {
KvDbHostApplicationServices g_services;
}  // namespace

KvDbHostApplicationServices* s_pServices = &g_services;
