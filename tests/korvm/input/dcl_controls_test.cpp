// Decorations and helpers of dialog tiles: the edit checks, slider and limit coupling, colour
// swatches with the host's colour dialog, tab cards and slides filling a tile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/input/dialogs.h"
#include "mavren/cfg/mvl_cfg.h"
#include "slide_writer.h"
#include "win/kvwin_system.h"

namespace fs = std::filesystem;

namespace {

// The two keys SwatchKindsAndFullSlide looks for in its drawings: 152 comes back as the fill of
// the disabled swatch, 150 as its dark edge. No light colour is configured, which is what that
// test's check for a missing light edge relies on. The list ends with nullptr.
const char* const kTable[] = {
    "[Dialog]= dwg=0 del=0",
    "  3DDark1 [MvlCfgShort]= 152 dwg=0 del=0",
    "  3DDark3 [MvlCfgShort]= 150 dwg=0 del=0",
    "[]",
    "[]",
    nullptr,
};

// Tile sizes matter here, because the expected drawings are in pixels: a unit of width is 8 pixels
// and a unit of height 16, so c_swatch is 32 by 32 and a cardt tile 48 by 16. "bare" has no
// errtile, and "cornerless" has no corner or frame tiles, so each takes the other path of the
// helper under test.
const char* const kDcl =
    "edits : dialog {\n"
    "  : edit_box { key = \"e\"; } : edit_box { key = \"v\"; } : slider { key = \"v_slider\"; }\n"
    "  : edit_box { key = \"w\"; } : text { key = \"errtile\"; }\n"
    "  : edit_box { key = \"c\"; } : image_button { key = \"c_swatch\"; width = 4; height = 2; }\n"
    "  : image { key = \"pic\"; width = 10; height = 4; }\n"
    "  : button { key = \"cancel\"; is_cancel = true; }\n"
    "}\n"
    "bare : dialog { : edit_box { key = \"w\"; } : button { key = \"cancel\"; is_cancel = true; } }\n"
    "cards : dialog {\n"
    "  : row { : image { key = \"card_topleft\"; width = 1; height = 1; }\n"
    "    : column { : image { key = \"cardt0\"; width = 6; height = 1; } : button { key = \"card0\"; }"
    " : image { key = \"cardl0\"; width = 1; height = 1; } : image { key = \"cardr0\"; width = 1; height = 1; }"
    " : image { key = \"cardb0\"; width = 6; height = 1; } }\n"
    "    : column { : image { key = \"cardt1\"; width = 6; height = 1; } : button { key = \"card1\"; }"
    " : image { key = \"cardl1\"; width = 1; height = 1; } : image { key = \"cardr1\"; width = 1; height = 1; }"
    " : image { key = \"cardb1\"; width = 6; height = 1; } }\n"
    "    : image { key = \"card_topright\"; width = 1; height = 1; } }\n"
    "  : image { key = \"card_left\"; width = 1; height = 4; } : image { key = \"card_right\"; width = 1; height = 4; }\n"
    "  : image { key = \"card_bottom\"; width = 20; height = 1; }\n"
    "  : button { key = \"cancel\"; is_cancel = true; }\n"
    "}\n"
    "cornerless : dialog {\n"
    "  : image { key = \"cardt0\"; width = 6; height = 1; } : button { key = \"card0\"; }"
    " : image { key = \"cardb0\"; width = 6; height = 1; }\n"
    "  : image { key = \"cardt1\"; width = 6; height = 1; } : button { key = \"card1\"; }"
    " : image { key = \"cardb1\"; width = 6; height = 1; }\n"
    "  : button { key = \"cancel\"; is_cancel = true; }\n"
    "}\n";

// Bound to both v and v_slider, so one callback serves both directions. The factor 0.5 is slider
// steps per unit of the value: 100 puts the slider at 50, and a slider at 30 gives 60.
void onSlider(kds_callback_packet* p) {
  mvl_dcl_autoslider(p, "v", 0, 100, 0.5, nullptr);
}
void onLimit(kds_callback_packet* p) { mvl_dcl_autolimit(p, "w", 1, 10, "Out of range"); }
void onColour(kds_callback_packet* p) { mvl_dcl_autocolor(p, "c", 1); }

// Each test gets a document, a configuration directory and a loaded dialog file of its own. The
// dialog log, the queued answers and the message box transcript are shared by the whole process,
// so they are cleared before each test.
class DialogControls : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    // The process id keeps test processes running side by side out of each other's files.
    dir = fs::temp_directory_path() / ("korv_dcl_controls_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    // The directory has to be set before the table is registered under "mvl".
    mvl_cfg_set_dir((dir / "cfg").c_str());
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kTable), 1);
    std::ofstream(dir / "c.dcl") << kDcl;
    ASSERT_EQ(kds_load_dialog((dir / "c.dcl").c_str(), &fileId), RTNORM);
    kvedDialogLogClear();
    kvedDialogAnswersClear();
    kvwinResetDialogs();
  }
  // Runs even when an assertion in SetUp failed, in which case fileId may still be -1. The
  // configuration is closed before its directory is reset and deleted.
  void TearDown() override {
    kds_unload_dialog(fileId);
    mvl_cfgapp_term("mvl");
    mvl_cfg_set_dir(nullptr);
    fs::remove_all(dir);
    kvDocManagerPtr()->closeAll();
  }
  // A failure is recorded but does not stop the test, so the handle may come back null.
  kds_hdlg open(const char* name) {
    kds_hdlg d = nullptr;
    EXPECT_EQ(kds_new_dialog(name, fileId, nullptr, &d), RTNORM);
    return d;
  }
  // Runs the dialog and answers its record.
  const KvDialogRecord& run(kds_hdlg d) {
    // The close status is dropped; tests judge the record. The reference points into the shared
    // log, so finish with it before running another dialog.
    int status = 0;
    kds_start_dialog(d, &status);
    return kvedDialogLog().back();
  }
  // Looks in the record's final values, not in those of a single view. "?" marks a missing key and
  // so differs from an empty tile.
  static std::string tile(const KvDialogRecord& r, const std::string& key) {
    for (const auto& [k, v] : r.tiles)
      if (k == key) return v;
    return "?";
  }
  // Compares the whole text of a drawing, so one pixel or colour off counts as not drawn. The
  // order of drawing is not checked.
  static bool drew(const std::vector<std::string>& images, const std::string& what) {
    return std::find(images.begin(), images.end(), what) != images.end();
  }
  fs::path dir;
  int fileId = -1;
};

