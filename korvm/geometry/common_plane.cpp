// The common plane of two entities and their lists brought into it. Lines, rays and construction
// lines have no plane of their own; arcs, circles, ellipses and polylines lie in the plane of
// their normal (group 210). The plane's frame takes its X axis by the 1/16 rule (Y x n when n is
// within 1/16 of the world Z in x and y, else Z x n), which differs from the 1/64 rule of the
// entities' own coordinate systems: every operand is therefore carried through world
// coordinates into the frame, and one whose normal is opposite to the plane's is mirrored (arc
// angles exchanged, ellipse parameters mirrored, bulges negated), so that the points found lie
// where the entities really are.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/entity_intersections.h"
#include "korvm/geometry/entity_intersections_internal.h"

namespace mvl_int {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const V3& a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3& a) { return a * (1.0 / length(a)); }
bool finite(const V3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

double pointTol() { return KvGeContext::gTol.equalPoint(); }
double vectorTol() { return KvGeContext::gTol.equalVector(); }

// Parallel or opposite, as the host's geometry library decides it.
bool parallel(const V3& a, const V3& b) {
  const double la = length(a), lb = length(b);
  if (la <= pointTol() || lb <= pointTol()) return false;
  return length(cross(a, b)) / (la * lb) <= vectorTol();
}

bool isPlusZ(const V3& n) { return std::fabs(n.x) <= vectorTol() && std::fabs(n.y) <= vectorTol() && n.z > 0; }

V3 fromPoint(const double* p) { return {p[0], p[1], p[2]}; }
void toPoint(const V3& v, double* p) {
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
}

resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }

bool readPoint(const resbuf* list, int code, V3& out) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  out = fromPoint(rb->resval.point);
  return finite(out);
}

double readReal(const resbuf* list, int code, double fallback) {
  const resbuf* rb = group(list, code);
  return rb && std::isfinite(rb->resval.real) ? rb->resval.real : fallback;
}

int readShort(const resbuf* list, int code) {
  const resbuf* rb = group(list, code);
  return rb ? rb->resval.i16 : 0;
}

// The axes of an entity's own coordinate system (the host's arbitrary-axis rule).
void ownAxes(const V3& n, V3& ax, V3& ay) {
  const KvGeVector3d x = kvgeArbitraryXAxis(KvGeVector3d(n.x, n.y, n.z));
  ax = {x.x, x.y, x.z};
  ay = cross(n, ax);
}

V3 ownToWorld(const V3& n, const V3& p) {
  V3 ax, ay;
  ownAxes(n, ax, ay);
  return ax * p.x + ay * p.y + n * p.z;
}

// The frame of the plane with the normal and the elevation.
Frame planeFrame(const V3& n, double elevation) {
  Frame f;
  if (isPlusZ(n) && elevation == 0) return f;
  const V3 axis = (std::fabs(n.x) < 1.0 / 16 && std::fabs(n.y) < 1.0 / 16) ? V3{0, 1, 0} : V3{0, 0, 1};
  f.identity = false;
  f.row[0] = unit(cross(axis, n));
  f.row[1] = cross(n, f.row[0]);
  f.row[2] = n;
  f.origin = n * elevation;
  return f;
}

// Collinear lines: the line becomes the frame's X axis through the origin.
Frame lineFrame(const V3& direction, const V3& start) {
  Frame f;
  f.identity = false;
  f.row[0] = direction;
  V3 ay;
  ownAxes(direction, f.row[2], ay);
  f.row[1] = cross(f.row[2], f.row[0]);
  f.origin = start;
  return f;
}

bool isLineKind(int kind) { return kind == 3 || kind == 5 || kind == 6; }

// A line kind's start and unit direction; false for a line of zero length.
bool lineDirection(const Operand& op, V3& start, V3& direction) {
  V3 second;
  if (!readPoint(op.list, 10, start) || !readPoint(op.list, 11, second)) return false;
  const V3 d = op.kind == 3 ? second - start : second;
  if (length(d) <= pointTol()) return false;
  direction = unit(d);
  return true;
}

// The vertices of a lightweight polyline from its list: every group 10 with the bulge of the
// group 42 behind it, z the elevation.
void lwVertices(Operand& op) {
  for (const resbuf* rb = op.list; rb; rb = rb->next) {
    if (rb->restype == 10) {
      op.own.push_back({rb->resval.point[0], rb->resval.point[1], op.elevation});
      op.vertices.push_back({});
    } else if (rb->restype == 42 && !op.vertices.empty()) {
      op.vertices.back().bulge = rb->resval.real;
    }
  }
}

