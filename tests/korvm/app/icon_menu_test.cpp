// Icon menus: the dialog chosen, clicks by the rules of single, multiple, on/off and one-click
// menus, disabled icons, picks in the single image, the buttons, and the refused requests.
#include "korvm/app/icon_menu.h"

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
#include "korvane/ui/kds_dialogs.h"
#include "korvm/input/dialogs.h"
#include "mavren/cfg/mvl_cfg.h"
#include "../input/slide_writer.h"

namespace fs = std::filesystem;

namespace {

// Each section runs to its own "[]", one more "[]" follows the last section, and the null pointer
// ends the array. The three paths are filled in by SetUp, which can set them only after this table
// is registered.
const char* const kTable[] = {
    "[Paths]= dwg=0 del=0",
    "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  DclPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  SlbPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "[]",
    "[System]= dwg=0 del=0",
    "  Language [MvlCfgString]= \"ENU\" dwg=0 del=0",
    "[]",
    "[Dialog]= dwg=0 del=0",
    "  HLColSel [MvlCfgShort]= 7 dwg=0 del=0",
    "  CrossCol [MvlCfgShort]= 1 dwg=0 del=0",
    "  SldColBG [MvlCfgShort]= 0 dwg=0 del=0",
    "[]",
    "[]",
    nullptr,
};

// A step carries a point only when made by at(); pick() names the tile alone, which is enough for
// buttons and for icons that have a tile of their own.
KvDialogStep pick(const char* key) { return {key, "", false}; }
KvDialogStep at(const char* key, int x, int y) {
  KvDialogStep s{key, "", false};
  s.hasPoint = true;
  s.x = x;
  s.y = y;
  return s;
}

// Four slide files stand behind eight names. A menu with more than eight icons needs a longer
// list, as the test of the dialog names supplies.
const char* const kSlides[] = {"a", "b", "c", "d", "a", "b", "c", "d"};

class IconMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    // The process number keeps parallel runs apart, and the removal below clears what an aborted
    // run with the same number left behind.
    dir = fs::temp_directory_path() / ("korv_icon_menu_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const char* d : {"cfg", "dcl", "tmp", "slb"}) fs::create_directories(dir / d);
    // The folder must be set before the table is registered, so that the configuration belongs to
    // this test, and the table before the paths, whose keys it declares.
    mvl_cfg_set_dir((dir / "cfg").c_str());
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kTable), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@temppath", (dir / "tmp").c_str()), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@dclpath", (dir / "dcl").c_str()), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@slbpath", (dir / "slb").string().append("/").c_str()), 1);
    fs::path product = fs::path(KORV_SOURCE_DIR) / "korvm/res";
    for (const char* f : {"mavren.dd", "mavren.dat"}) fs::copy_file(product / "dcl" / f, dir / "dcl" / f);
    // Slides "a" to "d" get colours 1 to 4, so the colour of a drawn line tells which slide it
    // came from.
    int colour = 1;
    for (const char* s : {"a", "b", "c", "d"})
      slide_writer::write(dir / "slb" / (std::string(s) + ".sld"),
                          slide_writer::Slide(10, 10).colour(colour++).vector(0, 0, 10, 10).end().bytes());
    kvedDialogLogClear();
    kvedDialogAnswersClear();
  }
  // The dialogs and the application are let go while their folder still exists; the files are
  // removed last.
  void TearDown() override {
    kvedDialogAnswersClear();
    mvl_dcl_unloadall();
    mvl_cfgapp_term("mvl");
    mvl_cfg_set_dir(nullptr);
    fs::remove_all(dir);
  }
  // The braces zero the whole record, so labels, callbacks, library and help are absent unless a
  // test sets them. The record keeps plain pointers, so whatever a test assigns must outlive the
  // run.
  MvlDclIconRec request(int flags, int count) {
    MvlDclIconRec r{};
    r.flags = flags;
    r.count = count;
    r.slides = kSlides;
    return r;
  }
  // The steps are queued before the call because the dialog consumes them while it runs. The
  // outcome comes back in the record itself as well as in the return value.
  int run(MvlDclIconRec& r, std::vector<KvDialogStep> steps) {
    kvedDialogAnswersQueue(std::move(steps));
    return mvl_dclicon(&r);
  }
  // Finds the first logged dialog whose name begins with "mvlic". Tests that run several menus
  // must clear the log in between, or they get an earlier one; the pointer leads into the log and
  // must not be used after it is cleared.
  const KvDialogRecord* menuRecord() {
    for (const KvDialogRecord& rec : kvedDialogLog())
      if (rec.text.rfind("mvlic", 0) == 0) return &rec;
    return nullptr;
  }
  fs::path dir;
};

