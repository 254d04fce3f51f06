// The geometry of selection: an entity's outline (KvDbEntity::addOutline) as the selection sees
// it in the display plane, as polylines with its curves as chords, and the tests of window,
// crossing, polygon, fence and pick selection on it.
#pragma once

#include <vector>

#include "korvane/ge/kvge_outline.h"

namespace kvinput {

struct Shape {
  std::vector<std::vector<KvGePoint3d>> paths;  // open polylines (a closed one repeats its first point)
  // Closed areas whose inside counts as the entity for picks (texts, solids, viewports).
  std::vector<std::vector<KvGePoint3d>> areas;
  bool infinite = false;  // rays and construction lines never lie inside a window
  bool empty() const { return paths.empty() && areas.empty(); }
};

// The shape of an outline (already in display coordinates).
Shape shapeOf(const KvGeOutline& outline);

// Tests in the display plane: shapes and points are already in display coordinates.
bool insideWindow(const Shape& s, double x1, double y1, double x2, double y2);
bool crossesWindow(const Shape& s, double x1, double y1, double x2, double y2);
bool insidePolygon(const Shape& s, const std::vector<KvGePoint3d>& poly);
bool crossesPolygon(const Shape& s, const std::vector<KvGePoint3d>& poly);
bool crossesFence(const Shape& s, const std::vector<KvGePoint3d>& fence);
// Where the fence crosses the shape's edges, in the fence's order (display plane, z 0).
std::vector<KvGePoint3d> fenceCrossings(const Shape& s, const std::vector<KvGePoint3d>& fence);
// Distance from a point to the shape in the display plane (0 inside an area).
double distanceTo(const Shape& s, double x, double y);

}  // namespace kvinput
