// Host hatches and regions to neutral hatches and regions and back: loops, nesting, pattern and
// style, areas; a hatch made from a neutral one as ezdxf reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "../../support/run_program.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/ge/kvge_nurb_curve2d.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_geom.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

const double kPi = 3.14159265358979323846;

// Appends a closed polyline loop (the first vertex again at the end).
void polyLoop(KvDbHatch& h, int type, std::vector<std::array<double, 3>> xyb) {
  // Callers list each corner once, and the closing vertex is added at the end, so a square given
  // as four corners reaches the hatch as five points and five bulges.
  KvGePoint2dArray v;
  KvGeDoubleArray b;
  for (auto [x, y, bulge] : xyb) {
    v.append({x, y});
    b.append(bulge);
  }
  // The segment back to the start takes its bulge from the last corner in the list. The repeated
  // vertex starts no segment, so its bulge is 0.
  v.append(v[0]);
  b.append(0);
  // A fatal assertion leaves only this helper. The calling test runs on with a loop missing, so a
  // failure reported here explains later ones.
  ASSERT_EQ(h.appendLoop(type, v, b), Kv::eOk);
}

// Fills two parallel arrays, the curves and their edge codes, so entry i of one must describe
// entry i of the other. The curves must be listed so that each one starts where the one before
// ended, because nothing here reorders or joins them.
void edgeLoop(KvDbHatch& h, int type, std::vector<KvGeCurve2d*> curves) {
  KvArray<KvGeCurve2d*> e;
  KvArray<int> t;
  for (KvGeCurve2d* c : curves) {
    e.append(c);
    // Anything that is not a line segment, a circular arc or an elliptical arc falls through to 4,
    // so a new curve kind needs its own branch here.
    t.append(c->type() == KvGe::kLineSeg2d ? 1 : c->type() == KvGe::kCircArc2d ? 2 : c->type() == KvGe::kEllipArc2d ? 3 : 4);
  }
  ASSERT_EQ(h.appendLoop(type, e, t), Kv::eOk);
}

// A tilted hatch: an outer edge loop (lines, an arc, an elliptical arc), a hole with a bulge
// and an island circle inside the hole.
std::unique_ptr<KvDbHatch> sampleHatch() {
  auto h = std::make_unique<KvDbHatch>();
  // The normal already has unit length (0.36 + 0.64 = 1), so the tests can compare it directly
  // with what comes back.
  h->setNormal({0, 0.6, 0.8});
  h->setElevation(5);
  // The ring is traced end to end: (0,0) to (20,0), the arc about (20,5) up to (20,10), the line
  // to (10,10), the half ellipse about (5,10) from (10,10) over to (0,10), and the line down to
  // (0,0). Changing one edge means changing its neighbours, or the loop no longer closes.
  edgeLoop(*h, KvDbHatch::kExternal,
           {new KvGeLineSeg2d({0, 0}, {20, 0}), new KvGeCircArc2d({20, 5}, 5, -kPi / 2, kPi / 2),
            new KvGeLineSeg2d({20, 10}, {10, 10}), new KvGeEllipArc2d({5, 10}, {1, 0}, {0, 1}, 5, 2, 0, kPi),
            new KvGeLineSeg2d({0, 10}, {0, 0})});
  // The bulge 0.4 belongs to the side from (12,2) to (12,8). Half the chord is 3, so the arc
  // stands 0.4 * 3 = 1.2 off the chord and reaches x = 13.2, still inside the outer loop.
  polyLoop(*h, KvDbHatch::kOutermost, {{2, 2, 0}, {12, 2, 0.4}, {12, 8, 0}, {2, 8, 0}});
  // The circle spans x from 5.5 to 8.5 and y from 3.5 to 6.5, so it lies wholly inside the hole
  // and gives the third nesting level.
  edgeLoop(*h, KvDbHatch::kDefault, {new KvGeCircArc2d({7, 5}, 1.5)});
  h->setPattern(KvDbHatch::kPreDefined, "GRID");
  h->setPatternAngle(kPi / 3);
  h->setPatternScale(0.5);
  h->setHatchStyle(KvDbHatch::kOuter);
  return h;
}

