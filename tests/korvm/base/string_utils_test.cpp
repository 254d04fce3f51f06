// Text functions: trimming, replacing, centring, words, dates, bounded appending.
#include "korvm/base/string_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "tests/support/host_vars.h"

namespace {

// Takes over a heap text; "<null>" for none.
std::string taken(char* text) {
  std::string s = text ? text : "<null>";
  mvl_free(text);
  return s;
}

// A drawing for the functions that read the host's variables.
class StringsOnDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
};

}  // namespace

TEST(StringsTest, HeapTextsAndLengths) {
  char* copy = mvl_strdup("abc");
  EXPECT_EQ(mvl_strlen(copy), 3);
  EXPECT_EQ(mvl_free(copy), nullptr);
  EXPECT_EQ(mvl_free(nullptr), nullptr);
  EXPECT_EQ(mvl_strlen(nullptr), 0);
}

TEST(StringsTest, Trim) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"   a  ", "a"},   {"abc", "abc"}, {"   ", ""},         {"", ""},
      {" a b ", "a b"}, {"a  b", "a  b"}, {"a b  c   ", "a b  c"}, {"\ta\t", "\ta\t"},  // blanks only
  };
  for (const Case& c : cases) {
    std::string buf = c.text;
    mvl_strtrim(buf.data());
    EXPECT_STREQ(buf.c_str(), c.expected) << '"' << c.text << '"';
  }
  mvl_strtrim(nullptr);
}

TEST(StringsTest, ReplaceEveryOccurrence) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"ABAB", "AB", "XYZ", "XYZXYZ"},
      {"ABAB", "AB", "ABAB", "ABABABAB"},  // the replacement is not searched again
      {"AAAA", "AA", "A", "AA"},
      {"aXbXc", "X", "", "abc"},
      {"abc", "", "!", "abc!"},            // an empty search appends
      {"abc", "z", "yy", "abc"},
      {"", "a", "b", ""},
      {"YYYY.YY", "YY", "24", "2424.24"},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(mvl_strredu(c.text, c.search, c.replacement, &out), 1) << c.text;
    EXPECT_EQ(taken(out), c.expected) << c.text << " " << c.search << " " << c.replacement;
  }
  char* out = nullptr;
  EXPECT_EQ(mvl_strredu(nullptr, "a", "b", &out), 0);
  EXPECT_EQ(out, nullptr);
}

