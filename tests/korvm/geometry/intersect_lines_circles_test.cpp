// The intersection core: lines with lines, circles and arcs, the dispatchers and their flag
// words, the tolerance modes from the view, and bad input.
#include "korvm/geometry/intersect_lines_circles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"
#include "tests/support/run_program.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using Pts = std::vector<std::array<double, 3>>;

// The module-wide tolerances as they start, put back after every test.
class Intersections : public ::testing::Test {
 protected:
  // The tolerances are globals, so a test that changes the mode would carry on into the next one:
  // mode 1 on a view 200 high leaves the coarse tolerance at 2e-3, and rows that expect a miss at
  // 2e-6 would then find a point.
  void SetUp() override { saved = {mvl_int_tolfine, mvl_int_tolcoarse}; }
  void TearDown() override {
    mvl_int_tolfine = saved[0];
    mvl_int_tolcoarse = saved[1];
  }
  std::array<double, 2> saved{};
};

// The type picks how group 11 is read: the far end for a LINE, a direction for a RAY or an XLINE.
// The same two triples can therefore give different crossings.
KvRbChain line(std::array<double, 3> a, std::array<double, 3> b, const char* type = "LINE") {
  return KvRbChain(kvutBuildList(RTDXF0, type, 10, a.data(), 11, b.data(), 0));
}
KvRbChain circle(double x, double y, double r) {
  const double c[3] = {x, y, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, r, 0));
}
KvRbChain arc(double x, double y, double r, double start, double end) {
  const double c[3] = {x, y, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ARC", 10, c, 40, r, 50, start, 51, end, 0));
}
// The major semi-axis is 2 along x and the ratio 0.5, so the minor semi-axis is 2 * 0.5 = 1. That
// makes the ellipse touch the unit circle at (0, 1) and (0, -1), which the dispatcher test relies
// on. The angles run through a full turn, so no part is cut away.
KvRbChain ellipse() {
  const double c[3] = {0, 0, 0}, axis[3] = {2, 0, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, axis, 40, 0.5, 41, 0.0, 42, 2 * kPi, 0));
}

// The result: the count, and the points written (a sentinel marks the slots left alone).
struct Result {
  // Can be -1, for a circle on itself; no points are written then, and the loops below treat it as
  // 0.
  int n;
  Pts points;
  bool untouchedAfter;  // slots from n on keep the sentinel
};

// Calls f with room for five points, one more than the largest count expected in these tables, so
// that a write past the returned count shows up as a lost sentinel. The points are copied out
// because the buffer ends with this call. A count above five would make the copying loop read past
// the buffer.
template <class F>
Result run(F&& f) {
  double out[5][3];
  for (auto& p : out) p[0] = p[1] = p[2] = 777;
  Result r{f(out), {}, true};
  for (int i = 0; i < std::max(r.n, 0); ++i) r.points.push_back({out[i][0], out[i][1], out[i][2]});
  for (int i = std::max(r.n, 0); i < 5; ++i) r.untouchedAfter &= out[i][0] == 777 && out[i][1] == 777;
  return r;
}

// A failed ASSERT here leaves only this helper, so the caller's loop goes on to its next row.
// Points are compared by position, which makes their order part of what is tested.
void expectPoints(const Result& r, int n, const Pts& want, const std::string& what, double tol = 1e-9) {
  ASSERT_EQ(r.n, n) << what;
  EXPECT_TRUE(r.untouchedAfter) << what;
  // Guards the indexing below: the wanted list must be as long as the count, or empty when the
  // count is -1.
  ASSERT_EQ(want.size(), static_cast<size_t>(std::max(n, 0))) << what;
  for (size_t i = 0; i < want.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.points[i][k], want[i][k], tol) << what << " point " << i << " axis " << k;
}

