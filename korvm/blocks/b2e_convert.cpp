// The per-type converters of entity lists out of a block (see block_entities.h).
#include "korvm/blocks/block_entities.h"

#include <cmath>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"

namespace {

// Moves the geometry in entity group lists through a 4x4 matrix by rewriting the lists in place. A
// converter typically copies the old values out, maps helper points built from them, and only then
// writes the results back, because radii, heights and angles are measured between the mapped
// points. The small vector type and the helpers in the first unnamed namespace carry the
// coordinate system changes; those in the second serve the nested references, dimensions and
// polylines. The list is the only state passed between steps, but nested references and old-style
// polylines also read further entities from the drawing.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTiny = 1e-12;

struct V3 {
  double x = 0, y = 0, z = 0;
  V3() = default;
  V3(double a, double b, double c) : x(a), y(b), z(c) {}
  explicit V3(const double* p) : x(p[0]), y(p[1]), z(p[2]) {}
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 cross(const V3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double length() const { return std::sqrt(dot(*this)); }
  void store(double* p) const {
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
};

// A vector no longer than kTiny comes back unchanged, so a zero vector stays zero and nothing is
// divided by it. Callers must not count on a length of 1 for such input.
V3 unit(const V3& v) {
  double l = v.length();
  return l > kTiny ? v * (1 / l) : v;
}

V3 mapPoint(const double m[4][4], const V3& p) {
  double in[3], out[3];
  p.store(in);
  mvl_mat_x_pt(m, in, out);
  return V3(out);
}

// For directions, which a translation must not move; positions go through mapPoint.
V3 mapVector(const double m[4][4], const V3& v) {
  double in[3], out[3];
  v.store(in);
  mvl_mat_x_vec(m, in, out);
  return V3(out);
}

// Determinant of the upper left 3x3 part, leaving the translation out. Callers use two things from
// it: a negative sign means the matrix mirrors, and a magnitude below kTiny means it is singular.
// Scaling by 2, 3 and -1 gives -6, a mirroring.
double det3(const double m[4][4]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

resbuf* find(resbuf* list, int code) { return mvl_entassoc(code, list); }

// When the group is missing, out keeps its value, so a caller can preset a default and ignore the
// answer, as normalOf does with the Z axis.
bool readPoint(resbuf* list, int code, V3& out) {
  resbuf* rb = find(list, code);
  if (!rb) return false;
  out = V3(rb->resval.point);
  return true;
}

bool readReal(resbuf* list, int code, double& out) {
  resbuf* rb = find(list, code);
  if (!rb) return false;
  out = rb->resval.real;
  return true;
}

V3 normalOf(resbuf* list) {
  V3 n(0, 0, 1);
  readPoint(list, 210, n);
  return unit(n);
}

// Between the world and the coordinate system of an extrusion (the host's arbitrary axis).
V3 ocsToWorld(const V3& p, const V3& normal) {
  // The comparison is exact, so only a true (0, 0, 1) skips the transformation. A normal that is
  // off by rounding goes through kvedTrans, which is why mappedNormal snaps to the exact axis.
  if (normal.x == 0 && normal.y == 0 && normal.z == 1) return p;
  resbuf from{}, to{};
  from.restype = RT3DPOINT;
  normal.store(from.resval.point);
  to.restype = RTSHORT;
  to.resval.i16 = 0;
  double in[3], out[3];
  p.store(in);
  // If the transformation fails, the point is answered as it came in; the caller gets no sign of
  // it.
  if (kvedTrans(in, &from, &to, 0, out) != RTNORM) return p;
  return V3(out);
}

V3 worldToOcs(const V3& p, const V3& normal) {
  // The same exact test as in ocsToWorld, so that for the world Z axis both directions are the
  // identity and a round trip changes no digits.
  if (normal.x == 0 && normal.y == 0 && normal.z == 1) return p;
  resbuf from{}, to{};
  from.restype = RTSHORT;
  from.resval.i16 = 0;
  to.restype = RT3DPOINT;
  normal.store(to.resval.point);
  double in[3], out[3];
  p.store(in);
  if (kvedTrans(in, &from, &to, 0, out) != RTNORM) return p;
  return V3(out);
}

// The mapped extrusion, normalised; a normal that maps onto the world Z axis becomes it exactly.
V3 mappedNormal(const double m[4][4], const V3& normal) {
  V3 n = unit(mapVector(m, normal));
  // Rounding in the matrix can leave x or y near 1e-17. Without the snap the exact tests for (0,
  // 0, 1) would fail and the points would take the long way through kvedTrans. A normal along
  // negative Z is not snapped, since its system differs from the world's.
  if (std::fabs(n.x) < kTiny && std::fabs(n.y) < kTiny && n.z > 0) n = V3(0, 0, 1);
  return n;
}

void setPoint(resbuf* rb, const V3& p) {
  if (rb) p.store(rb->resval.point);
}

void setReal(resbuf* rb, double v) {
  if (rb) rb->resval.real = v;
}

// The OCS point of the group mapped into the new OCS.
void mapOcsGroup(resbuf* list, int code, const double m[4][4], const V3& oldN, const V3& newN) {
  resbuf* rb = find(list, code);
  if (!rb) return;
  // The old normal must be used on the way out and the new one on the way back. With the same
  // normal on both sides, a matrix that tilts the plane would give coordinates in the wrong
  // system.
  V3 w = mapPoint(m, ocsToWorld(V3(rb->resval.point), oldN));
  setPoint(rb, worldToOcs(w, newN));
}

// The angle in the new OCS of the direction from a to b (both world points).
double ocsAngle(const V3& a, const V3& b, const V3& n) {
  // Both points go into the system of n first, because the angle is counted from that system's X
  // axis. The result lies in [0, 2 pi); if the points coincide it is 0.
  V3 oa = worldToOcs(a, n), ob = worldToOcs(b, n);
  return mvl_b2e_modulo(std::atan2(ob.y - oa.y, ob.x - oa.x), 2 * kPi);
}

// A world point at the angle and distance from an OCS base point.
V3 ocsPolar(const V3& base, double angle, double distance, const V3& n) {
  // The base's z is kept, so the helper point lies in the entity's own plane, at its elevation.
  return ocsToWorld(V3(base.x + distance * std::cos(angle), base.y + distance * std::sin(angle), base.z), n);
}

}  // namespace

extern "C" double mvl_b2e_modulo(double value, double modulus) {
  // A modulus that is not positive, or a value that is infinite or not a number, cannot be reduced
  // and is answered unchanged.
  if (modulus <= 0 || !std::isfinite(value)) return value;
  double r = std::fmod(value, modulus);
  // fmod keeps the sign of the value, so -pi/2 with modulus 2 pi stays -pi/2 here and becomes 3
  // pi/2.
  if (r < 0) r += modulus;
  // A tiny negative remainder such as -1e-20 plus 2 pi rounds to exactly 2 pi, which lies outside
  // the half-open range, so it becomes 0.
  if (r >= modulus) r = 0;
  return r;
}

extern "C" int mvl_b2e_linie_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* a = find(list, 10);
  resbuf* b = find(list, 11);
  // Both ends are checked before either is written, so a 0 leaves the list untouched.
  if (!a || !b) return 0;
  setPoint(a, mapPoint(m, V3(a->resval.point)));
  setPoint(b, mapPoint(m, V3(b->resval.point)));
  if (resbuf* n = find(list, 210)) setPoint(n, mappedNormal(m, unit(V3(n->resval.point))));
  return 1;
}

// The ends are turned into points, mapped, and measured again as angles, so rotation, scale and
// mirroring need no separate handling apart from the sense of the arc. Example: the arc from 0 to
// pi/2 with radius 1, mirrored by x to -x, has its ends at (-1, 0) and (0, 1); after the swap it
// runs from pi/2 to pi.
extern "C" int mvl_b2e_arc_wandeln(resbuf* list, const double m[4][4]) {
  V3 c;
  double r, s, e;
  if (!readPoint(list, 10, c) || !readReal(list, 40, r) || !readReal(list, 50, s) || !readReal(list, 51, e)) return 0;
  double det = det3(m);
  if (std::fabs(det) < kTiny) return 0;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  V3 centre = mapPoint(m, ocsToWorld(c, oldN));
  V3 start = mapPoint(m, ocsPolar(c, s, r, oldN));
  V3 end = mapPoint(m, ocsPolar(c, e, r, oldN));
  setPoint(find(list, 10), worldToOcs(centre, newN));
  setReal(find(list, 40), (end - centre).length());
  // A mirroring matrix turns the arc's sense: the old end becomes the new start.
  if (det < 0) std::swap(start, end);
  // The angles are taken after the swap and against the new normal, the same one that is stored in
  // group 210.
  setReal(find(list, 50), ocsAngle(centre, start, newN));
  setReal(find(list, 51), ocsAngle(centre, end, newN));
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_kreis_wandeln(resbuf* list, const double m[4][4]) {
  V3 c;
  double r;
  if (!readPoint(list, 10, c) || !readReal(list, 40, r)) return 0;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  V3 centre = mapPoint(m, ocsToWorld(c, oldN));
  // The point at angle 0 serves as the probe for the radius: with radius 2 and a scale of 3 it
  // lands 6 away from the mapped centre.
  V3 onCircle = mapPoint(m, ocsPolar(c, 0, r, oldN));
  setPoint(find(list, 10), worldToOcs(centre, newN));
  setReal(find(list, 40), (onCircle - centre).length());
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_text_attrib_attdef_wandeln(resbuf* list, const double m[4][4]) {
  V3 p;
  double height;
  if (!readPoint(list, 10, p) || !readReal(list, 40, height)) return 0;
  resbuf* type = find(list, 0);
  // The type decides below which group holds the vertical alignment: 73 for a TEXT, 74 for the
  // attribute types.
  bool isText = type && type->resval.str && std::strcmp(type->resval.str, "TEXT") == 0;
  double rotation = 0;
  bool hasRotation = readReal(list, 50, rotation);
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  V3 base = mapPoint(m, ocsToWorld(p, oldN));
  // One text height at a right angle to the baseline, so that its mapped distance from the base is
  // the new height. The next helper point lies along the baseline and gives only a direction,
  // hence the length 1.
  V3 up = mapPoint(m, ocsPolar(p, rotation + kPi / 2, height, oldN));
  V3 along = mapPoint(m, ocsPolar(p, rotation, 1.0, oldN));
  setPoint(find(list, 10), worldToOcs(base, newN));
  resbuf* h72 = find(list, 72);
  resbuf* vertical = find(list, isText ? 73 : 74);
  // Group 11 is mapped only when a horizontal or vertical alignment is set; with both at zero the
  // text hangs on group 10 alone and group 11 is left as it is.
  if ((h72 && h72->resval.i16) || (vertical && vertical->resval.i16)) mapOcsGroup(list, 11, m, oldN, newN);
  setReal(find(list, 40), (up - base).length());
  if (hasRotation) setReal(find(list, 50), ocsAngle(base, along, newN));
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

// Unlike the single-line texts, the insertion point and the direction in group 11 are handled as
// world values, so no OCS change is applied to them. Height and width are measured along the
// text's own axes.
extern "C" int mvl_b2e_mtext_wandeln(resbuf* list, const double m[4][4]) {
  V3 p;
  if (!readPoint(list, 10, p)) return 0;
  V3 normal = normalOf(list);
  V3 xdir(1, 0, 0);
  // Without a direction group the text runs along the X axis of its extrusion. That axis is found
  // as the difference of two converted points.
  if (!readPoint(list, 11, xdir)) xdir = unit(ocsToWorld(V3(1, 0, 0), normal) - ocsToWorld(V3(0, 0, 0), normal));
  xdir = unit(xdir);
  V3 ydir = unit(normal.cross(xdir));
  V3 base = mapPoint(m, p);
  setPoint(find(list, 10), base);
  if (resbuf* rb = find(list, 11)) setPoint(rb, unit(mapVector(m, xdir)));
  if (resbuf* rb = find(list, 210)) setPoint(rb, mappedNormal(m, normal));
  // Uses the copies of the old point and axes made above, since groups 10 and 11 are already
  // overwritten. A height of 2 under a uniform scale of 1.5 becomes 3.
  if (resbuf* h = find(list, 40)) setReal(h, (mapPoint(m, p + ydir * h->resval.real) - base).length());
  if (resbuf* w = find(list, 41)) setReal(w, (mapPoint(m, p + xdir * w->resval.real) - base).length());
  return 1;
}

extern "C" int mvl_b2e_solid_wandeln(resbuf* list, const double m[4][4]) {
  if (!find(list, 10)) return 0;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  // Corners that are missing from the list are skipped by mapOcsGroup; only group 10 is required.
  for (int code = 10; code <= 13; ++code) mapOcsGroup(list, code, m, oldN, newN);
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_xline_ray_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* a = find(list, 10);
  resbuf* d = find(list, 11);
  if (!a || !d) return 0;
  V3 base(a->resval.point), dir(d->resval.point);
  // The direction is mapped as a second point, and the subtraction of p cancels the translation
  // again.
  V3 p = mapPoint(m, base), q = mapPoint(m, base + dir);
  setPoint(a, p);
  setPoint(d, unit(q - p));
  return 1;
}

extern "C" int mvl_b2e_point_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* a = find(list, 10);
  if (!a) return 0;
  V3 p(a->resval.point);
  V3 mapped = mapPoint(m, p);
  setPoint(a, mapped);
  // The angle of a point's display is kept negated.
  if (resbuf* angle = find(list, 50)) {
    // The sign is turned back to get the real direction and turned again on storing. Example: a
    // stored 0 under a quarter turn about Z maps to the direction pi/2 and is stored as -pi/2
    // reduced, that is 3 pi/2.
    double t = -angle->resval.real;
    V3 q = mapPoint(m, p + V3(std::cos(t), std::sin(t), 0));
    setReal(angle, mvl_b2e_modulo(-std::atan2(q.y - mapped.y, q.x - mapped.x), 2 * kPi));
  }
  if (resbuf* n = find(list, 210)) setPoint(n, mappedNormal(m, unit(V3(n->resval.point))));
  return 1;
}

extern "C" int mvl_b2e_spline_wandeln(resbuf* list, const double m[4][4]) {
  // Point groups repeat in a spline, so the whole chain is walked instead of looking up single
  // codes. Knots and weights need no change, because an affine map of the control points maps the
  // curve itself.
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == 10 || rb->restype == 11) setPoint(rb, mapPoint(m, V3(rb->resval.point)));
    else if (rb->restype == 12 || rb->restype == 13) setPoint(rb, mapVector(m, V3(rb->resval.point)));
    else if (rb->restype == 210) setPoint(rb, mappedNormal(m, unit(V3(rb->resval.point))));
  }
  return 1;
}

extern "C" int mvl_b2e_ellipse_wandeln(resbuf* list, const double m[4][4]) {
  V3 c, major;
  // The defaults describe a full ellipse and hold when groups 41 and 42 are missing.
  double ratio, t0 = 0, t1 = 2 * kPi;
  if (!readPoint(list, 10, c) || !readPoint(list, 11, major) || !readReal(list, 40, ratio)) return 0;
  readReal(list, 41, t0);
  readReal(list, 42, t1);
  double det = det3(m);
  if (std::fabs(det) < kTiny) return 0;
  V3 n = normalOf(list);
  // The list stores only the major axis and a ratio, so the minor axis is rebuilt at a right angle
  // to it in the plane. A major axis of length 4 with ratio 0.5 gives a minor axis of length 2.
  V3 minor = unit(n.cross(major)) * (ratio * major.length());
  auto at = [&](double t) { return c + major * std::cos(t) + minor * std::sin(t); };
  V3 p0 = mapPoint(m, at(t0)), p1 = mapPoint(m, at(t1));
  V3 c2 = mapPoint(m, c), a2 = mapVector(m, major), b2 = mapVector(m, minor);
  V3 n2 = mappedNormal(m, n);
  double ra = a2.length(), rb = b2.length();
  if (ra < kTiny) return 0;
  // The minor axis as the new ellipse defines it: along the normal times the major axis.
  V3 minorDir = unit(n2.cross(a2)), majorDir = unit(a2);
  auto param = [&](const V3& p) {
    V3 d = p - c2;
    // Dividing by the axis lengths turns the point back into the ellipse's parameter, which is not
    // the geometric angle. With axes 2 and 1, the point (1.414, 0.707) becomes (0.707, 0.707) and
    // so pi/4.
    return mvl_b2e_modulo(std::atan2(d.dot(minorDir) / rb, d.dot(majorDir) / ra), 2 * kPi);
  };
  double s0 = 0, s1 = 2 * kPi;
  // Equal end points mean a full ellipse. Computing both parameters would give the same value
  // twice and lose the sweep, so 0 and 2 pi are stored.
  if ((p0 - p1).length() > 1e-10) {
    s0 = param(p0);
    s1 = param(p1);
    // Mirroring reverses the sense in which the parameter runs, so start and end change places as
    // for an arc.
    if (det < 0) std::swap(s0, s1);
  }
  setPoint(find(list, 10), c2);
  setPoint(find(list, 11), a2);
  if (resbuf* rbn = find(list, 210)) setPoint(rbn, n2);
  setReal(find(list, 40), rb / ra);
  setReal(find(list, 41), s0);
  setReal(find(list, 42), s1);
  return 1;
}

namespace {

// A direction group mapped and normalised.
void mapDirectionGroup(resbuf* rb, const double m[4][4]) {
  if (rb) setPoint(rb, unit(mapVector(m, V3(rb->resval.point))));
}

// A world point group mapped.
void mapPointGroup(resbuf* rb, const double m[4][4]) {
  if (rb) setPoint(rb, mapPoint(m, V3(rb->resval.point)));
}

// The new value of a rotation stored in the group: the mapped direction's angle in the new
// system, reduced into [0, 2 pi).
void remapRotation(resbuf* list, int code, const V3& ocsBase, const V3& mappedBase, const double m[4][4],
                   const V3& oldN, const V3& newN) {
  resbuf* rb = find(list, code);
  if (!rb) return;
  // The base must be the unmapped OCS point, and mappedBase its image in the world; both ends then
  // carry the same translation and it drops out of the angle.
  V3 along = mapPoint(m, ocsPolar(ocsBase, rb->resval.real, 1.0, oldN));
  setReal(rb, ocsAngle(mappedBase, along, newN));
}

// The distance from the OCS base point to the point at that distance along the angle, mapped.
double mappedLength(const double m[4][4], const V3& ocsBase, const V3& mappedBase, double angle, double length,
                    const V3& n) {
  return (mapPoint(m, ocsPolar(ocsBase, angle, length, n)) - mappedBase).length();
}

// The new extrusion into group 210; a list without one gets it (before the extended data) when
// it is no longer the world Z axis, or its OCS groups would be read in the wrong system. False
// when the group cannot be made.
bool storeNormal(resbuf* list, const V3& newN) {
  if (resbuf* n = find(list, 210)) {
    setPoint(n, newN);
    return true;
  }
  if (newN.x == 0 && newN.y == 0 && newN.z == 1) return true;
  // The walk only looks at following nodes, so the new group never comes before the first one and
  // the caller's list pointer stays the head.
  resbuf* before = list;
  while (before->next && before->next->restype != -3) before = before->next;
  resbuf* added = kvutNewRb(210);
  if (!added) return false;
  newN.store(added->resval.point);
  added->next = before->next;
  before->next = added;
  return true;
}

// An entity placed by an OCS point 10 and a rotation 50 (a shape, a block reference): both
// mapped, with the extrusion. False without group 10.
bool placeRotated(resbuf* list, const double m[4][4]) {
  V3 p;
  if (!readPoint(list, 10, p)) return false;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  V3 base = mapPoint(m, ocsToWorld(p, oldN));
  setPoint(find(list, 10), worldToOcs(base, newN));
  // Works from the copy p, since group 10 already holds the new point.
  remapRotation(list, 50, p, base, m, oldN, newN);
  return storeNormal(list, newN);
}

// A null list, a missing type group or a null string all answer false, so callers can pass the
// result of a failed lookup directly.
bool isType(const resbuf* list, const char* type) {
  const resbuf* rb = list ? mvl_entassoc(0, const_cast<resbuf*>(list)) : nullptr;
  return rb && rb->restype == 0 && rb->resval.str && std::strcmp(rb->resval.str, type) == 0;
}

}  // namespace

bool mvl_b2e_frame(resbuf* chain, resbuf** listBegin, resbuf** last) {
  *listBegin = nullptr;
  resbuf* end = nullptr;
  if (mvl_paren(chain, listBegin, &end)) {
    // The end node is wanted only by callers that append another list behind it; others may pass
    // null.
    if (last) *last = end;
    return true;
  }
  if (*listBegin) {
    // The list end could not be made: the list begin alone goes, the chain stays the caller's.
    (*listBegin)->next = nullptr;
    KvRbChain dropped(*listBegin);
    *listBegin = nullptr;
  }
  return false;
}

extern "C" int mvl_b2e_trace_wandeln(resbuf* list, const double m[4][4]) {
  // A trace's corners lie in its own system as a solid's do: mapped through it, so that a trace
  // whose extrusion turns keeps its place.
  return mvl_b2e_solid_wandeln(list, m);
}

extern "C" int mvl_b2e_3dface_wandeln(resbuf* list, const double m[4][4]) {
  if (!find(list, 10)) return 0;
  for (int code = 10; code <= 13; ++code) mapPointGroup(find(list, code), m);
  return 1;
}

extern "C" int mvl_b2e_leader_wandeln(resbuf* list, const double m[4][4]) {
  if (!find(list, 10)) return 0;
  // A leader has one group 10 for each of its vertices, so every node is visited.
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == 10) mapPointGroup(rb, m);
    else if (rb->restype == 210 || rb->restype == 211) mapDirectionGroup(rb, m);
  }
  return 1;
}

