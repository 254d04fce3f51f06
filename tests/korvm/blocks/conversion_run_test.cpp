// The drawing conversion run: the conversion name, the backup of the drawing file, and runs of
// the exported conversion one after the other.
#include "korvm/blocks/conversion_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/drawing_files.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/conversion_rules.h"
#include "tests/support/module_fixture.h"

namespace {

TEST(ConversionName, EndingCutOnlyForItsExtension) {
  struct Case {
    std::string name, extension;
    int status;
    std::string stored;
  } const cases[] = {
      {"PLANT.DWG", "dwg", 1, "PLANT"},
      {"PLANT.DWG", "dw", 1, "PLANT.DWG"},
      {"dir/std.ccf", "CCF", 1, "dir/std"},
      {".ccf", "ccf", 1, ""},
      {"std", "toolong", 3, ""},
      // Held whole or refused, never cut.
      {std::string(MVL_CVT_NAME_MAX, 'n'), "ccf", 1, std::string(MVL_CVT_NAME_MAX, 'n')},
      {std::string(MVL_CVT_NAME_MAX + 1, 'n'), "ccf", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " " + c.extension);
    mvl_cvt_set_name("before", "ccf");
    EXPECT_EQ(mvl_cvt_set_name(c.name.c_str(), c.extension.c_str()), c.status);
    EXPECT_EQ(mvl_cvt_name(), c.status == 1 ? c.stored : "before");
  }
  EXPECT_EQ(mvl_cvt_set_name(nullptr, "ccf"), 3);
}

// Drawings saved into a folder of their own, opened from there; the log is written there too.
class ConversionRun : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    m_dir = std::filesystem::temp_directory_path() / ("korv_cvt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    std::filesystem::current_path(m_old);
    std::filesystem::remove_all(m_dir);
    ModuleComponentsTest::TearDown();
  }
  // Saves the working drawing with a line on the layer as the file and opens it.
  void openSaved(const std::string& file, const char* layer) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    make(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, a, 11, b, RTNONE));
    std::string error;
    ASSERT_TRUE(kvedWriteDrawing(kvdbWorkingDatabase(), (m_dir / file).string(), KvDb::kNativeFormat, &error)) << error;
    ASSERT_NE(kvDocManagerPtr()->openDocument((m_dir / file).c_str()), nullptr);
  }
  static std::string text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path m_dir, m_old;
};

TEST_F(ConversionRun, BackupBesideTheDrawing) {
  openSaved("A.DWG", "L1");
  ASSERT_EQ(mvlcvt_make_backup(), 1);
  EXPECT_EQ(text("A.old"), text("A.DWG"));
  openSaved("part.dxf", "L1");
  ASSERT_EQ(mvlcvt_make_backup(), 1);
  EXPECT_EQ(text("part.old"), text("part.dxf"));
  // A drawing whose file is gone leaves no backup behind.
  std::filesystem::remove("part.dxf");
  std::filesystem::remove("part.old");
  EXPECT_EQ(mvlcvt_make_backup(), 0);
  EXPECT_FALSE(std::filesystem::exists("part.old"));
}

TEST_F(ConversionRun, EachRunStartsWithAnEmptyAnalysis) {
  openSaved("plan.dxf", "KEEP");
  std::ofstream("std.ccf") << "[Entity]\nNONE:*:* = X:-:-\n";
  mvl_cvt_alz_add("left over");
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(mvlcvt_convert_dwg("std", run), 1);
    EXPECT_TRUE(mvl_cvt_alz_entries().empty());  // listed into the log and emptied
  }
  const std::string log = text("mvlcnvrt.log");
  EXPECT_EQ(log.find("left over"), std::string::npos);
  const std::string entry = "\nKEEP:BYLAYER:BYLAYER -> ???";
  const size_t first = log.find(entry);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(entry, first + 1), std::string::npos);
  EXPECT_EQ(log.find(entry, log.find(entry, first + 1) + 1), std::string::npos);
  EXPECT_NE(log.find("\n[plan.dxf: *Begin* <std.ccf>]\n[BACKUP = 1]\n"), std::string::npos);
  EXPECT_NE(log.find("\n[plan.dxf: *End*]\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("plan.old"));
  // A rule file that does not load fails the run.
  EXPECT_EQ(mvlcvt_convert_dwg("missing", 0), 3);
}

}  // namespace
