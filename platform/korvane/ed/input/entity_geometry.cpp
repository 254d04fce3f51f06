// Entity outlines for selection. Curves become chords (circles 72 of them), so window and
// crossing tests are exact for lines and polylines and within a chord's sagitta for curves.
// Splines follow their fit points, or else their control polygon. Kinds without a rule of
// their own contribute every point of their groups 10 to 18.
#include "korvane/ed/input/entity_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "korvane/ed/input/db_link.h"

namespace kvinput {

namespace {

// Each chord spans at most 5 degrees, so it strays from the true curve by no more than r * (1 -
// cos 2.5°), about 0.001 of the radius.
constexpr int kCircleChords = 72;
// How far from its base point a ray or construction line is drawn. A finite length lets the
// segment tests treat it like any other edge.
constexpr double kInfinite = 1e10;

// A missing group gives a default P3, so callers can pass the result of group() straight in.
P3 pt(const resbuf* rb) {
  P3 p;
  if (rb) {
    p.x = rb->resval.point[0];
    p.y = rb->resval.point[1];
    p.z = rb->resval.point[2];
  }
  return p;
}

double real(const resbuf* list, int code, double def) {
  const resbuf* rb = group(list, code);
  if (!rb) return def;
  if (kvutCodeKind(code) == KvRbKind::Short) return rb->resval.i16;
  if (kvutCodeKind(code) == KvRbKind::Long) return rb->resval.i32;
  return rb->resval.real;
}

int integer(const resbuf* list, int code, int def) {
  const resbuf* rb = group(list, code);
  if (!rb) return def;
  return kvutCodeKind(code) == KvRbKind::Long ? rb->resval.i32 : rb->resval.i16;
}

// The pointer leads into the list and is good until the list is released. It is not null, so it
// can go straight to strcmp or a std::string.
const char* text(const resbuf* list, int code) {
  const resbuf* rb = group(list, code);
  return rb && rb->resval.str ? rb->resval.str : "";
}

// A missing or zero normal means the entity's coordinates are already those of the world.
KvGeMatrix3d ocsMatrix(const resbuf* list) {
  const resbuf* n = group(list, 210);
  if (!n) return KvGeMatrix3d::kIdentity;
  KvGeVector3d v(n->resval.point[0], n->resval.point[1], n->resval.point[2]);
  if (v.x == 0 && v.y == 0 && v.z == 0) return KvGeMatrix3d::kIdentity;
  return KvGeMatrix3d::planeToWorld(v);
}

// Angles are in radians and run counterclockwise. An end at or before the start is moved on by
// full turns: 350° to 12° becomes a sweep of 22°, which is 4.4 chords, rounded up to 5 chords and
// 6 points. Equal angles give a full circle.
std::vector<P3> arcPoints(P3 c, double r, double a0, double a1) {
  std::vector<P3> out;
  double sweep = a1 - a0;
  while (sweep <= 0) sweep += 2 * std::numbers::pi;
  int n = std::max(2, static_cast<int>(std::ceil(sweep / (2 * std::numbers::pi) * kCircleChords)));
  for (int i = 0; i <= n; ++i) {
    double a = a0 + sweep * i / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
  }
  return out;
}

void addPath(Shape& out, std::vector<P3> path, const KvGeMatrix3d& xf) {
  for (P3& p : path) p = apply(xf, p);
  if (!path.empty()) out.paths.push_back(std::move(path));
}

// The outline goes in twice: closed into paths, where the edge and distance tests find it, and
// without the repeated point into areas, since pointInPolygon joins the last corner to the first
// by itself.
void addArea(Shape& out, std::vector<P3> area, const KvGeMatrix3d& xf) {
  for (P3& p : area) p = apply(xf, p);
  if (area.empty()) return;
  std::vector<P3> closed = area;
  closed.push_back(area.front());
  out.paths.push_back(closed);
  out.areas.push_back(std::move(area));
}

// Bulge segment from a to b (OCS) as points, without a.
void bulgePoints(const P3& a, const P3& b, double bulge, std::vector<P3>& out) {
  // A straight segment. The formula below divides by the sine of half the angle, which goes to
  // zero with the bulge.
  if (std::fabs(bulge) < 1e-12) {
    out.push_back(b);
    return;
  }
  double dx = b.x - a.x, dy = b.y - a.y;
  double chord = std::hypot(dx, dy);
  // Two vertices at the same place define no arc, and the chord is a divisor below.
  if (chord == 0) return;
  double theta = 4 * std::atan(bulge);  // included angle, signed
  // The sign of the bulge carries through theta, r and h, which puts the centre on the correct
  // side. For a = (0,0), b = (2,0) and bulge 1, theta is pi, r is 1 and the centre is (1,0); the
  // angle runs from pi to 2 pi, so the arc passes through (1,-1).
  double r = chord / (2 * std::sin(theta / 2));
  // Centre: from the chord's midpoint along its normal.
  double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
  double h = r * std::cos(theta / 2);
  double nx = -dy / chord, ny = dx / chord;
  double cx = mx + nx * h, cy = my + ny * h;
  double a0 = std::atan2(a.y - cy, a.x - cx);
  int n = std::max(2, static_cast<int>(std::ceil(std::fabs(theta) / (2 * std::numbers::pi) * kCircleChords)));
  double rr = std::fabs(r);
  for (int i = 1; i <= n; ++i) {
    double ang = a0 + theta * i / n;
    out.push_back({cx + rr * std::cos(ang), cy + rr * std::sin(ang), a.z});
  }
  // The exact vertex replaces the computed one, so the next segment starts without a gap from
  // rounding.
  out.back() = b;
}

void lwpolyline(const resbuf* list, const KvGeMatrix3d& xf, Shape& out) {
  double elev = real(list, 38, 0);
  bool closed = integer(list, 70, 0) & 1;
  std::vector<P3> verts;
  std::vector<double> bulges;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == -3) break;
    if (rb->restype == 10) {
      verts.push_back({rb->resval.point[0], rb->resval.point[1], elev});
      // Each vertex starts with bulge 0, and a 42 that follows it fills in the value. Both vectors
      // therefore stay the same length, and a vertex without a 42 begins a straight segment.
      bulges.push_back(0);
    } else if (rb->restype == 42 && !bulges.empty()) {
      bulges.back() = rb->resval.real;
    }
  }
  if (verts.empty()) return;
  std::vector<P3> path{verts[0]};
  size_t n = verts.size();
  // A closed polyline has one more segment, from the last vertex back to index 0 through the
  // modulo below. The test for no vertices above keeps n - 1 from wrapping round.
  size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) bulgePoints(verts[i], verts[(i + 1) % n], bulges[i], path);
  addPath(out, path, xf * ocsMatrix(list));
}

