#include "korvm/base/language_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mavren/mvl_codepage.h"

namespace fs = std::filesystem;

namespace {

class LanguageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("korv_mld_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ASSERT_EQ(mvl_mld_new(&m_handle), 1);
  }
  void TearDown() override {
    mvl_mld_free(m_handle);
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& name = "t.mld") const { return (m_dir / name).string(); }
  void write(const std::string& text, const std::string& name = "t.mld") {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name = "t.mld") const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The texts of the handle in walk order, as "number=text".
  // Every entry held, in file order (the list itself: a walk ends at an entry numbered 0).
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const MvlMldEntry* e = m_handle ? m_handle->first : nullptr; e; e = e->next)
      out.push_back(std::to_string(std::atoi(e->number)) + "=" + e->text);
    return out;
  }
  fs::path m_dir;
  MvlMldFile* m_handle = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(LanguageFileTest, ReadsTheTextsOfOneLanguage) {
  struct Case {
    const char* name;
    std::string file;
    const char* language;
    int result;
    Texts texts;
  };
  const std::string head = "/Sprachen DEU ENG\n/cp ansi_1252 ansi_1252\n";
  const std::vector<Case> cases = {
      {"keywords and names ignore case", head + "0001 \"Schraube\" \"Screw\"\n0002 \"Mutter\" \"Nut\"\n", "eng", 2,
       {"1=Screw", "2=Nut"}},
      {"a language the file does not name", head + "0001 \"Schraube\" \"Screw\"\n", "FRA", 1, {"1=??"}},
      {"comments and empty lines are skipped",
       "; comment\n\n/LANGUAGES DEU ENG\n ; indented\n/CODEPAGE ansi_1252 ansi_1252\n0007 ~a~ ~b~\n", "DEU", 1,
       {"7=a"}},
      {"escaped quote and backslashes", head + "0001 \"a\\\"b\" \"c\\\\\" \n", "ENG", 1, {"1=c\\\\"}},
      {"escaped quote stays in the text", head + "0001 \"a\\\"b\" \"c\"\n", "DEU", 1, {"1=a\\\"b"}},
      {"brackets close with ]", "/lg DEU ENG\n/cp ansi_1252 ansi_1252\n0003 [x\"y] [z]\n", "ENG", 1, {"3=z"}},
      {"Windows line ends", "/lg DEU\r\n/cp ansi_1252\r\n0001 \"a\"\r\n", "DEU", 1, {"1=a"}},
      {"code page converted", "/lg DEU\n/cp ansi_1252\n0001 \"Stra\xdf" "e\"\n", "DEU", 1, {"1=Stra\xc3\x9f" "e"}},
      {"empty file", "", "DEU", 0, {}},
      {"no language line", "/cp ansi_1252\n", "DEU", -1400, {}},
      {"language name too long", "/lg ABCDEFGHIJKLMNO\n/cp ansi_1252\n", "DEU", -1500, {}},
      {"no code-page line", "/lg DEU\n0001 \"a\"\n", "DEU", -1701, {}},
      {"too few code pages", "/lg DEU ENG\n/cp ansi_1252\n", "ENG", -1700, {}},
      {"unknown code page", "/lg DEU\n/cp nopage\n", "DEU", -1700, {}},
      {"text without its opening character", head + "0001 \"a\" b\n", "DEU", -1600, {}},
      {"text not closed", head + "0001 \"a\" \"b\n", "DEU", -1601, {}},
      {"quote after two backslashes closes", head + "0001 \"a\\\\\" \"b\"\n", "ENG", 1, {"1=b"}},
      {"opening character not allowed", head + "0001 'a' 'b'\n", "DEU", -1300, {}},
      // An entry numbered 0, or with a word that is no number, is read like any other.
      {"entry number 0", head + "0001 \"a\" \"b\"\n0000 \"c\" \"d\"\n0002 \"e\" \"f\"\n", "DEU", 3,
       {"1=a", "0=c", "2=e"}},
      {"entry number not a number", head + "00(1 \"a\" \"b\"\n", "ENG", 1, {"0=b"}},
      {"line longer than 4095 characters", head + "0001 \"" + std::string(4100, 'x') + "\" \"y\"\n", "DEU", -1600, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mvl_mld_free(m_handle);
    ASSERT_EQ(mvl_mld_new(&m_handle), 1);
    write(c.file);
    EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), c.language), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(texts(), c.texts);
    }
  }
}

