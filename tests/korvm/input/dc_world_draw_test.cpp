// Device-context drawing against the GDI journal: the view mapping, the primitives' device
// points, fonts and symbols, colours resolved by layer and by block, pens made once, and every
// GDI object deleted.
#include "korvm/input/dc_world_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/kved_graphics.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/model_space.h"
#include "win/kvwin_window.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<KvWinGdiCall> calls(const char* op) {
  std::vector<KvWinGdiCall> out;
  for (const KvWinGdiCall& c : kvwinGdiJournal())
    if (c.op == op) out.push_back(c);
  return out;
}

std::vector<std::pair<int, int>> pts(const KvWinGdiCall& c) {
  std::vector<std::pair<int, int>> out;
  for (const POINT& p : c.points) out.push_back({p.x, p.y});
  return out;
}


class DCDrawTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    objects = kvwinGdiObjectCount();
    wnd.MoveWindow(0, 0, 200, 100);
    kvwinGdiJournalOn(true);
    kvwinGdiJournalClear();
  }
  void TearDown() override {
    delete world;
    world = nullptr;
    kvwinGdiJournalOn(false);
    kvwinGdiJournalClear();
    EXPECT_EQ(kvwinGdiObjectCount(), objects) << "every GDI object the context made is deleted";
    EXPECT_EQ(kvwinGdiContextCount(), 0);
    EditorTest::TearDown();
  }
  // A world draw on the window showing the field of w x h around its centre.
  MvlDCWorldDraw* viewOf(double cx, double cy, double w, double h, KvGePoint2d ll = {0, 0}, KvGePoint2d ur = {1, 1}) {
    if (!world) world = new MvlDCWorldDraw(&wnd);
    EXPECT_EQ(world->setView({cx, cy, 1}, {cx, cy, 0}, {0, 1, 0}, w, h), 0);
    EXPECT_EQ(world->setViewport(ll, ur), 0);
    return world;
  }
  // Draws an entity in a paint, as the preview does.
  void paint(KvGiDrawable* d) {
    CDC* dc = wnd.GetDC();
    world->setDC(dc);
    world->geometry().draw(d);
    world->setDC(nullptr);
    wnd.ReleaseDC(dc);
  }
  CWnd wnd{"preview"};
  MvlDCWorldDraw* world = nullptr;
  int objects = 0;
};

TEST_F(DCDrawTest, TheViewMappingFitsTheFieldIntoTheViewport) {
  struct Case {
    double w, h;              // the field, its lower-left corner at the origin
    KvGePoint2d ll, ur;       // the viewport
    std::pair<int, int> corner, opposite;  // device points of (0,0) and (w,h)
  } cases[] = {
      {10, 10, {0, 0}, {1, 1}, {50, 99}, {149, 0}},      // the worked example: s = 9.9, x0 = 50
      {10, 10, {0, 0}, {0.5, 1}, {0, 99}, {99, 0}},      // the left half: pw 99.5, centred across
      {40, 10, {0, 0}, {1, 1}, {0, 74}, {199, 24}},      // wide: s from x, centred down
      {10, 20, {0, 0}, {1, 1}, {74, 99}, {124, 0}},      // tall: s 4.95, x0 74.75
      {10, 10, {0.5, 0.5}, {1, 1}, {125, 49}, {174, 0}},  // the upper right quarter: s 4.95
  };
  for (const Case& c : cases) {
    viewOf(c.w / 2, c.h / 2, c.w, c.h, c.ll, c.ur);
    kvwinGdiJournalClear();
    KvDbLine line({0, 0, 0}, {c.w, c.h, 0});
    paint(&line);
    auto poly = calls("Polyline");
    ASSERT_EQ(poly.size(), 1u);
    EXPECT_EQ(pts(poly[0]), (std::vector<std::pair<int, int>>{c.corner, c.opposite})) << c.w << "x" << c.h;
  }
  // The viewport is the clip: its pixels enlarged by one to the right and down.
  viewOf(5, 5, 10, 10, {0.5, 0.5}, {1, 1});
  kvwinGdiJournalClear();
  KvDbLine line({0, 0, 0}, {1, 1, 0});
  paint(&line);
  auto clip = calls("SelectClipRgn");
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(clip[0].rect.left, 100);
  EXPECT_EQ(clip[0].rect.top, 0);
  EXPECT_EQ(clip[0].rect.right, 201);
  EXPECT_EQ(clip[0].rect.bottom, 51);

  // Degenerate views and viewports leave the previous mapping.
  viewOf(5, 5, 10, 10);
  double before[16], after[16];
  ASSERT_TRUE(world->getMatrix(before));
  EXPECT_EQ(world->setView({1, 1, 1}, {1, 1, 1}, {0, 1, 0}, 10, 10), 2) << "position on the target";
  EXPECT_EQ(world->setView({1, 1, 1}, {1, 1, 0}, {0, 0, 1}, 10, 10), 2) << "up along the view";
  EXPECT_EQ(world->setView({1, 1, 1}, {1, 1, 0}, {0, 1, 0}, 10, 0), 2) << "no height: no scale";
  EXPECT_EQ(world->setViewport({0.5, 0}, {0.5, 1}), 2);
  ASSERT_TRUE(world->getMatrix(after));
  EXPECT_TRUE(std::equal(before, before + 16, after));
}

