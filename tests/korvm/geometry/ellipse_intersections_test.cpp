// Where lines and ellipses, and two ellipses, meet: the result records and their printout, the
// ends and boxes of arcs, the general intersection with touching points, two arcs of one
// ellipse, and the ellipse partners of the intersection dispatchers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/rx/host_output.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/ellipse_arcs.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "tests/support/entity_lists.h"

namespace {

// Exercises the ellipse intersection code from records built in memory up to the dispatchers that
// take entity lists. Most tests run a table of cases: a small builder makes the operands, the call
// fills an array of points and a count, and a helper compares both with values worked out by hand.
// Some calls also hand back a linked chain of result records, which the test has to free after
// each successful call. The switch mvl_ell_newton is a global shared by the whole process, so the
// test that changes it sets it back.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Pts = std::vector<std::array<double, 2>>;

// Without the trailing arguments this is a whole ellipse at the origin. The arc parameters come
// before the centre, so a shifted full ellipse has to spell out 0 and kTwoPi first. All angles are
// in radians.
mvl_ell_rec ell(double a, double b, double start = 0, double end = kTwoPi, double cx = 0, double cy = 0,
                double angle = 0) {
  return mvl_ell_rec{{cx, cy, 0}, angle, a, b, start, end};
}
// The second pair is a direction, not an end point: for a segment the end is base plus direction,
// so (3, 0) with (-2, 0) ends at (1, 0).
mvl_line_rec line(double bx, double by, double dx, double dy, int32_t kind) {
  return mvl_line_rec{{bx, by, 0}, {dx, dy, 0}, kind};
}

// Compares in order, so use it where the sequence of the points is part of the result. z has to be
// exactly 0, without a tolerance.
void expectPoints(const double (*got)[3], int n, const Pts& want, double tol, const char* what) {
  // Stops before the loop when the counts differ, since want would otherwise be read past its end.
  // The assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(n, static_cast<int>(want.size())) << what;
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], tol) << what << " point " << i;
    EXPECT_NEAR(got[i][1], want[i][1], tol) << what << " point " << i;
    EXPECT_EQ(got[i][2], 0) << what;
  }
}

// The points in any order.
void expectPointSet(const double (*got)[3], int n, const Pts& want, double tol, const char* what) {
  // The equal count matters as much as the search below: if the wanted points lie more than twice
  // tol apart, no result can serve two of them, so an extra or doubled point makes the check fail.
  ASSERT_EQ(n, static_cast<int>(want.size())) << what;
  for (const auto& w : want) {
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || (std::fabs(got[i][0] - w[0]) < tol && std::fabs(got[i][1] - w[1]) < tol);
    EXPECT_TRUE(found) << what << ": no point near (" << w[0] << ", " << w[1] << ")";
  }
}

// Flat copy of one chain link that can be written as a literal: {0, 1, 1, 0} is a used
// intersection point at (1, 0), and types 1 and 2 are the inner and the edge point of minimal
// distance.
struct Rec {
  int type;  // by its label
  int used;
  double x, y;
};

std::vector<Rec> records(const mvl_intell_resinfo* chain) {
  std::vector<Rec> out;
  const std::string labels[] = {"intersection point", "inner point of minimal distance",
                                "edge point of minimal distance"};
  for (; chain; chain = chain->next) {
    // Stays -1 for a null or unknown label, which equals no wanted type. The null test in the loop
    // has to come first, because comparing a std::string with a null pointer is undefined.
    int type = -1;
    for (int k = 0; k < 3; ++k)
      if (chain->label && labels[k] == chain->label) type = k;
    out.push_back({type, chain->used, chain->partner[0], chain->partner[1]});
  }
  return out;
}

// The order of the links counts here, also in the cases whose points are compared as a set.
void expectRecords(const mvl_intell_resinfo* chain, const std::vector<Rec>& want, const char* what) {
  const std::vector<Rec> got = records(chain);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << what << " record " << i;
    EXPECT_EQ(got[i].used, want[i].used) << what << " record " << i;
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " record " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " record " << i;
  }
}

