// Registration of a schema table: the tree it builds, path lookup, variants and macros.
#include "cfg_test_support.h"
#include "korvane/ed/kved.h"

namespace {

// Looks up keys of the registered table by path and compares type, stored text and flags, then
// checks the shape of one section and the class names that sections report.
TEST_F(CfgTest, TableBuildsTypedTree) {
  start();
  struct Row {
    const char* path;
    MvlCfgType type;
    const char* raw;  // the stored text
    uint16_t flags;   // the named flag words
  };
  const uint16_t base = MVLCFG_EDIT | MVLCFG_CFG;  // what the application level passes on
  const Row rows[] = {
      {"mvl@BOM Migration@Show Dialog", MvlCfgType::Bool, "1", base},
      {"mvl@Browser@Toolbar Sync", MvlCfgType::Short, "1", base},
      {"mvl@Dialog@DclColBG", MvlCfgType::Short, "-15", base},
      {"mvl@Dialog@3DRemap@7", MvlCfgType::Short, "-18", base},
      {"mvl@Drawing@Mvl_Fiso%I", MvlCfgType::Real, "0.03937007874016", MVLCFG_HARD},
      {"mvl@Drawing@CLineLen%M", MvlCfgType::Real, "100", MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG},
      {"mvl@DimSet@TolHi", MvlCfgType::String, "", MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG},
      {"mvl@DimSet@Fits@FitGBoth@TolStr", MvlCfgType::String, R"({\H0.7x;$2\S $T^ $X;} )",
       MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG | MVLCFG_ADMIN},
      {"mvl@Paths@ModPath", MvlCfgType::Path, "$mavren'mvl\\", 0},
      {"mvl@Paths@AdmCfgPath", MvlCfgType::FName, "", 0},
      {"mvl@Paths@MenuPath", MvlCfgType::Path, "$mavren'", MVLCFG_CFG},
      {"mvl@Layer@Settings@LayHidNarrow", MvlCfgType::Bool, "0", MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG},
      {"mvl@System@shortcfg", MvlCfgType::Bool, "1", MVLCFG_DEL | MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG},
      {"mvl@Title@ScaleList%I", MvlCfgType::String, kScaleListInch, MVLCFG_EDIT | MVLCFG_HARD | MVLCFG_CFG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    MvlCfgObject* o = mvl_cfggetat(nullptr, r.path);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type(), r.type);
    EXPECT_EQ(o->rawText(), r.raw);
    // Only the low six bits are compared; higher bits of the flag word play no part here.
    EXPECT_EQ(o->flags() & 0x3F, r.flags);
    EXPECT_TRUE(o->fromSchema());
  }
  // Nesting follows the brackets, not the indentation.
  MvlCfgObject* zor = mvl_cfggetat(nullptr, "mvl@ZOR");
  ASSERT_NE(zor, nullptr);
  EXPECT_EQ(mvl_cfggetat(zor, "Enable Structure")->parent(), zor);
  EXPECT_EQ(mvl_cfggetat(zor, "Selection Mode")->parent(), zor);
  // The same key must not be found one level deeper, under the section that precedes it.
  EXPECT_EQ(mvl_cfggetat(zor, "DrawingManager@Selection Mode"), nullptr);
  ASSERT_EQ(zor->childCount(), 5u);
  EXPECT_EQ(zor->child(0)->name(), "ObjectSelection");
  // Index 4 is the last of the five children, so both ends of the list are pinned.
  EXPECT_EQ(zor->child(4)->name(), "Selection Mode");
  // Section classes and key types of sections are kept.
  EXPECT_STREQ(mvl_cfggetat(nullptr, "mvl@Layer")->className(), "MvlCfgLaySection");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Drawing")->childType(), "MvlCfgReal");
  EXPECT_STREQ(mvl_cfggetat(nullptr, "mvl@Browser")->className(), "MvlCfgObject");
}

// Each entry carries the number of its own description: the section has 500 and the key inside it
// 501. An entry without a description reads 0.
TEST_F(CfgTest, DescriptionReferencesNameTheNextLine) {
  start();
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@BOM Migration")->descId(), 500);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@BOM Migration@Show Dialog")->descId(), 501);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@System@shortcfg")->descId(), 308);
  // A trailing comment describes the line after it.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@System@TranslateOldAscii")->descId(), 309);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@ZOR@DrawingManager")->descId(), 977);
  // A free comment names nothing.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@DimSet@SpecialCharacters")->descId(), 0);
}