extern "C" int mvl_b2e_mline_wandeln(resbuf* list, const double m[4][4]) {
  if (!find(list, 10)) return 0;
  for (resbuf* rb = list; rb; rb = rb->next) {
    // 10 and 11 are points; 12 (segment direction) and 13 (miter direction) are directions,
    // which a translation must not move.
    if (rb->restype == 10 || rb->restype == 11) mapPointGroup(rb, m);
    else if (rb->restype == 12 || rb->restype == 13) mapDirectionGroup(rb, m);
    else if (rb->restype == 210) setPoint(rb, mapVector(m, V3(rb->resval.point)));
  }
  return 1;
}

extern "C" int mvl_b2e_tolerance_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* p = find(list, 10);
  if (!p) return 0;
  mapPointGroup(p, m);
  mapDirectionGroup(find(list, 11), m);
  mapDirectionGroup(find(list, 210), m);
  return 1;
}

extern "C" int mvl_b2e_shape_wandeln(resbuf* list, const double m[4][4]) { return placeRotated(list, m) ? 1 : 0; }

extern "C" int mvl_b2e_insert_wandeln(resbuf* list, const double m[4][4], const resbuf* path, int16_t inverse) {
  if (!placeRotated(list, m)) return 0;
  // The scales of the references on the path: the nested reference grows with them.
  for (const resbuf* level = path; level; level = level->next) {
    if (level->restype != RTENAME) continue;
    KvRbChain outer(mvl_entget(level->resval.name));
    if (!outer || !isType(outer.get(), "INSERT")) continue;
    for (int code = 41; code <= 43; ++code) {
      resbuf* own = find(list, code);
      resbuf* theirs = find(outer.get(), code);
      if (!own || !theirs) continue;
      if (inverse) {
        // A zero scale cannot be divided out, so the inverse conversion answers 0.
        if (theirs->resval.real == 0) return 0;
        own->resval.real /= theirs->resval.real;
      } else {
        own->resval.real *= theirs->resval.real;
      }
    }
  }
  return 1;
}