// Goes through the conversion for general entities and narrows the result. A refused conversion
// gives null, which passes through the cast as null, so callers check the pointer before using it.
// The caller owns the result.
std::unique_ptr<MvDbHatch> toNeutral(const KvDbHatch* h) {
  return std::unique_ptr<MvDbHatch>(dynamic_cast<MvDbHatch*>(MvCast::from(static_cast<const KvDbEntity*>(h))));
}

// The same loop trees: the same loops (within tol) under the same parents, in the same order.
bool sameTree(const MvDbRegion& a, unsigned ida, const MvDbRegion& b, unsigned idb, const MvTol& tol) {
  // Equal counts are checked first, so the index k below is valid in both regions.
  if (a.numSubLoops(ida) != b.numSubLoops(idb)) return false;
  for (int k = 0; k < a.numSubLoops(ida); ++k) {
    // Children are paired by position and not searched for, so two regions with the same loops in
    // another order compare as different.
    const unsigned ca = a.loopAt(ida, k), cb = b.loopAt(idb, k);
    // A loop id serves as the parent id one level down, which lets the recursion walk the tree.
    // Callers start it with id 0, the root that holds the outermost loops.
    if (!MvGeom::loopEqualToLoop(a.loopData(ca), b.loopData(cb), false, tol) ||
        a.loopData(ca)->isOuter() != b.loopData(cb)->isOuter() || !sameTree(a, ca, b, cb, tol))
      return false;
  }
  return true;
}

// Makes the member drawing the working one for the length of a test. TearDown resets this before
// the member is destroyed, so the working drawing never points at a dead object.
class MvCastHatchesTest : public ::testing::Test {
 protected:
  void SetUp() override { kvdbSetWorkingDatabase(&m_db); }
  void TearDown() override { kvdbSetWorkingDatabase(nullptr); }
  KvDbDatabase m_db;
};

