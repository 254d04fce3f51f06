// The host hatch: loops of edges and of vertices, pattern and style, filed as the host files its
// boundary groups, read back by us and by ezdxf.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ge/kvge_nurb_curve2d.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
// Exercises KvDbHatch in memory and through DXF files. Boundary loops go in by appendLoop, either
// as curve edges with a parallel array of type codes or as vertices with bulges, and come out by
// getLoopAt for comparison. The mixed edge loop serves both the in-memory and the file test; its
// curves are compared by sampled points. The refusal test compares tailFields before and after, so
// a rejected call has to leave no trace. The file tests write, read again, and where python3 can
// import ezdxf also check the report of hatch_paths.py.
const double kPi = 3.14159265358979323846;
const std::string kScriptDir = std::string(KORV_SOURCE_DIR) + "/tests/platform/korvane/db/dxffile";

// T has to be named at the call when the items are themselves braced, as in
// arrayOf<KvGePoint2d>({{0, 0}, {1, 0}}), because nested braces give the compiler nothing to
// deduce it from.
template <class T>
KvArray<T> arrayOf(std::initializer_list<T> items) {
  KvArray<T> out;
  for (const T& t : items) out.append(t);
  return out;
}

// A clamped cubic: the fourfold end knots make it start exactly at a and end exactly at b. The two
// inner control points sit at the thirds, raised by 1 in y. From (0,8) to (0,0) the middle is at y
// = (8 + 3 * 19/3 + 3 * 11/3 + 0) / 8 = 4.75 rather than 4. The curve is the caller's until it is
// handed on.
KvGeNurbCurve2d* cubic(const KvGePoint2d& a, const KvGePoint2d& b) {
  KvGePoint2dArray ctrl;
  for (int i = 0; i < 4; ++i) ctrl.append(KvGePoint2d(a.x + (b.x - a.x) * i / 3, a.y + (b.y - a.y) * i / 3 + (i == 1 || i == 2 ? 1 : 0)));
  const double k[] = {0, 0, 0, 0, 1, 1, 1, 1};
  return new KvGeNurbCurve2d(3, KvGeKnotVector(8, k), ctrl);
}

// A closed loop of one each: line, counter-clockwise arc, clockwise arc, elliptical arc, spline.
void mixedLoop(KvArray<KvGeCurve2d*>& edges, KvArray<int>& types) {
  // Order matters: each edge starts where the one before it ends, and the last returns to (0,0),
  // so that evaluateHatch finds the loop closed. Entry i of types has to describe entry i of
  // edges.
  edges.append(new KvGeLineSeg2d({0, 0}, {10, 0}));
  types.append(KvDbHatch::kLine);
  edges.append(new KvGeCircArc2d({10, 2}, 2, -kPi / 2, 0));  // (10,0) to (12,2)
  types.append(KvDbHatch::kCirArc);
  // The angles of a clockwise arc run clockwise from the x axis: kPi is still (12,2), but 1.5 *
  // kPi is the top of the circle, (14,4), where a counter-clockwise reading would give (14,0).
  edges.append(new KvGeCircArc2d({14, 2}, 2, kPi, 1.5 * kPi, KvGeVector2d::kXAxis, true));  // (12,2) to (14,4)
  types.append(KvDbHatch::kCirArc);
  // The major axis points down, so angle 0 is (14, 8 - 4) and a quarter turn on, along the minor
  // axis, is (14 + 2, 8).
  edges.append(new KvGeEllipArc2d({14, 8}, {0, -1}, {1, 0}, 4, 2, 0, kPi / 2));  // (14,4) to (16,8)
  types.append(KvDbHatch::kEllArc);
  edges.append(new KvGeLineSeg2d({16, 8}, {0, 8}));
  types.append(KvDbHatch::kLine);
  edges.append(cubic({0, 8}, {0, 0}));
  types.append(KvDbHatch::kSpline);
}

