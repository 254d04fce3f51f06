// Ellipse, line and point records read from entity lists, and the vector form of an ellipse.
#include "korvm/geometry/ellipses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks the readers that turn entity lists into plain ellipse, line and point records, and the
// step from an ellipse record to its vector form. Each list is built from group codes and handed
// to a reader as a raw pointer, and the record is compared with values worked out by hand. Most
// cases deal with the angles: bringing start and end into order, recognising a whole turn, and
// mirroring what is drawn with a downward normal. A reader that fails returns 0 and must leave its
// record untouched.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
const double kUp[3] = {0, 0, 1}, kDown[3] = {0, 0, -1};

// The axis (0, 2) with ratio 0.5 gives a = 2, b = 1 and an angle of pi/2. The centre's z of 9 is
// there to show that it does not reach the record.
KvRbChain ellipseList(double start, double end, const double* normal = kUp) {
  const double c[3] = {3, 4, 9}, axis[3] = {0, 2, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, axis, 40, 0.5, 41, start, 42, end, 210, normal, 0));
}

KvRbChain arcList(double start, double end, const double* normal = kUp) {
  const double c[3] = {1, 2, 0};
  return KvRbChain(kvutBuildList(RTDXF0, "ARC", 10, c, 40, 1.5, 50, start, 51, end, 210, normal, 0));
}

TEST(EllipseRecords, EllipseParameters) {
  // An end below the start moves the start down a turn: 5.5 becomes -0.783. A downward normal
  // reverses the sense of rotation, so the range is negated and its ends swap: 0.5 .. pi + 0.5
  // turns into -pi - 0.5 .. -0.5, and one turn up gives pi - 0.5 .. 2 pi - 0.5.
  struct Case {
    const char* what;
    double start, end;
    const double* normal;
    double wantStart, wantEnd;
  };
  const Case cases[] = {
      {"nearly a whole turn: full", 0, kTwoPi * (1 - 1e-12), kUp, 0, kTwoPi},
      {"end below start, start above 0", 5.5, 1.0, kUp, 5.5 - kTwoPi, 1.0},
      {"end below start", 2.0, 1.0, kUp, 2.0 - kTwoPi, 1.0},
      {"seen from below", 0.5, kPi + 0.5, kDown, kPi - 0.5, kTwoPi - 0.5},
      {"seen from below, ending at pi", 0, kPi, kDown, -kPi, 0},
      {"seen from below, full", 0, kTwoPi, kDown, 0, kTwoPi},
  };
  for (const Case& k : cases) {
    mvl_ell_rec r;
    r.center[2] = 77;
    // The temporary list lives until the end of this statement, long enough for the call, but its
    // pointer must not be kept.
    ASSERT_EQ(mvl_ellrec_ellipse(&r, ellipseList(k.start, k.end, k.normal).get()), 1) << k.what;
    EXPECT_NEAR(r.start, k.wantStart, 1e-12) << k.what;
    EXPECT_NEAR(r.end, k.wantEnd, 1e-12) << k.what;
    EXPECT_LE(r.start, r.end) << k.what;
    EXPECT_EQ(r.center[0], 3);
    EXPECT_EQ(r.center[1], 4);
    EXPECT_EQ(r.center[2], 77);  // left alone
    EXPECT_NEAR(r.angle, kPi / 2, 1e-15);
    EXPECT_EQ(r.a, 2);
    EXPECT_EQ(r.b, 1);
  }
  // A major axis of no length.
  const double c[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
  // An axis of length zero is not a reading error: the call succeeds with a = 0, so code that uses
  // the record must be ready for it.
  KvRbChain flat(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, zero, 40, 1.0, 41, 0.0, 42, 1.0, 0));
  mvl_ell_rec r;
  ASSERT_EQ(mvl_ellrec_ellipse(&r, flat.get()), 1);
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(r.angle, 0);
}

