// Hatch boundary loops to regions, checked by the kernel's areas: hatches by their style,
// polyline loops (closing, tiny segments, scaling), curve loops (ordering, gap closing, scaling), the exclusive or and the union with their result and consume rules, and input
// that makes no region.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ge/kvge_nurb_curve2d.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/app_object.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/hatch_regions.h"
#include "kvme/kvme_regions.h"
#include "tests/support/module_fixture.h"
#include "win/kvwin_modules.h"

namespace {

// Closed loops with areas known by hand are turned into regions, and the area measured on the
// result is compared with the worked one, so a lost island, a wrong arc or a bad scale shows up as
// a number. Polyline and curve loops are tested directly, through whole hatches, and then combined
// by exclusive or and union. Regions and Squares own what the calls hand back, so an early return
// from a test still frees it. The fixture holds the shared state: the resource module, the
// correction setting and the switch that makes the fast builder fail.
constexpr double kPi = 3.14159265358979323846;
using P = KvGePoint2d;

KvGePoint2dArray points(std::initializer_list<P> list) {
  KvGePoint2dArray out;
  for (const P& p : list) out.append(p);
  return out;
}

KvGePoint2dArray square(double x, double y, double side, bool closedAgain = true) {
  KvGePoint2dArray out = points({P(x, y), P(x + side, y), P(x + side, y + side), P(x, y + side)});
  // The fifth vertex repeats the first. squareLines depends on it, because its fourth line runs
  // from p[3] to p[4].
  if (closedAgain) out.append(P(x, y));
  return out;
}

double area(const KvDbRegion* r) {
  // Starts at -1, which no region can have, so a failed query cannot pass for an empty region.
  double a = -1;
  EXPECT_EQ(r->getArea(a), Kv::eOk);
  return a;
}

double total(const KvArray<KvDbRegion*>& regions) {
  double sum = 0;
  for (const KvDbRegion* r : regions) sum += area(r);
  return sum;
}

struct Regions {
  KvArray<KvDbRegion*> items;
  ~Regions() {
    for (KvDbRegion* r : items) delete r;
  }
};

// The curves of a square as lines (the caller's).
KvArray<KvGeCurve2d*> squareLines(double x, double y, double side) {
  const KvGePoint2dArray p = square(x, y, side);
  KvArray<KvGeCurve2d*> out;
  for (int i = 0; i < 4; ++i) out.append(new KvGeLineSeg2d(p[i], p[i + 1]));
  return out;
}

using korvtest::entitiesInDrawing;

class HatchRegions : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    app = mvl_app_get();
    // The module in use before is kept so that TearDown can put it back; app is shared with code
    // outside this fixture.
    own = app->resourceModule;
    app->resourceModule = LoadLibraryA(KORV_LIB_DIR "/KORVMRES.DLL");
    ASSERT_NE(app->resourceModule, nullptr);
    configure(0);
  }
  void TearDown() override {
    // The switch is not a member of the fixture, so it is cleared here for every test, including
    // one that stopped at a failed assertion.
    kvmeSetFastRegionBuildFails(false);
    FreeLibrary(app->resourceModule);
    app->resourceModule = own;
    ConfiguredModuleTest::TearDown();
  }
  // The value is a set of bits. In the polyline tests 2 brings the message about a corrected
  // boundary and 0 keeps it quiet; the curve tests use 1 and 3. SetUp stores 0, so a test that
  // depends on a bit must set it itself.
  static void configure(int16_t bits) { ASSERT_EQ(mvl_cfgset(nullptr, kMvlCorrectHatchBorderKey, &bits), 1); }
  static bool toldCorrected(const std::string& out) { return out.find("hatch boundary was corrected") != std::string::npos; }

  KvNvApp* app = nullptr;
  void* own = nullptr;
};

