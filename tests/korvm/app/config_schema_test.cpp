// The main module's configuration schema as the start-up registers it: what the service holds
// (counts, sampled keys, nesting, descriptions), the keys the start-up fills, the measurement
// variants, the path defaults and the second pass over a user file of another table.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>

#include "host_fixture.h"
#include "korvm/app/app_object.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/os_registry.h"
#include "mavren/mvl_os.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_system.h"

namespace {

using ConfigSchema = MainModuleTest;

struct Counts {
  int sections = 0;
  std::map<MvlCfgType, int> keys;
};

void count(const MvlCfgObject* o, Counts& c) {
  for (size_t i = 0; i < o->childCount(); ++i) {
    const MvlCfgObject* child = o->child(i);
    if (child->isSection()) {
      ++c.sections;
      count(child, c);
    } else {
      ++c.keys[child->type()];
    }
  }
}

void keysOf(MvlCfgObject* o, std::vector<MvlCfgObject*>& out) {
  for (size_t i = 0; i < o->childCount(); ++i) {
    MvlCfgObject* child = o->child(i);
    if (child->isSection())
      keysOf(child, out);
    else
      out.push_back(child);
  }
}

std::string cased(std::string s, int (*f)(int)) {
  for (char& c : s) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return s;
}

bool holdsDefault(const MvlCfgObject* o) {
  const MvlCfgObject::Value &v = o->value(), &d = o->defaultValue();
  return v.i == d.i && v.r[0] == d.r[0] && v.s == d.s;
}

void setMeasurement(int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  ASSERT_EQ(kvedSetVar("MEASUREMENT", &rb), RTNORM);
}

}  // namespace

TEST(ConfigSchemaTable, IsOneTableOfTextLines) {
  // Registered by the main module's own application object.
  EXPECT_EQ(mvl_app_get()->configSchema, mvl_cfg_schema);
  size_t lines = 0;
  while (mvl_cfg_schema[lines]) ++lines;
  EXPECT_EQ(lines, 626u);  // 625 headers, keys and ends, and one free comment
  EXPECT_STREQ(mvl_cfg_schema[lines - 1], "[]");
}

