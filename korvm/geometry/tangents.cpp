// Tangents from a point to a circle or arc, common tangents of two circles or arcs (through the
// centres of similitude), and the tangent request of mvl_tan.
#include "korvm/geometry/tangents.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinimum = 1e-10;  // smallest radius and sweep of a usable arc

resbuf coordinateSystem(int code) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(code);
  return rb;
}

// A point (or a displacement) of an entity's own system (its extrusion) in the user system.
bool ecsToUcs(const double* p, const double* normal, bool displacement, KvGePoint3d& out) {
  resbuf from{};
  from.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) from.resval.point[i] = normal[i];
  resbuf to = coordinateSystem(1);
  double r[3];
  if (kvedTrans(p, &from, &to, displacement ? 1 : 0, r) != RTNORM) return false;
  out = KvGePoint3d(r);
  return true;
}

bool wcsVectorToUcs(const double* v, KvGeVector3d& out) {
  resbuf from = coordinateSystem(0), to = coordinateSystem(1);
  double r[3];
  if (kvedTrans(v, &from, &to, 1, r) != RTNORM) return false;
  out = KvGeVector3d(r);
  return true;
}

// The circular arc of a CIRCLE or ARC list (also "KORV_CIRCLE", "KORV_ARC"), in the user system.
bool arcOfList(const resbuf* list, KvGeCircArc3d& arc) {
  resbuf* l = const_cast<resbuf*>(list);
  const resbuf* type = mvl_entassoc(0, l);
  if (!type || !type->resval.str) return false;
  const char* t = type->resval.str;
  bool circle = strcasecmp(t, "CIRCLE") == 0 || strcasecmp(t, "KORV_CIRCLE") == 0;
  bool isArc = strcasecmp(t, "ARC") == 0 || strcasecmp(t, "KORV_ARC") == 0;
  if (!circle && !isArc) return false;
  const resbuf* centreRb = mvl_entassoc(10, l);
  const resbuf* radiusRb = mvl_entassoc(40, l);
  if (!centreRb || !radiusRb) return false;
  double normal[3] = {0, 0, 1};
  if (const resbuf* n = mvl_entassoc(210, l))
    for (int i = 0; i < 3; ++i) normal[i] = n->resval.point[i];
  double radius = radiusRb->resval.real;
  if (!(radius >= kMinimum)) return false;
  KvGePoint3d centre;
  KvGeVector3d n;
  if (!ecsToUcs(centreRb->resval.point, normal, false, centre) || !wcsVectorToUcs(normal, n)) return false;
  if (circle) {
    arc.set(centre, n, radius);
    return true;
  }
  const resbuf* startRb = mvl_entassoc(50, l);
  const resbuf* endRb = mvl_entassoc(51, l);
  if (!startRb || !endRb) return false;
  double s[3], e[3];
  kvutPolar(centreRb->resval.point, startRb->resval.real, radius, s);
  kvutPolar(centreRb->resval.point, endRb->resval.real, radius, e);
  KvGePoint3d start, end;
  if (!ecsToUcs(s, normal, false, start) || !ecsToUcs(e, normal, false, end)) return false;
  return mvl_arc_from_points(centre, start, end, &n, arc) == 1;
}

// The arc of a request entity: its list when given, else the entity's own list.
bool arcOf(const kds_name name, const resbuf* list, KvGeCircArc3d& arc) {
  if (list) return arcOfList(list, arc);
  if (name[0] == 0 && name[1] == 0) return false;
  KvRbChain own(kvdbEntGet(name));
  return own && arcOfList(own.get(), arc);
}

// The point of the arc closest to the pick, seen along the view direction (zero: straight).
KvGePoint3d pickedOn(const KvGeCircArc3d& arc, const KvGePoint3d& pick, const KvGeVector3d& view) {
  KvGePoint3d p = pick;
  double along = view.dotProduct(arc.normal());
  if (!view.isZeroLength() && std::fabs(along) > 1e-12)
    p = pick + view * ((arc.center() - pick).dotProduct(arc.normal()) / along);
  return arc.closestPointTo(p);
}