TEST(EllipseRecords, CirclesAndArcs) {
  // The order is restored differently from the ellipses: a start above pi goes down a turn, while
  // with a start below pi the end goes up, so 2.0 .. 1.0 becomes 2.0 .. 7.283. Upside down, an
  // angle t becomes pi - t, the ends swap and the centre's x changes sign: 0 .. pi/2 turns into
  // pi/2 .. pi around (-1, 2).
  struct Case {
    const char* what;
    double start, end;
    const double* normal;
    double wantX, wantStart, wantEnd;
  };
  const Case cases[] = {
      {"end below start, start above pi", 5.5, 1.0, kUp, 1, 5.5 - kTwoPi, 1.0},
      {"end below start, start below pi", 2.0, 1.0, kUp, 1, 2.0, 1.0 + kTwoPi},
      {"a whole turn", 0.3, 0.3 + kTwoPi * (1 - 1e-12), kUp, 1, 0, kTwoPi},
      // Upside down: mirrored at the y axis, as it lies in the world.
      {"upside down", 0, kPi / 2, kDown, -1, kPi / 2, kPi},
      {"upside down, over the axis", 5.5, 1.0, kDown, -1, kPi - 1.0, kPi - 5.5 + kTwoPi},
  };
  for (const Case& k : cases) {
    mvl_ell_rec r;
    ASSERT_EQ(mvl_ellrec_arc(&r, arcList(k.start, k.end, k.normal).get()), 1) << k.what;
    EXPECT_EQ(r.center[0], k.wantX) << k.what;
    EXPECT_EQ(r.center[1], 2) << k.what;
    EXPECT_EQ(r.a, 1.5);
    EXPECT_EQ(r.b, 1.5);
    EXPECT_EQ(r.angle, 0);
    EXPECT_NEAR(r.start, k.wantStart, 1e-12) << k.what;
    EXPECT_NEAR(r.end, k.wantEnd, 1e-12) << k.what;
  }
  // The upside-down arc's ends are where the world sees them: its own start, (2.5, 2) in its
  // system, is (-2.5, 2).
  mvl_ell_rec r;
  ASSERT_EQ(mvl_ellrec_arc(&r, arcList(0, kPi / 2, kDown).get()), 1);
  // Mirroring swaps the ends, so the arc's own start is found at r.end: -1 + 1.5 cos(pi) = -2.5.
  EXPECT_NEAR(r.center[0] + r.a * std::cos(r.end), -2.5, 1e-12);
  EXPECT_NEAR(r.center[1] + r.a * std::sin(r.end), 2, 1e-12);

  const double c[3] = {1, 2, 0};
  for (const double* n : {kUp, kDown}) {
    KvRbChain circle(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, 1.5, 210, n, 0));
    ASSERT_EQ(mvl_ellrec_arc(&r, circle.get()), 1);
    EXPECT_EQ(r.center[0], n[2] > 0 ? 1 : -1);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.end, kTwoPi);
  }
}