TEST_F(ConfigSchema, RegistersEveryKeyWithItsTypeDefaultAndFlags) {
  load();
  MvlCfgObject* mvl = mvl_cfggetat(nullptr, "mvl");
  ASSERT_NE(mvl, nullptr);
  Counts c;
  count(mvl, c);
  // With the per-command OSMODE section the start-up makes: one section of 37 texts.
  EXPECT_EQ(c.sections, 105);
  EXPECT_EQ(c.keys[MvlCfgType::String], 200);
  EXPECT_EQ(c.keys[MvlCfgType::Short], 142);
  EXPECT_EQ(c.keys[MvlCfgType::Bool], 63);
  EXPECT_EQ(c.keys[MvlCfgType::Real], 25);
  EXPECT_EQ(c.keys[MvlCfgType::Path], 20);  // with the user's dialog path made at the start
  EXPECT_EQ(c.keys[MvlCfgType::FName], 4);
  EXPECT_EQ(c.keys.size(), 6u);

  constexpr uint16_t D = MVLCFG_DEL, E = MVLCFG_EDIT, A = MVLCFG_ADMIN, H = MVLCFG_HARD, C = MVLCFG_CFG;
  struct Row {
    const char* path;
    MvlCfgType type;
    const char* raw;  // the stored default
    uint16_t flags;   // the flag words' bits
  } rows[] = {
      {"mvl@BOM Migration@Show Dialog", MvlCfgType::Bool, "1", E | C},
      {"mvl@CLine@CLineSep", MvlCfgType::String, "|", E | C | H},
      {"mvl@ZOR@ObjectSelection@SelectTips", MvlCfgType::Bool, "1", C},
      {"mvl@ZOR@Enable Structure", MvlCfgType::Short, "1", C},
      {"mvl@Dialog@3DRemap@7", MvlCfgType::Short, "-18", E | C},
      {"mvl@Dialog@DclColBG", MvlCfgType::Short, "-15", E | C},
      {"mvl@DimSet@Fits@FitIBoth@TolStr", MvlCfgType::String, "{$3 \\S$T/$X;}", E | C | H | A},
      {"mvl@DimSet@Fits@FitIBoth@Slide", MvlCfgType::String, "MVLTOL(FitIBoth)", E | C | H},
      {"mvl@DimSet@Tols@TolSmPm@Slide", MvlCfgType::String, "MVLTOL(TolSmPm)", E | C | H | A},
      {"mvl@DimSet@SpecialCharacters@EInRing@CharSequence", MvlCfgType::String, "{\\Fmvliso.shx;\\U+24BA}",
       E | C | H},
      {"mvl@Drawing@BaseStd", MvlCfgType::String, "ISO", C | H},
      {"mvl@Drawing@Mvl_Fiso%I", MvlCfgType::Real, "0.03937007874016", H},
      {"mvl@Drawing@CLineLen%M", MvlCfgType::Real, "100", E | C | H},
      {"mvl@File Safety@Upgrade External Files on SAVE", MvlCfgType::Short, "1", C},
      {"mvl@Install@KorvmInstalled", MvlCfgType::Short, "0", 0},
      {"mvl@Layer@Settings@LayHidNarrow", MvlCfgType::Bool, "0", E | C | H},
      {"mvl@Layer@Settings@lgoff", MvlCfgType::Short, "0", E | C | H},
      {"mvl@Library@Usr@Library@Path", MvlCfgType::Path, "$lib'\\", E | C | H},
      {"mvl@Library@Usr@Formula@Load", MvlCfgType::String, "mvl,mvlform", C | H},
      {"mvl@Library@Usr@Formula@Dir@Root@File", MvlCfgType::FName, "$mod'form\\mvlform2.glf", E | C | H},
      {"mvl@Manipulator@TwoClickRotate", MvlCfgType::Short, "-1", E | C},
      {"mvl@MaskEdit@DocSize@M@DocHeight", MvlCfgType::Short, "29700", C | H},
      {"mvl@Objecter@ObjState", MvlCfgType::Short, "0", 0},
      {"mvl@OSWiz@OSWiz3@Osmode", MvlCfgType::Real, "4372", E | C | H},
      {"mvl@OSWiz@CardNum", MvlCfgType::Short, "1", C | H},
      {"mvl@PaList@suppliermasks@03@MANUFACTURER", MvlCfgType::String, "GUTEKUNST", E | C | H},
      {"mvl@Paths@AdmCfgPath", MvlCfgType::FName, "", 0},
      {"mvl@Paths@MenuPath", MvlCfgType::Path, "$mavren'", C},
      {"mvl@Paths@HLPath", MvlCfgType::Path, "", E | C | A},
      {"mvl@System@shortcfg", MvlCfgType::Bool, "1", D | E | C | H},
      {"mvl@System@Editor", MvlCfgType::FName, "NOTEPAD", E | C | H},
      {"mvl@Title@DefScaleType", MvlCfgType::Short, "1", E | C | H},
      {"mvl@Tools@Trans@userpath", MvlCfgType::Path, "$mavren'translator\\", D | E | C | H},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    MvlCfgObject* o = mvl_cfggetat(nullptr, r.path);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type(), r.type);
    EXPECT_EQ(o->rawText(), r.raw);
    EXPECT_EQ(o->flags() & 0x3F, r.flags);
  }
  // Sections keep their class or the type of keys made in them.
  EXPECT_STREQ(mvl_cfggetat(nullptr, "mvl@Layer")->className(), "MvlCfgLaySection");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Drawing")->childType(), "MvlCfgReal");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Paths")->childType(), "MvlCfgPath");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Install@Modules")->childCount(), 0u);
  // No key of the table belongs to the drawing.
  std::vector<MvlCfgObject*> keys;
  keysOf(mvl, keys);
  for (MvlCfgObject* k : keys) EXPECT_FALSE(k->flags() & MVLCFG_DWG) << k->path();
}