extern "C" int mvl_b2e_dim_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* def = find(list, 10);
  resbuf* flags = find(list, 70);
  if (!def || !flags) return 0;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  // The old definition point is copied because the horizontal direction and the leader length
  // below are still measured from it after its group is overwritten.
  V3 defPoint(def->resval.point);
  V3 mappedDef = mapPoint(m, defPoint);
  setPoint(def, mappedDef);
  mapOcsGroup(list, 11, m, oldN, newN);
  mapOcsGroup(list, 12, m, oldN, newN);
  // The horizontal direction is kept negated, as a point's angle is.
  if (resbuf* h = find(list, 51)) {
    double t = -h->resval.real;
    V3 q = mapPoint(m, defPoint + V3(std::cos(t), std::sin(t), 0));
    setReal(h, mvl_b2e_modulo(-std::atan2(q.y - mappedDef.y, q.x - mappedDef.x), 2 * kPi));
  }
  // The low three bits hold the dimension type and the higher ones are flags: 33 is type 1 with a
  // flag set.
  const int type = flags->resval.i16 & 7;
  switch (type) {
    case 0:
      if (resbuf* a = find(list, 13)) {
        V3 first(a->resval.point);
        V3 mappedFirst = mapPoint(m, first);
        // The rotation is measured from the first extension point before that group is mapped.
        // Moving the mapping of group 13 above this block would apply the matrix twice to the
        // base.
        if (resbuf* r = find(list, 50)) {
          double angle = r->resval.real;
          V3 along = mapPoint(m, first + V3(std::cos(angle), std::sin(angle), 0));
          setReal(r, ocsAngle(mappedFirst, along, newN));
        }
      }
      mapPointGroup(find(list, 13), m);
      mapPointGroup(find(list, 14), m);
      break;
    case 1:
    case 6:
      mapPointGroup(find(list, 13), m);
      mapPointGroup(find(list, 14), m);
      break;
    case 2:
      for (int code = 13; code <= 16; ++code) mapPointGroup(find(list, code), m);
      break;
    case 3:
    case 4:
      // The leader length is turned into a point that far along X from the definition point and
      // measured again after mapping, so a length of 5 under a uniform scale of 2 becomes 10.
      if (resbuf* leader = find(list, 40)) {
        V3 q = mapPoint(m, defPoint + V3(leader->resval.real, 0, 0));
        setReal(leader, (q - mappedDef).length());
      }
      mapPointGroup(find(list, 15), m);
      break;
    case 5:
      for (int code = 13; code <= 15; ++code) mapPointGroup(find(list, code), m);
      break;
    default:
      break;
  }
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_vertex_wandeln(resbuf* list, const double m[4][4], int16_t is3d, const double* normal) {
  resbuf* at = find(list, 10);
  if (!at) return 0;
  V3 oldN = normal ? unit(V3(normal)) : V3(0, 0, 1);
  V3 newN = mappedNormal(m, oldN);
  V3 p(at->resval.point);
  // A 3D vertex is a plain world point; normal, widths, tangent and bulge play no part.
  if (is3d) {
    setPoint(at, mapPoint(m, p));
    return 1;
  }
  V3 mapped = mapPoint(m, ocsToWorld(p, oldN));
  setPoint(at, worldToOcs(mapped, newN));
  // Start and end width are measured from the vertex along the X axis of the old system: a width
  // of 4 under a uniform scale of 2 becomes 8. This needs p, the coordinates before mapping.
  for (int code : {40, 41})
    if (resbuf* w = find(list, code)) setReal(w, mappedLength(m, p, mapped, 0, w->resval.real, oldN));
  if (resbuf* t = find(list, 50); t && t->resval.real != 0) {
    V3 along = mapPoint(m, ocsPolar(p, t->resval.real, 1.0, oldN));
    setReal(t, ocsAngle(mapped, along, newN));
  }
  // The sign of a bulge tells on which side of the chord the arc lies. Mirroring swaps the sides,
  // so a counterclockwise half circle of 1 becomes -1, with its size unchanged.
  if (det3(m) < 0)
    if (resbuf* b = find(list, 42)) b->resval.real = -b->resval.real;
  return 1;
}