// Same points at the ends and in the middle.
void expectSameCurve(const KvGeCurve2d& a, const KvGeCurve2d& b) {
  // Samples are taken at the same fraction of each curve's own interval, so the two may be
  // parametrised over different ranges as long as they run alike within them.
  const KvGeInterval ia = a.getInterval(), ib = b.getInterval();
  // 0.3 lies off the middle, so it tells apart curves that agree at both ends and at the centre.
  for (double f : {0.0, 0.3, 0.5, 1.0}) {
    const KvGePoint2d p = a.evalPoint(ia.lowerBound() + f * ia.length());
    const KvGePoint2d q = b.evalPoint(ib.lowerBound() + f * ib.length());
    EXPECT_LT(p.distanceTo(q), 1e-9) << "type " << a.type() << " at " << f;
  }
}

TEST(HatchModelTest, EdgeAndPolylineLoopsComeBackAsAppended) {
  KvDbHatch h;
  KvArray<KvGeCurve2d*> edges, keep;
  KvArray<int> types;
  mixedLoop(edges, types);
  // The originals belong to the hatch after appendLoop, so the comparison further down works on
  // copies made beforehand.
  for (KvGeCurve2d* c : edges) keep.append(static_cast<KvGeCurve2d*>(c->copy()));
  ASSERT_EQ(h.appendLoop(KvDbHatch::kExternal, edges, types), Kv::eOk);  // takes the edges
  KvGePoint2dArray verts;
  KvGeDoubleArray bulges;
  // A triangle closed by repeating its first vertex. The bulge is the tangent of a quarter of the
  // arc's angle and applies to the segment that leaves the vertex: 1.0 at (4,2) makes a half
  // circle to (4,4).
  for (auto [x, y, b] : {std::tuple{2.0, 2.0, 0.0}, {4.0, 2.0, 1.0}, {4.0, 4.0, 0.0}, {2.0, 2.0, 0.0}}) {
    verts.append({x, y});
    bulges.append(b);
  }
  ASSERT_EQ(h.appendLoop(KvDbHatch::kOutermost, verts, bulges), Kv::eOk);
  ASSERT_EQ(h.numLoops(), 2);
  // Only kOutermost was passed in; the hatch adds kPolyline itself for a loop made of vertices.
  EXPECT_EQ(h.loopTypeAt(1), KvDbHatch::kOutermost | KvDbHatch::kPolyline);
  EXPECT_EQ(h.evaluateHatch(), Kv::eOk);

  int type = 0;
  KvArray<KvGeCurve2d*> back;
  KvArray<int> backTypes;
  ASSERT_EQ(h.getLoopAt(0, type, back, backTypes), Kv::eOk);
  EXPECT_EQ(type, KvDbHatch::kExternal);
  // Has to hold before the loop below, which indexes keep and types by the length of back.
  ASSERT_EQ(back.length(), keep.length());
  for (int i = 0; i < back.length(); ++i) {
    EXPECT_EQ(backTypes[i], types[i]);
    expectSameCurve(*keep[i], *back[i]);
    // The curves getLoopAt hands out are the caller's to delete, as are the copies in keep.
    delete back[i];
    delete keep[i];
  }
  // The other form of each loop is not applicable; the vertices come back closed.
  KvGePoint2dArray v;
  KvGeDoubleArray b;
  EXPECT_EQ(h.getLoopAt(0, type, v, b), Kv::eNotApplicable);
  // back still holds the pointers just deleted, so it is emptied before it is passed in again.
  back.setLogicalLength(0);
  EXPECT_EQ(h.getLoopAt(1, type, back, backTypes), Kv::eNotApplicable);
  ASSERT_EQ(h.getLoopAt(1, type, v, b), Kv::eOk);
  // Four vertices went in with the last equal to the first, and four come out: the closing vertex
  // is not doubled.
  ASSERT_EQ(v.length(), 4);
  EXPECT_EQ(b.length(), 4);
  EXPECT_EQ(v[3], v[0]);
  EXPECT_EQ(b[1], 1.0);
  // With two loops the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(h.getLoopAt(2, type, v, b), Kv::eInvalidInput);
}

