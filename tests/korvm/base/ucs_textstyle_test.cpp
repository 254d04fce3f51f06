// The save stack's UCS and text style items across spaces and viewports, and the refusal of
// commands while a reference is edited in place. The sibling utility module is loaded as the
// host loads it, so that the items learn the space from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/ed/refedit_resources.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/refedit_strings.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/save_stack_script.h"
#include "tests/support/host_vars.h"
#include "tests/support/module_fixture.h"
#include "tests/support/viewports.h"

namespace {

using namespace korvtest;

// A script symbol's value: a text, a point as "x,y,z", or "?".
std::string symbol(const char* name) {
  // The chain owner receives the list from kvedGetSym and releases it on return. An unset symbol
  // and a value of another type both give "?".
  KvRbChain v;
  if (kvedGetSym(name, v.out()) != RTNORM || !v) return "?";
  std::string r = "?";
  if (v->restype == RTSTR) r = v->resval.str;
  else if (v->restype == RT3DPOINT)
    r = std::to_string(int(v->resval.point[0])) + "," + std::to_string(int(v->resval.point[1])) + "," +
        std::to_string(int(v->resval.point[2]));
  // Coordinates were cut to integers, so 0.9999 would read as 0. The tests therefore publish UCSs
  // with whole-number origins and axes.
  return r;
}

// A UCS with the world's axes, moved to the given origin.
KvGeMatrix3d ucsAt(double x, double y = 0, double z = 0) {
  return KvGeMatrix3d().setCoordSystem({x, y, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}
// A UCS turned a quarter about Z: its X axis is world Y and its Y axis is world -X. Unlike ucsAt,
// it shows whether the axes were restored along with the origin.
KvGeMatrix3d turnedUcsAt(double x) {
  return KvGeMatrix3d().setCoordSystem({x, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
}

// Asked anew at each call, so it follows the working database instead of keeping a pointer from an
// earlier test.
KvDbDatabase* db() { return kvdbWorkingDatabase(); }

// Saves the current UCS under a name through the host's own command, so that UCSNAME and the UCS
// table are filled as in normal work. RTNORM means that the command was accepted.
int ucsSave(const char* name) {
  return kvedCommand(RTSTR, "_.UCS", RTSTR, "_S", RTSTR, name, RTNONE);
}

// Group 10 of the table record holds the origin. Without a record the loop does not run and (-1,
// -1, -1) comes back, a point that none of the tests expects.
KvGePoint3d recordOrigin(const char* table, const char* name) {
  KvRbChain rec(kvdbTblSearch(table, name, 0));
  KvGePoint3d o(-1, -1, -1);
  for (const resbuf* rb = rec.get(); rb; rb = rb->next)
    if (rb->restype == 10) o = KvGePoint3d(rb->resval.point);
  return o;
}

// Once added, the record belongs to the database, so it is closed and not deleted. The returned id
// outlives both closes.
KvDbObjectId addBlock(const char* name) {
  KvDbBlockTable* table = nullptr;
  EXPECT_EQ(kvdbOpenObject(table, db()->blockTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbBlockTableRecord;
  rec->setName(name);
  KvDbObjectId id;
  EXPECT_EQ(table->add(id, rec), Kv::eOk);
  rec->close();
  table->close();
  return id;
}

// Runs work inside a host command (CMDACTIVE bit 1, CMDNAMES "RUNINCMD").
std::function<void()> g_inCommand;
// The command table takes a plain function, which cannot carry captured variables; the work
// therefore reaches it through g_inCommand.
void runInCommandEntry() {
  if (g_inCommand) g_inCommand();
}

// Registers RUNINCMD for each test on top of the base fixture, which supplies the drawing and the
// loaded modules. Tests call the save items either directly or through inCommand, where a host
// command is active.
class UcsStyleTest : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    ASSERT_TRUE(kvedRegCmds()->addCommand("UCSSTYLETEST", "RUNINCMD", "RUNINCMD", KV_CMD_MODAL, &runInCommandEntry));
  }
  // The command goes before the base fixture is torn down, and the stored work is dropped because
  // it may refer to a finished test's local variables.
  void TearDown() override {
    kvedRegCmds()->removeGroup("UCSSTYLETEST");
    g_inCommand = nullptr;
    ModuleComponentsTest::TearDown();
  }
  // kvedCommand runs the command to its end before returning, so work may capture the caller's
  // locals by reference. The result is the command's status, not that of the work; tests bring
  // their own results out through captured variables preset to -1, which also shows that the work
  // ran.
  int inCommand(std::function<void()> work) {
    g_inCommand = std::move(work);
    int st = kvedCommand(RTSTR, "RUNINCMD", RTNONE);
    g_inCommand = nullptr;
    return st;
  }
  KvHostOutputCapture output;
};

}  // namespace

TEST_F(UcsStyleTest, SiblingAnswersAndSwitchesTheSpace) {
  // Code 0 asks for the space without switching. The other calls answer the space in force
  // afterwards, so a switch that cannot be made shows up as the old code.
  EXPECT_EQ(knvutil_pmspace(0), 1);
  ASSERT_NE(mvlDynLinkDescriptor("knvutil_pmspace"), nullptr);
  EXPECT_NE(mvlDynLinkDescriptor("knvutil_pmspace")->address, nullptr);  // found through the loader
  EXPECT_EQ(knvutil_pmspace(2), 2);
  EXPECT_EQ(shortVar("TILEMODE"), 0);
  EXPECT_EQ(shortVar("CVPORT"), 1);
  EXPECT_EQ(knvutil_pmspace(3), 2);  // no viewport to work through
  addLayoutViewport(2, {5, 5, 0}, 4, 3, true, false);
  EXPECT_EQ(knvutil_pmspace(3), 3);
  EXPECT_EQ(shortVar("CVPORT"), 2);
  EXPECT_EQ(knvutil_pmspace(0), 3);
  EXPECT_EQ(knvutil_pmspace(1), 1);
  EXPECT_EQ(shortVar("TILEMODE"), 1);
  // An unknown code answers 0, which is none of the three spaces.
  EXPECT_EQ(knvutil_pmspace(7), 0);
}

TEST_F(UcsStyleTest, OutermostLevelPublishesTheCurrentSpacesUcs) {
  ASSERT_EQ(kvedSetCurrentUCS(turnedUcsAt(1)), Kv::eOk);
  ASSERT_EQ(ucsSave("FRONT"), RTNORM);
  // The first level on the stack writes the UCS name, origin and axes to script symbols. The
  // turned UCS gives each symbol a different value, so a mix-up of origin and axes would show.
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(symbol("mvlucna"), "FRONT");
  EXPECT_EQ(symbol("mvluco"), "1,0,0");
  EXPECT_EQ(symbol("mvlucx"), "0,1,0");
  EXPECT_EQ(symbol("mvlucy"), "-1,0,0");
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(5)), Kv::eOk);
  ASSERT_EQ(mvl_save(0), 1);  // an inner level publishes nothing
  EXPECT_EQ(symbol("mvluco"), "1,0,0");
  // One call after two mvl_save calls, and the UCS of the outermost level is expected: origin
  // 1,0,0 with its name, not the 5,0,0 that was current at the inner save.
  ASSERT_EQ(mvl_unsave(0), 1);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({1, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");

  // Capturing with 0x100 publishes nothing; in paper space the item holds paper space's UCS.
  kvedPutSym("mvluco", nullptr);
  MvlSaveUcsImpl quiet(true);
  ASSERT_EQ(quiet.capture(0x100), kMvlSaveOk);
  // The symbol was emptied just before, so a point here could only come from this capture.
  EXPECT_EQ(symbol("mvluco"), "?");
  setShortVar("TILEMODE", 0);
  // Paper space has a UCS of its own. The 7 on the Y axis sets it apart from the model space
  // origins used above, which lie on X.
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(0, 7)), Kv::eOk);
  MvlSaveUcsImpl paper;
  ASSERT_EQ(paper.save(0), kMvlSaveOk);
  EXPECT_TRUE(paper.inPaperSpace());
  EXPECT_FALSE(paper.tileMode());
  EXPECT_DOUBLE_EQ(paper.origin()[1], 7);
  EXPECT_STREQ(paper.ucsName(), "");
  EXPECT_EQ(paper.viewportCount(), 0);
}

TEST_F(UcsStyleTest, TiledViewportsGetTheirUcsBack) {
  KvDbObjectId left, right;
  {
    // The new drawing's single tiled viewport is narrowed to the left half, so that the one added
    // next can take the right half without overlapping it.
    KvDbViewportTable* table = nullptr;
    ASSERT_EQ(kvdbOpenObject(table, db()->viewportTableId(), KvDb::kForRead), Kv::eOk);
    table->getAt("*Active", left);
    table->close();
    KvDbViewportTableRecord* rec = nullptr;
    ASSERT_EQ(kvdbOpenObject(rec, left, KvDb::kForWrite), Kv::eOk);
    rec->setUpperRightCorner({0.5, 1});
    rec->close();
  }
  right = addTiledViewport({0.5, 0}, {1, 1}, true);
  // Viewport 3 gets the named UCS at 3 and viewport 2 an unnamed, turned one at 2. Viewport 2 is
  // current when the item is saved, so the item's own values and its entry for viewport 3 differ
  // in origin, axes and name.
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(3)), Kv::eOk);
  ASSERT_EQ(ucsSave("SIDE"), RTNORM);
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(turnedUcsAt(2)), Kv::eOk);

  MvlSaveUcsImpl item;
  ASSERT_EQ(item.save(0), kMvlSaveOk);
  ASSERT_EQ(item.viewportCount(), 2);
  EXPECT_EQ(item.viewportAt(0)->viewportNumber(), 2);
  EXPECT_EQ(item.viewportAt(1)->viewportNumber(), 3);
  EXPECT_TRUE(item.viewportAt(1)->savedWithViewport());
  EXPECT_DOUBLE_EQ(item.viewportAt(1)->origin()[0], 3);
  // The viewport's named UCS is the entry's; the item keeps the current viewport's (unnamed).
  EXPECT_STREQ(item.viewportAt(1)->ucsName(), "SIDE");
  EXPECT_FALSE(item.viewportAt(1)->ucsRecord().isNull());
  EXPECT_STREQ(item.ucsName(), "");
  EXPECT_FALSE(item.isChanged());

  // The command changes both viewports' UCSs and ends in the other viewport.
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(20)), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(30)), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);
  EXPECT_TRUE(item.isChanged());
  // The restore has to reach viewport 3 as well as the current one. The checks below read the
  // viewport records, the UCS table and the current variables separately, since each could be
  // right while another is wrong.
  EXPECT_EQ(item.restore(0), kMvlSaveOk);
  EXPECT_TRUE(viewportUcsOrigin(right).isEqualTo({3, 0, 0}));
  EXPECT_TRUE(viewportUcsOrigin(left).isEqualTo({2, 0, 0}));
  EXPECT_TRUE(recordOrigin("UCS", "SIDE").isEqualTo({3, 0, 0}));
  // Work on the other viewport must not leave it current.
  EXPECT_EQ(shortVar("CVPORT"), 2);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({2, 0, 0}));
  EXPECT_TRUE(pointVar("UCSXDIR").isEqualTo({0, 1, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "");
  EXPECT_FALSE(item.isChanged());
  // UCSNAME speaks for the current viewport alone, so the name in viewport 3 can be seen only
  // after switching to it.
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  EXPECT_EQ(textVar("UCSNAME"), "SIDE");
}

TEST_F(UcsStyleTest, LayoutViewportsGetTheirUcsBack) {
  // Viewports 2 and 3 keep a UCS of their own; viewport 4 does not and follows the current one.
  KvDbObjectId two = addLayoutViewport(2, {5, 5, 0}, 4, 3, true, true);
  KvDbObjectId three = addLayoutViewport(3, {15, 5, 0}, 4, 3, true, true);
  KvDbObjectId four = addLayoutViewport(4, {25, 5, 0}, 4, 3, true, false);
  setShortVar("TILEMODE", 0);
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(3)), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(2)), Kv::eOk);
  // Making a layout viewport current with TILEMODE 0 leads into model space through that viewport,
  // the state this test needs.
  ASSERT_EQ(knvutil_pmspace(0), 3);

  MvlSaveUcsImpl item;
  ASSERT_EQ(item.save(0), kMvlSaveOk);
  ASSERT_EQ(item.viewportCount(), 3);
  EXPECT_FALSE(item.viewportAt(2)->savedWithViewport());  // it holds the current UCS
  // Viewport 4 reports origin 2 because that was the current UCS at the time of saving.
  EXPECT_DOUBLE_EQ(item.viewportAt(2)->origin()[0], 2);

  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(33)), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(4), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(22)), Kv::eOk);
  // Viewports 2 and 3 go back from 22 and 33 to 2 and 3. Viewport 4 must stay at the world origin:
  // the 2 recorded for it was borrowed from the current UCS and is not written into its record.
  EXPECT_EQ(item.restore(0), kMvlSaveOk);
  EXPECT_TRUE(viewportUcsOrigin(two).isEqualTo({2, 0, 0}));
  EXPECT_TRUE(viewportUcsOrigin(three).isEqualTo({3, 0, 0}));
  EXPECT_TRUE(viewportUcsOrigin(four).isEqualTo(KvGePoint3d::kOrigin));
  EXPECT_EQ(shortVar("CVPORT"), 2);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({2, 0, 0}));
}