TEST_F(HatchRegions, AHatchBecomesOneRegionWithItsIslandsAsHoles) {
  const int before = entitiesInDrawing();
  struct Case {
    const char* what;
    int style;
    int outerType, islandType;
    // The outer square has 100 and the island 16, so the area tells what was taken: 84 when the
    // island is cut out, 100 when it is left aside.
    double area;  // 0: no region
  };
  const Case cases[] = {
      {"normal style: the island is a hole", 0, 1, 0, 100 - 16},
      {"outer style takes outermost loops", 1, 1, 0x10, 100 - 16},
      {"outer style leaves other loops", 1, 1, 0, 100},
      {"ignore style: only external loops", 2, 1, 0x10, 100},
      {"loops never converted", 0, 1 | 0x20, 0x40, 0},
      {"no loop the style takes", 2, 0, 0x10, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KvDbHatch hatch;
    ASSERT_EQ(hatch.setHatchStyle(k.style), Kv::eOk);
    // The outer loop as edges, the island as a polyline.
    KvArray<KvGeCurve2d*> edges = squareLines(0, 0, 10);
    KvArray<int> types(4, KvDbHatch::kLine);
    ASSERT_EQ(hatch.appendLoop(k.outerType, edges, types), Kv::eOk);
    ASSERT_EQ(hatch.appendLoop(k.islandType, square(3, 3, 4), KvGeDoubleArray()), Kv::eOk);
    KvDbRegion* result = nullptr;
    const int answer = mvl_rgn_hatchToRegion(&hatch, result);
    // Ownership is taken before the first check, so the region is freed on each way out of the
    // loop body. A null result is fine here.
    std::unique_ptr<KvDbRegion> owned(result);
    if (k.area == 0) {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_EQ(answer, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_NEAR(area(result), k.area, 1e-6);
  }
  EXPECT_EQ(entitiesInDrawing(), before) << "nothing is left in the drawing";
}

TEST_F(HatchRegions, CombinedLoopFlagsByStyle) {
  KvDbHatch hatch;
  ASSERT_EQ(hatch.setHatchStyle(2), Kv::eOk);
  KvArray<KvGeCurve2d*> a = squareLines(0, 0, 10), b = squareLines(20, 0, 10);
  ASSERT_EQ(hatch.appendLoop(0x1, a, KvArray<int>(4, 1)), Kv::eOk);
  ASSERT_EQ(hatch.appendLoop(0, square(3, 3, 4), KvGeDoubleArray()), Kv::eOk);  // 0x2
  ASSERT_EQ(hatch.appendLoop(0x11, b, KvArray<int>(4, 1)), Kv::eOk);
  // Style 2 leaves out the polyline loop, which has no 0x1 bit: 0x1 | 0x11 = 0x11.
  EXPECT_EQ(mvl_htc_combinedHatchLoopFlags(&hatch), 0x11);
  ASSERT_EQ(hatch.setHatchStyle(0), Kv::eOk);
  // With style 0 all three loops count: 0x1 | 0x2 | 0x11 = 0x13.
  EXPECT_EQ(mvl_htc_combinedHatchLoopFlags(&hatch), 0x13);
  EXPECT_EQ(mvl_htc_combinedHatchLoopFlags(nullptr), 0);
}

TEST_F(HatchRegions, PolylineLoops) {
  configure(2);
  struct Case {
    const char* what;
    KvGePoint2dArray vertices;
    KvGeDoubleArray bulges;
    double area;
    bool told;
  };
  // One bulge per vertex, each for the segment that starts there. The 1 belongs to the side from
  // (10, 4) to (0, 4), which becomes a half circle of radius 5 outside the 10 x 4 rectangle: 40 +
  // 39.27.
  KvGeDoubleArray halfCircle;
  for (double b : {0.0, 0.0, 1.0, 0.0}) halfCircle.append(b);
  std::vector<Case> cases = {
      {"a square given closed", square(0, 0, 10), {}, 100, false},
      {"a square left open", square(0, 0, 10, false), {}, 100, false},
      {"last vertex 0.0005 from the first: moved onto it", points({P(0, 0), P(10, 0), P(10, 10), P(0, 10), P(0, 0.0005)}),
       {}, 100, false},
      {"last vertex 0.002 from the first: closed", points({P(0, 0), P(10, 0), P(10, 10), P(0, 10), P(0, 0.002)}), {},
       100, false},
      {"a straight segment of 0.0004 goes", points({P(0, 0), P(10, 0), P(10, 10), P(10.0004, 10), P(0, 10)}), {},
       100 + 0.002, true},
      {"a half circle on a rectangle", points({P(0, 0), P(10, 0), P(10, 4), P(0, 4)}), halfCircle,
       40 + kPi * 25 / 2, false},
      {"a tiny square is built scaled up", square(0, 0, 0.002), {}, 4e-6, false},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    KvHostOutputCapture out;
    Regions made;
    ASSERT_EQ(mvl_rgn_plLoopToRegion(k.vertices, k.bulges, made.items), 1);
    ASSERT_EQ(made.items.length(), 1);
    // The relative part allows about 0.001 on an area of 100. That is fine enough for the tiny
    // segment: dropping (10, 10) and keeping (10.0004, 10) adds 0.5 * 10 * 0.0004 = 0.002, so the
    // uncorrected 100 would fail. The floor of 1e-9 serves the tiny square of 4e-6.
    EXPECT_NEAR(total(made.items), k.area, std::max(1e-9, k.area * 1e-5));
    EXPECT_EQ(toldCorrected(out.text()), k.told) << out.text();
  }
  // Without bit 1 the correction is silent.
  configure(0);
  KvHostOutputCapture out;
  Regions made;
  // The same loop as the corrected case in the table. It still gives its region; the setting
  // changes what is told.
  ASSERT_EQ(mvl_rgn_plLoopToRegion(points({P(0, 0), P(10, 0), P(10, 10), P(10.0004, 10), P(0, 10)}), {}, made.items), 1);
  EXPECT_FALSE(toldCorrected(out.text()));
}

TEST_F(HatchRegions, CurveLoopsOrderedAndCorrected) {
  configure(3);
  // Two half circles joined by lines of 0.0008 on the left and on the right, given out of order.
  auto* upper = new KvGeCircArc2d(P(0, 0), 5, 0, kPi);
  auto* lower = new KvGeCircArc2d(P(0, -0.0008), 5, kPi, 2 * kPi);
  auto* left = new KvGeLineSeg2d(P(-5, 0), P(-5, -0.0008));
  auto* right = new KvGeLineSeg2d(P(5, -0.0008), P(5, 0));
  KvArray<KvGeCurve2d*> curves;
  for (KvGeCurve2d* c : {static_cast<KvGeCurve2d*>(left), static_cast<KvGeCurve2d*>(upper),
                         static_cast<KvGeCurve2d*>(right), static_cast<KvGeCurve2d*>(lower)})
    curves.append(c);
  // The call changes the curves it is given but leaves them to the caller, including the two short
  // lines it drops. These pointers free all four and keep the arcs alive for the end point checks
  // below.
  std::vector<std::unique_ptr<KvGeCurve2d>> owned(curves.begin(), curves.end());
  KvHostOutputCapture out;
  Regions made;
  ASSERT_EQ(mvl_rgn_loopToRegion(curves, 0, made.items), 1);
  ASSERT_EQ(made.items.length(), 1);
  // The strip between the half circles is 10 by 0.0008, an area of 0.008, which is less than the
  // tolerance. The area alone therefore cannot show that the gaps were closed; the message and the
  // moved arc ends do that.
  EXPECT_NEAR(total(made.items), kPi * 25, 0.02);
  EXPECT_TRUE(toldCorrected(out.text()));
  // The arcs' ends moved to the midpoints of the lines that went.
  const P leftMid(-5, -0.0004), rightMid(5, -0.0004);
  // Either end is accepted, because a curve may be turned round while the loop is put in order.
  EXPECT_TRUE(upper->startPoint().isEqualTo(rightMid) || upper->endPoint().isEqualTo(rightMid));
  EXPECT_TRUE(upper->startPoint().isEqualTo(leftMid) || upper->endPoint().isEqualTo(leftMid));
  EXPECT_TRUE(lower->startPoint().isEqualTo(leftMid) || lower->endPoint().isEqualTo(leftMid));
}

TEST_F(HatchRegions, CurveLoopsOfEveryKindAndSmallOnes) {
  configure(1);
  struct Case {
    const char* what;
    std::vector<KvGeCurve2d*> curves;
    double area;
  };
  // The middle control point is at twice the height of the curve: at parameter 0.5 the height is
  // 0.5 * 8 = 4. The knots, three 0s and three 1s, make the curve of degree 2 start and end on its
  // outer control points.
  KvGePoint2dArray control = points({P(10, 0), P(5, 8), P(0, 0)});
  KvGeDoubleArray knots;
  for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) knots.append(k);
  // The area under the parabola from (0, 0) over (5, 4) to (10, 0): 2/3 of 10 * 4.
  std::vector<Case> cases = {
      {"a circle", {new KvGeCircArc2d(P(1, 1), 2)}, kPi * 4},
      {"a tiny circle is built scaled up", {new KvGeCircArc2d(P(0, 0), 0.002)}, kPi * 4e-6},
      {"a clockwise arc and a line", {new KvGeCircArc2d(P(0, 0), 2, 0, kPi, KvGeVector2d(1, 0), true),
                                      new KvGeLineSeg2d(P(-2, 0), P(2, 0))}, kPi * 2},
      {"a full ellipse", {new KvGeEllipArc2d(P(0, 0), KvGeVector2d(0, 1), KvGeVector2d(-1, 0), 3, 1)}, kPi * 3},
      {"half an ellipse and its axis", {new KvGeEllipArc2d(P(0, 0), KvGeVector2d(1, 0), KvGeVector2d(0, 1), 3, 1, 0, kPi),
                                        new KvGeLineSeg2d(P(-3, 0), P(3, 0))}, kPi * 1.5},
      {"a sector of an ellipse: its ends by their parameters",
       {new KvGeEllipArc2d(P(0, 0), KvGeVector2d(1, 0), KvGeVector2d(0, 1), 3, 1, 0, kPi / 4),
        new KvGeLineSeg2d(P(0, 0), P(3, 0)),
        new KvGeLineSeg2d(P(3 * std::cos(kPi / 4), std::sin(kPi / 4)), P(0, 0))},
       3 * kPi / 8},
      {"a spline and a line", {new KvGeNurbCurve2d(2, KvGeKnotVector(knots), control), new KvGeLineSeg2d(P(0, 0), P(10, 0))},
       40.0 * 2 / 3},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The table holds bare pointers from new, so each case's curves are owned here before anything
    // can fail. The array passed to the call below merely borrows them.
    std::vector<std::unique_ptr<KvGeCurve2d>> owned(k.curves.begin(), k.curves.end());
    KvArray<KvGeCurve2d*> curves(k.curves.begin(), k.curves.end());
    Regions made;
    ASSERT_EQ(mvl_rgn_loopToRegion(curves, 0, made.items), 1);
    // The tolerance is relative, so the tiny circle of about 1.26e-5 is checked as strictly as the
    // large shapes. The ellipse sector has 3 * 1 * (pi / 4) / 2 = 3 pi / 8, which holds when pi /
    // 4 is taken as the ellipse's parameter and not as the angle seen from the centre.
    EXPECT_NEAR(total(made.items), k.area, k.area * 1e-4);
  }
}

TEST_F(HatchRegions, TheFastBuilderFailingFallsBackToTheHost) {
  // Makes the first way of building fail, so the area of 100 below has to come from the other one.
  // TearDown switches it back.
  kvmeSetFastRegionBuildFails(true);
  Regions made;
  ASSERT_EQ(mvl_rgn_plLoopToRegion(square(0, 0, 10), {}, made.items), 1);
  EXPECT_NEAR(total(made.items), 100, 1e-6);
}

TEST_F(HatchRegions, BadInputGivesNoRegion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int before = entitiesInDrawing();
  Regions made;
  EXPECT_EQ(mvl_rgn_plLoopToRegion(points({P(1, 1), P(1, 1), P(1, 1)}), {}, made.items), 0) << "zero length";
  EXPECT_EQ(mvl_rgn_plLoopToRegion(points({P(0, 0), P(nan, 0), P(1, 1)}), {}, made.items), 0) << "not finite";
  KvGeDoubleArray oneBulge;
  oneBulge.append(0.5);
  // The square has five vertices and gets a single bulge. An empty bulge array is accepted
  // elsewhere and means straight sides, but a partly filled one is refused.
  EXPECT_EQ(mvl_rgn_plLoopToRegion(square(0, 0, 1), oneBulge, made.items), 0) << "bulges that do not fit";
  EXPECT_EQ(mvl_rgn_plLoopToRegion(KvGePoint2dArray(), {}, made.items), 0) << "no vertices";
  // Run with the curve setting off and on, since the same useless curves must be refused either
  // way: a line of no length, one with an end that is not a number, and an endless line that has
  // no ends to join.
  for (int16_t bits : {0, 1}) {
    configure(bits);
    KvArray<KvGeCurve2d*> curves;
    curves.append(new KvGeLineSeg2d(P(0, 0), P(0, 0)));
    curves.append(new KvGeLineSeg2d(P(0, 0), P(nan, 1)));
    curves.append(new KvGeLine2d(P(0, 0), KvGeVector2d(1, 0)));
    std::vector<std::unique_ptr<KvGeCurve2d>> owned(curves.begin(), curves.end());
    EXPECT_EQ(mvl_rgn_loopToRegion(curves, 0, made.items), 0);
    EXPECT_EQ(mvl_rgn_loopToRegion(KvArray<KvGeCurve2d*>(), 0, made.items), 0);
  }
  // The same array went through all the failing calls, so this shows that none of them appended a
  // region before giving up.
  EXPECT_TRUE(made.items.isEmpty());
  KvDbHatch empty;
  KvDbRegion* result = nullptr;
  EXPECT_EQ(mvl_rgn_hatchToRegion(&empty, result), 0);
  EXPECT_EQ(mvl_rgn_hatchToRegion(nullptr, result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(entitiesInDrawing(), before);
}

// Regions of squares (the caller's, through the array).
struct Squares {
  // Held as entities and not as regions so that a test can slip in another kind, as the exclusive
  // or test does with a line.
  KvArray<KvDbEntity*> items;
  explicit Squares(std::initializer_list<std::array<double, 3>> list) {
    for (const auto& s : list) {
      KvArray<KvDbRegion*> made;
      EXPECT_EQ(mvl_rgn_plLoopToRegion(square(s[0], s[1], s[2]), {}, made), 1);
      for (KvDbRegion* r : made) items.append(r);
    }
  }
  ~Squares() {
    // A slot may be null after a call with consume, since the first region has then moved to the
    // result. Deleting null does nothing, so the result is not freed twice.
    for (KvDbEntity* e : items) delete e;
  }
};

TEST_F(HatchRegions, ExclusiveOrAndUnion) {
  // Two 10 x 10 squares overlapping in 5 x 10, a 2 x 2 square inside both.
  {
    Squares s({{0, 0, 10}, {5, 0, 10}, {6, 4, 2}});
    s.items.insertAt(1, new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));  // no region: passed over
    KvDbRegion* result = nullptr;
    // An area counts when an odd number of regions covers it. The 5 x 10 overlap is covered twice
    // and drops out, but the little square within it is covered three times and comes back, hence
    // 50 + 50 + 4.
    ASSERT_EQ(mvl_rgn_xor(s.items, false, result), 1);
    std::unique_ptr<KvDbRegion> owned(result);
    EXPECT_NEAR(area(result), 100 + 4, 1e-6);  // 50 + 50 outside the overlap, the little square inside it
    EXPECT_NEAR(area(KvDbRegion::cast(s.items[0])), 100, 1e-6) << "without consume the array stays";
    // A result that holds a region already: refused, nothing changed.
    EXPECT_EQ(mvl_rgn_xor(s.items, false, result), 0);
    EXPECT_EQ(result, owned.get());
  }
  {
    Squares s({{0, 0, 10}, {5, 0, 10}});
    KvDbRegion* result = nullptr;
    ASSERT_EQ(mvl_rgn_xor(s.items, true, result), 1);
    std::unique_ptr<KvDbRegion> owned(result);
    EXPECT_EQ(s.items[0], nullptr) << "the first became the result";
    EXPECT_NEAR(area(result), 100, 1e-6);
    // Unlike the first region, the second stays in its slot as an emptied object, which Squares
    // still has to delete.
    EXPECT_TRUE(KvDbRegion::cast(s.items[1])->isNull() || area(KvDbRegion::cast(s.items[1])) == 0) << "used up";
  }
  {
    Squares s({{0, 0, 10}, {5, 0, 10}});
    KvDbRegion* result = nullptr;
    // Both areas less the 5 x 10 overlap: 100 + 100 - 50 = 150.
    ASSERT_EQ(mvl_rgn_unite(s.items, false, result), 1);
    std::unique_ptr<KvDbRegion> owned(result);
    EXPECT_NEAR(area(result), 150, 1e-6);
    // A result given: the union is added to it.
    Squares more({{100, 0, 1}, {100, 0, 2}});
    KvDbRegion* same = result;
    ASSERT_EQ(mvl_rgn_unite(more.items, true, result), 1);
    EXPECT_EQ(result, same);
    // The 1 x 1 square lies inside the 2 x 2 one, so the two add 4 and not 5. The region was
    // extended in place, which is why owned still holds the right pointer.
    EXPECT_NEAR(area(result), 154, 1e-6);
  }
  KvArray<KvDbEntity*> none;
  KvDbRegion* untouched = nullptr;
  // Nothing to combine counts as success with no region made, so a caller must look at the result
  // pointer as well as the returned 1.
  EXPECT_EQ(mvl_rgn_xor(none, false, untouched), 1);
  EXPECT_EQ(mvl_rgn_unite(none, true, untouched), 1);
  EXPECT_EQ(untouched, nullptr);
}

}  // namespace