// Converts host to neutral, back to host, and to neutral again. The loop geometry is judged by
// comparing the two neutral regions, since the host may hold the same loop in another form after
// the trip.
TEST_F(MvCastHatchesTest, HostHatchRoundTripKeepsLoopsPatternAndStyle) {
  std::unique_ptr<KvDbHatch> host = sampleHatch();
  std::unique_ptr<MvDbHatch> neutral = toNeutral(host.get());
  ASSERT_TRUE(neutral);
  const MvDbRegion& r = neutral->region();
  // Three levels: the outer loop, the hole inside it, the island inside the hole.
  ASSERT_EQ(r.numSubLoops(0), 1);
  const unsigned outer = r.loopAt(0, 0);
  ASSERT_EQ(r.numSubLoops(outer), 1);
  const unsigned hole = r.loopAt(outer, 0);
  // The outer flag alternates with depth: the hole is not outer, and the island inside it is outer
  // again.
  EXPECT_FALSE(r.loopData(hole)->isOuter());
  ASSERT_EQ(r.numSubLoops(hole), 1);
  EXPECT_TRUE(r.loopData(r.loopAt(hole, 0))->isOuter());
  EXPECT_TRUE(r.plane().normal().isEqualTo(MvVector(0, 0.6, 0.8), MvTol(1e-12, 1e-12)));
  // The plane lies 5 along the normal from the origin, so the origin is behind it and its signed
  // distance is negative.
  EXPECT_NEAR(r.plane().signedDistanceTo(MvPoint::kOrigin), -5, 1e-12);
  EXPECT_EQ(neutral->patternName(), "GRID");
  EXPECT_EQ(neutral->patternType(), 1);
  EXPECT_EQ(neutral->patternScale(), 0.5);
  EXPECT_EQ(neutral->hatchStyle(), 1);
  // The neutral hatch holds a direction in space, not an angle. It has to lie in the hatch plane,
  // so its dot product with the normal is 0.
  EXPECT_NEAR(neutral->patternDirection().dot(MvVector(0, 0.6, 0.8)), 0, 1e-12);

  std::unique_ptr<KvDbEntity> back(MvCast::from(static_cast<const MvDbEntity*>(neutral.get()), &m_db, 0));
  auto* hb = KvDbHatch::cast(back.get());
  ASSERT_TRUE(hb);
  EXPECT_FALSE(hb->associative());
  EXPECT_NEAR(hb->elevation(), 5, 1e-12);
  EXPECT_TRUE(hb->normal().isEqualTo({0, 0.6, 0.8}));
  // The angle has to be recovered from the neutral direction, so it is compared with a tolerance,
  // while the scale must match exactly.
  EXPECT_NEAR(hb->patternAngle(), kPi / 3, 1e-12);
  EXPECT_EQ(hb->patternScale(), 0.5);
  EXPECT_STREQ(hb->patternName(), "GRID");
  EXPECT_EQ(hb->hatchStyle(), KvDbHatch::kOuter);
  ASSERT_EQ(hb->numLoops(), 3);
  // The loops come back from the outside in, each with the type it had in the sample hatch.
  EXPECT_EQ(hb->loopTypeAt(0), KvDbHatch::kExternal);
  EXPECT_EQ(hb->loopTypeAt(1), KvDbHatch::kOutermost);
  EXPECT_EQ(hb->loopTypeAt(2), KvDbHatch::kDefault);
  std::unique_ptr<MvDbHatch> again = toNeutral(hb);
  ASSERT_TRUE(again);
  EXPECT_TRUE(sameTree(neutral->region(), 0, again->region(), 0, MvTol(1e-9, 1e-9)));

  // A user-defined pattern keeps its line distance.
  host->setPattern(KvDbHatch::kUserDefined, nullptr);
  host->setPatternSpace(1.25);
  // This assignment destroys the first neutral hatch, so the reference r taken from it must not be
  // used from here on.
  neutral = toNeutral(host.get());
  ASSERT_TRUE(neutral);
  // The reset deletes the first converted host hatch, and hb with it. The checks below therefore
  // cast back.get() anew.
  back.reset(MvCast::from(static_cast<const MvDbEntity*>(neutral.get()), &m_db, 0));
  ASSERT_TRUE(KvDbHatch::cast(back.get()));
  EXPECT_NEAR(KvDbHatch::cast(back.get())->patternSpace(), 1.25, 1e-12);
  EXPECT_EQ(KvDbHatch::cast(back.get())->patternType(), KvDbHatch::kUserDefined);
}

// Each case fills an empty hatch with one kind of boundary the conversion has to turn down, and a
// refusal shows as a null result. The last part checks a boundary that is accepted in part.
TEST_F(MvCastHatchesTest, HostHatchesTheConversionRefuses) {
  struct Case {
    const char* name;
    std::function<void(KvDbHatch&)> make;
  };
  const Case cases[] = {
      {"a spline edge",
       [](KvDbHatch& h) {
         // The first and last control points are both (0,0), so the loop closes and the spline
         // itself is what gets refused, not a gap.
         KvGePoint2dArray ctrl;
         for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 2.0}, {2.0, 2.0}, {0.0, 0.0}}) ctrl.append({x, y});
         // A cubic with four control points needs 4 + 3 + 1 = 8 knots. Four equal knots at each
         // end make the curve start and end on its end control points.
         const double k[] = {0, 0, 0, 0, 1, 1, 1, 1};
         KvArray<KvGeCurve2d*> e;
         KvArray<int> t;
         e.append(new KvGeNurbCurve2d(3, KvGeKnotVector(8, k), ctrl));
         t.append(KvDbHatch::kSpline);
         ASSERT_EQ(h.appendLoop(0, e, t), Kv::eOk);
       }},
      {"a polyline loop whose last vertex is not its first",
       [](KvDbHatch& h) {
         // The boundary is written as raw DXF fields because polyLoop would repeat the first
         // vertex. The counts have to agree with what follows: one path in group 91, three
         // vertices in group 93, then exactly three points.
         h.tailFieldsForWrite() = {KvDbField::ofInt(91, 1),  KvDbField::ofInt(92, 2), KvDbField::ofInt(72, 0),
                                   KvDbField::ofInt(73, 0),  KvDbField::ofInt(93, 3), KvDbField::ofPoint(10, {0, 0, 0}),
                                   KvDbField::ofPoint(10, {1, 0, 0}), KvDbField::ofPoint(10, {1, 1, 0}),
                                   KvDbField::ofInt(97, 0),  KvDbField::ofInt(75, 0), KvDbField::ofInt(76, 1)};
       }},
      {"an edge loop that does not close",
       [](KvDbHatch& h) { edgeLoop(h, 0, {new KvGeLineSeg2d({0, 0}, {1, 0}), new KvGeLineSeg2d({1, 0}, {1, 1})}); }},
  };
  for (const Case& c : cases) {
    // Names the case in the failure message, since every case fails on the same line.
    SCOPED_TRACE(c.name);
    KvDbHatch h;
    c.make(h);
    EXPECT_EQ(MvCast::from(&h), nullptr);
  }

  // A loop listed twice goes both times; the other loop stays.
  KvDbHatch twice;
  polyLoop(twice, 0, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  polyLoop(twice, 0, {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}});
  polyLoop(twice, 0, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  std::unique_ptr<MvDbHatch> n = toNeutral(&twice);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->region().numSubLoops(0), 1);
  // The count tells which loop is left: the triangle has 3 sides, while either square would give
  // 4.
  EXPECT_EQ(n->region().loopData(n->region().loopAt(0, 0))->numCurves(), 3);
}