// `selection` is a bit mask in which icon n has the value 1 << (n - 1), and `current` is an icon's
// number from 1. Icons 1 and 3 give 1 + 4 = 5, with `current` staying at 1 though 3 was clicked
// last. The result is 1 for accept and for a one-click pick, 2 for cancel and abort. Cancelling
// does not clear the selection, and a step on a disabled tile has no effect, so the next step is
// taken.
TEST_F(IconMenu, ClicksFollowTheMenuRules) {
  const char* const labels[] = {"one", nullptr, "three", "four"};
  struct Case {
    const char* name;
    int flags;
    bool withLabels;
    std::vector<KvDialogStep> steps;
    int result, selection, current;
  } cases[] = {
      {"single: the second click replaces the first", 0, false, {pick("im1"), pick("im2"), pick("accept")}, 1, 2, 2},
      {"single: the selected icon clicked again stays", 0, false, {pick("im1"), pick("im1"), pick("accept")}, 1, 1, 1},
      {"on/off: clicked again, none", MVL_ICON_ONOFF, false, {pick("im1"), pick("im1"), pick("accept")}, 1, 0, 0},
      {"multiple: icons 1 and 3", MVL_ICON_MULTI, false, {pick("im1"), pick("im3"), pick("accept")}, 1, 5, 1},
      {"multiple: icon 3 on and off again", MVL_ICON_MULTI, false, {pick("im3"), pick("im4"), pick("im3"), pick("accept")}, 1, 8, 4},
      {"one click closes at once", MVL_ICON_ONECLICK, false, {pick("im3")}, 1, 4, 3},
      {"one click: accept is off", MVL_ICON_ONECLICK, false, {pick("accept"), pick("cancel")}, 2, 0, 0},
      {"disabled icon cannot be picked", 0, true, {pick("im2"), pick("accept")}, 1, 0, 0},
      {"cancel", 0, false, {pick("im1"), pick("cancel")}, 2, 1, 1},
      {"abort off without its flag", 0, false, {pick("abort"), pick("im4"), pick("accept")}, 1, 8, 4},
      {"abort with its flag ends the dialogs", MVL_ICON_ABORT, false, {pick("abort")}, 2, 0, 0},
  };
  for (Case& c : cases) {
    MvlDclIconRec r = request(c.flags, 4);
    // The missing second label is what disables icon 2; the error text stands in its place.
    if (c.withLabels) {
      r.labels = labels;
      r.errorText = "n/a";
    }
    kvedDialogLogClear();
    EXPECT_EQ(run(r, c.steps), c.result) << c.name;
    EXPECT_EQ(r.selection, c.selection) << c.name;
    EXPECT_EQ(r.current, c.current) << c.name;
    const KvDialogRecord* rec = menuRecord();
    ASSERT_NE(rec, nullptr) << c.name;
    EXPECT_EQ(rec->text, std::string("mvlicon4") + (c.flags & MVL_ICON_ONECLICK ? "NOK" : "")) << c.name;
    kvedPutSym("mvldclaus", nullptr);  // the abort leaves the dialogs abandoned
  }
}