// Lookups are compared by pointer, so a path in another case or a search from a section must reach
// the very same object, not an equal one.
TEST_F(CfgTest, PathsIgnoreCaseAndTakeComponents) {
  start();
  MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@OSWiz@OSModedef");
  ASSERT_NE(key, nullptr);
  for (const char* p : {"Mvl@Oswiz@OsmodeDef", "mvl@oswiz@osmodedef", "MVL@OSWIZ@OSMODEDEF"})
    EXPECT_EQ(mvl_cfggetat(nullptr, p), key) << p;
  EXPECT_EQ(mvl_cfggetat(mvl_cfggetat(nullptr, "mvl@oswiz"), "osmodedef"), key);
  // Going step by step, with the section found first and used as the start, ends at the same
  // object as the whole path at once.
  EXPECT_EQ(mvl_cfggetat_intern(mvl_cfggetat_intern(nullptr, "mvl@oswiz", nullptr), "UseFilter", nullptr),
            mvl_cfggetat(nullptr, "mvl@oswiz@UseFilter"));
  EXPECT_EQ(shortValue("mvl@File Safety@Audit Control"), 1);
  // The user's own variant of a setting falls back to the setting.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@paths@?menupath"), mvl_cfggetat(nullptr, "mvl@Paths@MenuPath"));
  // Once a key with the "?" in its name exists, the path that fell back to MenuPath a moment ago
  // finds this new key instead.
  MvlCfgNewReq own{"?MenuPath", nullptr, "MvlCfgPath", 0, 0};
  MvlCfgObject* mine = mvl_cfgnew(mvl_cfggetat(nullptr, "mvl@paths"), &own);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@paths@?menupath"), mine);
  // The fallback does not reach the application level: "mvl" exists, yet "?mvl" finds nothing.
  EXPECT_EQ(mvl_cfggetat(nullptr, "?mvl"), nullptr);
  // An empty path from a null start is the root, which is the parent of every application; a null
  // path, below, finds nothing.
  EXPECT_EQ(mvl_cfggetat(nullptr, ""), mvl_cfggetat(nullptr, "mvl")->parent());
  // An empty component in the middle or at the end is not skipped, and nothing can be found below
  // a key, as the last path tries.
  for (const char* p : {"mvl@oswiz@nothing", "mvl@@oswiz", "mvl@oswiz@", "nothing", "mvl@OSWiz@OSModedef@x"})
    EXPECT_EQ(mvl_cfggetat(nullptr, p), nullptr) << p;
  EXPECT_EQ(mvl_cfggetat(nullptr, nullptr), nullptr);
  EXPECT_EQ(mvl_cfgget(nullptr, "mvl@oswiz"), nullptr);  // a section has no value
}