// Each refusal starts from a copy of a hatch that converted well and changes one part of it.
TEST_F(MvCastHatchesTest, NeutralHatchesTheConversionRefuses) {
  // The host hatch is a temporary that dies at the end of this statement, so the neutral hatch has
  // to stand on its own afterwards.
  std::unique_ptr<MvDbHatch> good = toNeutral(sampleHatch().get());
  ASSERT_TRUE(good);
  // The pattern direction along the normal.
  MvDbHatch along(*good);
  // The setter accepts this direction and returns 0, so the refusal comes from the conversion and
  // not from here.
  ASSERT_EQ(along.setPattern(MvVector(0, 0.6, 0.8), 1, "ANSI31", 1, 1), 0);
  EXPECT_EQ(MvCast::from(&along, &m_db), nullptr);
  // A boundary curve the host hatch has no edge for.
  MvDbHatch spline(*good);
  MvDbRegion withSpline(good->region().plane());
  auto* loop = new MvDbLoop;
  MvArray<MvPoint> fit = {{0, 0, 0}, {1, 2, 0}, {3, 0, 0}};
  loop->appendCurve(new MvDbSpline(fit, MvVector(), MvVector(), false, false, MvTol()));
  withSpline.addLoop(0, loop);
  // Only the boundary is replaced. The pattern and style stay those of the good hatch.
  spline.region() = withSpline;
  EXPECT_EQ(MvCast::from(&spline, &m_db), nullptr);
}