TEST_F(LanguageFileTest, LanguageLineLimits) {
  std::string names, pages;
  for (int i = 0; i < 39; ++i) {
    names += " L" + std::to_string(i);
    pages += " ansi_1252";
  }
  write("/lg" + names + "\n/cp" + pages + "\n");
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "L1"), -1500);
  EXPECT_EQ(mvl_mld_reload(nullptr, path().c_str(), "L1"), -1);
  EXPECT_EQ(mvl_mld_reload(m_handle, path("missing.mld").c_str(), "L1"), -1200);
}

TEST_F(LanguageFileTest, DoubleByteColumnsFindQuotesOnlyAtCharacterStarts) {
  // Column JPN is scanned in code page 932: 0x95 0x5C is one character whose second byte is a
  // backslash, so the quote after it closes the text.
  write("/lg DEU JPN\n/cp ansi_1252 dos932\n0001 \"a\" \"\x95\x5c\"\n");
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "JPN"), 1);
  EXPECT_EQ(texts(), Texts{"1=\xe8\xa1\xa8"});
}

TEST_F(LanguageFileTest, ReloadReadsOnlyAChangedFile) {
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n0005 \"b\"\n");
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 2);
  EXPECT_EQ(m_handle->nextNumber, 6);
  mvl_mld_remove_key(m_handle, path().c_str());
  EXPECT_EQ(m_handle->first, nullptr);
  // Unchanged: the count as it stands, nothing read.
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 2);
  EXPECT_EQ(texts(), Texts{});
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n");
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 1);
  EXPECT_EQ(texts(), Texts{"1=a"});
}

// Within a steady round a file is checked on disk once; a text added to it through another
// handle makes every handle look again, and outside a round every reload checks.
TEST_F(LanguageFileTest, SteadyRoundChecksAFileOnce) {
  const std::string two = "/lg DEU\n/cp ansi_1252\n0001 \"a\"\n0002 \"b\"\n";
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n");
  MvlMldFile* other = nullptr;
  ASSERT_EQ(mvl_mld_new(&other), 1);
  {
    MvlMldSteady steady;
    EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 1);
    write(two);
    EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 1);
    EXPECT_EQ(mvl_mld_add_text(other, path().c_str(), "c", "DEU", "ansi_1252", "C", "ENU", "ansi_1252"), 0);
    EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 3);
    EXPECT_EQ(texts(), (Texts{"1=a", "2=b", "3=c"}));
  }
  write(two);
  EXPECT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 2);
  mvl_mld_free(other);
}

TEST_F(LanguageFileTest, WalkSurvivesRemovalOfTheCurrentEntry) {
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n0002 \"b\"\n", "a.mld");
  write("/lg DEU\n/cp ansi_1252\n0003 \"c\"\n", "b.mld");
  ASSERT_EQ(mvl_mld_reload(m_handle, path("a.mld").c_str(), "DEU"), 2);
  int cursor = 0;
  const char* text = nullptr;
  const char* key = nullptr;
  ASSERT_EQ(mvl_mld_next_entry(m_handle, &cursor, &text, &key), 1);
  EXPECT_EQ(std::string(key), path("a.mld"));
  std::string upperKey = path("a.mld");
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  mvl_mld_remove_key(m_handle, upperKey.c_str());  // keys compare ignoring case
  EXPECT_EQ(mvl_mld_next_entry(m_handle, &cursor, &text, &key), 0);
  EXPECT_EQ(mvl_mld_next_entry(nullptr, &cursor, &text, &key), 0);
}

// An entry numbered 0 comes back with the cursor 0: a walk ends there, and a call with that
// cursor begins at the first entry again.
TEST_F(LanguageFileTest, AWalkEndsAtAnEntryNumberedZero) {
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n0000 \"stop\"\n0002 \"b\"\n");
  ASSERT_EQ(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 3);
  EXPECT_EQ(m_handle->nextNumber, 3);
  std::vector<std::string> walked;
  int cursor = 0;
  const char* text = nullptr;
  while (mvl_mld_next_entry(m_handle, &cursor, &text, nullptr) == 1) {
    walked.push_back(std::to_string(cursor) + "=" + text);
    if (cursor == 0) break;
  }
  EXPECT_EQ(walked, (Texts{"1=a", "0=stop"}));
  ASSERT_EQ(mvl_mld_next_entry(m_handle, &cursor, &text, nullptr), 1);
  EXPECT_EQ(cursor, 1);
  EXPECT_STREQ(text, "a");
}

