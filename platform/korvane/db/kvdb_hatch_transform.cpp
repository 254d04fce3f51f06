// The transform of a hatch: its plane, loops, seed points and pattern move together, so that a
// moved, turned, scaled, mirrored or stretched hatch fills its moved boundary as the original
// filled its own.
#include <algorithm>
#include <memory>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvdb_hatches.h"

using namespace kvdbent;

namespace {

using kvdbhatch::Boundary;
using kvdbhatch::Edge;
using kvdbhatch::Loop;

constexpr double kDeg = kPi / 180.0;

// The map of the hatch's plane coordinates into those of its image's plane.
struct PlaneMap {
  KvGeMatrix2d a;        // points of the old plane to points of the new one
  KvGeMatrix2d pattern;  // directions of the pattern (a's, or for a mirror a turn: see below)
  KvGeVector3d to;       // the new normal
  double elevation;      // the new elevation
  bool conformal;        // angles kept (a mirror included)
  double turn;           // how far the pattern's own direction turns (radians)
  double scale;          // how much it grows along that direction
};

// False when the matrix flattens the plane.
bool planeMap(const KvGeMatrix3d& m, const KvGeVector3d& from, double elevation, double patternAngle, PlaneMap& p) {
  const KvGeMatrix3d toWorld = KvGeMatrix3d::planeToWorld(from);
  const KvGePoint3d o = m * (toWorld * KvGePoint3d(0, 0, elevation));
  const KvGeVector3d x = m * (toWorld * KvGeVector3d::kXAxis), y = m * (toWorld * KvGeVector3d::kYAxis);
  // The image plane's normal, on the side the mapped normal points to (as every kind takes it):
  // a mirror then maps the plane onto itself reversed.
  KvGeVector3d n = x.crossProduct(y);
  if (n.isZeroLength(KvGeTol(1e-12, 1e-12))) return false;
  n = n.normal();
  if (n.dotProduct(m * from) < 0) n = -n;
  const KvGeMatrix3d toPlane = KvGeMatrix3d::worldToPlane(n);
  const KvGePoint3d po = toPlane * o;
  const KvGeVector3d px = toPlane * x, py = toPlane * y;
  p.a.setCoordSystem(KvGePoint2d(po.x, po.y), KvGeVector2d(px.x, px.y), KvGeVector2d(py.x, py.y));
  p.to = n;
  p.elevation = po.z;
  double unused = 0;
  p.conformal = p.a.isConformal(unused);
  // A mirror keeps the pattern reading as before: it is first mirrored in its own direction,
  // which the mirror then turns without mirroring it.
  p.pattern = KvGeMatrix2d().setCoordSystem(KvGePoint2d::kOrigin, p.a * KvGeVector2d::kXAxis, p.a * KvGeVector2d::kYAxis);
  if (p.a.det() < 0)
    p.pattern = p.pattern * KvGeMatrix2d().setToMirroring(KvGePoint2d::kOrigin,
                                                          KvGeVector2d(std::cos(patternAngle), std::sin(patternAngle)));
  const KvGeVector2d along = p.pattern * KvGeVector2d(std::cos(patternAngle), std::sin(patternAngle));
  p.turn = std::atan2(along.y, along.x) - patternAngle;
  p.scale = along.length();
  return p.scale > 0 && std::isfinite(p.scale);
}

// An arc or an elliptic arc through the map; a circular arc that the map does not keep one (a
// stretch) becomes the elliptic arc it is mapped to. False for damaged data.
bool mapCurvedEdge(Edge& e, const PlaneMap& p) {
  if (e.type == 2 && !p.conformal) {
    // The circle as an ellipse of equal axes: the same angles, filed the same way round.
    e.type = 3;
    e.b = KvGePoint2d(e.radius, 0);
    e.radius = 1;
  }
  std::unique_ptr<KvGeCurve2d> c(kvdbhatch::curveOf(e));
  if (!c || !c->transformBy(p.a)) return false;
  // An elliptic arc is filed on its principal axes; the map leaves it on conjugate ones.
  if (c->type() == KvGe::kEllipArc2d) static_cast<KvGeEllipArc2d*>(c.get())->toPrincipalAxes();
  return kvdbhatch::edgeOf(c.get(), e.type, e);
}

bool mapEdge(Edge& e, const PlaneMap& p) {
  switch (e.type) {
    case 1:
      e.a = p.a * e.a;
      e.b = p.a * e.b;
      return true;
    case 2:
    case 3:
      return mapCurvedEdge(e, p);
    case 4:
      for (KvGePoint2d& c : e.control) c = p.a * c;
      for (KvGePoint2d& f : e.fit) f = p.a * f;
      e.startTangent = p.a * e.startTangent;
      e.endTangent = p.a * e.endTangent;
      return true;
    default:
      return false;
  }
}

// A polyline loop as the edges it runs along (segments, and arcs where it bulges), closed as
// its outline is. False for a bulge whose arc cannot be made.
bool toEdges(Loop& loop) {
  const std::vector<KvGePoint2d>& v = loop.vertices;
  std::vector<Edge> edges;
  for (size_t i = 0; i < v.size(); ++i) {
    const KvGePoint2d& from = v[i];
    const KvGePoint2d& to = v[(i + 1) % v.size()];
    if (from.isEqualTo(to)) continue;
    const double bulge = i < loop.bulges.size() ? loop.bulges[i] : 0.0;
    Edge e;
    if (bulge == 0) {
      e.a = from;
      e.b = to;
    } else {
      KvGeCircArc2d arc;
      if (!arc.set(from, to, bulge, false) || !kvdbhatch::edgeOf(&arc, 2, e)) return false;
    }
    edges.push_back(e);
  }
  loop.type &= ~2;
  loop.edges = std::move(edges);
  loop.vertices.clear();
  loop.bulges.clear();
  loop.hasBulge = false;
  return true;
}

// False for data the map cannot carry (damaged edges); the loop may then be half mapped.
bool mapLoop(Loop& loop, const PlaneMap& p) {
  // A bulge stays an arc only under a map that keeps circles: under a stretch the loop runs
  // along the elliptic arcs its arcs become.
  if (loop.isPolyline() && loop.hasBulge && !p.conformal &&
      std::any_of(loop.bulges.begin(), loop.bulges.end(), [](double b) { return b != 0; }) && !toEdges(loop))
    return false;
  if (!loop.isPolyline()) {
    for (Edge& e : loop.edges)
      if (!mapEdge(e, p)) return false;
    return true;
  }
  // A mirror turns a bulge the other way.
  for (KvGePoint2d& v : loop.vertices) v = p.a * v;
  if (p.a.det() < 0)
    for (double& b : loop.bulges) b = -b;
  return true;
}

// The pattern's lines go where the map takes them: their directions and their steps from one
// line to the next through the pattern's map, their base points (their places on the boundary)
// where the map takes the points, the dashes as their lines grow. The pattern's angle and scale
// follow its own direction.
void mapPattern(Boundary& b, const PlaneMap& p) {
  if (b.hasPattern) {
    b.angle = normAngle(b.angle * kDeg + p.turn) / kDeg;
    b.scale *= p.scale;
  }
  std::vector<kvdbhatch::Family> families = kvdbhatch::familiesOfFiled(b.patternLines);
  for (kvdbhatch::Family& f : families) {
    const KvGeVector2d along = p.pattern * KvGeVector2d(std::cos(f.angle), std::sin(f.angle));
    f.angle = std::atan2(along.y, along.x);
    f.base = p.a * f.base;
    f.offset = p.pattern * f.offset;
    for (double& d : f.dashes) d *= along.length();
  }
  b.patternLines = kvdbhatch::filedLines(families);
}

// The groups after the pattern: the pixel size grows, the seed points move, a gradient turns.
void mapRest(KvDbFieldList& rest, const PlaneMap& p) {
  bool seeds = false;
  for (KvDbField& f : rest) {
    if (f.code == 98) seeds = true;
    if (f.code == 10 && seeds) {
      const KvGePoint2d q = p.a * KvGePoint2d(f.real[0], f.real[1]);
      f.real[0] = q.x;
      f.real[1] = q.y;
      continue;
    }
    if (f.code != 98) seeds = false;
    if (f.code == 47) f.real[0] *= p.scale;
    if (f.code == 460) f.real[0] = normAngle(f.real[0] + p.turn);
  }
}

}  // namespace

Kv::ErrorStatus KvDbHatch::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  Boundary b;
  if (!readBoundary(b)) return Kv::eInvalidInput;
  PlaneMap p;
  if (!planeMap(m, normal(), elevation(), b.angle * kDeg, p)) return Kv::eInvalidInput;
  for (Loop& loop : b.loops) {
    if (!mapLoop(loop, p)) return Kv::eInvalidInput;
    loop.sources.clear();
  }
  mapPattern(b, p);
  mapRest(b.rest, p);
  setAssociative(false);
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + p.to));
  setField(KvDbField::ofPoint(10, {0, 0, p.elevation}));
  // The lines of the last evaluation lay where the hatch was.
  m_lines.reset();
  return writeBoundary(b);
}
