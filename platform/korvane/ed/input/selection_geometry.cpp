// Selection tests on entity outlines. Curves become chords (KvGeOutline::kChordsPerTurn to a
// full turn), so window and crossing tests are exact for lines and polylines and within a
// chord's sagitta for curves.
#include "korvane/ed/input/selection_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvinput {

// Entity outlines are reduced to chains of points plus rings for the filled parts, and windows,
// polygons, fences and pick points are tested against these in x and y only. The crossing tests
// for windows and polygons go in steps: a point of the outline inside, then an edge crossed, then
// the region lying wholly within a filled ring. The containment tests ask for every point inside
// and refuse infinite shapes. Shape and region must be in the same coordinate system.
Shape shapeOf(const KvGeOutline& outline) {
  Shape s;
  for (const KvGeOutline::Path& path : outline.paths) {
    std::vector<KvGePoint3d> points = KvGeOutline::chordPoints(path);
    // The ring leaves out the path's last point because pointInPolygon joins the last vertex to
    // the first itself. The path keeps it, since edgesCross does not close paths. The path must
    // have at least one point here.
    if (path.filled) s.areas.emplace_back(points.begin(), points.end() - 1);
    s.paths.push_back(std::move(points));
  }
  s.infinite = outline.infinite;
  return s;
}

