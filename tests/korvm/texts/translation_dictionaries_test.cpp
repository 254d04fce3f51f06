// Translation dictionaries: matching a drawing text against dictionary texts (placeholders,
// captures, ignoring case, normalisation, the bound on the work), filling translations, the
// translatable test, and the ordered search over dictionary files on disk.
#include "korvm/texts/translation_dictionaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "korvm/app/config_schema.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"
#include "win/kvwin_system.h"

namespace {

constexpr uint32_t kCase = MVL_TRA_OPT_IGNORE_CASE;
constexpr uint32_t kNorm = MVL_TRA_OPT_NORMALISE;

struct MatchCase {
  const char* text;
  const char* dictionary;
  uint32_t options;
  bool matches;
  const char* captures;  // "0=...;1=..." of the set captures
};

std::string capturesOf(const MvlTraCaptures& c) {
  std::string out;
  // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
  // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
  for (int i = 0; i < 10; ++i)
    if (c.set[i]) out.append(out.empty() ? "" : ";").append(std::to_string(i)).append("=").append(c.text[i]);
  return out;
}

TEST(TranslationMatch, Table) {
  const MatchCase cases[] = {
      {"Schraube", "Schraube", 0, true, ""},
      {"schraube", "Schraube", 0, false, ""},
      {"schraube", "Schraube", kCase, true, ""},
      {"Schraube  M8", "Schraube M8", 0, false, ""},
      {"Schraube  M8", "Schraube M8", kNorm, true, ""},
      {"  Schraube M8  ", "Schraube M8", kNorm, true, ""},
      {"Schraube M8", " Schraube M8 ", kNorm, true, ""},
      {"Laenge 25 mm", "L\xC3\xA4nge %d mm", kNorm, true, "0=25"},
      {"Laenge 25 mm", "L\xC3\xA4nge %d mm", 0, false, ""},
      {"L\xC3\xA4nge 3 mm", "Laenge %d mm", kNorm, true, "0=3"},
      {"Masse", "Ma\xC3\x9F" "e", kNorm, true, ""},
      {"Ma\xC3\x9F" "e", "Masse", kNorm, true, ""},
      {"Lange 25 mm", "L\xC3\xA4nge %d mm", kNorm, false, ""},
      {"M10 Bolt", "%2(M*) %1", 0, true, "0=Bolt;1=M10"},
      {"X10 Bolt", "%2(M*) %1", 0, false, ""},
      {"Sheet 2 of 7", "Sheet %d of %d", 0, true, "0=2;1=7"},
      {"Sheet two of 7", "Sheet %d of %d", 0, false, ""},
      {"Scale 1.5", "Scale %f", 0, true, "0=1.5"},
      {"Scale x", "Scale %f", 0, false, ""},
      {"a b c", "%s %s3 %s", 0, true, "0=a;1=c;2=b"},
      {"50%", "50%%", 0, true, ""},
      {"%%c20", "%%c%d", 0, true, "0=20"},
      {"say \"hi\"", "say \\\"%s\\\"", 0, true, "0=hi"},
      {"xAb", "%xAb", 0, true, ""},
      {"", "", kNorm, true, ""},
      {"   ", "", kNorm, true, ""},
      {"Nut", "Bolt", 0, false, ""},
      {"Bolt M8 long", "Bolt %s", 0, true, "0=M8 long"},
  };
  for (const MatchCase& c : cases) {
    MvlTraCaptures captures;
    EXPECT_EQ(mvl_tra_match(c.text, c.dictionary, captures, 0, c.options), c.matches)
        << "'" << c.text << "' against '" << c.dictionary << "'";
    EXPECT_EQ(capturesOf(captures), c.captures) << "'" << c.text << "' against '" << c.dictionary << "'";
  }
}

// Dictionary texts full of placeholders cannot make a lookup take long: a text that cannot match
// is refused quickly, whatever the number of splits it would need.
TEST(TranslationMatch, WorkIsBounded) {
  std::string dictionary;
  for (int i = 0; i < 40; ++i) dictionary += "%s";
  dictionary += "x";
  const std::string text(3000, 'a');
  MvlTraCaptures captures;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mvl_tra_match(text.c_str(), dictionary.c_str(), captures, 0, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // More placeholders than a dictionary text may hold match nothing.
  std::string many;
  for (int i = 0; i <= kMvlTraMostPlaceholders; ++i) many += "%s";
  EXPECT_FALSE(mvl_tra_match("abc", many.c_str(), captures, 0, 0));
  // Memoised splits: a long text with a few placeholders still matches.
  EXPECT_TRUE(mvl_tra_match((text + "x").c_str(), "%s%s%sx", captures, 0, 0));
}

TEST(TranslationFill, Table) {
  MvlTraCaptures captures;
  captures.text[0] = "25";
  captures.text[1] = "M10";
  captures.set[0] = captures.set[1] = true;
  const std::pair<const char*, const char*> cases[] = {
      {"Length %d mm", "Length 25 mm"},
      {"%2 then %1", "M10 then 25"},
      {"%s %s %s", "25 M10 "},
      {"%s2/%d1", "M10/25"},
      {"100%%", "100%"},
      {"say \\\"x\\\"", "say \"x\""},
      {"a%xb", "axb"},
      {"a%x%b", "a%b"},
      {"end%", "end"},
      {"%9", ""},
  };
  for (const auto& [translation, expected] : cases) EXPECT_EQ(mvl_tra_fill(translation, captures), expected) << translation;
  // Any length: no buffer to overflow.
  const std::string longText(5000, 'x');
  EXPECT_EQ(mvl_tra_fill((longText + "%1").c_str(), captures).size(), 5002u);
}

TEST(TranslationTranslatable, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},       {"A", false},     {"12.5", false}, {"0.0", false},   {"0E-0", false},
      {"-", false},      {"%%c", false},   {"(1) / [2]", false}, {"\xC2\xB0", false}, {"M3V<x", false},
      {"|$PV_MVLSYSTEM|a", false}, {"M8", true}, {"Bolt", true}, {"%%cx", true}, {"\xC3\xA4\xC3\xB6", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(mvl_tra_is_translatable(text), expected) << text;
}

TEST(TranslationRules, FirstRuleKeptCaseOptional) {
  MvlTraRuleMap rules;
  EXPECT_TRUE(rules.add("Bolt", "Schraube"));
  EXPECT_TRUE(rules.add("Bolt", "other"));
  EXPECT_TRUE(rules.add("Nut", "Mutter"));
  std::string display = "x";
  EXPECT_TRUE(rules.lookup("Bolt", display, false));
  EXPECT_EQ(display, "Schraube");
  EXPECT_FALSE(rules.lookup("bolt", display, false));
  EXPECT_TRUE(rules.lookup("NUT", display, true));
  EXPECT_EQ(display, "Mutter");
}

// Dictionary files on disk: the list's order, the search from the last file, the reference source
// form, an entry 0, and unreadable files reported and skipped.
class TranslationDictionaries : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    char pattern[] = "/tmp/korv-dict-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    m_dir = std::string(pattern) + "/";
  }
  void TearDown() override {
    for (const std::string& f : m_files) std::remove(f.c_str());
    ::rmdir(m_dir.c_str());
    ConfiguredModuleTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& contents) {
    const std::string path = m_dir + name;
    std::ofstream(path, std::ios::binary) << contents;
    m_files.push_back(path);
    return path;
  }
  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST_F(TranslationDictionaries, LaterFilesWinAndReferencesNameTheirFile) {
  const std::string header = "/LG DEU ENU\n/CP ansi_1252 ansi_1252\n";
  const std::string system = write("sys.mld", header + "0001 \"Schraube\" \"Screw\"\n0002 \"Mutter\" \"Nut\"\n");
  const std::string user = write("mvltrau.mld", header + "0007 \"Schraube\" \"Bolt\"\n0008 \"Blatt %d\" \"Sheet %d\"\n");
  MvlTraDictFile list(system.c_str(), 1);
  ASSERT_TRUE(list.add(user.c_str(), false, true, true));
  EXPECT_FALSE(list.add((m_dir + "missing.mld").c_str(), false, true, true));
  EXPECT_EQ(list.nth(2), list.find(user.c_str()));
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", ""), 1);

  std::string source, display;
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Schraube", "DEU", source, display, MVL_TRA_OPT_KEEP_SOURCE));
  EXPECT_EQ(display, "Schraube");  // no target language: the text as read
  EXPECT_EQ(source, "MVLTRATX{0},(mvlmsg mvltrau 7)");
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", "ENU"), 1);
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Schraube", "DEU", source, display, 0));
  EXPECT_EQ(display, "Bolt");
  EXPECT_EQ(source, "");
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Mutter", "DEU", source, display, 0));
  EXPECT_EQ(display, "Nut");
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Blatt 3", "DEU", source, display, 0));
  EXPECT_EQ(display, "Sheet 3");
  EXPECT_FALSE(mvl_tra_dict_search(&list, "Welle", "DEU", source, display, MVL_TRA_OPT_KEEP_SOURCE));
  EXPECT_EQ(display + source, "");
  list.deleteFollowing();
}

TEST_F(TranslationDictionaries, EditedFileIsReadAgainAndFirstMatchWins) {
  const std::string header = "/LG DEU ENU\n/CP ansi_1252 ansi_1252\n";
  const std::string path = write("d.mld", header + "0001 \"Teil %s\" \"Part %s\"\n0002 \"Teil A\" \"Part A (exact)\"\n");
  MvlTraDictFile list(path.c_str(), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", "ENU"), 1);
  std::string source, display;
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Teil A", "DEU", source, display, 0));
  EXPECT_EQ(display, "Part A");  // the placeholder entry comes first in the file
  ::sleep(1);  // the file's stamp has a resolution of a second
  write("d.mld", header + "0002 \"Teil A\" \"Part A (exact)\"\n0001 \"Teil %s\" \"Part %s\"\n");
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Teil A", "DEU", source, display, 0));
  EXPECT_EQ(display, "Part A (exact)");
}

// The search finds an entry exactly when the matcher matches it, and the first one in the file
// of those that match: the index that spares a lookup most entries leaves out none that could
// match (under normalisation a text's "ae" pairs with the letter before a placeholder).
TEST_F(TranslationDictionaries, SearchFindsWhatTheMatcherMatchesFirstEntryWinning) {
  struct Case {
    const char* entry;
    const char* text;
    uint32_t options;
  };
  const Case cases[] = {
      {"Blae %d", "Blae 5", kNorm},          {"Blae %d", "Bl\xC3\xA4 5", kNorm},
      {"Bla%s", "Blaex", kNorm},             {"Groe%d", "Gr\xC3\xB6" "5", kNorm},
      {"Gro%d", "Groe5", kNorm},             {"Mass%d", "Ma\xC3\x9F" "5", kNorm},
      {"Masse%d", "Ma\xC3\x9F" "e5", kNorm}, {"Blatt%d von %d", "Blatt7 von 9", 0},
      {"Blatt%d von %d", "blatt7 von 9", kCase}, {"Blatt%d von %d", "Blatt 7 von 9", 0},
      {"ABCDEF%s", "abcdefg", kCase},        {"  Teil  %s", "Teil   X", kNorm},
      {"Teil %s", "Tei X", 0},               {"%s Teil", "X Teil", 0},
  };
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", ""), 1);
  const std::string header = "/LG DEU ENU\n/CP ansi_1252 ansi_1252\n";
  int n = 0;
  for (const Case& c : cases) {
    // The entry (texts of the file ASCII: the file is read in its code page) after others that
  // share its beginning, matching nothing; an entry that matches everything after it.
    const std::string path = write("m" + std::to_string(n++) + ".mld",
                                   header + "0001 \"Zz%d\" \"z\"\n0002 \"" + std::string(c.entry).substr(0, 2) +
                                       "qq%d\" \"q\"\n0003 \"" + c.entry + "\" \"found\"\n0004 \"%s\" \"any\"\n");
    MvlTraDictFile list(path.c_str(), 1);
    MvlTraCaptures captures;
    const bool matches = mvl_tra_match(c.text, c.entry, captures, 0, c.options);
    std::string source, display;
    ASSERT_TRUE(mvl_tra_dict_search(&list, c.text, "DEU", source, display, c.options | MVL_TRA_OPT_KEEP_SOURCE));
    EXPECT_EQ(source, matches ? "MVLTRATX{0},(mvlmsg " + list.baseName() + " 3)" : "MVLTRATX{0},(mvlmsg " + list.baseName() + " 4)")
        << "'" << c.text << "' against '" << c.entry << "'";
  }
}

TEST_F(TranslationDictionaries, UnreadableFilesAreReportedAndSkipped) {
  const std::string header = "/LG DEU ENU\n/CP ansi_1252 ansi_1252\n";
  const std::string good = write("good.mld", header + "0001 \"Schraube\" \"Screw\"\n");
  const std::string bad = write("bad.mld", "not a dictionary\n");
  MvlTraDictFile list(good.c_str(), 1);
  ASSERT_TRUE(list.add(bad.c_str(), false, true, true));
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", "ENU"), 1);
  kvwinResetDialogs();
  std::string source, display;
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Schraube", "DEU", source, display, 0));
  EXPECT_EQ(display, "Screw");
  const std::string& shown = kvwinMessageBoxTranscript();
  EXPECT_NE(shown.find("bad.mld is not a valid dictionary"), std::string::npos) << shown;
  // Once: the texts looked up after it do not report the same file again, until it has read.
  kvwinResetDialogs();
  EXPECT_FALSE(mvl_tra_dict_search(&list, "Welle", "DEU", source, display, 0));
  EXPECT_EQ(kvwinMessageBoxTranscript(), "");
  write("bad.mld", header + "0001 \"Welle\" \"Shaft\"\n");
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Welle", "DEU", source, display, 0));
  ::sleep(1);  // the file's stamp has a resolution of a second
  write("bad.mld", "not a dictionary again\n");
  EXPECT_FALSE(mvl_tra_dict_search(&list, "Welle", "DEU", source, display, 0));
  EXPECT_NE(kvwinMessageBoxTranscript().find("bad.mld is not a valid dictionary"), std::string::npos);
  // A file that cannot be opened is reported as such.
  const std::string gone = write("gone.mld", "/LG DEU ENU\n/CP ansi_1252 ansi_1252\n");
  ASSERT_TRUE(list.add(gone.c_str(), true, true, true));
  std::remove(gone.c_str());
  kvwinResetDialogs();
  EXPECT_FALSE(mvl_tra_dict_search(&list, "Welle", "DEU", source, display, 0));
  EXPECT_NE(kvwinMessageBoxTranscript().find("gone.mld cannot be opened"), std::string::npos)
      << kvwinMessageBoxTranscript();
  list.deleteFollowing();
}

}  // namespace
