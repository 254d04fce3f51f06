// The editor's graphics: the palette, FILLMODE, the graphics system's views on windows, and
// PLOT's pictures, whose dark pixels sit where the drawing's entities are (every cell of a grid
// of references).
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_graphics.h"
#include "korvane/ed/sysvar_store.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/model_space.h"
#include "tests/support/table_records.h"
#include "win/kvwin_window.h"

namespace fs = std::filesystem;

namespace {


// A PNG read back: whether the pixel at x, y is dark.
class Picture {
 public:
  explicit Picture(const std::string& path) : m_s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(m_s); }
  bool ok() const { return cairo_surface_status(m_s) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(m_s); }
  int height() const { return cairo_image_surface_get_height(m_s); }
  uint32_t at(int x, int y) const {
    const unsigned char* d = cairo_image_surface_get_data(m_s);
    return *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(m_s) + x * 4) & 0xFFFFFF;
  }
  bool dark(int x, int y) const {
    const uint32_t p = at(x, y);
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
  }

 private:
  cairo_surface_t* m_s;
};

using Graphics = EditorTest;

TEST_F(Graphics, ThePaletteAndFillMode) {
  struct Case {
    int index;
    int32_t rgb;
  } cases[] = {{1, 0xFF0000}, {2, 0xFFFF00}, {5, 0x0000FF}, {7, 0xFFFFFF}, {8, 0x808080}, {10, 0xFF0000},
               {11, 0xFF8080}, {14, 0x800000}, {250, 0x333333}, {255, 0xFFFFFF}, {0, 0}, {256, 0}, {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(kvedGetRGB(c.index), c.rgb) << c.index;
  // Every hue of the palette differs from its neighbours.
  for (int i = 11; i < 250; ++i) EXPECT_NE(kvedGetRGB(i), kvedGetRGB(i - 1)) << i;

  resbuf rb{};
  ASSERT_EQ(kvedGetVar("FILLMODE", &rb), RTNORM);
  EXPECT_EQ(rb.resval.i16, 1);
  rb.restype = RTSHORT;
  rb.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("FILLMODE", &rb), RTNORM);
  EXPECT_FALSE(kvdbWorkingDatabase()->fillmode());
  rb.resval.i16 = 2;
  EXPECT_NE(kvedSetVar("FILLMODE", &rb), RTNORM);
}

TEST_F(Graphics, ViewsDrawTheirDrawablesOntoTheWindow) {
  CWnd wnd("view");
  wnd.MoveWindow(0, 0, 100, 100);
  kvgsSetAvailable(false);
  EXPECT_EQ(kvgsGetGsManager(), nullptr);
  kvgsSetAvailable(true);
  KvGsManager* gs = kvgsGetGsManager();
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->createKvGsDevice(nullptr), nullptr);
  KvGsDevice* device = gs->createKvGsDevice(&wnd);
  KvGsModel* model = gs->getGSClassFactory()->createModel();
  KvGsView* view = gs->getGSClassFactory()->createView();
  EXPECT_EQ(device->width(), 100);
  ASSERT_TRUE(device->add(view));
  EXPECT_FALSE(view->setView({0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 10, 10));
  ASSERT_TRUE(view->setView({5, 5, 1}, {5, 5, 0}, {0, 1, 0}, 10, 10));
  // A horizontal line in colour 7 across the middle and an entity outside the database.
  KvDbObjectId id = korvtest::addToModelSpace(new KvDbLine({0, 5, 0}, {10, 5, 0}));
  KvDbCircle loose({5, 5, 0}, {0, 0, 1}, 2);
  loose.setColorIndex(3);
  {
    KvDbObjectPointer<KvDbEntity> line(id, KvDb::kForRead);
    ASSERT_TRUE(view->add(line.get(), model));
    EXPECT_FALSE(view->add(line.get(), model)) << "once";
  }
  ASSERT_TRUE(view->add(&loose, model));
  device->setBackgroundColor(RGB(0, 0, 0));
  view->update();
  CDC* dc = wnd.GetDC();
  EXPECT_EQ(dc->GetPixel(20, 50), RGB(255, 255, 255)) << "7 is white on black";
  EXPECT_EQ(dc->GetPixel(50, 30), RGB(0, 255, 0)) << "the circle's top";
  EXPECT_EQ(dc->GetPixel(20, 20), RGB(0, 0, 0));
  wnd.ReleaseDC(dc);
  double m[16];
  view->getMatrix(m);
  EXPECT_NEAR(m[0], 10, 1e-9);
  // Erased from the view, gone at the next update; on a light background 7 is black.
  {
    KvDbObjectPointer<KvDbEntity> line(id, KvDb::kForRead);
    EXPECT_TRUE(view->erase(line.get()));
  }
  device->setBackgroundColor(RGB(255, 255, 255));
  view->setViewport({0, 0}, {0.5, 0.5});
  view->add(&loose, model);
  view->update();
  dc = wnd.GetDC();
  EXPECT_EQ(dc->GetPixel(25, 60), RGB(255, 255, 255));
  wnd.ReleaseDC(dc);
  gs->getGSClassFactory()->deleteView(view);
  EXPECT_TRUE(device->views().empty()) << "a deleted view leaves its device";
  gs->getGSClassFactory()->deleteModel(model);
  gs->destroyKvGsDevice(device);
}

TEST_F(Graphics, PlotsPutDarkPixelsWhereTheEntitiesAre) {
  // A frame 0..100 x 0..50, a circle inside, a text; colour 7 comes out black on white paper.
  auto* frame = new KvDbPolyline;
  frame->addVertexAt(0, {0, 0});
  frame->addVertexAt(1, {100, 0});
  frame->addVertexAt(2, {100, 50});
  frame->addVertexAt(3, {0, 50});
  frame->setClosed(true);
  korvtest::addToModelSpace(frame);
  auto* circle = new KvDbCircle({25, 25, 0}, {0, 0, 1}, 10);
  circle->setColorIndex(5);
  korvtest::addToModelSpace(circle);
  korvtest::addToModelSpace(new KvDbText({60, 20, 0}, "PLOT", 8));

  const std::string png = (fs::temp_directory_path() / "korv_plot_test.png").string();
  KvEdPlotRequest req;
  req.file = png;
  req.width = 408;
  req.height = 208;
  KvEdPlotResult res;
  std::string why;
  ASSERT_EQ(kvedPlot(req, &res, &why), RTNORM) << why;
  EXPECT_EQ(res.entities, 3u);
  Picture pic(png);
  ASSERT_TRUE(pic.ok());
  ASSERT_EQ(pic.width(), 408);
  ASSERT_EQ(pic.height(), 208);
  // Extents 100 x 50 with a margin of 2 a side: 104 x 54 in 408 x 208: 3.85 pixels a unit,
  // the drawing centred at (204, 104).
  const double s = 208.0 / 54;
  auto px = [&](double x, double y) { return std::pair<int, int>{int(204 + (x - 50) * s), int(104 - (y - 25) * s)}; };
  auto darkNear = [&](double x, double y) {
    auto [cx, cy] = px(x, y);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (pic.dark(cx + dx, cy + dy)) return true;
    return false;
  };
  for (auto [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 50.0}, {50.0, 50.0}, {0.0, 25.0}})
    EXPECT_TRUE(darkNear(x, y)) << "the frame at " << x << "," << y;
  EXPECT_TRUE(darkNear(15, 25)) << "the circle";
  EXPECT_FALSE(darkNear(25, 25)) << "inside the circle";
  EXPECT_FALSE(darkNear(50, 40)) << "inside the frame";
  EXPECT_FALSE(pic.dark(2, 2)) << "the margin is paper";
  EXPECT_EQ(pic.at(px(25, 35).first, px(25, 35).second), 0x0000FFu) << "the circle in its colour";
  bool text = false;
  for (int x = px(60, 0).first; x < px(90, 0).first && !text; ++x)
    for (int y = px(0, 28).second; y < px(0, 20).second && !text; ++y) text = pic.dark(x, y);
  EXPECT_TRUE(text) << "the text";

  // The size by scale, other formats, a window, and the refusals.
  req.width = req.height = 0;
  req.scale = 2;
  ASSERT_EQ(kvedPlot(req, &res, &why), RTNORM) << why;
  EXPECT_EQ(res.width, 208);
  EXPECT_EQ(res.height, 108);
  req.scale = 0;
  for (const char* ext : {".pdf", ".svg"}) {
    req.file = (fs::temp_directory_path() / (std::string("korv_plot_test") + ext)).string();
    ASSERT_EQ(kvedPlot(req, &res, &why), RTNORM) << why;
    EXPECT_EQ(res.width, 1024);
    EXPECT_EQ(res.height, 532);
    EXPECT_GT(fs::file_size(req.file), 100u);
    fs::remove(req.file);
  }
  req.file = png;
  req.window = true;
  req.corner1 = {0, 0, 0};
  req.corner2 = {20, 10, 0};
  ASSERT_EQ(kvedPlot(req, &res, &why), RTNORM) << why;
  EXPECT_EQ(res.width, 1024);
  EXPECT_EQ(res.height, 512);
  struct Bad {
    const char* file;
    int w, h;
    bool window;
    const char* why;
  } bad[] = {{"plot.bmp", 0, 0, false, "cannot write"},
             {"/no/such/folder/plot.png", 0, 0, false, "cannot write"},
             {"plot.png", 20000, 10, false, "out of 1..16384"},
             {"plot.png", 0, 0, true, "no area"}};
  for (const Bad& b : bad) {
    KvEdPlotRequest r;
    r.file = b.file;
    r.width = b.w;
    r.height = b.h;
    r.window = b.window;
    why.clear();
    EXPECT_EQ(kvedPlot(r, &res, &why), RTERROR) << b.file;
    EXPECT_NE(why.find(b.why), std::string::npos) << why;
  }
  fs::remove(png);
}

