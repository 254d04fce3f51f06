// The input layer's services to the base functions (selection-set registry, point input),
// installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/keywords.h"
#include "korvm/input/point_input.h"
#include "korvm/input/ss_registry.h"

namespace {

// A point with a rubber band from base; no keywords.
int pointFrom(int options, const char* prompt, const double* base, double* result) {
  if (!mvl_initget(options, nullptr)) return 0;
  resbuf from{};
  from.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) from.resval.point[i] = base[i];
  MvlGetPointDesc desc;
  desc.prompt = prompt;
  desc.dragMode = "rubber";
  desc.dragArgs = &from;
  int16_t answer = mvl_getpoint(&desc);
  if (answer == RT3DPOINT)
    for (int i = 0; i < 3; ++i) result[i] = desc.resultPoint[i];
  return answer;
}

[[maybe_unused]] const bool kInstalled = [] {
  MvlNeighbourServices& s = mvl_neighbour_services();
  s.ssenlist = &mvl_ssenlist;
  s.ssadd = &mvl_ssadd;
  s.ssfree = &mvl_ssfree;
  s.sststinlist = &mvl_sststinlist;
  s.getPoint = &pointFrom;
  s.vdclwarning = &mvl_vdclwarning;
  return true;
}();

}  // namespace
