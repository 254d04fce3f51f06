// Distance extrema and touching points of two ellipses, tangents from a point and touching lines,
// and the entity-list exports of the ellipse intersections.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/rx/host_output.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/ellipse_distance.h"
#include "korvm/geometry/ellipse_exports.h"
#include "korvm/geometry/ellipse_tangents.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "mavren/mvl_heap.h"
#include "tests/support/entity_lists.h"

namespace {

// Checks the ellipse services against results that can be worked out by hand: closest pairs of two
// ellipses, touching points, tangents from a point, touching lines, and the exports that take
// entity lists. Most tests run a table of cases through one function and compare its status, its
// count and then its points. The distance functions hand out heap arrays that the caller must
// release with mvl_free, while the others fill arrays of the caller's. A status of success with a
// count of 0 is a regular answer, distinct from a refusal.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Pts = std::vector<std::array<double, 2>>;

// Builds a record whose point at parameter t is (a cos t, b sin t), turned by angle and moved to
// the centre. The defaults give a full ellipse about the origin; start and end are such
// parameters, not directions, unless a equals b.
mvl_ell_rec ell(double a, double b, double cx = 0, double cy = 0, double angle = 0, double start = 0,
                double end = kTwoPi) {
  return mvl_ell_rec{{cx, cy, 0}, angle, a, b, start, end};
}

// Owns the two arrays handed out by mvl_elldist and releases them when it goes out of scope. A
// second successful call into the same object would overwrite the pointers and lose the first
// arrays, so the table loops make a new one for each case.
struct Pairs {
  int ok = -1, n = -1;
  double (*p)[3] = nullptr;
  double (*q)[3] = nullptr;
  ~Pairs() {
    mvl_free(p);
    mvl_free(q);
  }
  double dist(int i) const { return std::hypot(q[i][0] - p[i][0], q[i][1] - p[i][1]); }
};

void expectPoint(const double* got, double x, double y, double tol, const char* what) {
  EXPECT_NEAR(got[0], x, tol) << what;
  EXPECT_NEAR(got[1], y, tol) << what;
  // Compared exactly, without the tolerance: the results have to lie in the plane z = 0.
  EXPECT_EQ(got[2], 0) << what;
}

TEST(EllipseDistance, CirclesInClosedForm) {
  // With centres 5 apart and radii 1 and 2 the gap is 2, from (1, 0) to (3, 0). For the circle
  // inside another, the closest place lies away from the larger centre: 3 - 0.5 - 1 = 1.5, from
  // (-1, 0) to (-2.5, 0). Concentric circles have no single closest pair and expect none. The
  // touching row overlaps by 1e-12, which the tolerance of 1e-9 still counts as contact.
  struct Case {
    const char* what;
    mvl_ell_rec a, b;
    int n;
    Pts pair;  // the point on the first, its partner
  } cases[] = {
      {"apart", ell(1, 1), ell(2, 2, 5, 0), 1, {{1, 0}, {3, 0}}},
      {"concentric", ell(1, 1), ell(2, 2), 0, {}},
      {"crossing", ell(1, 1), ell(1, 1, 1, 0), 0, {}},
      {"one inside the other", ell(1, 1), ell(3, 3, 0.5, 0), 1, {{-1, 0}, {-2.5, 0}}},
      {"touching from outside within the tolerance", ell(1, 1), ell(1, 1, 2 - 1e-12, 0), 1, {{1, 0}, {1, 0}}},
      {"apart, the direction off the first arc", ell(1, 1, 0, 0, 0, kPi / 2, kPi), ell(2, 2, 5, 0), 0, {}},
      {"apart, the direction on both arcs",
       ell(1, 1, 0, 0, 0, -0.5, 0.5),
       ell(2, 2, 5, 0, 0, 2, 4),
       1,
       {{1, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    Pairs r;
    r.ok = mvl_elldist(&c.a, &c.b, &r.p, &r.q, &r.n, MVL_ELLDIST_BOTH, 1e-9);
    ASSERT_EQ(r.ok, 1) << c.what;
    ASSERT_EQ(r.n, c.n) << c.what;
    // Without a pair no array is handed out, so there is nothing to index below.
    if (c.n == 0) {
      EXPECT_EQ(r.p, nullptr) << c.what;
      continue;
    }
    expectPoint(r.p[0], c.pair[0][0], c.pair[0][1], 1e-9, c.what);
    expectPoint(r.q[0], c.pair[1][0], c.pair[1][1], 1e-9, c.what);
  }
}

TEST(EllipseDistance, EllipsesByModeAgainstClosedForms) {
  // The least distances come from the axes: 5 - 1 - 1.5 = 2.5 for the ellipses apart, 5 - 0.02 - 1
  // = 3.98 for the thin one. The nested row names no pair, because the gap of 0.5 occurs at both
  // ends of the minor axis and either may come first.
  struct Case {
    const char* what;
    mvl_ell_rec a, b;
    int mode;
    double least;  // the least distance, -1 for no pair
    Pts pair;
  } cases[] = {
      // Apart along Y: the closest points are the vertices facing each other.
      {"apart, both normals", ell(2, 1), ell(3, 1.5, 0, 5), MVL_ELLDIST_BOTH, 2.5, {{0, 1}, {0, 3.5}}},
      {"apart, opposite normals", ell(2, 1), ell(3, 1.5, 0, 5), MVL_ELLDIST_OPPOSITE, 2.5, {{0, 1}, {0, 3.5}}},
      // Nested, sharing the centre and axes: the ends of the minor axes, 0.5 apart.
      {"nested, same normals", ell(2, 1), ell(3, 1.5), MVL_ELLDIST_SAME, 0.5, {}},
      {"nested, opposite normals only: none", ell(2, 1), ell(3, 1.5), MVL_ELLDIST_OPPOSITE, -1, {}},
      // A thin ellipse (b/a below 0.01) under a round one.
      {"a thin ellipse", ell(3, 0.02), ell(2, 1, 0, 5), MVL_ELLDIST_BOTH, 3.98, {{0, 0.02}, {0, 4}}},
      {"turned", ell(2, 1, 0, 0, kPi / 2), ell(2, 1, 5, 0, kPi / 2), MVL_ELLDIST_BOTH, 3, {{1, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    Pairs r;
    r.ok = mvl_elldist(&c.a, &c.b, &r.p, &r.q, &r.n, c.mode, 1e-9);
    // Finding no pair in the requested mode is still a success; only the count tells it apart.
    ASSERT_EQ(r.ok, 1) << c.what;
    if (c.least < 0) {
      EXPECT_EQ(r.n, 0) << c.what;
      continue;
    }
    ASSERT_GE(r.n, 1) << c.what;
    ASSERT_LE(r.n, MVL_ELLDIST_MAXPAIRS) << c.what;
    EXPECT_NEAR(r.dist(0), c.least, 1e-9) << c.what;
    // The pairs come in order of growing distance, which is what makes pair 0 the least one above.
    for (int i = 1; i < r.n; ++i) EXPECT_LE(r.dist(i - 1), r.dist(i)) << c.what << ": sorted";
    if (!c.pair.empty()) {
      // The points get a wider tolerance than the distance: near a minimum the distance changes
      // only with the square of a shift along the curves, so it is known more precisely than the
      // place.
      expectPoint(r.p[0], c.pair[0][0], c.pair[0][1], 1e-7, c.what);
      expectPoint(r.q[0], c.pair[1][0], c.pair[1][1], 1e-7, c.what);
    }
  }
}

TEST(EllipseDistance, BadInputAnswersZeroAndHandsOutNothing) {
  // One record has a semi-axis of 0 and one a semi-axis that is not a number; each is paired with
  // a good one, on either side.
  const mvl_ell_rec good = ell(2, 1), flat = ell(2, 0), nan = ell(NAN, 1);
  // One object can serve all these calls because each of them is refused and hands out no array.
  Pairs r;
  EXPECT_EQ(mvl_elldist(&good, &flat, &r.p, &r.q, &r.n, MVL_ELLDIST_BOTH, 1e-9), 0);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.p, nullptr);
  EXPECT_EQ(mvl_elldist(&nan, &good, &r.p, &r.q, &r.n, MVL_ELLDIST_BOTH, 1e-9), 0);
  // Both records are good here, so the refusal comes from the mode 3.
  EXPECT_EQ(mvl_elldist(&good, &good, &r.p, &r.q, &r.n, 3, 1e-9), 0);
  EXPECT_EQ(mvl_elldist(nullptr, &good, &r.p, &r.q, &r.n, MVL_ELLDIST_BOTH, 1e-9), 0);
  EXPECT_EQ(mvl_elldist(&good, &good, &r.p, &r.q, nullptr, MVL_ELLDIST_BOTH, 1e-9), 0);
  double pts[MVL_ELLTANG_ROOM][3];
  int n = -1;
  EXPECT_EQ(mvl_ellipsestangential(&good, &flat, pts, &n, 1e-6), 0);
  // The count was -1 before the call, so a refusal writes 0 into it.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(mvl_ellipsestangential(&good, &good, nullptr, &n, 1e-6), 0);
}

TEST(EllipseDistance, ExpansionFactorAndStallCountKeepTheirValues) {
  // The two settings persist between calls, so their values are read first and put back at the end
  // for the tests that follow.
  const double gold = mvl_elldist_gold();
  const int iter = mvl_elldist_iter();
  EXPECT_EQ(mvl_elldist_setgold(0.5), 0);
  EXPECT_EQ(mvl_elldist_setiter(0), 0);
  // A rejected value leaves the earlier setting in place.
  EXPECT_EQ(mvl_elldist_gold(), gold);
  ASSERT_EQ(mvl_elldist_setgold(2.0), 1);
  ASSERT_EQ(mvl_elldist_setiter(30), 1);
  const mvl_ell_rec a = ell(2, 1), b = ell(3, 1.5, 0, 5);
  Pairs r;
  ASSERT_EQ(mvl_elldist(&a, &b, &r.p, &r.q, &r.n, MVL_ELLDIST_BOTH, 1e-9), 1);
  // Read again after a distance run, to show that the search does not alter the settings it works
  // with.
  EXPECT_EQ(mvl_elldist_gold(), 2.0);
  EXPECT_EQ(mvl_elldist_iter(), 30);
  ASSERT_GE(r.n, 1);
  EXPECT_NEAR(r.dist(0), 2.5, 1e-9);
  mvl_elldist_setgold(gold);
  mvl_elldist_setiter(iter);
}

TEST(EllipseTangency, TouchingPoints) {
  // Success with no points covers both curves that coincide, which have no single touching point,
  // and curves that do not touch. Only the arc of no span answers -1. A half turn maps an ellipse
  // onto itself, so the first row compares equal curves. In the inside row the larger ellipse
  // reaches 1 - 3 = -2, the smaller one's left end.
  struct Case {
    const char* what;
    mvl_ell_rec a, b;
    int result;
    Pts points;
  } cases[] = {
      {"a copy of itself", ell(2, 1, 1, 1, 0.3), ell(2, 1, 1, 1, 0.3 + kPi), 1, {}},
      {"two circles about one centre", ell(1, 1), ell(1, 1, 1e-9, 0), 1, {}},
      {"touching from outside", ell(2, 1), ell(2, 1, 0, 2), 1, {{0, 1}}},
      {"moved apart by more than the tolerance", ell(2, 1), ell(2, 1, 0, 2.01), 1, {}},
      {"touching from inside", ell(2, 1), ell(3, 1.5, 1, 0), 1, {{-2, 0}}},
      // The minor semi-axis the larger: the same curve as a = 2, b = 1 turned a quarter.
      {"a record with the axes exchanged", ell(1, 2), ell(1, 1, 0, 3), 1, {{0, 2}}},
      {"an arc of no span", ell(2, 1, 0, 0, 0, 1, 1), ell(2, 1, 0, 2), -1, {}},
      {"an arc away from the touching point", ell(2, 1, 0, 0, 0, kPi, 1.9 * kPi), ell(2, 1, 0, 2), 1, {}},
  };
  for (const Case& c : cases) {
    double pts[MVL_ELLTANG_ROOM][3];
    int n = -1;
    ASSERT_EQ(mvl_ellipsestangential(&c.a, &c.b, pts, &n, 1e-6), c.result) << c.what;
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.what;
    for (int i = 0; i < n; ++i) expectPoint(pts[i], c.points[i][0], c.points[i][1], 1e-6, c.what);
  }
}

TEST(EllipseTangents, FromAPoint) {
  // The points are compared by index, so their order is part of the expectation. From (2, 0) the
  // unit circle is touched where the cosine is 1/2, the lower point first. In the turned row local
  // (x, y) becomes (1 - y, 1 + x), so the lower local point comes out on the right, at x = 1 +
  // 0.745.
  struct Case {
    const char* what;
    mvl_ell_rec e;
    std::array<double, 2> from;
    Pts points;
  } cases[] = {
      {"from outside, in the construction's order", ell(1, 1), {2, 0}, {{0.5, -0.866025403784}, {0.5, 0.866025403784}}},
      {"on the curve within the tolerance", ell(1, 1), {1 + 0.5e-6, 0}, {{1 + 0.5e-6, 0}}},
      {"inside", ell(1, 1), {0.5, 0}, {}},
      {"from outside, one on the arc", ell(1, 1, 0, 0, 0, 0, kPi), {2, 0}, {{0.5, 0.866025403784}}},
      // Along the major axis, 3 from the centre: locally (4/3, -+sqrt(5)/3).
      {"turned and moved",
       ell(2, 1, 1, 1, kPi / 2),
       {1, 4},
       {{1 + 0.745355992500, 1 + 4.0 / 3}, {1 - 0.745355992500, 1 + 4.0 / 3}}},
  };
  for (const Case& c : cases) {
    const double p[3] = {c.from[0], c.from[1], 0};
    // Passed in negative and expected back as 1e-6: the function replaces the caller's value by
    // its absolute one. It is therefore set anew for each case.
    double tol = -1e-6, pts[MVL_TANGENT_ROOM][3];
    int n = -1;
    ASSERT_EQ(mvl_tangentonell(&c.e, p, &tol, pts, &n), 1) << c.what;
    EXPECT_EQ(tol, 1e-6) << c.what;
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.what;
    for (int i = 0; i < n; ++i) expectPoint(pts[i], c.points[i][0], c.points[i][1], 1e-9, c.what);
  }
  const mvl_ell_rec circle = ell(1, 1);
  const double p[3] = {2, 0, 0};
  double pts[MVL_TANGENT_ROOM][3];
  int n;
  EXPECT_EQ(mvl_tangentonell(nullptr, p, nullptr, pts, &n), 0);
  EXPECT_EQ(mvl_tangentonell(&circle, p, nullptr, pts, nullptr), 0);
  const mvl_ell_rec flat = ell(1, 0);
  EXPECT_EQ(mvl_tangentonell(&flat, p, nullptr, pts, &n), 0);
}

TEST(EllipseTangents, TouchingLines) {
  const mvl_ell_rec e = ell(2, 1);
  // A line record is a point, a direction and a kind. For a segment the direction also gives the
  // length: from (-1, 1) with (2, 0) it ends at (1, 1) and covers (0, 1), but from (-3, 1) it ends
  // at (-1, 1), short of it. In the last row the slope -0.001 puts the contact at cos t = -0.002,
  // so x = 2 * -0.002 = -0.004.
  struct Case {
    const char* what;
    mvl_ell_rec e;
    mvl_line_rec l;
    Pts points;
  } cases[] = {
      {"y = 1", e, {{-5, 1, 0}, {1, 0, 0}, MVL_LINE_XLINE}, {{0, 1}}},
      {"y = -1", e, {{-5, -1, 0}, {1, 0, 0}, MVL_LINE_XLINE}, {{0, -1}}},
      {"y = 1.5", e, {{-5, 1.5, 0}, {1, 0, 0}, MVL_LINE_XLINE}, {}},
      {"x = 2", e, {{2, -3, 0}, {0, 1, 0}, MVL_LINE_XLINE}, {{2, 0}}},
      {"a ray with its foot behind", e, {{1, 1, 0}, {1, 0, 0}, MVL_LINE_RAY}, {}},
      {"a ray with its foot ahead", e, {{-1, 1, 0}, {1, 0, 0}, MVL_LINE_RAY}, {{0, 1}}},
      {"a segment over the point", e, {{-1, 1, 0}, {2, 0, 0}, MVL_LINE_SEGMENT}, {{0, 1}}},
      {"a segment short of it", e, {{-3, 1, 0}, {2, 0, 0}, MVL_LINE_SEGMENT}, {}},
      {"an arc without the point", ell(2, 1, 0, 0, 0, kPi, 1.9 * kPi), {{-5, 1, 0}, {1, 0, 0}, MVL_LINE_XLINE}, {}},
      // The touching point's parameter comes as three quarters of a turn; the arc, stored from -3/4
      // pi, has it a turn earlier.
      {"an arc past pi",
       ell(2, 1, 0, 0, 0, -0.75 * kPi, -0.25 * kPi),
       {{0, -1, 0}, {1, -1e-3, 0}, MVL_LINE_XLINE},
       {{-0.004, -1}}},
  };
  for (const Case& c : cases) {
    double pt[3] = {9, 9, 9};
    int n = -1;
    ASSERT_EQ(mvl_linetangentialtoellipse(&c.e, &c.l, pt, &n, 1e-5), 1) << c.what;
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.what;
    // The wider 1e-4 leaves room for lines that touch only within the tolerance of 1e-5, such as
    // the slanted one.
    if (n == 1) expectPoint(pt, c.points[0][0], c.points[0][1], 1e-4, c.what);
  }
  // The same line y = 1 that succeeds in the first row, so the refusal can only come from its
  // direction of length 0.0005.
  const mvl_line_rec shortLine{{-5, 1, 0}, {0.0005, 0, 0}, MVL_LINE_XLINE};
  double pt[3];
  int n;
  EXPECT_EQ(mvl_linetangentialtoellipse(&e, &shortLine, pt, &n, 1e-5), 0);
}

using entity_lists::arcList;
using entity_lists::circleList;
using entity_lists::ellipseList;
using entity_lists::lineList;

// The points in any order.
void expectPointSet(const double (*got)[3], int n, const Pts& want, const char* what) {
  // A failing ASSERT returns from this helper only; the calling test goes on with its next
  // statement. The check also keeps the loop below within the expected number of points.
  ASSERT_EQ(n, static_cast<int>(want.size())) << what;
  for (const auto& w : want) {
    bool found = false;
    for (int i = 0; i < n; ++i)
      found = found || (std::fabs(got[i][0] - w[0]) < 1e-7 && std::fabs(got[i][1] - w[1]) < 1e-7);
    EXPECT_TRUE(found) << what << ": no point near (" << w[0] << ", " << w[1] << ")";
  }
}

TEST(EllipseExports, KindsFlagsAndHandOver) {
  // These holders must outlive the table, whose rows keep only the raw list pointers.
  const KvRbChain ellipse = ellipseList(0, 0, 2, 0, 0.5), far = ellipseList(10, 0, 2, 0, 0.5);
  const KvRbChain tall = ellipseList(0, 0, 0, 2, 0.5);  // the same shape turned a quarter
  const KvRbChain xAxis = lineList("LINE", -5, 0, 5, 0), xline = lineList("XLINE", 0, 0, 1, 0);
  const KvRbChain unit = circleList(0, 0, 1), shifted = circleList(1, 0, 1), upper = arcList(0, 0, 1, 0, kPi);
  // An address that is never dereferenced. A refused call has to leave it as it is, which tells
  // "not written" from "set to null".
  mvl_intell_resinfo* const kStale = reinterpret_cast<mvl_intell_resinfo*>(0x1);
  // Unit circles with centres 1 apart meet at x = 0.5, where y is plus or minus the root of 1 -
  // 0.25.
  const double s = std::sqrt(0.75);
  // In the rows without an ellipse the result is the number of points. With an ellipse a success
  // answers 1 whatever the count: none for the boxes apart, two, or four. Resource info is
  // expected only for an ellipse with a line. The crossing ellipses meet where x and y are equal
  // in size, so 1.25 x^2 = 1 and x = 0.894.
  struct Case {
    const char* what;
    int (*fn)(const resbuf*, const resbuf*, int32_t, double, void*, mvl_intell_resinfo**, double (*)[3], int*);
    const resbuf *a, *b;
    int32_t flags;
    int result;
    Pts points;
    bool infoNull;
  } cases[] = {
      {"ellipse and line, kinds worked out", mvl_intellx, ellipse.get(), xAxis.get(), 0, 1, {{2, 0}, {-2, 0}}, false},
      {"ellipse and construction line", mvl_intellx, ellipse.get(), xline.get(), 0, 1, {{2, 0}, {-2, 0}}, false},
      {"a line first", mvl_intellx, xAxis.get(), ellipse.get(), 0, 0, {}, true},
      {"no kinds given",
       mvl_intellaella,
       ellipse.get(),
       tall.get(),
       MVL_INT_A_ELLIPSE | MVL_INT_B_ELLIPSE,
       0,
       {},
       true},
      {"no kinds given, line",
       mvl_intellal,
       ellipse.get(),
       xAxis.get(),
       MVL_INT_A_ELLIPSE | MVL_INT_B_LINE,
       0,
       {},
       true},
      {"two circles", mvl_intellaella, unit.get(), shifted.get(), 0x2082, 2, {{0.5, s}, {0.5, -s}}, true},
      {"a circle first, an arc second", mvl_intellaella, shifted.get(), upper.get(), 0x0082, 1, {{0.5, s}}, true},
      {"two ellipses crossing",
       mvl_intellx,
       ellipse.get(),
       tall.get(),
       0,
       1,
       {{0.894427191, 0.894427191},
        {-0.894427191, 0.894427191},
        {0.894427191, -0.894427191},
        {-0.894427191, -0.894427191}},
       true},
      {"an ellipse first, a circle second", mvl_intellx, ellipse.get(), unit.get(), 0, 1, {{0, 1}, {0, -1}}, true},
      {"boxes apart", mvl_intellx, ellipse.get(), far.get(), 0, 1, {}, true},
      {"a circle and a line", mvl_intellx, unit.get(), xAxis.get(), 0, 2, {{1, 0}, {-1, 0}}, true},
  };
  for (const Case& c : cases) {
    mvl_intell_resinfo* info = kStale;
    double pts[MVL_ELLEXPORT_ROOM][3];
    int n = -1;
    ASSERT_EQ(c.fn(c.a, c.b, c.flags, 1e-6, nullptr, &info, pts, &n), c.result) << c.what;
    if (c.result == 0) {
      // Refused before anything is read: nothing written.
      EXPECT_EQ(n, -1) << c.what;
      EXPECT_EQ(info, kStale) << c.what;
      continue;
    }
    expectPointSet(pts, n, c.points, c.what);
    EXPECT_EQ(info == nullptr, c.infoNull) << c.what;
    // Runs for the rows with a null info as well, so the release function has to accept null.
    mvl_intell_freeResInfo(info);
  }
}

TEST(EllipseExports, BoxesOfTheLineHandOverAndClosestPoints) {
  const KvRbChain circle = circleList(0, 0, 1), line = lineList("LINE", -2, 1, 2, 1);
  {
    // Has to exist before the call, since the boxes are written as output while it runs.
    KvHostOutputCapture out;
    mvl_intell_resinfo* info = nullptr;
    double pts[MVL_ELLEXPORT_ROOM][3];
    int n = -1;
    ASSERT_EQ(mvl_intelll(circle.get(), line.get(), MVL_INT_KINDS | MVL_INT_A_CIRCLE | MVL_INT_B_LINE, 0.5, nullptr,
                          &info, pts, &n),
              1);
    mvl_intell_freeResInfo(info);
    // Each box is the entity's extent widened by the tolerance 0.5 on all sides: the unit circle
    // gives -1.5 to 1.5, and the line from (-2, 1) to (2, 1) gives (-2.5, 0.5) to (2.5, 1.5).
    EXPECT_EQ(out.text(),
              "\n 1.box: left-low =(-1.500000,-1.500000) up-right "
              "=(1.500000,1.500000)"
              "\n 2.box: left-low =(-2.500000,0.500000) up-right "
              "=(2.500000,1.500000)");
    expectPointSet(pts, n, {{0, 1}}, "touching line");
  }
  // The two good ellipses face each other with a gap of 5 - 1 - 1.5 = 2.5; the bad one has a major
  // axis of length 0.
  const KvRbChain a = ellipseList(0, 0, 2, 0, 0.5), b = ellipseList(0, 5, 3, 0, 0.5),
                  bad = ellipseList(0, 0, 0, 0, 0.5);
  double(*p)[3] = nullptr, (*q)[3] = nullptr;
  int n = -1;
  ASSERT_EQ(mvl_intellmindist(a.get(), b.get(), nullptr, &p, &q, &n), 1);
  ASSERT_GE(n, 1);
  EXPECT_NEAR(std::hypot(q[0][0] - p[0][0], q[0][1] - p[0][1]), 2.5, 1e-9);
  // Both arrays are released before the next call reuses the variables. The pointers keep their
  // old values until then, so the null expected afterwards shows that the refused call clears
  // them.
  mvl_free(p);
  mvl_free(q);
  EXPECT_EQ(mvl_intellmindist(a.get(), bad.get(), nullptr, &p, &q, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p, nullptr);
  double pts[MVL_ELLEXPORT_ROOM][3];
  EXPECT_EQ(mvl_intellell(a.get(), bad.get(), 1e-6, nullptr, nullptr, pts, &n), 0);
  // The ellipses lie apart, so this succeeds with a count of 0, whereas the flat record just
  // before is refused with 0.
  EXPECT_EQ(mvl_intellell(a.get(), b.get(), 1e-6, nullptr, nullptr, pts, &n), 1);
  EXPECT_EQ(n, 0);
}

}  // namespace