namespace {

// Borders count as inside. The corners must come ordered, x1 <= x2 and y1 <= y2, or no point
// passes.
bool inRect(const KvGePoint3d& p, double x1, double y1, double x2, double y2) {
  return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Each pair of cross products tells on which sides of one segment's line the other's ends lie;
// opposite signs in both pairs mean a true crossing. For (0,0)-(4,4) and (0,4)-(4,0) they are -16,
// 16 and 16, -16. A zero means an end lies on the line, and onSeg then checks that it is within
// the segment, so touching and overlapping count too.
bool segmentsIntersect(const KvGePoint3d& a, const KvGePoint3d& b, const KvGePoint3d& c, const KvGePoint3d& d) {
  double d1 = cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
  double d2 = cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
  double d3 = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  double d4 = cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto onSeg = [](const KvGePoint3d& p, const KvGePoint3d& q, const KvGePoint3d& r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  if (d1 == 0 && onSeg(c, d, a)) return true;
  if (d2 == 0 && onSeg(c, d, b)) return true;
  if (d3 == 0 && onSeg(a, b, c)) return true;
  if (d4 == 0 && onSeg(a, b, d)) return true;
  return false;
}

// Counts the edges that a ray towards +x crosses; an odd count is inside. The half-open test on y
// counts a shared vertex once and skips horizontal edges, which also keeps the division from
// meeting zero. Border points are not treated alike: of a square from 0 to 2, (0,1) is inside and
// (2,1) is outside.
bool pointInPolygon(const KvGePoint3d& p, const std::vector<KvGePoint3d>& poly) {
  bool in = false;
  size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const KvGePoint3d& a = poly[i];
    const KvGePoint3d& b = poly[j];
    if (((a.y > p.y) != (b.y > p.y)) && (p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)) in = !in;
  }
  return in;
}

std::vector<KvGePoint3d> rectPolygon(double x1, double y1, double x2, double y2) {
  return {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
}

// Whether any edge of the shape crosses an edge of the closed polygon (or the open fence).
bool edgesCross(const Shape& s, const std::vector<KvGePoint3d>& poly, bool closed) {
  size_t n = poly.size();
  // A closed polygon has as many edges as points, the last wrapping to the first through the
  // modulo; a fence has one fewer. The test of n keeps the unsigned subtraction from wrapping
  // around.
  size_t edges = closed ? n : (n ? n - 1 : 0);
  for (const auto& path : s.paths) {
    for (size_t i = 0; i + 1 < path.size(); ++i)
      for (size_t k = 0; k < edges; ++k)
        if (segmentsIntersect(path[i], path[i + 1], poly[k], poly[(k + 1) % n])) return true;
    // A lone point has no edges, so it is tested as a segment of zero length, which meets an edge
    // only when it lies exactly on it.
    if (path.size() == 1)
      for (size_t k = 0; k < edges; ++k)
        if (segmentsIntersect(path[0], path[0], poly[k], poly[(k + 1) % n])) return true;
  }
  return false;
}

// The clamp keeps the nearest place within the segment: from (0,0)-(10,0) to (13,4), t is 1.3,
// becomes 1, and the distance is 5.
double segDistance(const KvGePoint3d& a, const KvGePoint3d& b, double x, double y) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

}  // namespace

// Testing the points is enough because a rectangle is convex: a chord with both ends inside cannot
// leave it.
bool insideWindow(const Shape& s, double x1, double y1, double x2, double y2) {
  if (s.infinite || s.empty()) return false;
  for (const auto& path : s.paths)
    for (const KvGePoint3d& p : path)
      if (!inRect(p, x1, y1, x2, y2)) return false;
  return true;
}

bool crossesWindow(const Shape& s, double x1, double y1, double x2, double y2) {
  if (s.empty()) return false;
  for (const auto& path : s.paths)
    for (const KvGePoint3d& p : path)
      if (inRect(p, x1, y1, x2, y2)) return true;
  // A chord can pass right through the window with both ends outside, so the edges are tested as
  // well.
  std::vector<KvGePoint3d> rect = rectPolygon(x1, y1, x2, y2);
  if (edgesCross(s, rect, true)) return true;
  // A window inside a filled area (a text, a solid) touches it.
  for (const auto& area : s.areas)
    if (pointInPolygon(rect[0], area)) return true;
  return false;
}

bool insidePolygon(const Shape& s, const std::vector<KvGePoint3d>& poly) {
  if (s.infinite || s.empty() || poly.size() < 3) return false;
  for (const auto& path : s.paths)
    for (const KvGePoint3d& p : path)
      if (!pointInPolygon(p, poly)) return false;
  // Unlike a rectangle, the polygon may be concave, and a chord between two inside points can
  // leave it. Touching the border counts as a crossing here, so such a shape is not inside.
  return !edgesCross(s, poly, true);
}

bool crossesPolygon(const Shape& s, const std::vector<KvGePoint3d>& poly) {
  if (s.empty() || poly.size() < 3) return false;
  for (const auto& path : s.paths)
    for (const KvGePoint3d& p : path)
      if (pointInPolygon(p, poly)) return true;
  if (edgesCross(s, poly, true)) return true;
  // With no edges crossed, the polygon lies wholly inside or wholly outside an area, so one vertex
  // decides.
  for (const auto& area : s.areas)
    if (pointInPolygon(poly[0], area)) return true;
  return false;
}

// Filled areas are not consulted: a fence lying within one without meeting its outline does not
// select it.
bool crossesFence(const Shape& s, const std::vector<KvGePoint3d>& fence) {
  if (s.empty() || fence.size() < 2) return false;
  return edgesCross(s, fence, false);
}

std::vector<KvGePoint3d> fenceCrossings(const Shape& s, const std::vector<KvGePoint3d>& fence) {
  std::vector<KvGePoint3d> out;
  for (size_t k = 0; k + 1 < fence.size(); ++k) {
    const KvGePoint3d& c = fence[k];
    const KvGePoint3d& d = fence[k + 1];
    // Crossings along this fence leg, nearest its start first.
    std::vector<std::pair<double, KvGePoint3d>> leg;
    for (const auto& path : s.paths) {
      size_t segments = path.size() == 1 ? 1 : path.size() - (path.empty() ? 0 : 1);
      for (size_t i = 0; i < segments; ++i) {
        const KvGePoint3d& a = path[i];
        const KvGePoint3d& b = path.size() == 1 ? path[0] : path[i + 1];
        if (!segmentsIntersect(a, b, c, d)) continue;
        double ex = d.x - c.x, ey = d.y - c.y;
        double den = cross(b.x - a.x, b.y - a.y, ex, ey);
        KvGePoint3d at = a;
        // For a chord (0,0)-(4,0) and a leg (1,-1)-(1,1), den is 8 and t is 0.25, giving (1,0). A
        // zero den means a parallel overlap or a segment without length, where no single crossing
        // can be solved for, and the chord's start is used.
        if (den != 0) {
          double t = cross(c.x - a.x, c.y - a.y, ex, ey) / den;
          at = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
        }
        double l2 = ex * ex + ey * ey;
        double u = l2 > 0 ? ((at.x - c.x) * ex + (at.y - c.y) * ey) / l2 : 0;
        leg.push_back({u, {at.x, at.y, 0}});
      }
    }
    // Sorting is per leg, so the result follows the fence from its start. A crossing at a vertex
    // shared by two chords is listed for both.
    std::stable_sort(leg.begin(), leg.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& l : leg) out.push_back(l.second);
  }
  return out;
}

// Zero inside a filled area, otherwise the distance to the nearest chord or lone point; a shape
// without points gives infinity.
double distanceTo(const Shape& s, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  KvGePoint3d p{x, y, 0};
  for (const auto& area : s.areas)
    if (pointInPolygon(p, area)) return 0;
  for (const auto& path : s.paths) {
    if (path.size() == 1) best = std::min(best, std::hypot(path[0].x - x, path[0].y - y));
    for (size_t i = 0; i + 1 < path.size(); ++i)
      best = std::min(best, segDistance(path[i], path[i + 1], x, y));
  }
  return best;
}

}  // namespace kvinput
