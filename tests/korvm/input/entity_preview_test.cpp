// Entity previews: fitting by mode, additions and removals, set extents, the paint record, both
// kinds of painting, and pictures whose pixels sit where the mapping puts the entities.
#include "korvm/input/entity_preview_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/model_space.h"
#include "win/kvwin_window.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);


KvDbCircle* redCircle(const KvGePoint3d& c, double r) {
  auto* circle = new KvDbCircle(c, {0, 0, 1}, r);
  circle->setColorIndex(1);
  return circle;
}

// Where the preview's current matrix puts a world point.
std::pair<double, double> mapped(MvlEntityPreview* p, const KvGePoint3d& w) {
  double m[16];
  if (p->getViewMatrix(m) != 0) return {NAN, NAN};
  return {m[0] * w.x + m[1] * w.y + m[2] * w.z + m[3], m[4] * w.x + m[5] * w.y + m[6] * w.z + m[7]};
}

class PreviewTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    wnd.MoveWindow(0, 0, 200, 100);
    objects = kvwinGdiObjectCount();
  }
  void TearDown() override {
    kvgsSetAvailable(true);
    EditorTest::TearDown();
    EXPECT_EQ(kvwinGdiObjectCount(), objects);
    EXPECT_EQ(kvwinGdiContextCount(), 0);
  }
  int paint(MvlEntityPreview* p, const RECT& r, COLORREF bg = kBlack) {
    CDC* dc = wnd.GetDC();
    int st = p->drawIn(dc, r, bg);
    wnd.ReleaseDC(dc);
    return st;
  }
  bool boxIs(MvlEntityPreview* p, KvGePoint3d mn, KvGePoint3d mx) {
    KvGePoint3d a, b;
    return p->box(a, b) && a.isEqualTo(mn) && b.isEqualTo(mx);
  }
  CWnd wnd{"dialog"};
  int objects = 0;
};

TEST_F(PreviewTest, FitModesFollowAdditionsRemovalsAndSetExtents) {
  std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fitMode(), 3);
  KvDbObjectId circle = korvtest::addToModelSpace(redCircle({0, 0, 0}, 5));
  KvDbLine far({100, 0, 0}, {110, 0, 0});
  ASSERT_EQ(p->addEntityId(circle), 0);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {5, 5, 0}));
  EXPECT_EQ(paint(p.get(), RECT{0, 0, 200, 100}), 0);
  // The box's centre in the middle of the rectangle, its height filling it: s = 9.9.
  auto c = mapped(p.get(), {0, 0, 0});
  EXPECT_NEAR(c.first, 99.5, 1e-9);
  EXPECT_NEAR(c.second, 49.5, 1e-9);
  EXPECT_NEAR(mapped(p.get(), {5, 0, 0}).first - c.first, 49.5, 1e-9);

  p->addEntity(&far);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {110, 5, 0})) << "an addition extends the box";
  p->removeEntity(&far);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {5, 5, 0})) << "a removal refits";
  EXPECT_EQ(p->addEntity(nullptr), 0);
  EXPECT_EQ(p->entryCount(), 1u) << "a null entity is not added";

  // Fit mode 2 only grows, 1 only shrinks, 0 keeps the box; set extents always apply.
  p->setFitMode(2);
  p->addEntity(&far);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {110, 5, 0}));
  p->removeEntity(&far);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {110, 5, 0})) << "2: no shrinking";
  p->setFitMode(1);
  p->refit();
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {5, 5, 0})) << "1: shrinks";
  p->addEntity(&far);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {5, 5, 0})) << "1: no growing, and no turning inside out";
  p->setFitMode(0);
  p->removeEntity(&far);
  KvDbLine other({-50, -50, 0}, {50, 50, 0});
  p->addEntity(&other);
  EXPECT_TRUE(boxIs(p.get(), {-5, -5, 0}, {5, 5, 0})) << "0: never refits";
  EXPECT_EQ(p->setExtents({0, 0, 0}, {20, 10, 0}), 0);
  EXPECT_TRUE(boxIs(p.get(), {0, 0, 0}, {20, 10, 0}));
  EXPECT_NEAR(mapped(p.get(), {10, 5, 0}).first, 99.5, 1e-9) << "applied at once";
  EXPECT_EQ(p->setExtents({0, 5, 0}, {20, 4, 0}), 3) << "a box turned inside out is ignored";
  EXPECT_TRUE(boxIs(p.get(), {0, 0, 0}, {20, 10, 0}));
  EXPECT_EQ(p->setFitMode(4), 3);
}