TEST(HatchModelTest, RefusedLoopsLeaveTheHatchAsItWas) {
  struct Case {
    const char* name;
    std::function<Kv::ErrorStatus(KvDbHatch&)> append;
  };
  // Turns a list of curve and type pairs into an append to be run later. The curves are made when
  // the table is built and the closure holds plain pointers to them, so it is meant to be run
  // once, as the loop below does.
  auto edgeLoop = [](std::vector<std::pair<KvGeCurve2d*, int>> items) {
    return [items](KvDbHatch& h) {
      KvArray<KvGeCurve2d*> e;
      KvArray<int> t;
      for (auto [c, type] : items) {
        e.append(c);
        t.append(type);
      }
      return h.appendLoop(0, e, t);
    };
  };
  // Each entry has one thing wrong with it. The ellipse axes (1,0) and (1,1) are not
  // perpendicular; the bulge case gives one bulge for three vertices; the type 7 is none of the
  // edge kinds.
  const Case cases[] = {
      {"no edges", edgeLoop({})},
      {"a segment called an arc", edgeLoop({{new KvGeLineSeg2d({0, 0}, {1, 0}), KvDbHatch::kCirArc}})},
      {"an unknown edge type", edgeLoop({{new KvGeLineSeg2d({0, 0}, {1, 0}), 7}})},
      {"a null edge", edgeLoop({{nullptr, KvDbHatch::kLine}})},
      {"skewed ellipse axes", edgeLoop({{new KvGeEllipArc2d({0, 0}, {1, 0}, {1, 1}, 2, 1), KvDbHatch::kEllArc}})},
      {"one vertex",
       [](KvDbHatch& h) {
         KvGePoint2dArray v;
         v.append({0, 0});
         return h.appendLoop(0, v, KvGeDoubleArray());
       }},
      {"bulges on some vertices",
       [](KvDbHatch& h) {
         return h.appendLoop(0, arrayOf<KvGePoint2d>({{0, 0}, {1, 0}, {1, 1}}), arrayOf<double>({0.5}));
       }},
      {"a vertex not finite",
       [](KvDbHatch& h) {
         KvGePoint2dArray v;
         v.append({0, 0});
         v.append({NAN, 0});
         return h.appendLoop(0, v, KvGeDoubleArray());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbHatch h;
    // Gives the fields something beyond the defaults, so the comparison would also notice a
    // refusal that reset the pattern.
    ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "ANSI31"), Kv::eOk);
    const KvDbFieldList before = h.tailFields();
    EXPECT_EQ(c.append(h), Kv::eInvalidInput);
    EXPECT_TRUE(h.tailFields() == before);
  }
  // Boundary data that cannot be read is kept, not rewritten.
  KvDbHatch damaged;
  // In the groups of a DXF hatch, 91 counts the loops, 92 holds a loop's type, 93 counts its edges
  // and 72 gives an edge's kind. The kinds run from 1 to 4, so this one edge of kind 9 cannot be
  // read.
  damaged.tailFieldsForWrite() = {KvDbField::ofInt(91, 1), KvDbField::ofInt(92, 0), KvDbField::ofInt(93, 1),
                                  KvDbField::ofInt(72, 9)};
  const KvDbFieldList before = damaged.tailFields();
  // Three finite points, so it is the boundary already held that causes the refusal below, not the
  // new loop.
  KvGePoint2dArray v;
  v.append({0, 0});
  v.append({1, 0});
  v.append({0, 1});
  EXPECT_EQ(damaged.appendLoop(0, v, KvGeDoubleArray()), Kv::eInvalidInput);
  // Setting the style files the boundary anew, which needs the old one to be readable; hence the
  // refusal even though 1 is a valid style.
  EXPECT_EQ(damaged.setHatchStyle(1), Kv::eInvalidInput);
  EXPECT_EQ(damaged.evaluateHatch(), Kv::eInvalidInput);
  EXPECT_TRUE(damaged.tailFields() == before);
  // An edge loop that does not close fails the evaluation.
  KvDbHatch open;
  KvArray<KvGeCurve2d*> e;
  KvArray<int> t;
  e.append(new KvGeLineSeg2d({0, 0}, {1, 0}));
  e.append(new KvGeLineSeg2d({1, 0}, {1, 1}));
  t.append(1);
  t.append(1);
  // The chain ends at (1,1), not at (0,0). appendLoop accepts it all the same: whether a loop
  // closes is judged only by evaluateHatch.
  ASSERT_EQ(open.appendLoop(0, e, t), Kv::eOk);
  EXPECT_EQ(open.evaluateHatch(), Kv::eInvalidInput);
}