TEST_F(DialogControls, EditChecksByKindAndLimit) {
  // Kind 0 wants some text and 3 something other than blanks; 1 and 2 want a number above, or not
  // below, the limit, and -1 and -2 mirror them. An unknown kind such as 7 accepts even junk. If
  // just the tile's 0.1 were narrowed to single precision, it would become about 0.1000000015 and
  // wrongly pass as greater than 0.1.
  struct Case {
    const char* text;
    int kind;
    double limit;
    int valid;
    const char* box;  // what the warning box said
  } cases[] = {
      {"", 0, 0, 0, "Please enter a value."},
      {"any", 0, 0, 1, ""},
      {" \t ", 3, 0, 0, "Please enter a value."},
      {" a", 3, 0, 1, ""},
      {"abc", 1, 0, 0, "Please enter a number."},
      {"0", 1, 0, 0, "The value must be greater than 0."},
      {"-3", 1, 0, 0, "The value must be greater than 0."},
      {"0.001", 1, 0, 1, ""},
      {"0", 2, 0, 1, ""},
      {"-0.5", 2, 0, 0, "The value must not be less than 0."},
      {"2.5", -2, 2.5, 1, ""},
      {"2.6", -2, 2.5, 0, "The value must not be greater than 2.5."},
      {"2.5", -1, 2.5, 0, "The value must be less than 2.5."},
      {"0.1", 1, 0.1, 0, "The value must be greater than 0.1."},  // both in single precision
      {"junk", 7, 0, 1, ""},
  };
  kds_hdlg d = open("edits");
  for (const Case& c : cases) {
    // Without this the transcript would still hold the boxes of earlier rows.
    kvwinResetDialogs();
    kds_set_tile(d, "e", c.text);
    // The limit comes before the kind here, the reverse of the order in Case.
    EXPECT_EQ(mvl_dclchk(d, "e", c.limit, c.kind), c.valid) << c.text << " kind " << c.kind;
    std::string box = c.box[0] ? std::string("[Warning] ") + c.box + "\n" : "";
    EXPECT_EQ(kvwinMessageBoxTranscript(), box) << c.text << " kind " << c.kind;
  }
  kds_set_tile(d, "w", "x");
  // Tile e still holds "junk" from the last row, so the number check fails.
  EXPECT_EQ(mvl_dclchk(d, "e", 0, 1), 0);  // the wrong tile takes the focus
  EXPECT_EQ(run(d).views.front().focus, "e");
}