TEST_F(PreviewTest, AFlatBoxKeepsThePreviousMapping) {
  std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(0));
  KvDbLine diag({0, 0, 0}, {10, 10, 0});
  p->addEntity(&diag);
  ASSERT_EQ(paint(p.get(), RECT{0, 0, 200, 100}), 0);
  auto before = mapped(p.get(), {10, 10, 0});
  p->clear();
  KvDbLine flat({0, 0, 0}, {30, 0, 0});
  p->addEntity(&flat);
  EXPECT_TRUE(boxIs(p.get(), {0, 0, 0}, {30, 0, 0}));
  auto after = mapped(p.get(), {10, 10, 0});
  EXPECT_EQ(before, after) << "no scale can be derived from a box of height 0";
}

TEST_F(PreviewTest, ThePaintRecordGivesTheRectangleAndTheBackgroundOnce) {
  struct Case {
    uint32_t state;
    RECT expect;
  } cases[] = {{0, {12, 12, 108, 88}},
               {MV_PICT_DEFAULT, {13, 13, 107, 87}},
               {MV_PICT_SELECTED, {13, 13, 109, 89}},
               {MV_PICT_SELECTED | MV_PICT_CHECKED, {12, 12, 108, 88}}};
  for (const Case& c : cases) {
    std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(0));
    CWnd fresh("control");
    fresh.MoveWindow(0, 0, 200, 100);
    CDC* dc = fresh.GetDC();
    MvBnPictDraw record;
    record.dc = dc;
    record.rcItem = RECT{10, 10, 110, 90};
    record.itemState = c.state;
    record.background = RGB(0, 0, 255);
    EXPECT_EQ(p->draw(record), 0);
    EXPECT_EQ(p->rect().left, c.expect.left) << c.state;
    EXPECT_EQ(p->rect().top, c.expect.top) << c.state;
    EXPECT_EQ(p->rect().right, c.expect.right) << c.state;
    EXPECT_EQ(p->rect().bottom, c.expect.bottom) << c.state;
    EXPECT_EQ(dc->GetPixel(c.expect.left, c.expect.top), RGB(0, 0, 255));
    EXPECT_EQ(dc->GetPixel(c.expect.right, c.expect.bottom), 0xFFFFFFu) << "the frame stays";
    // A background set before stays; the record's colour does not replace it.
    record.background = RGB(0, 255, 0);
    p->setBackground(RGB(255, 0, 0));
    p->draw(record);
    EXPECT_EQ(dc->GetPixel(c.expect.left, c.expect.top), RGB(255, 0, 0));
    fresh.ReleaseDC(dc);
  }
  EXPECT_EQ(mvl_new_entity_preview_c(2), nullptr);
  EXPECT_EQ(mvl_new_entity_preview_c(-1), nullptr);
}

TEST_F(PreviewTest, APreviewInAPictureControlShowsItsEntitiesWhereTheMappingPutsThem) {
  MvBnPictCtrl control(&wnd, 100, RECT{0, 0, 160, 120});
  std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(0));
  control.setPict(p.get());
  control.setBackground(kBlack);
  KvDbObjectId circle = korvtest::addToModelSpace(redCircle({10, 10, 0}, 4));
  auto* cross = new KvDbLine({6, 10, 0}, {14, 10, 0});
  cross->setColorIndex(3);
  KvDbObjectId line = korvtest::addToModelSpace(cross);
  p->addEntityId(circle);
  p->addEntityId(line);
  ASSERT_EQ(control.paint(), 0);
  // The inner rectangle 2..158 x 2..118 in a window of 160 x 120; the box 8 x 8 at (6,6).
  CDC* dc = control.GetDC();
  auto at = [&](const KvGePoint3d& w) {
    auto m = mapped(p.get(), w);
    return std::pair<int, int>{static_cast<int>(m.first), static_cast<int>(m.second)};
  };
  const auto centre = at({10, 10, 0});
  EXPECT_NEAR(centre.first, 79, 1);
  EXPECT_NEAR(centre.second, 59, 1);
  for (const KvGePoint3d& w : {KvGePoint3d{6, 10, 0}, KvGePoint3d{10, 14, 0}, KvGePoint3d{10, 6, 0}}) {
    const auto px = at(w);
    bool red = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) red = red || dc->GetPixel(px.first + dx, px.second + dy) == RGB(255, 0, 0);
    EXPECT_TRUE(red) << "the circle at " << px.first << "," << px.second;
  }
  EXPECT_EQ(dc->GetPixel(centre.first, centre.second), RGB(0, 255, 0)) << "the green line across";
  EXPECT_EQ(dc->GetPixel(centre.first, centre.second - 20), kBlack);
  EXPECT_EQ(dc->GetPixel(0, 0), 0xFFFFFFu) << "outside the inner rectangle nothing is painted";
  control.ReleaseDC(dc);
  EXPECT_EQ(kvwinSaveWindowPicture(&control, "preview_circle.png"), 1);

  // An erased entity still shows (entries open erased objects); a removed one does not.
  {
    KvDbObjectPointer<KvDbEntity> e(line, KvDb::kForWrite);
    e->erase();
  }
  p->removeEntityId(circle);
  ASSERT_EQ(control.paint(), 0);
  dc = control.GetDC();
  const auto px = at({10, 10, 0});
  EXPECT_EQ(dc->GetPixel(px.first, px.second), RGB(0, 255, 0));
  control.ReleaseDC(dc);
}

