// The application services for the product's other modules, on drawings read from files:
// the file-version test, the extended data of registered applications and their walk, side
// databases and the warning of a drawing that cannot be read; and the forwards.
#include "korvm/base/app_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"
#include "win/kvwin_system.h"

namespace {

class AppServices : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    char pattern[] = "/tmp/korv_app_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    kvwinResetDialogs();
  }
  void TearDown() override {
    std::system(("rm -rf " + dir).c_str());
    ModuleComponentsTest::TearDown();
  }
  // A drawing file of the format version with the registered applications given (each with
  // one text of extended data on itself).
  std::string drawing(const char* formatVersion, const std::vector<const char*>& apps = {}) {
    KvDbDatabase db;
    for (const char* app : apps) {
      KvDbSymbolTable* table = nullptr;
      EXPECT_EQ(kvdbOpenObject(table, db.regAppTableId(), KvDb::kForWrite), Kv::eOk);
      auto* rec = new KvDbRegAppTableRecord;
      rec->setName(app);
      KvDbObjectId id;
      EXPECT_EQ(table->add(id, rec), Kv::eOk);
      KvRbChain x(kvutBuildList(1001, app, 1000, (std::string("data of ") + app).c_str(), RTNONE));
      EXPECT_EQ(rec->setXData(x.get()), Kv::eOk);
      rec->close();
      table->close();
    }
    std::string text, error;
    EXPECT_TRUE(kvdxfWriteText(&db, text, error)) << error;
    size_t at = text.find("AC1015");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 6, formatVersion);
    std::string path = dir + "/" + formatVersion + std::to_string(apps.size()) + ".dxf";
    std::ofstream(path) << text;
    return path;
  }
  std::string dir;
  KvHostOutputCapture output;
};

}  // namespace

TEST_F(AppServices, FileVersionComparisons) {
  struct Case {
    const char* format;
    const char* op;
    int wanted;
    bool expected;
  } cases[] = {
      {"AC1015", "<=", 23, true},  {"AC1015", "<", 23, false},  {"AC1015", "==", 23, true},
      {"AC1015", "=", 23, false},  {"AC1015", ">=", 23, true},  {"AC1015", ">", 21, true},
      {"AC1015", "<", 25, true},   {"AC1015", ">", 25, false},  {"AC1014", "<", 23, true},
      {"AC1018", ">=", 23, true},  {"AC1018", "==", 25, true},  {"AC1015", "", 23, false},
      {"AC1024", ">", 23, false},  // newer than the host's own drawings: never
  };
  for (const Case& k : cases) {
    std::unique_ptr<KvDbDatabase> db(app_openDwgFile(drawing(k.format).c_str()));
    ASSERT_NE(db, nullptr) << k.format;
    EXPECT_EQ(app_forceVersion(db.get(), k.op, k.wanted), k.expected) << k.format << " " << k.op << " " << k.wanted;
  }
  std::unique_ptr<KvDbDatabase> db(app_openDwgFile(drawing("AC1015").c_str()));
  EXPECT_FALSE(app_forceVersion(db.get(), nullptr, 23));
  EXPECT_EQ(kvwinMessageBoxTranscript(), "");
}

TEST_F(AppServices, DrawingsThatCannotBeReadWarn) {
  std::string missing = dir + "/none.dxf";
  EXPECT_EQ(app_openDwgFile(missing.c_str()), nullptr);
  std::string broken = dir + "/broken.dxf";
  std::ofstream(broken) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n";
  EXPECT_EQ(app_openDwgFile(broken.c_str()), nullptr);
  // The long messages are wrapped into lines; read as one line each.
  std::string shown = kvwinMessageBoxTranscript();
  for (char& c : shown)
    if (c == '\n') c = ' ';
  EXPECT_EQ(shown, "[Reading file error] drawing " + missing + " could not be found " +
                       "[Reading file error] drawing " + broken + " could not be opened ");
}

