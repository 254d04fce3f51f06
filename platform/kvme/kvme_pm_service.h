// KvMe's layout service: what the product's tools ask about the layouts of the working
// drawing. Reached through the exported pointer ptrKvNvPMService.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"

class KvNvPMService {
 public:
  virtual ~KvNvPMService() = default;
  // The viewport entities of the current layout (the paper space of the working drawing), in
  // drawing order, erased ones left out. False without a working drawing.
  virtual bool getViewports(std::vector<KvDbObjectId>& viewports) = 0;
};

// The service (never null while KvMe is loaded).
extern KvNvPMService* ptrKvNvPMService;