void oldPolyline(const resbuf* list, int64_t id, const KvGeMatrix3d& xf, Shape& out) {
  int flags = integer(list, 70, 0);
  // Any of these bits means that the vertices are in world coordinates: bulges are then ignored
  // and the normal is not applied.
  bool is3d = flags & (8 | 16 | 64);
  std::vector<P3> verts;
  std::vector<double> bulges;
  for (int64_t v : subEntities(id)) {
    resbuf* vl = entityList(v, false);
    if (!vl) continue;
    if (std::strcmp(text(vl, 0), "VERTEX") == 0) {
      verts.push_back(pt(group(vl, 10)));
      bulges.push_back(real(vl, 42, 0));
    }
    // Each vertex list is ours to release; text() points into it, so it must be read before this.
    kvutRelRb(vl);
  }
  if (verts.empty()) return;
  std::vector<P3> path{verts[0]};
  size_t n = verts.size();
  size_t segs = (flags & 1) ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) bulgePoints(verts[i], verts[(i + 1) % n], is3d ? 0 : bulges[i], path);
  addPath(out, path, is3d ? xf : xf * ocsMatrix(list));
}

}  // namespace

// Measures each segment on its own and returns the vertex that begins the nearest one, not the
// vertex closest to the point. x and y are in the system xf leads to. The result is 0 without
// vertices, and the first vertex when there is no segment to measure.
int64_t nearestVertex(const resbuf* list, int64_t id, const KvGeMatrix3d& xf, double x, double y) {
  int flags = integer(list, 70, 0);
  bool is3d = flags & (8 | 16 | 64);
  std::vector<int64_t> ids;
  std::vector<P3> verts;
  std::vector<double> bulges;
  for (int64_t v : subEntities(id)) {
    resbuf* vl = entityList(v, false);
    if (!vl) continue;
    if (std::strcmp(text(vl, 0), "VERTEX") == 0) {
      ids.push_back(v);
      verts.push_back(pt(group(vl, 10)));
      bulges.push_back(real(vl, 42, 0));
    }
    kvutRelRb(vl);
  }
  if (verts.empty()) return 0;
  KvGeMatrix3d m = is3d ? xf : xf * ocsMatrix(list);
  size_t n = verts.size();
  size_t segs = (flags & 1) ? n : n - 1;
  double best = std::numeric_limits<double>::infinity();
  int64_t bestId = ids[0];
  for (size_t i = 0; i < segs; ++i) {
    Shape seg;
    std::vector<P3> path{verts[i]};
    bulgePoints(verts[i], verts[(i + 1) % n], is3d ? 0 : bulges[i], path);
    addPath(seg, path, m);
    double d = distanceTo(seg, x, y);
    // The strict comparison keeps the earlier segment on a tie, as when the point is nearest to a
    // vertex that two segments share.
    if (d < best) {
      best = d;
      bestId = ids[i];
    }
  }
  return bestId;
}