TEST(HatchModelTest, PatternAndStyle) {
  KvDbHatch h;
  EXPECT_TRUE(h.isSolidFill());
  // A user-defined pattern needs no name; the hatch supplies "_USER".
  ASSERT_EQ(h.setPattern(KvDbHatch::kUserDefined, nullptr), Kv::eOk);
  EXPECT_STREQ(h.patternName(), "_USER");
  EXPECT_FALSE(h.isSolidFill());
  ASSERT_EQ(h.setPatternSpace(2.5), Kv::eOk);
  ASSERT_EQ(h.setPatternAngle(kPi / 6), Kv::eOk);
  ASSERT_EQ(h.setPatternDouble(true), Kv::eOk);
  EXPECT_NEAR(h.patternSpace(), 2.5, 1e-12);
  EXPECT_NEAR(h.patternAngle(), kPi / 6, 1e-12);
  EXPECT_TRUE(h.patternDouble());
  // Changing the pattern type keeps the angle set before, which the check of patternAngle below
  // relies on.
  ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "ANSI31"), Kv::eOk);
  ASSERT_EQ(h.setPatternScale(3), Kv::eOk);
  ASSERT_EQ(h.setHatchStyle(KvDbHatch::kOuter), Kv::eOk);
  EXPECT_EQ(h.patternType(), KvDbHatch::kPreDefined);
  EXPECT_STREQ(h.patternName(), "ANSI31");
  EXPECT_EQ(h.patternScale(), 3);
  EXPECT_NEAR(h.patternAngle(), kPi / 6, 1e-12);
  EXPECT_EQ(h.hatchStyle(), KvDbHatch::kOuter);
  // Given in lower case on purpose: the solid fill is recognised without regard to case.
  ASSERT_EQ(h.setPattern(KvDbHatch::kPreDefined, "solid"), Kv::eOk);
  EXPECT_TRUE(h.isSolidFill());
  // The seven calls are made while the list is built, before the first check runs: a type and a
  // style out of range, an empty name, a scale of zero, a negative spacing, a normal of no length
  // and an angle that is not a number.
  for (Kv::ErrorStatus es : {h.setPattern(3, "X"), h.setPattern(KvDbHatch::kPreDefined, ""), h.setPatternScale(0),
                             h.setPatternSpace(-1), h.setHatchStyle(3), h.setNormal({0, 0, 0}),
                             h.setPatternAngle(NAN)})
    EXPECT_EQ(es, Kv::eInvalidInput);
}