TEST_F(DCDrawTest, CurvesAreTessellatedAndInfiniteLinesClipped) {
  viewOf(0, 0, 20, 20);
  struct Arc {
    double sweep;
    size_t points;  // 0: nothing drawn
  } arcs[] = {{kPi / 2, 16}, {2 * kPi, 61}, {1e-3, 0}, {-kPi / 2, 16}, {std::nan(""), 0}, {100 * kPi, 61}};
  for (const Arc& a : arcs) {
    kvwinGdiJournalClear();
    CDC* dc = wnd.GetDC();
    world->setDC(dc);
    world->geometry().circularArc({0, 0, 0}, 5, {0, 0, 1}, {1, 0, 0}, a.sweep);
    world->setDC(nullptr);
    wnd.ReleaseDC(dc);
    auto poly = calls("Polyline");
    EXPECT_EQ(poly.size(), a.points ? 1u : 0u) << a.sweep;
    const size_t drawnPoints = poly.empty() ? 0 : poly[0].points.size();
    EXPECT_EQ(drawnPoints, a.points) << a.sweep;
  }
  // A circle: 61 points around; a circle through three points the same.
  KvDbCircle circle({0, 0, 0}, {0, 0, 1}, 5);
  kvwinGdiJournalClear();
  paint(&circle);
  ASSERT_EQ(calls("Polyline").size(), 1u);
  EXPECT_EQ(calls("Polyline")[0].points.size(), 61u);

  // Infinite lines: through the middle they span the field; through opposite corners they touch
  // the boundary only where nothing counts; a ray from the centre runs to the boundary.
  struct Line {
    KvGePoint3d a, b;
    bool ray;
    size_t drawn;
  } lines[] = {{{-3, 0, 0}, {3, 0, 0}, false, 1}, {{-10, -10, 0}, {10, 10, 0}, false, 0},
               {{0, 0, 0}, {1, 0, 0}, true, 1},   {{0, 30, 0}, {1, 30, 0}, false, 0}};
  for (const Line& l : lines) {
    kvwinGdiJournalClear();
    CDC* dc = wnd.GetDC();
    world->setDC(dc);
    if (l.ray) world->geometry().ray(l.a, l.b);
    else world->geometry().xline(l.a, l.b);
    world->setDC(nullptr);
    wnd.ReleaseDC(dc);
    EXPECT_EQ(calls("Polyline").size(), l.drawn);
  }
  kvwinGdiJournalClear();
  KvDbXline x;
  x.setBasePoint({0, 0, 0});
  x.setUnitDir({1, 0, 0});
  paint(&x);
  ASSERT_EQ(calls("Polyline").size(), 1u);
  // Field 20 x 20 in 200 x 100: s = 4.95, the field's x runs from 50 to 149 (truncated).
  EXPECT_EQ(calls("Polyline")[0].points[0].x, 50);
  EXPECT_EQ(calls("Polyline")[0].points[1].x, 149);
}

TEST_F(DCDrawTest, PointsFarAwayOrNotANumberStayWithinDeviceCoordinates) {
  viewOf(0, 0, 10, 10);
  const KvGePoint3d far[2] = {{-1e300, 0, 0}, {std::nan(""), 1e300, 0}};
  CDC* dc = wnd.GetDC();
  world->setDC(dc);
  EXPECT_TRUE(world->geometry().polyline(2, far));
  world->setDC(nullptr);
  wnd.ReleaseDC(dc);
  ASSERT_EQ(calls("Polyline").size(), 1u);
  EXPECT_EQ(pts(calls("Polyline")[0]), (std::vector<std::pair<int, int>>{{-134217727, 49}, {0, 0}}))
      << "held at the limit, and a point that is not a number at 0";
}

