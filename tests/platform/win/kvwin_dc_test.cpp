// Device contexts: pixels drawn on window surfaces, GDI objects and state, text, pictures and the
// journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "win/kvwin_dc.h"
#include "win/kvwin_window.h"

namespace fs = std::filesystem;

namespace {

// A COLORREF keeps red in its lowest byte, so kRed is 0x0000FF and kBlue is 0xFF0000; GetPixel
// results compare directly with these.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Each test gets a fresh 100 by 60 window and a journal that is empty and recording. TearDown then
// compares the counts, so a test has to deselect and delete every object it makes and release
// every context it takes. A test left early by a failed ASSERT still runs TearDown and may report
// leaks there as well.
class KvWinDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test makes anything, so TearDown checks the difference and not an absolute
    // number.
    objects = kvwinGdiObjectCount();
    wnd.MoveWindow(0, 0, 100, 60);
    kvwinGdiJournalClear();
    kvwinGdiJournalOn(true);
  }
  void TearDown() override {
    kvwinGdiJournalOn(false);
    kvwinGdiJournalClear();
    EXPECT_EQ(kvwinGdiObjectCount(), objects) << "every object made was deleted";
    EXPECT_EQ(kvwinGdiContextCount(), 0);
  }
  // The pixels of a row that are not white, as [first, last] runs.
  std::vector<std::pair<int, int>> inkRuns(HDC dc, int y) {
    // A run grows while the next inked pixel touches it: ink at 10, 11 and 12 starts as {10, 10}
    // and ends as {10, 12}, while a gap starts a new pair. The scan is as wide as the window SetUp
    // makes. On a narrower surface the columns outside it would read as an invalid colour and
    // count as ink.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < 100; ++x)
      if (GetPixel(dc, x, y) != kWhite) {
        if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
        else runs.push_back({x, x});
      }
    return runs;
  }
  CWnd wnd{"picture"};
  int objects = 0;
};