TEST_F(CfgTest, MeasurementChoosesVariant) {
  start();
  struct Row {
    int measurement;
    const char* path;
    double value;
  };
  const Row rows[] = {
      {1, "mvl@drawing@mvl_fiso", 1.0},
      {0, "mvl@drawing@mvl_fiso", 0.03937007874016},
      {1, "mvl@Drawing@CLineLen", 100.0},
      {0, "mvl@Drawing@CLineLen", 4.0},
      {0, "mvl@Drawing@CLineLen%M", 100.0},  // an explicit variant stays
      {1, "mvl@OSWiz@OSWiz1@PolarDist@I", 0.4},
  };
  for (const Row& r : rows) {
    // The tree is registered once and only this value changes between rows, so the variant has to
    // be chosen at each lookup and not at registration.
    g_measurement = r.measurement;
    EXPECT_DOUBLE_EQ(real(r.path), r.value) << r.path << " measurement " << r.measurement;
  }
  // The last row left the measurement at 1; the checks that follow expect the values for 0.
  g_measurement = 0;
  EXPECT_EQ(shortValue("mvl@MaskEdit@DocSize@DocHeight"), 11000);
  EXPECT_EQ(shortValue("mvl@MaskEdit@SnapSize@X"), 125);
  EXPECT_EQ(text("mvl@DimSet@DevList").substr(0, 5), "+0.5,");
  // Starts at 0, so the 1 expected below must have been set by the lookup, which found the plain
  // name through a variant.
  int32_t extra = 0;
  EXPECT_NE(mvl_cfggetat_intern(nullptr, "mvl@title@scalelist", &extra), nullptr);
  EXPECT_EQ(extra, 1);
  EXPECT_EQ(text("mvl@title@scalelist"), kScaleListInch);
  g_measurement = 1;
  EXPECT_EQ(shortValue("mvl@MaskEdit@DocSize@DocHeight"), 29700);
  EXPECT_EQ(text("mvl@DimSet@DevList").substr(0, 3), "+5,");
  // Without a source of its own the service asks the host.
  mvl_cfg_set_measurement(nullptr);
  // The expected value is worked out from what the host answers, so the test holds for either host
  // setting.
  resbuf host{};
  ASSERT_EQ(kvedGetVar("MEASUREMENT", &host), RTNORM);
  ASSERT_EQ(host.restype, RTSHORT);
  EXPECT_DOUBLE_EQ(real("mvl@drawing@mvl_fiso"), host.resval.i16 ? 1.0 : 0.03937007874016);
  mvl_cfg_set_measurement(testMeasurement);
  // Switched off, only the stored names answer.
  uint16_t old = mvl_cfgproperties(0, MVLCFG_PROP_VARIANTS);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@drawing@mvl_fiso"), nullptr);
  mvl_cfgproperties(old, 0xFFFF);
}

// A macro in a path stands for another path setting and is replaced when the value is read.
// DwgPath is stored as $mod'dwg\, $mod' is ModPath, stored as $mavren'mvl\, and $mavren' is the
// directory set here, which gives /opt/korv/mvl\dwg\. Separators are joined as they stand.
TEST_F(CfgTest, PathMacrosExpandOnReading) {
  start();
  const char* dir = "/opt/korv/";
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@mavrenpath", dir), 1);
  EXPECT_EQ(text("mvl@Paths@ModPath"), "/opt/korv/mvl\\");
  EXPECT_EQ(text("mvl@Paths@DwgPath"), "/opt/korv/mvl\\dwg\\");
  EXPECT_EQ(text("mvl@Paths@DwgMask"), "/opt/korv/mvl\\dwg\\msk\\");
  EXPECT_EQ(text("mvl@Library@Usr@Library@Path"), "/opt/korv/mvl\\lib\\\\");
  EXPECT_EQ(text("mvl@Library@Usr@Formula@Dir@Root@File"), "/opt/korv/mvl\\form\\mvlform2.glf");
  EXPECT_EQ(text("mvl@Tools@Trans@userpath"), "/opt/korv/translator\\");
  std::string s;
  ASSERT_EQ(mvl_cfggetat(nullptr, "mvl@Paths@ModPath")->getString(s), 1);
  EXPECT_EQ(s, "/opt/korv/mvl\\");
  // The stored text keeps its macros.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Paths@ModPath")->rawText(), "$mavren'mvl\\");
  // A path that names itself stops expanding instead of looping.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@modpath", "$mod'x"), 1);
  EXPECT_NE(text("mvl@Paths@ModPath").find("$mod'"), std::string::npos);
  // Without expansion the text reads as stored.
  uint16_t old = mvl_cfgproperties(0, MVLCFG_PROP_MACROS);
  EXPECT_EQ(text("mvl@Paths@DwgPath"), "$mod'dwg\\");
  mvl_cfgproperties(old, 0xFFFF);
  // Strings are not paths: nothing expands in them.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@User@UserName", "$mod'"), 1);
  EXPECT_EQ(text("mvl@User@UserName"), "$mod'");
}