extern "C" int mvl_b2e_plinie_wandeln(resbuf** holder, const double m[4][4]) {
  if (!holder || !*holder) return 0;
  if (std::fabs(det3(m)) < kTiny) return 0;
  // A list that starts with RTLB already is the chain of lists and goes straight to the mapping
  // below.
  if ((*holder)->restype != RTLB) {
    // The header and its vertices, one list each. Only VERTEX entities are gathered, so that a
    // polyline without its SEQEND in a damaged drawing does not sweep up what follows it.
    resbuf* header = *holder;
    resbuf* nameRb = find(header, -1);
    if (!nameRb) return 0;
    KvRbChain lists;
    resbuf *begin = nullptr, *last = nullptr;
    if (!mvl_b2e_frame(header, &begin, &last)) return 0;
    // From here the local chain owns the header and the vertices appended to it. The holder is
    // emptied so that there is one owner at a time, and gets the chain back on both ways out of
    // the loop.
    lists.reset(begin);
    *holder = nullptr;
    kds_name at = {nameRb->resval.name[0], nameRb->resval.name[1]};
    for (;;) {
      kds_name next;
      if (kvdbEntNext(at, next) != RTNORM) break;
      KvRbChain vertex(mvl_entget(next));
      // The first entity that is not a VERTEX, normally the SEQEND, ends the gathering and is not
      // added.
      if (!vertex || !isType(vertex.get(), "VERTEX")) break;
      resbuf *vb = nullptr, *vl = nullptr;
      if (!mvl_b2e_frame(vertex.get(), &vb, &vl)) {
        *holder = lists.release();
        return 0;
      }
      // Ownership is given up only after the frame succeeded, and the framed list is then linked
      // behind the last end node, where the outer chain holds it. On a failed frame the vertex
      // still frees its own list.
      vertex.release();
      last->next = vb;
      last = vl;
      at[0] = next[0];
      at[1] = next[1];
    }
    *holder = lists.release();
  }
  // The header is the first list; the vertices follow it.
  resbuf* header = (*holder)->next;
  resbuf* flagsRb = find(header, 70);
  const int16_t is3d = flagsRb && (flagsRb->resval.i16 & 8) ? 1 : 0;
  // The old normal is read once, before the loop, and the header's group 210 is written only after
  // it. The vertices need the old system to be read correctly.
  V3 oldN = normalOf(header), newN = mappedNormal(m, oldN);
  double normal[3];
  oldN.store(normal);
  bool first = true;
  double elevation = 0;
  for (resbuf* rb = *holder; rb; rb = rb->next) {
    if (rb->restype != RTLB) continue;
    resbuf* inner = rb->next;
    if (!isType(inner, "VERTEX")) continue;
    if (!mvl_b2e_vertex_wandeln(inner, m, is3d, normal)) return 0;
    if (first) {
      // The converter has just answered 1, so group 10 exists. Its z is already in the new system
      // and is the new elevation for a 2D polyline.
      elevation = find(inner, 10)->resval.point[2];
      first = false;
    }
  }
  if (!is3d)
    if (resbuf* n = find(header, 210)) setPoint(n, newN);
  // The header's point carries only the elevation, in z; x and y are set to zero, and for a 3D
  // polyline z is too.
  if (resbuf* p = find(header, 10)) setPoint(p, V3(0, 0, is3d ? 0 : elevation));
  return 1;
}