TEST_F(KvWinDcTest, LinesPolygonsAndFillsSetThePixelsGdiSets) {
  RECT rc;
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.right, 100);
  EXPECT_EQ(rc.bottom, 60);
  CDC* dc = wnd.GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->GetWindow(), &wnd);
  EXPECT_EQ(CDC::FromHandle(dc->GetSafeHdc()), dc);
  HDC h = dc->GetSafeHdc();

  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ oldPen = dc->SelectObject(red);
  EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
  // The corner (20, 5) belongs to both segments and is drawn; only the very end, (20, 9), is not.
  // Row 5 therefore has ink from 10 to 20, and column 20 has ink down to row 8.
  POINT line[] = {{10, 5}, {20, 5}, {20, 9}};
  EXPECT_TRUE(dc->Polyline(line, 3));
  // The last pixel of a polyline is left out.
  EXPECT_EQ(inkRuns(h, 5), (std::vector<std::pair<int, int>>{{10, 20}}));
  EXPECT_EQ(dc->GetPixel(20, 8), kRed);
  EXPECT_EQ(dc->GetPixel(20, 9), kWhite);
  EXPECT_EQ(dc->GetPixel(10, 5), kRed);
  EXPECT_FALSE(dc->Polyline(line, 1)) << "a polyline needs two points";

  // A filled polygon: the brush inside, the pen on the outline.
  HBRUSH blue = CreateSolidBrush(kBlue);
  dc->SelectObject(blue);
  // Four points are enough: the polygon closes itself from (40, 30) back to (40, 20). The pen also
  // covers the edges at 50 and 30, unlike a filled rectangle, which stops before its right and
  // bottom.
  POINT square[] = {{40, 20}, {50, 20}, {50, 30}, {40, 30}};
  EXPECT_TRUE(dc->Polygon(square, 4));
  EXPECT_EQ(dc->GetPixel(45, 25), kBlue);
  EXPECT_EQ(dc->GetPixel(40, 25), kRed);
  EXPECT_EQ(dc->GetPixel(45, 30), kRed);
  EXPECT_EQ(dc->GetPixel(52, 25), kWhite);

  // Filled rectangles cover left/top up to, not including, right/bottom.
  dc->FillSolidRect(60, 40, 5, 3, kBlue);
  // With 60 + 5 = 65 and 40 + 3 = 43, the last pixel filled is (64, 42).
  EXPECT_EQ(dc->GetPixel(60, 40), kBlue);
  EXPECT_EQ(dc->GetPixel(64, 42), kBlue);
  EXPECT_EQ(dc->GetPixel(65, 42), kWhite);
  EXPECT_EQ(dc->GetPixel(64, 43), kWhite);

  // MoveTo and LineTo.
  dc->MoveTo(70, 50);
  // The end pixel (80, 50) stays blank although the current position moves onto it, so the ink
  // ends at 79.
  EXPECT_TRUE(dc->LineTo(80, 50));
  EXPECT_EQ(dc->GetCurrentPosition().x, 80);
  EXPECT_EQ(inkRuns(h, 50), (std::vector<std::pair<int, int>>{{70, 79}}));

  // Objects selected cannot be deleted; after deselection they can.
  EXPECT_EQ(DeleteObject(red), 0);
  // SelectObject hands back the object it replaces, which shows that the refused deletion left the
  // red pen selected and intact.
  EXPECT_EQ(dc->SelectObject(oldPen), red);
  EXPECT_EQ(DeleteObject(red), 1);
  dc->SelectObject(GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(DeleteObject(blue), 1);
  EXPECT_EQ(DeleteObject(GetStockObject(BLACK_PEN)), 0) << "stock objects stay";
  EXPECT_EQ(DeleteObject(blue), 0) << "a deleted handle is no object";
  EXPECT_EQ(dc->SelectObject(blue), nullptr);

  // The journal saw the points and colours.
  const auto& j = kvwinGdiJournal();
  // The journal keeps calls in order and find_if stops at the first match, so this is the
  // three-point line and not the later call with one point. The colour recorded is that of the pen
  // selected at the time.
  auto poly = std::find_if(j.begin(), j.end(), [](const KvWinGdiCall& c) { return c.op == "Polyline"; });
  ASSERT_NE(poly, j.end());
  EXPECT_EQ(poly->points.size(), 3u);
  EXPECT_EQ(poly->points[1].x, 20);
  EXPECT_EQ(poly->color, kRed);
  auto gon = std::find_if(j.begin(), j.end(), [](const KvWinGdiCall& c) { return c.op == "Polygon"; });
  ASSERT_NE(gon, j.end());
  EXPECT_TRUE(gon->filled);
  EXPECT_EQ(gon->fill, kBlue);

  const std::string png = (fs::temp_directory_path() / "kvwin_dc_lines.png").string();
  // The picture is taken while the context is still held; drawing need not be released to be
  // saved.
  EXPECT_EQ(kvwinSaveWindowPicture(&wnd, png.c_str()), 1);
  EXPECT_GT(fs::file_size(png), 0u);
  fs::remove(png);
  EXPECT_EQ(wnd.ReleaseDC(dc), 1);
}