using entity_lists::arcList;
using entity_lists::circleList;
using entity_lists::ellipseList;
using entity_lists::lineList;

TEST(EllipseLine, PointsAndResultRecords) {
  constexpr double tau = 1e-6;
  const mvl_ell_rec circle = ell(1, 1);
  // The records carry the point on the line's side: for y = 2 above the unit circle the inner
  // record is (0, 2), not (0, 1). The segment from (2, 1) to (2, 3) misses the nearest spot (2, 0)
  // of its carrier line, so its own end (2, 1) becomes an edge record. The segment from x = 3 ends
  // at 1.0000005, a gap of half of tau, and therefore yields the point (1, 0) and an unused record
  // for that end.
  struct Case {
    const char* what;
    mvl_line_rec l;
    Pts points;
    std::vector<Rec> recs;
  } cases[] = {
      {"the x axis", line(0, 0, 1, 0, MVL_LINE_XLINE), {{1, 0}, {-1, 0}}, {{0, 1, 1, 0}, {0, 1, -1, 0}}},
      {"a tangent: the inner pair repeats it", line(0, 1, 1, 0, MVL_LINE_XLINE), {{0, 1}}, {{0, 1, 0, 1}, {1, 0, 0, 1}}},
      {"a line apart: the inner pair", line(0, 2, 1, 0, MVL_LINE_XLINE), {}, {{1, 0, 0, 2}}},
      {"a segment ending within the tolerance", line(3, 0, -2 + 0.5 * tau, 0, MVL_LINE_SEGMENT), {{1, 0}},
       {{0, 1, 1, 0}, {2, 0, 1 + 0.5 * tau, 0}}},
      {"a segment apart, inner pair off it", line(2, 1, 0, 2, MVL_LINE_SEGMENT), {}, {{2, 0, 2, 1}}},
      {"a ray pointing away", line(2, 0, 1, 0, MVL_LINE_RAY), {}, {{2, 0, 2, 0}}},
      {"a ray through", line(2, 0, -1, 0, MVL_LINE_RAY), {{-1, 0}, {1, 0}}, {{0, 1, -1, 0}, {0, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty chain and an impossible count, so nothing left by the case
    // before can pass for a result.
    mvl_intell_resinfo* head = nullptr;
    double pts[MVL_INTEL_ROOM][3];
    int n = -1;
    ASSERT_EQ(mvl_intel_elll(&circle, &c.l, tau, &head, pts, &n), 1) << c.what;
    // 1e-9 is far below tau, which tells the point (1, 0) on the circle from the segment end at
    // 1.0000005.
    expectPoints(pts, n, c.points, 1e-9, c.what);
    expectRecords(head, c.recs, c.what);
    mvl_intell_freeResInfo(head);
  }

  // An arc: the quarter 0 .. pi/2 and the line y = -0.5 meet nowhere; the pair at the arc's
  // start is the nearest; an arc end touching the line within the tolerance becomes a point.
  const mvl_ell_rec quarter = ell(1, 1, 0, kPi / 2);
  // The second line runs 2.5e-7 below the arc's start (1, 0). It crosses the full circle just
  // outside the quarter, so a point can come only from the tolerance.
  const mvl_line_rec below = line(0, -0.5, 1, 0, MVL_LINE_XLINE), touching = line(0, -tau / 4, 1, 0, MVL_LINE_XLINE);
  mvl_intell_resinfo* head = nullptr;
  double pts[MVL_INTEL_ROOM][3];
  int n = -1;
  ASSERT_EQ(mvl_intel_elll(&quarter, &below, tau, &head, pts, &n), 1);
  EXPECT_EQ(n, 0);
  expectRecords(head, {{2, 0, 1, -0.5}}, "arc above a line");
  mvl_intell_freeResInfo(head);
  // The released chain must not be handed in again, as head still holds its old address.
  head = nullptr;
  ASSERT_EQ(mvl_intel_elll(&quarter, &touching, tau, &head, pts, &n), 1);
  // Compared with tau instead of 1e-9, since the point may be taken from either curve and these
  // lie tau / 4 apart.
  expectPoints(pts, n, {{1, 0}}, tau, "arc end on the line");
  mvl_intell_freeResInfo(head);

  // A segment inside a long arc makes five pairs at the ends of the two curves: the four
  // nearest stand, and the call succeeds.
  const mvl_ell_rec longArc = ell(2.6, 0.95, 1.96, 7.87);
  const mvl_line_rec inside = line(-1.12, 0.25, 1.74, 0, MVL_LINE_SEGMENT);
  head = nullptr;
  ASSERT_EQ(mvl_intel_elll(&longArc, &inside, tau, &head, pts, &n), 1);
  EXPECT_EQ(n, 0);
  const std::vector<Rec> edges = records(head);
  ASSERT_EQ(edges.size(), 4u);
  // Only the number and the type are fixed here, not which four pairs are kept or their order.
  for (const Rec& r : edges) EXPECT_EQ(r.type, 2);
  mvl_intell_freeResInfo(head);
}

TEST(EllipseLine, RecordsPrintAndBadInputFails) {
  const mvl_ell_rec circle = ell(1, 1);
  const mvl_line_rec xAxis = line(0, 0, 1, 0, MVL_LINE_XLINE);
  const double one[3] = {1, 0, 0};
  // A null first argument starts a chain. Given an existing chain, the call further down puts the
  // new record behind it, so this pointer remains the head to print and to free.
  mvl_intell_resinfo* chain = mvl_intell_newresinfo(nullptr, one, MVL_RESINFO_CUT);
  ASSERT_NE(chain, nullptr);
  {
    KvHostOutputCapture out;
    EXPECT_EQ(mvl_intell_ShowResInfo(chain), 1);
    EXPECT_EQ(out.text(), "\nused intersection point: Partner (1.000000,0.000000)\n");
  }
  const double two[3] = {0, 2, 0};
  ASSERT_NE(mvl_intell_newresinfo(chain, two, MVL_RESINFO_INNER), nullptr);
  {
    KvHostOutputCapture out;
    mvl_intell_ShowResInfo(chain);
    // The whole chain is printed again from its head, so the first record shows up in this new
    // capture too.
    EXPECT_EQ(out.text(),
              "\nused intersection point: Partner (1.000000,0.000000)\n"
              "\nunused inner point of minimal distance: Partner (0.000000,2.000000)\n");
  }
  // A failing call releases the chain handed in and leaves the head null.
  mvl_ell_rec flat = circle;
  flat.b = 0;
  mvl_ell_rec nan = circle;
  nan.center[0] = std::nan("");
  const mvl_line_rec still = line(0, 0, 0, 0, MVL_LINE_XLINE);
  // The sevens are markers: a failing call has to leave the array and the count as they were,
  // which the loop checks after each bad input.
  double pts[MVL_INTEL_ROOM][3] = {{7, 7, 7}};
  int n = 7;
  struct Bad {
    const mvl_ell_rec* e;
    const mvl_line_rec* l;
    double (*pts)[3];
  } bad[] = {{&flat, &xAxis, pts}, {&nan, &xAxis, pts}, {&circle, &still, pts}, {&circle, &xAxis, nullptr},
             {nullptr, &xAxis, pts}};
  // The first pass hands in the chain of two records; the call frees it and nulls the head. The
  // later passes therefore start with a null head, which has to stay null.
  for (const Bad& b : bad) {
    EXPECT_EQ(mvl_intel_elll(b.e, b.l, 1e-6, &chain, b.pts, &n), 0);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(pts[0][0], 7);
  }
}

// Start and end are computed even where they coincide: a full circle gives (1, 0) twice, and an
// arc from 7 to 7 gives one spot twice. The kind tells these two apart. For the arc across zero
// with centre (1, 1), the start is (1 + cos(-pi/2), 1 + sin(-pi/2)) = (1, 0).
TEST(EllipseArcs, EndPointsAndParameters) {
  struct Case {
    const char* what;
    mvl_ell_rec e;
    int kind;
    Pts points;
  } cases[] = {
      {"full circle", ell(1, 1), MVL_ELLARC_FULL, {{1, 0}, {1, 0}}},
      {"quarter of a = 2, b = 1", ell(2, 1, 0, kPi / 2), MVL_ELLARC_ARC, {{2, 0}, {0, 1}}},
      {"a single point", ell(1, 1, 7, 7), MVL_ELLARC_POINT, {{std::cos(7 - kTwoPi), std::sin(7 - kTwoPi)}, {std::cos(7.0), std::sin(7.0)}}},
      {"an arc across zero", ell(1, 1, -kPi / 2, kPi / 2, 1, 1), MVL_ELLARC_ARC, {{1, 0}, {1, 2}}},
  };
  for (const Case& c : cases) {
    double s[3], e[3];
    int kind = -1;
    ASSERT_EQ(mvl_getellstartendpoints(&c.e, s, e, &kind), 1) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
    // Both ends go into one array so that expectPoints also checks which is the start and which
    // the end.
    const double got[2][3] = {{s[0], s[1], s[2]}, {e[0], e[1], e[2]}};
    expectPoints(got, 2, c.points, 1e-12, c.what);
  }

  // Turns two points back into parameters on the ellipse a = 2, b = 1. The end has to come after
  // the start, so (2, 0) as the end reads 2 pi and not 0, and equal points mean the full ellipse.
  // The centre has no direction, so that call fails and the old range 0.25 to 0.5 stands.
  struct SetCase {
    const char* what;
    std::array<double, 3> from, to;
    int result;
    double start, end;
  } sets[] = {
      {"from (0, 1) to (2, 0)", {0, 1, 0}, {2, 0, 0}, 1, kPi / 2, kTwoPi},
      {"the same point twice", {0, 1, 0}, {0, 1, 0}, 1, 0, kTwoPi},
      {"from the lower vertex", {0, -1, 0}, {2, 0, 0}, 1, 3 * kPi / 2, kTwoPi},
      {"a point at the centre", {0, 0, 0}, {2, 0, 0}, 0, 0.25, 0.5},
  };
  for (const SetCase& c : sets) {
    mvl_ell_rec e = ell(2, 1, 0.25, 0.5);
    EXPECT_EQ(mvl_setellstartendpar(&e, c.from.data(), c.to.data()), c.result) << c.what;
    EXPECT_NEAR(e.start, c.start, 1e-12) << c.what;
    EXPECT_NEAR(e.end, c.end, 1e-12) << c.what;
  }
  mvl_ell_rec flat = ell(2, 0);
  double p[3];
  int kind;
  EXPECT_EQ(mvl_getellstartendpoints(&flat, p, p, &kind), 0);
}

TEST(EllipseArcs, BoxesAndPreTest) {
  // Half extent of the turned ellipse: sqrt(a² cos² + b² sin²) at 45 degrees is sqrt(4 · 0.5 + 1 ·
  // 0.5) = sqrt(2.5), the same in x and y.
  const double r = std::sqrt(2.5);
  // An arc's box needs more than its two ends. From -pi/4 to pi/4 both ends have x = 0.707, yet
  // the right side is 1, reached at parameter 0 inside the arc. The lower half around (3, 4)
  // reaches down to y = 3 but ends at y = 4.
  struct Case {
    const char* what;
    mvl_ell_rec e;
    double lo[2], hi[2];
  } cases[] = {
      {"full unit circle", ell(1, 1), {-1, -1}, {1, 1}},
      {"quarter arc", ell(1, 1, 0, kPi / 2), {0, 0}, {1, 1}},
      {"a = 2, b = 1 at 45 degrees", ell(2, 1, 0, kTwoPi, 0, 0, kPi / 4), {-r, -r}, {r, r}},
      {"lower half, centre (3, 4)", ell(2, 1, kPi, kTwoPi, 3, 4), {1, 3}, {5, 4}},
      {"arc across zero", ell(1, 1, -kPi / 4, kPi / 4), {std::sqrt(0.5), -std::sqrt(0.5)}, {1, std::sqrt(0.5)}},
  };
  for (const Case& c : cases) {
    double lo[2], hi[2];
    ASSERT_EQ(mvl_ellarc_box(&c.e, lo, hi), 1) << c.what;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(lo[k], c.lo[k], 1e-12) << c.what;
      EXPECT_NEAR(hi[k], c.hi[k], 1e-12) << c.what;
    }
  }

  // An answer of 0 rules a pair out. Overlapping boxes are not enough for a 1: a curve lying
  // wholly inside the other gives 0, in either order. Circles that just touch must still get 1, or
  // their common point would be lost.
  struct Pre {
    const char* what;
    mvl_ell_rec a, b;
    int result;
  } pre[] = {
      {"small circle inside a large one", ell(1, 1, 0, kTwoPi, 0.5, 0), ell(5, 5), 0},
      {"the large one first", ell(5, 5), ell(1, 1, 0, kTwoPi, 0.5, 0), 0},
      {"circle inside a concentric ellipse", ell(1, 1), ell(4, 2), 0},
      {"tangent circles", ell(1, 1), ell(1, 1, 0, kTwoPi, 2, 0), 1},
      {"boxes apart", ell(1, 1), ell(1, 1, 0, kTwoPi, 3, 0), 0},
      {"crossing", ell(2, 1), ell(2, 1, 0, kTwoPi, 0, 0, kPi / 2), 1},
  };
  for (const Pre& c : pre) EXPECT_EQ(mvl_ellarc_boxtest(&c.a, &c.b, 1e-6), c.result) << c.what;

  // The result tells how the boxes lie: 0 apart, 1 overlapping, 2 the first inside the second, 3
  // the second inside the first; equal boxes count as 1. The fourth box begins at x = 2.5, 0.5
  // away from the first, so a tolerance of 0.6 turns the 0 into a 1.
  const double lo1[2] = {0, 0}, hi1[2] = {2, 2}, lo2[2] = {1, 1}, hi2[2] = {3, 3}, lo3[2] = {0.5, 0.5},
               hi3[2] = {1, 1}, lo4[2] = {2.5, 0}, hi4[2] = {3, 1};
  double omin[2], omax[2];
  EXPECT_EQ(mvl_box_overlap(lo1, hi1, lo2, hi2, omin, omax, 1e-9), 1);
  EXPECT_EQ(omin[0], 1);
  EXPECT_EQ(omax[1], 2);
  EXPECT_EQ(mvl_box_overlap(lo3, hi3, lo1, hi1, omin, omax, 1e-9), 2);
  EXPECT_EQ(mvl_box_overlap(lo1, hi1, lo3, hi3, omin, omax, 1e-9), 3);
  EXPECT_EQ(mvl_box_overlap(lo1, hi1, lo1, hi1, omin, omax, 1e-9), 1);
  EXPECT_EQ(mvl_box_overlap(lo1, hi1, lo4, hi4, omin, omax, 1e-9), 0);
  EXPECT_EQ(mvl_box_overlap(lo1, hi1, lo4, hi4, omin, omax, 0.6), 1);
  const double centre[2] = {0.75, 0.75};
  // The disc sits at the middle of the box, whose corners are sqrt(0.25² + 0.25²) = 0.3536 away,
  // so a radius of 0.36 covers them and 0.35 does not.
  EXPECT_EQ(mvl_box_indisc(lo3, hi3, centre, 0.36, 0), 1);
  EXPECT_EQ(mvl_box_indisc(lo3, hi3, centre, 0.35, 0), 0);
}

TEST(EllipseGeneral, CrossingsTouchingAndEndPoints) {
  constexpr double tau = 1e-6;
  // Unit circles with centres 1 apart meet at x = 0.5, where y² = 1 - 0.25.
  const double h = std::sqrt(0.75);
  // Touching points must come out once, not as a close pair. The circle of radius 0.4 is smaller
  // than the ellipse's radius of curvature at (2, 0), b² / a = 0.5, so it touches there and
  // nowhere else. The arc from 135 to 225 degrees belongs to a circle whose crossings lie at ±60
  // degrees, so both are dropped. The crossed ellipses meet where |x| = |y|, which gives 1.25 x² =
  // 1 and x² = 0.8.
  struct Case {
    const char* what;
    mvl_ell_rec a, b;
    Pts points;
  } cases[] = {
      {"two unit circles", ell(1, 1), ell(1, 1, 0, kTwoPi, 1, 0), {{0.5, -h}, {0.5, h}}},
      {"ellipses touching from outside", ell(2, 1), ell(2, 1, 0, kTwoPi, 0, 2), {{0, 1}}},
      {"a circle touching an ellipse from inside", ell(2, 1), ell(0.4, 0.4, 0, kTwoPi, 1.6, 0), {{2, 0}}},
      {"ellipses touching twice from inside", ell(2, 1), ell(2, 0.5), {{2, 0}, {-2, 0}}},
      {"an arc ending on the other curve", ell(1, 1, kPi / 2, kPi), ell(1, 1, 0, kTwoPi, 0, 2), {{0, 1}}},
      {"disjoint", ell(1, 1), ell(1, 1, 0, kTwoPi, 5, 0), {}},
      {"quartic points off the arc", ell(1, 1, 3 * kPi / 4, 5 * kPi / 4), ell(1, 1, 0, kTwoPi, 1, 0), {}},
      {"crossing ellipses", ell(2, 1), ell(2, 1, 0, kTwoPi, 0, 0, kPi / 2),
       {{std::sqrt(0.8), std::sqrt(0.8)}, {-std::sqrt(0.8), std::sqrt(0.8)}, {-std::sqrt(0.8), -std::sqrt(0.8)},
        {std::sqrt(0.8), -std::sqrt(0.8)}}},
  };
  // Both settings of the switch have to give the same points within 1e-6, the touching cases
  // included.
  for (int newton : {1, 0}) {
    mvl_ell_newton = newton;
    for (const Case& c : cases) {
      double pts[MVL_ELLINT_ROOM][3];
      int n = -1;
      ASSERT_EQ(mvl_ellrec_complint(&c.a, &c.b, pts, &n, tau), 1) << c.what;
      expectPointSet(pts, n, c.points, 1e-6, c.what);
    }
  }
  // Tests that run later in the same process would otherwise work with the switch at 0.
  mvl_ell_newton = 1;

  // Bad input answers 0 and writes nothing.
  const mvl_ell_rec good = ell(1, 1), zero = ell(0, 1), inf = ell(1, INFINITY);
  double pts[MVL_ELLINT_ROOM][3] = {{7, 7, 7}};
  int n = 7;
  EXPECT_EQ(mvl_ellrec_complint(&good, &zero, pts, &n, tau), 0);
  EXPECT_EQ(mvl_ellrec_complint(&inf, &good, pts, &n, tau), 0);
  EXPECT_EQ(mvl_ellrec_complint(&good, &good, nullptr, &n, tau), 0);
  EXPECT_EQ(mvl_ellrec_complint(&good, &good, pts, &n, std::nan("")), 0);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(pts[0][0], 7);
}

TEST(EllipseTwoRecords, TwoArcsOfOneEllipse) {
  constexpr double tau = 1e-6;
  // Arcs of one ellipse share a stretch, and its two ends stand for it: 0 .. pi and pi/2 .. 3 pi/2
  // share pi/2 .. pi, hence (0, 1) and (-1, 0). Two full ellipses have no such ends and give
  // nothing. With the axis turned by pi, the parameters pi .. 3 pi/2 describe the same quarter as
  // 0 .. pi/2 unturned, so raw parameters of the two records cannot be compared directly.
  struct Case {
    const char* what;
    mvl_ell_rec a, b;
    Pts points;
    std::vector<Rec> recs;
  } cases[] = {
      {"overlapping halves", ell(1, 1, 0, kPi), ell(1, 1, kPi / 2, 3 * kPi / 2), {{0, 1}, {-1, 0}},
       {{0, 1, 0, 1}, {0, 1, -1, 0}, {2, 0, 0, -1}}},
      {"one full ellipse twice", ell(2, 1), ell(2, 1), {}, {}},
      {"disjoint quarters", ell(1, 1, 0, kPi / 2), ell(1, 1, kPi, 3 * kPi / 2), {}, {{2, 0, 0, -1}, {2, 0, 0, 1}}},
      {"the axis turned half a turn", ell(2, 1, 0, kPi / 2, 0, 0, 0), ell(2, 1, kPi, 3 * kPi / 2, 0, 0, kPi),
       {{2, 0}, {0, 1}}, {{0, 1, 2, 0}, {0, 1, 0, 1}}},
      {"an arc inside a full ellipse", ell(2, 1), ell(2, 1, 0, kPi / 2), {{2, 0}, {0, 1}},
       {{0, 1, 2, 0}, {0, 1, 0, 1}}},
      {"arcs meeting end to start", ell(1, 1, 0, kPi / 2), ell(1, 1, kPi / 2, kPi), {{0, 1}},
       {{0, 1, 0, 1}}},
  };
  for (const Case& c : cases) {
    mvl_intell_resinfo* head = nullptr;
    double pts[MVL_ELLINT_ROOM][3];
    int n = -1;
    ASSERT_EQ(mvl_intellaella_struct(&c.a, &c.b, tau, &head, pts, &n), 1) << c.what;
    // The sequence of the points is part of the result here, unlike in the general intersection.
    expectPoints(pts, n, c.points, 1e-9, c.what);
    expectRecords(head, c.recs, c.what);
    mvl_intell_freeResInfo(head);
  }

  // Other pairs go to the general intersection, without records; a bad record fails, the chain
  // released.
  mvl_intell_resinfo* head = nullptr;
  double pts[MVL_ELLINT_ROOM][3];
  int n = -1;
  const mvl_ell_rec c1 = ell(1, 1), c2 = ell(1, 1, 0, kTwoPi, 1, 0), flat = ell(1, 0);
  ASSERT_EQ(mvl_intellaella_struct(&c1, &c2, tau, &head, pts, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(head, nullptr);
  const double p[3] = {0, 0, 0};
  // Gives the failing call a real chain, so that the null head afterwards shows it was taken over.
  head = mvl_intell_newresinfo(nullptr, p, MVL_RESINFO_CUT);
  EXPECT_EQ(mvl_intellaella_struct(&c1, &flat, tau, &head, pts, &n), 0);
  EXPECT_EQ(head, nullptr);
}

TEST(EllipseTwoRecords, EntityListsAndDispatchers) {
  const double h = std::sqrt(0.75);
  // The second ellipse has its axis pointing up, but with ratio 1 it is still a unit circle, so
  // the crossings stay at (0.5, ±h). These lists have to outlive the table below, whose calls keep
  // only raw pointers to them.
  KvRbChain unitA = ellipseList(0, 0, 1, 0, 1), unitB = ellipseList(1, 0, 0, 1, 1);
  KvRbChain big = ellipseList(0, 0, 4, 0, 0.5), small = circleList(0, 0, 1);
  KvRbChain xAxisSeg = lineList("LINE", -5, 0, 5, 0), ray = lineList("RAY", 0, 0, 1, 0);
  KvRbChain circle = circleList(1, 0, 1), arc = arcList(1, 0, 1, kPi / 2, 3 * kPi / 2);
  double out[4][3];
  using Call = std::function<int(double (*)[3])>;
  // Brings dispatchers with the same parameters into one callable that waits only for the output
  // array; mvl_intent takes no flags and gets its own wrapper.
  auto flagged = [](auto f, const resbuf* a, const resbuf* b, int32_t flags) -> Call {
    return [=](double (*o)[3]) { return f(a, b, o, flags); };
  };
  auto intent = [](const resbuf* a, const resbuf* b) -> Call {
    return [=](double (*o)[3]) { return mvl_intent(a, b, o); };
  };
  const int32_t K = MVL_INT_KINDS;
  // Without MVL_INT_KINDS even a crossing pair gives no points. The extra flags name the kind of
  // the first (A) or second (B) operand. The arc is the left half of the circle around (1, 0);
  // seen from there the crossings lie at 120 and 240 degrees, so it keeps both. The ray starts at
  // the centre and keeps (4, 0) alone.
  const struct Case {
    const char* what;
    Call call;
    Pts points;
  } cases[] = {
      {"mvl_intee: two unit circles", flagged(mvl_intee, unitA.get(), unitB.get(), K), {{0.5, -h}, {0.5, h}}},
      {"mvl_intee without the kinds", flagged(mvl_intee, unitA.get(), unitB.get(), 0), {}},
      {"mvl_intea: circle inside a concentric ellipse", flagged(mvl_intea, big.get(), small.get(), K | MVL_INT_B_CIRCLE), {}},
      {"mvl_intea: a circle", flagged(mvl_intea, unitA.get(), circle.get(), K | MVL_INT_B_CIRCLE), {{0.5, -h}, {0.5, h}}},
      {"mvl_intea: an arc", flagged(mvl_intea, unitA.get(), arc.get(), K), {{0.5, h}, {0.5, -h}}},
      {"mvl_intell: a segment", flagged(mvl_intell, big.get(), xAxisSeg.get(), K | MVL_INT_B_LINE), {{4, 0}, {-4, 0}}},
      {"mvl_intell: a ray", flagged(mvl_intell, big.get(), ray.get(), K | MVL_INT_B_RAY), {{4, 0}}},
      {"mvl_intex: ellipse, circle", flagged(mvl_intex, unitA.get(), circle.get(), K), {{0.5, -h}, {0.5, h}}},
      {"mvl_intlx: line, ellipse", flagged(mvl_intlx, xAxisSeg.get(), big.get(), K | MVL_INT_A_LINE), {{4, 0}, {-4, 0}}},
      {"mvl_intax: circle, ellipse", flagged(mvl_intax, circle.get(), unitA.get(), K | MVL_INT_A_CIRCLE), {{0.5, -h}, {0.5, h}}},
      {"mvl_intent: ellipse, line", intent(big.get(), xAxisSeg.get()), {{4, 0}, {-4, 0}}},
      {"mvl_intent: line, ellipse", intent(xAxisSeg.get(), big.get()), {{4, 0}, {-4, 0}}},
      {"mvl_intent: ray, ellipse", intent(ray.get(), big.get()), {{4, 0}}},
      {"mvl_intent: circle, ellipse", intent(circle.get(), unitA.get()), {{0.5, -h}, {0.5, h}}},
      {"mvl_intent: arc, ellipse", intent(arc.get(), unitA.get()), {{0.5, h}, {0.5, -h}}},
      {"mvl_intent: ellipse, arc", intent(unitA.get(), arc.get()), {{0.5, h}, {0.5, -h}}},
      {"mvl_intent: ellipse, ellipse", intent(unitA.get(), unitB.get()), {{0.5, -h}, {0.5, h}}},
  };
  // The return value is the number of points. Passing out twice in one call is fine: the helper
  // gets just its address and reads the points after the inner call has filled them.
  for (const Case& c : cases) expectPointSet(out, c.call(out), c.points, 1e-9, c.what);

  // Bad input: a zero axis, a null list or array.
  KvRbChain zero = ellipseList(0, 0, 0, 0, 1);
  // Bad input gives 0, the same answer as a pair that does not meet.
  EXPECT_EQ(mvl_intee(zero.get(), unitB.get(), out, MVL_INT_KINDS), 0);
  EXPECT_EQ(mvl_intee(unitA.get(), nullptr, out, MVL_INT_KINDS), 0);
  EXPECT_EQ(mvl_intell(unitA.get(), xAxisSeg.get(), nullptr, MVL_INT_KINDS), 0);
  EXPECT_EQ(mvl_intea(unitA.get(), arc.get(), out, 0), 0);
}

}  // namespace
