// Slides in dialogs: the reader (records, byte orders, scaling, merging of short draws, damaged
// data), the search through slide files and libraries with the cache, the style letters and the
// colour scheme, the frame helpers and the warning slide.
#include "korvm/input/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/input/kved_input.h"
#include "mavren/cfg/mvl_cfg.h"
#include "slide_writer.h"

namespace fs = std::filesystem;
using korv_slides::SlideDraw;
using korv_slides::SlideView;
using slide_writer::Slide;

namespace {

std::vector<std::string> text(const std::vector<SlideDraw>& draws) {
  std::vector<std::string> out;
  for (const SlideDraw& d : draws)
    out.push_back(std::to_string(d.x1) + " " + std::to_string(d.y1) + " " + std::to_string(d.x2) + " " +
                  std::to_string(d.y2) + " " + std::to_string(d.colour));
  return out;
}

// Reads a slide into a box of 0..100 in both directions (picture size as written).
bool read(const std::vector<uint8_t>& bytes, std::vector<std::string>& draws, SlideView view = {}) {
  if (view.x1 == 0) view.x1 = view.y1 = 100;
  std::vector<SlideDraw> out;
  bool ok = korv_slides::readSlide(bytes.data(), bytes.size(), view, out);
  draws = text(out);
  return ok;
}

// Every record kind, written in both byte orders.
Slide sample(bool swapped) {
  Slide s(100, 100, swapped);
  s.colour(3).vector(10, 20, 40, 20);  // drawn from its to point to its from point
  s.offsetVector(5, 10, -5, 10);       // relative to (10, 20): from (15, 30), to (5, 30)
  s.commonEnd(20, -10);                // from the pen (15, 30) to (35, 20)
  s.colour(1).polygon({{50, 50}, {60, 50}, {60, 60}});
  s.end().vector(0, 0, 99, 99);  // after the end of the picture: not read
  return s;
}

TEST(SlideReader, RecordKindsInBothByteOrders) {
  const std::vector<std::string> expected = {
      "40 80 10 80 3", "5 70 15 70 3", "15 70 35 80 3", "50 50 60 50 1", "60 50 60 40 1", "60 40 50 50 1",
  };
  for (bool swapped : {false, true}) {
    std::vector<std::string> draws;
    EXPECT_TRUE(read(sample(swapped).bytes(), draws)) << swapped;
    EXPECT_EQ(draws, expected) << swapped;
  }
}

TEST(SlideReader, ScalingFittedAndCentred) {
  std::vector<uint8_t> wide = Slide(200, 100).vector(0, 0, 200, 100).bytes();
  std::vector<std::string> draws;
  // One scale (the smaller, 0.5) for both directions, centred vertically: 25 pixels above and below.
  ASSERT_TRUE(read(wide, draws));
  EXPECT_EQ(draws, (std::vector<std::string>{"100 25 0 75 7"}));
  // "f": each direction scaled on its own.
  SlideView fit;
  fit.x1 = fit.y1 = 100;
  fit.fit = true;
  ASSERT_TRUE(read(wide, draws, fit));
  EXPECT_EQ(draws, (std::vector<std::string>{"100 0 0 100 7"}));
}

TEST(SlideReader, ShortDrawsMergeIntoOne) {
  // Steps of one pixel are measured from the same pen until they reach it by two: each run is one draw.
  std::vector<uint8_t> bytes = Slide(100, 100).vector(10, 10, 10, 10).commonEnd(1, 0).commonEnd(1, 0).commonEnd(1, 0)
                                   .commonEnd(10, 0).bytes();
  std::vector<std::string> draws;
  ASSERT_TRUE(read(bytes, draws));
  EXPECT_EQ(draws, (std::vector<std::string>{"10 90 12 90 7", "12 90 23 90 7"}));
  // A run of short draws ends pending and is drawn before the pen moves to a new start.
  bytes = Slide(100, 100).vector(10, 10, 10, 10).commonEnd(1, 0).vector(50, 50, 40, 50).bytes();
  ASSERT_TRUE(read(bytes, draws));
  EXPECT_EQ(draws, (std::vector<std::string>{"10 90 11 90 7", "40 50 50 50 7"}));
}

TEST(SlideReader, DamagedSlidesKeepWhatCameBefore) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t drawsKept;
  };
  auto head = [] { return Slide(100, 100).vector(10, 10, 40, 10); };
  std::vector<uint8_t> truncated = head().vector(1, 2, 3, 4).bytes();
  truncated.resize(truncated.size() - 3);
  std::vector<uint8_t> oddByte = head().bytes();
  oddByte.push_back(0x01);
  std::vector<uint8_t> badId = head().bytes(), whole = head().bytes();
  badId[0] = 'X';
  const Case cases[] = {
      {"truncated vector", truncated, 1},
      {"odd byte at the end", oddByte, 1},
      {"polygon count beyond its records", head().word(0xFD00).word(3).word(-1).word(0xFD00).word(1).word(1).end().bytes(), 1},
      {"vertex cut short", head().word(0xFD00).word(2).word(-1).word(0xFD00).word(1).bytes(), 1},
      {"polygon start without negative word", head().word(0xFD00).word(3).word(5).bytes(), 1},
      {"truncated offset vector", head().word(0xFB01).byte(1).bytes(), 1},
      {"truncated common end", head().word(0xFE01).bytes(), 1},
      {"no picture size", Slide(0, 100).vector(1, 1, 2, 2).bytes(), 0},
      {"identification", badId, 0},
      {"header only half there", std::vector<uint8_t>(whole.begin(), whole.begin() + 20), 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> draws;
    EXPECT_FALSE(read(c.bytes, draws)) << c.name;
    EXPECT_EQ(draws.size(), c.drawsKept) << c.name;
  }
}

