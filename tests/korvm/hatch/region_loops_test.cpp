// Loose 2-D curves ordered into loops for regions: curve arrays in any order to loops in walk
// order with their starts and flags, closed curves, curves that close no loop, figures of eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ge/kvge_nurb_curve2d.h"
#include "korvm/hatch/hatch_services.h"

namespace {

using P = KvGePoint2d;

// Returns a raw pointer that the caller must free; the test's loop hands it to a unique_ptr.
KvGeCurve2d* line(P a, P b) { return new KvGeLineSeg2d(a, b); }

// An open spline through three control points.
KvGeCurve2d* spline(P a, P mid, P b) {
  KvGePoint2dArray points;
  points.append(a);
  points.append(mid);
  points.append(b);
  KvGeDoubleArray knots;
  // Six knots for three control points of degree 2 (3 + 2 + 1). Each end knot is repeated three
  // times, so the spline starts exactly at a and ends exactly at b, where a closing line can meet
  // it.
  for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) knots.append(k);
  return new KvGeNurbCurve2d(2, KvGeKnotVector(knots), points);
}

// Tries all four pairings of ends, because a curve in a loop may run against the walk. The results
// of the point queries are ignored, so both curves must have ends.
bool meet(const KvGeCurve2d* a, const KvGeCurve2d* b) {
  KvGePoint2d as, ae, bs, be;
  a->hasStartPoint(as), a->hasEndPoint(ae), b->hasStartPoint(bs), b->hasEndPoint(be);
  return ae.isEqualTo(bs) || ae.isEqualTo(be) || as.isEqualTo(bs) || as.isEqualTo(be);
}

struct Case {
  const char* what;
  std::vector<KvGeCurve2d*> curves;
  // Index of each loop's first curve, counted in the reordered array.
  std::vector<int> starts;
  // One per curve in output order: 1 in a loop, 0 for a loose curve.
  std::vector<int> flags;
  std::vector<int> loose;  // indexes (in the input) of the curves that must come back with flag 0
};

TEST(RegionLoops, CurveArraysToLoops) {
  const P a(0, 0), b(10, 0), c(10, 10), d(0, 10);
  std::vector<Case> cases;
  cases.push_back({"a full circle", {new KvGeCircArc2d(P(0, 0), 2)}, {0}, {1}, {}});
  // The line from a to d runs against the walk c, d, a, b, so it has to be accepted backwards.
  cases.push_back({"a square in mixed order and sense", {line(c, d), line(a, b), line(a, d), line(b, c)}, {0}, {1, 1, 1, 1}, {}});
  // The dangling segment is input 2 but comes back last, hence the single 0 at the end of the
  // flags.
  cases.push_back({"a square with a dangling segment",
                   {line(a, b), line(b, c), line(c, P(15, 15)), line(c, d), line(d, a)}, {0}, {1, 1, 1, 1, 0}, {2}});
  // Four segments meet at c, yet the result must be two loops of four, not one of eight.
  cases.push_back({"two squares sharing a corner",
                   {line(a, b), line(b, c), line(c, d), line(d, a), line(c, P(20, 10)), line(P(20, 10), P(20, 20)),
                    line(P(20, 20), P(10, 20)), line(P(10, 20), c)},
                   {0, 4}, {1, 1, 1, 1, 1, 1, 1, 1}, {}});
  cases.push_back({"an arc closed by a line, a spline closed by a line",
                   {new KvGeCircArc2d(P(0, 0), 5, 0, 3.141592653589793), line(P(-5, 0), P(5, 0)),
                    spline(P(20, 0), P(22, 5), P(24, 0)), line(P(24, 0), P(20, 0))},
                   {0, 2}, {1, 1, 1, 1}, {}});
  // The triangle fills 0 to 2 and the circle is a loop by itself at 3.
  cases.push_back({"a loop, a closed circle, a line of no length and an infinite line",
                   {line(a, b), line(b, c), line(c, a), new KvGeCircArc2d(P(50, 50), 1), line(P(3, 3), P(3, 3)),
                    new KvGeLine2d(P(0, 0), KvGeVector2d(1, 1))},
                   {0, 3}, {1, 1, 1, 1, 0, 0}, {4, 5}});
  cases.push_back({"curves that close no loop", {line(a, b), line(b, c)}, {}, {0, 0}, {0, 1}});

  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::unique_ptr<KvGeCurve2d>> owned(k.curves.begin(), k.curves.end());
    KvArray<KvGeCurve2d*> curves(k.curves.begin(), k.curves.end());
    KvArray<int> starts, flags;
    // A stale entry, which the call must clear.
    starts.append(99);
    ASSERT_EQ(mvl_rgn_curves_to_loops(curves, starts, flags), 1);
    EXPECT_EQ(std::vector<int>(starts.begin(), starts.end()), k.starts);
    // Not sorted: the output order is compared, so loose curves must come last.
    std::vector<int> sortedFlags(flags.begin(), flags.end());
    EXPECT_EQ(sortedFlags, k.flags);
    // Moved, never copied or lost.
    std::vector<KvGeCurve2d*> before = k.curves, after(curves.begin(), curves.end());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    // Each loop runs from curve to curve, the last back to the first.
    for (int l = 0; l < starts.length(); ++l) {
      const int from = starts[l];
      // The last loop's range reaches the array's end, so trailing loose curves are trimmed off:
      // with the dangling segment, 5 becomes 4.
      int to = l + 1 < starts.length() ? starts[l + 1] : curves.length();
      while (to > from && flags[to - 1] == 0) --to;
      for (int i = from; i + 1 < to; ++i) EXPECT_TRUE(meet(curves[i], curves[i + 1])) << "loop " << l << " at " << i;
      // A single closed curve has no neighbour to meet.
      if (to - from > 1) {
        EXPECT_TRUE(meet(curves[to - 1], curves[from])) << "loop " << l << " closes";
      }
    }
    for (int index : k.loose) {
      int at = -1;
      // Found by pointer, since the call has changed the positions.
      ASSERT_TRUE(curves.find(k.curves[index], at));
      EXPECT_EQ(flags[at], 0) << "curve " << index;
    }
  }
}

TEST(RegionLoops, NoCurvesNoLoops) {
  KvArray<KvGeCurve2d*> curves;
  KvArray<int> starts, flags;
  starts.append(1);
  flags.append(1);
  // Empty input still returns 1, and entries left in both outputs are removed.
  ASSERT_EQ(mvl_rgn_curves_to_loops(curves, starts, flags), 1);
  EXPECT_TRUE(starts.isEmpty());
  EXPECT_TRUE(flags.isEmpty());
}

}  // namespace
