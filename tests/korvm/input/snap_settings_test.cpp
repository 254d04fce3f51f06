// Snap settings: the record and its application, the service's restoreSnapSettings by the
// configuration key and mode, and the save-stack handler over a stack of three levels.
#include "korvm/input/snap_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_stack.h"
#include "korvm/input/prompts.h"
#include "korvm/input/snap_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

// Uses EXPECT because an ASSERT needs a void function. If the read fails, the test goes on with
// the 0 of the zeroed buffer.
int shortVar(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  return rb.resval.i16;
}

// A failed ASSERT leaves only this helper, so the calling test still runs on with the old value.
// The restype must be set before the call, as it tells the host which member of resval to read.
void setShort(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
}

class SnapSettings : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    // The three snaps must be registered with the host before activate() or deactivate() can work
    // on them, so the start comes before any test body.
    mvl_disp_get()->sendSysStarted("mvl");
    svc = zorSnapService();
    ASSERT_NE(svc, nullptr);
  }
  // Tests may end with save levels still open, on purpose or after a failed ASSERT. They are
  // unwound first, while the custom snaps are still registered, because the system end stores the
  // state of the snaps and removes them.
  void TearDown() override {
    while (mvl_savegetstack() && mvl_savegetstack()->count() > 0) mvl_unsave(0);
    mvl_disp_get()->sendSysEnded("mvl");
    ConfiguredModuleTest::TearDown();
  }
  static void setKey(int16_t v) { ASSERT_EQ(mvl_cfgset(nullptr, "MVL@OSWIZ@OSMODEDEF", &v), 1); }
  // "rad tan sym" as 0/1.
  static std::string snaps() {
    // One character a mode: the sum of three to_string texts is a copy in which GCC 12 at -O3
    // sees an impossible size (a false -Wstringop-overflow).
    std::string out;
    for (bool on : {KvNvArcRadMode::instance()->isActive(), KvNvArcTanMode::instance()->isActive(),
                    KvNvSymMode::instance()->isActive()})
      out += on ? '1' : '0';
    return out;
  }
  // Takes the same order as snaps(), so a text read there can be set here. The text needs at least
  // three characters, and anything but '1' switches the snap off. The returned statuses are
  // ignored, since a snap may already be in the wanted state.
  static void setSnaps(const char* bits) {
    KvNvCustomSnapService* s[] = {KvNvArcRadMode::instance(), KvNvArcTanMode::instance(), KvNvSymMode::instance()};
    for (int i = 0; i < 3; ++i) bits[i] == '1' ? s[i]->activate() : s[i]->deactivate();
  }
  KvNvSSSHandlerSrv* svc = nullptr;
};

// In the record 1 means on, 0 off and -1 not given. Added to "011", the fields 1, -1, 0 give
// "110": the arc tangent stays as it was. Fully applied, -1 counts as off, so 1, -1, -1 gives
// "100". An added OSMODE is joined to the 32 of the outermost level, not to the current 3: 32 | 5
// = 37, and for the argument -1, 32 | 1 = 33.
TEST_F(SnapSettings, RestoreByTheKeyAndTheMode) {
  struct Case {
    const char* what;
    int16_t key;
    int32_t osmode, mode, allOff;
    int16_t rad, tan, sym;  // the record's fields
    bool noRecord;
    int wantOsmode;      // the user's OSMODE at the outermost level is 32, the current one 3
    const char* wantSnaps;  // before: "011"
  } cases[] = {
      {"added to the user's own", 1, 5, 0, 0, 1, -1, 0, false, 37, "110"},
      {"taken as it is, fully applied", 1, 5, 1, 0, 1, -1, -1, false, 5, "100"},
      {"mode -1, positive: fully applied", 1, 9, -1, 0, -1, 1, -1, false, 9, "010"},
      {"mode -1, negative: added, only what the record says", 1, -1, -1, 0, 1, -1, -1, false, 33, "111"},
      {"0x8000 keeps OSMODE", 1, 0x8000, -1, 0, -1, -1, -1, false, 3, "000"},
      {"another mode keeps osmode, only what the record says", 1, 7, 5, 0, -1, 0, -1, false, 7, "001"},
      {"everything off by the argument", 1, 5, 1, 1, 1, 1, 1, false, 0, "000"},
      {"everything off by the key", 3, 5, 1, 0, 1, 1, 1, false, 0, "000"},
      {"other key: nothing", 2, 5, 1, 0, 1, 1, 1, false, 3, "011"},
      {"other key, all off", 2, 5, 1, 1, 1, 1, 1, false, 0, "000"},
      {"no record: nothing of it changes", 1, 5, 1, 0, 0, 0, 0, true, 5, "011"},
  };
  // Set before the level is opened, so that 32 is the user's value beneath it and the 3 set in the
  // loop is only the current one.
  setShort("OSMODE", 32);
  ASSERT_EQ(mvl_save(0), 1);
  for (const Case& c : cases) {
    // Each case starts again from the same key, OSMODE and snaps, because the call before it may
    // have changed them, and the rows that expect 3 or "011" check that nothing was touched.
    setKey(c.key);
    setShort("OSMODE", 3);
    setSnaps("011");
    kvnv_snapwizardex_par rec;
    rec.ArcRadSnap = c.rad;
    rec.ArcTanSnap = c.tan;
    rec.SymSnap = c.sym;
    svc->restoreSnapSettings(c.osmode, c.mode, c.allOff, c.noRecord ? nullptr : &rec);
    EXPECT_EQ(shortVar("OSMODE"), c.wantOsmode) << c.what;
    EXPECT_EQ(snaps(), c.wantSnaps) << c.what;
  }
}