TEST_F(DialogControls, SliderLimitAndColourCoupling) {
  kds_hdlg d = open("edits");
  for (const char* key : {"v", "v_slider"}) kds_action_tile(d, key, onSlider);
  kds_action_tile(d, "w", onLimit);
  for (const char* key : {"c", "c_swatch"}) kds_action_tile(d, key, onColour);
  kds_set_tile(d, "c", "300");
  // Each call queues the steps of one dialog. This list goes to "edits"; its last step picks the
  // swatch, which opens the colour dialog, and that takes the next list. A step with true enters a
  // value, one with false picks the tile.
  kvedDialogAnswersQueue({{"v", "150", true}, {"v_slider", "30", true}, {"w", "20", true}, {"c_swatch", "", false}});
  kvedDialogAnswersQueue({{"colour", "3", true}, {"accept", "", false}});  // the colour dialog's
  const KvDialogRecord& r = run(d);
  // The edit tile is clamped and drives the slider; the slider drives the edit tile.
  ASSERT_GE(r.views.size(), 3u);
  // View 0 is the dialog as it opened and view n its state after step n, so values that a later
  // step overwrites can still be checked.
  auto at = [&](size_t view, const std::string& key) {
    for (const auto& [k, v] : r.views[view].tiles)
      if (k == key) return v;
    return std::string("?");
  };
  // 150 is clamped to 100, and 100 * 0.5 puts the slider at 50. In the next step the slider's 30 /
  // 0.5 gives 60, printed with six decimals.
  EXPECT_EQ(at(1, "v"), "100");
  EXPECT_EQ(at(1, "v_slider"), "50");
  EXPECT_EQ(at(2, "v"), "60.000000");
  EXPECT_EQ(tile(r, "w"), "10");
  EXPECT_EQ(tile(r, "errtile"), "Out of range");
  // The swatch showed the tile's colour (300 clamped to 255) pressed, then the colour picked.
  EXPECT_EQ(tile(r, "c"), "3");
  const std::vector<std::string>& images = r.views.back().images;
  // The pressed fill covers pixels 7 to 24 of the 32, one pixel further in on each side than the
  // normal fill, 6 to 25.
  EXPECT_TRUE(drew(images, "fill c_swatch 7 7 18 18 255"));
  EXPECT_TRUE(drew(images, "fill c_swatch 6 6 20 20 3"));
  // The colour dialog's record comes just before that of the dialog that opened it.
  const KvDialogRecord& colour = kvedDialogLog()[kvedDialogLog().size() - 2];
  EXPECT_EQ(colour.kind, "COLOR");
  EXPECT_EQ(colour.tiles, (std::vector<std::pair<std::string, std::string>>{{"colour", "3"}, {"bylayer", "1"}}));

  // Without an error tile the limit's message comes in a warning box; a value inside stays.
  kds_hdlg bare = open("bare");
  kds_action_tile(bare, "w", onLimit);
  kvedDialogAnswersQueue({{"w", "0", true}, {"w", "5", true}});
  const KvDialogRecord& b = run(bare);
  EXPECT_EQ(tile(b, "w"), "5");
  EXPECT_EQ(b.views[1].tiles.front().second, "1");
  // The transcript has not been reset since SetUp, so the single line also shows that "edits",
  // which has an errtile, raised no box, and that 5 raised none.
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[Warning] Out of range\n");

  // A cancelled colour dialog leaves the tile as it was.
  kds_hdlg again = open("edits");
  for (const char* key : {"c", "c_swatch"}) kds_action_tile(again, key, onColour);
  kds_set_tile(again, "c", "12");
  kvedDialogAnswersQueue({{"c_swatch", "", false}});
  kvedDialogAnswersQueue({{"cancel", "", false}});
  const KvDialogRecord& c = run(again);
  EXPECT_EQ(tile(c, "c"), "12");
  EXPECT_TRUE(drew(c.views.back().images, "fill c_swatch 6 6 20 20 12"));
}