TEST_F(KvWinDcTest, SavedStatesAndClipRegionsComeBack) {
  CDC* dc = wnd.GetDC();
  ASSERT_NE(dc, nullptr);
  // SaveDC returns the level of the saved state, counted from 1, and RestoreDC takes that number
  // back.
  int saved = dc->SaveDC();
  EXPECT_EQ(saved, 1);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  dc->SelectObject(red);
  dc->SetTextColor(kBlue);
  dc->SetBkMode(TRANSPARENT);
  HRGN clip = CreateRectRgn(10, 10, 20, 20);
  EXPECT_EQ(dc->SelectClipRgn(clip), SIMPLEREGION);
  // The region can be deleted while it still clips, because the context does not hold the handle
  // itself as it does with a pen or brush.
  EXPECT_EQ(DeleteObject(clip), 1) << "the clip is a copy";
  POINT across[] = {{0, 15}, {99, 15}};
  dc->Polyline(across, 2);
  // The region spans 10 up to, not including, 20, so the line keeps pixels 10 to 19. Pixels
  // outside the clip read back as white here, not as an invalid colour, which lets inkRuns work
  // while a clip is set.
  EXPECT_EQ(inkRuns(dc->GetSafeHdc(), 15), (std::vector<std::pair<int, int>>{{10, 19}}));

  // Restoring brings back pen, background mode and clip together and uses the state up, so the
  // relative restore below finds nothing.
  EXPECT_EQ(dc->RestoreDC(saved), 1);
  EXPECT_EQ(dc->GetCurrentObject(OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(dc->GetBkMode(), OPAQUE);
  EXPECT_EQ(dc->RestoreDC(-1), 0) << "no state is left";
  POINT below[] = {{0, 30}, {99, 30}};
  dc->Polyline(below, 2);
  // The line ends at 99 and leaves that pixel out, hence 98.
  EXPECT_EQ(inkRuns(dc->GetSafeHdc(), 30), (std::vector<std::pair<int, int>>{{0, 98}})) << "no clip any more";
  EXPECT_EQ(dc->GetPixel(50, 30), RGB(0, 0, 0));
  // This works without a further SelectObject because RestoreDC already took the red pen out of
  // the context.
  EXPECT_EQ(DeleteObject(red), 1);

  // A state saved with an object keeps it from being deleted until the state goes.
  HBRUSH b = CreateSolidBrush(kBlue);
  dc->SelectObject(b);
  dc->SaveDC();
  dc->SelectObject(GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(DeleteObject(b), 0);
  // A negative number counts back from the newest state, so -1 restores the one just saved. That
  // makes the blue brush the selected one again, and it has to be replaced once more before it can
  // be deleted.
  dc->RestoreDC(-1);
  dc->SelectObject(GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(DeleteObject(b), 1);
  wnd.ReleaseDC(dc);
}

TEST_F(KvWinDcTest, TextIsPlacedByTheAlignmentAndMovesTheCurrentPosition) {
  CDC* dc = wnd.GetDC();
  ASSERT_NE(dc, nullptr);
  LOGFONTA lf{};
  lf.lfHeight = 20;
  lf.lfWeight = FW_NORMAL;
  // No such face is expected to be installed: text must still be measured and drawn, and the
  // journal must keep the name that was asked for.
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "No Such Face");
  HFONT f = CreateFontIndirectA(&lf);
  dc->SelectObject(f);
  TEXTMETRICA tm{};
  ASSERT_TRUE(dc->GetTextMetrics(&tm));
  EXPECT_EQ(tm.tmHeight, 20) << "a positive height is the cell height";
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 20);
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);

  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kBlue);
  // With TA_UPDATECP the text starts at the current position and the coordinates given to TextOut
  // are ignored: the 0, 0 below draws at (5, 40). Afterwards x has moved by the advance, and y is
  // unchanged.
  dc->SetTextAlign(TA_BASELINE | TA_UPDATECP);
  dc->MoveTo(5, 40);
  EXPECT_TRUE(dc->TextOut(0, 0, "HHH", 3));
  POINT after = dc->GetCurrentPosition();
  EXPECT_GT(after.x, 20);
  EXPECT_EQ(after.y, 40);
  // Ink above the baseline in the text colour, none below it for capitals.
  bool above = false;
  // One pixel of the pure text colour is enough, since the edges of glyphs may be blended with the
  // background.
  for (int y = 40 - tm.tmAscent; y < 40; ++y)
    for (int x = 5; x < after.x; ++x) above = above || dc->GetPixel(x, y) == kBlue;
  EXPECT_TRUE(above);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(dc->GetPixel(x, 41), kWhite) << x;

  // Turned a quarter: the text runs upwards from its point.
  lf.lfEscapement = 900;
  // Escapement is in tenths of a degree, counterclockwise, so 900 is 90 degrees. Without
  // TA_UPDATECP the next TextOut uses its own coordinates again.
  HFONT up = CreateFontIndirectA(&lf);
  dc->SelectObject(up);
  dc->SetTextAlign(TA_BASELINE);
  CWnd tall("tall");
  EXPECT_TRUE(dc->TextOut(80, 55, "HHH", 3));
  // Starts below the last row, so with no blue pixel found the check fails. Turned this way the
  // glyphs stand to the left of x = 80, and text starting at row 55 has to reach above row 40.
  int top = 60;
  for (int y = 0; y < 60; ++y)
    for (int x = 60; x < 80; ++x)
      if (dc->GetPixel(x, y) == kBlue) top = std::min(top, y);
  EXPECT_LT(top, 40);

  const auto& j = kvwinGdiJournal();
  auto text = std::find_if(j.begin(), j.end(), [](const KvWinGdiCall& c) { return c.op == "TextOut"; });
  ASSERT_NE(text, j.end());
  EXPECT_EQ(text->text, "HHH");
  EXPECT_EQ(text->face, "No Such Face");
  EXPECT_EQ(text->height, 20);
  EXPECT_EQ(text->color, kBlue);
  // The journal holds the point the text was really drawn from, the current position, and not the
  // 0 passed in.
  EXPECT_EQ(text->points[0].x, 5);

  // Bytes that are not UTF-8 draw as Latin-1 instead of spoiling the context.
  EXPECT_TRUE(dc->TextOut(10, 10, "\xB0\xB1", 2));
  // A line drawn after the odd bytes shows that the context still accepts drawing.
  POINT p[] = {{0, 58}, {99, 58}};
  EXPECT_TRUE(dc->Polyline(p, 2));
  // The turned font is still selected, so a stock font takes its place before both are deleted; a
  // refused deletion would show up in TearDown's count.
  dc->SelectObject(GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  DeleteObject(up);
  wnd.ReleaseDC(dc);
}

// A font of a given width has glyphs of that average width (the advance of an "x"), their height
// kept: a text's advance grows and shrinks with it.
TEST_F(KvWinDcTest, AFontsWidthNarrowsOrWidensItsGlyphs) {
  CDC* dc = wnd.GetDC();
  ASSERT_NE(dc, nullptr);
  // Makes a font of the given width, fills tm with its metrics and returns the advance of ten
  // letters, which makes the rounding of a single one matter less. It deselects and deletes the
  // font before returning. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  auto measure = [&](int width, TEXTMETRICA& tm) {
    LOGFONTA lf{};
    lf.lfHeight = 40;
    lf.lfWidth = width;
    HFONT f = CreateFontIndirectA(&lf);
    dc->SelectObject(f);
    EXPECT_TRUE(dc->GetTextMetrics(&tm));
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc->GetSafeHdc(), "WWWWWWWWWW", 10, &size));
    dc->SelectObject(GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    return size.cx;
  };
  TEXTMETRICA natural{}, narrow{}, wide{};
  // Width 0 asks for the face's own proportions, the base for both ratios.
  const int own = measure(0, natural);
  ASSERT_GT(natural.tmAveCharWidth, 4);
  // The halving is a whole-number division: an average of 19 would give 9, a ratio of 0.47 instead
  // of 0.5, which the tolerance below allows for.
  const int half = measure(natural.tmAveCharWidth / 2, narrow), twice = measure(natural.tmAveCharWidth * 2, wide);
  EXPECT_EQ(narrow.tmAveCharWidth, natural.tmAveCharWidth / 2);
  EXPECT_EQ(wide.tmAveCharWidth, natural.tmAveCharWidth * 2);
  EXPECT_EQ(narrow.tmHeight, natural.tmHeight);
  // (The average width is a whole number of pixels: the ratios within its rounding.)
  EXPECT_NEAR(double(half) / own, 0.5, 0.05);
  EXPECT_NEAR(double(twice) / own, 2.0, 0.1);
  wnd.ReleaseDC(dc);
}

