// The user's configuration file, configuration files on request, and the drawing's values.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "cfg_test_support.h"
#include "korvane/db/kvdb.h"

namespace {

MvlCfgObject* newObject(const char* parent, const char* name, const char* type, uint16_t clear = 0,
                        uint16_t set = 0) {
  MvlCfgNewReq req{name, nullptr, type, clear, set};
  return mvl_cfgnew(mvl_cfggetat(nullptr, parent), &req);
}

TEST_F(CfgTest, UserValuesSurviveRestart) {
  start();
  const std::string tricky = "say \"\"hi\"\";\n\ttab [x] \xC3\xA4\xE2\x9C\x93 end\\";
  const double reals[] = {0.1, 1e-300, 1.0 / 3.0, -123456.789012345678};
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@User@UserName", tricky.c_str()), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Title@ScaleList%M", "\"\""), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &reals[0]), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@PolarDist@M", &reals[1]), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Drawing@CLineLen%I", &reals[2]), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Drawing@CLineLen%M", &reals[3]), 1);
  const int16_t low = std::numeric_limits<int16_t>::min(), zero = 0;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Dialog@DclColBG", &low), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@BOM Migration@Show Dialog", &zero), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@TempPath", "/tmp/"), 1);  // cfg=0: not kept
  // Objects made at run time come back with their types and flags.
  ASSERT_NE(newObject("mvl", "temp", "MvlCfgObject"), nullptr);
  ASSERT_NE(newObject("mvl@temp", "mvlscr", nullptr), nullptr);
  MvlCfgObject* at = newObject("mvl@temp@mvlscr", "a@b", "MvlCfgPoint", 0, 0x3000);
  ASSERT_NE(at, nullptr);
  const double pt[3] = {1.5, -2.25, 1e10};
  ASSERT_EQ(mvl_cfgset(at, "", pt), 1);
  ASSERT_NE(newObject("mvl@temp@mvlscr", "perDrawing", "MvlCfgShort", 0, MVLCFG_DWG), nullptr);
  ASSERT_NE(newObject("mvl@temp", "empty", nullptr), nullptr);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  const std::string file = m_dir + "/mvl.cfg";
  const std::string first = slurp(file);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.find("TempPath"), std::string::npos);
  EXPECT_EQ(first.find("Synchronization"), std::string::npos);  // defaults are not written

  {
    KvHostOutputCapture out;
    start();
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(text("mvl@User@UserName"), tricky);
  EXPECT_EQ(text("mvl@Title@ScaleList%M"), "\"\"");
  for (auto [path, want] : {std::pair{"mvl@OSWiz@OSWiz1@Osmode", reals[0]},
                            std::pair{"mvl@OSWiz@OSWiz1@PolarDist@M", reals[1]},
                            std::pair{"mvl@Drawing@CLineLen%I", reals[2]},
                            std::pair{"mvl@Drawing@CLineLen%M", reals[3]}}) {
    double got = real(path);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << path << " " << got;
  }
  EXPECT_EQ(shortValue("mvl@Dialog@DclColBG"), low);
  EXPECT_EQ(shortValue("mvl@BOM Migration@Show Dialog"), 0);
  EXPECT_EQ(text("mvl@Paths@TempPath"), ".\\");
  MvlCfgObject* back = mvl_cfggetat(nullptr, "mvl@temp@mvlscr@a@b");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type(), MvlCfgType::Point);
  EXPECT_EQ(back->flags() & 0x3000, 0x3000);
  EXPECT_FALSE(back->fromSchema());
  EXPECT_EQ(std::memcmp(mvl_cfgget(back, ""), pt, sizeof pt), 0);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@temp@mvlscr@perDrawing"), nullptr);
  EXPECT_NE(mvl_cfggetat(nullptr, "mvl@temp@empty"), nullptr);
  // Nothing changed: saving again writes the same file.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Browser@OldSession", &zero), 1);
  mvl_cfgupd(0);
  EXPECT_EQ(slurp(file), first);
}

