// Objects follow a block reference that is replaced by a new one: the new reference takes the old
// one's place in the objects' member lists, and the other references of the same named block are
// inserted again (with their attributes) so that they show the new definition, their bindings
// moved to the new entities.
#pragma once

#include "korvane/db/resbuf.h"

struct MvlHandUpdateReq {
  kds_name oldName = {0, 0};     // the replaced reference (it may be gone)
  kds_name newName = {0, 0};     // the new reference
  resbuf* oldList = nullptr;     // the old reference's list with its extended data (the caller's)
  resbuf* newList = nullptr;     // the new reference's list (fetched)
  kds_name replaced = {0, 0};    // out: the references replaced by this update (old names)
  kds_name made = {0, 0};        // out: the references made in their place
};

extern "C" {
// 1 when the update ran (the two sets are made when any reference was listed), 0 when a step
// failed (references already replaced stay replaced).
int mvl_handupdate(MvlHandUpdateReq* request);
}
