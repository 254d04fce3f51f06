// The two small records through which symbol scales pass: a scale value read from a script
// value, and the request of the sibling scale service (KvNvPMService).
#pragma once

#include <cstdint>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

// A scale value: 0.0 not given, -1.0 "ask the scale service" (T), else the value.
struct MvlScaleArg {
  double value = 0.0;
  // nil or no value 0.0, T -1.0, a real its value; any other type leaves the value as it is.
  void set(const resbuf* rb);
  bool isNegative() const { return value < 0.0; }
  // Copies the value out and answers true when it is above zero.
  bool getPositive(double& out) const;
};

// The request of the scale service: the callers set the point and the owner; the service
// writes the scale it finds into the second factor.
struct MvlPMScaleRequest {
  KvGePoint3d point = KvGePoint3d(0, 0, 0);
  double factor1 = 1.0;
  double factor2 = 1.0;
  double value = 0.0;
  KvDbObjectId ownerId;   // the owner (block) of the entity asked about
  KvDbObjectId secondId;
  KvDbObjectId entityId;  // the entity itself, where the caller names it
  int32_t flag = 0;
};
