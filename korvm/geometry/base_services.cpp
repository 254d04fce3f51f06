// The geometry's services to the base functions (entity boxes), installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/geometry/entity_box.h"

namespace {

int entityBox(const kds_name entity, double* lowerLeft, double* upperRight) {
  for (int i = 0; i < 3; ++i) lowerLeft[i] = 1e99, upperRight[i] = -1e99;
  MvlBoxRequest request{};
  request.lowerLeft = lowerLeft;
  request.upperRight = upperRight;
  request.ename[0] = entity[0];
  request.ename[1] = entity[1];
  request.target = 1;
  return mvl_entbox(&request) == 1 && request.found == 1;
}

[[maybe_unused]] const bool kInstalled = [] {
  mvl_neighbour_services().entityBox = &entityBox;
  return true;
}();

}  // namespace