const resbuf* group(const resbuf* list, int code, int nth) {
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == -3) break;
    int c = rb->restype == RTDXF0 ? 0 : rb->restype;
    if (c == code && nth-- == 0) return rb;
  }
  return nullptr;
}

// Takes the matrix to be affine: the fourth column is the translation, and the bottom row is not
// read.
P3 apply(const KvGeMatrix3d& m, const P3& p) {
  return {m.entry[0][0] * p.x + m.entry[0][1] * p.y + m.entry[0][2] * p.z + m.entry[0][3],
          m.entry[1][0] * p.x + m.entry[1][1] * p.y + m.entry[1][2] * p.z + m.entry[1][3],
          m.entry[2][0] * p.x + m.entry[2][1] * p.y + m.entry[2][2] * p.z + m.entry[2][3]};
}

// The factors work from right to left: base point to the origin, scale, rotation, move to the
// insertion point, then the system of the normal. With base (1,0), scale 2, no rotation and
// insertion at (10,0), the block point (3,0) goes to (2,0), (4,0) and at last (14,0).
KvGeMatrix3d insertMatrix(const resbuf* list) {
  double base[3] = {0, 0, 0};
  blockBase(text(list, 2), base);
  P3 ins = pt(group(list, 10));
  double sx = real(list, 41, 1), sy = real(list, 42, 1), sz = real(list, 43, 1);
  double rot = real(list, 50, 0);
  KvGeMatrix3d scale;
  scale.entry[0][0] = sx;
  scale.entry[1][1] = sy;
  scale.entry[2][2] = sz;
  KvGeMatrix3d m = ocsMatrix(list) * KvGeMatrix3d::translation(KvGeVector3d(ins.x, ins.y, ins.z)) *
                   KvGeMatrix3d::rotation(rot, KvGeVector3d::kZAxis) * scale *
                   KvGeMatrix3d::translation(KvGeVector3d(-base[0], -base[1], -base[2]));
  return m;
}

