// The stand-in of the 2D-structure service.
#include "kvme/kn2d_struct_service.h"

#include <algorithm>
#include <new>

KVRX_DEFINE_MEMBERS(KvImService, KvRxService)
KVRX_DEFINE_MEMBERS(KvImAppReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvKnAppReactor, KvImAppReactor)

bool KvImService::addAppReactor(KvImAppReactor* reactor) {
  if (!reactor || std::find(m_appReactors.begin(), m_appReactors.end(), reactor) != m_appReactors.end()) return false;
  m_appReactors.push_back(reactor);
  return true;
}

bool KvImService::removeAppReactor(KvImAppReactor* reactor) {
  auto it = std::find(m_appReactors.begin(), m_appReactors.end(), reactor);
  if (it == m_appReactors.end()) return false;
  m_appReactors.erase(it);
  return true;
}

KvImService* KvImService::cast(KvRxObject* obj) {
  return obj && obj->isKindOf(KvImService::desc()) ? static_cast<KvImService*>(obj) : nullptr;
}

namespace {
KvKn2dStructEmpty* g_standIn = nullptr;
KvImService* g_service = nullptr;
}  // namespace

bool kvmeInstallKn2dStructService() {
  if (kvrxGetService(KN2D_STRUCT_SERVICE_NAME)) return true;
  KvRxDynamicLinker* linker = kvrxDynamicLinker();
  if (!linker) return false;
  KvKn2dStructEmpty* object = new (std::nothrow) KvKn2dStructEmpty();
  KvImService* service = object ? new (std::nothrow) KvImService(object) : nullptr;
  if (!service) {
    delete object;
    return false;
  }
  if (linker->registerService(KN2D_STRUCT_SERVICE_NAME, service) != service) {
    delete service;
    delete object;
    return kvrxGetService(KN2D_STRUCT_SERVICE_NAME) != nullptr;
  }
  g_standIn = object;
  g_service = service;
  return true;
}

void kvmeRemoveKn2dStructService() {
  if (!g_service) return;
  if (kvrxGetService(KN2D_STRUCT_SERVICE_NAME) == g_service) {
    if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->unregisterService(KN2D_STRUCT_SERVICE_NAME);
  }
  delete g_service;
  delete g_standIn;
  g_service = nullptr;
  g_standIn = nullptr;
}

KvKn2dStructEmpty* kvmeKn2dStructStandIn() { return g_standIn; }
