#include "korvm/pdm/pdm_application.h"

#include "korvm/base/module_callback.h"

namespace {

KvNvPDMApplicationImpl* s_service = nullptr;

MvlModuleCallback s_serviceComponent(KvNvPDMApplicationImpl::startStop);

}  // namespace

KvNvPDMApplicationImpl* KvNvPDMApplicationImpl::instance(bool create) {
  if (!s_service && create) s_service = new KvNvPDMApplicationImpl;
  return s_service;
}

int32_t KvNvPDMApplicationImpl::startStop(int32_t event) {
  if (event == kMvlModuleStart) instance(true);
  else if (event == kMvlModuleUnload) delete s_service;
  return 1;
}

KvNvPDMApplicationImpl::~KvNvPDMApplicationImpl() {
  m_keyMap.clear();
  if (s_service == this) s_service = nullptr;
}