TEST_F(Intersections, LinesWithLines) {
  const double c = 1e-6;  // the coarse tolerance as it starts
  struct Case {
    const char* what;
    std::array<double, 3> a0, a1, b0, b1;
    int32_t flags;
    int n;
    Pts want;
  };
  // In the flags, 0x2 says that kinds are given, and without it nothing is found. 0x10, 0x20 and
  // 0x40 describe the first line as segment, ray or construction line; 0x400, 0x800 and 0x1000 do
  // the same for the second. 0x1 drops overlaps. A construction bit beside a segment bit, as in
  // 0x452, means two points given but no bounds: the first line stops at x = 1, yet meets the
  // second at x = 2.
  const Case cases[] = {
      {"crossing segments", {0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, 0x412, 1, {{5, 0, 0}}},
      {"crossing above the plane: z 0", {0, 0, 3}, {10, 0, 3}, {5, -5, 3}, {5, 5, 3}, 0x412, 1, {{5, 0, 0}}},
      {"short of the segment", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0x412, 0, {}},
      {"first unbounded", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0x452, 1, {{2, 0, 0}}},
      {"half the tolerance past the end", {0, 0, 0}, {1, 0, 0}, {1 + 0.5 * c, -1, 0}, {1 + 0.5 * c, 1, 0}, 0x412, 1,
       {{1 + 0.5 * c, 0, 0}}},
      {"twice the tolerance past the end", {0, 0, 0}, {1, 0, 0}, {1 + 2 * c, -1, 0}, {1 + 2 * c, 1, 0}, 0x412, 0, {}},
      {"directions, not ends", {0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0, 2, 0}, 0x2, 1, {{0.5, 0, 0}}},
      {"collinear overlap", {0, 0, 2}, {10, 0, 2}, {5, 0, 0}, {20, 0, 0}, 0x412, 2, {{5, 0, 2}, {10, 0, 2}}},
      {"collinear overlap, no overlaps", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {20, 0, 0}, 0x413, 0, {}},
      {"end to end", {0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {9, 0, 0}, 0x412, 1, {{5, 0, 0}}},
      {"second inside the first", {0, 0, 0}, {0, 10, 0}, {0, 2, 0}, {0, 3, 0}, 0x412, 2, {{0, 2, 0}, {0, 3, 0}}},
      {"first inside the second", {0, 0, 0}, {10, 0, 0}, {-5, 0, 0}, {15, 0, 0}, 0x412, 2, {{0, 0, 0}, {10, 0, 0}}},
      {"second ends inside", {10, 0, 0}, {0, 0, 0}, {15, 0, 0}, {4, 0, 0}, 0x412, 2, {{4, 0, 0}, {10, 0, 0}}},
      {"apart on one line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0x412, 0, {}},
      {"parallel, 2 apart", {0, 0, 0}, {10, 0, 0}, {0, 2, 0}, {10, 2, 0}, 0x412, 0, {}},
      {"ray on a construction line", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, 0x842, 1, {{3, 0, 0}}},
      {"construction line on a segment", {0, 0, 0}, {5, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0x1012, 2,
       {{0, 0, 0}, {5, 0, 0}}},
      {"two construction lines", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, 0x1042, 0, {}},
      {"rays facing each other", {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {-1, 0, 0}, 0x822, 2, {{5, 0, 0}, {0, 0, 0}}},
      {"rays one behind the other", {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {1, 0, 0}, 0x822, 1, {{5, 0, 0}}},
      {"rays turned away", {0, 0, 0}, {-1, 0, 0}, {5, 0, 0}, {1, 0, 0}, 0x822, 0, {}},
      {"ray over a segment's end", {0, 0, 0}, {1, 0, 0}, {-5, 0, 0}, {5, 0, 0}, 0x422, 2, {{5, 0, 0}, {0, 0, 0}}},
      {"segment under a ray", {0, 0, 0}, {10, 0, 0}, {4, 0, 0}, {-1, 0, 0}, 0x812, 2, {{4, 0, 0}, {0, 0, 0}}},
      {"ray over a whole segment", {0, 0, 0}, {10, 0, 0}, {-4, 0, 0}, {1, 0, 0}, 0x812, 2, {{0, 0, 0}, {10, 0, 0}}},
      {"two equal points", {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, 0x412, 1, {{1, 1, 0}}},
      {"two equal points, no overlaps", {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, 0x413, 0, {}},
      {"no kinds", {0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, 0x410, 0, {}},
  };
  for (const Case& k : cases) {
    // For collinear lines the second's ends come before the first's: 0 to 10 with 5 to 20 gives 5,
    // then 10. Heights differ too: a crossing gets z 0 even when both lines lie at 3, while the
    // overlap row keeps the first line's 2.
    Result r = run([&](double (*out)[3]) { return mvl_intlli(k.a0.data(), k.a1.data(), k.b0.data(), k.b1.data(), k.flags, out); });
    expectPoints(r, k.n, k.want, k.what);
  }
}

TEST_F(Intersections, CircleWithLine) {
  // Both coordinates of a point at distance d on the diagonal are d * s. The last row's line runs
  // at 45 degrees and cuts the circle at two points 2h = 1.2e-6 apart. Each axis then differs by
  // only 1.2e-6 * s, about 0.85e-6, which is below 1e-6, so equality goes by axis and not by
  // distance.
  const double s = std::sqrt(0.5);
  // Just above the coarse tolerance either way of the foot, diagonally: the two points are
  // equal under the coarse tolerance, so written once.
  const double h = 0.6e-6, d = std::sqrt(1 - h * h);
  struct Case {
    const char* what;
    double r;
    std::array<double, 3> b0, b1;
    int32_t flags;
    int n;
    Pts want;
  };
  // Points come in order along the line, starting from its first point. In the rising row x = -2
  // is 3/10 of the way from -5 to 5, so z is 3, and x = 2 is 7/10 of the way, so z is 7. Without
  // the segment bit the second triple is a direction, as in the two rows with 0x800 and 0x1000.
  const Case cases[] = {
      {"through the centre", 2, {-5, 0, 0}, {5, 0, 0}, 0x400, 2, {{-2, 0, 0}, {2, 0, 0}}},
      {"tangent", 1, {-5, 1, 0}, {5, 1, 0}, 0x400, 1, {{0, 1, 0}}},
      {"nearly tangent", 1, {-5, 1 - 1e-13, 0}, {5, 1 - 1e-13, 0}, 0x400, 1, {{0, 1, 0}}},
      {"passing by", 1, {-5, 1.5, 0}, {5, 1.5, 0}, 0x400, 0, {}},
      {"ending inside", 2, {-5, 0, 0}, {0, 0, 0}, 0x400, 1, {{-2, 0, 0}}},
      {"a ray from the centre", 2, {0, 0, 0}, {1, 0, 0}, 0x800, 1, {{2, 0, 0}}},
      {"a construction line", 2, {10, 0, 0}, {1, 0, 0}, 0x1000, 2, {{-2, 0, 0}, {2, 0, 0}}},
      {"rising: z follows the line", 2, {-5, 0, 0}, {5, 0, 10}, 0x400, 2, {{-2, 0, 3}, {2, 0, 7}}},
      {"a point on the circle", 1, {1, 0, 0}, {1, 0, 0}, 0x400, 1, {{1, 0, 0}}},
      {"two points equal under the tolerance", 1, {d * s - 5 * s, d * s + 5 * s, 0}, {d * s + 5 * s, d * s - 5 * s, 0},
       0x400, 1, {{d * s, d * s, 0}}},
  };
  const double centre[3] = {0, 0, 0};
  for (const Case& k : cases) {
    Result r = run([&](double (*out)[3]) { return mvl_intcli(centre, k.r, k.b0.data(), k.b1.data(), k.flags, out); });
    // Looser than the default because a merged pair may be written slightly off the foot. In the
    // nearly tangent row half the chord is sqrt(2e-13), about 4.5e-7, which 1e-9 would reject.
    expectPoints(r, k.n, k.want, k.what, 1e-6);
  }
}

TEST_F(Intersections, CirclesAndArcs) {
  // Two unit circles with centres 1 apart cross halfway between them, so the height is sqrt(1 -
  // 0.25).
  const double h = std::sqrt(3.0) / 2;
  struct Case {
    const char* what;
    KvRbChain a, b;
    // Each row names the routine it calls; the routines share one signature, so a single loop can
    // run the whole table.
    int (*f)(const resbuf*, const resbuf*, double (*)[3], int32_t);
    int32_t flags;
    int n;
    Pts want;
  };
  // A circle on itself has no finite set of points and gives -1, or 0 when 0x1 drops overlaps.
  // Arcs on one circle give the ends of their common parts, the second arc's ends first: 0 to 180
  // degrees with 135 to 45 shares 0 to 45 and 135 to 180, written as 135, 45, 0, 180. The 0x80 bit
  // reads the first arc as its whole circle, so the line at y = 0.5 gets both x = -h and x = h.
  Case cases[] = {
      {"touching outside", circle(0, 0, 1), circle(2, 0, 1), mvl_intcc, 0, 1, {{1, 0, 0}}},
      {"touching inside", circle(0, 0, 2), circle(1, 0, 1), mvl_intcc, 0, 1, {{2, 0, 0}}},
      {"crossing: +60 degrees first", circle(0, 0, 1), circle(1, 0, 1), mvl_intcc, 0, 2, {{0.5, h, 0}, {0.5, -h, 0}}},
      {"the same circle", circle(0, 0, 1), circle(0, 0, 1), mvl_intcc, 0, -1, {}},
      {"the same circle, no overlaps", circle(0, 0, 1), circle(0, 0, 1), mvl_intcc, 1, 0, {}},
      {"concentric", circle(0, 0, 1), circle(0, 0, 2), mvl_intcc, 0, 0, {}},
      {"apart", circle(0, 0, 1), circle(3, 0, 1), mvl_intcc, 0, 0, {}},
      {"one inside the other", circle(0, 0, 3), circle(1, 0, 1), mvl_intcc, 0, 0, {}},
      {"arcs: the point on both", arc(0, 0, 1, 0, kPi / 2), arc(1, 0, 1, 0, kPi), mvl_intaa, 2, 1, {{0.5, h, 0}}},
      {"arcs without kinds", arc(0, 0, 1, 0, kPi / 2), arc(1, 0, 1, 0, kPi), mvl_intaa, 0, 0, {}},
      {"arcs on one circle", arc(0, 0, 1, 0, kPi), arc(0, 0, 1, kPi / 2, 3 * kPi / 2), mvl_intaa, 2, 2,
       {{0, 1, 0}, {-1, 0, 0}}},
      {"arcs on one circle, two common parts", arc(0, 0, 1, 0, kPi), arc(0, 0, 1, 3 * kPi / 4, kPi / 4), mvl_intaa, 2,
       4, {{-std::sqrt(0.5), std::sqrt(0.5), 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}, {1, 0, 0}, {-1, 0, 0}}},
      {"arcs on one circle, one common end", arc(0, 0, 1, 0, kPi / 2), arc(0, 0, 1, kPi / 2, kPi), mvl_intaa, 2, 1,
       {{0, 1, 0}}},
      {"arc and circle: on the arc only", arc(0, 0, 1, 0, kPi / 2), circle(1, 0, 1), mvl_intac, 2, 1, {{0.5, h, 0}}},
      {"arc on its own circle: its ends", arc(0, 0, 1, 0, kPi / 2), circle(0, 0, 1), mvl_intac, 2, 2,
       {{1, 0, 0}, {0, 1, 0}}},
      {"a circle first: the same circle", circle(0, 0, 1), circle(0, 0, 1), mvl_intac, 0x82, -1, {}},
      {"arc and line: the lone point on the arc first", arc(0, 0, 1, 0, kPi / 2), line({-2, 0.5, 0}, {2, 0.5, 0}),
       mvl_intal, 0x402, 1, {{h, 0.5, 0}}},
      {"arc as its circle and a line", arc(0, 0, 1, 0, kPi / 2), line({-2, 0.5, 0}, {2, 0.5, 0}), mvl_intal, 0x482, 2,
       {{-h, 0.5, 0}, {h, 0.5, 0}}},
  };
  for (Case& k : cases) {
    Result r = run([&](double (*out)[3]) { return k.f(k.a.get(), k.b.get(), out, k.flags); });
    expectPoints(r, k.n, k.want, k.what, 1e-9);
  }
}

TEST_F(Intersections, AnglesOnArcs) {
  // The arguments are start, angle, end. An angle of 2 pi - 1e-7 lies just before the start at 0,
  // but within the tolerance, so it counts as on the arc. The next two rows test the end at 0.5:
  // 0.9e-6 past it still counts, 1e-5 past it does not.
  EXPECT_EQ(mvl_inrad(0, 2 * kPi - 1e-7, 0.5), 1);
  EXPECT_EQ(mvl_inrad(0, 0.5000009, 0.5), 1);
  EXPECT_EQ(mvl_inrad(0, 0.50001, 0.5), 0);
  // Angles are compared modulo a full turn, so -pi matches an arc that starts and ends at pi.
  EXPECT_EQ(mvl_inrad(kPi, -kPi, kPi), 1);
  KvRbChain quarter = arc(0, 0, 1, 3 * kPi / 2, 0);  // from -90 degrees up to 0: end below start
  // Seen from the centre, (5, -1) lies at about -11 degrees, between -90 and 0, and (-1, 1) lies
  // at 135 degrees.
  const double inside[3] = {5, -1, 0}, outside[3] = {-1, 1, 0};
  EXPECT_EQ(mvl_onarc(inside, quarter.get()), 1);  // the distance from the centre is not asked
  EXPECT_EQ(mvl_onarc(outside, quarter.get()), 0);
  EXPECT_EQ(mvl_onarc(inside, circle(0, 0, 1).get()), 0);  // no angles
}

TEST_F(Intersections, EntityKindsAndDispatchers) {
  const double h = std::sqrt(3.0) / 2;
  KvRbChain seg = line({0, 0, 0}, {10, 0, 0});
  KvRbChain ray = line({5, -1, 0}, {0, -1, 0}, "RAY");
  KvRbChain xl = line({5, 3, 0}, {0, 1, 0}, "XLINE");
  KvRbChain c1 = circle(0, 0, 1), c2 = circle(1, 0, 1);
  KvRbChain upper = arc(1, 0, 1, 0, kPi), lower = arc(1, 0, 1, kPi, 2 * kPi);
  KvRbChain ell = ellipse();
  struct Case {
    const char* what;
    // Borrowed from the chains declared above, which must outlive the table.
    const resbuf *a, *b;
    int n;
    Pts want;
  };
  // Pairs are given in both orders to show that the dispatcher sorts out which routine takes which
  // argument. Ends count as hits: the segment starts at (0, 0), which is also an end of the upper
  // arc, and that point is reported. The two arcs are halves of one circle, so they share just
  // their ends.
  const Case cases[] = {
      {"line, ray", seg.get(), ray.get(), 0, {}},  // the ray points away from the line
      {"ray, line", ray.get(), seg.get(), 0, {}},
      {"line, construction line", seg.get(), xl.get(), 1, {{5, 0, 0}}},
      {"construction line, line", xl.get(), seg.get(), 1, {{5, 0, 0}}},
      {"circle, circle", c1.get(), c2.get(), 2, {{0.5, h, 0}, {0.5, -h, 0}}},
      {"circle, arc: only on the arc", c1.get(), upper.get(), 1, {{0.5, h, 0}}},
      {"arc, circle", upper.get(), c1.get(), 1, {{0.5, h, 0}}},
      {"circle, lower arc", c1.get(), lower.get(), 1, {{0.5, -h, 0}}},
      {"arc, arc: the ends of the common parts", upper.get(), lower.get(), 2, {{0, 0, 0}, {2, 0, 0}}},
      {"line, circle", seg.get(), c1.get(), 1, {{1, 0, 0}}},
      {"circle, line", c1.get(), seg.get(), 1, {{1, 0, 0}}},
      {"line, arc", seg.get(), upper.get(), 2, {{0, 0, 0}, {2, 0, 0}}},
      {"arc, line", upper.get(), seg.get(), 2, {{0, 0, 0}, {2, 0, 0}}},
      {"the same circle", c1.get(), c1.get(), -1, {}},
      {"ellipse, line", ell.get(), seg.get(), 1, {{2, 0, 0}}},
      {"line, ellipse", seg.get(), ell.get(), 1, {{2, 0, 0}}},
      {"circle, ellipse: touching at the minor vertices", c1.get(), ell.get(), 2, {{0, 1, 0}, {0, -1, 0}}},
  };
  for (const Case& k : cases) {
    Result r = run([&](double (*out)[3]) { return mvl_intent(k.a, k.b, out); });
    expectPoints(r, k.n, k.want, k.what);
  }

  // Kinds from the types: the second a ray, unbounded beyond its end.
  KvRbChain a = line({0, 0, 0}, {10, 0, 0});
  // Group 11 is (0, -1). As a direction it leads straight down from (5, 5) to (5, 0). As an end it
  // makes a slanted segment that reaches y = 0 at 5/6 of its length, where x = 5 - 25/6, about
  // 0.833.
  KvRbChain b = line({5, 5, 0}, {0, -1, 0}, "RAY");
  expectPoints(run([&](double (*out)[3]) { return mvl_intll(a.get(), b.get(), out, 0); }), 1, {{5, 0, 0}}, "kinds");
  // Given kinds stand: read as a segment from (5, 5) to (0, -1).
  expectPoints(run([&](double (*out)[3]) { return mvl_intll(a.get(), b.get(), out, 0x412); }), 1, {{5 - 25.0 / 6, 0, 0}},
               "given kinds");
  // mvl_intcl takes the line's kind from its type.
  KvRbChain big = circle(5, 0, 1);
  // Two points prove the ray reading: the slanted segment from (5, 5) to (0, -1) would pass about
  // 3.2 from the centre and miss the circle of radius 1.
  expectPoints(run([&](double (*out)[3]) { return mvl_intcl(big.get(), b.get(), out, 0); }), 2, {{5, 1, 0}, {5, -1, 0}},
               "the line's kind from its type");
  // A type without an intersection routine gives 0 in either position. The temporary array lives
  // until the end of the full expression, so its pointer is valid while the list is built.
  KvRbChain point = KvRbChain(kvutBuildList(RTDXF0, "POINT", 10, std::array<double, 3>{}.data(), 0));
  EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intll(a.get(), point.get(), out, 0); }).n, 0);
  EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intent(point.get(), a.get(), out); }).n, 0);
}

TEST_F(Intersections, DispatchersMoveTheFirstKind) {
  // A first line of two units along x, its kind in the first field: the dispatcher moves it to
  // where the partner reads it.
  KvRbChain first = line({0, 0, 0}, {2, 0, 0});
  KvRbChain c = circle(5, 0, 1), a = arc(5, 0, 1, kPi / 2, 3 * kPi / 2);
  KvRbChain far = line({8, -1, 0}, {8, 1, 0}), above = line({8, 1, 0}, {8, 2, 0});
  struct Case {
    const char* what;
    const resbuf* other;
    int32_t flags;
    int n;
  };
  // The first line ends at x = 2, short of everything, so 0x12 finds nothing. As a ray it meets
  // the circle at x = 4 and 6, but the arc, which is the left half, only at 4. It also reaches the
  // far segment at (8, 0). The segment above starts at y = 1, so a leftover 0x1000 would extend it
  // down to the ray and give a point.
  const Case lines[] = {
      {"segment, circle", c.get(), 0x12, 0},
      {"ray, circle", c.get(), 0x22, 2},
      {"as a direction, construction line, circle", c.get(), 0x42, 2},
      {"segment, arc", a.get(), 0x12, 0},
      {"ray, arc", a.get(), 0x22, 1},
      {"segment, line", far.get(), 0x12, 0},
      {"ray, line", far.get(), 0x22, 1},
      {"a stale second kind is cleared", above.get(), 0x22 | 0x1000, 0},
      {"no kinds", c.get(), 0x20, 0},
  };
  for (const Case& k : lines) EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intlx(first.get(), k.other, out, k.flags); }).n, k.n) << k.what;

  // A circle first and an arc second: only the points on the arc, as with the arc first.
  KvRbChain full = circle(6, 0, 1.5);
  // The circles cross at x = 5 - 0.125 = 4.875, left of the arc's centre, so both points lie on
  // the left half. The two calls must also agree in order, although the order of two crossings
  // depends on which centre the routine starts from.
  const Result circleFirst = run([&](double (*out)[3]) { return mvl_intax(full.get(), a.get(), out, 0x82); });
  const Result arcFirst = run([&](double (*out)[3]) { return mvl_intax(a.get(), full.get(), out, 0x2); });
  ASSERT_EQ(circleFirst.n, 2);
  expectPoints(arcFirst, 2, circleFirst.points, "the arc first");
  // Without the circle bit the first is read as an arc: it has no angles, so nothing.
  EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intax(full.get(), a.get(), out, 0x2); }).n, 0);
  // A line second takes its kind into the second field.
  KvRbChain ray = line({5, 5, 0}, {0, -1, 0}, "RAY");
  // The ray runs down x = 5, at distance 1 from the centre, and meets the circle of radius 1.5 at
  // y = sqrt(1.25) and y = -sqrt(1.25). A segment with the same start that stops at y = 4 finds
  // neither.
  EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intax(full.get(), ray.get(), out, 0x82); }).n, 2);
  KvRbChain seg = line({5, 5, 0}, {5, 4, 0});
  EXPECT_EQ(run([&](double (*out)[3]) { return mvl_intax(full.get(), seg.get(), out, 0x82); }).n, 0);
}

