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

// Gives a test its own folder, with cfg for the program's configuration and tmp for its temporary
// files, and runs the host program there as a separate process. The tests see what it printed and
// the files it left, not its internal state.
class OsScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("korv_osscript_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "cfg");
    fs::create_directories(m_dir / "tmp");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs the host program on one expression in the test folder (its temporary folder "tmp"
  // there); answers what it printed.
  std::string run(const std::string& expr) {
    std::string script = (m_dir / "t.lsp").string();
    // The stream closes at the end of this statement, so the script is complete on disk before the
    // program reads it.
    std::ofstream(script) << expr << "\n";
    // The cd makes relative names in a script land in the test folder. Error output is merged in,
    // so messages appear in the text of a failed check. The quotes keep a path with spaces in one
    // piece.
    std::string cmd = "cd '" + m_dir.string() + "' && KORV_CONFIG_DIR='" + (m_dir / "cfg").string() + "' TMPDIR='" +
                      (m_dir / "tmp").string() + "' '" + KORV_BIN_DIR + "/korv' -s '" + script + "' 2>&1";
    std::string out;
    korvtest::runProgram(cmd, &out);
    return out;
  }
  fs::path m_dir;
};

TEST_F(OsScriptTest, FileSlotsFromScript) {
  // mvlwriteline2 joins "ab" and "cd" into one line, read back as "abcd". The last four answers
  // are nil for the read past the end, T for closing everything, nil for the missing file and nil
  // for slot 300.
  std::string out = run(
      "(setq f (mvlopen \"a.txt\" \"W\"))(print f)"
      "(print (mvlwriteline2 (list (list \"LINE\" (list \"ab\" \"cd\")) (list \"DAT\" f))))"
      "(print (mvlwriteline \"second\" f))(print (mvlclose f))(print (mvlclose f))"
      "(setq f (mvlopen \"a.txt\" \"r\"))(print (mvlreadline f))(print (mvlreadline2 f))"
      "(print (mvlreadline f))(print (mvlcloseall))(print (mvlopen \"missing.txt\" \"r\"))"
      "(print (mvlreadline 300))");
  // print puts a line feed before a value and a space after it, so a match covers the whole value
  // and not a part of a longer one.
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
  // The registry is read again after each change of the variable: here so that the writes go to
  // cfg, the folder run hands to the program, and below so that this process lets go of it.
  kvwinRegReload();
  const std::string key = "HKEY_CURRENT_USER\\Software\\KorvTest";
  kvwinRegSetValue(key, "Num", REG_DWORD, std::string("\x01\x00\x01\x00", 4));  // 65537
  kvwinRegSetValue(key, "Text", REG_SZ, "hello");
  // The length 9 counts the zero bytes: 4 for "one", 4 for "two" and 1 to end the list.
  kvwinRegSetValue(key, "Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9));
  unsetenv("KORV_CONFIG_DIR");
  kvwinRegReload();
  std::string out = run(
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Num\"))"
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Text\"))"
      "(print (mvlregget \"HKEY_CURRENT_USER\\\\Software\\\\KorvTest\" \"Multi\"))");
  // The list starts with the type number, here 4, 1 or 7, and the values follow: 65537 as its
  // halves 1 and 1, the multi value last to first.
  for (const char* expected : {"\n(4 1 1) ", "\n(1 \"hello\") ", "\n(7 \"two\" \"one\") "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(OsScriptTest, FilesLeftOpenAreCompletedWhenTheModuleGoes) {
  // There is no mvlclose here. Text reaches the file at the close, so finding the line shows that
  // the slot was closed as the program ended.
  run("(setq g (mvlopen \"left.txt\" \"w\"))(mvlwriteline \"kept\" g)");
  std::ifstream in(m_dir / "left.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "kept");
}

TEST_F(OsScriptTest, PathAndPlatformFunctions) {
  // NBE leaves off the closing slash, and ERRNOT turns the whole answer for a bad path into nil
  // instead of a list with its code. In the upper-case row the ß stays as it is.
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
    // The search starts after the previous match, so the answers must come in the order of the
    // rows. A row that fails leaves pos alone, and the rows after it are still looked for.
    size_t at = out.find(std::string("\n") + c.printed + " ", pos);
    EXPECT_NE(at, std::string::npos) << c.expr << " -> " << c.printed << " in\n" << out;
    if (at != std::string::npos) pos = at + 1;
  }
}

// The thin script functions of the save stack, the command bracket, the small services and the
// operating-system functions that no other test calls, each as a script calls it, in one run (a
// row may rely on the rows before it).
TEST_F(OsScriptTest, TheOtherThinFunctions) {
  const std::string tmp = (m_dir / "tmp").string() + "/";
  const std::string here = m_dir.string() + "/";
  // The rows of the save stack pass their state on. OSMODE is set to 33, reads 0 inside the outer
  // level and 33 after it closes. The next level opens with 33 saved, so mvlru turns the 9 back
  // into 33 while the level stays open; mvlunc in the text style row then closes it. A row moved
  // or taken out of this group changes what the later ones see.
  struct Case {
    std::string expr;
    std::string printed;
  } cases[] = {
      // Levels of the save stack: opened and closed one at a time.
      {"(list (mvlsvlllc) (mvl1svc) (mvl1unc) (mvl1unc))", "(0 1 1 0)"},
      {"(mvlerrunc)", "nil"},
      // The outermost level quiets the drawing aids; closing it gives them back.
      {"(progn (setvar \"OSMODE\" 33) (mvlsvcom) (list (getvar \"OSMODE\") (getvar \"CMDECHO\")))", "(0 0)"},
      {"(progn (mvluncom) (getvar \"OSMODE\"))", "33"},
      {"(progn (mvlsvc) (setvar \"OSMODE\" 5) (mvlse) (list (getvar \"OSMODE\") (getvar \"OSNAPCOORD\")))", "(0 1)"},
      // The saved values written back while the level stays open.
      {"(progn (setvar \"OSMODE\" 9) (mvlru) (getvar \"OSMODE\"))", "33"},
      // The text style saved on request comes back with the level.
      {"(progn (entmake '((0 . \"STYLE\") (2 . \"OTHER\") (70 . 0) (40 . 0.0) (41 . 1.0) (3 . \"txt\"))) (mvlst)"
       " (setvar \"TEXTSTYLE\" \"OTHER\") (mvlunc) (getvar \"TEXTSTYLE\"))",
       "\"STANDARD\""},
      // Temporary files: the name after one that exists.
      {"(mvltempgetpath)", "\"" + tmp + "\""},
      {"(progn (close (open \"tmp/tmp70.dcl\" \"w\"))"
       " (mvltempgetname (list (list \"TEMPLATE\" \"tmpXX.dcl\") (list \"NEXTNR\" \"7\"))))",
       "(\"" + tmp + "tmp80.dcl\" \"9\")"},
      // Files and folders.
      {"(progn (setq f (mvlopen \"a.txt\" \"w\")) (mvlwriteline \"one\" f) (mvlclose f) (mvlosmd \"sub\"))", "T"},
      {"(list (mvloscpy \"a.txt\" \"sub/b.txt\") (mvloscpy2 \"a.txt\" \"sub\" \"c.txt\") (mvloscpy \"none\" \"sub/x\"))",
       "(T T nil)"},
      {"(list (mvlosren \"sub/c.txt\" \"sub/d.txt\") (mvlosren \"sub/c.txt\" \"sub/e.txt\"))", "(T nil)"},
      {"(mapcar '(lambda (e) (list (car e) (cadr e) (caddr e) (last e))) (mvldir \"sub\"))",
       "((\"sub/b.txt\" \"b.txt\" \"4\" \"FILE\") (\"sub/d.txt\" \"d.txt\" \"4\" \"FILE\"))"},
      {"(list (mvlosdel \"sub/d.txt\") (mvlosdel \"sub/d.txt\") (mvlosisnewer \"a.txt\" \"sub/d.txt\"))", "(T nil -2)"},
      {"(list (mvlfilexist \"none.txt\") (mvlfilexist \"none.txt\" (list (list \"RESULT\" T))) (mvlfilexist \"a.txt\"))",
       "(nil \"none.txt\" \"" + here + "a.txt\")"},
      {"(list (mvlcontrpfad (list (list \"PATH\" \"made\") (list \"MD\" T)))"
       " (mvlcontrpfad (list (list \"PATH\" \"missing\") (list \"TEST\" T))))",
       "(\"made/\" nil)"},
      {"(list (mvlpfadfilter \"/d/plan.dxf\" \"P\") (mvldwgfilter \"/d/plan\"))", "(\"/d/\" \"/d/plan.dxf\")"},
      {"(mvlblotest (list (list \"NAME\" \"none\") (list \"NOERR\" T)))", "nil"},
      // The system.
      {"(list (mvlosrxext) (mvlosexeext) (mvlosextdelim) (mvldwgintern) (mvlbeep) (mvlgetdclsubdir))",
       "(\".kvx\" \"\" \".\" nil T \"dcl/enu/\")"},
      {"(mapcar 'car (mvlosplatformex))", "(\"PLF\" \"PNU\" \"PNL\" \"ENG\" \"ENU\" \"ENL\")"},
      {"(mvlgetWinScrSize)", "(1920 1080)"},
      {"(list (mvlGetNotYetStartedUser) (mvlResetNotYetStartedUser))", "(nil nil)"},
  };
  // One script keeps levels, variables and files alive from row to row. In the temporary name row,
  // 7 fills XX as 70, which that row has just created, so 8 gives tmp80.dcl and "9" is handed back
  // for the next call. The folder listing shows 4 bytes per file, "one" and its line feed, and
  // depends on the copies and the rename before it.
  std::string script;
  for (const Case& c : cases) script += "(print " + c.expr + ")";
  std::string out = run(script);
  size_t pos = 0;
  for (const Case& c : cases) {
    size_t at = out.find("\n" + c.printed + " ", pos);
    EXPECT_NE(at, std::string::npos) << c.expr << " -> " << c.printed << " in\n" << out;
    if (at != std::string::npos) pos = at + 1;
  }
}

}  // namespace
