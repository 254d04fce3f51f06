// The point filters and the snap display: the Z-coordinate filter through get-point requests,
// per-command OSMODE over a table of entries, the status-line text, the snap states on save
// levels, configuration ended and the conversion of older settings.
#include "korvm/input/point_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/modemacro_text.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_stack.h"
#include "korvm/input/snap_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "win/kvwin_system.h"
#include "tests/support/module_fixture.h"

namespace {

std::string kvedDialogLogText() { return kvwinMessageBoxTranscript(); }

// The value travels as a 16-bit RTSHORT, so v has to fit int16_t. ASSERT_EQ returns from this
// helper only; the calling test runs on after a failed write.
void setShort(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
}

// EXPECT_EQ is used because ASSERT_EQ compiles only in functions returning void. A failed read is
// reported and the test goes on.
int16_t getShort(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  return rb.resval.i16;
}

// Reads the value as 16 bits, so it suits short keys only. A missing key gives -99, a value no
// test expects, so the comparison fails instead of reading through a null pointer.
int16_t cfgShort(const char* key) {
  const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, key));
  return v ? *v : -99;
}

// The value goes in as an untyped address, so its type has to match the key's: int16_t here,
// whereas setEntry hands over the text itself.
void setCfg(const char* key, int16_t v) { ASSERT_EQ(mvl_cfgset(nullptr, key, &v), 1) << key; }

// Each test runs between a started and an ended event for "mvl". The configuration is registered
// first and ended last, because switching the Z filter writes its key there.
class PointFilters : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    // Cleared before the base set-up and the started event, so an earlier test cannot leave the
    // filter's key on for this one.
    setCfg(KVNV_IGNOREZ_KEY, 0);
    ModuleComponentsTest::SetUp();
    mvl_disp_get()->sendSysStarted("mvl");
    // Set after the started event, so the tests begin without running snaps whatever the start
    // left in OSMODE.
    setShort("OSMODE", 0);
    zfilter = mvl_snap_lookup<KvNvIgnoreZCoordFilterMode>(KVNV_IGNOREZ_SERVICE);
    ASSERT_NE(zfilter, nullptr);
  }
  void TearDown() override {
    mvl_disp_get()->sendSysEnded("mvl");
    ModuleComponentsTest::TearDown();
    mvl_cfgapp_term("mvl");
  }
  // The answer of a get-point request to the queued text (a point typed as a script gives it).
  KvGePoint3d getPoint(const double* at) {
    // The answer has to be queued before the request opens, since kvedGetPoint takes it from the
    // queue.
    kvedInputQueuePoint(at);
    double r[3] = {0, 0, 0};
    EXPECT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
    return KvGePoint3d(r);
  }
  // Borrowed from the service lookup in SetUp; the fixture does not delete it.
  KvNvIgnoreZCoordFilterMode* zfilter = nullptr;
};

// Moves nothing; stands for another application's filter.
class ForeignFilter : public KvEdInputPointFilter {
 public:
  // Touches none of its output arguments, so a point passing through keeps its height. The class
  // gives no application text, which is why the refusal message is expected to say "unknown".
  Kv::ErrorStatus processInputPoint(bool&, KvGePoint3d&, bool&, bool&, std::string&, const KvEdInputPoint&) override {
    return Kv::eOk;
  }
};