TEST_F(Intersections, HostStyleIntersection) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {5, -5, 0}, d[3] = {5, 5, 0}, e[3] = {20, -5, 0},
               f[3] = {20, 5, 0}, g[3] = {5, 0, 0}, h[3] = {15, 0, 0};
  double p[3] = {-1, -1, -1};
  // The fifth argument limits the result to the segments when 1 and takes the lines through the
  // points when 0. RTNORM means exactly one point was found; none, or the two ends of an overlap,
  // give RTERROR.
  EXPECT_EQ(mvl_inters2d(a, b, c, d, 1, p), RTNORM);
  EXPECT_DOUBLE_EQ(p[0], 5);
  EXPECT_DOUBLE_EQ(p[1], 0);
  EXPECT_EQ(mvl_inters2d(a, b, e, f, 1, p), RTERROR);  // past the first segment's end
  EXPECT_EQ(mvl_inters2d(a, b, e, f, 0, p), RTNORM);   // the lines through them
  EXPECT_DOUBLE_EQ(p[0], 20);
  EXPECT_EQ(mvl_inters2d(a, b, g, h, 1, p), RTERROR);  // collinear overlap: two points
  EXPECT_EQ(mvl_inters2d(a, b, c, d, 1, nullptr), RTERROR);
}

TEST_F(Intersections, BadInputWritesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KvRbChain good = circle(0, 0, 1), seg = line({-5, 0, 0}, {5, 0, 0});
  // Serves as the point of lists that lack another required group: 40 for the circle, 11 for the
  // line.
  const double noCentre[3] = {0, 0, 0};
  KvRbChain noRadius(kvutBuildList(RTDXF0, "CIRCLE", 10, noCentre, 0));
  KvRbChain noEnd(kvutBuildList(RTDXF0, "LINE", 10, noCentre, 0));
  KvRbChain nanCircle = circle(nan, 0, 1);
  // A plain circle list has no groups 50 and 51, so the arc routine cannot read it as an arc.
  KvRbChain noAngles = circle(0, 0, 1);
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, bad[3] = {0, nan, 0};
  struct Case {
    const char* what;
    std::function<int(double (*)[3])> f;
  };
  // Bad input gives 0, the same as no intersection, so a caller cannot tell the two apart from the
  // count alone. The lambdas refer to the locals above and must run before this test returns.
  const Case cases[] = {
      {"circle without a radius", [&](double (*o)[3]) { return mvl_intcc(good.get(), noRadius.get(), o, 0); }},
      {"line without its end", [&](double (*o)[3]) { return mvl_intcl(good.get(), noEnd.get(), o, 0); }},
      {"a centre not finite", [&](double (*o)[3]) { return mvl_intcl(nanCircle.get(), seg.get(), o, 0); }},
      {"a null list", [&](double (*o)[3]) { return mvl_intll(nullptr, seg.get(), o, 0); }},
      {"arcs without angles", [&](double (*o)[3]) { return mvl_intaa(noAngles.get(), good.get(), o, 2); }},
      {"a point not finite", [&](double (*o)[3]) { return mvl_intlli(p, q, bad, q, 0x412, o); }},
      {"a radius not finite", [&](double (*o)[3]) { return mvl_intcli(p, nan, p, q, 0x400, o); }},
      {"a null point", [&](double (*o)[3]) { return mvl_intcli(nullptr, 1, p, q, 0x400, o); }},
      {"a null entity", [&](double (*o)[3]) { return mvl_intent(nullptr, seg.get(), o); }},
  };
  for (const Case& k : cases) {
    Result r = run(k.f);
    EXPECT_EQ(r.n, 0) << k.what;
    EXPECT_TRUE(r.untouchedAfter) << k.what;
  }
  // No room: nothing.
  EXPECT_EQ(mvl_intcc(good.get(), circle(1, 0, 1).get(), nullptr, 0), 0);
  // The lists are only read.
  KvRbChain before = line({-5, 0, 4}, {5, 0, 9});
  // The heights differ from each other and from 0, so flattening the list in place would change at
  // least one of the values read back below.
  KvRbChain other = line({0, -5, 1}, {0, 5, 2});
  double out[2][3];
  ASSERT_EQ(mvl_intll(before.get(), other.get(), out, 0), 1);
  EXPECT_EQ(mvl_entassoc(11, other.get())->resval.point[2], 2);
  EXPECT_EQ(mvl_entassoc(10, other.get())->resval.point[2], 1);
}

