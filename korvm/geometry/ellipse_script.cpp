// Script functions a developer exercises the ellipse routines with from the command line: the
// touching points of two picked ellipses (c:tangtest), the steps of the general intersection one
// by one on picked ellipses (getEll, boundTst, ptEll, minTst, ellTst, alltst) and the real roots
// of cubics and quartics (tst3, tst4). They print, and mark points with temporary vectors; none
// changes the drawing.
#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/ellipse_distance.h"
#include "korvm/geometry/ellipses.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Pt = KvGePoint2d;
using Vec = KvGeVector2d;

// Reads a picked ELLIPSE straight into a record, as stored (no normalisation): 0, or the status
// of what is missing (20 no list, 30 no ellipse, 40 ... 80 groups 10, 11, 40, 41, 42).
int readPicked(const kds_name ent, mvl_ell_rec& rec) {
  KvRbChain list(kvdbEntGet(ent));
  if (!list) return 20;
  const resbuf* type = mvl_entassoc(0, list.get());
  if (!type || type->restype != 0 || !type->resval.str || std::string(type->resval.str) != "ELLIPSE") return 30;
  const int groups[] = {10, 11, 40, 41, 42};
  const resbuf* found[5];
  for (int i = 0; i < 5; ++i)
    if (!(found[i] = mvl_entassoc(groups[i], list.get()))) return 40 + 10 * i;
  const double* axis = found[1]->resval.point;
  for (int i = 0; i < 3; ++i) rec.center[i] = found[0]->resval.point[i];
  rec.a = std::hypot(axis[0], axis[1]);
  rec.angle = std::atan2(axis[1], axis[0]);
  rec.b = found[2]->resval.real * rec.a;
  rec.start = found[3]->resval.real;
  rec.end = found[4]->resval.real;
  return 0;
}

// (c:tangtest): picks two ellipses and prints where they touch within 0.01.
int c_tangtest() {
  mvl_ell_rec recs[2];
  for (int i = 0; i < 2; ++i) {
    kvutPrintf(i == 0 ? "\n1. " : "\n2. ");
    kds_name ent;
    double pt[3];
    if (kvedEntSel("Ellipse picken.", ent, pt) != RTNORM) return mvl_returnrserr();
    if (readPicked(ent, recs[i]) != 0) return mvl_returnrserr();
  }
  double pts[MVL_ELLTANG_ROOM][3];
  int n = 0;
  if (mvl_ellipsestangential(&recs[0], &recs[1], pts, &n, 0.01) != 1) return mvl_returnrserr();
  for (int i = 0; i < n; ++i) kvutPrintf("\n %d. Tangential-Punkt: ( %f, %f, %f )", i + 1, pts[i][0], pts[i][1], pts[i][2]);
  return n > 0 ? mvl_answer_t() : mvl_answer_nil();
}

// --- Picked host ellipses in the vector form ---

