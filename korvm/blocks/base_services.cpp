// The block and command-wrapper services to the base functions (erase, the block walk),
// installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/blocks/block_walk.h"
#include "korvm/blocks/command_wrappers.h"

namespace {

[[maybe_unused]] const bool kInstalled = [] {
  mvl_neighbour_services().erase = &mvl_erase;
  mvl_neighbour_services().blockiter = [](const resbuf* insert, const resbuf* blockdef,
                                          short (*callback)(resbuf*, resbuf*, intptr_t), intptr_t user) {
    mvl_blockiter_req request{const_cast<resbuf*>(insert), const_cast<resbuf*>(blockdef), nullptr, -1, callback, user};
    return mvl_blockiter(&request);
  };
  return true;
}();

}  // namespace