// A grid of references (MINSERT) is plotted in every cell, also where a single reference of its
// block stands on its first cell (the picture draws a repeated image of a block once).
TEST_F(Graphics, PlotsDrawEveryCellOfAGrid) {
  const KvDbObjectId ring = korvtest::addBlock("RING", {new KvDbCircle({0, 0, 0}, {0, 0, 1}, 5)});
  korvtest::addToModelSpace(new KvDbBlockReference({0, 0, 0}, ring));
  // 2 rows 40 apart, 3 columns 45 apart: circles about (45 c, 40 r), the extents -5..95 x -5..45.
  auto* grid = new KvDbBlockReference({0, 0, 0}, ring);
  grid->setField(KvDbField::ofInt(70, 3));
  grid->setField(KvDbField::ofInt(71, 2));
  grid->setField(KvDbField::ofReal(44, 45.0));
  grid->setField(KvDbField::ofReal(45, 40.0));
  korvtest::addToModelSpace(grid);
  const std::string png = (fs::temp_directory_path() / "korv_plot_grid_test.png").string();
  KvEdPlotRequest req;
  req.file = png;
  req.width = 408;
  req.height = 208;
  std::string why;
  ASSERT_EQ(kvedPlot(req, nullptr, &why), RTNORM) << why;
  Picture pic(png);
  ASSERT_TRUE(pic.ok());
  // As above: 100 x 50 with a margin of 2 a side, the middle (45, 20) at (204, 104).
  const double s = 208.0 / 54;
  auto darkNear = [&](double x, double y) {
    const int cx = int(204 + (x - 45) * s), cy = int(104 - (y - 20) * s);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (pic.dark(cx + dx, cy + dy)) return true;
    return false;
  };
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) {
      const double x = 45.0 * column, y = 40.0 * row;
      EXPECT_TRUE(darkNear(x - 5, y) && darkNear(x + 5, y)) << "the cell in row " << row << ", column " << column;
      EXPECT_FALSE(darkNear(x, y)) << "inside the cell in row " << row << ", column " << column;
    }
  fs::remove(png);
}

