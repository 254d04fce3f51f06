// Point input over the host's input functions.
#include "korvm/input/point_input.h"

#include <cstring>

#include "korvane/ed/input/kved_input.h"

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

// The base point of a drag mode's arguments: their first element, a 2D or 3D point.
bool basePoint(const resbuf* args, double* base) {
  if (!args || (args->restype != RTPOINT && args->restype != RT3DPOINT)) return false;
  for (int i = 0; i < 3; ++i) base[i] = args->restype == RTPOINT && i == 2 ? 0.0 : args->resval.point[i];
  return true;
}

}  // namespace

extern "C" {

int mvl_initget(int options, const char* keywords) { return kvedInitGet(options, keywords) == RTNORM ? 1 : 0; }

int16_t mvl_getpoint(MvlGetPointDesc* desc) {
  if (!desc || desc->snapModes < -32768 || desc->snapModes > 32768 || desc->dragFunction) return 0;
  const char* mode = orEmpty(desc->dragMode);
  bool rubber = std::strcmp(mode, "rubber") == 0;
  bool corner = std::strcmp(mode, "corner") == 0;
  if (*mode && !rubber && !corner) return 0;
  double base[3];
  if ((rubber || corner) && !basePoint(desc->dragArgs, base)) return 0;
  double picked[3];
  int st = corner ? kvedGetCorner(base, orEmpty(desc->prompt), picked)
                  : kvedGetPoint(rubber ? base : nullptr, orEmpty(desc->prompt), picked);
  const double* result = nullptr;
  int16_t answer = 0;
  switch (st) {
    case RTNORM:
      result = picked;
      answer = RT3DPOINT;
      break;
    case RTNONE:
      result = desc->lastPointRef && *desc->lastPointRef ? *desc->lastPointRef : desc->defaultPoint;
      answer = RTNONE;
      break;
    case RTKWORD:
      std::memset(desc->resultPoint, 0, sizeof desc->resultPoint);
      return RTKWORD;
    case RTCAN:
      return RTCAN;
    default:
      return 0;
  }
  std::memmove(desc->resultPoint, result, sizeof desc->resultPoint);
  if (desc->lastPointRef) *desc->lastPointRef = desc->resultPoint;
  return answer;
}

}  // extern "C"