// Appends the outline to out by entity type and calls itself for what blocks contain, so one Shape
// collects a whole nested reference. The list stays with the caller. The id matters for POLYLINE
// and INSERT, whose sub-entities are found through it. Kinds whose points are in the system of
// their normal add ocsMatrix to xf; the others use xf alone.
void addShape(const resbuf* list, int64_t id, const KvGeMatrix3d& xf, Shape& out, int depth) {
  std::string type = text(list, 0);
  if (type == "LINE") {
    addPath(out, {pt(group(list, 10)), pt(group(list, 11))}, xf);
  } else if (type == "POINT") {
    addPath(out, {pt(group(list, 10))}, xf);
  } else if (type == "CIRCLE" || type == "ARC") {
    P3 c = pt(group(list, 10));
    double r = real(list, 40, 0);
    double a0 = type == "ARC" ? real(list, 50, 0) : 0;
    double a1 = type == "ARC" ? real(list, 51, 0) : 2 * std::numbers::pi;
    addPath(out, arcPoints(c, r, a0, a1), xf * ocsMatrix(list));
  } else if (type == "ELLIPSE") {
    P3 c = pt(group(list, 10)), major = pt(group(list, 11));
    double ratio = real(list, 40, 1), p0 = real(list, 41, 0), p1 = real(list, 42, 2 * std::numbers::pi);
    const resbuf* nrb = group(list, 210);
    KvGeVector3d n = nrb ? KvGeVector3d(nrb->resval.point[0], nrb->resval.point[1], nrb->resval.point[2])
                         : KvGeVector3d::kZAxis;
    // Minor axis = normal x major, scaled by the ratio.
    double mx = n.y * major.z - n.z * major.y, my = n.z * major.x - n.x * major.z,
           mz = n.x * major.y - n.y * major.x;
    double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Dividing by the length of the normal leaves the minor axis as long as the major one until
    // the ratio is applied. With normal z, major (4,0,0) and ratio 0.5 it is (0,4,0) here, and the
    // point at t = pi/2 lies 2 above the centre.
    if (nl > 0) mx /= nl, my /= nl, mz /= nl;
    double sweep = p1 - p0;
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
    int k = std::max(2, static_cast<int>(std::ceil(sweep / (2 * std::numbers::pi) * kCircleChords)));
    std::vector<P3> path;
    for (int i = 0; i <= k; ++i) {
      double t = p0 + sweep * i / k;
      double ct = std::cos(t), st = std::sin(t) * ratio;
      path.push_back(
          {c.x + major.x * ct + mx * st, c.y + major.y * ct + my * st, c.z + major.z * ct + mz * st});
    }
    addPath(out, path, xf);
  } else if (type == "LWPOLYLINE") {
    lwpolyline(list, xf, out);
  } else if (type == "POLYLINE") {
    oldPolyline(list, id, xf, out);
  } else if (type == "TEXT" || type == "ATTRIB" || type == "ATTDEF") {
    double lo[3], hi[3];
    if (!textBox(list, lo, hi)) return;
    P3 ins = pt(group(list, 10));
    double rot = real(list, 50, 0);
    double c = std::cos(rot), s = std::sin(rot);
    std::vector<P3> box;
    // Corners counterclockwise from the lower left, relative to the insertion point; the loop
    // below turns them by the text's rotation and moves them there.
    const double xs[4] = {lo[0], hi[0], hi[0], lo[0]}, ys[4] = {lo[1], lo[1], hi[1], hi[1]};
    for (int i = 0; i < 4; ++i)
      box.push_back({ins.x + xs[i] * c - ys[i] * s, ins.y + xs[i] * s + ys[i] * c, ins.z});
    addArea(out, box, xf * ocsMatrix(list));
  } else if (type == "MTEXT") {
    // Box from the reference width (or the measured line) and the number of lines.
    P3 ins = pt(group(list, 10));
    double h = real(list, 40, 1);
    std::string t = text(list, 1);
    int lines = 1;
    size_t longest = 0, cur = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      // The two characters \P end a line; the extra step of i keeps the P from being counted in
      // the next one.
      if (t.compare(i, 2, "\\P") == 0) {
        ++lines;
        longest = std::max(longest, cur);
        cur = 0;
        ++i;
      } else if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
        ++cur;
      }
    }
    // The last line has no \P after it, so its length is compared here.
    longest = std::max(longest, cur);
    double w = real(list, 41, 0);
    // Without a reference width, each character of the longest line is taken to be as wide as the
    // text is high.
    if (w <= 0) w = static_cast<double>(longest) * h;
    // Lines after the first add 5/3 of the text height each: three lines of height 3 give 3 * (1 +
    // 10/3) = 13.
    double height = h * (1 + (lines - 1) * 5.0 / 3.0);
    int attach = integer(list, 71, 1);
    // Attachment runs 1 to 9 by rows from the top left. For 5 both factors are 0.5, which centres
    // the box on the insertion point; for 1 both are 0, and the box hangs below it to the right.
    double fx = ((attach - 1) % 3) * 0.5, fy = ((attach - 1) / 3) * 0.5;
    double x0 = -fx * w, y1 = fy * height;  // top edge relative to the insertion point
    P3 dir = group(list, 11) ? pt(group(list, 11)) : P3{1, 0, 0};
    double dl = std::hypot(dir.x, dir.y);
    double c = dl > 0 ? dir.x / dl : 1, s = dl > 0 ? dir.y / dl : 0;
    std::vector<P3> box;
    const double xs[4] = {x0, x0 + w, x0 + w, x0}, ys[4] = {y1 - height, y1 - height, y1, y1};
    for (int i = 0; i < 4; ++i)
      box.push_back({ins.x + xs[i] * c - ys[i] * s, ins.y + xs[i] * s + ys[i] * c, ins.z});
    addArea(out, box, xf);
  } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
    P3 p[4] = {pt(group(list, 10)), pt(group(list, 11)), pt(group(list, 12)), pt(group(list, 13))};
    // With three corners the last is repeated, so the same four-cornered area serves for
    // triangles.
    if (!group(list, 13)) p[3] = p[2];
    // Solids and traces list their corners as 1 2 4 3.
    std::vector<P3> area =
        type == "3DFACE" ? std::vector<P3>{p[0], p[1], p[2], p[3]} : std::vector<P3>{p[0], p[1], p[3], p[2]};
    addArea(out, area, type == "3DFACE" ? xf : xf * ocsMatrix(list));
  } else if (type == "VIEWPORT") {
    P3 c = pt(group(list, 10));
    double w = real(list, 40, 0) / 2, h = real(list, 41, 0) / 2;
    addArea(
        out,
        {{c.x - w, c.y - h, c.z}, {c.x + w, c.y - h, c.z}, {c.x + w, c.y + h, c.z}, {c.x - w, c.y + h, c.z}},
        xf);
  } else if (type == "RAY" || type == "XLINE") {
    P3 b = pt(group(list, 10)), d = pt(group(list, 11));
    double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero direction leads nowhere and would be a divisor below.
    if (l == 0) return;
    double s0 = type == "RAY" ? 0 : -kInfinite;
    addPath(out,
            {{b.x + d.x / l * s0, b.y + d.y / l * s0, b.z + d.z / l * s0},
             {b.x + d.x / l * kInfinite, b.y + d.y / l * kInfinite, b.z + d.z / l * kInfinite}},
            xf);
    // The flag holds for the whole Shape: a block reference that shows one such line can no longer
    // lie inside a window or polygon, but can still be crossed.
    out.infinite = true;
  } else if (type == "SPLINE") {
    int code = group(list, 11) ? 11 : 10;
    std::vector<P3> path;
    for (const resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype == -3) break;
      if (rb->restype == code) path.push_back(pt(rb));
    }
    addPath(out, path, xf);
  } else if (type == "INSERT" || type == "DIMENSION") {
    // Ends the recursion for blocks that contain themselves, directly or through others.
    if (depth > 16) return;
    // The block of a dimension is drawn where the dimension stands, so it needs no insertion
    // matrix.
    KvGeMatrix3d m = type == "INSERT" ? xf * insertMatrix(list) : xf;
    for (int64_t e : blockEntities(text(list, 2))) {
      resbuf* el = entityList(e, false);
      if (!el) continue;
      if (integer(el, 60, 0) == 1) {  // invisible: neither shown nor picked
        kvutRelRb(el);
        continue;
      }
      addShape(el, e, m, out, depth + 1);
      kvutRelRb(el);
    }
    if (type == "INSERT")
      for (int64_t a : subEntities(id)) {
        resbuf* al = entityList(a, false);
        if (!al) continue;
        // Attributes hold their own position outside the block, so they take xf and not m.
        addShape(al, a, xf, out, depth + 1);
        kvutRelRb(al);
      }
  } else {
    std::vector<P3> cloud;
    for (const resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype == -3) break;
      if (rb->restype >= 10 && rb->restype <= 18) cloud.push_back(pt(rb));
    }
    // Each point becomes a path of its own, so no edge is imagined between points whose connection
    // is unknown.
    for (const P3& p : cloud) addPath(out, {p}, xf);
  }
}

