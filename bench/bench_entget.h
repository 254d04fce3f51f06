// The reference of the conversion benchmarks: one kvdbEntGet of each entity.
#pragma once

#include <vector>

#include "korvane/db/kvdb.h"

// The entity lists read, one for each id that names an entity.
inline int benchEntGetEach(const std::vector<KvDbObjectId>& ids) {
  int n = 0;
  for (KvDbObjectId id : ids) {
    kds_name name;
    kvdbGetKdsName(name, id);
    KvRbChain list(kvdbEntGet(name));
    n += list ? 1 : 0;
  }
  return n;
}