TEST_F(AppServices, RegisteredApplicationsAndTheirExtendedData) {
  std::unique_ptr<KvDbDatabase> db(app_openDwgFile(drawing("AC1015", {"FIRSTAPP", "SECONDAPP"}).c_str()));
  ASSERT_NE(db, nullptr);
  // The walk: every record of the table (those of the drawing first), then true with the flag
  // cleared.
  std::vector<std::string> names;
  KvDbObjectId secondId;
  int walking = 0;
  for (int guard = 0; guard < 20; ++guard) {
    char* name = nullptr;
    KvDbObjectId id;
    char handle[17] = "";
    resbuf* xdata = nullptr;
    ASSERT_TRUE(app_getRecInfo(db.get(), &name, &id, handle, &xdata, &walking));
    KvRbChain x(xdata);
    if (!walking) break;
    names.push_back(name);
    EXPECT_NE(handle[0], '\0');
    if (names.back() == "SECONDAPP") {
      secondId = id;
      ASSERT_NE(x, nullptr);
      EXPECT_STREQ(x->next->resval.str, "data of SECONDAPP");
    }
    mvl_free(name);
  }
  EXPECT_EQ(walking, 0);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"FIRSTAPP", "SECONDAPP"}));

  // Starting again while a walk is open ends the open one first.
  walking = 0;
  char* first = nullptr;
  ASSERT_TRUE(app_getRecInfo(db.get(), &first, nullptr, nullptr, nullptr, &walking));
  std::string firstName = first;
  mvl_free(first);
  walking = 0;
  ASSERT_TRUE(app_getRecInfo(db.get(), &first, nullptr, nullptr, nullptr, &walking));
  EXPECT_EQ(firstName, first);
  mvl_free(first);

  KvRbChain x(app_GetRecordXData(db.get(), &secondId));
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->resval.str, "SECONDAPP");
  KvDbObjectId notARecord = db->modelSpaceId();
  EXPECT_EQ(app_GetRecordXData(db.get(), &notARecord), nullptr);
  // The walk of the database ends before it goes.
  walking = 1;
  while (walking) ASSERT_TRUE(app_getRecInfo(db.get(), nullptr, nullptr, nullptr, nullptr, &walking));
}

// A walk stopped early outlives nothing of its drawing: deleting the drawing ends the walk, and
// the next step or walk does not touch what was freed.
TEST_F(AppServices, AWalkEndsWithItsDrawing) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart);
    std::unique_ptr<KvDbDatabase> db(app_openDwgFile(drawing("AC1015", {"FIRSTAPP"}).c_str()));
    ASSERT_NE(db, nullptr);
    int walking = 0;
    ASSERT_TRUE(app_getRecInfo(db.get(), nullptr, nullptr, nullptr, nullptr, &walking));
    ASSERT_EQ(walking, 1);
    db.reset();
    if (restart) {
      std::unique_ptr<KvDbDatabase> other(app_openDwgFile(drawing("AC1015", {"OTHERAPP"}).c_str()));
      ASSERT_NE(other, nullptr);
      walking = 0;
      std::vector<std::string> names;
      for (int guard = 0; guard < 20 && (names.empty() || walking); ++guard) {
        char* name = nullptr;
        ASSERT_TRUE(app_getRecInfo(other.get(), &name, nullptr, nullptr, nullptr, &walking));
        if (name) names.push_back(name);
        mvl_free(name);
      }
      EXPECT_EQ(walking, 0);
      ASSERT_FALSE(names.empty());
      EXPECT_EQ(names.back(), "OTHERAPP");
    } else {
      EXPECT_FALSE(app_getRecInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &walking));
      EXPECT_EQ(walking, 0);
    }
  }
}

TEST_F(AppServices, ForwardsReachTheHost) {
  EXPECT_EQ(app_wcmatch("KORV", "K*"), RTNORM);
  EXPECT_EQ(app_regapp("FORWARDED"), RTNORM);
  KvRbChain rec(app_tblsearch("APPID", "FORWARDED", 0));
  EXPECT_NE(rec, nullptr);
  kds_name name = {0, 0};
  EXPECT_EQ(app_tblobjname("APPID", "FORWARDED", name), RTNORM);
  resbuf value{};
  EXPECT_EQ(app_getvar("PLINETYPE", &value), RTNORM);
  app_prompt("forwarded text");
  EXPECT_NE(output.text().find("forwarded text"), std::string::npos);
  // The file selection takes its answer from the dialog queue.
  kvedDialogAnswersQueue({{"file", "/tmp/chosen.dxf", true}, {"accept", "", false}});
  resbuf chosen{};
  ASSERT_EQ(app_getfiled("Pick", "", "dxf", 0, &chosen), RTNORM);
  EXPECT_STREQ(chosen.resval.str, "/tmp/chosen.dxf");
  std::free(chosen.resval.str);
  EXPECT_EQ(app_getfiled("Pick", "", "dxf", 0, &chosen), RTCAN);
}