TEST_F(SnapSettings, RecordFieldsReachTheVariables) {
  setKey(1);
  // All the bits are set beforehand to show which ones the record may replace. Of AUTOSNAP only
  // 0x18 is taken from it: 63 becomes 39 | 8 = 47. Of POLARMODE the 8 survives and the lower bits
  // come from the record: 15 becomes 8 | 2 = 10.
  setShort("AUTOSNAP", 63);
  setShort("POLARMODE", 15);
  kvnv_snapwizardex_par rec;
  rec.AUTOSNAP = 8;
  rec.POLARMODE = 2;
  rec.CURSORSIZE = 250;
  rec.SNAPMODE = 1;
  rec.POLARDIST = 2.5;
  rec.setPolarAddAng("30;45");
  kvnv_snapwizardex_par copy = rec;  // the text is the copy's own
  // Clearing the original before the copy is applied shows that the two do not share the text.
  rec.setPolarAddAng(nullptr);
  svc->restoreSnapSettings(0x8000, 2, 0, &copy);
  EXPECT_EQ(shortVar("AUTOSNAP"), (63 & ~0x18) | 8);
  EXPECT_EQ(shortVar("POLARMODE"), 8 | 2);
  EXPECT_EQ(shortVar("CURSORSIZE"), 100);
  EXPECT_EQ(shortVar("SNAPMODE"), 1);
  resbuf rb{};
  ASSERT_EQ(kvedGetVar("POLARADDANG", &rb), RTNORM);
  EXPECT_STREQ(rb.resval.str, "30;45");
  // The host hands out the string of a text variable as an allocation that the caller must free.
  std::free(rb.resval.str);
  ASSERT_EQ(kvedGetVar("POLARDIST", &rb), RTNORM);
  EXPECT_EQ(rb.resval.real, 2.5);
  // Applied directly, a cursor size below the range becomes 1 and a value the host refuses
  // stops the walk with 0.
  kvnv_snapwizardex_par small;
  small.CURSORSIZE = 0;
  EXPECT_EQ(mvl_snapsettings_apply(&small), 1);
  EXPECT_EQ(shortVar("CURSORSIZE"), 1);
  kvnv_snapwizardex_par bad;
  bad.SNAPMODE = 7;
  EXPECT_EQ(mvl_snapsettings_apply(&bad), 0);
  EXPECT_EQ(mvl_snapsettings_apply(nullptr), 1);
}