TEST(SlideReader, LibraryDirectoryChecked) {
  std::vector<uint8_t> one = Slide(10, 10).vector(0, 0, 9, 9).bytes();
  std::vector<uint8_t> lib = slide_writer::library({{"A", one}, {"b", one}});
  std::vector<korv_slides::LibraryEntry> dir;
  ASSERT_TRUE(korv_slides::readLibraryDirectory(lib.data(), lib.size(), dir));
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir[1].name, "b");
  EXPECT_EQ(dir[1].offset, 32u + 3 * 36 + one.size());

  std::vector<uint8_t> pastEnd = lib;
  pastEnd[32 + 36 + 34] = 0x7F;  // second entry's offset far past the file
  std::vector<uint8_t> cut(lib.begin(), lib.begin() + 32 + 36 + 20);
  std::vector<uint8_t> badHeader = lib;
  badHeader[3] = 'X';
  for (const auto& bad : {pastEnd, cut, badHeader}) EXPECT_FALSE(korv_slides::readLibraryDirectory(bad.data(), bad.size(), dir));
}

const char* const kTable[] = {
    "[Paths]= dwg=0 del=0",
    "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  DclPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  SlbPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "[]",
    "[Dialog]= dwg=0 del=0",
    "  3DDark3 [MvlCfgShort]= 150 dwg=0 del=0",
    "  3DMedium [MvlCfgShort]= 153 dwg=0 del=0",
    "  SldColBG [MvlCfgShort]= 9 dwg=0 del=0",
    "  [3DRemap]= dwg=0 del=0",
    "    2 [MvlCfgShort]= 51 dwg=0 del=0",
    "  []",
    "[]",
    "[]",
    nullptr,
};

