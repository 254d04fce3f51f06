// The test of an object against owner and type patterns, and its script function mvlobjmatch.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The request of mvl_objmatch. The entity is the name, or the -1 group of the list when the name
// is zero; the object data are taken from the list when one is given (from its first 1001 group).
struct MvlObjMatchReq {
  int32_t size = sizeof(MvlObjMatchReq);
  kds_name entity = {0, 0};
  resbuf* list = nullptr;
  const char* typePattern = nullptr;   // wildcards; absent: "*"
  const char* ownerPattern = nullptr;  // wildcards; absent: "MV*"
  int32_t reserved = 0;
  int32_t match = 0;  // out: 1 when some (owner, type) pair of the object matches both patterns
};

extern "C" {
// 1 tested (an entity without object, and an extension entity, match nothing); 0 when the
// entity cannot be resolved or its types cannot be read.
int16_t mvl_objmatch(MvlObjMatchReq* request);
}