// Leaders are drawn whole, the host's and one as a file gives it: their segments and their
// filled arrows. A text at the right edge of the drawing is drawn within the width its extents
// give it: the picture, framed by the extents, holds it whole and leaves the margin paper.
TEST_F(Graphics, PlotsDrawLeadersWholeAndTextsWithinTheirExtents) {
  ASSERT_EQ(kvedCommand(RTSTR, "_.LEADER", RTSTR, "_NON", RTSTR, "0,0", RTSTR, "_NON", RTSTR, "40,20", RTSTR, "_NON",
                        RTSTR, "60,20", RTSTR, "", RTSTR, "", RTSTR, "_N", RTNONE),
            RTNORM)
      << output.text();
  const double p0[3] = {0, -20, 0}, p1[3] = {40, -20, 0}, p2[3] = {50, -30, 0};
  KvRbChain read(kvutBuildList(RTDXF0, "LEADER", 8, "0", 3, "Standard", 71, 1, 72, 0, 73, 3, 10, p0, 10, p1, 10, p2,
                               RTNONE));
  ASSERT_EQ(kvdbEntMake(read.get()), RTNORM);
  // Ten capitals of height 5: 50 wide by the host's metric, the drawing's right edge at x 70.
  korvtest::addToModelSpace(new KvDbText({20, -60, 0}, "WWWWWWWWWW", 5));
  double low[3], high[3];
  ASSERT_TRUE(kvedDrawingExtents(kvdbWorkingDatabase(), low, high));
  EXPECT_NEAR(high[0], 70, 1e-9);

  const std::string png = (fs::temp_directory_path() / "korv_plot_leaders_test.png").string();
  KvEdPlotRequest req;
  req.file = png;
  req.scale = 10;
  std::string why;
  ASSERT_EQ(kvedPlot(req, nullptr, &why), RTNORM) << why;
  Picture pic(png);
  ASSERT_TRUE(pic.ok());
  const double margin = std::max(high[0] - low[0], high[1] - low[1]) * 0.02;
  auto dark = [&](double x, double y) {
    return pic.dark(int((x - low[0] + margin) * 10), int((high[1] + margin - y) * 10));
  };
  for (auto [x, y] : {std::pair{20.0, 10.0}, {50.0, 20.0}, {20.0, -20.0}, {45.0, -25.0}})
    EXPECT_TRUE(dark(x, y)) << "a leader's segment at " << x << "," << y;
  // A quarter unit beside each first segment, two units from the tip: inside the arrow (2.5 long,
  // a third of that wide), not on the line.
  const KvGeVector3d along = KvGeVector3d(40, 20, 0).normal(), side(-along.y, along.x, 0);
  const KvGePoint3d inArrow = KvGePoint3d::kOrigin + along * 2 + side * 0.25;
  EXPECT_TRUE(dark(inArrow.x, inArrow.y)) << "the host's leader's arrow";
  EXPECT_TRUE(dark(2, -19.75)) << "the arrow of the leader as a file gives it";
  bool lastLetter = false;
  for (double x = 65; x < 70; x += 0.1)
    for (double y = -59.5; y < -55.5 && !lastLetter; y += 0.1) lastLetter = dark(x, y);
  EXPECT_TRUE(lastLetter) << "the text's last letter";
  int inked = 0;
  for (int x = int((high[0] - low[0] + 1.5 * margin) * 10); x < pic.width(); ++x)
    for (int y = 0; y < pic.height(); ++y) inked += pic.dark(x, y);
  EXPECT_EQ(inked, 0) << "dark pixels past the text's end, in the margin";
  fs::remove(png);
}

TEST_F(Graphics, NothingToPlotAndThePlotCommand) {
  KvEdPlotRequest req;
  req.file = (fs::temp_directory_path() / "korv_plot_empty.png").string();
  std::string why;
  EXPECT_EQ(kvedPlot(req, nullptr, &why), RTERROR);
  EXPECT_EQ(why, "there is nothing to plot");
  korvtest::addToModelSpace(new KvDbLine({0, 0, 0}, {10, 10, 0}));
  const std::string file = (fs::temp_directory_path() / "korv_plot_command.svg").string();
  EXPECT_EQ(kvedCommand(RTSTR, "PLOT", RTSTR, "Window", RTSTR, "0,0", RTSTR, "10,10", RTSTR, "Scale", RTREAL, 5.0,
                        RTSTR, file.c_str(), RTNONE),
            RTNORM)
      << output.text();
  EXPECT_NE(output.text().find("Plotted 1 object to " + file + " (50 x 50)."), std::string::npos) << output.text();
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);
}

}  // namespace
