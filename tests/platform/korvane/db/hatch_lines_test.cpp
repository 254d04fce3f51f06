// Hatch pattern files and the hatch lines: the reader's good and malformed texts, line counts on
// small shapes, the pattern fields and the evaluation's refusals, the lines of a transformed
// hatch, and the lines of a saved hatch beside ezdxf's own hatch-line generator.
//
// The counting rule: a hatch line is one piece of a family's line between the loops, however
// many dashes the pattern draws on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_host_services.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
const double kPi = 3.14159265358979323846;
const std::string kPatDir = std::string(KORV_TEST_DATA) + "/pat";

// ---------------------------------------------------------------- the reader

TEST(HatchPatternFileTest, ReadsEveryForm) {
  std::vector<KvDbPattern> p;
  std::string why;
  ASSERT_TRUE(kvdbReadPatternFile(kPatDir + "/forms.pat", p, &why)) << why;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].name, "LADDER");
  EXPECT_EQ(p[0].description, "rungs and rails");
  ASSERT_EQ(p[0].lines.size(), 2u);
  EXPECT_EQ(p[0].lines[1].angle, 90);
  EXPECT_EQ(p[0].lines[1].offset.y, 4);
  EXPECT_EQ(p[1].name, "TICKS");
  EXPECT_EQ(p[1].lines[0].base.x, 0.5);
  EXPECT_EQ(p[1].lines[0].dashes, (std::vector<double>{0.2, -0.1, 0, -0.1}));
  // A line of some 24,000 characters.
  ASSERT_TRUE(kvdbReadPatternFile(kPatDir + "/long.pat", p, &why)) << why;
  EXPECT_EQ(p[0].lines[0].dashes.size(), 4000u);
  // The host's own file.
  ASSERT_TRUE(kvdbReadPatternFile(kvdbHostPatternFile(), p, &why)) << why;
  EXPECT_GE(p.size(), 3u);
}

TEST(HatchPatternFileTest, MalformedTextIsRefusedWholeNamingTheLine) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"0, 0,0, 0,1\n", "t.pat:1: a definition line before any pattern header"},
      {"*A\n0,0,0,0,1\n*\n0,0,0,0,1\n", "t.pat:3: a pattern header without a name"},
      {"*A\n0, 0,0, 0\n", "t.pat:2: a definition line needs angle, x, y, dx and dy"},
      {"*A\n0, 0,0, 0,x\n", "t.pat:2: a value that is not a number"},
      {"*A\n0, 0,0, 0,1,,1\n", "t.pat:2: a value that is not a number"},
      {"*A\n0, 0,0, 0,nan\n", "t.pat:2: a value that is not a number"},
      {"*A\n0, 0,0, 0,1e999\n", "t.pat:2: a value that is not a number"},
      {"*A\n;\n*B\n0,0,0,0,1\n", "t.pat:1: the pattern A has no definition lines"},
      {"*A\n0,0,0,0,1\n*B, at the end\n", "t.pat:3: the pattern B has no definition lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<KvDbPattern> p(1);
    p[0].name = "KEPT";
    std::string why;
    EXPECT_FALSE(kvdbReadPatterns(c.text, "t.pat", p, &why));
    EXPECT_EQ(why, c.why);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "KEPT");
  }
  std::string why;
  std::vector<KvDbPattern> p;
  EXPECT_FALSE(kvdbReadPatternFile(kPatDir + "/none.pat", p, &why));
  EXPECT_NE(why.find("none.pat"), std::string::npos);
}

// The tests' pattern folder as the host's file search.
int findInPatternFolder(const char* name, char* result, int length) {
  const std::string path = kPatDir + "/" + name;
  if (!fs::exists(path) || static_cast<int>(path.size()) >= length) return RTERROR;
  std::snprintf(result, static_cast<size_t>(length), "%s", path.c_str());
  return RTNORM;
}

