// Selection sets built from result-buffer lists.
#include "korvm/input/selection_sets.h"

#include "korvm/base/rb_list.h"

namespace {

// Both exports share this loop and differ only in how a node yields an entity. Nodes yielding none
// are skipped; a failed add ends the loop but keeps a set that has already received something.
short listToSet(resbuf* chain, kds_name ss, bool handles) {
  short result = 1;
  bool added = false;
  bool ready = true;
  if (ss[0] == 0 && ss[1] == 0) {
    if (!chain) ready = false;
    else if (mvl_ssadd(ss, nullptr, 5007) != 1) ready = false, result = 0;
  }
  if (ready) {
    for (resbuf* rb = chain; rb; rb = rb->next) {
      kds_name ent;
      if (handles) {
        if (!mvl_handle_ent(rb, ent)) continue;
      } else {
        if (rb->restype != RTENAME) continue;
        ent[0] = rb->resval.name[0];
        ent[1] = rb->resval.name[1];
      }
      if (mvl_ssadd(ss, ent, -5006) != 1) {
        result = 0;
        break;
      }
      added = true;
    }
    if (added) return result;
  }
  // Reached when nothing was added, even if the caller passed in an existing set, whose old name
  // is then unusable.
  mvl_ssfree(ss);
  ss[0] = ss[1] = 0;
  return result;
}

}  // namespace

extern "C" short mvl_enamlis2ss(resbuf* chain, kds_name ss) { return listToSet(chain, ss, false); }
extern "C" short mvl_hlis2ss(resbuf* chain, kds_name ss) { return listToSet(chain, ss, true); }