// Activating sets the key, but the filter holds the manager's place only while a request runs. So
// currentPointFilter() is null before and after getPoint, although the point in between came back
// with z 0.
TEST_F(PointFilters, ZFilterProjectsComputedPointsIntoTheUcsPlaneDuringRequestsOnly) {
  KvEdInputPointManager* ipm = kvedInputPointManager(doc);
  EXPECT_STREQ(zfilter->filterName(), "KvNvIgnoreZCoordinateFilter");
  zfilter->activate();
  EXPECT_TRUE(zfilter->isActive());
  EXPECT_EQ(cfgShort(KVNV_IGNOREZ_KEY), 1);
  // Not registered outside a request.
  EXPECT_EQ(ipm->currentPointFilter(), nullptr);
  // Three different coordinates, so a projection that dropped or swapped the wrong one would show.
  const double at[3] = {10, 20, 30};
  const KvGePoint3d p = getPoint(at);
  EXPECT_NEAR(p.z, 0, 1e-9);
  EXPECT_NEAR(p.x, 10, 1e-9);
  KvGePoint3d raw;
  // The point from before the projection stays readable after the request has ended: z 30 went in,
  // 0 came out, and 30 is still kept here.
  ASSERT_TRUE(zfilter->getUnfilteredPoint(raw));
  EXPECT_NEAR(raw.z, 30, 1e-9);
  EXPECT_EQ(ipm->currentPointFilter(), nullptr) << "revoked at the end of the request";
  // A tilted user system: the point lands in its plane (z of the user system 0).
  double origin[3] = {0, 0, 5};
  resbuf rb{};
  rb.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) rb.resval.point[i] = origin[i];
  // Only the origin moves, 5 up; the axes stay as they are. A returned z of 0 therefore means
  // world height 5, while a projection into the world plane would come back as -5. If the host
  // refuses to set UCSORG, this check is skipped.
  if (kvedSetVar("UCSORG", &rb) == RTNORM) {
    const KvGePoint3d q = getPoint(at);  // user coordinates (10,20,30) are world (10,20,35)
    EXPECT_NEAR(q.z, 0, 1e-9);
  }
  zfilter->deactivate();
  EXPECT_EQ(cfgShort(KVNV_IGNOREZ_KEY), 0);
  EXPECT_NEAR(getPoint(at).z, 30, 1e-9) << "off: points keep their height";
}

// With 0 every typed point is projected, with 1 typed coordinates keep their height, and with 2
// they keep it at the keyboard but not from a script. A point moved by an object snap is projected
// in all the rows that have one, because it no longer is what was typed.
TEST_F(PointFilters, ZFilterLeavesTypedCoordinatesAsOsnapcoordSays) {
  // A line at height 7 whose end (5,5,7) an object snap can take the typed point to.
  const double start[3] = {5, 5, 7}, end[3] = {15, 5, 7};
  make(kvutBuildList(RTDXF0, "LINE", 10, start, 11, end, RTNONE));
  // Typed with its own height 7, so z tells whether the filter acted: 7 if left alone, 0 if
  // projected.
  constexpr const char* kPlain = "1,2,7";
  // About 0.014 from the line's end (5,5,7), near enough for the end snap. The line lies at 7, so
  // a wanted z of 0 shows that the snapped point was projected too.
  constexpr const char* kNearEnd = "5.01,5.01";
  struct Case {
    int osnapcoord;
    bool script;           // typed by a script, else at the keyboard
    const char* snapMode;  // an override typed before the point, or null
    int osmode;            // the running snaps
    const char* typed;
    KvGePoint3d want;
  } cases[] = {
      {0, false, nullptr, 0, kPlain, {1, 2, 0}},
      {1, false, nullptr, 0, kPlain, {1, 2, 7}},
      {2, false, nullptr, 0, kPlain, {1, 2, 7}},
      {0, true, nullptr, 0, kPlain, {1, 2, 0}},
      {1, true, nullptr, 0, kPlain, {1, 2, 7}},
      {2, true, nullptr, 0, kPlain, {1, 2, 0}},
      // A point an object snap moved is a snapped point, whichever way it was typed.
      {0, false, "_END", 0, kNearEnd, {5, 5, 0}},
      {1, false, "_END", 0, kNearEnd, {5, 5, 0}},
      {2, false, "_END", 0, kNearEnd, {5, 5, 0}},
      {1, true, "_END", 0, kNearEnd, {5, 5, 0}},
      {2, true, "_END", 0, kNearEnd, {5, 5, 0}},
      {2, true, nullptr, 1, kNearEnd, {5, 5, 0}},
      // Typed coordinates the running snap leaves alone keep their height.
      {2, false, nullptr, 1, "5.01,5.01,7", {5.01, 5.01, 7}},
  };
  zfilter->activate();
  for (const Case& c : cases) {
    setShort("OSNAPCOORD", c.osnapcoord);
    setShort("OSMODE", c.osmode);
    std::string what = "OSNAPCOORD ";
    what += std::to_string(c.osnapcoord);
    what += c.script ? " script" : " keyboard";
    if (c.snapMode) what += " with an override";
    if (c.osmode) what += " with running END";
    // A script hands over separate string arguments, the keyboard one text in which a newline ends
    // the override, as in "_END\n5.01,5.01". The two routes must stay apart, because OSNAPCOORD 2
    // treats them differently.
    if (c.script) {
      KvRbChain args(c.snapMode ? kvutBuildList(RTSTR, c.snapMode, RTSTR, c.typed, 0)
                                : kvutBuildList(RTSTR, c.typed, 0));
      ASSERT_EQ(kvedInputPushArgs(args.get()), RTNORM) << what;
    } else {
      std::string text;
      if (c.snapMode) {
        text += c.snapMode;
        text += '\n';
      }
      text += c.typed;
      kvedInputQueueText(text.c_str());
    }
    double r[3] = {0, 0, 0};
    ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM) << what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], c.want[k], 1e-9) << what << " coordinate " << k;
  }
  // OSNAPCOORD has to be put back here, since this fixture's SetUp resets OSMODE but not this
  // variable.
  setShort("OSNAPCOORD", 2);
  setShort("OSMODE", 0);
}