// Custom patterns are looked up through the host's file search; a name that is a path is not.
TEST(HatchPatternFileTest, FindsPredefinedAndCustomPatterns) {
  KvFindFileFn before = s_pServices->setFileFinder(&findInPatternFolder);
  KvDbPattern p;
  std::string why;
  EXPECT_TRUE(kvdbFindPattern(KvDbHatch::kPreDefined, "grid", p, &why)) << why;
  EXPECT_EQ(p.lines.size(), 2u);
  EXPECT_TRUE(kvdbFindPattern(KvDbHatch::kCustomDefined, "WEAVE", p, &why)) << why;
  EXPECT_EQ(p.name, "WEAVE");
  EXPECT_FALSE(kvdbFindPattern(KvDbHatch::kPreDefined, "WEAVE", p, &why));
  EXPECT_FALSE(kvdbFindPattern(KvDbHatch::kCustomDefined, "NOPE", p, &why));
  EXPECT_FALSE(kvdbFindPattern(KvDbHatch::kCustomDefined, "../pat/WEAVE", p, &why));
  s_pServices->setFileFinder(before);
}

// ---------------------------------------------------------------- shapes

KvGePoint2dArray points(std::initializer_list<KvGePoint2d> pts) {
  KvGePoint2dArray a;
  for (const KvGePoint2d& p : pts) a.append(p);
  return a;
}

void square(KvDbHatch& h, double x0, double y0, double size, int type) {
  ASSERT_EQ(h.appendLoop(type, points({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}),
                         KvGeDoubleArray()),
            Kv::eOk);
}

// A circle as a polyline loop of two half circles.
void circle(KvDbHatch& h, const KvGePoint2d& c, double r, int type) {
  KvGeDoubleArray bulges;
  bulges.append(1);
  bulges.append(1);
  ASSERT_EQ(h.appendLoop(type, points({c + KvGeVector2d(r, 0), c - KvGeVector2d(r, 0)}), bulges), Kv::eOk);
}

void userPattern(KvDbHatch& h, double angle, double space, bool isDouble = false) {
  ASSERT_EQ(h.setPattern(KvDbHatch::kUserDefined, nullptr), Kv::eOk);
  ASSERT_EQ(h.setPatternAngle(angle), Kv::eOk);
  ASSERT_EQ(h.setPatternSpace(space), Kv::eOk);
  ASSERT_EQ(h.setPatternDouble(isDouble), Kv::eOk);
}

double totalLength(const KvDbHatch& h) {
  double total = 0;
  for (int i = 0; i < h.numHatchLines(); ++i) {
    KvGePoint2d a, b;
    EXPECT_EQ(h.getHatchLineDataAt(i, a, b), Kv::eOk);
    total += a.distanceTo(b);
  }
  return total;
}

// Counts and lengths on small shapes (lines never along an edge, nor through a vertex).
TEST(HatchLinesTest, CountsOnSmallShapes) {
  struct Case {
    const char* name;
    std::function<void(KvDbHatch&)> make;
    int lines;
    double length;
  };
  const double chords = [] {  // horizontal chords of a circle of radius 2 at 5.5 through y = 4..7
    double s = 0;
    for (double y : {4.0, 5.0, 6.0, 7.0}) s += 2 * std::sqrt(4 - (y - 5.5) * (y - 5.5));
    return s;
  }();
  const Case cases[] = {
      {"square, lines 1 apart", [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); userPattern(h, 0, 1); }, 10, 100},
      {"square, double", [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); userPattern(h, 0, 1, true); }, 20, 200},
      {"square, half the space", [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); userPattern(h, 0, 0.5); }, 20, 200},
      {"square, at 90 degrees", [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); userPattern(h, kPi / 2, 1); }, 10, 100},
      {"square with a circle island", [](KvDbHatch& h) {
         square(h, 0.5, 0.5, 10, 1);
         circle(h, {5.5, 5.5}, 2, 0);
         userPattern(h, 0, 1);
       }, 14, 100 - chords},
      {"circle alone", [](KvDbHatch& h) { circle(h, {5.5, 5.5}, 2, 1); userPattern(h, 0, 1); }, 4, chords},
      {"a dashed pattern counts each clipped line once", [](KvDbHatch& h) {
         square(h, 0.5, 0.5, 10, 1);
         ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "GRID"), Kv::eOk);
         ASSERT_EQ(h.setPatternScale(4), Kv::eOk);  // lines 1 apart both ways
       }, 20, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbHatch h;
    c.make(h);
    ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
    EXPECT_EQ(h.numHatchLines(), c.lines);
    EXPECT_NEAR(totalLength(h), c.length, 1e-9);
  }
}