extern "C" int mvl_b2e_lwpline_wandeln(resbuf* list, const double m[4][4]) {
  if (!list) return 0;
  const double det = det3(m);
  if (std::fabs(det) < kTiny) return 0;
  resbuf* normalRb = find(list, 210);
  V3 oldN = normalRb ? unit(V3(normalRb->resval.point)) : V3(0, 0, 1);
  V3 newN = unit(mapVector(m, oldN));
  if (newN.x == 0 && newN.y == 0 && newN.z > 0) newN = V3(0, 0, 1);
  double elevation = 0;
  readReal(list, 38, elevation);
  // The matrix from the old system's plane into the new one's: through the world.
  auto toNew = [&](const V3& p) { return worldToOcs(mapPoint(m, ocsToWorld(p, oldN)), newN); };
  V3 origin = toNew(V3(0, 0, elevation));
  // The images of the two unit steps in the old plane. Their lengths are the in-plane scales, and
  // the translation is gone with the subtraction of origin.
  V3 ex = toNew(V3(1, 0, elevation)) - origin, ey = toNew(V3(0, 1, elevation)) - origin;
  const double lx = ex.length(), ly = ey.length();
  // Uniform means that the two images are perpendicular and equally long, tested relative to their
  // size. Scales of 3 and 3 pass, and a width of 0.5 becomes 1.5; scales of 3 and 2 do not, and
  // the width groups are removed.
  const bool uniform = std::fabs(ex.dot(ey)) <= 1e-10 * lx * ly && std::fabs(lx - ly) <= 1e-12 * lx;
  // The new elevation: where the old plane lies in the new system.
  const double newElevation = origin.z;
  resbuf* elev = find(list, 38);
  if (newElevation != 0) {
    if (elev) {
      elev->resval.real = newElevation;
    } else {
      // The new elevation goes behind the vertex count, or behind the first node when there is no
      // count, and thus never becomes the head of the list.
      resbuf* after = find(list, 90);
      if (!after) after = list;
      resbuf* added = kvutNewRb(38);
      if (!added) return 0;
      added->resval.real = newElevation;
      added->next = after->next;
      after->next = added;
    }
  } else if (elev) {
    // An elevation of 0 is expressed by having no group 38, so an existing one is unlinked.
    if (resbuf* before = mvl_rbprev(list, elev)) kvutDropRbs(&before->next, elev->next);
  }
  if (!storeNormal(list, newN)) return 0;
  // Widths follow a uniform in-plane scale and are dropped under any other.
  resbuf* prev = list;
  // Starts at the second node, so there is a predecessor for each removal and the head stays in
  // place for the caller.
  for (resbuf* rb = list->next; rb;) {
    resbuf* next = rb->next;
    if (rb->restype == 10) {
      // The stored vertices are flat, so the old elevation is supplied as z before mapping. The
      // new one is held in group 38, and z is written as 0.
      V3 q = toNew(V3(rb->resval.point[0], rb->resval.point[1], elevation));
      setPoint(rb, V3(q.x, q.y, 0));
    } else if (rb->restype == 40 || rb->restype == 41 || rb->restype == 43) {
      if (uniform) {
        rb->resval.real *= lx;
      } else {
        // The predecessor is not moved on here, because after the removal it links directly to the
        // following node. That node was saved before the current one was dropped.
        kvutDropRbs(&prev->next, next);
        rb = next;
        continue;
      }
    } else if (rb->restype == 42 && det < 0) {
      rb->resval.real = -rb->resval.real;
    }
    prev = rb;
    rb = next;
  }
  return 1;
}