TEST_F(ConfigSchema, NestingFollowsTheBracketsAndCommentsDescribeTheNextLine) {
  load();
  MvlCfgObject* zor = mvl_cfggetat(nullptr, "mvl@ZOR");
  ASSERT_NE(zor, nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < zor->childCount(); ++i) names.push_back(zor->child(i)->name());
  EXPECT_EQ(names, (std::vector<std::string>{"ObjectSelection", "DrawingManager", "RecentValuesToDisplay",
                                             "Enable Structure", "Selection Mode"}));
  EXPECT_EQ(mvl_cfggetat(zor, "DrawingManager")->childCount(), 1u);
  // The trailing comment of "shortcfg" names the description of the line after it.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@System@TranslateOldAscii")->descId(), 309);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@System@shortcfg")->descId(), 0);
}

TEST_F(ConfigSchema, StartUpFillsItsKeysAndLeavesEveryOtherAtItsDefault) {
  load();
  EXPECT_EQ(rawValue("mvl@System@Version"), "15.00");
  EXPECT_EQ(rawValue("mvl@Paths@MavrenPath"), mvl_load_dir());
  char temp[1024];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  EXPECT_EQ(rawValue("mvl@Paths@TempPath"), temp);
  char user[256];
  uint32_t size = sizeof user;
  if (GetUserNameA(user, &size)) {
    EXPECT_EQ(rawValue("mvl@User@UserName"), user);
  }
  ASSERT_NE(mvl_os_platform(), 1);  // the platforms that change the dialog colours
  ASSERT_NE(mvl_os_platform(), 2);

  // Every key by its path in any letter case, holding its default unless the start-up set it.
  std::vector<MvlCfgObject*> keys;
  keysOf(mvl_cfggetat(nullptr, "mvl"), keys);
  ASSERT_EQ(keys.size(), 454u);  // 417 of the table, 37 of the per-command OSMODE section
  const std::string filled[] = {"mvl@Paths@MavrenPath", "mvl@Paths@TempPath", "mvl@User@UserName",
                                "mvl@Paths@?DclPath"};
  for (MvlCfgObject* k : keys) {
    const std::string path = k->path();
    EXPECT_EQ(mvl_cfggetat(nullptr, cased(path, ::toupper).c_str()), k) << path;
    EXPECT_EQ(mvl_cfggetat(nullptr, cased(path, ::tolower).c_str()), k) << path;
    EXPECT_NE(mvl_cfgget(nullptr, cased(path, ::toupper).c_str()), nullptr) << path;
    // The per-command OSMODE entries are made with their values, not from the table.
    if (std::find(std::begin(filled), std::end(filled), path) == std::end(filled) &&
        path.find("Osmode4Cmds") == std::string::npos) {
      EXPECT_TRUE(holdsDefault(k)) << path;
    }
  }
  // The dialogs generated for the user go to a folder of the user's own, not beside the
  // program (which may not be writable), and the user's files do not keep it.
  EXPECT_EQ(rawValue("mvl@Paths@?DclPath"), kvwinConfigDir() + "/mvl/dcl/");
  EXPECT_FALSE(mvl_cfggetat(nullptr, "mvl@Paths@?DclPath")->flags() & MVLCFG_CFG);
  // Path values expand their macros; doubled quotes of the table read as single ones.
  EXPECT_EQ(std::string(static_cast<char*>(mvl_cfgget(nullptr, "mvl@paths@dclpath"))),
            std::string(mvl_load_dir()) + "mvl\\dcl\\");
  const char* inch = static_cast<char*>(mvl_cfgget(nullptr, "mvl@Title@ScaleList%I"));
  ASSERT_NE(inch, nullptr);
  EXPECT_NE(std::strstr(inch, ",1/128\"=1'0\",1/64\"=1'0\","), nullptr) << inch;
  EXPECT_EQ(std::strstr(inch, "\"\""), nullptr) << inch;
  EXPECT_NE(std::strstr(inch, ",1'0\"=1'0\""), nullptr) << inch;
}