TEST_F(DCDrawTest, MeshesShellsAndModelTransforms) {
  viewOf(1, 1, 4, 4);
  const KvGePoint3d grid[9] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                               {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
  CDC* dc = wnd.GetDC();
  world->setDC(dc);
  MvlDCSubEntityTraits& traits = world->dcContext()->traits();
  traits.setFillType(kKvGiFillAlways);
  world->geometry().mesh(3, 3, grid);
  EXPECT_EQ(calls("Polygon").size(), 4u) << "filled: one quadrilateral a cell";
  EXPECT_EQ(calls("Polyline").size(), 0u);
  kvwinGdiJournalClear();
  traits.setFillType(kKvGiFillNever);
  world->geometry().mesh(3, 3, grid);
  EXPECT_EQ(calls("Polyline").size(), 12u) << "6 row edges and 6 column edges";

  // A shell: a face naming a vertex that is not there is left out, a face running past the end
  // of the list ends it.
  const int32_t faces[] = {3, 0, 1, 4, 3, 0, 4, 99, 4, 2, 5, 8, 7, 5, 1};
  kvwinGdiJournalClear();
  traits.setFillType(kKvGiFillAlways);
  world->geometry().shell(9, grid, sizeof faces / sizeof faces[0], faces);
  ASSERT_EQ(calls("Polygon").size(), 2u);
  EXPECT_EQ(calls("Polygon")[0].points.size(), 3u);
  kvwinGdiJournalClear();
  traits.setFillType(kKvGiFillNever);
  world->geometry().shell(9, grid, sizeof faces / sizeof faces[0], faces);
  EXPECT_EQ(calls("Polyline").size(), 7u) << "3 + 4 edges";

  // Model transforms: two pushes and one pop leave the first.
  KvGeMatrix3d start, first, m;
  std::copy(&world->dcGeometry()->currentMatrix().entry[0][0], &world->dcGeometry()->currentMatrix().entry[0][0] + 16,
            &start.entry[0][0]);
  ASSERT_TRUE(world->geometry().pushModelTransform(KvGeMatrix3d::translation({1, 0, 0})));
  first = world->dcGeometry()->currentMatrix();
  ASSERT_TRUE(world->geometry().pushModelTransform(KvGeVector3d(0, 1, 1)));
  world->geometry().getModelToWorldTransform(m);
  EXPECT_NEAR(m(2, 2), 1 / std::sqrt(2.0), 1e-12) << "the innermost only";
  ASSERT_TRUE(world->geometry().popModelTransform());
  EXPECT_TRUE(world->dcGeometry()->currentMatrix().isEqualTo(first));
  ASSERT_TRUE(world->geometry().popModelTransform());
  EXPECT_TRUE(world->dcGeometry()->currentMatrix().isEqualTo(start));
  EXPECT_FALSE(world->geometry().popModelTransform());
  world->setDC(nullptr);
  wnd.ReleaseDC(dc);
}

TEST_F(DCDrawTest, TextsChooseFontsAndDrawSymbols) {
  viewOf(5, 5, 10, 10);  // s = 9.9
  CDC* dc = wnd.GetDC();
  world->setDC(dc);
  KvGiTextStyle style;
  style.setFileName("KNVDT.shx");
  style.setTextSize(20 / (1.6 * 9.9));  // a cell of 20 pixels
  world->geometry().text({1, 1, 0}, {0, 0, 1}, {1, 0, 0}, "45\\U+00b0 x", -1, false, style);
  auto texts = calls("TextOut");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "45");
  EXPECT_EQ(texts[0].face, "KNVDT");
  EXPECT_EQ(texts[0].height, 20);
  EXPECT_EQ(texts[0].escapement, 0);
  // x 50 + 9.9 rounded one further from zero, y 99 - 9.9 rounded.
  EXPECT_EQ(texts[0].points[0].x, 61);
  EXPECT_EQ(texts[0].points[0].y, 89);
  EXPECT_EQ(texts[1].text, "\xC2\xB0");
  EXPECT_EQ(texts[1].height, 14) << "the symbol font is 0.7 of the text font";
  EXPECT_EQ(texts[2].text, " x");
  EXPECT_EQ(texts[2].height, 20);
  EXPECT_GT(texts[2].points[0].x, texts[0].points[0].x) << "the runs follow one another";
  EXPECT_EQ(dc->GetTextAlign(), static_cast<uint32_t>(TA_TOP | TA_LEFT)) << "the alignment is restored";

  // Faces: a description's face and weight, a shape font's row, an unknown file "Txt", a big
  // font alone the system font's face; upwards text turned 90 degrees.
  struct Case {
    const char* face;
    bool bold;
    const char* file;
    const char* big;
    KvGeVector3d dir;
    const char* expectFace;
    int weight, escapement;
  } cases[] = {{"Serif Face", true, "", "", {1, 0, 0}, "Serif Face", 700, 0},
               {"", false, "fonts/kvtxtbi.SHX", "", {0, 1, 0}, "Txt", 700, 900},
               {"", false, "nothing.shx", "", {1, 0, 0}, "Txt", 400, 0},
               {"", false, "", "big.shx", {-1, 0, 0}, "System", 400, 1800}};
  for (const Case& c : cases) {
    kvwinGdiJournalClear();
    KvGiTextStyle s;
    s.setFont(c.face, c.bold, false, 0, 0);
    s.setFileName(c.file);
    s.setBigFontFileName(c.big);
    s.setTextSize(1);
    world->geometry().text({1, 1, 0}, {0, 0, 1}, c.dir, "A", -1, false, s);
    auto t = calls("TextOut");
    ASSERT_EQ(t.size(), 1u) << c.expectFace;
    EXPECT_EQ(t[0].face, c.expectFace);
    EXPECT_EQ(t[0].weight, c.weight) << c.expectFace;
    EXPECT_EQ(std::abs(t[0].escapement), c.escapement) << c.expectFace;
  }
  // The same font again is not made again.
  kvwinGdiJournalClear();
  KvGiTextStyle s;
  s.setFileName("nothing.shx");
  s.setTextSize(1);
  world->geometry().text({1, 1, 0}, {0, 0, 1}, {1, 0, 0}, "A", -1, false, s);
  world->geometry().text({2, 1, 0}, {0, 0, 1}, {1, 0, 0}, "B", -1, false, s);
  EXPECT_EQ(calls("CreateFontIndirect").size(), 1u);
  // No font at all: nothing drawn.
  kvwinGdiJournalClear();
  EXPECT_FALSE(world->geometry().text({1, 1, 0}, {0, 0, 1}, {1, 0, 0}, "A", -1, false, KvGiTextStyle()));
  EXPECT_TRUE(calls("TextOut").empty());
  world->setDC(nullptr);
  wnd.ReleaseDC(dc);
}