// A user's file of thousands of keys of its own, past the count at which a section looks its
// children up by name: each key is found by its name in any case, a key the file repeats (in
// another case, in a long section and in a short one, in the section opened again) keeps its
// last line and that line's place, keys go and come back, a name taken by a key is refused to a
// section; registering the table again keeps them, and what the end writes reads back the same.
TEST_F(CfgTest, ManyKeysOfTheUsersOwnAreFoundByName) {
  start();
  ASSERT_NE(newObject("mvl", "Commands", "MvlCfgObject"), nullptr);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  const std::string file = m_dir + "/mvl.cfg";
  const std::string first = slurp(file);
  constexpr int kKeys = 3000;
  std::string text = first.substr(0, first.find("\n[") + 1) + "[Commands]= flags=19\n";
  for (int i = 0; i < kKeys; ++i) text += "  Cmd" + std::to_string(i) + " [MvlCfgShort]= " + std::to_string(i) + " flags=19\n";
  text += "  cmd7 [MvlCfgShort]= -70 flags=19\n  CMD7 [MvlCfgShort]= -7 flags=19\n[]\n";
  text += "[Few]= flags=19\n  A [MvlCfgShort]= 1 flags=19\n  B [MvlCfgShort]= 2 flags=19\n  a [MvlCfgShort]= 3 flags=19\n[]\n";
  text += "[Commands]= flags=19\n  cmd5 [MvlCfgShort]= -5 flags=19\n[]\n[]\n";
  std::ofstream(file) << text;
  start();
  const auto name = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
  const auto value = [](int i) { return i == 5 || i == 7 ? -i : i; };
  for (int i = 0; i < kKeys; ++i)
    ASSERT_EQ(shortValue(name(i % 2 ? "mvl@COMMANDS@cMD" : "mvl@commands@Cmd", i).c_str()), value(i)) << i;
  EXPECT_EQ(shortValue("mvl@Commands@Cmd3000"), -9999);
  MvlCfgObject* commands = mvl_cfggetat(nullptr, "mvl@Commands");
  ASSERT_EQ(commands->childCount(), size_t{kKeys});
  EXPECT_EQ(commands->child(kKeys - 2)->name(), "CMD7");
  EXPECT_EQ(commands->child(kKeys - 1)->name(), "cmd5");
  MvlCfgObject* few = mvl_cfggetat(nullptr, "mvl@Few");
  ASSERT_EQ(few->childCount(), 2u);
  EXPECT_EQ(few->child(0)->name(), "B");
  EXPECT_EQ(few->child(1)->name(), "a");
  EXPECT_EQ(shortValue("mvl@Few@A"), 3);
  // Gone and made again; an existing key answers for its name in any case; a section may not
  // take a key's name.
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@Commands@cmd100")), 1);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Commands@Cmd100"), nullptr);
  MvlCfgObject* again = newObject("mvl@Commands", "CMD100", "MvlCfgShort");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@Commands@cmd100"), again);
  EXPECT_EQ(newObject("mvl@Commands", "CMD200", "MvlCfgShort"), mvl_cfggetat(nullptr, "mvl@Commands@Cmd200"));
  EXPECT_EQ(newObject("mvl@Commands", "cmd300", "MvlCfgObject"), nullptr);
  const int16_t hundred = 100;
  ASSERT_EQ(mvl_cfgset(again, "", &hundred), 1);
  ASSERT_EQ(mvl_cfgapp_reg("mvl", kMvlTable), 1);
  EXPECT_EQ(shortValue("mvl@Commands@cmd2999"), 2999);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  const std::string written = slurp(file);
  start();
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(shortValue(name("mvl@Commands@cmd", i).c_str()), value(i)) << i;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Commands@Cmd1", &hundred), 1);
  const int16_t one = 1;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Commands@Cmd1", &one), 1);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  EXPECT_EQ(slurp(file), written);
}