TEST_F(KvWinDcTest, WindowsResizeDesktopAndPictureFiles) {
  CWnd* desktop = CWnd::GetDesktopWindow();
  RECT rc;
  desktop->GetClientRect(&rc);
  EXPECT_EQ(rc.right, 1920);
  EXPECT_EQ(rc.bottom, 1080);
  auto top = kvwinTopLevelWindows();
  EXPECT_EQ(std::find(top.begin(), top.end(), desktop), top.end());

  CDC* dc = wnd.GetDC();
  dc->FillSolidRect(0, 0, 10, 10, kRed);
  wnd.ReleaseDC(dc);
  wnd.MoveWindow(0, 0, 30, 20);
  dc = wnd.GetDC();
  EXPECT_EQ(dc->GetPixel(5, 5), kWhite) << "a new size starts a new surface";
  // On a surface 30 wide the last column is 29, so x = 30 is outside and yields the invalid
  // colour.
  EXPECT_EQ(dc->GetPixel(30, 5), 0xFFFFFFFFu);
  wnd.ReleaseDC(dc);
  CWnd empty("empty");
  empty.MoveWindow(0, 0, 0, 0);
  // A window without area has no surface to draw on. No context was handed out, so there is none
  // to release.
  EXPECT_EQ(empty.GetDC(), nullptr);

  const fs::path dir = fs::temp_directory_path();
  // The extension alone chooses the format, and the capitals in one of them check that its case
  // does not matter.
  for (const char* ext : {".png", ".PDF", ".svg"}) {
    const std::string path = (dir / (std::string("kvwin_picture") + ext)).string();
    HDC p = kvwinCreatePictureDC(path.c_str(), 200, 100);
    ASSERT_NE(p, nullptr) << ext;
    EXPECT_EQ(WindowFromDC(p), nullptr);
    POINT pts[] = {{10, 10}, {190, 90}};
    EXPECT_TRUE(Polyline(p, pts, 2));
    EXPECT_TRUE(TextOutA(p, 20, 20, "plot", 4));
    std::string why;
    // Closing completes the file, so its first bytes can only be checked after this.
    EXPECT_EQ(kvwinClosePictureDC(p, &why), 1) << why;
    ASSERT_TRUE(fs::exists(path));
    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    // A PNG starts with one byte that is not text, followed by the letters PNG, so its first byte
    // is skipped. A PDF starts with %PDF, and the SVG with its XML declaration.
    const std::string magic = std::string(ext) == ".png" ? head.substr(1, 3)
                              : std::string(ext) == ".PDF" ? head.substr(0, 4)
                                                           : head.substr(0, 5);
    EXPECT_EQ(magic, std::string(ext) == ".png" ? "PNG" : std::string(ext) == ".PDF" ? "%PDF" : "<?xml");
    fs::remove(path);
  }
  EXPECT_EQ(kvwinCreatePictureDC((dir / "kvwin_picture.bmp").string().c_str(), 10, 10), nullptr);
  EXPECT_EQ(kvwinCreatePictureDC((dir / "kvwin_picture.png").string().c_str(), 0, 10), nullptr);
  HDC bad = kvwinCreatePictureDC("/no/such/folder/picture.png", 10, 10);
  ASSERT_NE(bad, nullptr) << "a PNG is written at the end";
  std::string why;
  EXPECT_EQ(kvwinClosePictureDC(bad, &why), 0);
  EXPECT_FALSE(why.empty());
  // Unlike the PNG, a PDF in a missing folder is refused at creation, so there is nothing to
  // close.
  EXPECT_EQ(kvwinCreatePictureDC("/no/such/folder/picture.pdf", 10, 10), nullptr);
}

}  // namespace
