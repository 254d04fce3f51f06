// Base dictionaries, the temporary directory and temporary names, text styles and the online
// translation switch.
#include "korvm/base/small_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/numbered.h"

namespace fs = std::filesystem;

namespace {

// The configuration key of the temporary directory, as the configuration schema will bring it.
const char* const kPathsTable[] = {
    "[Paths]= dwg=0 del=0",
    "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "[]",
    "[]",
    nullptr,
};

class BaseServices : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    db = kvdbWorkingDatabase();
    dir = fs::temp_directory_path() / ("korv_small_services_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    mvl_cfg_set_dir((dir / "cfg").c_str());
    kvedDialogLogClear();
  }
  void TearDown() override {
    mvl_cfgapp_term("mvl");
    mvl_cfg_set_dir(nullptr);
    fs::remove_all(dir);
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  void setTempPath(const std::string& path) {
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kPathsTable), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@temppath", path.c_str()), 1);
  }
  bool namedObjectsHas(const char* key) {
    KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForRead);
    return nod && nod->has(key);
  }
  std::string folder() const { return dir.string() + "/"; }

  KvDbDatabase* db = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(BaseServices, BaseDictionariesMadeOnlyForWriting) {
  KvDbDictionary* dict = reinterpret_cast<KvDbDictionary*>(1);
  EXPECT_EQ(mvl_GetBaseDict(db, &dict, KvDb::kForRead, 0), 22);
  EXPECT_EQ(dict, nullptr);
  EXPECT_FALSE(namedObjectsHas("KNV"));
  ASSERT_EQ(mvl_GetBaseDict(db, &dict, KvDb::kForWrite, 0), 0);
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->isWriteEnabled());
  dict->close();
  EXPECT_TRUE(namedObjectsHas("KNV"));
  EXPECT_FALSE(namedObjectsHas("MAVREN"));
  ASSERT_EQ(mvl_GetBaseDict(db, &dict, KvDb::kForRead, 0), 0);
  KvDbObjectId knv = dict->objectId();
  dict->close();
  // The framework's dictionary is the other one.
  ASSERT_EQ(mvl_GetBaseDict(db, &dict, KvDb::kForWrite, 1), 0);
  EXPECT_NE(dict->objectId(), knv);
  dict->close();
  EXPECT_TRUE(namedObjectsHas("MAVREN"));
  EXPECT_EQ(mvl_GetBaseDict(nullptr, &dict, KvDb::kForRead, 0), 3);

  // An entry that is no dictionary is closed again and refused.
  {
    KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForWrite);
    ASSERT_TRUE(nod);
    KvDbObjectId removed;
    ASSERT_EQ(nod->remove("MAVREN", removed), Kv::eOk);
    auto* record = new KvDbXrecord;
    KvDbObjectId id;
    ASSERT_EQ(nod->setAt("MAVREN", record, id), Kv::eOk);
    record->close();
  }
  EXPECT_EQ(mvl_GetBaseDict(db, &dict, KvDb::kForRead, 1), 8);
  EXPECT_EQ(dict, nullptr);
  KvDbObjectId recordId;
  {
    KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForRead);
    ASSERT_EQ(nod->getAt("MAVREN", recordId), Kv::eOk);
  }
  KvDbObjectPointer<KvDbXrecord> unlocked(recordId, KvDb::kForWrite);
  EXPECT_TRUE(unlocked);
}

TEST_F(BaseServices, TemporaryDirectory) {
  char buf[512];
  EXPECT_EQ(mvl_temp_getpath(buf, sizeof buf), nullptr);  // no key
  setTempPath(dir.string());
  ASSERT_EQ(mvl_temp_getpath(buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), folder());
  char* shared = mvl_temp_getpath(nullptr, 0);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared), folder());
  char tiny[4];
  EXPECT_EQ(mvl_temp_getpath(tiny, sizeof tiny), nullptr);
  EXPECT_TRUE(kvedDialogLog().empty());

  // A missing directory is told in the alert box, the message broken once more after 45
  // characters of its second line.
  const std::string missing = dir.string() + "/missing";
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@temppath", missing.c_str()), 1);
  EXPECT_EQ(mvl_temp_getpath(buf, sizeof buf), nullptr);
  ASSERT_EQ(kvedDialogLog().size(), 1u);
  EXPECT_EQ(kvedDialogLog()[0].kind, "ALERT");
  EXPECT_EQ(kvedDialogLog()[0].text, missing +
                                          " :\nThe folder for temporary files does not exist.\n"
                                          "Please correct the path setting mvl@paths@temppath.");
}

TEST_F(BaseServices, TemporaryNamesMadeExclusively) {
  setTempPath(dir.string());
  char buf[512];
  uint32_t counter = 7;
  ASSERT_EQ(mvl_temp_getname(buf, sizeof buf, "tmpXX.dcl", &counter), buf);
  EXPECT_EQ(std::string(buf), folder() + "tmp70.dcl");
  EXPECT_EQ(counter, 8u);
  // The file is made, empty, so that the name is the caller's.
  EXPECT_TRUE(fs::exists(buf));
  EXPECT_EQ(fs::file_size(buf), 0u);
  counter = 7;
  ASSERT_NE(mvl_temp_getname(buf, sizeof buf, "tmpXX.dcl", &counter), nullptr);
  EXPECT_EQ(std::string(buf), folder() + "tmp80.dcl");
  EXPECT_EQ(counter, 9u);
  // The counter wraps after the highest number of the positions.
  counter = 99;
  ASSERT_NE(mvl_temp_getname(buf, sizeof buf, "tmpXX.dcl", &counter), nullptr);
  EXPECT_EQ(std::string(buf), folder() + "tmp99.dcl");
  EXPECT_EQ(counter, 0u);
  // A file that is there already is left alone.
  std::ofstream(dir / "a12.txt") << "keep";
  counter = 21;
  ASSERT_NE(mvl_temp_getname(buf, sizeof buf, "aXX.txt", &counter), nullptr);
  EXPECT_EQ(std::string(buf), folder() + "a22.txt");
  std::ifstream kept(dir / "a12.txt");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
  // The default template, without a counter.
  char* shared = mvl_temp_getname(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared), folder() + "00000000.000");

  // Every candidate taken: nothing.
  for (int i = 0; i < 10; ++i) std::ofstream(dir / korvtest::numbered("b", i));
  counter = 3;
  EXPECT_EQ(mvl_temp_getname(buf, sizeof buf, "bX", &counter), nullptr);
  EXPECT_EQ(counter, 3u);

  EXPECT_EQ(mvl_temp_getname(buf, sizeof buf, "tmpXXXXX.dcl1", nullptr), nullptr);  // 13 characters
  EXPECT_EQ(mvl_temp_getname(buf, sizeof buf, "plain.dcl", nullptr), nullptr);     // no position
  char tiny[8];
  EXPECT_EQ(mvl_temp_getname(tiny, sizeof tiny, "tX", nullptr), nullptr);
}

TEST_F(BaseServices, StylesAndSwitches) {
  // Without the drawing's start-up document no style is loaded.
  EXPECT_FALSE(knvLoadStyle("ISO", true));
  EXPECT_EQ(mvl_loadstyle("ISO", 0), 0);
  EXPECT_EQ(mvl_trans_online_enabled(), 1);
}
