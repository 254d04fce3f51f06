// Readers of an entity list's groups for the geometry's own units: the first group of a code,
// its real, short or point with a fallback, the type name (group 0), and the block a name
// (group 2) names.
#pragma once

#include <cstdint>
#include <cstring>
#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/resbuf.h"
#include "korvm/base/rb_list.h"

namespace mvlgeo {

inline const resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }
inline double real(const resbuf* list, int code, double fallback = 0.0) { return mvl_group_real(list, code, fallback); }
inline int16_t shortOf(const resbuf* list, int code) { return mvl_group_short(list, code); }
// Copies the group's point into out; false (out untouched) without the group.
inline bool pointOf(const resbuf* list, int code, double* out) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  std::memcpy(out, rb->resval.point, sizeof(double) * 3);
  return true;
}
inline const char* typeOf(const resbuf* list) {
  const resbuf* rb = group(list, 0);
  return rb && rb->resval.str ? rb->resval.str : "";
}
// The type compared without regard to case.
inline bool isType(const resbuf* list, const char* name) { return !strcasecmp(typeOf(list), name); }

// The block table record of the name in the working drawing; false when there is none.
inline bool blockNamed(const char* name, KvDbObjectId& id) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTable* table = nullptr;
  if (!name || !db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  const Kv::ErrorStatus es = table->getAt(name, id);
  table->close();
  return es == Kv::eOk;
}

}  // namespace mvlgeo