TEST_F(DCDrawTest, ColoursResolveByEntityLayerAndBlockAndPensAreMadeOnce) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  {
    KvDbObjectPointer<KvDbLayerTable> layers(db->layerTableId(), KvDb::kForWrite);
    auto* red = new KvDbLayerTableRecord;
    red->setName("RED");
    red->setColorIndex(1);
    layers->add(red);
    red->close();
    auto* blue = new KvDbLayerTableRecord;
    blue->setName("BLUE");
    blue->setColorIndex(5);
    layers->add(blue);
    blue->close();
  }
  // A block with a by-block line and a by-layer line on BLUE, referenced on RED (by layer).
  {
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName("B");
    KvDbObjectId recId;
    blocks->add(recId, rec);
    auto* byBlock = new KvDbLine({0, 0, 0}, {1, 0, 0});
    byBlock->setColorIndex(0);
    rec->appendKvDbEntity(byBlock);
    byBlock->close();
    auto* onBlue = new KvDbLine({0, 1, 0}, {1, 1, 0});
    onBlue->setLayer("BLUE");
    rec->appendKvDbEntity(onBlue);
    onBlue->close();
    rec->close();
    auto* ref = new KvDbBlockReference({0, 0, 0}, recId);
    ref->setLayer("RED");
    korvtest::addToModelSpace(ref);
  }
  viewOf(0, 0, 10, 10);
  KvDbObjectId refId;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
    refId = ms->entityIds().back();
  }
  {
    KvDbObjectPointer<KvDbEntity> ref(refId, KvDb::kForRead);
    paint(ref.get());
  }
  auto poly = calls("Polyline");
  ASSERT_EQ(poly.size(), 2u);
  EXPECT_EQ(poly[0].color, RGB(255, 0, 0)) << "by block inside a by-layer reference: the reference's layer";
  EXPECT_EQ(poly[1].color, RGB(0, 0, 255)) << "by layer: its own layer";

  // At the top a by-block entity is drawn in colour 7; two lines of one colour make one pen.
  kvwinGdiJournalClear();
  KvDbLine top({0, 0, 0}, {1, 0, 0});
  top.setColorIndex(0);
  KvDbLine again({0, 1, 0}, {1, 1, 0});
  again.setColorIndex(0);
  CDC* dc = wnd.GetDC();
  world->setDC(dc);
  world->geometry().draw(&top);
  world->geometry().draw(&again);
  world->setDC(nullptr);
  wnd.ReleaseDC(dc);
  ASSERT_EQ(calls("Polyline").size(), 2u);
  const int32_t seven = kvedGetRGB(7);
  EXPECT_EQ(calls("Polyline")[0].color, RGB((seven >> 16) & 0xFF, (seven >> 8) & 0xFF, seven & 0xFF));
  EXPECT_EQ(calls("CreatePen").size(), 1u);

  // A true colour goes through as it is; FILLMODE fills a solid and is back on afterwards.
  kvwinGdiJournalClear();
  auto* solid = new KvDbSolid;
  solid->setPointAt(0, {0, 0, 0});
  solid->setPointAt(1, {2, 0, 0});
  solid->setPointAt(2, {0, 2, 0});
  solid->setPointAt(3, {2, 2, 0});
  solid->setField(KvDbField::ofInt(420, 0x336699));
  KvDbObjectId sid = korvtest::addToModelSpace(solid);
  KvDbObjectPointer<KvDbEntity> s(sid, KvDb::kForRead);
  KvDbUndoController* undo = db->undoController();
  const int steps = undo ? undo->stepCount() : 0;
  paint(s.get());
  EXPECT_EQ(undo ? undo->stepCount() : 0, steps) << "painting leaves the undo journal alone";
  ASSERT_EQ(calls("Polygon").size(), 1u);
  EXPECT_TRUE(calls("Polygon")[0].filled);
  EXPECT_EQ(calls("Polygon")[0].fill, RGB(0x33, 0x66, 0x99));
  EXPECT_TRUE(db->fillmode());
  ASSERT_EQ(db->setFillmode(false), Kv::eOk);
  kvwinGdiJournalClear();
  world->dcContext()->traits().setFillType(kKvGiFillNever);
  paint(s.get());
  EXPECT_TRUE(calls("Polygon").empty()) << "without FILLMODE a solid shows its edges";
  EXPECT_EQ(calls("Polyline").size(), 4u);
}