// The tangent lines from a centre of similitude to both curves; pairs of the same line give
// one common tangent each.
void tangentsFrom(const KvGePoint3d& centre, const KvGeCircArc3d& arc1, const KvGeCircArc3d& arc2,
                  std::vector<MvlTangentPoints>& out, const KvGeTol& tol) {
  int count1 = 0, count2 = 0, on1 = 0, on2 = 0;
  KvGeLineSeg3d a1, a2, b1, b2;
  if (!mvl_tan_from_point(arc1, centre, count1, a1, a2, on1, tol)) return;
  if (!mvl_tan_from_point(arc2, centre, count2, b1, b2, on2, tol)) return;
  std::vector<const KvGeLineSeg3d*> lines1, lines2;
  if (count1 >= 2) lines1.push_back(&a2);
  lines1.push_back(&a1);
  if (count2 >= 2) lines2.push_back(&b2);
  lines2.push_back(&b1);
  for (const KvGeLineSeg3d* l1 : lines1)
    for (const KvGeLineSeg3d* l2 : lines2)
      if (l1->isParallelTo(*l2, tol)) out.push_back({l1->startPoint(), l2->startPoint()});
}

int16_t tanSolve(MvlTanRequest* request, double* pick1, double* pick2) {
  try {
    return mvl_tan_solve(request, pick1, pick2);
  } catch (...) {
    return 0;
  }
}

[[maybe_unused]] const bool kInstalled = [] {
  mvl_neighbour_services().tanSolve = &tanSolve;
  return true;
}();

}  // namespace

int mvl_arc_from_points(const KvGePoint3d& center, const KvGePoint3d& start, const KvGePoint3d& end,
                        const KvGeVector3d* normal, KvGeCircArc3d& arc) {
  KvGeVector3d n;
  if (normal) {
    n = *normal;
  } else {
    double u[3];
    if (!mvl_ucs_normal(u)) return 0;
    n = KvGeVector3d(u);
  }
  KvGeVector3d toStart = start - center, toEnd = end - center;
  if (n.isZeroLength() || toStart.isZeroLength() || toEnd.isZeroLength()) return 0;
  n = n.normal();
  KvGeVector3d inPlane = toStart - n * toStart.dotProduct(n);
  double radius = inPlane.length();
  if (!(radius >= kMinimum)) return 0;
  KvGeCircArc3d full(center, n, inPlane, radius, 0.0, kTwoPi);
  double sweep = full.angleOf(end);
  if (!(sweep >= kMinimum)) return 0;
  arc.set(center, n, inPlane, radius, 0.0, sweep);
  return 1;
}

int mvl_tan_from_point(const KvGeCircArc3d& arc, const KvGePoint3d& point, int& count, KvGeLineSeg3d& line1,
                       KvGeLineSeg3d& line2, int& onCurve, const KvGeTol& tol) {
  count = 0;
  onCurve = 0;
  KvGeVector3d n = arc.normal();
  KvGePoint3d c = arc.center();
  double r = arc.radius();
  KvGePoint3d p = point - n * (point - c).dotProduct(n);
  double d = p.distanceTo(c);
  if (d <= 0.0 || d < r - tol.equalPoint()) return 0;  // inside the circle: no tangent
  KvGeVector3d u = (c - p) / d;  // from the point towards the centre
  // The chord of contact: perpendicular to the centre line at r^2 / d from the centre, reached
  // from the near point of the circle by the ratio of the far and the near distance.
  double nearDist = d - r, farDist = d + r;
  KvGePoint3d m = c - u * r;
  if (nearDist > 0.0) m = m + u * (2.0 * r / (farDist / nearDist + 1.0));
  KvGeLine3d chord(m, n.crossProduct(u));
  KvGePoint3d t1, t2;
  arc.intersectWith(chord, count, t1, t2, tol);
  const KvGeTol& host = KvGeContext::gTol;
  if (count == 2) {
    if (t2.isEqualTo(p, host)) return 0;
    line2.set(t2, p);
  }
  if (count < 1) return 0;
  if (t1.distanceTo(p) <= tol.equalPoint()) {
    KvGeLine3d tangent;
    if (r <= kMinimum || !arc.tangent(t1, tangent, tol)) return 0;
    line1.set(t1, t1 + tangent.direction());
    onCurve = 1;
    return 1;
  }
  if (t1.isEqualTo(p, host)) return 0;
  line1.set(t1, p);
  return 1;
}