TEST_F(CfgTest, UpdateModeHoldsSavingBack) {
  start();
  const std::string file = m_dir + "/mvl.cfg";
  const int16_t seven = 7;
  EXPECT_EQ(mvl_cfgupd(4), 0);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Browser@OldSession", &seven), 1);
  EXPECT_EQ(mvl_cfgupd(4), 4);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(mvl_cfgupd(-3), 4);  // negative counts as 0: saves now
  EXPECT_NE(slurp(file).find("OldSession [MvlCfgShort]= 7"), std::string::npos);
}

TEST_F(CfgTest, DamagedFileFallsBackToDefaults) {
  static const char withNul[] = "[Browser]=\n  Old\0Session [MvlCfgShort]= 5\n[]\n[]\n";
  const std::string damaged[] = {
      "[Browser]= dwg=0\n  OldSession [MvlCfgShort]= 99999\n[]\n[]\n",
      "[Browser]= dwg=0\n  OldSession [MvlCfgShort]= 5\n",
      std::string(withNul, sizeof withNul - 1),
      "[User]=\n  UserName [MvlCfgString]= x\"4g\"\n[]\n[]\n",
      "\x89PNG\r\n\x1a\n\xff\xfe",
  };
  for (const std::string& content : damaged) {
    SCOPED_TRACE(content);
    const std::string file = m_dir + "/mvl.cfg";
    std::ofstream(file, std::ios::binary) << content;
    KvHostOutputCapture out;
    start();
    EXPECT_NE(out.text().find("is damaged (line"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(file + ".damaged"), std::string::npos) << out.text();
    EXPECT_EQ(shortValue("mvl@Browser@OldSession"), 0);
    EXPECT_EQ(text("mvl@User@UserName"), "");
    EXPECT_EQ(slurp(file + ".damaged"), content);
    ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
    // The damaged file was replaced by a sound one; its copy stays.
    out.clear();
    start();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(slurp(file + ".damaged"), content);
    ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
    std::filesystem::remove(file + ".damaged");
  }
}

TEST_F(CfgTest, FileOfAnotherTableAsksForSecondPass) {
  std::ofstream(m_dir + "/mvl.cfg") << "; schema 0000000000000001\n"
                                       "[Browser]= flags=19\n  OldSession [MvlCfgString]= \"3\" flags=19\n[]\n[]\n";
  ASSERT_EQ(mvl_cfgapp_reg("mvl", kMvlTable), 1);
  ASSERT_EQ(mvl_cfgapp_init("mvl"), 2);
  ASSERT_EQ(mvl_cfgapp_reg("mvl", kMvlTable), 1);
  MvlCfgObject* o = mvl_cfggetat(nullptr, "mvl@Browser@OldSession");
  EXPECT_EQ(o->type(), MvlCfgType::Short);  // the table's type wins, the value stays
  EXPECT_EQ(shortValue("mvl@Browser@OldSession"), 3);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  ASSERT_EQ(mvl_cfgapp_reg("mvl", kMvlTable), 1);
  EXPECT_EQ(mvl_cfgapp_init("mvl"), 1);
  EXPECT_EQ(shortValue("mvl@Browser@OldSession"), 3);
  EXPECT_EQ(mvl_cfgapp_init("nothing"), 0);
}

TEST_F(CfgTest, ConfigurationFilesOnRequest) {
  start();
  MvlCfgObject* oswiz = mvl_cfggetat(nullptr, "mvl@OSWiz");
  const std::string path = m_dir + "/sub/oswiz.cfg";
  MvlCfgWriteReq w{path.c_str(), 0, nullptr, 0};
  ASSERT_EQ(mvl_cfgwf_file(oswiz, &w), 1);
  const double changed = 7.5;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &changed), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@PolarAddAng", "15,30"), 1);
  mvl_cfgonchg(oswiz, 1);
  MvlCfgReadReq r{path.c_str(), 0, 0, 0, 0, 0};
  ASSERT_EQ(mvl_cfgrf_file(oswiz, &r), 1);
  EXPECT_EQ(real("mvl@OSWiz@OSWiz1@Osmode"), 39.0);
  EXPECT_EQ(text("mvl@OSWiz@OSWiz1@PolarAddAng"), "");
  EXPECT_TRUE(mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1@Osmode")->flags() & MVLCFG_CHANGED);
  EXPECT_EQ(mvl_cfgonchg(oswiz, 0), 1);

  // A part of it, and only what differs from the defaults.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &changed), 1);
  MvlCfgWriteReq part{"part.cfg", 0, "OSWiz1", 2};
  ASSERT_EQ(mvl_cfgwf(oswiz, &part), 1);
  const std::string partText = slurp(m_dir + "/part.cfg");
  EXPECT_NE(partText.find("Osmode [MvlCfgReal]= 7.5"), std::string::npos) << partText;
  EXPECT_EQ(partText.find("PolarAddAng"), std::string::npos) << partText;
  EXPECT_EQ(partText.find("CardNum"), std::string::npos) << partText;

  // Names the service resolves itself stay inside the configuration directory.
  for (const char* bad : {"../escape.cfg", "/tmp/abs.cfg", "a/b.cfg", "..", ""}) {
    MvlCfgWriteReq wb{bad, 0, nullptr, 0};
    EXPECT_EQ(mvl_cfgwf(oswiz, &wb), 0) << bad;
    MvlCfgReadReq rb{bad, 0, 0, 0, MVLCFG_RF_NOMSG, 0};
    EXPECT_EQ(mvl_cfgrf(oswiz, &rb), 0) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/../escape.cfg"));

  // A damaged file changes nothing, and says so unless asked not to.
  std::ofstream(m_dir + "/bad.cfg") << "[OSWiz1]=\n  Osmode [MvlCfgReal]= 1\n  CursorSize [MvlCfgShort]= x\n[]\n[]\n";
  for (int32_t flags : {0, int32_t(MVLCFG_RF_NOMSG)}) {
    KvHostOutputCapture out;
    MvlCfgReadReq rb{"bad.cfg", 0, 0, 0, flags, 0};
    EXPECT_EQ(mvl_cfgrf(oswiz, &rb), 0);
    EXPECT_EQ(real("mvl@OSWiz@OSWiz1@Osmode"), 7.5);
    EXPECT_EQ(out.text().find("line 3") != std::string::npos, flags == 0) << out.text();
  }
  MvlCfgReadReq missing{"none.cfg", 0, 0, 0, MVLCFG_RF_NOMSG, 0};
  EXPECT_EQ(mvl_cfgrf(oswiz, &missing), 0);

  // Reading with UPDATE saves the user's configuration at once.
  MvlCfgReadReq upd{"part.cfg", 0, 0, 0, MVLCFG_RF_UPDATE, 0};
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &changed), 1);
  ASSERT_EQ(mvl_cfgrf(oswiz, &upd), 1);
  EXPECT_TRUE(std::filesystem::exists(m_dir + "/mvl.cfg"));
}