class DialogSlides : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    dir = fs::temp_directory_path() / ("korv_dcl_slides_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    mvl_cfg_set_dir((dir / "cfg").c_str());
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kTable), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@slbpath", (dir / "slb").c_str()), 1);
    std::ofstream(dir / "t.dcl") << "t : dialog { : image_button { key = \"pic\"; width = 10; height = 4; }\n"
                                    ": image { key = \"mvldia\"; width = 4; height = 2; }\n"
                                    ": text { key = \"error\"; }\n : button { key = \"cancel\"; is_cancel = true; } }\n";
    ASSERT_EQ(kds_load_dialog((dir / "t.dcl").c_str(), &fileId), RTNORM);
    mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
    kvedDialogLogClear();
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
    kds_unload_dialog(fileId);
    mvl_cfgapp_term("mvl");
    fs::remove_all(dir);
  }
  // Draws into the tile "pic" of a fresh dialog and answers what was drawn there.
  std::vector<std::string> show(const char* file, const char* style, int& result, int x1 = 79, int y1 = 63) {
    kds_hdlg d = nullptr;
    EXPECT_EQ(kds_new_dialog("t", fileId, nullptr, &d), RTNORM);
    kds_start_image(d, "pic");
    result = mvl_dclshowslide(file, 0, 0, x1, y1, style);
    kds_end_image();
    return run(d);
  }
  std::vector<std::string> run(kds_hdlg d) {
    int status = -9;
    kds_start_dialog(d, &status);
    if (kvedDialogLog().empty() || kvedDialogLog().back().views.empty()) return {};
    std::vector<std::string> images = kvedDialogLog().back().views.front().images;
    // The 32 closing markers are checked once; the rest of the tests look at what comes before.
    size_t n = images.size();
    if (n >= 32 && images[n - 1] == "vector pic -1 -1 -1 -1 -15") images.resize(n - 32);
    return images;
  }
  // Whether a draw starts with the text, or (a text starting with a space) ends with it.
  static bool drew(const std::vector<std::string>& images, const std::string& part) {
    for (const std::string& s : images) {
      if (part[0] != ' ' && s.rfind(part, 0) == 0) return true;
      if (part[0] == ' ' && s.size() >= part.size() && s.compare(s.size() - part.size(), part.size(), part) == 0)
        return true;
    }
    return false;
  }
  fs::path dir;
  int fileId = -1;
};

TEST_F(DialogSlides, SlideFileFoundAndDrawnWithClosingMarkers) {
  slide_writer::write(dir / "one.sld", Slide(100, 100).colour(2).vector(0, 0, 100, 100).bytes());
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("t", fileId, nullptr, &d), RTNORM);
  kds_start_image(d, "pic");
  EXPECT_EQ(mvl_dclshowslide((dir / "one").c_str(), 0, 0, 100, 100, ""), 1);
  kds_end_image();
  int status = 0;
  kds_start_dialog(d, &status);
  const std::vector<std::string>& images = kvedDialogLog().back().views.front().images;
  ASSERT_EQ(images.size(), 33u);
  EXPECT_EQ(images[0], "vector pic 100 0 0 100 2");
  for (size_t i = 1; i < images.size(); ++i) EXPECT_EQ(images[i], "vector pic -1 -1 -1 -1 -15");
}

