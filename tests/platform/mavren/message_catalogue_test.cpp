/*
 * Checks message lookup from catalogue files and the exception that prints such messages. The
 * CatalogueTest fixture writes small catalogues to a temporary folder, names that folder in
 * KORV_MSG_DIR and sets a language for two modules; lookups then find their texts there. The
 * environment variable and the language settings outlive a single test, so both set-up and
 * teardown put them in order and release loaded messages. The exception tests capture host output
 * and compare it with the exact text expected from the flags, format and number given.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/rx/host_output.h"
#include "mavren/mv_msg_exception.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_os.h"

namespace fs = std::filesystem;

namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of one
    // another's folder.
    m_dir = fs::temp_directory_path() / ("korv_msg_" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "enu" / "mvf");
    fs::create_directories(m_dir / "deu");
    // The doubled backslash puts a backslash and an n in the file, and the lookup of 6 must turn
    // them into a real line break. The comment line and "bad line" have no number in front and
    // must not disturb their neighbours.
    write("enu/mvlbasc1.msg", "# comment\n5 Hello\n6 Two\\nlines\n7 only english\n-2 negative\nbad line\n");
    write("deu/mvlbasc1.msg", "5 Hallo\n");
    // Number 5 is here too, with its own text, so the result shows which file answered. Number 7
    // is left out to force the fallback to the shared catalogue.
    write("enu/mvf/mvlbasc1.msg", "5 Hello from mvf\n");
    write("enu/lang.mld", "12 from a language file\n");
    setenv("KORV_MSG_DIR", m_dir.c_str(), 1);
    mvl_msg_ini("mvl", "ENU", "");
    mvl_msg_ini("mvf", "ENU", "");
    // Messages loaded earlier must go, or a lookup could answer from old texts instead of the
    // files just written.
    mvl_msg_release_memory(0);
  }
  void TearDown() override {
    // The variable goes first and the folder last, so the language reset and release no longer
    // point at a folder about to vanish.
    unsetenv("KORV_MSG_DIR");
    mvl_msg_ini("mvl", "ENU", "");
    mvl_msg_release_memory(0);
    fs::remove_all(m_dir);
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(m_dir / rel) << text; }
  fs::path m_dir;
};

TEST_F(CatalogueTest, LooksTextsUpByCatalogueModuleAndLanguage) {
  struct Case {
    const char* module;  // null: mvl_msg
    const char* catalogue;
    int number;
    int status;
    const char* text;
  } cases[] = {
      {nullptr, "mvlbasc1", 5, 1, "Hello"},
      {nullptr, "MVLBASC1", 6, 1, "Two\nlines"},
      {nullptr, "mvlbasc1", -2, 1, "negative"},
      {nullptr, "mvlbasc1", 99, 0, ""},
      {nullptr, "nosuchcatalogue", 5, 0, ""},
      {"mvf", "mvlbasc1", 5, 1, "Hello from mvf"},
      {"mvf", "mvlbasc1", 7, 1, "only english"},  // module catalogue lacks it: shared one answers
      {nullptr, "../enu/mvlbasc1", 5, 0, ""},        // names never leave the catalogue folders
      {"..", "mvlbasc1", 5, 0, ""},
      {nullptr, "enu/mvlbasc1", 5, 0, ""},
  };
  for (const Case& c : cases) {
    const char* text = nullptr;
    // The two functions take the number with different signedness; -2 is tried through mvl_msg,
    // whose parameter is signed.
    int status = c.module ? mvl_msg_formod(c.module, c.catalogue, static_cast<uint16_t>(c.number), &text)
                          : mvl_msg(c.catalogue, static_cast<int16_t>(c.number), &text);
    EXPECT_EQ(status, c.status) << c.catalogue << " " << c.number;
    // A failed lookup must still hand back a string, the empty one, so callers can print it
    // unchecked.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.catalogue << " " << c.number;
    // The status kept after a call tells two failures apart: number 99 gives 1, a plain miss,
    // while "enu/mvlbasc1" or module ".." gives 2, a refused name. A hit resets it to 0.
    EXPECT_EQ(mvl_msg_stat(), c.status == 1 ? 0 : (std::string(c.catalogue).find('/') != std::string::npos ||
                                                           (c.module && std::string(c.module) == "..")
                                                       ? 2
                                                       : 1));
  }
}

TEST_F(CatalogueTest, LanguageSwitchFallsBackToTheAlternativeLanguage) {
  ASSERT_EQ(mvl_msg_ini("mvl", "DEU", "ENU"), 1);
  const char* text = nullptr;
  // Number 5 exists in both languages, so German wins; 7 is missing from deu and comes from the
  // alternative, enu.
  EXPECT_EQ(mvl_msg("mvlbasc1", 5, &text), 1);
  EXPECT_STREQ(text, "Hallo");
  EXPECT_EQ(mvl_msg("mvlbasc1", 7, &text), 1);
  EXPECT_STREQ(text, "only english");
  char* lang = nullptr;
  char* alt = nullptr;
  // Both strings belong to the caller, who frees them with mvl_free. They come back in lower case
  // though they were set in upper case.
  mvl_msg_ascertainlanguage(&lang, &alt);
  EXPECT_STREQ(lang, "deu");
  EXPECT_STREQ(alt, "enu");
  mvl_free(lang);
  mvl_free(alt);
  EXPECT_EQ(mvl_msg_ini("mvl", "../x", nullptr), 0);
}

// Languages are the product's three-letter codes: a module nobody set up reads "ENU" (the
// folder enu/), KORV_LANGUAGE names another; the dialog-file folder follows the language.
TEST_F(CatalogueTest, DefaultLanguageIsTheProductsCode) {
  write("enu/deflang.msg", "1 english\n");
  write("deu/deflang.msg", "1 deutsch\n");
  const char* text = nullptr;
  unsetenv("KORV_LANGUAGE");
  // This test uses a new module name for each half, so neither has had its language set through
  // mvl_msg_ini.
  EXPECT_EQ(mvl_msg_formod("defaultlangmod", "deflang", 1, &text), 1);
  EXPECT_STREQ(text, "english");
  setenv("KORV_LANGUAGE", "DEU", 1);
  EXPECT_EQ(mvl_msg_formod("envlangmod", "deflang", 1, &text), 1);
  EXPECT_STREQ(text, "deutsch");
  unsetenv("KORV_LANGUAGE");
  for (const char* language : {"ENU", "DEU"}) {
    ASSERT_EQ(mvl_msg_ini("mvl", language, nullptr), 1);
    char* dir = mvl_getdclsubdir();
    EXPECT_EQ(std::string(dir), "dcl/" + std::string(language == std::string("ENU") ? "enu" : "deu") + "/");
    mvl_free(dir);
  }
}

TEST_F(CatalogueTest, LanguageFilesAndTextExpansion) {
  char* text = nullptr;
  // There is no folder for FRA, so number 12 has to come from the alternative language.
  EXPECT_EQ(mvl_msg_fetchmsgfromfile("FRA", "ENU", "lang.mld", &text, 12), 1);
  EXPECT_STREQ(text, "from a language file");
  mvl_free(text);
  // The pointer still holds the address freed above, so the null check proves that a miss
  // overwrites it.
  EXPECT_EQ(mvl_msg_fetchmsgfromfile("ENU", nullptr, "lang.mld", &text, 13), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(mvl_msg_fetchmsgfromfile("ENU", nullptr, "../enu/lang.mld", &text, 12), 0);
  // Numbered texts of language files come from the module that reads them; none is loaded here.
  EXPECT_EQ(mvl_trans_msg("ENU", (m_dir / "enu" / "lang.mld").c_str(), 12, &text), 0);
  EXPECT_EQ(text, nullptr);

  // A message reference becomes the message; every other text stands as it is (no copy).
  struct Case {
    const char* text;
    const char* expected;  // null: no copy
  } cases[] = {
      {"(mvlmsg mvlbasc1 5)", "Hello"},
      {"  ( MVLMSG \"mvlbasc1\"  5 )  ", "Hello"},
      {"(mvlmsg mvlbasc1 99)", nullptr},      // no such message
      {"(mvlmsg mvlbasc1 0)", nullptr},       // 0 is no message number
      {"(mvlmsg mvlbasc1 5) more", nullptr},  // only a whole text is a reference
      {"<(mvlmsg mvlbasc1 5)>", nullptr},
      {"(mvlmsg ../x 5)", nullptr},
      {"(mvlmsg mvlbasc1 99999999999)", nullptr},
      {"(mvlmsg mvlbasc1", nullptr},
      {"plain", nullptr},
  };
  // The result is 1 even when nothing was replaced; a null out then tells the caller to go on
  // using its own text.
  for (const Case& c : cases) {
    char* out = nullptr;
    EXPECT_EQ(mvl_evalstr(c.text, &out), 1) << c.text;
    if (c.expected) EXPECT_STREQ(out, c.expected) << c.text;
    else EXPECT_EQ(out, nullptr) << c.text;
    mvl_free(out);
  }
  char* out = nullptr;
  EXPECT_EQ(mvl_evalstr(nullptr, &out), 0);
}

// Silent suppresses the output even when a format is given; otherwise a format wins, with the
// trailing 7 filling its %d. Without either, messageSystem chooses between the catalogue text and
// the detailed line, where 42 is padded to eight places.
TEST(MsgExceptionTest, ReportFollowsTheFlags) {
  struct Case {
    bool messageSystem;
    bool silent;
    int16_t number;
    const char* format;
    const char* expected;
  } cases[] = {
      {false, false, 0, nullptr, "\nMAVREN - internal problem:boom@      42 [mvl,unit.cpp]"},
      {true, true, 0, nullptr, ""},
      {true, false, 0, nullptr, "\nMAVREN - internal problem."},  // mvlsys 3
      {true, true, 0, "fmt %d", ""},
      {true, false, 0, "fmt %d", "fmt 7"},
      {false, false, 0, "fmt %d", "fmt 7"},
      {false, false, 12, nullptr, "\nMAVREN - internal problem:boom@      42 [mvl,unit.cpp]"},  // number dropped
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps one report's output out of the next comparison.
    KvHostOutputCapture out;
    MvMsgException e(42, "mvl", "unit.cpp", nullptr, "boom", c.number, c.messageSystem, c.silent, c.format, 7);
    e.report();
    EXPECT_EQ(out.text(), c.expected) << c.messageSystem << c.silent << (c.format ? c.format : "-");
  }
  // An exception made by kernel() keeps its number, yet its report prints nothing.
  MvMsgException k = MvMsgException::kernel("kern.cpp", 99, "x");
  EXPECT_EQ(k.messageNumber(), 99);
  KvHostOutputCapture out;
  k.report();
  EXPECT_EQ(out.text(), "");
}

TEST(MsgExceptionTest, MessageNumberOfTheModuleCatalogue) {
  auto dir = fs::temp_directory_path() / ("korv_msgx_" + std::to_string(::getpid()));
  fs::create_directories(dir / "enu");
  std::ofstream(dir / "enu" / "mvl.msg") << "17 Text seventeen\n";
  setenv("KORV_MSG_DIR", dir.c_str(), 1);
  mvl_msg_release_memory(0);
  {
    KvHostOutputCapture out;
    MvMsgException(1, "mvl", "u.cpp", nullptr, nullptr, 17, true, false).report();
    // Number 18 is not in the file, so the module name and number stand in for the text.
    MvMsgException(1, "mvl", "u.cpp", nullptr, nullptr, 18, true, false).report();
    EXPECT_EQ(out.text(), "Text seventeen\nmvl 18");
  }
  unsetenv("KORV_MSG_DIR");
  mvl_msg_release_memory(0);
  fs::remove_all(dir);
}

}  // namespace