// A drawing store over a map, as the main module keeps the text in the drawing's settings.
struct MapStore : MvlCfgDwgStore {
  std::map<std::string, std::string> dwg, old;
  bool refuse = false;
  bool load(const char* app, std::string& text) override {
    auto it = dwg.find(app);
    if (it == dwg.end()) return false;
    text = it->second;
    return true;
  }
  bool save(const char* app, const std::string& text) override {
    if (refuse) return false;
    dwg[app] = text;
    return true;
  }
  bool loadOld(const char* app, std::string& text) override {
    auto it = old.find(app);
    if (it == old.end()) return false;
    text = it->second;
    return true;
  }
};

const char* const kDwgTable[] = {
    "[Units]= dwg=1",
    "  Scale [MvlCfgReal]= 1.0",
    "  Name [MvlCfgString]= \"A\"",
    "  UserPick [MvlCfgShort]= 3 dwg=0",
    "[]",
    "[]",
    nullptr,
};

TEST_F(CfgTest, DrawingValuesTravelWithTheDrawing) {
  MapStore store;
  mvl_cfg_set_dwgstore(&store);
  ASSERT_EQ(mvl_cfgapp_reg("tst", kDwgTable), 1);
  ASSERT_EQ(mvl_cfgapp_init("tst"), 1);
  EXPECT_EQ(mvl_cfgflags(MVLCFG_DWG, 0), -1);
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 1), 1);
  EXPECT_EQ(mvl_cfgflags(MVLCFG_DWG, 0), MVLCFG_DWG);
  EXPECT_EQ(mvl_getcfgref_list(), nullptr);
  const double two = 2.0;
  const int16_t nine = 9;
  ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@scale", &two), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@name", "B \"quoted\""), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@userpick", &nine), 1);
  // The changed drawing values are referenced until they are saved.
  int refs = 0;
  for (MvlCfgRef* r = mvl_getcfgref_list(); r; r = r->next) {
    ++refs;
    EXPECT_EQ(r->flags & 1, 1);
    EXPECT_TRUE(r->object->flags() & MVLCFG_DWG);
  }
  EXPECT_EQ(refs, 2);
  ASSERT_EQ(mvl_cfgdwg_save("tst"), 1);
  for (MvlCfgRef* r = mvl_getcfgref_list(); r; r = r->next) EXPECT_EQ(r->flags & 1, 0);
  ASSERT_EQ(store.dwg.count("tst"), 1u);
  EXPECT_EQ(store.dwg["tst"].find("UserPick"), std::string::npos);

  // Another drawing without values starts from the defaults; the user's value stays.
  const std::string saved = store.dwg["tst"];
  store.dwg.clear();
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_EQ(real("tst@units@scale"), 1.0);
  EXPECT_EQ(text("tst@units@name"), "A");
  EXPECT_EQ(shortValue("tst@units@userpick"), 9);

  // Back to the first drawing; a value of the user's in a drawing's text is not taken.
  store.dwg["tst"] = saved;
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_EQ(real("tst@units@scale"), 2.0);
  EXPECT_EQ(text("tst@units@name"), "B \"quoted\"");
  store.dwg["tst"] = "[Units]= flags=51\n  UserPick [MvlCfgShort]= 1 flags=19\n[]\n[]\n";
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_EQ(shortValue("tst@units@userpick"), 9);

  // A damaged drawing text is reported and the defaults apply.
  store.dwg["tst"] = "[Units]=\n  Scale [MvlCfgReal]= big\n[]\n[]\n";
  mvl_cfgset(nullptr, "tst@units@scale", &two);
  KvHostOutputCapture out;
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_NE(out.text().find("damaged (line 2"), std::string::npos) << out.text();
  EXPECT_EQ(real("tst@units@scale"), 1.0);

  store.refuse = true;
  EXPECT_EQ(mvl_cfgdwg_save("tst"), 0);
  mvl_cfg_set_dwgstore(nullptr);  // the framework's own store, which needs a drawing
  EXPECT_EQ(mvl_cfgdwg_save("tst"), 0);
  EXPECT_EQ(mvl_cfgdwg_startup("nothing", 1), 0);

  // The drawing's values are never written to the user's file.
  ASSERT_EQ(mvl_cfgapp_term("tst"), 1);
  const std::string user = slurp(m_dir + "/tst.cfg");
  EXPECT_NE(user.find("UserPick [MvlCfgShort]= 9"), std::string::npos) << user;
  EXPECT_EQ(user.find("Scale"), std::string::npos) << user;
}