// The time grows with the text, not with its square: a quarter of a million replacements in a
// text of half a million characters take well under a second (moving the rest of the text for
// each of them takes tens of seconds).
TEST(StringsTest, ReplacingIsLinearInTheText) {
  std::string text;
  for (int i = 0; i < 250000; ++i) text += "ab";
  char* out = nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(mvl_strredu(text.c_str(), "a", "xyz", &out), 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string got = taken(out);
  EXPECT_LT(seconds, 1.0);
  ASSERT_EQ(got.size(), 1000000u);
  EXPECT_EQ(got.compare(0, 8, "xyzbxyzb"), 0);
  EXPECT_EQ(got.compare(got.size() - 4, 4, "xyzb"), 0);
}

TEST(StringsTest, CentreAndCut) {
  struct Case {
    const char* text;
    short width;
    const char* expected;
  } cases[] = {
      {"abc", 8, "  abc"}, {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 4, "abc"},
      {"abc", 5, " abc"},  {"", 5, ""},      {"abc", 0, ""},    {"abc", -3, ""},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(mvl_strzent(c.text, c.width, &out), 1);
    EXPECT_EQ(taken(out), c.expected) << c.text << " " << c.width;
  }
}

TEST(StringsTest, Words) {
  struct Case {
    const char* text;
    char separator;
    short n;
    const char* expected;  // "<null>": the output is left untouched
  } cases[] = {
      {"a;;b", ';', 1, "a"},   {"a;;b", ';', 2, ""},      {"a;;b", ';', 3, "b"},
      {"a;;b", ';', 4, "<null>"}, {";a", ';', 1, ""},     {";a", ';', 2, "a"},
      {"a;", ';', 2, ""},      {"word", ';', 1, "word"},  {"word", ';', 0, "<null>"},
      {"a;b", '\0', 1, "a;b"}, {"a;b", '\0', 2, "<null>"}, {nullptr, ';', 1, "<null>"},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    EXPECT_EQ(mvl_getword(c.text, c.separator, c.n, &out), 1);
    EXPECT_EQ(taken(out), c.expected) << (c.text ? c.text : "null") << " " << c.n;
  }
}

TEST(StringsTest, WordListChainAndRelease) {
  MvlStrArray words{nullptr, 0, ";alpha;;beta;gamma;", ';'};
  ASSERT_EQ(mvl_strlst(&words), 1);
  ASSERT_EQ(words.count, 3);
  EXPECT_STREQ(words.items[0], "alpha");
  EXPECT_STREQ(words.items[2], "gamma");
  EXPECT_EQ(words.items[3], nullptr);
  resbuf* chain = nullptr;
  ASSERT_EQ(mvl_sarray2rb(&words, &chain), 1);
  KvRbChain owned(chain);
  EXPECT_EQ(codesOf(chain), (std::vector<int>{RTSTR, RTSTR, RTSTR}));
  EXPECT_STREQ(nth(chain, 1)->resval.str, "beta");
  EXPECT_NE(nth(chain, 1)->resval.str, words.items[1]);  // copies

  // A positive count releases every word below it and keeps the array (the leak check of the
  // test run sees a word left behind).
  mvl_free_stringarray(&words);
  ASSERT_NE(words.items, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(words.items[i], nullptr) << i;
  mvl_free(words.items);

  // Count 0: the words up to the null entry and the array.
  MvlStrArray again{nullptr, 0, "x y", ' '};
  ASSERT_EQ(mvl_strlst(&again), 1);
  again.count = 0;
  mvl_free_stringarray(&again);
  EXPECT_EQ(again.items, nullptr);

  MvlStrArray none{nullptr, 0, ";;;", ';'};
  ASSERT_EQ(mvl_strlst(&none), 1);
  EXPECT_EQ(none.count, 0);
  ASSERT_EQ(mvl_sarray2rb(&none, &chain), 1);
  EXPECT_EQ(chain, nullptr);
  mvl_free_stringarray(&none);
  EXPECT_EQ(none.items, nullptr);
  mvl_free_stringarray(nullptr);
}

TEST(StringsTest, BoundedAppendAndMessages) {
  struct Case {
    const char* start;
    const char* text;
    int size;
    const char* expected;
  } cases[] = {
      {"abcd", "xyz", 5, "abcd"}, {"ab", "xyz", 5, "abxy"}, {"", "xyz", 10, "xyz"},
      {"ab", "xyz", 1, "ab"},     {"ab", "", 10, "ab"},     {"ab", "xyz", 0, "ab"},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.start);
    EXPECT_EQ(mvl_trcat(buf, c.text, c.size), 1);
    EXPECT_STREQ(buf, c.expected) << c.start << "+" << c.text << " in " << c.size;
  }
  char buf[8] = "plain";
  EXPECT_EQ(mvl_msg2str(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "plain");
}

TEST(StringsTest, RandomAnswers) {
  EXPECT_EQ(mvl_rand(-1), 0);  // no draw: modulo 0 would divide by zero
  EXPECT_EQ(mvl_rand(-32768), 0);
  EXPECT_EQ(mvl_rand(0), 1);
  for (int i = 0; i < 20; ++i) {
    short r = mvl_rand(3);
    EXPECT_TRUE(r == 0 || r == 1);
  }
}

TEST_F(StringsOnDrawing, DatesToNumbers) {
  struct Case {
    const char* date;
    const char* time;  // null: none
    short result;
    const char* expected;
  } cases[] = {
      {"31.01.2024", "12:30", 1, "20240131.1230"},
      {"31.01.2024", " 9:05", 1, "20240131.0905"},  // the leading blank becomes 0
      {"31.01.2024", nullptr, 1, "20240131.0000"},
      {"31.01.2024", "", 1, "20240131.0000"},
      {"31/01/2024", "7", 1, "20240131.7000"},
      {"31.01.2024", "12:30:45:99", 1, "20240131.1230"},  // only as much as the buffer holds
      {"1.01.2024", "12:30", 0, ""},
      {"01.01.20245", nullptr, 0, ""},
      {"  .  .1e20", nullptr, 0, ""},  // a number no date has, longer than the buffer
  };
  for (const Case& c : cases) {
    std::string time = c.time ? c.time : "";
    char out[14] = {};
    EXPECT_EQ(mvl_dachg(c.date, c.time ? time.data() : nullptr, out), c.result) << c.date;
    EXPECT_STREQ(out, c.expected) << c.date << " " << (c.time ? c.time : "null");
  }
  char time[] = " 8:15";
  char out[14] = {};
  ASSERT_EQ(mvl_dachg("02.03.2025", time, out), 1);
  EXPECT_STREQ(time, "08:15");  // the caller's text is mended
  korvtest::setShortVar("DIMZIN", 8);
  ASSERT_EQ(mvl_dachg("02.03.2025", nullptr, out), 1);
  EXPECT_STREQ(out, "20250302.0000");  // zeros kept whatever DIMZIN says
  EXPECT_EQ(korvtest::shortVar("DIMZIN"), 8);
}

TEST_F(StringsOnDrawing, DateFormats) {
  struct Case {
    const char* format;
    const char* defaultFormat;
    const char* date;
    const char* expected;
  } cases[] = {
      {"DD.MM.YYYY HH:II", "x", "20240131.1230", "31.01.2024 12:30"},
      {"DD.MM.YY", "x", "20240131.1230", "31.01.24"},
      {"YYYY-MM-DD HH:II", "x", "20240131.123", "2024-01-31 12:30"},  // 12 characters get a 0
      {"II", "x", "20240131.12345678", "34"},                        // 13 characters at most
      {nullptr, "YYYY", "20240131.1230", "2024"},
      {"", "DD", "20240131.1230", "31"},
      {"no letters", "x", "20240131.1230", "no letters"},
      {"YYYY/HH", "x", "2024", "2024/"},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(mvl_datex(c.format, c.defaultFormat, c.date, &out), 1) << (c.format ? c.format : "null");
    EXPECT_EQ(taken(out), c.expected) << (c.format ? c.format : "null");
  }
  char* out = nullptr;
  EXPECT_EQ(mvl_datex(nullptr, nullptr, "20240131.1230", &out), 0);
  // Without a date text the drawing's calendar date counts.
  resbuf cdate{};
  ASSERT_EQ(kvedGetVar("CDATE", &cdate), RTNORM);
  ASSERT_EQ(mvl_datex("YYYYMMDD", nullptr, nullptr, &out), 1);
  EXPECT_EQ(taken(out), std::to_string(static_cast<long>(cdate.resval.real)));
}