// The vertices of an old-style polyline walked from its header, control vertices of spline
// frames and curve fits skipped.
bool oldVertices(Operand& op) {
  kds_name at = {op.name[0], op.name[1]};
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain v(kvdbEntGet(at));
    const resbuf* type = v ? group(v.get(), 0) : nullptr;
    if (type && op.keepLists && std::strcmp(type->resval.str, "SEQEND") == 0) op.seqend = std::move(v);
    if (!type || std::strcmp(type->resval.str, "VERTEX") != 0) break;
    if (readShort(v.get(), 70) >= 16) continue;
    V3 p;
    if (!readPoint(v.get(), 10, p)) return false;
    op.own.push_back({p.x, p.y, op.elevation});
    op.vertices.push_back({{}, readReal(v.get(), 42, 0)});
    if (op.keepLists) op.vertexLists.push_back(std::move(v));
  }
  return true;
}

}  // namespace

V3 Frame::toPlane(const V3& p) const {
  if (identity) return p;
  const V3 d = p - origin;
  return {dot(row[0], d), dot(row[1], d), dot(row[2], d)};
}

V3 Frame::fromPlane(const V3& p) const {
  if (identity) return p;
  return row[0] * p.x + row[1] * p.y + row[2] * p.z + origin;
}

V3 Frame::vectorToPlane(const V3& v) const {
  if (identity) return v;
  return {dot(row[0], v), dot(row[1], v), dot(row[2], v)};
}

bool readOperand(Operand& op, const kds_name name, const resbuf* list) {
  if (list) {
    op.list = list;
    op.kind = mvl_etype(list);
    // An old-style polyline is walked by its name, which a list does not stand for.
    if (op.kind == 4) return false;
  } else {
    if (!name || (name[0] == 0 && name[1] == 0)) return false;
    op.read.reset(mvl_int_entget(name));
    if (!op.read) return false;
    op.list = op.read.get();
    op.kind = mvl_etype(op.list);
    op.name[0] = name[0];
    op.name[1] = name[1];
  }
  switch (op.kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 13: break;
    default: return false;
  }
  if (isLineKind(op.kind)) return true;
  op.hasNormal = true;
  if (const resbuf* n = group(op.list, 210)) op.normal = fromPoint(n->resval.point);
  if (!finite(op.normal) || length(op.normal) <= pointTol()) return false;
  op.normal = unit(op.normal);
  V3 p;
  switch (op.kind) {
    case 9:
      if (!readPoint(op.list, 10, p)) return false;
      op.elevation = dot(op.normal, p);
      return true;
    case 13:
      op.elevation = readReal(op.list, 38, 0);
      op.closed = readShort(op.list, 70) & 1;
      lwVertices(op);
      return !op.vertices.empty();
    case 4: {
      if (!readPoint(op.list, 10, p)) p = {};
      op.elevation = p.z;
      const int flags = readShort(op.list, 70);
      op.closed = flags & 1;
      op.mesh = flags & (16 | 64);
      if (op.mesh) return true;
      return oldVertices(op) && !op.vertices.empty();
    }
    default:
      if (!readPoint(op.list, 10, p)) return false;
      op.elevation = p.z;
      return true;
  }
}

bool commonPlane(const Operand& a, const Operand& b, Frame& frame) {
  const double tol = pointTol();
  if (a.hasNormal && b.hasNormal) {
    if (!parallel(a.normal, b.normal)) return false;
    const double sign = dot(a.normal, b.normal) < 0 ? -1.0 : 1.0;
    if (std::fabs(a.elevation - sign * b.elevation) > tol) return false;
    frame = planeFrame(a.normal, a.elevation);
    return true;
  }
  if (a.hasNormal || b.hasNormal) {
    const Operand& plane = a.hasNormal ? a : b;
    const Operand& line = a.hasNormal ? b : a;
    V3 start, second;
    if (!readPoint(line.list, 10, start) || !readPoint(line.list, 11, second)) return false;
    if (std::fabs(dot(plane.normal, start) - plane.elevation) > tol) return false;
    if (line.kind == 3) {
      if (std::fabs(dot(plane.normal, second) - plane.elevation) > tol) return false;
    } else {
      const double l = length(second);
      if (l <= tol || std::fabs(dot(plane.normal, second)) / l > vectorTol()) return false;
    }
    frame = planeFrame(plane.normal, plane.elevation);
    return true;
  }
  V3 s1, d1, s2, d2;
  if (!lineDirection(a, s1, d1) || !lineDirection(b, s2, d2)) return false;
  const V3 w = s2 - s1;
  if (parallel(d1, d2)) {
    if (length(w) <= tol || parallel(w, d1)) {
      frame = lineFrame(d1, s1);
      return true;
    }
    const V3 n = unit(cross(d1, w));
    frame = planeFrame(n, dot(n, s1));
    return true;
  }
  const V3 n = unit(cross(d1, d2));
  if (std::fabs(dot(n, w)) > tol) return false;
  frame = planeFrame(n, dot(n, s1));
  return true;
}

