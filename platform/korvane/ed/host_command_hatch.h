// The host's hatch command BHATCH and its boundary detection. BHATCH asks for internal points
// (or Properties first: a pattern name, "?" to list the host's patterns, Solid, or User defined
// with its angle, spacing and double flag; a named pattern's scale and angle), finds the closed
// area around each point among the visible curves of the current space, and on Enter makes one
// HATCH of all of them on the current layer: not associative, its seed points kept, evaluated.
// The defaults are HPNAME, HPANG, HPSCALE, HPSPACE and HPDOUBLE, which the answers set.
#pragma once

#include <memory>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge_areas.h"
#include "korvane/ge/kvge_curves2d.h"

class KvDbDatabase;

// The loops around a point, found among the visible lines, arcs, circles, ellipses,
// polylines, splines and block references of a space, in the plane of the normal (the point
// and the loops in that plane's coordinates): split where the curves cross, faces built by the
// geometry kernel, the point classified. The outer loop gets the types external and derived
// (1 | 4), the islands directly inside it outermost and derived (16 | 4), deeper loops derived
// (4).
class KvEdBoundaryDetection {
 public:
  KvEdBoundaryDetection(KvDbDatabase* db, const KvDbObjectId& spaceId, const KvGeVector3d& normal);
  struct Loop {
    int type = 0;
    std::vector<std::unique_ptr<KvGeCurve2d>> edges;
  };
  // The closed area around the point: an index (-1 none).
  int areaAround(const KvGePoint2d& point) const { return m_areas.faceAround(point); }
  // How many closed areas there are (indexes 0 to one less).
  int areaCount() const { return m_areas.numFaces(); }
  // Appends the area's loops.
  bool addLoops(int area, std::vector<Loop>& loops) const;
  // The elevation of the curves' plane (that of the first curve found).
  double elevation() const { return m_elevation; }

 private:
  KvGeAreas m_areas;
  double m_elevation = 0;
};

int kvedCmdBhatch();