// A hatch made from a neutral one, saved: ezdxf reads the same boundary paths with a clean audit.
TEST_F(MvCastHatchesTest, SavedConvertedHatchReadsInEzdxf) {
  // The shell's exit status tells whether Python can import ezdxf. Without it the test is skipped,
  // not failed.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  KvDbHatch flat;
  polyLoop(flat, 0, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  // Both loops go in with type 0, but the file is expected to hold flags 1 for the square and 16
  // for the circle, so those flags cannot simply be the input types carried through.
  edgeLoop(flat, 0, {new KvGeCircArc2d({5, 5}, 2)});
  flat.setPattern(KvDbHatch::kPreDefined, "STRIPES");
  std::unique_ptr<MvDbHatch> neutral = toNeutral(&flat);
  ASSERT_TRUE(neutral);
  KvDbEntity* made = MvCast::from(static_cast<const MvDbEntity*>(neutral.get()), &m_db, 0);
  ASSERT_TRUE(made);
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, m_db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(ms->appendKvDbEntity(made), Kv::eOk);
  // The new hatch and model space are both open for writing, and both are closed before the
  // drawing is written out.
  made->close();
  ms->close();
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mvhatch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "hatch.dxf").string();
  std::string error;
  ASSERT_TRUE(kvdxfWriteFile(&m_db, path, error)) << error;
  std::string report;
  // Error output is folded into the report, so a script that fails shows its message in the
  // assertion text.
  ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " KORV_SOURCE_DIR "/tests/platform/korvane/db/dxffile/hatch_paths.py '" +
                                     path + "' 2>&1",
                                 &report),
            0)
      << report;
  // These are plain substrings of the script's output, so key order, spacing and number format all
  // count. The square's polyline is expected as four line edges and the circle as one arc from 0
  // to 360 degrees.
  for (const char* want :
       {"\"errors\": []", "\"pattern\": \"STRIPES\"",
        "{\"edges\": [{\"end\": [10.0, 0.0], \"start\": [0.0, 0.0], \"type\": \"line\"}, {\"end\": [10.0, 10.0], "
        "\"start\": [10.0, 0.0], \"type\": \"line\"}, {\"end\": [0.0, 10.0], \"start\": [10.0, 10.0], \"type\": "
        "\"line\"}, {\"end\": [0.0, 0.0], \"start\": [0.0, 10.0], \"type\": \"line\"}], \"flags\": 1}",
        "{\"edges\": [{\"ccw\": true, \"center\": [5.0, 5.0], \"end\": 360.0, \"radius\": 2.0, \"start\": 0.0, "
        "\"type\": \"arc\"}], \"flags\": 16}"})
    EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
  // Reached only when no fatal assertion fired, so after such a failure the written drawing stays
  // on disk for inspection.
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- regions