TEST_F(LanguageFileTest, AddingTextsCreatesNumbersAndColumns) {
  write("");
  ASSERT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "Schraube", "DEU", "ansi_1252", "Screw", "ENG", "ansi_1252"),
            0);
  EXPECT_EQ(read(), "/lg DEU ENG\n/cp ansi_1252 ansi_1252\n0001 \"Schraube\" \"Screw\"\n");
  EXPECT_EQ(texts(), Texts{"1=Schraube"});
  // A comment survives byte for byte; a new language gets "??" everywhere; the new entry's
  // other columns hold "??" and its number.
  std::string file = read();
  file.insert(file.find("0001"), "; keep \t this\n");
  write(file);
  ASSERT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "Mutter", "DEU", "ansi_1252", "\xc3\xa9" "crou", "FRA",
                             "ansi_1252"),
            0);
  EXPECT_EQ(read(),
            "/lg DEU ENG FRA\n/cp ansi_1252 ansi_1252 ansi_1252\n; keep \t this\n0001 \"Schraube\" \"Screw\" \"??\"\n"
            "0002 \"Mutter\" \"??0002\" \"\xe9" "crou\"\n");
  EXPECT_EQ(texts(), (Texts{"1=Schraube", "2=Mutter"}));
  EXPECT_EQ(fs::exists(path() + ".new"), false);
  // A text with the closing character is written so that it reads back as one text.
  ASSERT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "a\"b", "DEU", "ansi_1252", "c", "ENG", "ansi_1252"), 0);
  EXPECT_EQ(texts(), (Texts{"1=Schraube", "2=Mutter", "3=a\\\"b"}));

  // A new column is quoted as each line's texts are and stands right behind them, and its code
  // page at its place: lines quoted with "~" or "[", texts followed by more, a code-page line
  // naming more pages than languages, and entries of a file that named no language yet all read
  // afterwards.
  struct Column {
    const char* name;
    std::string file;
    std::string written;
  };
  const std::vector<Column> columns = {
      {"quoting of the line", "/lg DEU\n/cp ansi_1252\n0001 ~a~\n0002 [b]\n",
       "/lg DEU ENG\n/cp ansi_1252 ansi_1252\n0001 ~a~ ~??~\n0002 [b] [??]\n0003 \"x\" \"y\"\n"},
      {"more behind the texts", "/lg DEU\n/cp ansi_1252\n0001 \"a\" rest\n",
       "/lg DEU ENG\n/cp ansi_1252 ansi_1252\n0001 \"a\" \"??\" rest\n0002 \"x\" \"y\"\n"},
      {"more code pages than languages", "/lg DEU\n/cp ansi_1252 dos932\n0001 \"a\"\n",
       "/lg DEU ENG\n/cp ansi_1252 ansi_1252 dos932\n0001 \"a\" \"??\"\n0002 \"x\" \"y\"\n"},
      {"no language yet", "/lg\n/cp\n0001 \"open\n",
       "/lg DEU ENG\n/cp ansi_1252 ansi_1252\n0001 \"??\" \"??\" \"open\n0002 \"x\" \"y\"\n"},
  };
  for (const Column& c : columns) {
    SCOPED_TRACE(c.name);
    write(c.file);
    mvl_mld_free(m_handle);
    ASSERT_EQ(mvl_mld_new(&m_handle), 1);
    ASSERT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "x", "DEU", "ansi_1252", "y", "ENG", "ansi_1252"), 0);
    EXPECT_EQ(read(), c.written);
    MvlMldFile* english = nullptr;
    ASSERT_EQ(mvl_mld_new(&english), 1);
    EXPECT_GE(mvl_mld_reload(english, path().c_str(), "ENG"), 0);
    mvl_mld_free(english);
  }

  // A single backslash before a quote, and backslashes inside a text, read back whole.
  write("/lg DEU\n/cp ansi_1252\n0001 \"a\"\n");
  mvl_mld_free(m_handle);
  ASSERT_EQ(mvl_mld_new(&m_handle), 1);
  ASSERT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "a\\\"b", "DEU", "ansi_1252", "c\\d", "ENG", "ansi_1252"), 0);
  EXPECT_EQ(texts(), (Texts{"1=a", "2=a\\\"b"}));
  mvl_mld_free(m_handle);
  ASSERT_EQ(mvl_mld_new(&m_handle), 1);
  ASSERT_GE(mvl_mld_reload(m_handle, path().c_str(), "ENG"), 0);
  EXPECT_EQ(texts(), (Texts{"1=??", "2=c\\d"}));
}