TEST_F(PointFilters, ZFilterGivesWayToAForeignFilterWithAMessage) {
  KvEdInputPointManager* ipm = kvedInputPointManager(doc);
  kvwinResetDialogs();
  // Another application's filter holds the place: switching on is refused.
  ForeignFilter foreign;
  ASSERT_EQ(ipm->registerPointFilter(&foreign), Kv::eOk);
  // The refusal comes at activation, with no request running: the service stays inactive, its key
  // stays 0 and a message box says why.
  zfilter->activate();
  EXPECT_FALSE(zfilter->isActive());
  EXPECT_EQ(cfgShort(KVNV_IGNOREZ_KEY), 0);
  std::string log = kvedDialogLogText();
  EXPECT_NE(log.find("can not be registered"), std::string::npos) << log;
  EXPECT_NE(log.find("unknown"), std::string::npos) << "a filter without application text";
  ASSERT_EQ(ipm->revokePointFilter(&foreign), Kv::eOk);

  // Taken away by another registration while a request runs: message 9, off.
  zfilter->activate();
  kvwinResetDialogs();
  // Registers the other filter from inside the request. Outside one the Z filter is not
  // registered, so there would be nothing to take away.
  struct Thief : KvEdInputContextReactor {
    KvEdInputPointManager* ipm;
    KvEdInputPointFilter* other;
    void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override { ipm->registerPointFilter(other); }
  } thief;
  thief.ipm = ipm;
  thief.other = &foreign;
  ipm->addInputContextReactor(&thief);
  const double at[3] = {1, 1, 4};
  // The height 4 survives because the filter now in place moves nothing and the Z filter has lost
  // its turn.
  EXPECT_NEAR(getPoint(at).z, 4, 1e-9);
  ipm->removeInputContextReactor(&thief);
  // The manager holds a pointer to a local object, so it has to be revoked before the test
  // returns. The next activation would also be refused while it is registered.
  ipm->revokePointFilter(&foreign);
  EXPECT_FALSE(zfilter->isActive());
  log = kvedDialogLogText();
  EXPECT_NE(log.find("because an unknown filter"), std::string::npos) << log;

  // Its own revoke at the end of a request shows nothing.
  zfilter->activate();
  kvwinResetDialogs();
  EXPECT_NEAR(getPoint(at).z, 0, 1e-9);
  // The end of a request also revokes the filter, but by its own hand, so it must stay active and
  // show no message, unlike the loss above.
  EXPECT_TRUE(zfilter->isActive());
  EXPECT_EQ(kvedDialogLogText(), "");
}

// --- Per-command OSMODE --------------------------------------------------------------------

class PerCommandOsmode : public PointFilters {
 protected:
  // Blanks act as Enter: two points, then an empty answer that ends LINE. Variables read after
  // this call therefore show the state after the command.
  void runLine() { kvedRunInputLine("LINE 0,0 1,1 ", false); }
  void setEntry(const char* text) {
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@oswiz@Osmode4Cmds@LINE", text), 1);
  }
  // OSMODE and the custom snap bits seen while LINE asks for its first point.
  struct Seen {
    // -1 means that no point request has been seen yet. No row expects it, so a LINE that never
    // asked for a point fails the comparison.
    int osmode = -1;
    int custom = -1;
  };
  // Writes the entry before LINE starts and reads the settings from a reactor while the command
  // waits. The reactor is a local object and has to be removed before the function returns.
  Seen during(const char* entry) {
    setEntry(entry);
    struct Probe : KvEdInputContextReactor {
      Seen seen;
      void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override {
        // LINE asks for more than one point; only the first request is recorded.
        if (seen.osmode != -1) return;
        seen.osmode = getShort("OSMODE");
        // Bit 1 is KvNvArcRadMode, 2 KvNvArcTanMode and 4 KvNvSymMode, the same coding as
        // customBefore and customDuring.
        seen.custom = (KvNvArcRadMode::instance()->isActive() ? 1 : 0) |
                      (KvNvArcTanMode::instance()->isActive() ? 2 : 0) | (KvNvSymMode::instance()->isActive() ? 4 : 0);
      }
    } probe;
    kvedInputPointManager(doc)->addInputContextReactor(&probe);
    runLine();
    kvedInputPointManager(doc)->removeInputContextReactor(&probe);
    return probe.seen;
  }
};