bool levelInWorld(const Operand& op) { return !op.hasNormal || parallel(op.normal, {0, 0, 1}); }

bool needsChange(const Operand& op, const Frame& frame) {
  return !frame.identity || (op.hasNormal && dot(op.normal, frame.normal()) < 0);
}

bool bringIntoPlane(Operand& op, const Frame& frame) {
  const bool mirrored = op.hasNormal && dot(op.normal, frame.normal()) < 0;
  if (op.isPolyline()) {
    for (size_t i = 0; i < op.vertices.size(); ++i) {
      op.vertices[i].p = frame.toPlane(ownToWorld(op.normal, op.own[i]));
      if (mirrored) op.vertices[i].bulge = -op.vertices[i].bulge;
    }
    return true;
  }
  if (!needsChange(op, frame)) return true;
  op.copy.reset(mvl_copylist(const_cast<resbuf*>(op.list), nullptr));
  if (!op.copy) return false;
  op.list = op.copy.get();
  resbuf* g10 = group(op.list, 10);
  resbuf* g11 = group(op.list, 11);
  if (resbuf* n = group(op.list, 210)) toPoint({0, 0, 1}, n->resval.point);
  switch (op.kind) {
    case 3:
      toPoint(frame.toPlane(fromPoint(g10->resval.point)), g10->resval.point);
      toPoint(frame.toPlane(fromPoint(g11->resval.point)), g11->resval.point);
      return true;
    case 5:
    case 6:
      toPoint(frame.toPlane(fromPoint(g10->resval.point)), g10->resval.point);
      toPoint(frame.vectorToPlane(fromPoint(g11->resval.point)), g11->resval.point);
      return true;
    case 9: {
      toPoint(frame.toPlane(fromPoint(g10->resval.point)), g10->resval.point);
      if (g11) toPoint(frame.vectorToPlane(fromPoint(g11->resval.point)), g11->resval.point);
      resbuf* s = group(op.list, 41);
      resbuf* e = group(op.list, 42);
      if (mirrored && s && e) {
        double sweep = e->resval.real - s->resval.real;
        if (sweep < 0) sweep += kTwoPi;
        double start = kTwoPi - e->resval.real, end = 0;
        mvl_ang(start, &start);
        end = start + sweep;
        if (end > kTwoPi + vectorTol()) end -= kTwoPi;
        s->resval.real = start;
        e->resval.real = end;
      }
      return true;
    }
    default: {
      // Arc or circle: the centre through world coordinates; the angles as the directions they
      // stand for, seen in the plane.
      // In a plane of its own the centre lies at height 0; in the world it keeps its height.
      toPoint(frame.toPlane(ownToWorld(op.normal, fromPoint(g10->resval.point))), g10->resval.point);
      if (!frame.identity) g10->resval.point[2] = 0;
      resbuf* s = group(op.list, 50);
      resbuf* e = group(op.list, 51);
      if (!s || !e) return true;
      V3 ax, ay;
      ownAxes(op.normal, ax, ay);
      auto seen = [&](double angle) {
        const V3 d = frame.vectorToPlane(ax * std::cos(angle) + ay * std::sin(angle));
        double a = std::atan2(d.y, d.x);
        mvl_ang(a, &a);
        return a;
      };
      const double start = seen(s->resval.real), end = seen(e->resval.real);
      s->resval.real = mirrored ? end : start;
      e->resval.real = mirrored ? start : end;
      return true;
    }
  }
}

V3 planeToOwn(const Operand& polyline, const Frame& frame, const V3& p) {
  const V3 w = frame.fromPlane(p);
  V3 ax, ay;
  ownAxes(polyline.normal, ax, ay);
  return {dot(ax, w), dot(ay, w), dot(polyline.normal, w)};
}

}  // namespace mvl_int