TEST_F(LanguageFileTest, FailedAddsLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string file;
    const char* language2;
    int result;
  };
  const std::vector<Case> cases = {
      {"no code-page line", "/lg DEU\n0001 \"a\"\n", "ENG", -1701},
      {"broken entry", "/lg DEU\n/cp ansi_1252\n0001 \"a\n", "ENG", -1601},
      {"first line not a language line, file not empty", "0001 \"a\"\n", "ENG", -1400},
      {"language name too long", "/lg DEU\n/cp ansi_1252\n", "ABCDEFGHIJKLMNOP", -1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    EXPECT_EQ(mvl_mld_add_text(m_handle, path().c_str(), "x", "DEU", "ansi_1252", "y", c.language2, "ansi_1252"),
              c.result);
    EXPECT_EQ(read(), c.file);
    EXPECT_FALSE(fs::exists(path() + ".new"));
  }
  EXPECT_EQ(mvl_mld_add_text(m_handle, path("missing.mld").c_str(), "x", "DEU", "ansi_1252", "y", "ENG", "ansi_1252"),
            -2103);
  // Refused, the file as it was: texts that would not read back as one text of their line; a
  // language whose code page is unknown, or that a code-page line naming fewer pages than
  // languages leaves no place; a column that would make a line too long; a file that the new
  // language could not read (a line its code page cannot convert); a text that has no place in
  // the second language's code page, after the first language's text and the second language's
  // column were written (the file changes only when every step succeeds, and the handle keeps
  // what it held).
  const std::string file = "/lg DEU\n/cp ansi_1252\n0001 \"a\"\n";
  const std::string longLine = "/lg DEU\n/cp ansi_1252\n0001 \"" + std::string(4084, 'x') + "\"\n";
  struct Refused {
    const char* name;
    std::string file;
    const char* text1;
    const char* text2;
    const char* language2;
    const char* codePage2;
    int result;
  };
  const std::vector<Refused> refused = {
      {"line feed", file, "a\nb", "y", "ENG", "ansi_1252", -1601},
      {"carriage return", file, "x", "a\rb", "ENG", "ansi_1252", -1601},
      {"backslash at the end", file, "x", "ends\\", "ENG", "ansi_1252", -1601},
      {"quote after two backslashes", file, "a\\\\\"b", "y", "ENG", "ansi_1252", -1601},
      {"unknown code page", file, "x", "y", "ENG", "no_such_page", -1700},
      {"too few code pages", "/lg DEU FRA\n/cp ansi_1252\n0001 \"a\" \"b\"\n", "x", "y", "ENG", "ansi_1252", -1700},
      {"column beyond the line length", longLine, "x", "y", "ENG", "ansi_1252", -1600},
      {"no place in the code page", file, "x", "\xe6\xbc\xa2", "ENG", "ansi_1252", -1600},
      {"a line the new language's code page cannot read", "/lg DEU\n/cp ansi_1252\n0001 \"\xff\"\n", "x", "y", "JPN",
       "dos932", -1600},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    write(c.file);
    ASSERT_GE(mvl_mld_reload(m_handle, path().c_str(), "DEU"), 0);
    const Texts before = texts();
    EXPECT_EQ(mvl_mld_add_text(m_handle, path().c_str(), c.text1, "DEU", "ansi_1252", c.text2, c.language2,
                               c.codePage2),
              c.result);
    EXPECT_EQ(read(), c.file);
    EXPECT_EQ(texts(), before);
    EXPECT_FALSE(fs::exists(path() + ".new"));
    EXPECT_FALSE(fs::exists(path() + ".new.new"));
  }
  // A folder where the ".new" file belongs: the rename cannot complete, the file stays.
  write("/lg DEU\n/cp ansi_1252\n");
  fs::create_directories(path() + ".new/x");
  EXPECT_LT(mvl_mld_add_text(m_handle, path().c_str(), "x", "DEU", "ansi_1252", "y", "ENG", "ansi_1252"), 0);
  EXPECT_EQ(read(), "/lg DEU\n/cp ansi_1252\n");
}

}  // namespace