TEST_F(PerCommandOsmode, EntriesApplyForTheCommandAndAreUndoneAfterIt) {
  ASSERT_NE(mvl_cfggetat(nullptr, "mvl@oswiz@Osmode4Cmds@LINE"), nullptr) << "defaults written at start";
  EXPECT_STREQ(static_cast<const char*>(mvl_cfgget(nullptr, "mvl@oswiz@Osmode4Cmds@KNNOTE")), "-4673");
  // An entry is an OSMODE part and, after "|", a custom snap part. A part left out changes
  // nothing: "0" keeps custom 5, "|5" keeps OSMODE 1. Plain numbers replace; a leading minus ORs
  // both parts in, so "-4|1" on 1 and 4 gives 5 and 5. "-0|0" is special and clears both. 40000
  // arrives as 7232, which is 40000 - 32768, and text that is no number leaves everything alone.
  struct Case {
    const char* entry;
    int osmodeBefore, customBefore;
    int osmodeDuring, customDuring;
  } cases[] = {
      {"-39", 0, 0, 39, 0},        {"-39", 2, 0, 39 | 2, 0},  {"0", 39, 5, 0, 5},      {"40000", 0, 0, 7232, 0},
      {"|5", 1, 2, 1, 5},          {"-|2", 1, 1, 1, 3},       {"-0|0", 3, 7, 0, 0},     {"33|6", 1, 1, 33, 6},
      {"-4|1", 1, 4, 5, 5},        {"junk", 3, 0, 3, 0},
  };
  for (const Case& c : cases) {
    setShort("OSMODE", c.osmodeBefore);
    // The array order follows the bits 1, 2 and 4. Snaps not named in customBefore are switched
    // off, so a row does not inherit the state of the row before it.
    KvNvCustomSnapService* snaps[] = {KvNvArcRadMode::instance(), KvNvArcTanMode::instance(), KvNvSymMode::instance()};
    for (int i = 0; i < 3; ++i)
      if (c.customBefore & (1 << i)) snaps[i]->activate();
      else snaps[i]->deactivate();
    const Seen s = during(c.entry);
    EXPECT_EQ(s.osmode, c.osmodeDuring) << c.entry;
    EXPECT_EQ(s.custom, c.customDuring) << c.entry;
    EXPECT_EQ(getShort("OSMODE"), c.osmodeBefore) << c.entry << ": put back";
    const int after = (snaps[0]->isActive() ? 1 : 0) | (snaps[1]->isActive() ? 2 : 0) | (snaps[2]->isActive() ? 4 : 0);
    EXPECT_EQ(after, c.customBefore) << c.entry << ": snaps put back";
  }
}

