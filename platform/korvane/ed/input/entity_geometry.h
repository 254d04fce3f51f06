// The outline of an entity as the selection sees it: polylines in world coordinates, computed
// from the entity list, and the tests of window, crossing, polygon, fence and pick selection
// on them (in the display plane).
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

namespace kvinput {

struct P3 {
  double x = 0, y = 0, z = 0;
};

struct Shape {
  std::vector<std::vector<P3>> paths;  // open polylines (a closed one repeats its first point)
  // Closed areas whose inside counts as the entity for picks (texts, solids, viewports).
  std::vector<std::vector<P3>> areas;
  bool infinite = false;  // rays and construction lines never lie inside a window
  bool empty() const { return paths.empty() && areas.empty(); }
};

P3 apply(const KvGeMatrix3d& m, const P3& p);

// Adds the outline of the entity (its list) transformed by xf. Block references add the
// entities of their block and their attributes (depth limits nesting).
void addShape(const resbuf* entlist, int64_t id, const KvGeMatrix3d& xf, Shape& out, int depth = 0);
// The vertex (of subEntities) of an old-style polyline whose segment to the next vertex lies
// nearest the display point, with xf the polyline's matrix to display coordinates; 0 when none.
int64_t nearestVertex(const resbuf* polyList, int64_t polyId, const KvGeMatrix3d& xf, double x, double y);
// The matrix of a block reference's list (block coordinates to the reference's parent).
KvGeMatrix3d insertMatrix(const resbuf* entlist);
// The text box of a TEXT or ATTRIB list relative to its insertion point, in the text's own
// frame (not rotated); false for another list. See text_box.cpp for the metric.
bool textBox(const resbuf* entlist, double* lo, double* hi);
// An element of a list (first with the code), or null.
const resbuf* group(const resbuf* list, int code, int nth = 0);

// Tests in the display plane: shapes and points are already in display coordinates.
bool insideWindow(const Shape& s, double x1, double y1, double x2, double y2);
bool crossesWindow(const Shape& s, double x1, double y1, double x2, double y2);
bool insidePolygon(const Shape& s, const std::vector<P3>& poly);
bool crossesPolygon(const Shape& s, const std::vector<P3>& poly);
bool crossesFence(const Shape& s, const std::vector<P3>& fence);
// Where the fence crosses the shape's edges, in the fence's order (display plane, z 0).
std::vector<P3> fenceCrossings(const Shape& s, const std::vector<P3>& fence);
// Distance from a point to the shape in the display plane (0 inside an area).
double distanceTo(const Shape& s, double x, double y);
// The shape transformed by m.
Shape transformed(const Shape& s, const KvGeMatrix3d& m);

}  // namespace kvinput
