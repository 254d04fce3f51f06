/*
 * Copies, transforms, measures and queries chains of curves, trees of such chains, and patterned
 * areas built on one of these trees. The types nest: a hatch holds a region by value, a region
 * owns its loops and a loop owns its curves, so copies, transforms and extents pass down through
 * them. Each transform does its work on copies and replaces the object's own state only after the
 * last step that can fail, so a refused matrix leaves the object unchanged.
 */
#include "mavren/mv_db_region.h"

#include <algorithm>

#include "mavren/mv_system.h"

// ---------------------------------------------------------------- loops

MvDbLoop::MvDbLoop(const MvDbLoop& other) : MvCloneable(other), m_outer(other.m_outer), m_normal(other.m_normal) {
  m_curves.reserve(other.m_curves.size());
  // Each loop deletes its own curves, so they are cloned, not shared. The cast holds because
  // appendCurve takes in nothing but curves.
  for (const auto& c : other.m_curves) m_curves.emplace_back(static_cast<MvDbCurve*>(c->clone()));
}

MvDbLoop& MvDbLoop::operator=(const MvDbLoop& other) {
  if (this != &other) {
    // The copy is complete before anything is replaced, so an exception while cloning leaves this
    // loop as it was.
    MvDbLoop copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const MvDbCurve* MvDbLoop::curveAt(int index) const {
  return index >= 0 && index < numCurves() ? m_curves[index].get() : nullptr;
}

int MvDbLoop::appendCurve(MvDbCurve* curve) {
  if (!curve) return 3;
  m_curves.emplace_back(curve);
  return 0;
}

int MvDbLoop::setNormal(const MvVector& n) { return mvgeom::setUnit(m_normal, n); }

int MvDbLoop::transformBy(const MvMatrix& m) {
  // All or nothing: the curves are moved on copies first.
  MvDbLoop moved(*this);
  for (auto& c : moved.m_curves)
    if (c->transformBy(m) != 0) return 1;
  // A mirror turns the loop's sense round.
  const MvVector n = mvgeom::imageNormal(m, m_normal);
  // A zero vector means that the normal has no usable image under the matrix.
  if (n == MvVector()) return 1;
  moved.m_normal = n;
  *this = std::move(moved);
  return 0;
}

int MvDbLoop::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents();
  for (const auto& c : m_curves) {
    MvExtents e;
    // A curve that reports no extents is skipped; the loop fails only if no valid box results.
    if (c->getGeomExtents(e) == 0) ext.addExtents(e);
  }
  return ext.isValid() ? 0 : 1;
}

int MvDbLoop::getPlane(MvPlane& plane) const {
  MvPoint p;
  if (m_curves.empty() || m_curves.front()->getStartPoint(p) != 0) return 1;
  return plane.set(p, m_normal) == 0 ? 0 : 1;
}

bool MvDbLoop::isClosed() const {
  if (m_curves.empty()) return false;
  const MvTol& tol = MvSystem::tolerance();
  for (int i = 0; i < numCurves(); ++i) {
    MvPoint end, next;
    // The modulo pairs the last curve with the first. A single curve is checked against its own
    // start, since (0 + 1) % 1 is 0.
    if (m_curves[i]->getEndPoint(end) != 0 || m_curves[(i + 1) % numCurves()]->getStartPoint(next) != 0) return false;
    if (!end.isEqualTo(next, tol)) return false;
  }
  return true;
}

int MvDbLoop::getParamRange(double& start, double& end) const {
  start = 0;
  end = numCurves();
  return 0;
}

int MvDbLoop::getPointAtParam(MvPoint& p, double param) const {
  if (m_curves.empty() || !inRange(param)) return 3;
  // The end parameter would index past the last curve: with 3 curves, 3 is capped to curve 2,
  // where the fraction becomes 1.
  const int i = std::min(static_cast<int>(std::max(param, 0.0)), numCurves() - 1);
  double s, e;
  if (m_curves[i]->getParamRange(s, e) != 0 || !std::isfinite(e - s)) return 1;
  // If curve 1 runs from 2 to 6, loop parameter 1.25 maps to 2 + 0.25 * 4 = 3 on that curve.
  return m_curves[i]->getPointAtParam(p, s + std::clamp(param - i, 0.0, 1.0) * (e - s)) == 0 ? 0 : 1;
}

int MvDbLoop::getParamAtPoint(double& param, const MvPoint& p) const {
  for (int i = 0; i < numCurves(); ++i) {
    double t, s, e;
    if (m_curves[i]->getParamAtPoint(t, p) != 0 || m_curves[i]->getParamRange(s, e) != 0 || !std::isfinite(e - s)) continue;
    // The first curve that accepts the point wins, so the corner where a closed loop starts gives
    // 0 when curve 0 accepts it. A curve with an empty range counts as fraction 0, which avoids
    // dividing by zero.
    param = i + (e > s ? (t - s) / (e - s) : 0);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- regions

MvDbRegion::MvDbRegion(const MvDbRegion& other) : MvCloneable(other), m_plane(other.m_plane) {
  m_nodes.resize(other.m_nodes.size());
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    // Children are stored as positions in m_nodes, not pointers, so they stay right in the copy.
    m_nodes[i].children = other.m_nodes[i].children;
    if (other.m_nodes[i].loop) m_nodes[i].loop = std::make_unique<MvDbLoop>(*other.m_nodes[i].loop);
  }
}

MvDbRegion& MvDbRegion::operator=(const MvDbRegion& other) {
  if (this != &other) {
    MvDbRegion copy(other);
    *this = std::move(copy);
  }
  return *this;
}

unsigned MvDbRegion::addLoop(unsigned parent, MvDbLoop* loop) {
  std::unique_ptr<MvDbLoop> owned(loop);
  if (!owned || parent >= m_nodes.size()) return 0;
  // The id is the node's position. The first loop of a new region gets 1, and 0 can signal failure
  // because the root holds it.
  const auto id = static_cast<unsigned>(m_nodes.size());
  m_nodes.push_back(Node{std::move(owned), {}});
  // The parent is looked up after the push_back, which may have moved the nodes in memory.
  m_nodes[parent].children.push_back(id);
  return id;
}

int MvDbRegion::numSubLoops(unsigned id) const {
  return id < m_nodes.size() ? static_cast<int>(m_nodes[id].children.size()) : 0;
}

unsigned MvDbRegion::loopAt(unsigned id, int index) const {
  if (id >= m_nodes.size() || index < 0 || index >= numSubLoops(id)) return 0;
  return m_nodes[id].children[index];
}

const MvDbLoop* MvDbRegion::loopData(unsigned id) const { return id < m_nodes.size() ? m_nodes[id].loop.get() : nullptr; }

int MvDbRegion::transformBy(const MvMatrix& m) {
  MvDbRegion moved(*this);
  for (Node& n : moved.m_nodes)
    if (n.loop && n.loop->transformBy(m) != 0) return 1;
  MvPoint p = m_plane.pointOnPlane();
  MvVector normal = m_plane.normal();
  // The first loop added is node 1. Its normal already accounts for a mirror, so the region's
  // plane takes it over and agrees with the loop.
  if (moved.m_nodes.size() > 1 && moved.m_nodes[1].loop) normal = moved.m_nodes[1].loop->normal();
  else normal.transformBy(m);
  if (moved.m_plane.set(p.transformBy(m), normal) != 0) return 1;
  *this = std::move(moved);
  return 0;
}

int MvDbRegion::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents();
  for (const Node& n : m_nodes) {
    MvExtents e;
    if (n.loop && n.loop->getGeomExtents(e) == 0) ext.addExtents(e);
  }
  return ext.isValid() ? 0 : 1;
}

// ---------------------------------------------------------------- hatches

MvDbHatch::MvDbHatch(const MvDbRegion& region, const MvVector& patternDirection, double patternSpace,
                     const char* patternName, double patternScale, int patternType, int hatchStyle)
    : m_region(region) {
  // Refused pattern values leave the member defaults in place, and the style is then checked on
  // its own.
  setPattern(patternDirection, patternSpace, patternName, patternScale, patternType);
  setHatchStyle(hatchStyle);
}

int MvDbHatch::setPattern(const MvVector& direction, double space, const char* name, double scale, int type) {
  const MvVector d = direction.normal();
  // Written as !(x > 0), the tests also refuse NaN, which x <= 0 would let through.
  if (d == MvVector() || !(space > 0) || !std::isfinite(space) || !(scale > 0) || !std::isfinite(scale) ||
      type < 0 || type > 2)
    return 3;
  m_direction = d;
  m_space = space;
  m_name = name ? name : "";
  m_scale = scale;
  m_type = type;
  return 0;
}

int MvDbHatch::setHatchStyle(int style) {
  if (style < 0 || style > 2) return 3;
  m_style = style;
  return 0;
}

int MvDbHatch::transformBy(const MvMatrix& m) {
  double scale;
  MvVector d = m_direction;
  if (!mvgeom::isConformal(m, scale) || d.transformBy(m).normalize() != 0) return 1;
  MvDbRegion moved = m_region;
  if (moved.transformBy(m) != 0) return 1;
  m_region = std::move(moved);
  m_direction = d;
  // Spacing and pattern scale grow with the geometry: at a factor of 2, a space of 0.5 becomes 1.
  m_space *= scale;
  m_scale *= scale;
  return 0;
}