int mvl_circle_common_tangents(const KvGeCircArc3d& arc1, const KvGeCircArc3d& arc2,
                               std::vector<MvlTangentPoints>& tangents, const KvGeTol& tol) {
  tangents.clear();
  KvGeVector3d n = arc1.normal();
  if (!n.isParallelTo(arc2.normal(), tol)) return 0;
  KvGePoint3d c1 = arc1.center();
  KvGePoint3d c2 = arc2.center() - n * (arc2.center() - c1).dotProduct(n);
  if (c1.isEqualTo(c2, tol)) return 1;
  KvGeVector3d axis = c2 - c1;
  if (axis.isParallelTo(n, tol)) return 0;
  double r1 = arc1.radius(), r2 = arc2.radius();
  if (r1 <= tol.equalPoint() || r2 <= tol.equalPoint()) return 0;
  // The points where the plane through each centre, perpendicular to the centre line, cuts its
  // circle.
  KvGeVector3d w = n.crossProduct(axis).normal();
  KvGePoint3d p1 = c1 + w * r1, p2 = c1 - w * r1, q1 = c2 + w * r2, q2 = c2 - w * r2;
  for (const KvGePoint3d& p : {p1, p2})
    for (const KvGePoint3d& q : {q1, q2})
      if (p.isEqualTo(q, tol)) return 0;
  // Same side of the centre line: P1Q1 and P2Q2 meet at the external centre of similitude,
  // P1Q2 and P2Q1 at the internal one; on opposite sides the pairs exchange.
  bool sameSide = (p1 - c1).dotProduct(w) * (q1 - c1).dotProduct(w) > 0.0;
  KvGeLineSeg3d ext1(p1, sameSide ? q1 : q2), ext2(p2, sameSide ? q2 : q1);
  KvGeLineSeg3d int1(p1, sameSide ? q2 : q1), int2(p2, sameSide ? q1 : q2);
  KvGeLine3d e1(ext1.startPoint(), ext1.endPoint()), e2(ext2.startPoint(), ext2.endPoint());
  KvGeLine3d i1(int1.startPoint(), int1.endPoint()), i2(int2.startPoint(), int2.endPoint());
  KvGePoint3d centre;
  if (e1.intersectWith(e2, centre, tol)) {
    tangentsFrom(centre, arc1, arc2, tangents, tol);
  } else if (e1.isParallelTo(e2, tol)) {
    // Equal radii: the external tangents are the two parallel lines themselves, where both of
    // their points lie on the arcs (the second circle's points back in its own plane).
    KvGeVector3d lift = arc2.center() - c2;
    for (const KvGeLineSeg3d* l : {&ext1, &ext2}) {
      KvGePoint3d onSecond = l->endPoint() + lift;
      if (arc1.isOn(l->startPoint(), tol) && arc2.isOn(onSecond, tol)) tangents.push_back({l->startPoint(), onSecond});
    }
  }
  if (i1.intersectWith(i2, centre, tol)) tangentsFrom(centre, arc1, arc2, tangents, tol);
  return 1;
}

extern "C" {

int mvl_ucs_normal(double* out) {
  resbuf x{}, y{};
  if (kvedGetVar("UCSXDIR", &x) != RTNORM || kvedGetVar("UCSYDIR", &y) != RTNORM) return 0;
  if ((x.restype != RT3DPOINT && x.restype != RTPOINT) || (y.restype != RT3DPOINT && y.restype != RTPOINT)) return 0;
  KvGeVector3d z = KvGeVector3d(x.resval.point).crossProduct(KvGeVector3d(y.resval.point));
  double v[3] = {z.x, z.y, z.z};
  return mvl_normiere_vektor(v, out);
}

int16_t mvl_tan_solve(MvlTanRequest* request, double* pick1, double* pick2) {
  if (!request) return 0;
  request->count = 0;
  const KvGeTol tol(1e-10, 1e-10);
  KvGeCircArc3d arc1, arc2;
  if (!arcOf(request->ent1, request->list1, arc1) || !arcOf(request->ent2, request->list2, arc2)) return 0;
  std::vector<MvlTangentPoints> found;
  if (!mvl_circle_common_tangents(arc1, arc2, found, tol)) return 0;
  size_t n = std::min<size_t>(found.size(), 4);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 2; ++k) found[i][k].get(request->tangents[i][k]);
  request->count = static_cast<int16_t>(n);
  KvGeVector3d view;
  resbuf dir{};
  if (kvedGetVar("VIEWDIR", &dir) == RTNORM && (dir.restype == RT3DPOINT || dir.restype == RTPOINT))
    view = KvGeVector3d(dir.resval.point);
  if (pick1) pickedOn(arc1, KvGePoint3d(pick1), view).get(pick1);
  if (pick2) pickedOn(arc2, KvGePoint3d(pick2), view).get(pick2);
  return 1;
}

}  // extern "C"
