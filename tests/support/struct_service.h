// A 2D-structure service of the test's own in place of the one published, for the scope of the
// object; the one published before comes back afterwards.
#pragma once

#include "korvane/rx/kvrx.h"
#include "kvme/kn2d_struct_service.h"

namespace korvtest {

class StructServiceSwap {
 public:
  explicit StructServiceSwap(KvKn2dStructObject* object) : m_service(object), m_linker(kvrxDynamicLinker()) {
    m_old = KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME));
    m_linker->unregisterService(KN2D_STRUCT_SERVICE_NAME);
    m_linker->registerService(KN2D_STRUCT_SERVICE_NAME, &m_service);
  }
  ~StructServiceSwap() {
    m_linker->unregisterService(KN2D_STRUCT_SERVICE_NAME);
    if (m_old) m_linker->registerService(KN2D_STRUCT_SERVICE_NAME, m_old);
  }
  StructServiceSwap(const StructServiceSwap&) = delete;
  StructServiceSwap& operator=(const StructServiceSwap&) = delete;

 private:
  KvImService m_service;
  KvRxDynamicLinker* m_linker;
  KvImService* m_old = nullptr;
};

}  // namespace korvtest
