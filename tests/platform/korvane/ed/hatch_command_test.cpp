// The host's hatch command BHATCH: the area around a point among the drawing's curves, the three
// ways the hatching unit drives it (answers after Properties for a user-defined and for a named
// pattern, and pauses answered from the queue), its reactors, and what it refuses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"

namespace {

const double kPi = 3.14159265358979323846;

// A closed polyline square from 0 to 10 with a circle of radius 2 at (5,5) in it, a line across
// the square's right part (splitting it), and a text (no boundary).
const char* const kShapes = R"(
(setvar "CMDECHO" 0)
(setvar "OSMODE" 0)
(entmake '((0 . "LWPOLYLINE") (100 . "AcDbEntity") (100 . "AcDbPolyline") (90 . 4) (70 . 1)
           (10 0.0 0.0) (10 10.0 0.0) (10 10.0 10.0) (10 0.0 10.0)))
(entmake '((0 . "CIRCLE") (10 5.0 5.0 0.0) (40 . 2.0)))
(entmake '((0 . "TEXT") (10 1.0 8.0 0.0) (40 . 1.0) (1 . "T")))
(entmake '((0 . "LINE") (10 20.0 0.0 0.0) (11 30.0 0.0 0.0)))
(setq before (entlast))
)";

// The loops of a hatch, each described by describe(type, edges), the texts joined; "unreadable"
// when a loop cannot be read.
template <class Describe>
std::string hatchLoops(const KvDbObjectId& id, Describe describe) {
  KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForRead);
  std::string made;
  for (int i = 0; h && i < h->numLoops(); ++i) {
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    int type = 0;
    if (h->getLoopAt(i, type, edges, types) != Kv::eOk) return "unreadable";
    made += describe(type, std::vector<const KvGeCurve2d*>(edges.begin(), edges.end()));
    for (KvGeCurve2d* e : edges) delete e;
  }
  return made;
}

// The loops of a hatch, each its type and the box of its edges (sampled), as
// "type lo.x,lo.y hi.x,hi.y" lines.
std::string loopBoxes(const KvDbObjectId& id) {
  return hatchLoops(id, [](int type, const std::vector<const KvGeCurve2d*>& edges) {
    KvGePoint2d lo(1e300, 1e300), hi(-1e300, -1e300);
    for (const KvGeCurve2d* e : edges) {
      const KvGeInterval span = e->getInterval();
      for (int k = 0; k <= 64; ++k) {
        const KvGePoint2d p = e->evalPoint(span.lowerBound() + span.length() * k / 64);
        lo = KvGePoint2d(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = KvGePoint2d(std::max(hi.x, p.x), std::max(hi.y, p.y));
      }
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d %.4f,%.4f %.4f,%.4f\n", type, lo.x, lo.y, hi.x, hi.y);
    return std::string(buf);
  });
}

// (tree NAME D): blocks NAME0 (a circle of radius 1 at the origin inside a square of side 3)
// to NAME8, each of four references to the one below at (0,0), (D,0), (0,D) and (D,D), D
// doubling a level: NAME8 shows 65,536 leaves, more than a reference's outline walks.
const char* const kTrees = R"(
(defun tree (name d / k)
  (entmake (list '(0 . "BLOCK") (cons 2 (strcat name "0")) '(70 . 0) '(10 0.0 0.0 0.0)))
  (entmake '((0 . "CIRCLE") (10 0.0 0.0 0.0) (40 . 1.0)))
  (entmake '((0 . "LWPOLYLINE") (100 . "AcDbEntity") (100 . "AcDbPolyline") (90 . 4) (70 . 1)
             (10 -1.5 -1.5) (10 1.5 -1.5) (10 1.5 1.5) (10 -1.5 1.5)))
  (entmake '((0 . "ENDBLK")))
  (setq k 1)
  (repeat 8
    (entmake (list '(0 . "BLOCK") (cons 2 (strcat name (itoa k))) '(70 . 0) '(10 0.0 0.0 0.0)))
    (foreach at (list (list 0.0 0.0 0.0) (list d 0.0 0.0) (list 0.0 d 0.0) (list d d 0.0))
      (entmake (list '(0 . "INSERT") (cons 2 (strcat name (itoa (1- k)))) (cons 10 at))))
    (entmake '((0 . "ENDBLK")))
    (setq k (1+ k) d (* 2 d))))
)";

class HatchCommand : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    eval(kShapes);
  }
  std::string eval(const std::string& expr) {
    std::string printed;
    EXPECT_TRUE(doc->lispEnv()->evaluate(expr.c_str(), &printed)) << expr << "\n" << output.text();
    return printed;
  }
  // The entity made last.
  KvDbObjectId last() {
    kds_name name;
    KvDbObjectId id;
    if (kvdbEntLast(name) == RTNORM) kvdbGetObjectId(id, name);
    return id;
  }
  // The hatch one pick makes, its loops' boxes; empty when it makes none.
  std::string hatchAt(double x, double y) {
    eval("(setq before (entlast))");
    eval("(command \"_.BHATCH\" '(" + std::to_string(x) + " " + std::to_string(y) + " 0) \"\")");
    return eval("(eq before (entlast))") == "T" ? "" : loopBoxes(last());
  }
};

TEST_F(HatchCommand, AreaBetweenASquareAndACircle) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  eval("(entmake '((0 . \"LAYER\") (2 . \"HATCHES\") (70 . 0) (62 . 3))) (setvar \"CLAYER\" \"HATCHES\")");
  const double pt[3] = {1, 1, 0};
  ASSERT_EQ(kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_U", RTREAL, 0.0, RTREAL, 0.25, RTSTR, "_N",
                        RT3DPOINT, pt, RTSTR, "", RTNONE),
            RTNORM);
  EXPECT_TRUE(log.has("commandWillStart(BHATCH)"));
  EXPECT_TRUE(log.has("commandEnded(BHATCH)"));
  KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->numLoops(), 2);
  EXPECT_EQ(h->loopTypeAt(0), KvDbHatch::kExternal | KvDbHatch::kDerived);
  EXPECT_EQ(h->loopTypeAt(1), KvDbHatch::kOutermost | KvDbHatch::kDerived);
  EXPECT_FALSE(h->associative());
  EXPECT_STREQ(h->patternName(), "_USER");
  EXPECT_NEAR(h->patternSpace(), 0.25, 1e-12);
  ASSERT_EQ(h->numSeedPoints(), 1);
  EXPECT_TRUE(h->seedPointAt(0).isEqualTo(KvGePoint2d(1, 1)));
  KvDbObjectPointer<KvDbLayerTableRecord> layer(h->layerId(), KvDb::kForRead);
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->getName(), "HATCHES");
  // Lines 0.25 apart across the square: none enters the circle.
  ASSERT_GT(h->numHatchLines(), 40);
  for (int i = 0; i < h->numHatchLines(); ++i) {
    KvGePoint2d a, b;
    h->getHatchLineDataAt(i, a, b);
    EXPECT_GT((a + (b - a) / 2).distanceTo(KvGePoint2d(5, 5)), 2 - 1e-9);
  }
}

// The two sequences of the hatching unit's recreation of a hatch, and the pauses of its
// interactive command answered from the queue; a point inside the circle gives the circle alone.
TEST_F(HatchCommand, AnswerSequencesAndPauses) {
  eval("(command \"_.BHATCH\" \"_P\" \"_U\" 30.0 2.0 \"_Y\" '(1 1 0) \"\")");
  {
    KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->patternType(), KvDbHatch::kUserDefined);
    EXPECT_NEAR(h->patternAngle(), kPi / 6, 1e-12);
    EXPECT_NEAR(h->patternSpace(), 2, 1e-12);
    EXPECT_TRUE(h->patternDouble());
  }
  eval("(command \"_.BHATCH\" \"_P\" \"grid\" 2.0 15.0 '(5 5 0) \"\")");
  {
    KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->patternType(), KvDbHatch::kPreDefined);
    EXPECT_STREQ(h->patternName(), "GRID");
    EXPECT_EQ(h->patternScale(), 2);
    EXPECT_NEAR(h->patternAngle(), 15 * kPi / 180, 1e-12);
    EXPECT_EQ(h->numLoops(), 1);  // the circle
  }
  // The defaults are the last answers now.
  EXPECT_EQ(eval("(getvar \"HPNAME\")"), "\"GRID\"");
  // Pauses, each answered from the queue.
  eval("(setq last (entlast))");
  for (const char* answer : {"_P", "STRIPES", "", "", "8,1", ""})
    *answer ? kvedInputQueueString(answer) : kvedInputQueueEnter();
  ASSERT_EQ(kvedCommand(RTSTR, "_.BHATCH", RTSTR, "\\", RTSTR, "\\", RTSTR, "\\", RTSTR, "\\", RTSTR, "\\",
                        RTSTR, "\\", RTNONE),
            RTNORM);
  KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
  ASSERT_TRUE(h);
  EXPECT_STREQ(h->patternName(), "STRIPES");
  EXPECT_EQ(h->patternScale(), 2);  // the default kept
  EXPECT_EQ(h->numLoops(), 2);
  // The command log holds the answers.
  EXPECT_NE(eval("(korv_cmdlog)").find("\"STRIPES\""), std::string::npos);
}

// An island a line crosses is several faces: the loops inside it are found all the same, one
// level deeper (a small circle inside the island's left part).
TEST_F(HatchCommand, AnIslandSplitByALineKeepsItsDeeperLoops) {
  eval(R"((entmake '((0 . "LWPOLYLINE") (100 . "AcDbEntity") (100 . "AcDbPolyline") (90 . 4) (70 . 1)
                     (10 100.0 100.0) (10 110.0 100.0) (10 110.0 110.0) (10 100.0 110.0)))
          (entmake '((0 . "CIRCLE") (10 105.0 105.0 0.0) (40 . 3.0)))
          (entmake '((0 . "LINE") (10 105.0 101.0 0.0) (11 105.0 109.0 0.0)))
          (entmake '((0 . "CIRCLE") (10 103.5 105.0 0.0) (40 . 0.5))))");
  eval("(command \"_.BHATCH\" \"_P\" \"_U\" 0.0 0.5 \"_N\" '(101 101 0) \"\")");
  KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->numLoops(), 3);
  EXPECT_EQ(h->loopTypeAt(0), KvDbHatch::kExternal | KvDbHatch::kDerived);
  EXPECT_EQ(h->loopTypeAt(1), KvDbHatch::kOutermost | KvDbHatch::kDerived);
  EXPECT_EQ(h->loopTypeAt(2), KvDbHatch::kDerived);
  // The deepest loop is the small circle.
  KvArray<KvGeCurve2d*> edges;
  KvArray<int> types;
  int type = 0;
  ASSERT_EQ(h->getLoopAt(2, type, edges, types), Kv::eOk);
  double farthest = 0;
  for (KvGeCurve2d* c : edges) {
    KvGePoint2d a, b;
    if (c->hasStartPoint(a)) farthest = std::max(farthest, a.distanceTo(KvGePoint2d(103.5, 105)));
    if (c->hasEndPoint(b)) farthest = std::max(farthest, b.distanceTo(KvGePoint2d(103.5, 105)));
    delete c;
  }
  EXPECT_NEAR(farthest, 0.5, 1e-9);
}

// A pick inside one long outline, a closed polyline of 10,000 vertices or as many lines end to
// end (a polygon of radius 1000), finds it in seconds: the faces of the fused curves are built in
// time that grows with their edges (the kernel's own face builder looks back along the whole
// loop at every vertex, and took minutes), and pieces that meet end to end share their vertex
// there, which the fuse would otherwise look up among all the pieces.
TEST_F(HatchCommand, PicksInsideOneLongOutline) {
  eval(R"(
(defun polygon (cx n / k a pts)
  (setq k 0)
  (repeat n
    (setq a (/ (* 2 pi k) n) pts (cons (list (+ cx (* 1000 (cos a))) (* 1000 (sin a)) 0.0) pts) k (1+ k)))
  (reverse pts))
)");
  struct Case {
    const char* what;
    double x;  // the polygon's centre
    const char* make;
  } const cases[] = {
      {"a closed polyline", 5000,
       "(entmake (append (list '(0 . \"LWPOLYLINE\") '(100 . \"AcDbEntity\") '(100 . \"AcDbPolyline\") "
       "'(90 . 10000) '(70 . 1)) (mapcar '(lambda (p) (list 10 (car p) (cadr p))) (polygon 5000.0 10000))))"},
      {"lines end to end", 9000,
       "(setq pts (polygon 9000.0 10000)) (mapcar '(lambda (a b) (entmake (list '(0 . \"LINE\") (cons 10 a) "
       "(cons 11 b)))) pts (append (cdr pts) (list (car pts))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eval(c.make);
    const std::clock_t start = std::clock();
    const std::string loops = hatchAt(c.x + 0.5, 0.3);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    char box[80];
    std::snprintf(box, sizeof box, "5 %.4f,-1000.0000 %.4f,1000.0000\n", c.x - 1000, c.x + 1000);
    EXPECT_EQ(loops, box) << output.text();
    KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
    ASSERT_TRUE(h);
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    int type = 0;
    ASSERT_EQ(h->getLoopAt(0, type, edges, types), Kv::eOk);
    EXPECT_EQ(edges.length(), 10000);
    for (KvGeCurve2d* e : edges) delete e;
    EXPECT_LT(seconds, 60);
  }
}

// Curves that touch, dangle or bridge bound the areas a draftsman sees: a line from a square to
// the circle inside it bounds nothing; a circle touching the square from inside is an island of
// it; a line tangent to a circle splits the square and leaves the circle an island of the part
// above it; circles touching each other are islands side by side, a circle inside one of them a
// loop deeper.
TEST_F(HatchCommand, TouchingDanglingAndBridgingCurves) {
  eval(R"(
(defun box (x0 y0 x1 y1)
  (entmake (list '(0 . "LWPOLYLINE") '(100 . "AcDbEntity") '(100 . "AcDbPolyline") '(90 . 4) '(70 . 1)
                 (list 10 x0 y0) (list 10 x1 y0) (list 10 x1 y1) (list 10 x0 y1))))
(defun line (x0 y0 x1 y1) (entmake (list '(0 . "LINE") (list 10 x0 y0 0.0) (list 11 x1 y1 0.0))))
(defun circle (x y r) (entmake (list '(0 . "CIRCLE") (list 10 x y 0.0) (cons 40 r))))
(box 200.0 0.0 210.0 10.0) (circle 205.0 5.0 2.0) (line 200.0 5.0 203.0 5.0)
(box 220.0 0.0 230.0 10.0) (circle 223.0 5.0 3.0)
(box 240.0 0.0 250.0 10.0) (circle 245.0 5.0 2.0) (line 240.0 3.0 250.0 3.0)
(box 260.0 0.0 270.0 10.0) (circle 263.0 5.0 2.0) (circle 267.0 5.0 2.0) (circle 263.0 5.0 1.0)
)");
  struct Case {
    const char* what;
    double x, y;
    const char* loops;
  } const cases[] = {
      {"a line bridging a square and its circle", 201, 1,
       "5 200.0000,0.0000 210.0000,10.0000\n20 203.0000,3.0000 207.0000,7.0000\n"},
      {"a circle touching its square from inside", 229, 9,
       "5 220.0000,0.0000 230.0000,10.0000\n20 220.0000,2.0000 226.0000,8.0000\n"},
      {"inside that circle", 223, 5, "5 220.0000,2.0000 226.0000,8.0000\n"},
      {"below a line tangent to a circle", 245, 1.5, "5 240.0000,0.0000 250.0000,3.0000\n"},
      {"above it, beside the circle", 241, 5,
       "5 240.0000,3.0000 250.0000,10.0000\n20 243.0006,3.0000 247.0000,6.9994\n"},  // the circle from its touch
      {"beside two circles touching", 261, 9,
       "5 260.0000,0.0000 270.0000,10.0000\n20 261.0000,3.0000 265.0000,7.0000\n"
       "20 265.0000,3.0000 269.0000,7.0000\n4 262.0000,4.0000 264.0000,6.0000\n"},
      {"between a circle and the one inside it", 263, 6.5,
       "5 261.0000,3.0000 265.0000,7.0000\n20 262.0000,4.0000 264.0000,6.0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hatchAt(c.x, c.y), c.loops) << output.text();
  }
}

TEST_F(HatchCommand, RefusalsAndCancel) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  // A point in no closed area is left out (and Enter then makes nothing); an unknown pattern is
  // asked again; a cancel makes nothing.
  eval("(command \"_.BHATCH\" '(50 50 0) \"\")");
  EXPECT_NE(output.text().find("No closed area lies around that point"), std::string::npos);
  EXPECT_EQ(eval("(eq before (entlast))"), "T");
  eval("(command \"_.BHATCH\" \"_P\" \"NO_SUCH\" \"STRIPES\" 1.0 0.0 '(1 1 0) \"\")");
  EXPECT_NE(output.text().find("Unknown pattern name NO_SUCH."), std::string::npos);
  EXPECT_EQ(eval("(eq before (entlast))"), "nil");
  eval("(setq before (entlast))");
  EXPECT_EQ(kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTNONE), RTCAN);
  EXPECT_TRUE(log.has("commandCancelled(BHATCH)"));
  EXPECT_EQ(eval("(eq before (entlast))"), "T");
  // A pattern far too fine for the area: refused with a message, nothing made.
  eval("(command \"_.BHATCH\" \"_P\" \"_U\" 0.0 0.000001 \"_N\" '(1 1 0) \"\")");
  EXPECT_NE(output.text().find("too fine"), std::string::npos);
  EXPECT_EQ(eval("(eq before (entlast))"), "T");
}

// Beside the square of the fixture: a grid of 5 x 5 unit cells far to the right inside a large
// frame, a "#" of long lines whose middle square is small, an island split by a line with a small
// circle in its left part, an ellipse, and a construction line far to the right.
const char* const kFarShapes = R"(
(defun box (x0 y0 x1 y1)
  (entmake (list '(0 . "LWPOLYLINE") '(100 . "AcDbEntity") '(100 . "AcDbPolyline") '(90 . 4) '(70 . 1)
                 (list 10 x0 y0) (list 10 x1 y0) (list 10 x1 y1) (list 10 x0 y1))))
(defun line (x0 y0 x1 y1) (entmake (list '(0 . "LINE") (list 10 x0 y0 0.0) (list 11 x1 y1 0.0))))
(setq i 0)
(repeat 25 (box (+ 200.0 (* 2 (rem i 5))) (* 2.0 (/ i 5)) (+ 201.0 (* 2 (rem i 5))) (+ 1.0 (* 2.0 (/ i 5))))
           (setq i (1+ i)))
(box 150.0 -150.0 450.0 350.0)
(line 500.0 500.0 900.0 500.0) (line 500.0 510.0 900.0 510.0)
(line 700.0 300.0 700.0 700.0) (line 710.0 300.0 710.0 700.0)
(box 100.0 100.0 110.0 110.0)
(entmake '((0 . "CIRCLE") (10 105.0 105.0 0.0) (40 . 3.0)))
(line 105.0 101.0 105.0 109.0)
(entmake '((0 . "CIRCLE") (10 103.5 105.0 0.0) (40 . 0.5)))
(entmake '((0 . "ELLIPSE") (100 . "AcDbEntity") (100 . "AcDbEllipse") (10 800.0 0.0 0.0) (11 30.0 10.0 0.0)
           (40 . 0.5) (41 . 0.0) (42 . 6.283185307179586)))
(entmake '((0 . "XLINE") (100 . "AcDbEntity") (100 . "AcDbXline") (10 2000.0 0.0 0.0) (11 0.0 1.0 0.0)))
)";

// A loop as text: its type, then each edge's kind, ends and middle to the last digit.
std::string describe(int type, const std::vector<const KvGeCurve2d*>& edges) {
  std::string s = "loop " + std::to_string(type) + ":";
  char buf[160];
  for (const KvGeCurve2d* c : edges) {
    const KvGeInterval i = c->getInterval();
    const KvGePoint2d a = c->evalPoint(i.lowerBound()), m = c->evalPoint((i.lowerBound() + i.upperBound()) / 2),
                      b = c->evalPoint(i.upperBound());
    std::snprintf(buf, sizeof buf, " [%d %.17g,%.17g %.17g,%.17g %.17g,%.17g]", static_cast<int>(c->type()), a.x, a.y,
                  m.x, m.y, b.x, b.y);
    s += buf;
  }
  return s + "\n";
}

// The loops of an area, described; how many in `count`.
std::string describe(const KvEdBoundaryDetection& d, int area, int& count) {
  std::vector<KvEdBoundaryDetection::Loop> loops;
  count = 0;
  if (area < 0 || !d.addLoops(area, loops)) return "";
  std::string s;
  for (const KvEdBoundaryDetection::Loop& loop : loops) {
    std::vector<const KvGeCurve2d*> view;
    for (const auto& e : loop.edges) view.push_back(e.get());
    s += describe(loop.type, view);
  }
  count = static_cast<int>(loops.size());
  return s;
}

// A pick and what the area around it must be.
struct NearPick {
  const char* what;
  double x, y;
  int loops;  // 0: no area
  int near;   // 1: found without fusing every curve, 0: only among all of them, -1: either
};

// The area around each point found among the curves of model space near it equals the one
// among all of them, loop by loop and edge by edge.
void expectAreasAsAmongAll(const std::vector<NearPick>& picks) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  const KvGeVector3d z(0, 0, 1);
  const KvEdBoundaryDetection all(db, db->modelSpaceId(), z);
  const KvEdBoundaryCurves curves(db, db->modelSpaceId(), z);
  for (const NearPick& c : picks) {
    SCOPED_TRACE(c.what);
    const KvGePoint2d at(c.x, c.y);
    int area = -1, count = 0, fullCount = 0;
    const std::unique_ptr<KvEdBoundaryDetection> near = curves.around(at, area);
    ASSERT_TRUE(near);
    const std::string found = describe(*near, area, count);
    const std::string expected = describe(all, all.areaAround(at), fullCount);
    EXPECT_EQ(count, c.loops);
    EXPECT_EQ(fullCount, c.loops);
    EXPECT_EQ(found, expected);
    if (c.near >= 0) {
      EXPECT_EQ(!curves.fusedEvery(), c.near == 1);
    }
  }
}

// The area around each point found among the curves near it equals the one among all of them,
// loop by loop and edge by edge, also where the search has to grow far (a frame whose cells are
// islands, an empty middle of the frame) or finds nothing.
TEST_F(HatchCommand, AreaFoundNearThePickIsTheAreaAmongAllCurves) {
  eval(kFarShapes);
  expectAreasAsAmongAll({
      {"square around a circle island", 1, 1, 2, 1},
      {"inside the circle", 5, 5, 1, 1},
      {"a grid cell", 200.5, 0.5, 1, 1},
      {"between the cells: the frame, every cell an island", 201.5, 0.5, 26, -1},
      {"the empty far corner of the frame", 440, 340, 26, -1},
      {"the middle square of long lines crossing", 705, 505, 1, 1},
      {"an island split by a line, a circle inside its left part", 101, 101, 3, 1},
      {"the right part of the split island", 106, 105, 1, 1},
      {"inside the ellipse", 800, 0, 1, 1},
      {"outside everything", 50, 50, 0, 1},
      {"beside the long lines, in no area", 600, 505, 0, 1},
  });
}

// A grid of 16 x 16 cells, each a square of four lines around a circle, 3 apart: a pick in a gap
// between cells, where two gaps cross, on a side of a cell or on its circle lies in no area,
// told from the curves near it and along the four rays from it, never by a fuse of every curve
// (which a pick in no area once took, however many the curves); one inside a cell finds its area
// near it. Each is the answer among all the curves; the command says so for a pick in no area.
TEST_F(HatchCommand, PicksInNoAreaAreToldFromTheCurvesNearThem) {
  eval(R"(
(defun line (x0 y0 x1 y1) (entmake (list '(0 . "LINE") (list 10 x0 y0 0.0) (list 11 x1 y1 0.0))))
(setq j 0)
(repeat 16
  (setq i 0)
  (repeat 16
    (setq x (+ 1000.0 (* 3 i)) y (+ 1000.0 (* 3 j)))
    (line x y (+ x 2) y) (line (+ x 2) y (+ x 2) (+ y 2)) (line (+ x 2) (+ y 2) x (+ y 2)) (line x (+ y 2) x y)
    (entmake (list '(0 . "CIRCLE") (list 10 (+ x 1) (+ y 1) 0.0) '(40 . 0.6)))
    (setq i (1+ i)))
  (setq j (1+ j)))
)");
  const std::vector<NearPick> picks = {
      {"in the gap between two cells", 1026.5, 1025, 0, 1},
      {"where two gaps cross", 1026.5, 1026.5, 0, 1},
      {"on a side of a cell", 1025, 1024, 0, 1},
      {"on a cell's circle", 1025, 1025.6, 0, 1},
      {"inside a cell beside its circle", 1024.2, 1024.2, 2, 1},
  };
  expectAreasAsAmongAll(picks);
  for (const NearPick& c : picks)
    if (c.loops == 0) {
      SCOPED_TRACE(c.what);
      output.clear();
      EXPECT_EQ(hatchAt(c.x, c.y), "");
      EXPECT_NE(output.text().find("No closed area lies around that point: it is left out."), std::string::npos)
          << output.text();
    }
}

// Picks in one command: a second point of an area already picked is refused, a point in no area
// is left out, and the hatch holds the loops of the areas among all curves; a command of no
// area makes nothing.
TEST_F(HatchCommand, PicksFarApartInOneHatch) {
  eval(kFarShapes);
  KvDbDatabase* db = kvdbWorkingDatabase();
  const KvEdBoundaryDetection all(db, db->modelSpaceId(), KvGeVector3d(0, 0, 1));
  std::string expected;
  for (const KvGePoint2d at : {KvGePoint2d(201.5, 0.5), KvGePoint2d(705, 505)}) {
    int count = 0;
    expected += describe(all, all.areaAround(at), count);
  }
  eval("(command \"_.BHATCH\" \"_P\" \"_S\" '(201.5 0.5 0) '(440 340 0) '(600 505 0) '(705 505 0) \"\")");
  EXPECT_NE(output.text().find("That area is already picked."), std::string::npos);
  EXPECT_NE(output.text().find("No closed area lies around that point: it is left out."), std::string::npos);
  KvDbObjectPointer<KvDbHatch> h(last(), KvDb::kForRead);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->numSeedPoints(), 2);
  std::string made;
  for (int i = 0; i < h->numLoops(); ++i) {
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    int type = 0;
    ASSERT_EQ(h->getLoopAt(i, type, edges, types), Kv::eOk);
    made += describe(type, std::vector<const KvGeCurve2d*>(edges.begin(), edges.end()));
    for (KvGeCurve2d* c : edges) delete c;
  }
  EXPECT_EQ(made, expected);
  output.clear();
  eval("(setq before (entlast))");
  eval("(command \"_.BHATCH\" '(50 50 0) \"\")");
  EXPECT_NE(output.text().find("No hatch made: no closed area was picked."), std::string::npos);
  EXPECT_EQ(eval("(eq before (entlast))"), "T");
}

// The hatch BHATCH made last, its loops described; empty when the command made none.
std::string madeLoops(const KvDbObjectId& id) {
  return hatchLoops(id, [](int type, const std::vector<const KvGeCurve2d*>& edges) { return describe(type, edges); });
}

// The curves come through the drawing's spatial index, built by the first pick: what changes
// after it (a line added, a circle moved in from far away, a line erased, the square erased) is
// what the next pick finds, the same area as among all the curves read anew. A grid of small
// circles far off keeps the search near the pick.
TEST_F(HatchCommand, PicksAfterChangesFindTheChangedCurves) {
  eval("(defun line (x0 y0 x1 y1) (entmake (list '(0 . \"LINE\") (list 10 x0 y0 0.0) (list 11 x1 y1 0.0))))"
       "(setq j 0)"
       "(repeat 20 (setq i 0)"
       "  (repeat 20 (entmake (list '(0 . \"CIRCLE\") (list 10 (+ 100.0 (* 3 i)) (+ 100.0 (* 3 j)) 0.0) '(40 . 0.5)))"
       "    (setq i (1+ i)))"
       "  (setq j (1+ j)))"
       "(entmake '((0 . \"CIRCLE\") (10 50.0 50.0 0.0) (40 . 1.0))) (setq far (entlast))");
  eval("(command \"_.BHATCH\" \"_P\" \"_S\" '(1 1 0) \"\")");
  ASSERT_NE(output.text().find("1 hatch made."), std::string::npos);
  struct Case {
    const char* what;
    const char* change;
    int loops;  // 0: no area
  } const cases[] = {
      {"a line added across the square", "(line 0.0 2.5 10.0 2.5) (setq cut (entlast))", 1},
      {"a far circle moved below the line",
       "(setq c (entget far)) (entmod (subst '(10 5.0 1.25 0.0) (assoc 10 c) c))", 2},
      {"the added line erased", "(entdel cut)", 3},
      {"the square erased", "(entdel (ssname (ssget \"_X\" '((0 . \"LWPOLYLINE\"))) 0))", 0},
  };
  KvDbDatabase* db = kvdbWorkingDatabase();
  const KvGeVector3d z(0, 0, 1);
  const KvGePoint2d at(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eval(c.change);
    const KvEdBoundaryDetection all(db, db->modelSpaceId(), z);
    int count = 0;
    const std::string expected = describe(all, all.areaAround(at), count);
    EXPECT_EQ(count, c.loops);
    const KvEdBoundaryCurves curves(db, db->modelSpaceId(), z);
    int area = -1;
    ASSERT_TRUE(curves.around(at, area));
    if (c.loops > 0) {
      EXPECT_FALSE(curves.fusedEvery());
    }
    eval("(setq before (entlast))");
    eval("(command \"_.BHATCH\" '(1 1 0) \"\")");
    EXPECT_EQ(eval("(eq before (entlast))") == "T" ? "" : madeLoops(last()), expected);
  }
}

// In a paper space the area is found among that layout's curves alone (model space holds the
// square and the circle around the same point).
TEST_F(HatchCommand, APickInPaperSpaceSeesThatLayoutsCurves) {
  ASSERT_EQ(eval("(setvar \"TILEMODE\" 0)"), "0");
  eval("(command \"_.LINE\" \"0,0\" \"4,0\" \"4,4\" \"0,4\" \"_C\")");
  KvDbDatabase* db = kvdbWorkingDatabase();
  ASSERT_NE(db->currentSpaceId(), db->modelSpaceId());
  const KvEdBoundaryDetection all(db, db->currentSpaceId(), KvGeVector3d(0, 0, 1));
  int count = 0;
  const std::string expected = describe(all, all.areaAround(KvGePoint2d(1, 1)), count);
  EXPECT_EQ(count, 1);
  eval("(command \"_.BHATCH\" '(1 1 0) \"\")");
  EXPECT_EQ(madeLoops(last()), expected);
}

// Reference trees 8 deep (kTrees): 65,536 leaves, more than a reference's outline walks (for
// picking and snaps it is its box).
// A pick reads the leaves near it, never that box: inside a circle the circle, between a
// circle and its square the square with the circle as its island, at the tree's far corner
// the same; a pick far off, round which nothing closes, is in no area, told without reading the
// tree, and so is one in a gap between leaves (a ray from it runs out of the tree between them)
// or on a leaf's square. In a tree whose leaves all lie on one another the curves around a pick
// are every leaf: the pick is left out with a message and makes nothing.
TEST_F(HatchCommand, PicksInsideDeepReferencesReadTheLeavesNearThem) {
  eval(kTrees);
  eval(R"(
(tree "T" 4.0)
(tree "S" 0.0)
(entmake '((0 . "INSERT") (2 . "T8") (10 100.0 0.0 0.0)))
(entmake '((0 . "INSERT") (2 . "S8") (10 -100.0 0.0 0.0)))
)");
  struct Case {
    const char* what;
    double x, y;
    const char* loops;
    const char* message;  // when it makes none
  } const cases[] = {
      {"inside the first leaf's circle", 100.2, 0.3, "5 99.0000,-1.0000 101.0000,1.0000\n", ""},
      {"between that circle and its square", 101.2, 0,
       "5 98.5000,-1.5000 101.5000,1.5000\n20 99.0000,-1.0000 101.0000,1.0000\n", ""},
      {"inside the far corner's circle", 1120.2, 1020.3, "5 1119.0000,1019.0000 1121.0000,1021.0000\n", ""},
      {"far off", -30000, -30000, "", "No closed area lies around that point"},
      {"in the gap between two leaves", 102, 0.3, "", "No closed area lies around that point"},
      {"on a leaf's square", 101.5, 0.3, "", "No closed area lies around that point"},
      {"inside the circle of leaves on one another", -99.8, 0.3, "",
       "The block references around that point hold too many entities to be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.clear();
    EXPECT_EQ(hatchAt(c.x, c.y), c.loops) << output.text();
    EXPECT_NE(output.text().find(c.message), std::string::npos) << output.text();
  }
}

// A grid of references (MINSERT) bounds areas in every cell, not only its first: a grid of
// squares read whole, and a grid of deep trees read near the pick (the cell a pick falls in
// being the second column, second row).
TEST_F(HatchCommand, PicksInsideAnyCellOfAGridOfReferences) {
  eval(kTrees);
  eval(R"(
(tree "G" 4.0)
(entmake '((0 . "BLOCK") (2 . "SQ") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LWPOLYLINE") (100 . "AcDbEntity") (100 . "AcDbPolyline") (90 . 4) (70 . 1)
           (10 -1.0 -1.0) (10 1.0 -1.0) (10 1.0 1.0) (10 -1.0 1.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (100 . "AcDbEntity") (100 . "AcDbMInsertBlock") (2 . "SQ") (10 100.0 100.0 0.0)
           (70 . 3) (71 . 2) (44 . 10.0) (45 . 20.0)))
(entmake '((0 . "INSERT") (100 . "AcDbEntity") (100 . "AcDbMInsertBlock") (2 . "G8") (10 0.0 3000.0 0.0)
           (70 . 2) (71 . 2) (44 . 2000.0) (45 . 2000.0)))
)");
  struct Case {
    const char* what;
    double x, y;
    const char* loops;
  } const cases[] = {
      {"a square's grid, its first cell", 100.2, 100.3, "5 99.0000,99.0000 101.0000,101.0000\n"},
      {"a square's grid, row 2 column 3", 120.2, 120.3, "5 119.0000,119.0000 121.0000,121.0000\n"},
      {"a deep tree's grid, row 2 column 2", 2000.2, 5000.3, "5 1999.0000,4999.0000 2001.0000,5001.0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.clear();
    EXPECT_EQ(hatchAt(c.x, c.y), c.loops) << output.text();
  }
}

// A curve far off and smaller than its coordinates can tell (a circle of radius 1 at 1e20)
// bounds nothing and spoils no pick elsewhere: the square with its circle island, the circle,
// and a pick outside everything, with one such circle and with two.
TEST_F(HatchCommand, FarDegenerateCurvesSpoilNoPick) {
  for (int far = 1; far <= 2; ++far) {
    SCOPED_TRACE(far);
    eval("(entmake (list '(0 . \"CIRCLE\") (list 10 1e20 (* " + std::to_string(far) + " 1e20) 0.0) '(40 . 1.0)))");
    EXPECT_EQ(hatchAt(1, 1), "5 0.0000,0.0000 10.0000,10.0000\n20 3.0000,3.0000 7.0000,7.0000\n");
    EXPECT_EQ(hatchAt(5, 5), "5 3.0000,3.0000 7.0000,7.0000\n");
    output.clear();
    EXPECT_EQ(hatchAt(50, 50), "");
    EXPECT_NE(output.text().find("No closed area lies around that point"), std::string::npos) << output.text();
  }
}

}  // namespace
