// Hatches and regions.
#include "korvane/db/kvdb_hatches.h"

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- HATCH

KVRX_DEFINE_CREATABLE(KvDbHatch, KvDbEntity, "HATCH")
KVDB_TABLE_FILING(KvDbHatch, "HATCH")
KvDbHatch::KvDbHatch() = default;
const char* KvDbHatch::patternName() const { return textField(2, "SOLID"); }
bool KvDbHatch::isSolidFill() const { return intField(70, 1) & 1; }
bool KvDbHatch::associative() const { return intField(71, 0) != 0; }
int KvDbHatch::numLoops() const {
  for (const KvDbField& f : m_tail)
    if (f.code == 91) return f.integer;
  return 0;
}
double KvDbHatch::elevation() const { return pointField(10).z; }
KvGeVector3d KvDbHatch::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbHatch::setPattern(const char* name, bool solid) {
  if (!name || !*name) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofText(2, name));
  return setField(KvDbField::ofInt(70, solid ? 1 : 0));
}
Kv::ErrorStatus KvDbHatch::setAssociative(bool a) { return setField(KvDbField::ofInt(71, a ? 1 : 0)); }


KVRX_DEFINE_CREATABLE(KvDbRegion, KvDbGenericEntity, "REGION")

// ---------------------------------------------------------------- rows

void kvdbHatchRows(KvDbKindRows& rows) {
  rows.kinds.push_back(entity("HATCH", {{"KvDbHatch", {def(10, 0, 0, 0), normal(), deft(2, "SOLID"), def(70, 1),
                                                       def(71, 0), tailHere()}}},
                              {}, 91));
  rows.makers.insert(rows.makers.end(), {{"HATCH", make<KvDbHatch>}, {"REGION", make<KvDbRegion>, true, false}});
  // A hatch's first point is its elevation point; its boundary and seed points are 2D.
  for (const char* name : {"HATCH", "MPOLYGON"}) rows.spellings.push_back({name, 5, {10, 11, 12, 13}, 1});
}