TEST_F(PerCommandOsmode, NumberEntriesModesAndUserChanges) {
  // A number entry 0 switches everything off.
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@oswiz@Osmode4Cmds");
  ASSERT_NE(section, nullptr);
  MvlCfgNewReq req{"CIRCLE2", nullptr, "MvlCfgShort", 0x20, 0x3010};
  ASSERT_NE(mvl_cfgnew(section, &req), nullptr);
  // LINE's entry as a number: replace the text key by a short one.
  mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@oswiz@Osmode4Cmds@LINE"));
  // A key has a fixed type, so LINE is created anew as a short under the same name. From here on
  // setCfg writes it, not setEntry.
  MvlCfgNewReq line{"LINE", nullptr, "MvlCfgShort", 0x20, 0x3010};
  ASSERT_NE(mvl_cfgnew(section, &line), nullptr);
  // As a number, 0 clears the custom snaps as well, whereas the text "0" in the table of the
  // previous test left them on.
  setCfg("mvl@oswiz@Osmode4Cmds@LINE", 0);
  setShort("OSMODE", 7);
  KvNvArcRadMode::instance()->activate();
  struct Probe : KvEdInputContextReactor {
    int osmode = -1;
    bool arc = true;
    void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override {
      // The probe stays registered through the whole test and records once; setting osmode back to
      // -1 arms it for the next run.
      if (osmode != -1) return;
      osmode = getShort("OSMODE");
      arc = KvNvArcRadMode::instance()->isActive();
    }
  } probe;
  kvedInputPointManager(doc)->addInputContextReactor(&probe);
  runLine();
  EXPECT_EQ(probe.osmode, 0);
  EXPECT_FALSE(probe.arc);
  EXPECT_EQ(getShort("OSMODE"), 7);
  EXPECT_TRUE(KvNvArcRadMode::instance()->isActive());

  // A negative number ORs in; a change by the user during the command stays.
  setCfg("mvl@oswiz@Osmode4Cmds@LINE", -32);
  // The entry -32 makes this 33 for the command. Changer then writes 512, and the 1 from before
  // must not overwrite that when LINE ends.
  setShort("OSMODE", 1);
  struct Changer : KvEdInputContextReactor {
    void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override { setShort("OSMODE", 512); }
  } changer;
  kvedInputPointManager(doc)->addInputContextReactor(&changer);
  runLine();
  kvedInputPointManager(doc)->removeInputContextReactor(&changer);
  EXPECT_EQ(getShort("OSMODE"), 512);

  // Mode 2: nothing changes; mode 3: OSMODE 0 and the snaps off for commands with entries.
  probe.osmode = -1;
  setShort("OSMODE", 1);
  // LINE's entry is still -32, so seeing 1 and not 33 proves that mode 2 ignores the entries.
  setCfg("mvl@oswiz@osmodedef", 2);
  runLine();
  EXPECT_EQ(probe.osmode, 1);
  probe.osmode = -1;
  // Mode 3 uses the entry only as a sign that LINE is listed: the result is 0, not 33, and OSMODE
  // 1 returns afterwards.
  setCfg("mvl@oswiz@osmodedef", 3);
  runLine();
  EXPECT_EQ(probe.osmode, 0);
  EXPECT_FALSE(probe.arc);
  EXPECT_EQ(getShort("OSMODE"), 1);
  // Entries have to be in force again for the script check below; under mode 2 it would pass for
  // the wrong reason.
  setCfg("mvl@oswiz@osmodedef", 1);

  // A command a script starts gets no settings.
  probe.osmode = -1;
  // Typed at the command line, this entry would give OSMODE 0, so the 1 seen by the probe shows
  // that the entry was not applied.
  setCfg("mvl@oswiz@Osmode4Cmds@LINE", 0);
  kvedRunInputLine("(command \"LINE\" \"0,0\" \"1,1\" \"\")", false);
  EXPECT_EQ(probe.osmode, 1);
  kvedInputPointManager(doc)->removeInputContextReactor(&probe);
}

// --- Status line ---------------------------------------------------------------------------

