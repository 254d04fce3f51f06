// The operating-system script functions as script code calls them, through the host program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"
#include "win/kvwin_registry.h"

namespace fs = std::filesystem;

namespace {

class OsScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("korv_osscript_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "cfg");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs the host program on one expression in the test folder; answers what it printed.
  std::string run(const std::string& expr) {
    std::string script = (m_dir / "t.lsp").string();
    std::ofstream(script) << expr << "\n";
    std::string cmd = "cd '" + m_dir.string() + "' && KORV_CONFIG_DIR='" + (m_dir / "cfg").string() + "' '" +
                      KORV_BIN_DIR + "/korv' -s '" + script + "' 2>&1";
    std::string out;
    korvtest::runProgram(cmd, &out);
    return out;
  }
  fs::path m_dir;
};

TEST_F(OsScriptTest, FileSlotsFromScript) {
  std::string out = run(
      "(setq f (mvlopen \"a.txt\" \"W\"))(print f)"
      "(print (mvlwriteline2 (list (list \"LINE\" (list \"ab\" \"cd\")) (list \"DAT\" f))))"
      "(print (mvlwriteline \"second\" f))(print (mvlclose f))(print (mvlclose f))"
      "(setq f (mvlopen \"a.txt\" \"r\"))(print (mvlreadline f))(print (mvlreadline2 f))"
      "(print (mvlreadline f))(print (mvlcloseall))(print (mvlopen \"missing.txt\" \"r\"))"
      "(print (mvlreadline 300))");
  for (const char* expected : {"\n0 ", "\n(\"ab\" \"cd\") ", "\n\"second\" ", "\nT \nnil ", "\n\"abcd\" ",
                               "\n(\"second\") ", "\nnil \nT \nnil \nnil "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(OsScriptTest, FilesFromElsewhereAndPlacesNoFileCanTake) {
  std::ofstream(m_dir / "foreign.txt", std::ios::binary) << "first\r\nabc";
  fs::create_directories(m_dir / "folder");
  std::string out = run(
      "(setq f (mvlopen \"foreign.txt\" \"r\"))(print (mvlreadline f))(print (mvlreadline f))"
      "(print (mvlreadline f))(mvlclose f)"
      "(print (mvlopen \"folder\" \"w\"))(print (mvlopen \"\" \"w\"))");
  for (const char* expected : {"\n\"first\" \n\"abc\" \nnil ", "\nnil \nnil "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
  EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
}

TEST_F(OsScriptTest, RegistryValuesAreAnsweredAsTheirList) {
  // The values go where the program's registry is kept.
  setenv("KORV_CONFIG_DIR", (m_dir / "cfg").c_str(), 1);
  kvwinRegReload();
  const std::string key = "HKEY_CURRENT_USER\\Software\\KorvTest";
  kvwinRegSetValue(key, "Num", REG_DWORD, std::string("\x01\x00\x01\x00", 4));  // 65537
  kvwinRegSetValue(key, "Text", REG_SZ, "hello");
  kvwinRegSetValue(key, "Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9));
  unsetenv("KORV_CONFIG_DIR");
  kvwinRegReload();
  std::string out = run(
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Num\"))"
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Text\"))"
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Multi\"))");
  for (const char* expected : {"\n(4 1 1) ", "\n(1 \"hello\") ", "\n(7 \"two\" \"one\") "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(OsScriptTest, FilesLeftOpenAreCompletedWhenTheModuleGoes) {
  run("(setq g (mvlopen \"left.txt\" \"w\"))(mvlwriteline \"kept\" g)");
  std::ifstream in(m_dir / "left.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "kept");
}

TEST_F(OsScriptTest, PathAndPlatformFunctions) {
  struct Case {
    const char* expr;
    const char* printed;
  } cases[] = {
      {"(mvlospathcat (list (list \"CAT\" (list \"/usr\" \"lib\"))))", "((\"FILE\" \"/usr/lib/\") (\"RES\" \"OK\"))"},
      {"(mvlospathcat (list (list \"CAT\" (list \"/usr\" \"lib\")) (list \"NBE\" T)))",
       "((\"FILE\" \"/usr/lib\") (\"RES\" \"OK\"))"},
      {"(mvlospathcat (list (list \"CAT\" nil)))", "((\"FILE\" nil) (\"RES\" \"BD\"))"},
      {"(mvlospathcat (list (list \"CAT\" (list \"/a\" \"b*\"))))", "((\"FILE\" nil) (\"RES\" \"SE\"))"},
      {"(mvlospathcat (list (list \"CAT\" (list \"/a\" \"b*\")) (list \"ERRNOT\" T)))", "nil"},
      {"(mvlosnorm (list (list \"STR\" \"a//b/../c\") (list \"SUB2\" T)))", "((\"FILE\" \"a/c/\") (\"RES\" \"OK\"))"},
      {"(mvlsplitpath \"/d/plan.dxf\")", "(\"\" \"/d/\" \"plan\" \".dxf\")"},
      {"(mvlosplatform)", "nil"},
      {"(mvlosbsl)", "\"/\""},
      {"(mvlosstrcaselwr \"AbC\")", "\"abc\""},
      {"(mvlosstrcase \"größe\")", "\"GRÖßE\""},
      {"(mvlosstrcaselwr \"ÄÖÜ Straße ΣΑ\")", "\"äöü straße σα\""},
      {"(mvlfilematch \"x.dxf\" \"*.bak\")", "\"x.bak\""},
      {"(mvlregget \"Software\\\\Nothing\" \"x\")", "nil"},
      {"(mvlregactprofile)", "\"<<Unnamed Profile>>\""},
  };
  std::string script;
  for (const Case& c : cases) script += std::string("(print ") + c.expr + ")";
  std::string out = run(script);
  size_t pos = 0;
  for (const Case& c : cases) {
    size_t at = out.find(std::string("\n") + c.printed + " ", pos);
    EXPECT_NE(at, std::string::npos) << c.expr << " -> " << c.printed << " in\n" << out;
    if (at != std::string::npos) pos = at + 1;
  }
}

}  // namespace
