// KvMe's layout service: what the product's tools ask about the layouts of the working
// drawing. Reached through the exported pointer ptrKvNvPMService.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge.h"

// The request of a scale question (its layout is the caller's record): the service writes the
// scale that it finds for the point and owner named in it.
struct MvlPMScaleRequest;

class KvNvPMService {
 public:
  virtual ~KvNvPMService() = default;
  // The scale factor that the service keeps for an entity; false when it keeps none (so here,
  // where no layout carries a scale, always).
  virtual bool getScaleFactor(KvDbObjectId entity, double& factor) {
    (void)entity;
    (void)factor;
    return false;
  }
  // Answers a scale request; false when the service finds no scale (here always).
  virtual bool scaleRequest(MvlPMScaleRequest& request) {
    (void)request;
    return false;
  }
  // The viewport entities of the current layout (the paper space of the working drawing), in
  // drawing order, erased ones left out. False without a working drawing.
  virtual bool getViewports(std::vector<KvDbObjectId>& viewports) = 0;
  // Those of them whose frames hold the point (paper-space coordinates, edges included), in
  // drawing order; the layout's own sheet (viewport 1) is none of them. False as getViewports.
  virtual bool getViewportsAt(const KvGePoint3d& point, std::vector<KvDbObjectId>& viewports);
};

// The service (never null while KvMe is loaded).
extern KvNvPMService* ptrKvNvPMService;
