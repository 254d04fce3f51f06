// Script functions a developer exercises the ellipse routines with from the command line: the
// touching points of two picked ellipses (c:tangtest) and the real roots of cubics and quartics
// (tst3, tst4). None changes the drawing.
#include <cmath>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/ellipse_distance.h"

namespace {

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
    {"tst3", MVL_CMD_LISPFUNC, mvl_guarded<tst3>},
    {"tst4", MVL_CMD_LISPFUNC, mvl_guarded<tst4>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
