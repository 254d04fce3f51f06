// The scale service of the sibling KvMe replaced by a test's own (or by none) for the scope of
// the object; the one published before comes back afterwards.
#pragma once

#include "kvme/kvme_pm_service.h"

namespace korvtest {

class ScaleServiceSwap {
 public:
  explicit ScaleServiceSwap(KvNvPMService* service) : m_old(ptrKvNvPMService) { ptrKvNvPMService = service; }
  ~ScaleServiceSwap() { ptrKvNvPMService = m_old; }
  ScaleServiceSwap(const ScaleServiceSwap&) = delete;
  ScaleServiceSwap& operator=(const ScaleServiceSwap&) = delete;

 private:
  KvNvPMService* m_old;
};

}  // namespace korvtest