TEST_F(IconMenu, LabelsSlidesAndDisabledIcons) {
  const char* const labels[] = {"one", nullptr, "three"};
  MvlDclIconRec r = request(0, 3);
  r.labels = labels;
  r.errorText = "n/a";
  r.head = "Pick one";
  EXPECT_EQ(run(r, {pick("cancel")}), 2);
  const KvDialogRecord* rec = menuRecord();
  ASSERT_NE(rec, nullptr);
  // The first view is the dialog as it opened, before any step was taken.
  const KvDialogView& start = rec->views.front();
  auto value = [&](const std::string& key) {
    for (const auto& [k, v] : start.tiles)
      if (k == key) return v;
    // The question mark tells a tile that is not there from one whose text is empty.
    return std::string("?");
  };
  EXPECT_EQ(value("text"), "Pick one");
  EXPECT_EQ(value("text1"), "one");
  EXPECT_EQ(value("text2"), "n/a");
  EXPECT_EQ(std::count(start.disabled.begin(), start.disabled.end(), "abort"), 1);
  EXPECT_EQ(std::count(start.disabled.begin(), start.disabled.end(), "help"), 1);
  // Each icon's slide in its own colour (1 to 3), the disabled one embossed in fixed colours.
  auto drewIn = [&](const std::string& key, const std::string& colour) {
    // The blanks around key and colour keep "im1" from matching "im10" and colour 2 from matching
    // "252". The size test comes before the subtraction, which would wrap around on a text shorter
    // than the colour.
    for (const std::string& s : start.images)
      if (s.rfind("vector " + key + " ", 0) == 0 && s.size() > colour.size() &&
          s.compare(s.size() - colour.size() - 1, colour.size() + 1, " " + colour) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(drewIn("im1", "1"));
  EXPECT_TRUE(drewIn("im3", "3"));
  // Icon 2 would show slide "b" in colour 2 if it were drawn normally.
  EXPECT_FALSE(drewIn("im2", "2"));
  EXPECT_TRUE(drewIn("im2", "252"));
}

TEST_F(IconMenu, SingleImagePicksByCell) {
  // Four icons: two rows of two cells in "ima" (40 x 16 characters: 320 x 256 pixels).
  struct Case {
    const char* name;
    std::vector<KvDialogStep> steps;
    // A cell is 160 x 128 pixels. Point (200, 50) lies in the second column of the first row, icon
    // 2, mask 2; (10, 200) lies in the first column of the second row, icon 3, mask 4. x = 160 is
    // the border between the columns. Accepting without an icon still returns 1.
    int selection;
  } cases[] = {
      {"upper right", {at("ima", 200, 50), pick("accept")}, 2},
      {"lower left", {at("ima", 10, 200), pick("accept")}, 4},
      {"on a cell's edge: no icon", {at("ima", 160, 50), pick("accept")}, 0},
      {"outside every cell", {at("ima", 500, 50), pick("accept")}, 0},
  };
  for (Case& c : cases) {
    MvlDclIconRec r = request(MVL_ICON_SINGLEIMAGE, 4);
    kvedDialogLogClear();
    EXPECT_EQ(run(r, c.steps), 1) << c.name;
    EXPECT_EQ(r.selection, c.selection) << c.name;
    const KvDialogRecord* rec = menuRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->text, "mvlico2m_o");
    // The picked cell's frame is drawn pressed there (dark upper edge inside the outline).
    const std::vector<std::string>& images = rec->views.back().images;
    // The upper right cell covers x from 160 to 319, and its frame lies 2 pixels inside, from 162
    // to 317. The last view is searched, as the frame changes only after the click.
    bool pressedFrame = std::find(images.begin(), images.end(), "vector ima 162 2 317 2 250") != images.end();
    EXPECT_EQ(pressedFrame, c.selection == 2) << c.name;
  }
  // The names of the single-image dialogs.
  struct Name {
    // The name is put together from the request: "m" up to 16 icons and "b" for 17, then "plus"
    // for the additional button, "_o" when abort is not offered, and "NOK" for one click. Without
    // the single image the count itself is in the name.
    int flags, count;
    const char* dialog;
  } names[] = {
      {MVL_ICON_SINGLEIMAGE | MVL_ICON_ABORT, 16, "mvlico2m"},
      {MVL_ICON_SINGLEIMAGE | MVL_ICON_ABORT | MVL_ICON_ADDITIONAL, 17, "mvlico2bplus"},
      {MVL_ICON_SINGLEIMAGE | MVL_ICON_ADDITIONAL | MVL_ICON_ONECLICK, 3, "mvlico2mplus_oNOK"},
      {0, 25, "mvlicon25"},
  };
  for (const Name& n : names) {
    MvlDclIconRec r = request(n.flags, n.count);
    const char* const many[25] = {"a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a",
                                  "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a"};
    r.slides = many;
    kvedDialogLogClear();
    EXPECT_EQ(run(r, {pick("cancel")}), 2) << n.dialog;
    const KvDialogRecord* rec = menuRecord();
    ASSERT_NE(rec, nullptr) << n.dialog;
    EXPECT_EQ(rec->text, n.dialog);
  }
}

// The counter is global because the callback is handed nothing but the record.
int g_additionalCalls = 0;
int onAdditional(MvlDclIconRec*) { return ++g_additionalCalls; }
// A nonzero answer lets the dialog close, so accept is refused until icon 2 is the current one.
int refuseFirst(MvlDclIconRec* r) { return r->current == 2; }

TEST_F(IconMenu, AdditionalButtonAndAcceptCallback) {
  MvlDclIconRec r = request(MVL_ICON_SINGLEIMAGE | MVL_ICON_ADDITIONAL, 2);
  EXPECT_EQ(run(r, {pick("additional")}), 2);  // without a callback it closes
  // The record is made anew because the run before wrote its results into it.
  r = request(MVL_ICON_SINGLEIMAGE | MVL_ICON_ADDITIONAL, 2);
  r.additional = onAdditional;
  g_additionalCalls = 0;
  // The second press and the cancel can only be taken if the dialog stayed open after each
  // callback.
  EXPECT_EQ(run(r, {pick("additional"), pick("additional"), pick("cancel")}), 2);
  EXPECT_EQ(g_additionalCalls, 2);
  // The accept callback keeps the dialog open until it agrees.
  r = request(0, 2);
  r.accept = refuseFirst;
  EXPECT_EQ(run(r, {pick("im1"), pick("accept"), pick("im2"), pick("accept")}), 1);
  EXPECT_EQ(r.current, 2);
}

TEST_F(IconMenu, HelpReferenceSplitAtTheColon) {
  kvedDialogLogClear();
  mvlIconMenuHelp("other.chm:Drawing");
  mvlIconMenuHelp("JustATopic");
  mvlIconMenuHelp("file.chm:");  // nothing after the colon: the whole reference is the topic
  // A reference of 128 characters and a null one are refused with 0 and open nothing, which is why
  // three entries are expected from five calls.
  EXPECT_EQ(mvlIconMenuHelp(std::string(128, 'h').c_str()), 0);
  EXPECT_EQ(mvlIconMenuHelp(nullptr), 0);
  std::vector<std::pair<std::string, std::string>> opened;
  // The record's text is the help file and its first tile the topic.
  for (const KvDialogRecord& rec : kvedDialogLog())
    if (rec.kind == "HELP" && !rec.tiles.empty()) opened.emplace_back(rec.text, rec.tiles[0].second);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], (std::pair<std::string, std::string>{"other.chm", "Drawing"}));
  EXPECT_EQ(opened[1].second, "JustATopic");
  EXPECT_EQ(opened[2].second, "file.chm:");
}

// The count must lie between 1 and 25: 25 runs in the test of the names, while 26 and 0 are
// refused here. Overlong library and help texts are refused too, with a count that would otherwise
// do.
TEST_F(IconMenu, RefusedRequests) {
  std::string longLib(600, 'x');
  std::string longHelp(128, 'h');
  MvlDclIconRec tooMany = request(0, 26), none = request(0, 0), lib = request(0, 2), help = request(0, 2);
  lib.library = longLib.c_str();
  help.help = longHelp.c_str();
  for (MvlDclIconRec* r : {&tooMany, &none, &lib, &help}) EXPECT_EQ(mvl_dclicon(r), 0);
  EXPECT_EQ(mvl_dclicon(nullptr), 0);
  // The empty log shows that the refusal comes before any dialog is opened; SetUp cleared it.
  EXPECT_TRUE(kvedDialogLog().empty());
}

}  // namespace