// Between a square and a circle inside it: no hatch line enters the circle.
TEST(HatchLinesTest, NoLineEntersAnIsland) {
  KvDbHatch h;
  square(h, 0, 0, 10, 1);
  circle(h, {4.3, 5.7}, 2.2, 16);
  userPattern(h, 0.4, 0.05);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  ASSERT_GT(h.numHatchLines(), 200);
  const KvGePoint2d c(4.3, 5.7);
  for (int i = 0; i < h.numHatchLines(); ++i) {
    KvGePoint2d a, b;
    h.getHatchLineDataAt(i, a, b);
    const KvGePoint2d mid = a + (b - a) / 2;
    EXPECT_GT(mid.distanceTo(c), 2.2 - 1e-9);
    // A segment that ends on the circle leaves it.
    for (const KvGePoint2d& p : {a, b}) EXPECT_GT(p.distanceTo(c), 2.2 - 1e-9);
  }
}

// Arcs and elliptical arcs of edge loops are clipped as the curves, not as chords.
TEST(HatchLinesTest, EdgeArcsAreClippedAsCurves) {
  KvDbHatch h;
  KvArray<KvGeCurve2d*> edges;
  KvArray<int> types;
  // An ellipse of half axes 4 and 2, its major axis at 30 degrees, as two elliptical arcs.
  const KvGeVector2d major(std::cos(kPi / 6), std::sin(kPi / 6));
  edges.append(new KvGeEllipArc2d({1, 1}, major, major.perpVector(), 4, 2, 0, kPi));
  edges.append(new KvGeEllipArc2d({1, 1}, major, major.perpVector(), 4, 2, kPi, 2 * kPi));
  types.append(KvDbHatch::kEllArc);
  types.append(KvDbHatch::kEllArc);
  ASSERT_EQ(h.appendLoop(KvDbHatch::kExternal, edges, types), Kv::eOk);
  userPattern(h, 0, 0.3);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  // The chord of each line y = 0.3 k through the ellipse, from its quadratic in x.
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  double expected = 0;
  int count = 0;
  for (int k = -20; k <= 20; ++k) {
    const double y = 0.3 * k - 1;  // about the centre
    // ((x c + y s)/4)^2 + ((-x s + y c)/2)^2 = 1
    const double A = c * c / 16 + s * s / 4, B = 2 * y * (c * s / 16 - s * c / 4), C = y * y * (s * s / 16 + c * c / 4) - 1;
    const double disc = B * B - 4 * A * C;
    if (disc <= 0) continue;
    expected += std::sqrt(disc) / A;
    ++count;
  }
  EXPECT_EQ(h.numHatchLines(), count);
  EXPECT_NEAR(totalLength(h), expected, 1e-9);
}

// The style decides which loops count: a square, a circle in it, a square in the circle.
TEST(HatchLinesTest, StyleChoosesTheLoops) {
  const struct {
    int style;
    int lines;
  } cases[] = {{KvDbHatch::kNormal, 10 + 6 + 2}, {KvDbHatch::kOuter, 10 + 6}, {KvDbHatch::kIgnore, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    KvDbHatch h;
    square(h, 0.5, 0.5, 10, KvDbHatch::kExternal);
    circle(h, {5.5, 5.5}, 3.2, KvDbHatch::kOutermost);
    square(h, 4.6, 4.6, 1.8, KvDbHatch::kDefault);
    userPattern(h, 0, 1);
    ASSERT_EQ(h.setHatchStyle(c.style), Kv::eOk);
    ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
    EXPECT_EQ(h.numHatchLines(), c.lines);
  }
}

// Changing a field and evaluating changes the count; a refusal keeps the last lines.
TEST(HatchLinesTest, FieldsChangeTheCountAndRefusalsKeepTheLines) {
  KvDbHatch h;
  square(h, 0.6, 0.6, 10, 1);
  ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "STRIPES"), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  const int stripes = h.numHatchLines();
  EXPECT_GT(stripes, 100);
  ASSERT_EQ(h.setPatternScale(2), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_NEAR(h.numHatchLines(), stripes / 2.0, 2);
  ASSERT_EQ(h.setPatternAngle(kPi / 4), Kv::eOk);  // 90 degrees in all: lines across the square
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_EQ(h.numHatchLines(), 40);
  ASSERT_EQ(h.setPattern(KvDbHatch::kUserDefined, nullptr), Kv::eOk);
  ASSERT_EQ(h.setPatternSpace(1), Kv::eOk);
  ASSERT_EQ(h.setPatternAngle(0), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_EQ(h.numHatchLines(), 10);
  ASSERT_EQ(h.setPatternSpace(0.5), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_EQ(h.numHatchLines(), 20);
  ASSERT_EQ(h.setPatternDouble(true), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_EQ(h.numHatchLines(), 40);

  // An unknown pattern, far too many lines: refused, the lines of before stay.
  ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "NO_SUCH_PATTERN"), Kv::eOk);
  EXPECT_EQ(h.evaluateHatch(), Kv::eKeyNotFound);
  EXPECT_EQ(h.numHatchLines(), 40);
  ASSERT_EQ(h.setPattern(KvDbHatch::kUserDefined, nullptr), Kv::eOk);
  ASSERT_EQ(h.setPatternSpace(1e-6), Kv::eOk);
  EXPECT_EQ(h.evaluateHatch(), Kv::eOutOfMemory);
  EXPECT_EQ(h.numHatchLines(), 40);
  // No loop at all.
  KvDbHatch empty;
  userPattern(empty, 0, 1);
  EXPECT_EQ(empty.evaluateHatch(), Kv::eInvalidInput);
  EXPECT_EQ(empty.numHatchLines(), 0);
  // A solid fill has no lines.
  ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "SOLID"), Kv::eOk);
  ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
  EXPECT_EQ(h.numHatchLines(), 0);
}