TEST_F(PointFilters, StatusLineTextIsFramedAndShownOnlyDuringRequests) {
  struct Case {
    int osmode, custom;
    bool z;
    const char* text;
  } cases[] = {
      {0, 0, false, ""},
      {0, 0, true, "| Z=0 |"},
      {1, 0, false, "| Endpoint |"},
      {3, 0, true, "| Endpoint,Midpoint, Z=0 |"},
      {0, 4, false, "| SYMPoint |"},
      // Every mode, every custom snap and the Z filter.
      {0x3FFF, 7, true, ""},
  };
  for (const Case& c : cases) {
    std::string text = mvl_osmodeinfo_text(c.osmode, c.custom, c.z);
    // Only rows without osmode and custom bits are compared in full. For the others the text
    // column is an illustration, and the frame and the Z=0 part are checked.
    if (c.osmode == 0 && c.custom == 0) {
      EXPECT_EQ(text, c.text);
      continue;
    }
    // Only the framing is ours; the mode words come from the catalogue.
    EXPECT_EQ(text.rfind("| ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " |") << text;
    EXPECT_EQ(text.find("Z=0") != std::string::npos, c.z) << text;
  }

  // During LINE's point requests the section shows the running modes; afterwards it is gone.
  // (A drawing opened after the start has its status-line sections.)
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  // The new document has to be current, since the variables set and the LINE run below act on the
  // current one.
  ASSERT_EQ(kvDocManagerPtr()->curDocument(), second);
  auto* info = mvl_snap_lookup<KvNvOsmodeInfoMode>(KVNV_OSMODE_INFO_SERVICE);
  ASSERT_NE(info, nullptr);
  info->activate();
  // Mode 2 keeps LINE's own entry from replacing OSMODE 1, which the expected text is built from.
  setCfg("mvl@oswiz@osmodedef", 2);
  setShort("OSMODE", 1);
  zfilter->activate();
  struct Probe : KvEdInputPointMonitor {
    std::vector<std::string> seen;
    Kv::ErrorStatus monitorInputPoint(bool&, std::string&, const KvEdInputPoint&) override {
      resbuf rb{};
      // A string variable comes back as an allocated copy, possibly null, that the caller releases
      // with std::free.
      if (kvedGetVar("MODEMACRO", &rb) == RTNORM && rb.restype == RTSTR) {
        seen.push_back(rb.resval.str ? rb.resval.str : "");
        std::free(rb.resval.str);
      }
      return Kv::eOk;
    }
  } probe;
  kvedInputPointManager(second)->addPointMonitor(&probe);
  kvedRunInputLine("LINE 0,0 1,1 ", true);
  kvedInputPointManager(second)->removePointMonitor(&probe);
  // Stops the test before seen.back() would read an empty vector.
  ASSERT_FALSE(probe.seen.empty());
  // The display is the monitor before the probe, so the probe sees its text of this point.
  const std::string want = mvl_osmodeinfo_text(1, 0, true);
  EXPECT_NE(probe.seen.back().find(want), std::string::npos) << probe.seen.back();
  resbuf rb{};
  ASSERT_EQ(kvedGetVar("MODEMACRO", &rb), RTNORM);
  const std::string after = rb.resval.str ? rb.resval.str : "";
  std::free(rb.resval.str);
  EXPECT_EQ(after.find("Z=0"), std::string::npos) << after;
  setCfg("mvl@oswiz@osmodedef", 1);
}

// --- Save levels and configuration ---------------------------------------------------------

TEST_F(PointFilters, SaveLevelsCarryTheSnapVariablesAndServiceStates) {
  auto* info = mvl_snap_lookup<KvNvOsmodeInfoMode>(KVNV_OSMODE_INFO_SERVICE);
  auto* exclude = mvl_snap_lookup<KvNvExcludeEntitiesMode>(KVNV_EXCLUDE_ENTITIES_SERVICE);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(exclude, nullptr);
  // These are the states to be saved: OSMODE 5, the exclusion on, the Z filter and KvNvSymMode
  // off. After the save each is changed to something else, so the checks at the end can pass only
  // through the restore.
  setShort("OSMODE", 5);
  exclude->activate();
  zfilter->deactivate();
  KvNvSymMode::instance()->deactivate();
  ASSERT_EQ(mvl_saveex(0, nullptr), 1);
  {
    MvlSaveStack* stack = mvl_savegetstack();
    ASSERT_NE(stack, nullptr);
    // -1 reaches the newest record, the one mvl_saveex just made. The pointer is used only inside
    // this block, before mvl_unsave takes the level away.
    MvlSaveRecord* rec = stack->recordAt(-1);
    ASSERT_NE(rec, nullptr);
    for (const char* name : {"AUTOSNAP", "CURSORSIZE", "ELEVATION", "OSMODE", "POLARANG", "POLARDIST", "POLARMODE",
                             "SNAPMODE", "SNAPTYPE", "POLARADDANG", "ArcRadMode", "ArcTanMode", "SymMode",
                             "IgnoreZCoordFilterMode", "ExcludeEntities", "OsmodeInfoMode"})
      EXPECT_NE(rec->findItem(name), nullptr) << name;
  }
  setShort("OSMODE", 9);
  resbuf elev{};
  elev.restype = RTREAL;
  elev.resval.real = 12.5;
  ASSERT_EQ(kvedSetVar("ELEVATION", &elev), RTNORM);
  exclude->deactivate();
  zfilter->activate();
  KvNvSymMode::instance()->activate();
  ASSERT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(getShort("OSMODE"), 5);
  ASSERT_EQ(kvedGetVar("ELEVATION", &elev), RTNORM);
  // An exact comparison is right here, because the value is put back and not computed; 0 is the
  // elevation the test started with.
  EXPECT_EQ(elev.resval.real, 0.0);
  EXPECT_TRUE(exclude->isActive());
  EXPECT_FALSE(zfilter->isActive());
  EXPECT_FALSE(KvNvSymMode::instance()->isActive());
}

TEST_F(PointFilters, ConfigurationEndedAppliesTheKeysByTheirTwoRules) {
  auto* exclude = mvl_snap_lookup<KvNvExcludeEntitiesMode>(KVNV_EXCLUDE_ENTITIES_SERVICE);
  ASSERT_NE(exclude, nullptr);
  // Key paths ignore case: the schema is registered as "mvl" and reached here as "Mvl@Oswiz".
  setCfg("Mvl@Oswiz@ArcRadSnap", 1);
  setCfg("Mvl@Oswiz@UseFilter", 0);
  setCfg("Mvl@Oswiz@IgnoreZValue", 1);
  // The services take over the keys at this event. The last check relies on it: there ArcRadSnap
  // is already 0, yet the snap stays on because the event names another application.
  mvl_disp_get()->sendCfgEnded("mvl", 0);
  EXPECT_TRUE(KvNvArcRadMode::instance()->isActive());
  EXPECT_FALSE(exclude->isActive());
  EXPECT_TRUE(zfilter->isActive());
  // Another application's configuration changes nothing.
  setCfg("Mvl@Oswiz@ArcRadSnap", 0);
  mvl_disp_get()->sendCfgEnded("other", 0);
  EXPECT_TRUE(KvNvArcRadMode::instance()->isActive());
}

TEST_F(PointFilters, OlderSettingsConvertAsTheirLayoutSays) {
  // An older configuration of the product, as another module would hand it over.
  const char* old[] = {
      "[Oswiz]=",
      "  IgnoreZValue [MvlCfgShort]= 1",
      "  UseFilter [MvlCfgShort]= 0",
      "  [Oswiz1]=",
      "    SnapModes [MvlCfgReal]= 3342343.0",  // bits 0-2, 16, 17, 20, 21
      "    UsePolarSnap [MvlCfgShort]= 1",
      "  []",
      "  [Oswiz2]=",
      "    SnapModes [MvlCfgReal]= -5.0",
      "  []",
      "[]",
      "[]",
      nullptr,
  };
  // Registering the text as an application of its own turns it into a configuration tree that the
  // import event can hand over.
  ASSERT_EQ(mvl_cfgapp_reg("oldmvl", old), 1);
  MvlCfgObject* source = mvl_cfggetat(nullptr, "oldmvl");
  ASSERT_NE(source, nullptr);
  mvl_disp_get()->sendImport("mvl", 0, reinterpret_cast<void*>(intptr_t{2}), "MVL", source);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@IgnoreZValue"), 1);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@UseFilter"), 0);
  // The old text has no Oswiz3 group; the value expected here is the UseFilter 0 of its top level.
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz3@UseFilter"), 0);
  const double* osmode = static_cast<const double*>(mvl_cfgget(nullptr, "Mvl@Oswiz@Oswiz1@Osmode"));
  ASSERT_NE(osmode, nullptr);
  // 3342343 is 0x330007. Bits 0 to 2 keep their places and give 7, while the high bits do not
  // carry over as they are: the new value has 4096 and 8192, and ArcRadSnap and SymSnap are
  // separate keys.
  EXPECT_EQ(*osmode, 7 + 4096 + 8192);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz1@ArcRadSnap"), 1);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz1@ArcTanSnap"), 0);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz1@SymSnap"), 1);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz1@SnapType"), 1);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz1@AutoSnap"), 8);
  osmode = static_cast<const double*>(mvl_cfgget(nullptr, "Mvl@Oswiz@Oswiz2@Osmode"));
  ASSERT_NE(osmode, nullptr);
  // A negative SnapModes counts as no snaps at all; the bits of -5 are not read.
  EXPECT_EQ(*osmode, 0);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@Oswiz2@SymSnap"), 0);
  // TearDown ends only "mvl", so this one is ended here, after the last use of source.
  mvl_cfgapp_term("oldmvl");
}

}  // namespace