Shape transformed(const Shape& s, const KvGeMatrix3d& m) {
  Shape r = s;
  for (auto& path : r.paths)
    for (P3& p : path) p = apply(m, p);
  for (auto& area : r.areas)
    for (P3& p : area) p = apply(m, p);
  return r;
}

namespace {

// The border counts as inside. The corners must come in order, x1 <= x2 and y1 <= y2, or nothing
// is inside.
bool inRect(const P3& p, double x1, double y1, double x2, double y2) {
  return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

bool segmentsIntersect(const P3& a, const P3& b, const P3& c, const P3& d) {
  double d1 = cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
  double d2 = cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
  double d3 = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  double d4 = cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
  // Each segment has its ends strictly on opposite sides of the other: a true crossing. A zero
  // means that an end lies on the other's line, and the tests below then check that it also lies
  // within that segment's extent, so touching counts too.
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto onSeg = [](const P3& p, const P3& q, const P3& r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  if (d1 == 0 && onSeg(c, d, a)) return true;
  if (d2 == 0 && onSeg(c, d, b)) return true;
  if (d3 == 0 && onSeg(a, b, c)) return true;
  if (d4 == 0 && onSeg(a, b, d)) return true;
  return false;
}

bool pointInPolygon(const P3& p, const std::vector<P3>& poly) {
  bool in = false;
  size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const P3& a = poly[i];
    const P3& b = poly[j];
    // An edge counts when exactly one of its ends is above the point, so a.y and b.y differ and
    // the division is sound. Each counted edge to the right flips the answer: an odd number means
    // inside.
    if (((a.y > p.y) != (b.y > p.y)) && (p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)) in = !in;
  }
  return in;
}

std::vector<P3> rectPolygon(double x1, double y1, double x2, double y2) {
  return {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
}

// Whether any edge of the shape crosses an edge of the closed polygon (or the open fence).
bool edgesCross(const Shape& s, const std::vector<P3>& poly, bool closed) {
  size_t n = poly.size();
  size_t edges = closed ? n : (n ? n - 1 : 0);
  for (const auto& path : s.paths) {
    for (size_t i = 0; i + 1 < path.size(); ++i)
      for (size_t k = 0; k < edges; ++k)
        if (segmentsIntersect(path[i], path[i + 1], poly[k], poly[(k + 1) % n])) return true;
    // A lone point is passed as a segment of no length, which meets an edge when it lies exactly
    // on it.
    if (path.size() == 1)
      for (size_t k = 0; k < edges; ++k)
        if (segmentsIntersect(path[0], path[0], poly[k], poly[(k + 1) % n])) return true;
  }
  return false;
}

double segDistance(const P3& a, const P3& b, double x, double y) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0;
  // Clamping measures to the nearer end when the foot of the perpendicular falls outside the
  // segment.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

}  // namespace

// Testing the vertices is enough: a rectangle is convex, so a chord between two points inside
// stays inside.
bool insideWindow(const Shape& s, double x1, double y1, double x2, double y2) {
  if (s.infinite || s.empty()) return false;
  for (const auto& path : s.paths)
    for (const P3& p : path)
      if (!inRect(p, x1, y1, x2, y2)) return false;
  return true;
}

bool crossesWindow(const Shape& s, double x1, double y1, double x2, double y2) {
  if (s.empty()) return false;
  for (const auto& path : s.paths)
    for (const P3& p : path)
      if (inRect(p, x1, y1, x2, y2)) return true;
  std::vector<P3> rect = rectPolygon(x1, y1, x2, y2);
  // Reached when no vertex is in the window; this finds edges that pass right through it.
  if (edgesCross(s, rect, true)) return true;
  // A window inside a filled area (a text, a solid) touches it.
  for (const auto& area : s.areas)
    if (pointInPolygon(rect[0], area)) return true;
  // With no edges crossing, the window lies wholly inside or outside each area, which is why one
  // corner settled it above.
  return false;
}

bool insidePolygon(const Shape& s, const std::vector<P3>& poly) {
  if (s.infinite || s.empty() || poly.size() < 3) return false;
  for (const auto& path : s.paths)
    for (const P3& p : path)
      if (!pointInPolygon(p, poly)) return false;
  // A polygon may be concave, so an edge can leave it between two vertices that are inside.
  // Touching the border counts as crossing, so such a shape is not inside.
  return !edgesCross(s, poly, true);
}

bool crossesPolygon(const Shape& s, const std::vector<P3>& poly) {
  if (s.empty() || poly.size() < 3) return false;
  for (const auto& path : s.paths)
    for (const P3& p : path)
      if (pointInPolygon(p, poly)) return true;
  if (edgesCross(s, poly, true)) return true;
  for (const auto& area : s.areas)
    if (pointInPolygon(poly[0], area)) return true;
  return false;
}

bool crossesFence(const Shape& s, const std::vector<P3>& fence) {
  if (s.empty() || fence.size() < 2) return false;
  // Edges alone decide: a fence drawn wholly within a filled area does not select it.
  return edgesCross(s, fence, false);
}

std::vector<P3> fenceCrossings(const Shape& s, const std::vector<P3>& fence) {
  std::vector<P3> out;
  for (size_t k = 0; k + 1 < fence.size(); ++k) {
    const P3& c = fence[k];
    const P3& d = fence[k + 1];
    // Crossings along this fence leg, nearest its start first.
    std::vector<std::pair<double, P3>> leg;
    for (const auto& path : s.paths) {
      // A single point counts as one segment of no length and an empty path as none; without that
      // test the subtraction would wrap round.
      size_t segments = path.size() == 1 ? 1 : path.size() - (path.empty() ? 0 : 1);
      for (size_t i = 0; i < segments; ++i) {
        const P3& a = path[i];
        const P3& b = path.size() == 1 ? path[0] : path[i + 1];
        if (!segmentsIntersect(a, b, c, d)) continue;
        double ex = d.x - c.x, ey = d.y - c.y;
        double den = cross(b.x - a.x, b.y - a.y, ex, ey);
        P3 at = a;
        if (den != 0) {
          // For the leg (0,0) to (10,0) and an edge from (4,-1) to (4,1), den is -20 and t is -10
          // / -20 = 0.5, which gives the point (4,0). Parallel segments and lone points have den 0
          // and keep the edge's start.
          double t = cross(c.x - a.x, c.y - a.y, ex, ey) / den;
          at = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
        }
        double l2 = ex * ex + ey * ey;
        // The position along the leg as a fraction of its length, used for sorting: 0.4 in the
        // example above.
        double u = l2 > 0 ? ((at.x - c.x) * ex + (at.y - c.y) * ey) / l2 : 0;
        leg.push_back({u, {at.x, at.y, 0}});
      }
    }
    std::stable_sort(leg.begin(), leg.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& l : leg) out.push_back(l.second);
  }
  return out;
}

// Zero anywhere within a filled area, otherwise the distance to the nearest edge or lone point. A
// shape without paths gives infinity, which loses every comparison.
double distanceTo(const Shape& s, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  P3 p{x, y, 0};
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