TEST_F(PreviewTest, BlocksShowAsTheirEntities) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId recId;
  {
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName("SYMBOL");
    blocks->add(recId, rec);
    auto* c = redCircle({0, 0, 0}, 1);
    rec->appendKvDbEntity(c);
    c->close();
    rec->close();
  }
  std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(0));
  p->addEntityId(recId);
  EXPECT_TRUE(boxIs(p.get(), {-1, -1, 0}, {1, 1, 0}));
  ASSERT_EQ(paint(p.get(), RECT{0, 0, 100, 100}), 0);
  CDC* dc = wnd.GetDC();
  bool red = false;
  for (int x = 0; x < 100 && !red; ++x) red = dc->GetPixel(x, 49) == RGB(255, 0, 0) || dc->GetPixel(x, 50) == RGB(255, 0, 0);
  EXPECT_TRUE(red);
  wnd.ReleaseDC(dc);
}

TEST_F(PreviewTest, ThroughTheGraphicsSystemOrWithoutIt) {
  KvDbObjectId circle = korvtest::addToModelSpace(redCircle({0, 0, 0}, 5));
  // Without a graphics system (or a window) the paint answers 2 and can be tried again.
  kvgsSetAvailable(false);
  std::unique_ptr<MvlEntityPreview> gs(mvl_new_entity_preview_c(1));
  gs->addEntityId(circle);
  EXPECT_EQ(paint(gs.get(), RECT{0, 0, 200, 100}), 2);
  HDC paper = kvwinCreatePictureDC("preview_paper.png", 10, 10);
  EXPECT_EQ(gs->drawOn(CDC::FromHandle(paper)), 2) << "a picture context has no window";
  kvwinClosePictureDC(paper);
  kvgsSetAvailable(true);
  ASSERT_EQ(paint(gs.get(), RECT{0, 0, 200, 100}), 0);
  auto* view = static_cast<MvlGsEntityPreview*>(gs.get())->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->drawableCount(), 1u);
  auto red = [&](int x0, int x1, int y) {
    CDC* dc = wnd.GetDC();
    bool found = false;
    for (int x = x0; x <= x1 && !found; ++x) found = dc->GetPixel(x, y) == RGB(255, 0, 0);
    wnd.ReleaseDC(dc);
    return found;
  };
  // The circle's top near the rectangle's top middle.
  EXPECT_TRUE(red(90, 110, 0) || red(90, 110, 1));
  // An entity added after the first paint shows too; removal and clear take entities away.
  KvDbLine far({20, -5, 0}, {20, 5, 0});
  gs->addEntity(&far);
  EXPECT_EQ(view->drawableCount(), 2u);
  gs->removeEntityId(circle);
  EXPECT_EQ(view->drawableCount(), 1u);
  gs->clear();
  EXPECT_EQ(view->drawableCount(), 0u);
  double m[16];
  EXPECT_EQ(gs->getViewMatrix(m), 0);
  gs.reset();

  // The device-context kind needs a window too.
  std::unique_ptr<MvlEntityPreview> gi(mvl_new_entity_preview_c(0));
  gi->addEntityId(circle);
  paper = kvwinCreatePictureDC("preview_paper.png", 10, 10);
  EXPECT_EQ(gi->drawOn(CDC::FromHandle(paper)), 2);
  kvwinClosePictureDC(paper);
  gi->setWindow(&wnd);
  paper = kvwinCreatePictureDC("preview_paper.png", 200, 100);
  EXPECT_EQ(gi->drawOn(CDC::FromHandle(paper)), 0) << "the window set gives the coordinates";
  kvwinClosePictureDC(paper);
}

}  // namespace