// Saved and read again: our reader and ezdxf read the loops and the pattern as they were made
// (ezdxf turns a clockwise arc's filed angles into the counter-clockwise range of its points).
TEST(HatchModelTest, SavedHatchesReadBackHereAndInEzdxf) {
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("kvhatch_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "hatch.dxf").string();
  {
    // The database lives only in this block, so what is read afterwards can come from nowhere but
    // the file.
    KvDbDatabase db;
    KvDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    auto* h = new KvDbHatch;
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    mixedLoop(edges, types);
    ASSERT_EQ(h->appendLoop(KvDbHatch::kExternal, edges, types), Kv::eOk);
    // Not closed by a repeated vertex, unlike the loop of the first test, and with a negative
    // bulge, which bends the segment clockwise.
    ASSERT_EQ(h->appendLoop(KvDbHatch::kOutermost, arrayOf<KvGePoint2d>({{2, 2}, {4, 2}, {4, 4}}),
                            arrayOf<double>({0, -0.5, 0})),
              Kv::eOk);
    ASSERT_EQ(h->setPattern(KvDbHatch::kPreDefined, "STRIPES"), Kv::eOk);
    h->setPatternAngle(kPi / 4);
    h->setPatternScale(2);
    h->setHatchStyle(KvDbHatch::kOuter);
    h->setElevation(3);
    ASSERT_EQ(ms->appendKvDbEntity(h), Kv::eOk);
    h->close();
    ms->close();
    std::string error;
    ASSERT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  }
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
  ASSERT_TRUE(db) << error;
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForRead), Kv::eOk);
  KvDbBlockTableRecordIterator* it = nullptr;
  ms->newIterator(it);
  KvDbEntity* e = nullptr;
  // The entity stays open after the iterator and the block record are gone, until its own close
  // below.
  ASSERT_EQ(it->getEntity(e, KvDb::kForRead), Kv::eOk);
  delete it;
  ms->close();
  auto* h = KvDbHatch::cast(e);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->numLoops(), 2);
  EXPECT_EQ(h->evaluateHatch(), Kv::eOk);
  EXPECT_NEAR(h->patternAngle(), kPi / 4, 1e-12);
  EXPECT_EQ(h->patternScale(), 2);
  EXPECT_EQ(h->hatchStyle(), KvDbHatch::kOuter);
  EXPECT_EQ(h->elevation(), 3);
  e->close();

  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    std::string report;
    // Error output is joined to the report, so a failing script shows its message in the
    // assertion.
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + kScriptDir + "/hatch_paths.py '" + path + "' 2>&1", &report), 0)
        << report;
    // Pieces of the script's JSON. The arc from -90 to 0 degrees shows as 270 to 360. The
    // clockwise arc, given as 180 to 270, shows as 360 - 270 = 90 to 360 - 180 = 180. The ellipse
    // has the major axis (0,-1) * 4 and the ratio 2 / 4.
    for (const char* want :
         {"\"errors\": []", "\"pattern\": \"STRIPES\"", "\"angle\": 45.0", "\"style\": 1", "\"elevation\": 3.0",
          "{\"end\": [10.0, 0.0], \"start\": [0.0, 0.0], \"type\": \"line\"}",
          "{\"ccw\": true, \"center\": [10.0, 2.0], \"end\": 360.0, \"radius\": 2.0, \"start\": 270.0, \"type\": \"arc\"}",
          "{\"ccw\": false, \"center\": [14.0, 2.0], \"end\": 180.0, \"radius\": 2.0, \"start\": 90.0, \"type\": \"arc\"}",
          "\"major\": [0.0, -4.0], \"ratio\": 0.5", "\"degree\": 3",
          "\"vertices\": [[2.0, 2.0, 0.0], [4.0, 2.0, -0.5], [4.0, 4.0, 0.0]]"})
      EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A drawing ezdxf wrote (make_hatch_drawing.py): every hatch re-filed through our writer reads
// in ezdxf as the original does, seeds, gradient and pattern lines included.
TEST(HatchModelTest, RefiledHatchesOfAnotherProgramReadAsTheOriginal) {
  const std::string original = std::string(KORV_TEST_DATA) + "/dxf/hatches.dxf";
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(original, error);
  ASSERT_TRUE(db) << error;
  int hatches = 0;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
    ASSERT_TRUE(ms);
    for (const KvDbObjectId& id : ms->entityIds()) {
      // Entities of other kinds leave the pointer empty and are passed over. Opened for write
      // because the style is set below.
      KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForWrite);
      if (!h) continue;
      ++hatches;
      EXPECT_EQ(h->evaluateHatch(), Kv::eOk);
      ASSERT_EQ(h->setHatchStyle(h->hatchStyle()), Kv::eOk);  // files the boundary anew
    }
  }
  // Guards against a loop that met no hatches and so checked nothing.
  EXPECT_EQ(hatches, 3);
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  const fs::path dir = fs::temp_directory_path() / ("kvhatch2_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "refiled.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(db.get(), out, error)) << error;
  std::string a, b;
  const std::string cmd = "/usr/bin/python3 " + kScriptDir + "/hatch_paths.py ";
  ASSERT_EQ(korvtest::runProgram(cmd + "'" + original + "' 2>&1", &a), 0) << a;
  ASSERT_EQ(korvtest::runProgram(cmd + "'" + out + "' 2>&1", &b), 0) << b;
  // The reports are compared whole, so hatch_paths.py must not print anything that depends on the
  // file's path.
  EXPECT_EQ(a, b);
  fs::remove_all(dir);
}

}  // namespace
