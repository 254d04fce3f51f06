// The block and command-wrapper services to the base functions (erase), installed when the
// module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/blocks/command_wrappers.h"

namespace {

[[maybe_unused]] const bool kInstalled = [] {
  mvl_neighbour_services().erase = &mvl_erase;
  return true;
}();

}  // namespace