TEST_F(DialogSlides, LibraryLookupAndCache) {
  // A library slide ends with its end record: what follows belongs to the next slide.
  auto pic = [](int colour) { return Slide(10, 10).colour(colour).vector(0, 0, 10, 10).end().bytes(); };
  fs::path lib = dir / "lib" / "parts.slb";
  slide_writer::write(lib, slide_writer::library({{"BOLT", pic(1)}, {"nut", pic(2)}, {"bolt", pic(3)}}));
  int r = 0;
  // Without regard to case; the last entry of a name wins.
  std::vector<std::string> images = show((dir / "lib" / "parts(Bolt)").c_str(), "", r);
  EXPECT_EQ(r, 1);
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.back().substr(images.back().rfind(' ')), " 3");
  // The library stays cached: replacing the file changes nothing until the cache is cleared.
  slide_writer::write(lib, slide_writer::library({{"bolt", pic(4)}}));
  images = show((dir / "lib" / "parts(nut)").c_str(), "", r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(mvl_dclshowslide("", 0, 0, 0, 0, nullptr), 1);
  images = show((dir / "lib" / "parts(nut)").c_str(), "", r);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(images.empty());
  images = show((dir / "lib" / "parts(bolt)").c_str(), "", r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(images.back().substr(images.back().rfind(' ')), " 4");
  // Closing a dialog through the layer clears the cache as well.
  slide_writer::write(lib, slide_writer::library({{"bolt", pic(5)}}));
  mvl_dcldone(nullptr, 0);
  images = show((dir / "lib" / "parts(bolt)").c_str(), "", r);
  EXPECT_EQ(images.back().substr(images.back().rfind(' ')), " 5");
}

TEST_F(DialogSlides, GroupLibraryBesideSlideFiles) {
  // dir/grp/a.sld lies in the folder "grp" whose group library is dir/grp/grp.slg.
  slide_writer::write(dir / "grp" / "grp.slg",
                      slide_writer::library({{"a.sld", Slide(10, 10).colour(5).vector(0, 0, 10, 10).bytes()}}));
  slide_writer::write(dir / "grp" / "a.sld", Slide(10, 10).colour(6).vector(0, 0, 10, 10).bytes());
  slide_writer::write(dir / "grp" / "b.sld", Slide(10, 10).colour(7).vector(0, 0, 10, 10).bytes());
  int r = 0;
  std::vector<std::string> images = show((dir / "grp" / "a").c_str(), "", r);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].back(), '5');
  images = show((dir / "grp" / "b.sld").c_str(), "", r);  // not in the group library: the file itself
  EXPECT_EQ(r, 1);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].back(), '7');
  // A group library whose header does not match fails the request.
  slide_writer::write(dir / "grp" / "grp.slg", std::vector<uint8_t>(64, 'x'));
  mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
  show((dir / "grp" / "b").c_str(), "", r);
  EXPECT_EQ(r, 0);
}

TEST_F(DialogSlides, RetryUnderTheSlideName) {
  slide_writer::write(dir / "pic.sld", Slide(10, 10).vector(0, 0, 10, 10).bytes());
  struct Case {
    std::string spec;
    const char* style;
    int result;
  } cases[] = {
      {(dir / "pic.slx").string(), "", 1},   // the last letter becomes "d"
      {(dir / "pic.slx").string(), "x", 0},  // no retry when only finding
      {(dir / "pic.sld").string(), "x", 1},
      {(dir / "nothing").string(), "", 0},
      {(dir / "nothing.sld").string(), "", 0},
  };
  for (const Case& c : cases) {
    int r = -1;
    show(c.spec.c_str(), c.style, r);
    EXPECT_EQ(r, c.result) << c.spec << " " << c.style;
  }
}

