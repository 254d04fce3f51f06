// The per-type converters of entity lists out of a block (see b2e_convert.h).
#include "korvm/blocks/b2e_convert.h"

#include <cmath>
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"

namespace {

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

V3 mapVector(const double m[4][4], const V3& v) {
  double in[3], out[3];
  v.store(in);
  mvl_mat_x_vec(m, in, out);
  return V3(out);
}

double det3(const double m[4][4]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

resbuf* find(resbuf* list, int code) { return mvl_entassoc(code, list); }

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
  if (normal.x == 0 && normal.y == 0 && normal.z == 1) return p;
  resbuf from{}, to{};
  from.restype = RT3DPOINT;
  normal.store(from.resval.point);
  to.restype = RTSHORT;
  to.resval.i16 = 0;
  double in[3], out[3];
  p.store(in);
  if (kvedTrans(in, &from, &to, 0, out) != RTNORM) return p;
  return V3(out);
}

V3 worldToOcs(const V3& p, const V3& normal) {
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
  V3 w = mapPoint(m, ocsToWorld(V3(rb->resval.point), oldN));
  setPoint(rb, worldToOcs(w, newN));
}

// The angle in the new OCS of the direction from a to b (both world points).
double ocsAngle(const V3& a, const V3& b, const V3& n) {
  V3 oa = worldToOcs(a, n), ob = worldToOcs(b, n);
  return mvl_b2e_modulo(std::atan2(ob.y - oa.y, ob.x - oa.x), 2 * kPi);
}

// A world point at the angle and distance from an OCS base point.
V3 ocsPolar(const V3& base, double angle, double distance, const V3& n) {
  return ocsToWorld(V3(base.x + distance * std::cos(angle), base.y + distance * std::sin(angle), base.z), n);
}

}  // namespace

extern "C" double mvl_b2e_modulo(double value, double modulus) {
  if (modulus <= 0 || !std::isfinite(value)) return value;
  double r = std::fmod(value, modulus);
  if (r < 0) r += modulus;
  if (r >= modulus) r = 0;
  return r;
}

extern "C" int mvl_b2e_linie_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* a = find(list, 10);
  resbuf* b = find(list, 11);
  if (!a || !b) return 0;
  setPoint(a, mapPoint(m, V3(a->resval.point)));
  setPoint(b, mapPoint(m, V3(b->resval.point)));
  if (resbuf* n = find(list, 210)) setPoint(n, mappedNormal(m, unit(V3(n->resval.point))));
  return 1;
}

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
  bool isText = type && type->resval.str && std::strcmp(type->resval.str, "TEXT") == 0;
  double rotation = 0;
  bool hasRotation = readReal(list, 50, rotation);
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  V3 base = mapPoint(m, ocsToWorld(p, oldN));
  V3 up = mapPoint(m, ocsPolar(p, rotation + kPi / 2, height, oldN));
  V3 along = mapPoint(m, ocsPolar(p, rotation, 1.0, oldN));
  setPoint(find(list, 10), worldToOcs(base, newN));
  resbuf* h72 = find(list, 72);
  resbuf* vertical = find(list, isText ? 73 : 74);
  if ((h72 && h72->resval.i16) || (vertical && vertical->resval.i16)) mapOcsGroup(list, 11, m, oldN, newN);
  setReal(find(list, 40), (up - base).length());
  if (hasRotation) setReal(find(list, 50), ocsAngle(base, along, newN));
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_mtext_wandeln(resbuf* list, const double m[4][4]) {
  V3 p;
  if (!readPoint(list, 10, p)) return 0;
  V3 normal = normalOf(list);
  V3 xdir(1, 0, 0);
  if (!readPoint(list, 11, xdir)) xdir = unit(ocsToWorld(V3(1, 0, 0), normal) - ocsToWorld(V3(0, 0, 0), normal));
  xdir = unit(xdir);
  V3 ydir = unit(normal.cross(xdir));
  V3 base = mapPoint(m, p);
  setPoint(find(list, 10), base);
  if (resbuf* rb = find(list, 11)) setPoint(rb, unit(mapVector(m, xdir)));
  if (resbuf* rb = find(list, 210)) setPoint(rb, mappedNormal(m, normal));
  if (resbuf* h = find(list, 40)) setReal(h, (mapPoint(m, p + ydir * h->resval.real) - base).length());
  if (resbuf* w = find(list, 41)) setReal(w, (mapPoint(m, p + xdir * w->resval.real) - base).length());
  return 1;
}

extern "C" int mvl_b2e_solid_wandeln(resbuf* list, const double m[4][4]) {
  if (!find(list, 10)) return 0;
  V3 oldN = normalOf(list), newN = mappedNormal(m, oldN);
  for (int code = 10; code <= 13; ++code) mapOcsGroup(list, code, m, oldN, newN);
  if (resbuf* n = find(list, 210)) setPoint(n, newN);
  return 1;
}

extern "C" int mvl_b2e_xline_ray_wandeln(resbuf* list, const double m[4][4]) {
  resbuf* a = find(list, 10);
  resbuf* d = find(list, 11);
  if (!a || !d) return 0;
  V3 base(a->resval.point), dir(d->resval.point);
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
    double t = -angle->resval.real;
    V3 q = mapPoint(m, p + V3(std::cos(t), std::sin(t), 0));
    setReal(angle, mvl_b2e_modulo(-std::atan2(q.y - mapped.y, q.x - mapped.x), 2 * kPi));
  }
  if (resbuf* n = find(list, 210)) setPoint(n, mappedNormal(m, unit(V3(n->resval.point))));
  return 1;
}

extern "C" int mvl_b2e_spline_wandeln(resbuf* list, const double m[4][4]) {
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == 10 || rb->restype == 11) setPoint(rb, mapPoint(m, V3(rb->resval.point)));
    else if (rb->restype == 12 || rb->restype == 13) setPoint(rb, mapVector(m, V3(rb->resval.point)));
    else if (rb->restype == 210) setPoint(rb, mappedNormal(m, unit(V3(rb->resval.point))));
  }
  return 1;
}

extern "C" int mvl_b2e_ellipse_wandeln(resbuf* list, const double m[4][4]) {
  V3 c, major;
  double ratio, t0 = 0, t1 = 2 * kPi;
  if (!readPoint(list, 10, c) || !readPoint(list, 11, major) || !readReal(list, 40, ratio)) return 0;
  readReal(list, 41, t0);
  readReal(list, 42, t1);
  double det = det3(m);
  if (std::fabs(det) < kTiny) return 0;
  V3 n = normalOf(list);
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
    return mvl_b2e_modulo(std::atan2(d.dot(minorDir) / rb, d.dot(majorDir) / ra), 2 * kPi);
  };
  double s0 = 0, s1 = 2 * kPi;
  if ((p0 - p1).length() > 1e-10) {
    s0 = param(p0);
    s1 = param(p1);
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
