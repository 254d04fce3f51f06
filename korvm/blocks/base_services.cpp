// The block and command-wrapper services to the base functions (erase, the block walk, entities
// carried out of references), installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/blocks/block_walk.h"
#include "korvm/blocks/command_wrappers.h"

namespace {

int outOfContainers(resbuf** list, const resbuf* containers, bool carry) {
  if (!list || !*list) return 0;
  if (carry) {
    mvl_b2e_matreq path{};
    path.path = const_cast<resbuf*>(containers);
    if (mvl_b2e_trafomatbest(&path) != 1) return 0;
    int st = mvl_b2e_trafo(list, path.matrix, containers, nullptr, nullptr, 0);
    if (st != 1) return st;
  }
  return mvl_b2e_layertrafo(*list, containers, nullptr, nullptr) == 1 ? 1 : 0;
}

[[maybe_unused]] const bool kInstalled = [] {
  mvl_neighbour_services().erase = &mvl_erase;
  mvl_neighbour_services().blockiter = [](const resbuf* insert, const resbuf* blockdef,
                                          short (*callback)(resbuf*, resbuf*, intptr_t), intptr_t user) {
    mvl_blockiter_req request{const_cast<resbuf*>(insert), const_cast<resbuf*>(blockdef), nullptr, -1, callback, user};
    return mvl_blockiter(&request);
  };
  mvl_neighbour_services().outOfContainers = &outOfContainers;
  return true;
}();

}  // namespace