TEST_F(DCDrawTest, WideLightweightPolylines) {
  viewOf(5, 0, 20, 20);
  KvDbPolyline pl;
  pl.addVertexAt(0, {0, 0}, 0, 2, 2);   // a wide straight segment
  pl.addVertexAt(1, {10, 0}, 1, 0, 0);  // a half circle without width
  pl.addVertexAt(2, {10, 10}, 1, 1, 3);  // a widening half circle back (open: not drawn)
  paint(&pl);
  auto polygons = calls("Polygon");
  ASSERT_EQ(polygons.size(), 1u) << "the wide straight segment";
  EXPECT_TRUE(polygons[0].filled) << "FILLMODE fills it";
  auto lines = calls("Polyline");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.size(), 31u) << "a half turn: 30 segments";
  kvwinGdiJournalClear();
  pl.setClosed(true);
  paint(&pl);
  EXPECT_EQ(calls("Polygon").size(), 1u + 30u) << "the widening half circle as 30 quadrilaterals";
}

TEST(ShxFontMap, HasItsRowsSortedAndFindsFilesByStem) {
  const MvlShxFontRow* rows = MvlShxFontMap::rows();
  for (int i = 1; i < MvlShxFontMap::kRows; ++i) EXPECT_LT(strcasecmp(rows[i - 1].stem, rows[i].stem), 0) << i;
  struct Case {
    const char* file;
    const char* face;
    int weight;
    bool italic;
  } cases[] = {{"KNVDT.shx", "KNVDT", 400, false},     {"knvdt", "KNVDT", 400, false},
               {"kviso.shx", "Korvane ISO", 400, false}, {"kvisoc.shx", "Korvane ISO Condensed", 400, false},
               {"kvisocbi.shx", "Korvane ISO Condensed", 700, true}, {"C:\\fonts\\KVTXTB.SHX", "Txt", 700, false},
               {"kvarch.shx", "Korvane Architect", 400, false}, {"kvtxti.shx", "Txt", 400, true},
               {"unknown.shx", "Txt", 400, false},        {"kvisox.shx", "Txt", 400, false},
               {"", "Txt", 400, false}};
  for (const Case& c : cases) {
    MvlShxFontRow r = MvlShxFontMap::lookup(c.file);
    EXPECT_STREQ(r.face, c.face) << c.file;
    EXPECT_EQ(r.weight, c.weight) << c.file;
    EXPECT_EQ(r.italic, c.italic) << c.file;
  }
  // Every row finds itself.
  for (int i = 0; i < MvlShxFontMap::kRows; ++i)
    EXPECT_EQ(MvlShxFontMap::lookup((std::string(rows[i].stem) + ".shx").c_str()).stem, rows[i].stem);
}

}  // namespace