namespace {

// Drawings read from outside files: every entity and block of a drawing with meshes, face
// meshes, nested blocks, blocks that lead back to themselves, a mesh whose counts promise more
// vertices than it has, a face naming a vertex that is not there and a text whose style is
// gone is drawn through both kinds of preview, as far as it can be (the host's graphics draw a
// block's image at a place where they drew it already once).
TEST_F(PreviewTest, DrawingsFromOutsideFilesDrawWhatTheyCan) {
  for (const char* name : {"meshes_shells_blocks.dxf", "meshes_shells_blocks_damaged.dxf"}) {
    // Appended: the sum of the three is a copy in which GCC 12 at -O3 sees an offset out of bounds
    // (a false -Warray-bounds).
    const std::string path = std::string(KORV_TEST_DATA).append("/dxf/").append(name);
    KvApDocument* d = kvDocManagerPtr()->openDocument(path.c_str());
    ASSERT_NE(d, nullptr) << name;
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbObjectIdArray ids;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
      for (const KvDbObjectId& id : ms->entityIds()) ids.push_back(id);
      KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForRead);
      for (const KvDbObjectId& id : blocks->recordIds()) ids.push_back(id);
    }
    for (int kind : {0, 1}) {
      std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(kind));
      p->addEntityIds(ids);
      KvGePoint3d mn, mx;
      ASSERT_TRUE(p->box(mn, mx)) << name;
      kvwinGdiJournalClear();
      kvwinGdiJournalOn(true);
      EXPECT_EQ(paint(p.get(), RECT{0, 0, 200, 100}), 0) << name << " " << kind;
      kvwinGdiJournalOn(false);
      size_t polylines = 0, polygons = 0, texts = 0;
      for (const KvWinGdiCall& c : kvwinGdiJournal()) {
        polylines += c.op == "Polyline";
        polygons += c.op == "Polygon";
        texts += c.op == "TextOut";
      }
      EXPECT_GE(polylines, 50u) << name << " " << kind;
      EXPECT_GT(polygons, 2u) << name << " " << kind;
      EXPECT_GT(texts, 3u) << name << " " << kind;
      kvwinGdiJournalClear();
    }
    const std::string png = std::string("outside_") + name + ".png";
    EXPECT_EQ(kvwinSaveWindowPicture(&wnd, png.c_str()), 1);
  }
}

// References nested 20 deep, four to a block (4^19 lines at full size in one reference, 4^19 at
// half size in another), paint through both kinds of preview in moments: each draw shows what
// the picture shows (nothing repeated, a dot below a pixel), not all a reference holds.
TEST_F(PreviewTest, ReferencesNestedDeepPaintWhatTheyShow) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  auto block = [&](const std::string& name) {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name.c_str());
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, rec), Kv::eOk);
    rec->close();
    return id;
  };
  auto append = [](KvDbObjectId btr, KvDbEntity* e) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(btr, KvDb::kForWrite);
    EXPECT_EQ(rec->appendKvDbEntity(e), Kv::eOk);
    e->close();
  };
  KvDbObjectIdArray ids;
  for (const double scale : {1.0, 0.5}) {
    const std::string prefix = scale == 1 ? "F" : "H";
    KvDbObjectId deeper = block(prefix + "20");
    append(deeper, new KvDbLine({0, 0, 0}, {1, 1, 0}));
    for (int level = 19; level >= 1; --level) {
      const KvDbObjectId b = block(prefix + std::to_string(level));
      for (const KvGePoint3d& at : {KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0), KvGePoint3d(0, 1, 0), KvGePoint3d(1, 1, 0)}) {
        auto* ref = new KvDbBlockReference(at, deeper);
        ref->setScaleFactors({scale, scale, scale});
        append(b, ref);
      }
      deeper = b;
    }
    ids.push_back(korvtest::addToModelSpace(new KvDbBlockReference({scale == 1 ? 10.0 : 0.0, 0, 0}, deeper)));
  }
  for (int kind : {0, 1}) {
    std::unique_ptr<MvlEntityPreview> p(mvl_new_entity_preview_c(kind));
    p->addEntityIds(ids);
    kvwinGdiJournalClear();
    kvwinGdiJournalOn(true);
    EXPECT_EQ(paint(p.get(), RECT{0, 0, 200, 100}), 0) << kind;
    kvwinGdiJournalOn(false);
    size_t polylines = 0;
    for (const KvWinGdiCall& c : kvwinGdiJournal()) polylines += c.op == "Polyline";
    EXPECT_GT(polylines, 400u) << kind;  // the full-size nest's 400 places at least
    EXPECT_LT(polylines, 200000u) << kind;
    kvwinGdiJournalClear();
  }
}

}  // namespace