TEST(EllipseRecords, LinesPointsAndBadLists) {
  const double a[3] = {1, 2, 0}, b[3] = {4, 6, 0};
  KvRbChain seg(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  KvRbChain xl(kvutBuildList(RTDXF0, "XLINE", 10, a, 11, b, 0));
  mvl_line_rec l{};
  // The caller sets the kind before the call, and it decides how group 11 is read. For a segment
  // it is the end point and the record keeps the difference, (4, 6) - (1, 2) = (3, 4); for an
  // XLINE it is a direction already and is taken as it is.
  l.kind = MVL_LINE_SEGMENT;
  ASSERT_EQ(mvl_linerec_get(&l, seg.get()), 1);
  EXPECT_EQ(l.base[0], 1);
  EXPECT_EQ(l.base[1], 2);
  EXPECT_EQ(l.second[0], 3);
  EXPECT_EQ(l.second[1], 4);
  l.kind = MVL_LINE_XLINE;
  ASSERT_EQ(mvl_linerec_get(&l, xl.get()), 1);
  EXPECT_EQ(l.second[0], 4);
  EXPECT_EQ(l.second[1], 6);
  double p[3] = {0, 0, 5};
  ASSERT_EQ(mvl_pointrec_get(seg.get(), p), 1);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 2);

  // A list without a group the reader needs, a value that is not finite, a null: 0, the record
  // as it was.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double c[3] = {0, 0, 0}, bad[3] = {nan, 0, 0};
  KvRbChain noRadius(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 0));
  KvRbChain noAngles(kvutBuildList(RTDXF0, "ARC", 10, c, 40, 1.0, 0));
  KvRbChain nanCentre(kvutBuildList(RTDXF0, "CIRCLE", 10, bad, 40, 1.0, 0));
  KvRbChain noRatio(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, b, 41, 0.0, 42, 1.0, 0));
  mvl_ell_rec r, before;
  // A known byte pattern lets memcmp notice any field written before a reader gives up.
  std::memset(&r, 0x5a, sizeof r);
  before = r;
  EXPECT_EQ(mvl_ellrec_arc(&r, noRadius.get()), 0);
  EXPECT_EQ(mvl_ellrec_arc(&r, noAngles.get()), 0);
  EXPECT_EQ(mvl_ellrec_arc(&r, nanCentre.get()), 0);
  EXPECT_EQ(mvl_ellrec_ellipse(&r, noRatio.get()), 0);
  EXPECT_EQ(mvl_ellrec_ellipse(nullptr, noRatio.get()), 0);
  EXPECT_EQ(mvl_ellrec_arc(&r, nullptr), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  mvl_line_rec lb = l;
  // This list has a group 10 but no group 11, so a base point stored too early would show in the
  // comparison.
  EXPECT_EQ(mvl_linerec_get(&l, noRadius.get()), 0);
  EXPECT_EQ(std::memcmp(&l, &lb, sizeof l), 0);
  EXPECT_EQ(mvl_pointrec_get(nanCentre.get(), p), 0);
  EXPECT_EQ(p[0], 1);
}

TEST(EllipseRecords, VectorForm) {
  // Both parameters move by the same whole turns until the start lies within the first one, so the
  // end may exceed 2 pi: -0.5 .. 1.0 becomes 5.783 .. 7.283. A span of a whole turn sets full and
  // reads 0 .. 2 pi.
  struct Case {
    double start, end;
    int full;
    double wantStart, wantEnd;
  };
  const Case cases[] = {
      {-0.5, 1.0, 0, kTwoPi - 0.5, kTwoPi + 1.0},
      {7.0, 8.0, 0, 7.0 - kTwoPi, 8.0 - kTwoPi},
      {1e-15, 1.0, 0, 0, 1.0},
      {-kPi, kPi, 1, 0, kTwoPi},
      {-1e300, 1.0, 0, -1, -1},  // far out: only brought into range
  };
  for (const Case& k : cases) {
    // Turned by pi/2, the major vector is (0, 2) and the minor one, a further quarter turn on, is
    // (-1, 0).
    mvl_ell_rec r{{1, 2, 0}, kPi / 2, 2, 1, k.start, k.end};
    mvl_ell_vec v;
    ASSERT_EQ(mvl_ellrec_tovec(&r, &v), 1);
    EXPECT_EQ(v.full, k.full);
    // A negative wanted start marks the row checked for range alone: near 1e300 neighbouring
    // doubles lie far more than a turn apart, so no exact angle can be expected.
    if (k.wantStart < 0) {
      EXPECT_GE(v.start, -1e-14);
      EXPECT_LE(v.start, kTwoPi);
      continue;
    }
    EXPECT_NEAR(v.start, k.wantStart, 1e-12) << k.start;
    EXPECT_NEAR(v.end, k.wantEnd, 1e-12) << k.start;
    EXPECT_EQ(v.center.x, 1);
    EXPECT_NEAR(v.major.x, 0, 1e-15);
    EXPECT_NEAR(v.major.y, 2, 1e-15);
    EXPECT_NEAR(v.minor.x, -1, 1e-15);
    EXPECT_NEAR(v.minor.y, 0, 1e-15);
  }
  mvl_ell_vec v;
  EXPECT_EQ(mvl_ellrec_tovec(nullptr, &v), 0);
}

}  // namespace
