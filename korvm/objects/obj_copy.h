// Copying a drafting object from other modules and scripts: the object is chosen among those an
// entity belongs to (asking the user when there are several), its members are copied with the
// product's copy, and the running dispatch list's entry is brought up to date.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Statuses of MvlObjCopyReq::status.
enum : int16_t {
  MVL_OBJCOPY_FAILED = 0,
  MVL_OBJCOPY_DONE = 1,
  MVL_OBJCOPY_ENTITY_ONLY = -2,  // while choosing: the entity itself, no object, was taken
  MVL_OBJCOPY_CANCELLED = -5002,
};

// The request of mvl_objcopy.
struct MvlObjCopyReq {
  int32_t size = sizeof(MvlObjCopyReq);
  kds_name entity = {0, 0};       // "ENT": the entity picked
  kds_name group = {0, 0};        // "GROUP": the object to copy; empty: chosen from the entity
  int16_t status = 0;             // out
  // "DATA": in, the copy options, a list of (key value) lists: ("BASEPT" point), ("TRANS"
  // displacement), ("DESTPT" point), ("MULT" n); they stay the caller's. Out after a copy that was
  // not cancelled: the names of the entities the copy made, a new chain the caller releases.
  resbuf* data = nullptr;
  resbuf* diliData = nullptr;     // the dispatch-list data, passed on (the caller's)
  int16_t dili = INT16_MIN;       // "DILI": the running dispatch list; 0x8000: none
  const char* type = nullptr;     // the type whose objects mvl_objcopy_toFolder files
};

extern "C" {
// Copies the object; the status in the request: 1 copied (and the dispatch-list entry updated
// when a list is given), -5002 cancelled (the choice or the copy), 0 failure. Also answered.
int mvl_objcopy(MvlObjCopyReq* request);
// mvl_objcopy, then the members of every copied object of the request's type (compared without
// case) handed to the 2D-structure service for the folder. The status of the copy; 0 when the
// service refuses them.
int mvl_objcopy_toFolder(MvlObjCopyReq* request, const kds_name folder);
}