// A hatch moved, turned, scaled or mirrored draws its lines where the transform puts the lines
// it drew: its pattern moves with its loops (a mirror turns the pattern, which for lines at right
// angles draws the same lines). A stretch keeps a loop of straight edges and refuses a loop of
// arcs, which would become ellipses, leaving the hatch as it was.
TEST(HatchLinesTest, TransformsTakeTheLinesAlong) {
  KvGeMatrix3d mirror, stretch;
  mirror.setToMirroring(KvGePoint3d(0, -1, 0), KvGePoint3d(1, 0, 0));
  stretch.entry[0][0] = 2;
  const struct {
    const char* what;
    KvGeMatrix3d m;
  } cases[] = {
      {"moved", KvGeMatrix3d::translation({0.3, 0.7, 0})},
      {"turned", KvGeMatrix3d::rotation(kPi / 6, KvGeVector3d::kZAxis, {1, 2, 0})},
      {"scaled", KvGeMatrix3d::scaling(2.5, {-1, 0, 0})},
      {"mirrored", mirror},
      {"stretched", stretch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KvDbHatch h;
    square(h, 0.6, 0.6, 10, 1);
    ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "GRID"), Kv::eOk);
    ASSERT_EQ(h.setPatternScale(3), Kv::eOk);
    ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
    std::vector<std::pair<KvGePoint2d, KvGePoint2d>> before;
    for (int i = 0; i < h.numHatchLines(); ++i) {
      KvGePoint2d a, b;
      h.getHatchLineDataAt(i, a, b);
      const KvGePoint3d ma = c.m * KvGePoint3d(a.x, a.y, 0), mb = c.m * KvGePoint3d(b.x, b.y, 0);
      before.push_back({{ma.x, ma.y}, {mb.x, mb.y}});
    }
    ASSERT_EQ(h.transformBy(c.m), Kv::eOk);
    ASSERT_EQ(h.evaluateHatch(), Kv::eOk);
    ASSERT_EQ(h.numHatchLines(), static_cast<int>(before.size()));
    const KvGeTol tol(1e-9, 1e-9);
    for (int i = 0; i < h.numHatchLines(); ++i) {
      KvGePoint2d a, b;
      h.getHatchLineDataAt(i, a, b);
      const bool found = std::any_of(before.begin(), before.end(), [&](const auto& l) {
        return (a.isEqualTo(l.first, tol) && b.isEqualTo(l.second, tol)) ||
               (a.isEqualTo(l.second, tol) && b.isEqualTo(l.first, tol));
      });
      EXPECT_TRUE(found) << "line " << i << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
    }
  }
  KvDbHatch round;
  circle(round, {5, 5}, 2, 1);
  EXPECT_EQ(round.transformBy(stretch), Kv::eNotApplicable);
  int type = 0;
  KvGePoint2dArray vertices;
  KvGeDoubleArray bulges;
  ASSERT_EQ(round.getLoopAt(0, type, vertices, bulges), Kv::eOk);
  EXPECT_TRUE(vertices[0].isEqualTo({7, 5}));
  EXPECT_EQ(bulges[0], 1);
}