TEST_F(SnapSettings, HandlerBringsBackTheUserValuesAndKeepsTheUserChanges) {
  setShort("OSMODE", 7);
  setShort("HIGHLIGHT", 1);
  setShort("GRIDMODE", 0);
  ASSERT_EQ(mvl_save(0), 1);  // the command's level
  ASSERT_EQ(mvl_save(0), 1);  // and an inner one
  setShort("OSMODE", 0);      // the command works without snaps
  // The list alternates names and values: OSMODE, 0, HIGHLIGHT, 0. The nodes are locals and the
  // names are literals, so the list stays the test's own and must not be released by the handler.
  resbuf hl{}, hv{}, on{}, ov{};
  on.restype = hl.restype = RTSTR;
  on.resval.str = const_cast<char*>("OSMODE");
  hl.resval.str = const_cast<char*>("HIGHLIGHT");
  ov.restype = hv.restype = RTSHORT;
  on.next = &ov;
  ov.next = &hl;
  hl.next = &hv;
  // Creating the handler opens a level of its own, from 2 to 3, and applies the list. HIGHLIGHT
  // takes the listed 0, but OSMODE goes to the user's 7 and not to the 0 beside its name.
  std::unique_ptr<KvNvSSSHandler> h(svc->createHandler(&on));
  ASSERT_NE(h, nullptr);
  MvlSaveStack* stack = mvl_savegetstack();
  EXPECT_EQ(stack->count(), 3);
  EXPECT_EQ(shortVar("OSMODE"), 7) << "the user's own value for the input";
  EXPECT_EQ(shortVar("HIGHLIGHT"), 0);
  ASSERT_NE(stack->recordAt(0)->findItem("HIGHLIGHT"), nullptr);
  // Each begin() opens one more level for a single input and the matching end() closes it, so the
  // pairs can be repeated on one handler. Changes made between them must outlive that level.
  h->begin();
  EXPECT_EQ(stack->count(), 4);
  // The user changes the grid and the highlighting during the input.
  setShort("GRIDMODE", 1);
  setShort("HIGHLIGHT", 1);
  h->end();
  EXPECT_EQ(stack->count(), 3);
  EXPECT_EQ(shortVar("GRIDMODE"), 1);
  h->begin();  // a second input
  h->end();
  // Destroying the handler closes the level its creation opened, which brings back the OSMODE of
  // the command. It has to go before the command's own levels are closed.
  h.reset();
  EXPECT_EQ(stack->count(), 2);
  EXPECT_EQ(shortVar("OSMODE"), 0) << "the command's value again";
  EXPECT_EQ(shortVar("GRIDMODE"), 1);
  // This one call closes both levels the test opened, from 2 to 0.
  ASSERT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(stack->count(), 0);
  EXPECT_EQ(shortVar("OSMODE"), 7);
  EXPECT_EQ(shortVar("GRIDMODE"), 1) << "kept after the command";
  EXPECT_EQ(shortVar("HIGHLIGHT"), 1) << "kept after the command";
}

// With no save level open there is nothing to restore from, so a handler is still returned but the
// listed HIGHLIGHT of 0 is not applied and no level is opened.
TEST_F(SnapSettings, HandlerWithoutALevelDoesNothing) {
  setShort("HIGHLIGHT", 1);
  resbuf name{}, value{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>("HIGHLIGHT");
  value.restype = RTSHORT;
  name.next = &value;
  std::unique_ptr<KvNvSSSHandler> h(svc->createHandler(&name));
  ASSERT_NE(h, nullptr);
  h->begin();
  EXPECT_EQ(shortVar("HIGHLIGHT"), 1);
  EXPECT_EQ(mvl_savegetstack()->count(), 0);
  h->end();
  h.reset();
  EXPECT_EQ(mvl_savegetstack()->count(), 0);
}

}  // namespace

namespace {

// A command hands a record to its point input: the symmetry snap serves that input only.
TEST_F(SnapSettings, PointInputWithARecord) {
  KvEdView v;
  v.height = 100;  // the aperture is one unit
  kvedSetView(v);
  // The temporary vectors live until the end of the whole declaration, so their data is still
  // valid while the list is built.
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, std::vector<double>{0, 0, 0}.data(), 11,
                               std::vector<double>{10, 0, 0}.data(), 0));
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  line.reset();
  setShort("OSMODE", 0);
  setSnaps("000");
  // The handler needs an open level, as it does nothing on an empty stack.
  ASSERT_EQ(mvl_save(0), 1);
  kvnv_snapwizardex_par rec;
  rec.SymSnap = 1;
  // The rubber-band base is the point to be mirrored; the symmetry snap gives nothing for a
  // request without one.
  resbuf base{};
  base.restype = RT3DPOINT;
  base.resval.point[0] = 2;
  base.resval.point[1] = 5;
  MvlGetPointDesc desc;
  desc.snapModes = 0;
  desc.snapOverride = 1;
  desc.snapSettings = &rec;
  desc.dragMode = "rubber";
  desc.dragArgs = &base;
  // The cursor is 0.02 from the line, well within the aperture. The line lies on y = 0, so the
  // base (2,5) is mirrored to (2,-5), and that is the result instead of the picked point.
  const double picked[3] = {6, 0.02, 0};
  kvedInputQueuePoint(picked);
  ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT);
  EXPECT_NEAR(desc.resultPoint[0], 2, 1e-9);
  EXPECT_NEAR(desc.resultPoint[1], -5, 1e-9);
  EXPECT_EQ(snaps(), "000") << "the user's snaps again after the input";
  EXPECT_EQ(shortVar("OSMODE"), 0);
}

}  // namespace