MvDbLoop* squareLoop(double x0, double y0, double side) {
  auto* loop = new MvDbLoop;
  const MvPoint p[] = {{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
  // The index wraps at the fourth side, which runs from the last corner back to the first and
  // closes the loop.
  for (int i = 0; i < 4; ++i) loop->appendCurve(new MvDbLine(p[i], p[(i + 1) % 4]));
  return loop;
}

// A full circle closes on itself, so one curve makes a complete loop. The caller owns the loop and
// has to delete it.
MvDbLoop* circleLoop(double x, double y, double r) {
  auto* loop = new MvDbLoop;
  loop->appendCurve(new MvDbCircle(MvPoint(x, y, 0), r));
  return loop;
}

// A circle of two half arcs that run clockwise (their normal down), in a loop whose normal is up.
MvDbLoop* clockwiseCircleLoop(double x, double y, double r) {
  auto* loop = new MvDbLoop;
  const MvVector down(0, 0, -1);
  // For centre (10,10) and radius 5 this arc runs from (15,10) through (10,5) to (5,10), and the
  // next one returns through (10,15). The conversion must cope with curves that run against the
  // loop's own normal.
  loop->appendCurve(new MvDbArc(MvPoint(x, y, 0), r, MvVector(1, 0, 0), MvVector(-1, 0, 0), down));
  loop->appendCurve(new MvDbArc(MvPoint(x, y, 0), r, MvVector(-1, 0, 0), MvVector(1, 0, 0), down));
  return loop;
}

// The loops nested into a neutral region of the XY plane (the loops are deleted).
std::unique_ptr<MvDbRegion> neutralRegion(std::vector<MvDbLoop*> loops) {
  auto region = std::make_unique<MvDbRegion>(MvPlane(MvPoint::kOrigin, MvVector::kZAxis));
  MvArray<MvDbLoop*> in;
  for (MvDbLoop* l : loops) in.append(l);
  // An EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
  // It also lets the deletes below run after a failure.
  EXPECT_EQ(MvMath::createRegion(in, region.get(), MvSystem::tolerance()), 0);
  for (MvDbLoop* l : loops) delete l;
  return region;
}

// The area starts at -1, which no real region has, so a call that fails cannot pass for a measured
// area.
double areaOf(const KvDbRegion* r) {
  double a = -1;
  EXPECT_EQ(r->getArea(a), Kv::eOk);
  return a;
}

TEST_F(MvCastHatchesTest, NeutralRegionsToHostRegionsAndBack) {
  struct Case {
    const char* name;
    // The loops come from a function because neutralRegion deletes what it is given. Each case
    // allocates its loops only when it runs.
    std::function<std::vector<MvDbLoop*>()> loops;
    double area;
    int faces;
  };
  // Areas add outer loops and subtract holes: 400 - 25 pi is about 321.46, an island of radius 2
  // adds 4 pi for about 334.03, and two squares give 100 + 25 = 125. An outer loop with its holes
  // counts as one face, so the island is a second face.
  const Case cases[] = {
      {"an outer loop with a hole", [] { return std::vector{squareLoop(0, 0, 20), circleLoop(10, 10, 5)}; },
       400 - 25 * kPi, 1},
      {"three levels: an island inside the hole",
       [] { return std::vector{squareLoop(0, 0, 20), circleLoop(10, 10, 5), circleLoop(10, 10, 2)}; },
       400 - 25 * kPi + 4 * kPi, 2},
      {"two outer loops apart", [] { return std::vector{squareLoop(0, 0, 10), squareLoop(20, 0, 5)}; }, 125, 2},
      {"a hole whose arcs run the other way round",
       [] { return std::vector{squareLoop(0, 0, 20), clockwiseCircleLoop(10, 10, 5)}; }, 400 - 25 * kPi, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MvDbRegion> neutral = neutralRegion(c.loops());
    neutral->setLayer("0");
    std::unique_ptr<KvDbEntity> host(MvCast::from(static_cast<const MvDbEntity*>(neutral.get()), &m_db, 0));
    auto* region = KvDbRegion::cast(host.get());
    ASSERT_TRUE(region);
    EXPECT_NEAR(areaOf(region), c.area, 1e-6);
    EXPECT_EQ(region->numFaces(), c.faces);
    KvGePlane plane;
    ASSERT_EQ(region->getPlane(plane), Kv::eOk);
    EXPECT_TRUE(plane.normal().isEqualTo({0, 0, 1}));

    // Back: the same loop tree.
    std::unique_ptr<MvDbEntity> again(MvCast::from(static_cast<const KvDbEntity*>(region)));
    auto* back = dynamic_cast<MvDbRegion*>(again.get());
    ASSERT_TRUE(back);
    // The comparison is with the region the case began with, so both conversions have to keep
    // nesting and order.
    EXPECT_TRUE(sameTree(*neutral, 0, *back, 0, MvTol(1e-9, 1e-9)));
    EXPECT_TRUE(back->plane().normal().isEqualTo(MvVector::kZAxis, MvTol(1e-12, 1e-12)));
  }
}

TEST_F(MvCastHatchesTest, RegionsTheConversionsRefuse) {
  // A neutral region without loops, and a loop that does not close.
  MvDbRegion empty(MvPlane(MvPoint::kOrigin, MvVector::kZAxis));
  EXPECT_EQ(MvCast::from(&empty, &m_db), nullptr);
  auto open = std::unique_ptr<MvDbLoop>(squareLoop(0, 0, 10));
  MvDbLoop three;
  // Only three of the four sides are copied, which leaves the gap from (0,10) back to (0,0). They
  // are cloned because the square keeps its own curves.
  for (int i = 0; i < 3; ++i) three.appendCurve(static_cast<MvDbCurve*>(open->curveAt(i)->clone()));
  EXPECT_EQ(MvCast::from(&three, &m_db), nullptr);
  MvDbRegion withOpen(MvPlane(MvPoint::kOrigin, MvVector::kZAxis));
  // A clone goes into the region because three is a local object and is destroyed on its own.
  withOpen.addLoop(0, static_cast<MvDbLoop*>(three.clone()));
  EXPECT_EQ(MvCast::from(&withOpen, &m_db), nullptr);
  // A host region without faces: empty, or another program's data.
  KvDbRegion none;
  EXPECT_EQ(MvCast::from(static_cast<const KvDbEntity*>(&none)), nullptr);
}

}  // namespace