TEST_F(DialogControls, SwatchKindsAndFullSlide) {
  kds_hdlg d = open("edits");
  EXPECT_EQ(mvl_dclcolorbutton(d, "c_swatch", 5, 0), 1);
  EXPECT_EQ(mvl_dclcolorbutton(d, "c_swatch", 5, 2), 1);
  EXPECT_EQ(mvl_dclcolorbutton(d, "nosuch", 5, 0), 0);
  // A diagonal from the lower left to the upper right corner. The helper is given the path without
  // ".sld".
  slide_writer::write(dir / "one.sld", slide_writer::Slide(100, 100).colour(2).vector(0, 0, 100, 100).bytes());
  EXPECT_EQ(mvl_dclfullslide(d, "pic", (dir / "one").c_str(), ""), 1);
  EXPECT_EQ(mvl_dclfullslide(d, "pic", (dir / "none").c_str(), ""), 0);
  const std::vector<std::string>& images = run(d).views.front().images;
  // Normal in its colour, disabled in the configured 3DDark1; the dark edges where the key has a
  // value, no light edges where it has none.
  EXPECT_TRUE(drew(images, "fill c_swatch 6 6 20 20 5"));
  EXPECT_TRUE(drew(images, "fill c_swatch 6 6 20 20 152"));
  // The fill starts at 6 and is 20 wide, so its edge ends at 6 + 20 - 1 = 25.
  EXPECT_TRUE(drew(images, "vector c_swatch 6 6 25 6 150"));
  EXPECT_FALSE(drew(images, "vector c_swatch 6 25 25 25 255"));
  // The slide fills the tile of 80 by 64 pixels: fitted, centred across.
  EXPECT_TRUE(drew(images, "vector pic 71 0 8 63 2"));
}

TEST_F(DialogControls, TabCardsWithAndWithoutCorners) {
  kds_hdlg d = open("cards");
  // Two cards, the one with index 1 active, with the frame. The result is the number of cards.
  EXPECT_EQ(mvl_dclcard(d, 2, 1, 1), 2);
  const KvDialogRecord& r = run(d);
  EXPECT_EQ(tile(r, "card0"), "0");
  EXPECT_EQ(tile(r, "card1"), "1");
  const std::vector<std::string>& images = r.views.front().images;
  // The active tab raised and open towards the frame, the other flat and lower.
  EXPECT_TRUE(drew(images, "vector cardt1 0 0 47 0 255"));
  // The inactive tab's top line lies two pixels below that of the active one.
  EXPECT_TRUE(drew(images, "vector cardt0 0 2 47 2 -18"));
  EXPECT_TRUE(drew(images, "vector cardb0 0 15 47 15 255"));
  EXPECT_FALSE(drew(images, "vector cardb1 47 0 47 15 -18"));  // the top-right corner joins it
  // The frame and its corners.
  for (const char* frame : {"vector card_left 0 0 0 63 255", "vector card_bottom 0 14 159 14 251",
                            "vector card_topleft 0 15 7 15 255", "vector card_topright 0 15 7 15 255"})
    EXPECT_TRUE(drew(images, frame)) << frame;

  // Without corner tiles the outer tabs close the line themselves; without the frame flag no
  // frame is drawn.
  kds_hdlg bare = open("cornerless");
  // Still 2, although this dialog lacks the side, corner and frame tiles.
  EXPECT_EQ(mvl_dclcard(bare, 2, 1, 0), 2);
  const std::vector<std::string>& plain = run(bare).views.front().images;
  // The same line that must be missing in "cards", where the top-right corner tile continues the
  // tab.
  EXPECT_TRUE(drew(plain, "vector cardb1 47 0 47 15 -18"));
  EXPECT_FALSE(drew(plain, "vector cardb0 0 0 0 15 255"));
}

}  // namespace