// Each row puts one bad line into an otherwise sound table. The registration must fail, name the
// line and the reason, and leave no application behind.
TEST_F(CfgTest, DamagedTableIsRefused) {
  struct Row {
    const char* line;  // placed inside a section, as line 3
    const char* what;
    int at;            // the line the message names
  };
  // Values out of range count as missing: 40000 is above the 32767 a short can hold, and a bool
  // takes no 2.
  const Row rows[] = {
      {"  Key [MvlCfgNothing]= 1", "unknown key type", 3},
      {"  Key [MvlCfgShort]= 40000", "no value", 3},
      {"  Key [MvlCfgBool]= 2", "no value", 3},
      {"  Key [MvlCfgReal]= 1.0x", "no value", 3},
      {"  Key [MvlCfgString]= \"open", "closing quote", 3},
      {"  Key [MvlCfgShort] 1", "without \"=\"", 3},
      {"  Key [MvlCfgShort]= 1 dwg=2", "bad flag word", 3},
      {"  Key [MvlCfgShort]= 1 colour=1", "bad flag word", 3},
      {"  Key MvlCfgShort= 1", "neither a section nor a key", 3},
      {"  [Sub]= dwg=0", "does not end", 5},  // a section left open
      {"[]", "text after the last", 5},         // one close too many
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const char* table[] = {"[Sec]= dwg=0", "  Fine [MvlCfgShort]= 1", r.line, "[]", "[]", nullptr};
    KvHostOutputCapture out;
    EXPECT_EQ(mvl_cfgapp_reg("tst", table), 0);
    EXPECT_NE(out.text().find("line " + std::to_string(r.at) + ":"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(r.what), std::string::npos) << out.text();
    EXPECT_EQ(mvl_cfggetat(nullptr, "tst"), nullptr);
  }
  const char* deep[200];
  int n = 0;
  // A hundred sections nested in each other and none closed; the array has room for the
  // terminating null behind them.
  for (; n < 100; ++n) deep[n] = "[S]=";
  deep[n] = nullptr;
  KvHostOutputCapture out;
  EXPECT_EQ(mvl_cfgapp_reg("tst", deep), 0);
  EXPECT_EQ(mvl_cfgapp_reg("tst", nullptr), 0);
  // The name becomes both a path component and a file name, as "mvl" gives mvl.cfg. So "@",
  // slashes, a leading dot or blank and an empty name are refused, even with a good table.
  for (const char* bad : {"a@b", "../x", "a/b", ".hidden", "", " mvl"}) EXPECT_EQ(mvl_cfgapp_reg(bad, kMvlTable), 0) << bad;
}

// A second table for a registered application is merged into the tree: it updates the keys it
// names, adds new ones and leaves the others alone.
TEST_F(CfgTest, RegisteringAgainMergesTable) {
  start();
  const int16_t five = 5;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Browser@OldSession", &five), 1);
  MvlCfgObject* old = mvl_cfggetat(nullptr, "mvl@Browser@OldSession");
  const char* table[] = {
      "[Browser]= dwg=0 del=1",
      "  OldSession [MvlCfgShort]= 2 dwg=1",
      "  NewKey [MvlCfgString]= \"new\"",
      "[]",
      "[]",
      nullptr,
  };
  ASSERT_EQ(mvl_cfgapp_reg("mvl", table), 1);
  // Same object, the new table's flags and default, the value kept.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Browser@OldSession"), old);
  EXPECT_EQ(shortValue("mvl@Browser@OldSession"), 5);
  // The default moves to 2 while the value stays 5, because the user had set it.
  EXPECT_EQ(old->defaultValue().i, 2);
  EXPECT_TRUE(old->flags() & MVLCFG_DWG);
  EXPECT_EQ(text("mvl@Browser@NewKey"), "new");
  EXPECT_EQ(shortValue("mvl@Browser@Synchronization"), 1);  // untouched
}

}  // namespace