// Random pairs that are not close to tangent, nor meet close to an end of a segment or an arc,
// through the list forms; ezdxf's construction tools answer the same within 1e-9.
TEST_F(Intersections, AgreeWithAnotherLibrary) {
  // The command fails when either the interpreter or the module is absent, and the test is then
  // skipped instead of failing.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  // The fixed seed gives the same sequence of generator values on every run, so a mismatch can be
  // reproduced.
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> coord(-4, 4), radius(1, 8), angle(0, 2 * kPi);
  // Two tools with different tolerances may disagree on whether a point near a border counts.
  // Pairs within this distance of one are thrown away, so that a difference in the count means a
  // real difference.
  const double margin = 1e-3;
  // Far enough from every border the routines decide: a crossing parameter, a tangency, an
  // arc's end.
  auto clearOf = [&](double v, std::initializer_list<double> borders) {
    for (double b : borders)
      if (std::fabs(v - b) < margin) return false;
    return true;
  };
  // The difference is wrapped into -pi to pi, so that 6.2830 and 0 are seen as about 0.0002 apart
  // and not as almost a full turn.
  auto angleClear = [&](double a, double start, double end) {
    for (double b : {start, end}) {
      const double d = std::remainder(a - b, 2 * kPi);
      if (std::fabs(d) < margin) return false;
    }
    return true;
  };
  auto pointsClear = [&](const Pts& pts, double cx, double cy, double s, double e) {
    for (const auto& p : pts)
      if (!angleClear(std::atan2(p[1] - cy, p[0] - cx), s, e)) return false;
    return true;
  };
  auto circleLineClear = [&](double cx, double cy, double r, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, l = std::hypot(dx, dy);
    // The cross product divided by the length gives the distance from the centre to the unbounded
    // line.
    const double dist = std::fabs(dx * (cy - y0) - dy * (cx - x0)) / l;
    if (!clearOf(dist, {r})) return false;
    // A line that misses the circle by more than the margin has no crossing that could fall near
    // an end.
    if (dist > r) return true;
    // Crossings lie half a chord either side of the centre's projection, measured as lengths from
    // the first point. For (0, 0) to (10, 0) and a circle at (5, 0) of radius 2, the projection is
    // 5 and the crossings are at 3 and 7, to be compared with 0 and 10.
    const double proj = ((cx - x0) * dx + (cy - y0) * dy) / l, h = std::sqrt(r * r - dist * dist);
    return clearOf(proj - h, {0, l}) && clearOf(proj + h, {0, l});
  };
  auto circlesClear = [&](double x1, double y1, double r1, double x2, double y2, double r2) {
    const double d = std::hypot(x2 - x1, y2 - y1);
    // Nearly concentric circles are dropped first. The two borders are touching from outside,
    // where the distance is the sum of the radii, and from inside, where it is their difference.
    return d > margin && clearOf(d, {r1 + r2, std::fabs(r1 - r2)});
  };

  std::ostringstream file;
  auto record = [&](const char* kind, std::initializer_list<double> values, const Result& r) {
    // With 17 significant digits a double survives the trip through text unchanged, so the script
    // starts from exactly the same input.
    file.precision(17);
    file << kind;
    for (double v : values) file << ' ' << v;
    file << " ; " << r.n;
    for (const auto& p : r.points) file << ' ' << p[0] << ' ' << p[1];
    file << '\n';
  };
  int made[6] = {};
  // Rejected pairs leave through continue and do not count, so the loop runs until each of the six
  // kinds has its 500.
  while (made[0] + made[1] + made[2] + made[3] + made[4] + made[5] < 6 * 500) {
    // A braced list is evaluated from left to right, so the draws land in a fixed order. The ten
    // values are shared between the kinds, each of which uses only some of them.
    const double v[10] = {coord(rng), coord(rng), coord(rng), coord(rng), radius(rng),
                          radius(rng), angle(rng), angle(rng), angle(rng), angle(rng)};
    const int kind = static_cast<int>(rng() % 6);
    if (made[kind] == 500) continue;
    const double x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3];
    KvRbChain segA = line({x0, y0, 0}, {x1, y1, 0});
    KvRbChain circA = circle(x0, y0, v[4]), circB = circle(x1, y1, v[5]);
    KvRbChain arcA = arc(x0, y0, v[4], v[6], v[7]), arcB = arc(x1, y1, v[5], v[8], v[9]);
    // The second segment: from the first circle's centre side to the second's.
    const double x2 = v[4] - 4, y2 = v[5] - 4, x3 = std::cos(v[6]) * 8, y3 = std::sin(v[7]) * 8;
    // Its ends reuse other draws: a radius of 1 to 8 less 4 gives -3 to 4 for the start, and a
    // cosine or sine times 8 gives -8 to 8 for the other end.
    KvRbChain segB = line({x2, y2, 0}, {x3, y3, 0});
    Result r{};
    auto full = [&](const resbuf* a, const resbuf* b) { return run([&](double (*o)[3]) { return mvl_intcc(a, b, o, 0); }); };
    auto fullLine = [&](const resbuf* c, const resbuf* l) {
      // The two bits together mean two points given but no bounds, so all crossings with the
      // circle are returned, whichever part of the line they lie on.
      return run([&](double (*o)[3]) { return mvl_intcl(c, l, o, MVL_INT_KINDS | MVL_INT_B_XLINE | MVL_INT_B_LINE); });
    };
    switch (kind) {
      case 0: {  // segment, segment
        const double dax = x1 - x0, day = y1 - y0, dbx = x3 - x2, dby = y3 - y2;
        const double cross = dax * dby - day * dbx;
        // The cross product over both lengths is the sine of the angle between the segments. Below
        // the margin they are nearly parallel and the divisions that follow would magnify
        // rounding. The continue belongs to the while loop, not to the switch.
        if (std::fabs(cross) < margin * std::hypot(dax, day) * std::hypot(dbx, dby)) continue;
        // These are the positions along each segment as fractions. For (0, 0) to (10, 0) and (5,
        // -5) to (5, 5) the cross product is 100 and both come out as 50 / 100 = 0.5. Values near
        // 0 or 1 are crossings close to an end.
        const double s = ((x2 - x0) * dby - (y2 - y0) * dbx) / cross, t = ((x2 - x0) * day - (y2 - y0) * dax) / cross;
        if (!clearOf(s, {0, 1}) || !clearOf(t, {0, 1})) continue;
        r = run([&](double (*o)[3]) { return mvl_intll(segA.get(), segB.get(), o, 0); });
        record("ll", {x0, y0, x1, y1, x2, y2, x3, y3}, r);
        break;
      }
      case 1:  // segment, circle
        if (!circleLineClear(x1, y1, v[5], x0, y0, x2, y2)) continue;
        {
          // The inner braces limit the chain's scope; without them the later case labels would
          // jump past its initialisation, which does not compile.
          KvRbChain seg = line({x0, y0, 0}, {x2, y2, 0});
          r = run([&](double (*o)[3]) { return mvl_intent(seg.get(), circB.get(), o); });
        }
        record("lc", {x0, y0, x2, y2, x1, y1, v[5]}, r);
        break;
      case 2:  // circle, circle
        if (!circlesClear(x0, y0, v[4], x1, y1, v[5])) continue;
        r = full(circA.get(), circB.get());
        record("cc", {x0, y0, v[4], x1, y1, v[5]}, r);
        break;
      case 3:  // arc, arc
        if (!circlesClear(x0, y0, v[4], x1, y1, v[5])) continue;
        {
          // The crossings of the full circles are needed because a point just off an arc's end is
          // as uncertain as one just on it, and the arc routine would not report it. They only
          // choose which pairs to keep; the recorded answer is still checked by the script.
          const Result all = full(circA.get(), circB.get());
          if (!pointsClear(all.points, x0, y0, v[6], v[7]) || !pointsClear(all.points, x1, y1, v[8], v[9])) continue;
        }
        r = run([&](double (*o)[3]) { return mvl_intaa(arcA.get(), arcB.get(), o, MVL_INT_KINDS); });
        record("aa", {x0, y0, v[4], v[6], v[7], x1, y1, v[5], v[8], v[9]}, r);
        break;
      case 4:  // arc, segment
        if (!circleLineClear(x0, y0, v[4], x2, y2, x3, y3)) continue;
        // Checks crossings on the whole line, so a few usable pairs may be rejected for a point
        // beyond the segment; this costs another draw and nothing else.
        if (!pointsClear(fullLine(circA.get(), segB.get()).points, x0, y0, v[6], v[7])) continue;
        r = run([&](double (*o)[3]) { return mvl_intent(arcA.get(), segB.get(), o); });
        record("al", {x0, y0, v[4], v[6], v[7], x2, y2, x3, y3}, r);
        break;
      case 5:  // arc, circle
        if (!circlesClear(x0, y0, v[4], x1, y1, v[5])) continue;
        if (!pointsClear(full(circA.get(), circB.get()).points, x0, y0, v[6], v[7])) continue;
        r = run([&](double (*o)[3]) { return mvl_intax(arcA.get(), circB.get(), o, MVL_INT_KINDS); });
        record("ac", {x0, y0, v[4], v[6], v[7], x1, y1, v[5]}, r);
        break;
    }
    ++made[kind];
  }
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/intersection_pairs.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(path) << file.str();
  std::string out;
  ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 '" + std::string(KORV_SOURCE_DIR) +
                                     "/tests/korvm/geometry/intersections_oracle.py' '" + path + "' 2>&1",
                                 &out),
            0)
      << out;
  // The total is 6 * 500, so a script that skipped some of the pairs would fail here even with no
  // differences.
  EXPECT_EQ(out, "pairs 3000 differ 0\n");
  // Not reached when the script exits with a failure, so the pairs stay on disk for a closer look.
  std::filesystem::remove(path);
}