TEST_F(CfgTest, OlderDrawingTreeIsDetached) {
  MapStore store;
  mvl_cfg_set_dwgstore(&store);
  start();
  EXPECT_EQ(mvl_cfgDwgRead14Tree("mvl"), nullptr);
  store.old["mvl"] = "[Tools]=\n [Trans]=\n  originally_on [MvlCfgBool]= 1\n  userpath [MvlCfgPath]= \"$mavren'old\"\n []\n[]\n[]\n";
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@mavrenpath", "/m/"), 1);
  std::unique_ptr<MvlCfgObject> tree(mvl_cfgDwgRead14Tree("mvl"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(*static_cast<int16_t*>(mvl_cfgget(tree.get(), "tools@trans@originally_on")), 1);
  EXPECT_STREQ(static_cast<char*>(mvl_cfgget(tree.get(), "tools@trans@userpath")), "/m/old");
  EXPECT_EQ(mvl_cfggetat(tree.get(), "tools@trans")->path(), "mvl@Tools@Trans");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@tools@trans@originally_on"), nullptr);
  EXPECT_EQ(mvl_cfgdel(tree.get()), 0);  // detached: the caller deletes it
}

}  // namespace

namespace {

// A drawing that is the working one while it lives, with a count of its objects' modifications.
struct WorkingDrawing : KvDbDatabaseReactor {
  KvDbDatabase db;
  int modified = 0;
  WorkingDrawing() {
    kvdbSetWorkingDatabase(&db);
    db.addReactor(this);
  }
  ~WorkingDrawing() override {
    db.removeReactor(this);
    kvdbSetWorkingDatabase(nullptr);
  }
  void objectModified(const KvDbDatabase*, const KvDbObject*) override { ++modified; }
};

// The record the framework's store keeps for an application in db, or null.
KvDbXrecord* openRecord(KvDbDatabase* db, const char* key) {
  KvDbDictionary* named = nullptr;
  if (kvdbOpenObject(named, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return nullptr;
  KvDbDictionary* base = nullptr;
  named->getAt("MAVREN", base, KvDb::kForRead);
  named->close();
  if (!base) return nullptr;
  KvDbXrecord* record = nullptr;
  base->getAt(key, record, KvDb::kForRead);
  base->close();
  return record;
}

}  // namespace

TEST_F(CfgTest, FrameworkStoreKeepsTheTextInTheDrawing) {
  WorkingDrawing drawing;
  KvDbDatabase& db = drawing.db;
  ASSERT_EQ(mvl_cfgapp_reg("tst", kDwgTable), 1);
  ASSERT_EQ(mvl_cfgapp_init("tst"), 1);
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 1), 1);
  // Texts of any bytes, in chunks of 127 bytes.
  const std::string name = std::string(300, 'n') + "\\U+24BA ^J \xC3\xA4";
  ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@name", name.c_str()), 1);
  ASSERT_EQ(mvl_cfgdwg_save("tst"), 1);
  KvDbXrecord* record = openRecord(&db, "CFG_tst");
  ASSERT_NE(record, nullptr);
  int chunks = 0;
  for (const KvDbField& f : record->tailFields()) chunks += f.code == 310;
  record->close();
  EXPECT_GT(chunks, 2);
  const int writes = drawing.modified;
  EXPECT_GT(writes, 0);
  ASSERT_EQ(mvl_cfgdwg_save("tst"), 1);
  EXPECT_EQ(drawing.modified, writes);  // an unchanged text leaves the drawing as it is
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_EQ(text("tst@units@name"), name);

  // A record that lost bytes is reported and the defaults apply.
  KvDbXrecord* damaged = openRecord(&db, "CFG_tst");
  ASSERT_NE(damaged, nullptr);
  ASSERT_EQ(damaged->upgradeOpen(), Kv::eOk);
  resbuf* data = damaged->rbChain();
  KvRbChain owned(data);
  for (resbuf* rb = data; rb; rb = rb->next)
    if (rb->restype == 90) rb->resval.i32 += 1;
  ASSERT_EQ(damaged->setFromRbChain(data), Kv::eOk);
  owned.reset();
  damaged->close();
  KvHostOutputCapture out;
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 0), 1);
  EXPECT_NE(out.text().find("incomplete"), std::string::npos) << out.text();
  EXPECT_EQ(text("tst@units@name"), "A");

  // Without drawing-specific values the drawing keeps nothing of the application.
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "tst@units")), 1);
  ASSERT_EQ(mvl_cfgdwg_save("tst"), 1);
  EXPECT_EQ(openRecord(&db, "CFG_tst"), nullptr);
}
