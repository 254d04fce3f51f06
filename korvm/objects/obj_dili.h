// Reading and modifying an entry of an object dispatch list from other modules and scripts: the
// list is found by its id, the entry by hierarchy, priority, entity, sort text and owner.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The request of mvl_objmodlis. Texts and lists stay the caller's.
struct MvlObjDiliReq {
  int32_t size = sizeof(MvlObjDiliReq);
  resbuf* data = nullptr;              // the dispatch-list data; in and out
  int16_t id = INT16_MIN;              // "DILI"; 0x8000: none
  int16_t hierarchy = INT16_MAX;       // "HIER"
  int16_t priority = INT16_MAX;        // "PRIOR"
  kds_name name = {0, 0};              // "NAME"
  const char* sortText = nullptr;      // the first value of "SORT"
  resbuf* sortData = nullptr;          // the rest of "SORT"
  const char* owner = nullptr;         // "OWNER"
  const char* function = nullptr;      // "FUNC", not passed on
  int16_t flag = 0;                    // "FLAG"
};

extern "C" {
// Modifies the entry of the dispatch list named by the id. 1 modified, 0 failure (also when no
// list has the id).
int mvl_objmodlis(MvlObjDiliReq* request);
}