TEST_F(UcsStyleTest, NamedUcsIsSavedAgainUnderItsName) {
  setShortVar("EXPERT", 1);
  ASSERT_EQ(kvedSetCurrentUCS(turnedUcsAt(4)), Kv::eOk);
  ASSERT_EQ(ucsSave("FRONT"), RTNORM);
  ASSERT_EQ(mvl_save(0), 1);
  // The command saves another UCS under the same name and leaves a third one current.
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(8)), Kv::eOk);
  ASSERT_EQ(ucsSave("FRONT"), RTNORM);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(9)), Kv::eOk);
  // The origin under the name FRONT went from 4 to 8, and an unnamed UCS at 9 is current. Closing
  // the level must bring back 4 both as the current UCS and in the table record, because restoring
  // the current values alone would leave FRONT at 8.
  ASSERT_EQ(mvl_unsave(0), 1);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({4, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");
  EXPECT_TRUE(recordOrigin("UCS", "FRONT").isEqualTo({4, 0, 0}));
  EXPECT_EQ(shortVar("EXPERT"), 1);  // what the UCS item did to EXPERT is set back
}

// The UCS goes from origin 1 at saving to 5 before the restore, and 5 must remain. The rows with a
// flag stay in one space, so the flag alone explains the result; the rows with flag 0 change the
// space, so there the switch does.
TEST_F(UcsStyleTest, NoRestoreWhenAskedOrAfterASwitch) {
  addLayoutViewport(2, {5, 5, 0}, 4, 3, true, false);
  // Space codes: 1 tiled model space, 2 paper space, 3 model space through a layout viewport.
  struct Case {
    const char* what;
    int flags, spaceBefore, spaceDuring;
  } cases[] = {
      {"0x004", 0x004, 1, 1},
      {"0x200", 0x200, 3, 3},
      {"TILEMODE changed", 0, 3, 1},
      {"paper space entered", 0, 3, 2},
      {"paper space left", 0, 2, 3},
  };
  for (const Case& c : cases) {
    // The answer is compared with the requested code because a refused switch would leave the old
    // space and make the row test something else.
    ASSERT_EQ(knvutil_pmspace(c.spaceBefore), c.spaceBefore);
    ASSERT_EQ(kvedSetCurrentUCS(ucsAt(1)), Kv::eOk);
    MvlSaveUcsImpl item;
    ASSERT_EQ(item.save(0), kMvlSaveOk) << c.what;
    ASSERT_EQ(knvutil_pmspace(c.spaceDuring), c.spaceDuring);
    ASSERT_EQ(kvedSetCurrentUCS(ucsAt(5)), Kv::eOk);
    // Skipping the restore counts as success, so the status cannot tell a caller whether the UCS
    // was put back.
    EXPECT_EQ(item.restore(c.flags), kMvlSaveOk) << c.what;
    EXPECT_TRUE(pointVar("UCSORG").isEqualTo({5, 0, 0})) << c.what;
  }
}

// The history holds the world, "A" at 4, then 5 and 6. From 6, two steps back reach "A", which
// brings its name along; setting the values directly would lose the name.
TEST_F(UcsStyleTest, RunningCommandStepsBackThroughTheHistory) {
  setShortVar("UCSICON", 1);
  setShortVar("GRIDMODE", 1);
  ASSERT_EQ(kvedSetCurrentUCS(turnedUcsAt(4)), Kv::eOk);
  ASSERT_EQ(ucsSave("A"), RTNORM);
  MvlSaveUcsImpl named;
  ASSERT_EQ(named.save(0), kMvlSaveOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(5)), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentUCS(ucsAt(6)), Kv::eOk);
  int status = -1, iconDuring = -1;
  ASSERT_EQ(inCommand([&] {
              // Captured by reference: both values are written inside the command and checked
              // after it has ended.
              status = named.restore(0);
              iconDuring = shortVar("UCSICON");
            }),
            RTNORM);
  EXPECT_EQ(status, kMvlSaveOk);
  EXPECT_EQ(iconDuring, 1);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({4, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "A");  // found in the history, name and all
  EXPECT_EQ(shortVar("UCSICON"), 1);
  EXPECT_EQ(shortVar("GRIDMODE"), 1);
  EXPECT_EQ(kvedRestorePreviousUCS(), Kv::eOk);  // the world, from before "A"
  // Nothing is left before the world. Steps back must use up history entries, not add new ones, or
  // this call would find one.
  EXPECT_EQ(kvedRestorePreviousUCS(), Kv::eNotApplicable);

  // A named UCS the history no longer holds is set from its values; an unnamed one directly.
  MvlSaveUcsImpl lost;
  double o[3] = {7, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // Filled by hand instead of captured. The table still has an "A" at origin 4, so the expected 7
  // shows that the item's own values are used and not the record of that name. The name is not
  // made current with them.
  lost.set(o, x, y, "A");
  ASSERT_EQ(inCommand([&] { status = lost.apply(0); }), RTNORM);
  EXPECT_EQ(status, kMvlSaveOk);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({7, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "");
  MvlSaveUcsImpl plain;
  plain.setFromMatrix(turnedUcsAt(9), "");
  ASSERT_EQ(inCommand([&] { status = plain.apply(0); }), RTNORM);
  EXPECT_EQ(status, kMvlSaveOk);
  EXPECT_TRUE(pointVar("UCSXDIR").isEqualTo({0, 1, 0}));
  // An item that was neither captured nor filled is refused with its own status instead of setting
  // zero axes.
  EXPECT_EQ(MvlSaveUcsImpl().apply(0), kMvlSaveUcsNotCaptured);
}

namespace {
// The fields of a text style in the order of the brace lists below; styleText prints them in the
// same order.
struct StyleValues {
  const char* face;
  bool bold, italic;
  int charset, pitch;
  const char* bigFont;
  const char* file;
  uint8_t flagBits;
  bool shape, vertical;
  double oblique, prior, size, width;
};

// ASSERT needs a function that returns void. A failure ends this function but not the calling
// test, which goes on with the style as far as it was set.
void setStyle(KvDbObjectId id, const StyleValues& v) {
  KvDbTextStyleTableRecord* rec = nullptr;
  ASSERT_EQ(kvdbOpenObject(rec, id, KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(rec->setFont(v.face, v.bold, v.italic, v.charset, v.pitch), Kv::eOk);
  rec->setBigFontFileName(v.bigFont);
  rec->setFileName(v.file);
  rec->setFlagBits(v.flagBits);
  rec->setIsShapeFile(v.shape);
  rec->setIsVertical(v.vertical);
  rec->setObliquingAngle(v.oblique);
  rec->setPriorSize(v.prior);
  rec->setTextSize(v.size);
  rec->setXScale(v.width);
  rec->close();
}

// Puts the style into one line, so that a single comparison covers the listed fields. Flags print
// as 0 or 1, %g turns 2.0 into "2", and an empty big font name leaves two blanks in a row.
std::string styleText(KvDbObjectId id) {
  KvDbTextStyleTableRecord* rec = nullptr;
  if (kvdbOpenObject(rec, id, KvDb::kForRead) != Kv::eOk) return "?";
  std::string face;
  bool bold, italic;
  int charset, pitch;
  rec->font(face, bold, italic, charset, pitch);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s %d %d %d %d %s %s %d %d %d %g %g %g %g", face.c_str(), bold, italic, charset, pitch,
                rec->bigFontFileName(), rec->fileName(), rec->flagBits(), rec->isShapeFile(), rec->isVertical(),
                rec->obliquingAngle(), rec->priorSize(), rec->textSize(), rec->xScale());
  rec->close();
  return buf;
}
}  // namespace

TEST_F(UcsStyleTest, TextStyleFieldsRoundTrip) {
  // a and b differ in every field, so a field that is left out of the restore shows in the text.
  const StyleValues a = {"Arial", true, true, 0, 34, "big.shx", "arial.ttf", 2, false, true, 0.1, 3.5, 2.0, 0.9};
  const StyleValues b = {"Courier", false, false, 161, 49, "", "cour.ttf", 4, true, false, 0.0, 1.0, 0.0, 1.2};
  KvDbObjectId standard = db()->textstyle();
  setStyle(standard, a);
  MvlSaveTextStyleImpl item;
  // Before a save there is nothing to write back, and the style must not be overwritten with empty
  // values.
  EXPECT_EQ(item.restore(0), kMvlSaveStyleNotCaptured);
  ASSERT_EQ(item.save(0), kMvlSaveOk);
  EXPECT_STREQ(item.name(), "TEXTSTYLE");
  EXPECT_STREQ(item.styleName(), "Standard");
  EXPECT_STREQ(item.typeface(), "Arial");
  EXPECT_TRUE(item.bold());
  EXPECT_TRUE(item.italic());
  EXPECT_EQ(item.charset(), 0);
  EXPECT_EQ(item.pitchAndFamily(), 34);
  EXPECT_STREQ(item.bigFontFileName(), "big.shx");
  EXPECT_STREQ(item.fileName(), "arial.ttf");
  EXPECT_EQ(item.flagBits(), 2);
  EXPECT_FALSE(item.isShapeFile());
  EXPECT_TRUE(item.isVertical());
  EXPECT_DOUBLE_EQ(item.obliquingAngle(), 0.1);
  EXPECT_DOUBLE_EQ(item.priorSize(), 3.5);
  EXPECT_DOUBLE_EQ(item.textSize(), 2.0);
  EXPECT_DOUBLE_EQ(item.xScale(), 0.9);
  EXPECT_FALSE(item.isChanged());
  const std::string before = styleText(standard);

  setStyle(standard, b);
  EXPECT_TRUE(item.isChanged());
  EXPECT_EQ(item.restore(0x010), kMvlSaveOk);
  EXPECT_EQ(item.restore(0x200), kMvlSaveOk);
  // Both flagged restores above report success but leave the style as b; this is checked before
  // the plain restore changes it.
  EXPECT_EQ(styleText(standard).rfind("Courier 0 0 161 49  cour.ttf 4 1 0 0 1 0 1.2", 0), 0u);
  EXPECT_EQ(item.restore(0), kMvlSaveOk);
  // Everything but the font description comes back; that one is compared, not written.
  EXPECT_EQ(styleText(standard), "Courier 0 0 161 49 big.shx arial.ttf 2 0 1 0.1 3.5 2 0.9");
  // The typeface, bold, italic, charset and pitch are still those of b, so the item counts as
  // changed even after a successful restore.
  EXPECT_TRUE(item.isChanged());
  setStyle(standard, a);
  EXPECT_EQ(styleText(standard), before);
  EXPECT_FALSE(item.isChanged());
}

TEST_F(UcsStyleTest, TextStyleComesBackCurrentUnlessDeleted) {
  KvDbTextStyleTable* table = nullptr;
  ASSERT_EQ(kvdbOpenObject(table, db()->textStyleTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbTextStyleTableRecord;
  rec->setName("NOTES");
  rec->setTextSize(3.0);
  KvDbObjectId notes;
  ASSERT_EQ(table->add(notes, rec), Kv::eOk);
  // The record and its table are closed before the new style is made current by its id.
  rec->close();
  table->close();
  ASSERT_EQ(db()->setTextstyle(notes), Kv::eOk);

  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_st(), 1);
  ASSERT_EQ(db()->setTextstyle(db()->textStyleStandard()), Kv::eOk);
  ASSERT_EQ(mvl_unsave(0), 1);
  // The style was switched to Standard while the level was open; closing the level makes NOTES
  // current again.
  EXPECT_EQ(textVar("TEXTSTYLE"), "NOTES");

  // A style deleted during the command stays deleted, and closing reports success.
  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_st(), 1);
  ASSERT_EQ(db()->setTextstyle(db()->textStyleStandard()), Kv::eOk);
  KvDbTextStyleTableRecord* gone = nullptr;
  ASSERT_EQ(kvdbOpenObject(gone, notes, KvDb::kForWrite), Kv::eOk);
  // Standard was made current first, so the erased style is not the one in use.
  ASSERT_EQ(gone->erase(), Kv::eOk);
  gone->close();
  EXPECT_EQ(mvl_unsave(0), 1);
  // The restore must neither create the style again nor make its erased record current, so
  // Standard remains.
  EXPECT_EQ(kvdbTblSearch("STYLE", "NOTES", 0), nullptr);
  EXPECT_EQ(textVar("TEXTSTYLE"), "Standard");
}

// Flag 0x800 asks mvl_save to refuse during in-place editing. A refusal returns 0 and leaves no
// level on the stack, so it must not be matched by an mvl_unsave.
TEST_F(UcsStyleTest, ReferenceEditingRefusesUnlessModelSpaceIsEditedInItself) {
  KvApLongTransactionManager* lt = kvapLongTransactionManager();
  KvDbObjectId door = addBlock("DOOR"), ms = db()->modelSpaceId();
  ASSERT_NE(lt->beginLongTransaction(doc, "DOOR", door, ms), nullptr);
  EXPECT_EQ(mvl_save(0x800), 0);
  EXPECT_EQ(mvl_savegetstack()->count(), 0);
  EXPECT_EQ(mvl_save(0), 1);  // only commands that ask are refused
  EXPECT_EQ(mvl_unsave(0), 1);
  // Earlier output is dropped, so the message found below comes from the refusal inside the
  // command. The message names the active command, here RUNINCMD.
  output.clear();
  int inside = -1;
  ASSERT_EQ(inCommand([&] { inside = mvl_save(0x800); }), RTNORM);
  EXPECT_EQ(inside, 0);
  EXPECT_NE(output.text().find("** RUNINCMD is not allowed while a reference is being edited in place **"),
            std::string::npos)
      << output.text();
  // The first transaction ends here because the table below begins its own.
  ASSERT_TRUE(lt->endLongTransaction(doc));

  struct Case {
    KvDbObjectId origin, destination;
    int opened;
  } cases[] = {{ms, ms, 1}, {door, door, 0}, {ms, door, 0}};
  // The save is allowed only where model space is both origin and destination. The block as
  // origin, as destination or as both leads to a refusal.
  for (const Case& c : cases) {
    ASSERT_NE(lt->beginLongTransaction(doc, "DOOR", c.origin, c.destination), nullptr);
    EXPECT_EQ(mvl_save(0x800), c.opened);
    // Closed only when a level was opened; otherwise the stack would be out of step for the next
    // row.
    if (c.opened) {
      EXPECT_EQ(mvl_unsave(0), 1);
    }
    ASSERT_TRUE(lt->endLongTransaction(doc));
  }
  EXPECT_EQ(mvl_save(0x800), 1);  // no reference edited
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(UcsStyleTest, RefEditTextsLoadTheModuleFirst) {
  // The preset text shows that the call replaces what was there. A number without a text empties
  // it, so the message from the call before does not linger.
  MvString text("stale");
  mvl_refedit_loadstr(text, 13);
  EXPECT_EQ(kvedRefEditModuleLoaded(), 1);
  EXPECT_NE(text.find("is not allowed while a reference is being edited in place"), MvString::npos);
  mvl_refedit_loadstr(text, 999);
  EXPECT_TRUE(text.isEmpty());
}
