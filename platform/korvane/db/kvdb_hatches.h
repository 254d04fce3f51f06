// Hatches and regions.
#pragma once

#include "korvane/db/kvdb_entity.h"

// HATCH: pattern, fill, associativity and boundary data (kept as its groups, in order).
class KvDbHatch : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbHatch);
  KVDB_TABLE_FILED
  KvDbHatch();
  const char* patternName() const;
  bool isSolidFill() const;
  bool associative() const;
  int numLoops() const;
  double elevation() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus setPattern(const char* name, bool solidFill);
  Kv::ErrorStatus setAssociative(bool a);
  // Its boundary loops (polylines and edges: lines, circular and elliptic arcs, splines along
  // their fit or control points), in world coordinates; damaged data ends the walk.
  void addBoundaries(KvGeOutline& out) const;
  KVDB_DRAWN
};

// REGION: kept as its groups.
class KvDbRegion : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRegion);
  KvDbRegion() : KvDbGenericEntity("REGION") {}
};