TEST_F(DialogSlides, MissingOrBadSlideDrawsOnlyTheFrame) {
  std::vector<uint8_t> bad = Slide(10, 10).vector(0, 0, 10, 10).word(0xFD00).word(4).word(-1).bytes();
  slide_writer::write(dir / "bad.sld", bad);
  int r = -1;
  std::vector<std::string> frameOnly = show(nullptr, "3", r);
  EXPECT_EQ(r, 1);
  std::vector<std::string> missing = show((dir / "none").c_str(), "3", r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(missing, frameOnly);
  std::vector<std::string> broken = show((dir / "bad").c_str(), "3", r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(broken.size(), frameOnly.size() + 1);  // the frame and the one vector before the damage
  EXPECT_EQ(std::vector<std::string>(broken.begin(), broken.end() - 1), frameOnly);
}

TEST_F(DialogSlides, StyleLettersAndColourScheme) {
  slide_writer::write(dir / "c.sld", Slide(100, 100).colour(2).vector(0, 0, 100, 100).bytes());
  const std::string file = (dir / "c").string();
  int r = 0;
  // The scheme comes from the configuration: 3DMEDIUM 153, SLDCOLBG 9, 3DDARK3 150, remap 2 -> 51.
  struct Case {
    const char* style;
    std::vector<std::string> prefixes;  // draws that must be there (see drew)
    std::vector<std::string> absent;
  } cases[] = {
      {"", {"vector pic 71 0 8 63 2"}, {"fill"}},
      {"m", {"vector pic 71 0 8 63 51"}, {}},
      {"e", {"fill pic 0 0 80 64 9"}, {}},
      {"ei", {"fill pic 0 0 80 64 153"}, {}},
      {"s", {"fill pic 2 ", "fill pic 78 "}, {}},
      {"3", {"fill pic 0 0 80 64 153", "vector pic 0 0 79 0 -15", "vector pic 1 1 78 1 -18"}, {}},
      {"3o", {"vector pic 0 0 79 0 -15"}, {"fill pic 0 0"}},
      {"3c", {"fill pic 5 5 70 54 9"}, {}},
      {"3d", {" 255", " 252"}, {" 51"}},
      {"3t", {"fill pic 4 51 8 8 9"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> images = show(file.c_str(), c.style, r);
    EXPECT_EQ(r, 1) << c.style;
    for (const std::string& p : c.prefixes) EXPECT_TRUE(drew(images, p)) << c.style << ": " << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(drew(images, p)) << c.style << ": " << p;
  }
  // "x" draws nothing at all; "3i" shifts the picture by 2 pixels against "3".
  EXPECT_TRUE(show(file.c_str(), "x", r).empty());
  EXPECT_EQ(r, 1);
  std::vector<std::string> raised = show(file.c_str(), "3", r), pressed = show(file.c_str(), "3i", r);
  EXPECT_EQ(raised.back(), "vector pic 66 5 13 58 51");
  EXPECT_EQ(pressed.back(), "vector pic 68 7 15 60 51");
}

// A scheme read again comes from the defaults and the configuration of now: a key that an
// earlier configuration had and this one lacks is back at its default.
TEST_F(DialogSlides, SchemeReadAgainForgetsKeysNoLongerConfigured) {
  slide_writer::write(dir / "c.sld", Slide(100, 100).colour(2).vector(0, 0, 100, 100).bytes());
  const std::string file = (dir / "c").string();
  const char* const darker[] = {"[Dialog]= dwg=0 del=0", "  3DDark1 [MvlCfgShort]= 7 dwg=0 del=0", "[]", "[]",
                                nullptr};
  int r = 0;
  // The picture's vector drawn last, in the disabled colour.
  auto disabledColour = [&] {
    const std::vector<std::string> draws = show(file.c_str(), "3d", r);
    return draws.empty() ? std::string("none") : draws.back().substr(draws.back().rfind(' ') + 1);
  };
  EXPECT_EQ(disabledColour(), "252");
  mvl_cfgapp_term("mvl");
  ASSERT_EQ(mvl_cfgapp_reg("mvl", darker), 1);
  mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(disabledColour(), "7");
  mvl_cfgapp_term("mvl");
  ASSERT_EQ(mvl_cfgapp_reg("mvl", kTable), 1);
  mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(disabledColour(), "252");
}

TEST_F(DialogSlides, SquareAndWarningSlide) {
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("t", fileId, nullptr, &d), RTNORM);
  kds_start_image(d, "pic");
  mvl_dcl_square(1, 2, 30, 40, 5, 6);
  kds_end_image();
  EXPECT_EQ(run(d), (std::vector<std::string>{"vector pic 1 2 30 2 5", "vector pic 1 2 1 40 5", "vector pic 1 40 30 40 6",
                                              "vector pic 30 2 30 40 6"}));
  // The warning slide at twice the tile's size (32 x 32 pixels).
  slide_writer::write(dir / "slb" / "mvleck.sld", Slide(10, 10).colour(1).vector(0, 0, 10, 10).bytes());
  ASSERT_EQ(kds_new_dialog("t", fileId, nullptr, &d), RTNORM);
  mvldial_dia(d);
  int status = 0;
  kds_start_dialog(d, &status);
  const std::vector<std::string>& images = kvedDialogLog().back().views.front().images;
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.front(), "vector mvldia 64 0 0 64 1");
  EXPECT_EQ(images.back(), "flip error");
}

}  // namespace

namespace {

TEST(SlideReader, ProductWarningSlideReadsWhole) {
  fs::path file = fs::path(KORV_SOURCE_DIR) / "korvm/res/slb/mvleck.sld";
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> draws;
  EXPECT_TRUE(read(bytes, draws));
  EXPECT_GT(draws.size(), 5u);
}

}  // namespace
