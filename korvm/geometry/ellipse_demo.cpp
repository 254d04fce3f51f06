// The two demonstration commands of the ellipse routines: c:elli_demo intersects a picked
// ellipse, circle or arc with a second curve and sets the search parameters of the distance
// engine; c:tang_demo finds the tangent or normal points from a picked POINT onto a picked
// ellipse. Menus on the command line; neither changes the drawing.
#include <cmath>
#include <initializer_list>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/ellipse_distance.h"
#include "korvm/geometry/ellipse_exports.h"
#include "korvm/geometry/ellipses.h"
#include "korvm/geometry/ellipse_tangents.h"

namespace {

// Kinds of mvl_etype2.
enum : int { kArc = 1, kCircle = 2, kLine = 3, kXline = 5, kRay = 6, kPoint = 7, kEllipse = 9 };

// Display mask of c:elli_demo; kept while the module is loaded, read by no computation.
int g_display = 7;

// What a pick prints: the prompt, then for a pick of another kind, a pick of nothing and a cancel.
struct PickTexts {
  const char* prompt;
  const char* otherKind;
  const char* failed;
  const char* cancelled;
};

// Asks until an entity of one of the kinds (other than the one excluded) is picked; its list into
// out. false after a cancel.
bool pickOf(const PickTexts& texts, std::initializer_list<int> kinds, const kds_name excluded, kds_name ent,
            KvRbChain& out) {
  for (;;) {
    double pt[3];
    const int r = kvedEntSel(texts.prompt, ent, pt);
    if (r == RTCAN) {
      kvutPrintf("%s", texts.cancelled);
      return false;
    }
    if (r != RTNORM) {
      kvutPrintf("%s", texts.failed);
      continue;
    }
    KvRbChain list(kvdbEntGet(ent));
    const int kind = list ? mvl_etype2(list.get()) : 0;
    const bool same = excluded && ent[0] == excluded[0] && ent[1] == excluded[1];
    bool wanted = false;
    for (int k : kinds) wanted = wanted || k == kind;
    if (wanted && !same) {
      out = std::move(list);
      return true;
    }
    kvutPrintf("%s", texts.otherKind);
  }
}

// One run of c:elli_demo: the intersection of the two picked curves. 1 when it succeeded.
int elliRun(double tolerance) {
  kds_name first, second;
  KvRbChain a, b;
  if (!pickOf({"\nSelect an ellipse/circle/arc: ", "not a ellipse/circle/arc selected\n",
               "not a normal entitity selected \n", "User canceled \n"},
              {kArc, kCircle, kEllipse}, nullptr, first, a) ||
      !pickOf({"\nSelect a second ellipse/circle/arc or a line: ", "not a ellipse/circle/arc/line... selected\n",
               "not a normal entity selected \n", "User canceled\n"},
              {kArc, kCircle, kLine, kXline, kRay, kEllipse}, first, second, b))
    return 0;
  kvedRedraw(nullptr, 1);
  mvl_intell_resinfo* info = nullptr;
  double points[MVL_ELLEXPORT_ROOM][3];
  int count = 0;
  const int r = mvl_intellx(a.get(), b.get(), 0, tolerance, nullptr, &info, points, &count);
  mvl_intell_freeResInfo(info);
  return r == 1;
}

void runEnds(bool ok) { kvutPrintf(ok ? "\n Demo ends succesfully\n" : "\n Error running demo \n"); }

// A typed tolerance: false (the old one kept) after a cancel or an error.
void askTolerance(double& tolerance, bool& set) {
  double value = 0;
  const int r = kvedGetReal("\n\n Input a real number for the tolerance: ", &value);
  if (r == RTNORM) {
    tolerance = value;
    set = true;
  } else if (r == RTCAN || r == RTNONE) {
    kvutPrintf("\n 'Tolerance setting' canceled");
  } else {
    kvutPrintf("\n Error in 'setting tolerance'");
  }
}

void askDisplay() {
  for (;;) {
    int value = 0;
    const int r = kvedGetInt(
        "\n\n ### Input a bitmask (as integer) for display:\n   -- first  bit: display intersection points\n   -- "
        "second bit: display minimal distance points\n   -- third  bit: display boundary minimum points\n      ( so "
        "e.g. 7 = display all ) :: ? ",
        &value);
    if (r == RTCAN || r == RTNONE) {
      kvutPrintf("\n 'Display setting' canceled");
      return;
    }
    if (r != RTNORM) {
      kvutPrintf("\n Error in 'setting display'");
      return;
    }
    if (value >= 0 && value <= 7) {
      g_display = value;
      return;
    }
    kvutPrintf("\n\n ### enter a number between 0 and 7 !!!!\n");
  }
}

// (c:elli_demo)
int c_elli_demo() {
  double tolerance = 0.01;
  bool unused = false;
  for (;;) {
    int choice = 0;
    const int r = kvedGetInt(
        "\n\n\n***************ELLIPSE - DEMO*************\n Input: 0 = End, 1 = Run, 2 = Set tolerance,3 = Display "
        "settings,8 = ITER, 9 = GOLD: ",
        &choice);
    if (r == RTCAN) break;
    if (r != RTNORM) {
      kvutPrintf("\n input error in elli_demo");
      break;
    }
    if (choice == 0) break;
    switch (choice) {
      case 1: runEnds(elliRun(tolerance)); break;
      case 2: askTolerance(tolerance, unused); break;
      case 3: askDisplay(); break;
      case 8: {
        int iter = 0;
        if (kvedGetInt("ITER (int>0)= ", &iter) == RTNORM) mvl_elldist_setiter(iter);
        break;
      }
      case 9: {
        double gold = 0;
        if (kvedGetReal("GOLD-Factor(>=1.)= ", &gold) == RTNORM) mvl_elldist_setgold(gold);
        break;
      }
      default: kvutPrintf("\n 'Unknown input'");
    }
  }
  return mvl_answer_nil();
}

// The tangent (kind 1) or normal (kind 2) points from the POINT onto the ELLIPSE, copied to out
// (room for 4) and printed with their distances from the point. The called routine's result, 0
// after a failure or for another kind.
int mvl_tangnormpraep(const resbuf* ellipse, const resbuf* point, double* tolerance, double (*out)[3], int* count,
                      int kind) {
  const char* failed = "Fehler in mvl_tangnormpraep bei Rueckgabe von mvl_tangentonell!!\n\n";
  mvl_ell_rec rec;
  double p[3] = {0, 0, 0};
  if (!mvl_ellrec_ellipse(&rec, ellipse) || !mvl_pointrec_get(point, p)) {
    kvutPrintf("%s", failed);
    return 0;
  }
  double found[4][3];
  int n = 0, r = 0;
  if (kind == 1) {
    r = mvl_tangentonell(&rec, p, tolerance, found, &n);
    kvutPrintf("\n Number of tangential points: %d\n", n);
  } else if (kind == 2) {
    r = mvl_normalonell(&rec, p, found, &n);
    kvutPrintf("\n Number of normal points: %d\n", n);
  } else {
    kvutPrintf("\n Something went wrong with the choice of the calculation function");
    kvutPrintf("%s", failed);
    return 0;
  }
  if (r == 0) {
    kvutPrintf("%s", failed);
    return 0;
  }
  *count = n > 0 ? n : 0;
  for (int i = 0; i < *count; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = found[i][j];
    kvutPrintf("%d.) (%f , %f),  distance: %f\n", i + 1, found[i][0], found[i][1],
               std::hypot(found[i][0] - p[0], found[i][1] - p[1]));
  }
  return r;
}

// One run of c:tang_demo. 1 when it succeeded.
int tangRun(int kind, double* tolerance) {
  kds_name first, second;
  KvRbChain a, b;
  if (!pickOf({"\nSelect an ellipse: ", "not an ellipse selected\n", "not a normal entity selected \n",
               "User canceled \n"},
              {kArc, kCircle, kEllipse}, nullptr, first, a) ||
      !pickOf({"\nSelect a point: ", "not a point... selected\n", "not a normal entity selected \n",
               "User canceled\n"},
              {kPoint}, nullptr, second, b))
    return 0;
  kvedRedraw(nullptr, 1);
  if (mvl_etype2(a.get()) != kEllipse || mvl_etype2(b.get()) != kPoint) return 0;
  double out[4][3];
  int count = 0;
  return mvl_tangnormpraep(a.get(), b.get(), tolerance, out, &count, kind) != 0;
}

// The kind of c:tang_demo: 0 (with which every run fails) after an input error, 0 or a cancel.
int askKind() {
  for (;;) {
    int kind = 0;
    const int r = kvedGetInt("\n Input: 0 = end, 1 = tangential calculation, 2 = normal calculation", &kind);
    if (r == RTCAN) return 0;
    if (r != RTNORM) {
      kvutPrintf("\n Input error in tang_demo");
      return 0;
    }
    if (kind >= 0 && kind <= 2) return kind;
    kvutPrintf("\nUnknown input!!!\n");
  }
}

// (c:tang_demo)
int c_tang_demo() {
  const int kind = askKind();
  double tolerance = 0;
  bool set = false;
  for (;;) {
    int choice = 0;
    const int r = kvedGetInt(
        "\n\n\n***************TANGENTEN - DEMO*************\n Input: 0 = End, 1 = Run, 2 = Set tolerance (default: "
        "1e-6) ",
        &choice);
    if (r == RTCAN) break;
    if (r != RTNORM) {
      kvutPrintf("\n input error in tang_demo");
      break;
    }
    if (choice == 0) break;
    if (choice == 1)
      runEnds(tangRun(kind, set ? &tolerance : nullptr));
    else if (choice == 2)
      askTolerance(tolerance, set);
    else
      kvutPrintf("\n 'Unknown input'");
  }
  return mvl_answer_nil();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"c:elli_demo", MVL_CMD_LISPFUNC, mvl_guarded<c_elli_demo>},
    {"c:tang_demo", MVL_CMD_LISPFUNC, mvl_guarded<c_tang_demo>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