// ---------------------------------------------------------------- saved, reopened, and ezdxf

struct Saved {
  int lines;
  double length;  // of the lines as drawn (dashes)
};

// The lines as drawn (dashes and dots), as ezdxf's generator yields them.
Saved drawn(const KvDbHatch& h) {
  kvdbhatch::Lines lines;
  kvdbhatch::Boundary b;
  EXPECT_TRUE(kvdbhatch::read(h.tailFields(), b));
  lines.families = kvdbhatch::familiesOfFiled(b.patternLines);
  EXPECT_EQ(kvdbhatch::clipFamilies(b, lines.families, lines.segments), Kv::eOk);
  EXPECT_EQ(static_cast<int>(lines.segments.size()), h.numHatchLines());
  KvGeOutline out;
  kvdbhatch::addDrawnLines(lines, 0, out);
  Saved s{0, 0};
  for (const KvGeOutline::Path& p : out.paths) {
    ++s.lines;
    KvGePoint3d at = p.start;
    for (const KvGeOutline::Piece& piece : p.pieces) {
      s.length += at.distanceTo(piece.end);
      at = piece.end;
    }
  }
  return s;
}

TEST(HatchLinesTest, SavedHatchesKeepTheirLinesAndEzdxfDrawsTheSame) {
  const fs::path dir = fs::temp_directory_path() / ("kvhatchlines_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "lines.dxf").string();
  // Straight-edged shapes (ezdxf follows arcs as Bezier curves: there only the counts agree).
  std::vector<std::function<void(KvDbHatch&)>> makers = {
      [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); square(h, 3.3, 3.1, 4, 0); userPattern(h, 0.3, 0.37, true); },
      [](KvDbHatch& h) { square(h, 0.1, 0.2, 7, 1); ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "DASHES"), Kv::eOk);
                         ASSERT_EQ(h.setPatternScale(3), Kv::eOk); ASSERT_EQ(h.setPatternAngle(0.1), Kv::eOk); },
      [](KvDbHatch& h) { square(h, 0.1, 0.2, 7, 1); ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "CHAIN"), Kv::eOk);
                         ASSERT_EQ(h.setPatternScale(2.5), Kv::eOk); },
      [](KvDbHatch& h) { square(h, 0.5, 0.5, 10, 1); circle(h, {4.3, 5.7}, 2.2, 16); userPattern(h, 0.4, 0.05); },
  };
  std::vector<Saved> ours;
  {
    KvDbDatabase db;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> ms(db.modelSpaceId(), KvDb::kForWrite);
      ASSERT_TRUE(ms);
      for (auto& make : makers) {
        auto* h = new KvDbHatch;
        make(*h);
        ASSERT_EQ(h->evaluateHatch(), Kv::eOk);
        ours.push_back(drawn(*h));
        ASSERT_EQ(ms->appendKvDbEntity(h), Kv::eOk);
        h->close();
      }
    }
    std::string error;
    ASSERT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  }
  {
    std::string error;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
    ASSERT_TRUE(db) << error;
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
    size_t i = 0;
    for (const KvDbObjectId& id : ms->entityIds()) {
      KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForRead);
      if (!h) continue;
      ASSERT_LT(i, ours.size());
      const Saved again = drawn(*h.get());
      EXPECT_EQ(again.lines, ours[i].lines);
      EXPECT_NEAR(again.length, ours[i].length, 1e-9 * ours[i].length);
      ++i;
    }
    EXPECT_EQ(i, ours.size());
  }
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    std::string report;
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + std::string(KORV_SOURCE_DIR) +
                                       "/tests/platform/korvane/db/hatch_lines.py '" + path + "' 2>&1",
                                   &report),
              0)
        << report;
    std::istringstream in(report);
    for (size_t i = 0; i < ours.size(); ++i) {
      int count = 0;
      double length = 0;
      ASSERT_TRUE(in >> count >> length) << report;
      EXPECT_EQ(count, ours[i].lines) << i;
      // The last shape has a circle, which ezdxf follows as Bezier curves.
      EXPECT_NEAR(length, ours[i].length, (i + 1 == ours.size() ? 1e-4 : 1e-6) * ours[i].length) << i;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