// The tolerance modes follow the view of the current drawing.
class ToleranceModes : public Intersections {
 protected:
  void SetUp() override {
    // Runs first, so that the starting tolerances are saved before a test selects a mode.
    Intersections::SetUp();
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
    Intersections::TearDown();
  }
};

TEST_F(ToleranceModes, FromTheViewSizeAndCentre) {
  KvEdView view = kvedGetView();
  view.height = 200;
  view.centre[0] = 50;
  view.centre[1] = 300;
  kvedSetView(view);
  struct Case {
    int mode;
    double fine, coarse;
  };
  // Mode 0 uses fixed values and ignores the view. Mode 1 scales by the height, 200. Modes 2 and 3
  // scale by 500, the height plus the centre's 300, with the 50 left out; mode 2 uses much smaller
  // factors.
  const Case cases[] = {
      {0, 1e-10, 1e-6},
      {1, 200 * 1e-10, 200 * 1e-5},
      {3, 500 * 1e-10, 500 * 1e-5},
      {2, 500 * 1e-12, 500 * 1e-10},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(mvl_int_settolerancemode(k.mode), 1) << k.mode;
    // The allowed error is relative, because the values are so small that a fixed one such as 1e-9
    // would accept almost anything.
    EXPECT_NEAR(mvl_int_tolfine, k.fine, k.fine * 1e-12) << k.mode;
    EXPECT_NEAR(mvl_int_tolcoarse, k.coarse, k.coarse * 1e-12) << k.mode;
  }
  // A centre below the origin adds nothing.
  view.centre[0] = view.centre[1] = -40;
  kvedSetView(view);
  EXPECT_EQ(mvl_int_settolerancemode(3), 1);
  EXPECT_NEAR(mvl_int_tolcoarse, 200 * 1e-5, 1e-15);
  // An unknown mode keeps both.
  EXPECT_EQ(mvl_int_settolerancemode(4), 0);
  EXPECT_EQ(mvl_int_settolerancemode(-1), 0);
  EXPECT_NEAR(mvl_int_tolcoarse, 200 * 1e-5, 1e-15);
  // The coarse tolerance decides: with mode 1 and a view 200 high, a crossing 1e-3 past a
  // segment's end counts.
  EXPECT_EQ(mvl_int_settolerancemode(1), 1);
  // The crossing lies 1e-3 beyond the first segment's end. In mode 1 the coarse tolerance is 200 *
  // 1e-5 = 2e-3 and lets it in; back in mode 0 it is 1e-6 and the same call finds nothing.
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1.001, -1, 0}, d[3] = {1.001, 1, 0};
  double out[2][3];
  EXPECT_EQ(mvl_intlli(a, b, c, d, 0x412, out), 1);
  EXPECT_EQ(mvl_int_settolerancemode(0), 1);
  EXPECT_EQ(mvl_intlli(a, b, c, d, 0x412, out), 0);
}

}  // namespace