TEST_F(ConfigSchema, MetricAndInchKeysAnswerByTheDrawingsMeasurement) {
  load();
  mvl_cfg_set_measurement(nullptr);  // the drawing's MEASUREMENT
  struct Case {
    const char* path;
    double metric, inch;
  } reals[] = {{"mvl@drawing@mvl_fiso", 1.0, 0.03937007874016}, {"mvl@Drawing@CLineLen", 100.0, 4.0}};
  for (int16_t measurement : {1, 0}) {
    setMeasurement(measurement);
    for (const Case& c : reals) {
      auto* v = static_cast<double*>(mvl_cfgget(nullptr, c.path));
      ASSERT_NE(v, nullptr) << c.path;
      EXPECT_EQ(*v, measurement ? c.metric : c.inch) << c.path;
    }
    // The one-letter sections "M" and "I" hold the same split.
    auto* height = static_cast<int16_t*>(mvl_cfgget(nullptr, "mvl@MaskEdit@DocSize@DocHeight"));
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(*height, measurement ? 29700 : 11000);
    const char* scales = static_cast<char*>(mvl_cfgget(nullptr, "mvl@Title@ScaleList"));
    ASSERT_NE(scales, nullptr);
    EXPECT_EQ(std::strchr(scales, '"') != nullptr, measurement == 0) << scales;
  }
}

TEST_F(ConfigSchema, PathKeysThatAreEmptyGetTheirDefaultsAndOthersKeepTheirText) {
  load();
  // Another registration of the same table over the running configuration: the values stay, so
  // that the defaults step sees them.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@DclPath", ""), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@ModPath", ""), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@DwgPath", "/drawings/"), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@MldPath", "mine\\"), 1);
  KvNvApp again{"again.kvx", "mvl", nullptr};
  again.configSchema = mvl_cfg_schema;
  again.version = "15.00";
  ASSERT_EQ(static_cast<KvNvAppImplObj*>(again.implementation)->registerConfiguration(), 0);
  EXPECT_EQ(rawValue("mvl@Paths@DclPath"), "$mod'dcl\\");
  EXPECT_EQ(rawValue("mvl@Paths@ModPath"), "$mavren'mvl\\");
  EXPECT_EQ(rawValue("mvl@Paths@DwgPath"), "/drawings/");
  EXPECT_EQ(rawValue("mvl@Paths@MldPath"), "mine\\");
  EXPECT_EQ(rawValue("mvl@Paths@SlbPath"), "$mod'slb\\");
}

TEST_F(ConfigSchema, KeepsAConfiguredUserName) {
  load();
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@User@UserName", "Draftsman"), 1);
  kvrxDynamicLinker()->unloadAll();  // the user's file keeps the name
  load();
  EXPECT_EQ(rawValue("mvl@User@UserName"), "Draftsman");
  EXPECT_EQ(mvl_cfgapp_regcount("mvl"), 1);
}

TEST_F(ConfigSchema, UserFileOfAnotherTableTakesASecondPass) {
  {
    std::ofstream file(cfgDir + "/mvl.cfg", std::ios::binary);
    file << "; configuration of \"mvl\"\n; schema 0000000000000001\n"
            "[Browser]= flags=18\n  OldSession [MvlCfgShort]= 3 flags=18\n[]\n[]\n";
  }
  load();
  EXPECT_EQ(mvl_cfgapp_regcount("mvl"), 2);
  EXPECT_NE(output.text().find("another version of its table"), std::string::npos) << output.text();
  EXPECT_EQ(rawValue("mvl@System@Version"), "15.00");
  EXPECT_EQ(rawValue("mvl@Browser@OldSession"), "3");  // the user's value stays
  EXPECT_EQ(rawValue("mvl@Paths@MavrenPath"), mvl_load_dir());
  // The file is written again under this table: the next start needs no second pass.
  kvrxDynamicLinker()->unloadAll();
  output.clear();
  load();
  EXPECT_EQ(mvl_cfgapp_regcount("mvl"), 1);
  EXPECT_EQ(output.text().find("another version of its table"), std::string::npos) << output.text();
  EXPECT_EQ(rawValue("mvl@Browser@OldSession"), "3");
}