// Runs the body on the picked entity opened for read when it is a host ellipse; false when it
// is none (or cannot be opened).
template <typename Body>
bool withEllipse(const kds_name ent, Body body) {
  KvDbObjectId id;
  KvDbEntity* e = nullptr;
  if (kvdbGetObjectId(id, ent) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return false;
  const KvDbEllipse* ell = KvDbEllipse::cast(e);
  if (ell) body(*ell);
  e->close();
  return ell != nullptr;
}

// The vector form of a host ellipse, its parameter running counter-clockwise seen from +Z: one
// lying upside down gets its minor axis negated, which mirrors its parameters; the arc keeps its
// span and starts where the old end parameter lands.
mvl_ell_vec toVec(const KvDbEllipse& e) {
  mvl_ell_vec v{};
  const KvGePoint3d c = e.center();
  const KvGeVector3d major = e.majorAxis(), minor = e.minorAxis();
  v.full = e.isClosed() ? 1 : 0;
  v.center = Pt(c.x, c.y);
  v.major = Vec(major.x, major.y);
  v.minor = Vec(minor.x, minor.y);
  v.start = 0;
  v.end = kTwoPi;
  if (!v.full) {
    v.start = e.paramAtAngle(e.startAngle());
    v.end = e.paramAtAngle(e.endAngle());
    if (v.end < v.start) v.end = v.start + mvl_turns_into(v.end - v.start, 0, kTwoPi);
  }
  if (e.normal().z < 0) {
    v.minor = -v.minor;
    if (!v.full) {
      const double span = v.end - v.start;
      v.start = mvl_turns_into(kTwoPi - v.end, 0, kTwoPi);
      if (v.start >= kTwoPi) v.start -= kTwoPi;
      v.end = v.start + span;
    }
  }
  return v;
}

enum class Pick { Ellipse, Other, Cancelled };

// Picks an ELLIPSE into its vector form: a pick of another kind prints the common message.
Pick pickEllipse(const char* prompt, mvl_ell_vec& out) {
  kds_name ent;
  double pt[3];
  if (kvedEntSel(prompt, ent, pt) != RTNORM) return Pick::Cancelled;
  if (withEllipse(ent, [&](const KvDbEllipse& e) { out = toVec(e); })) return Pick::Ellipse;
  kvutPrintf("\n Keine Ellipse gepickt.");
  return Pick::Other;
}

bool pickTwo(mvl_ell_vec& first, mvl_ell_vec& second) {
  return pickEllipse("1. Ellipse picken:", first) == Pick::Ellipse &&
         pickEllipse("2. Ellipse picken:", second) == Pick::Ellipse;
}

// --- Markers ---

void vector(const Pt& from, const Pt& to, int colour) {
  const double a[3] = {from.x, from.y, 0}, b[3] = {to.x, to.y, 0};
  kvedGrDraw(a, b, colour, 0);
}

// A cross of half size a hundredth of the view's height.
void cross(const Pt& p, int colour) {
  resbuf rb{};
  const double h = kvedGetVar("VIEWSIZE", &rb) == RTNORM && std::isfinite(rb.resval.real) ? rb.resval.real * 0.01 : 0;
  vector(Pt(p.x - h, p.y), Pt(p.x + h, p.y), colour);
  vector(Pt(p.x, p.y - h), Pt(p.x, p.y + h), colour);
}

void printPoints(const std::vector<Pt>& pts, int colour) {
  for (size_t i = 0; i < pts.size(); ++i) {
    kvutPrintf("\n %d. Schnittpunkt = ( %20.12f, %20.12f )", static_cast<int>(i + 1), pts[i].x, pts[i].y);
    cross(pts[i], colour);
  }
}

void printRejected(const std::vector<Pt>& pts) {
  for (const Pt& p : pts) kvutPrintf("\n Aussortierter Punkt ( %20.16f, %20.16f )", p.x, p.y);
}

// The unit tangent of the curve at one of its points.
Vec tangentAt(const mvl_ell_vec& e, const Pt& p) {
  const Vec r = p - e.center;
  const double a = e.major.length(), b = e.minor.length();
  const double t = std::atan2(a * r.dotProduct(e.minor / b), b * r.dotProduct(e.major / a));
  const Vec d = e.major * -std::sin(t) + e.minor * std::cos(t);
  return d.length() > 0 ? d / d.length() : Vec();
}

// How far the segment is from the direction normal to the tangent: their dot product, the
// segment made a unit vector (0 for no segment).
double offNormal(const Pt& from, const Pt& to, const Vec& tangent) {
  const Vec d = to - from;
  return d.length() > 0 ? (d / d.length()).dotProduct(tangent) : 0.0;
}

// --- The test functions ---

// (getEll): what the host tells of a picked ellipse.
int getEll() {
  kds_name ent;
  double pt[3];
  if (kvedEntSel("\nEllipse picken", ent, pt) != RTNORM) return mvl_answer_t();
  KvRbChain list(kvdbEntGet(ent));
  const resbuf* g41 = list ? mvl_entassoc(41, list.get()) : nullptr;
  const resbuf* g42 = list ? mvl_entassoc(42, list.get()) : nullptr;
  const bool isEllipse = g41 && g42 && withEllipse(ent, [&](const KvDbEllipse& e) {
    const KvGePoint3d c = e.center();
    const KvGeVector3d n = e.normal(), major = e.majorAxis(), minor = e.minorAxis();
    const double sa = e.startAngle(), ea = e.endAngle(), sp = e.paramAtAngle(sa), ep = e.paramAtAngle(ea);
    kvutPrintf(e.isClosed() ? "\n  vollstaendige Ellipse" : "\n  echter Ellipsenbogen");
    kvutPrintf("\n  Center    = ( %f, %f, %f )", c.x, c.y, c.z);
    kvutPrintf("\n  Normale   = ( %f, %f, %f )", n.x, n.y, n.z);
    kvutPrintf("\n  Maj-Achse = ( %f, %f, %f )", major.x, major.y, major.z);
    kvutPrintf("\n  Ratio = %f, Startwinkel = %f, Endwinkel = %f", e.radiusRatio(), sa, ea);
    kvutPrintf("\n  Startparameter = %f, Unterschied zu entget-Listen-Wert =%e", sp, sp - g41->resval.real);
    kvutPrintf("\n  Endparameter   = %f, Unterschied zu entget-Listen-Wert =%e", ep, ep - g42->resval.real);
    kvutPrintf("\n  Jetzt noch einzeln aufgerufen:");
    kvutPrintf("\n    Major Axis = ( %f, %f, %f )", major.x, major.y, major.z);
    kvutPrintf("\n    Minor Axis = ( %f, %f, %f )", minor.x, minor.y, minor.z);
  });
  if (!isEllipse) kvutPrintf("\nKeine Ellipse gepickt.");
  return mvl_answer_t();
}

// (boundTst): the ends of each arc lying on the other curve.
int boundTst() {
  mvl_ell_vec e1, e2;
  double tol = 0;
  if (!pickTwo(e1, e2) || kvedGetReal("\nToleranz eingeben", &tol) != RTNORM) return mvl_answer_t();
  printPoints(endPointsOnEllipse(e1, e2, tol), 6);
  return mvl_answer_t();
}

// (ptEll): the feet of the normals from a picked POINT onto a picked ellipse.
int ptEll() {
  mvl_ell_vec e;
  if (pickEllipse("1. Ellipse picken:", e) != Pick::Ellipse) return mvl_answer_t();
  kds_name ent;
  double pt[3];
  if (kvedEntSel("Punkt picken:", ent, pt) != RTNORM) return mvl_answer_t();
  KvRbChain list(kvdbEntGet(ent));
  double at[3];
  if (!list || mvl_etype2(list.get()) != 7 || !mvl_pointrec_get(list.get(), at)) {
    kvutPrintf("\n Keinen Punkt gepickt.");
    return mvl_answer_t();
  }
  const Pt p(at[0], at[1]);
  kvutPrintf("\nBezueglich ( %20.16f, %20.16f )", p.x, p.y);
  std::vector<Pt> kept, rejected;
  normalFeetEllipse(e, p, kept, rejected);
  for (size_t i = 0; i < kept.size(); ++i) {
    const Pt& f = kept[i];
    kvutPrintf("\n %d. Normalenpunkt = ( %20.16f, %20.16f )", static_cast<int>(i + 1), f.x, f.y);
    kvutPrintf("\n     Abstand = %f, orthogonal = %e", p.distanceTo(f), offNormal(p, f, tangentAt(e, f)));
    vector(p, f, 2);
    cross(f, 2);
  }
  printRejected(rejected);
  return mvl_answer_t();
}

// (minTst): the touching-point search on its own, the quartic's points (those off the arcs too)
// as the crossings it avoids.
int minTst() {
  mvl_ell_vec e1, e2;
  int newton = 0;
  if (!pickTwo(e1, e2) || kvedGetInt("\nNewton-Verfahren verwenden? 1 = ja, 0 = nein", &newton) != RTNORM)
    return mvl_answer_t();
  mvl_ell_newton = newton != 0 ? 1 : 0;
  std::vector<Pt> crossings, rejected, P, Q;
  quarticIntersectionEllipse(e1, e2, crossings, rejected);
  crossings.insert(crossings.end(), rejected.begin(), rejected.end());
  if (!touchingPairsEllipse(e1, e2, crossings, P, Q)) return mvl_answer_t();
  for (size_t i = 0; i < P.size(); ++i) {
    cross(P[i], 1);
    cross(Q[i], 1);
  }
  kvutPrintf("\n Minimalabstaende");
  for (size_t i = 0; i < P.size(); ++i) vector(P[i], Q[i], 1);
  kvutPrintf("\n ENDERGEBNIS:");
  for (size_t i = 0; i < P.size(); ++i) {
    const Vec t1 = tangentAt(e1, P[i]), t2 = tangentAt(e2, Q[i]);
    kvutPrintf("\n ( %20.16f, %20.16f ) -> ( %20.16f, %20.16f )", P[i].x, P[i].y, Q[i].x, Q[i].y);
    kvutPrintf("\n    Abstand = %e", P[i].distanceTo(Q[i]));
    kvutPrintf("\n    Tangente_1 = ( %f, %f )", t1.x, t1.y);
    kvutPrintf("\n    Tangente_2 = ( %f, %f )", t2.x, t2.y);
    kvutPrintf("\n    Parallelitaet der Tangenten: %e", t1.x * t2.y - t1.y * t2.x);
    kvutPrintf("\n    Orthogonalitaet mit 1.Tg   = %e", offNormal(P[i], Q[i], t1));
    kvutPrintf("\n    Orthogonalitaet mit 2.Tg   = %e", offNormal(P[i], Q[i], t2));
  }
  return mvl_answer_t();
}

// How near the point lies to the curve: the first of the bands 0.1, 0.01, ... 1e-20 wide
// around it that no longer holds the point.
void bandLine(const mvl_ell_vec& e, const Pt& p) {
  const Vec r = p - e.center;
  const double a = e.major.length(), b = e.minor.length();
  const double x = r.dotProduct(e.major / a), y = r.dotProduct(e.minor / b);
  double t = 0.1;
  for (int i = 0; i < 20; ++i, t /= 10) {
    const bool inOuter = x * x / ((a + t) * (a + t)) + y * y / ((b + t) * (b + t)) <= 1;
    const bool outInner = t >= b || x * x / ((a - t) * (a - t)) + y * y / ((b - t) * (b - t)) >= 1;
    if (!inOuter || !outInner) {
      kvutPrintf("\n     weiter von Ellipse weg als %e", t);
      return;
    }
  }
  kvutPrintf("\n     naeher bei Ellipse als 1e-20");
}

// (ellTst): the quartic's points in the first curve's frame, each with how near it lies to
// both curves.
int ellTst() {
  mvl_ell_vec e1, e2;
  if (!pickTwo(e1, e2)) return mvl_answer_t();
  std::vector<Pt> kept, rejected;
  quarticIntersectionEllipse(e1, e2, kept, rejected);
  for (const Pt& p : kept) {
    kvutPrintf("\n Punkt ( %20.16f, %20.16f )", p.x, p.y);
    kvutPrintf("\n  1. Ellipse:");
    bandLine(e1, p);
    kvutPrintf("\n  2. Ellipse:");
    bandLine(e2, p);
  }
  printPoints(kept, 2);
  printRejected(rejected);
  return mvl_answer_t();
}

// (alltst): the general intersection with a typed tolerance.
int alltst() {
  mvl_ell_vec e1, e2;
  double tol = 0;
  if (!pickTwo(e1, e2) || kvedGetReal("\nToleranz eingeben", &tol) != RTNORM) return mvl_answer_t();
  KvArray<KvGePoint2d> found;
  if (!complIntersectionEllipse(e1, e2, found, tol)) {
    kvutPrintf("\ntst_complIntersectionEllipse failed.");
    return mvl_answer_t();
  }
  kvutPrintf("\n Endergebnis:");
  printPoints(std::vector<Pt>(found.begin(), found.end()), 3);
  return mvl_answer_t();
}

// The real roots of a polynomial whose coefficients are typed one by one; Enter at any of them
// ends quietly.
template <int Degree>
int rootsTest() {
  kvutPrintf(Degree == 3 ? "\nNullstellenberechnung Polynom 3. Grades:" : "\nNullstellenberechnung Polynom 4. Grades:");
  const char* prompts[] = {"\n a = ", "\n b = ", "\n c = ", "\n d = ", "\n e = "};
  double c[Degree + 1];
  for (int i = 0; i <= Degree; ++i)
    if (kvedGetReal(prompts[i], &c[i]) != RTNORM) return mvl_answer_t();
  double roots[4];
  const int n = Degree == 3 ? mvl_root3(c[0], c[1], c[2], c[3], roots) : mvl_root4(c[0], c[1], c[2], c[3], c[4], roots);
  kvutPrintf("\nEs gibt %d Loesungen.", n);
  for (int i = 0; i < n; ++i) kvutPrintf("\n  %d. Loesung = %13.10f", i + 1, roots[i]);
  return mvl_answer_t();
}

int tst3() { return rootsTest<3>(); }
int tst4() { return rootsTest<4>(); }

const mvl_cmd_descriptor kFunctions[] = {
    {"c:tangtest", MVL_CMD_LISPFUNC, mvl_guarded<c_tangtest>},
    {"getEll", MVL_CMD_LISPFUNC, mvl_guarded<getEll>},
    {"boundTst", MVL_CMD_LISPFUNC, mvl_guarded<boundTst>},
    {"ptEll", MVL_CMD_LISPFUNC, mvl_guarded<ptEll>},
    {"minTst", MVL_CMD_LISPFUNC, mvl_guarded<minTst>},
    {"ellTst", MVL_CMD_LISPFUNC, mvl_guarded<ellTst>},
    {"alltst", MVL_CMD_LISPFUNC, mvl_guarded<alltst>},
    {"tst3", MVL_CMD_LISPFUNC, mvl_guarded<tst3>},
    {"tst4", MVL_CMD_LISPFUNC, mvl_guarded<tst4>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
