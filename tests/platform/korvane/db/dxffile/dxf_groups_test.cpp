// The line level of DXF files: reading groups with line-numbered errors, code pages and escapes,
// writing reals and texts so that they read back unchanged.
#include "korvane/db/dxffile/dxf_groups.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace {

std::vector<std::pair<int, std::string>> readAll(const std::string& data, std::string* error = nullptr,
                                                 const char* version = nullptr,
                                                 const char* codepage = nullptr) {
  KvDxfGroupReader r(data);
  if (version) r.setVersion(version);
  if (codepage) r.setCodePage(codepage);
  std::vector<std::pair<int, std::string>> out;
  KvDxfGroup g;
  while (r.next(g)) out.emplace_back(g.code, r.text(g));
  if (error) *error = r.error();
  return out;
}

// A fixed stream of pseudo-random numbers (xorshift), the same on every run.
struct XorShift {
  uint64_t seed = 88172645463325252ull;
  uint64_t operator()() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  }
};

TEST(DxfGroupReader, ReadsPairsWithCrLfBlanksCommentsAndBom) {
  std::string data = "\xEF\xBB\xBF  0\r\nSECTION\r\n999\r\na comment\r\n  2 \r\nHEADER\r\n 1\r\n  two words  \r\n0\nEOF\n";
  std::string err;
  auto g = readAll(data, &err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0], std::make_pair(0, std::string("SECTION")));
  EXPECT_EQ(g[1], std::make_pair(2, std::string("HEADER")));
  // Text values keep their blanks: they are the drawing's data.
  EXPECT_EQ(g[2], std::make_pair(1, std::string("  two words  ")));
  EXPECT_EQ(g[3], std::make_pair(0, std::string("EOF")));
  // Code lines of any width, blanks and leading zeros as they come; the value as it stands.
  g = readAll("                    \t   10\n1.5\n0010 \t\r\n2\n1071\nx\n", &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(g, (std::vector<std::pair<int, std::string>>{{10, "1.5"}, {10, "2"}, {1071, "x"}}));
  // Writers' three-character code lines: a comment among them, values of a word's length,
  // longer and empty, the last value without its line end.
  g = readAll("999\ncomment\n  1\r\nexactly8\r\n  1\n0123456789abcdefX\n  1\n\n 40\n2.5", &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(g, (std::vector<std::pair<int, std::string>>{{1, "exactly8"}, {1, "0123456789abcdefX"}, {1, ""}, {40, "2.5"}}));
}

TEST(DxfGroupReader, MalformedInputNamesTheLine) {
  struct Case { const char* data; const char* error; };
  const Case cases[] = {
      {"0\nSECTION\nxx\nHEADER\n", "line 3: invalid group code 'xx'"},
      {"0\nSECTION\n2\n", "line 3: unexpected end of file after group code 2"},
      {"0\nSECTION\n85\nA\n", "line 3: invalid group code '85'"},
      {"0\nSECTION\n-1\nA\n", "line 3: invalid group code '-1'"},
      {"0\nSECTION\n1071000\nA\n", "line 3: invalid group code '1071000'"},
      {"0\nSECTION\n 8\r \nA\n", "line 3: invalid group code ' 8\r '"},
      {"0\nSECTION\n  9\r\r\nA\n", "line 3: invalid group code '  9\r'"},
      {"0\nSECTION\n 1a\nA\n", "line 3: invalid group code ' 1a'"},
      {"0\nSECTION\n1 0\nA\n", "line 3: invalid group code '1 0'"},
  };
  for (const Case& c : cases) {
    std::string err;
    readAll(c.data, &err);
    EXPECT_EQ(err, c.error) << c.data;
  }
}

TEST(DxfGroupReader, NumbersAreCheckedByTheirCodesType) {
  // Each case is one group; its value is converted by the code's type. An empty error means
  // the conversion succeeds and gives `value` (the number, or the bytes for binary chunks).
  struct Case { const char* data; std::string value; const char* error; };
  const Case cases[] = {
      {"10\n 1.5e3 \n", "1500", ""},
      {"40\n+2\n", "2", ""},
      {"40\n1.5x\n", "", "line 2: invalid real number '1.5x' for group code 40"},
      {"40\nnan\n", "", "line 2: invalid real number 'nan' for group code 40"},
      {"40\n\n", "", "line 2: invalid real number '' for group code 40"},
      {"70\n65535\n", "-1", ""},  // unsigned spelling of a 16-bit value
      {"70\n70000\n", "", "line 2: integer '70000' out of range for group code 70"},
      {"70\n1.0\n", "", "line 2: invalid integer '1.0' for group code 70"},
      {"90\n-7\n", "-7", ""},
      {"90\n4294967295\n", "-1", ""},
      {"160\n9007199254740993\n", "9007199254740993", ""},
      {"5\n1aF\n", "431", ""},
      {"330\nXYZ\n", "", "line 2: invalid handle 'XYZ' for group code 330"},
      {"5\n ffffFFFFffffFFFF \n", "18446744073709551615", ""},
      {"5\n10000000000000000\n", "", "line 2: invalid handle '10000000000000000' for group code 5"},
      {"5\n-1\n", "", "line 2: invalid handle '-1' for group code 5"},
      {"5\n0x1\n", "", "line 2: invalid handle '0x1' for group code 5"},
      {"310\n0aFf\n", std::string("\x0a\xff", 2), ""},
      {"310\n0a1\n", "", "line 2: invalid binary chunk '0a1' for group code 310"},
  };
  for (const Case& c : cases) {
    KvDxfGroupReader r(c.data);
    KvDxfGroup g;
    ASSERT_TRUE(r.next(g)) << c.data;
    bool ok = false;
    std::string got;
    switch (kvDxfValueType(g.code)) {
      case KvDxfValueType::Real: { double d; ok = r.real(g, d); got = std::to_string(int64_t(d)); break; }
      case KvDxfValueType::Int16: { int16_t v; ok = r.int16(g, v); got = std::to_string(v); break; }
      case KvDxfValueType::Int32: { int32_t v; ok = r.int32(g, v); got = std::to_string(v); break; }
      case KvDxfValueType::Int64: { int64_t v; ok = r.int64(g, v); got = std::to_string(v); break; }
      case KvDxfValueType::Handle: { uint64_t v; ok = r.handle(g, v); got = std::to_string(v); break; }
      case KvDxfValueType::Binary: ok = r.binary(g, got); break;
      default: break;
    }
    EXPECT_EQ(r.error(), c.error) << c.data;
    EXPECT_EQ(ok, *c.error == 0) << c.data;
    if (ok) {
      EXPECT_EQ(got, c.value) << c.data;
    }
    EXPECT_EQ(r.next(g), false);  // one group a case; nothing is read after an error
  }
}

// Texts come out as UTF-8 whatever the file holds: the declared code page, else Windows-1252
// with one warning for the file.
TEST(DxfGroupReader, TextsAreUtf8WhateverTheFileHolds) {
  const char* kUnknown = "texts in the unknown code page 'ANSI_9999' were read as Windows-1252";
  const char* kNotUtf8 = "texts that are not valid UTF-8 were read as Windows-1252";
  struct Case { const char* version; const char* codepage; std::string raw; std::string utf8; const char* warning; };
  const Case cases[] = {
      {"AC1015", "ANSI_1252", "Gr\xFC\xDF" "e \x80", "Grüße €", ""},
      {"AC1015", "DOS437", "\x81\xE1", "üß", ""},
      {"AC1015", "ANSI_1251", "\xC4\xE0", "Да", ""},
      {"AC1015", nullptr, "\xE9", "é", ""},                       // the default code page
      {"AC1015", "ANSI_1252", "\x81", "\xC2\x81", ""},             // undefined byte: same number
      {"AC1015", "ANSI_1252", "A\\U+00E9\\U+D83D\\U+DE00\\U+0001F600", "Aé😀😀", ""},  // escapes
      {"AC1015", "ANSI_1252", "\\U+00e9\\U+12", "é\\U+12", ""},
      {"AC1015", "ANSI_1252", "\\U+D800x\\U+001FFFFF", "\uFFFDx\uFFFD", ""},  // no character: replaced
      {"AC1021", "ANSI_1252", "Grüße \\U+00E9", "Grüße \\U+00E9", ""},  // UTF-8 files stay
      {"AC1015", "ANSI_9999", "Gr\xFC\xDF" "e \x80", "Grüße €", kUnknown},
      {"AC1015", "ANSI_9999", "plain", "plain", ""},                // warned only when it matters
      {"AC1015", "NO PAGE", "\xE9", "é", "texts in the unknown code page 'NO PAGE' were read as Windows-1252"},
      {"AC1015", "UTF8", "\xC3\xA9 \xE9", "Ã© é", kNotUtf8},  // the whole text, not byte by byte
      {"AC1021", nullptr, "Gr\xFC\xDF" "e \x80", "Grüße €", kNotUtf8},
      {"AC1021", nullptr, "\xC3\xA9 \xED\xA0\x80", "Ã© í\xC2\xA0€", kNotUtf8},  // a surrogate is no UTF-8
  };
  for (const Case& c : cases) {
    KvDxfGroupReader r("1\n" + c.raw + "\n1\n" + c.raw + "\n");
    r.setVersion(c.version);
    if (c.codepage) r.setCodePage(c.codepage);
    KvDxfGroup g;
    for (int k = 0; k < 2; ++k) {  // a second text adds no second warning
      ASSERT_TRUE(r.next(g));
      EXPECT_EQ(r.text(g), c.utf8) << c.raw;
    }
    EXPECT_EQ(r.encodingWarning(), c.warning) << c.raw;
  }
  // Keywords kept as texts (type names, handles) are UTF-8 too.
  KvDxfGroupReader r("0\nMY\xA7TYPE\n");
  r.setVersion("AC1027");
  KvDxfGroup g;
  ASSERT_TRUE(r.next(g));
  EXPECT_EQ(r.word(g), "MY§TYPE");
  EXPECT_EQ(r.encodingWarning(), kNotUtf8);
}

// Reals are read as the general conversion reads them, to the last bit: the spellings files
// hold (short decimals of either sign, whole numbers with and without a point, blanks around
// them) and those near the limits of the short reading (15 and 16 digits, many fractional
// digits, exponents).
TEST(DxfGroupReader, RealsReadAsTheGeneralConversionReadsThem) {
  std::vector<std::string> spellings = {"0", "0.0", "-0.0", "5.", "-5.", ".5", "1.25", "-123.75", "0.3", "0.1",
                                        "  2.5 ", "\t7\t", "+1.5", "000012.500", "123456789012345",
                                        "1234567890123456", "12345678901234.5", "0.000000000000001",
                                        "9007199254740993", "0.30000000000000004", "1e20", "-1.5E-3", "1e+20"};
  XorShift next;
  for (int i = 0; i < 20000; ++i) {
    std::string s = next() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(next() % 17), point = static_cast<int>(next() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point && k > 0) s += '.';
      s += static_cast<char>('0' + next() % 10);
    }
    spellings.push_back(s);
    spellings.push_back(kvDxfFormatReal(static_cast<double>(next() % 100000) * 1.25 / std::pow(10.0, static_cast<int>(next() % 8))));
  }
  for (const std::string& s : spellings) {
    KvDxfGroupReader r("40\n" + s + "\n");
    KvDxfGroup g;
    ASSERT_TRUE(r.next(g));
    double got = 0, want = 0;
    ASSERT_TRUE(r.real(g, got)) << s;
    std::string_view t = s;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::from_chars(t.data(), t.data() + t.size(), want);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s << ": " << got << " for " << want;
  }
}

TEST(DxfGroupWriter, TextsAndNumbersReadBackUnchanged) {
  const std::vector<std::string> texts = {"plain", "  blanks  ", "two\nlines\r\n", "caret ^ ^x ^ ",
                                          "Grüße € 😀", "Копировал", "", std::string(20000, 'x') + "\nend"};
  const std::vector<double> reals = {0.0, -0.0, 1.0, 0.1, 1.0 / 3.0, 1e300, -2.5e-310,
                                     123456789.123456789, std::numeric_limits<double>::max()};
  for (bool escapes : {false, true}) {
    KvDxfGroupWriter w(escapes);
    for (const auto& t : texts) w.text(1, t);
    for (double d : reals) w.real(40, d);
    w.integer(90, -2147483647 - 1);
    w.handle(5, 0xABCDEF0123ull);
    w.binary(310, std::string(300, '\xA5'));
    KvDxfGroupReader r(w.buffer());
    r.setVersion(escapes ? "AC1015" : "AC1021");
    KvDxfGroup g;
    for (const auto& t : texts) {
      ASSERT_TRUE(r.next(g));
      if (escapes && t == "Grüße € 😀") {
        EXPECT_EQ(g.raw, "Gr\xFC\xDF" "e \x80 \\U+0001f600");  // the declared code page
      }
      EXPECT_EQ(r.text(g), t);
    }
    for (double d : reals) {
      double back = 1;
      ASSERT_TRUE(r.next(g));
      ASSERT_TRUE(r.real(g, back)) << r.error();
      EXPECT_EQ(back, d);
      EXPECT_NE(g.raw.find_first_of(".e"), std::string_view::npos) << g.raw;
    }
    int32_t l = 0;
    ASSERT_TRUE(r.next(g));
    EXPECT_TRUE(r.int32(g, l));
    EXPECT_EQ(l, INT32_MIN);
    uint64_t h = 0;
    ASSERT_TRUE(r.next(g));
    EXPECT_EQ(g.raw, "ABCDEF0123");
    EXPECT_TRUE(r.handle(g, h));
    std::string bin;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(r.next(g));
      EXPECT_LE(g.raw.size(), 254u);
      EXPECT_TRUE(r.binary(g, bin));
    }
    EXPECT_EQ(bin, std::string(300, '\xA5'));
    EXPECT_FALSE(r.next(g));
  }
}

// A text is looked at a word at a time, a short one as one word: a line end or a character
// outside the code page at any place of a text of any length up to two words and a byte is
// written so that it reads back.
TEST(DxfGroupWriter, LineEndsAndWideCharactersAnywhereReadBack) {
  for (bool escapes : {false, true}) {
    std::vector<std::string> texts;
    for (size_t n = 1; n <= 17; ++n)
      for (size_t at = 0; at < n; ++at)
        for (const char* odd : {"\n", "\r", "\xC3\xA9"})
          texts.push_back(std::string(at, 'a') + odd + std::string(n - at - 1, 'b'));
    KvDxfGroupWriter w(escapes);
    for (const std::string& t : texts) w.text(1, t);
    KvDxfGroupReader r(w.buffer());
    r.setVersion(escapes ? "AC1015" : "AC1021");
    KvDxfGroup g;
    for (const std::string& t : texts) {
      ASSERT_TRUE(r.next(g));
      EXPECT_EQ(r.text(g), t) << escapes;
    }
  }
}

// A subclass marker gets the file's prefix whole, however long or unusual the rest of its name.
TEST(DxfGroupWriter, SubclassMarkersKeepTheirWholeName) {
  const std::string names[] = {"Line", std::string(92, 'x'), std::string(93, 'y'), std::string(150, 'z'),
                               "Caf\xC3\xA9"};
  for (bool escapes : {false, true}) {
    KvDxfGroupWriter w(escapes);
    for (const std::string& n : names) w.subclassMarker(n);
    KvDxfGroupReader r(w.buffer());
    r.setVersion(escapes ? "AC1015" : "AC1021");
    KvDxfGroup g;
    for (const std::string& n : names) {
      ASSERT_TRUE(r.next(g));
      EXPECT_EQ(g.code, 100);
      EXPECT_EQ(r.text(g), "AcDb" + n) << escapes;
    }
  }
}

// Reals are written as the general conversion writes them (the shortest text that reads back,
// fixed or scientific, whichever is shorter), with ".0" after a whole number: files written
// before stay byte for byte the same. Short decimals, whole numbers, the limits of the short
// path and numbers of every size, of both signs.
TEST(DxfGroupWriter, RealsAreTheShortestTextThatReadsBack) {
  auto reference = [](double d) {
    if (d == 0) d = 0;
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, p);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
  };
  std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 0.3, 1.25, 0.75, 1.0 / 3.0, 2.0 / 3.0, 10000.0, 100000.0,
                                1e6, 1200.0, 123456.0, 0.001, 0.0001, 0.00012, 0.000123, 1e-5, 1e-17, 1.5e-17,
                                999999999999999.9, 1e15, 1e15 - 1, 1125899906842624.0, 1125899906842623.0,
                                112589990684262.4, 0.1 + 0.2, 4503599627370497.0, 1e300, 5e-324,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                std::nan("")};
  for (int k = 0; k <= 17; ++k)
    for (long m : {1L, 7L, 25L, 99L, 123456789L, 999999999999L}) {
      values.push_back(static_cast<double>(m) / std::pow(10.0, k));
      values.push_back(static_cast<double>(m) * std::pow(10.0, k));
    }
  // Numbers as drawings hold them (grid coordinates, sums of steps, scaled values) and bit
  // patterns of every size.
  XorShift next;
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<double>(next() % 100000) * 1.25 / std::pow(10.0, static_cast<int>(next() % 8)));
    values.push_back(static_cast<double>(next() % 1000) * 0.01 + static_cast<double>(next() % 1000) * 0.1);
    values.push_back(0.1 + static_cast<double>(i) * 1e-6);
    uint64_t bits = next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    values.push_back(static_cast<double>(next() % (1ull << 52)) * std::pow(2.0, static_cast<int>(next() % 80) - 60));
  }
  int wrong = 0;
  for (double d : values)
    for (double v : {d, -d}) {
      const std::string want = reference(v), got = kvDxfFormatReal(v);
      if (got != want && ++wrong <= 10) ADD_FAILURE() << "wrote " << got << " for " << want;
    }
  EXPECT_EQ(wrong, 0);
  // A writer keeps the texts of the values it wrote: written again, after others took their
  // places or not, they come out the same.
  KvDxfGroupWriter w(false);
  std::string want;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < values.size(); ++i) {
      const double v = pass == 0 ? values[i] : values[values.size() - 1 - i];
      w.real(40, v);
      want += " 40\n" + reference(v) + "\n";
    }
  EXPECT_TRUE(w.buffer() == want);
}

TEST(DxfGroupWriter, HandlesAreUpperCaseHexadecimal) {
  KvDxfGroupWriter w(false);
  for (uint64_t h : {uint64_t{0}, uint64_t{0xF}, uint64_t{0x10}, uint64_t{0xABCDEF0123}, ~uint64_t{0}}) w.handle(330, h);
  EXPECT_EQ(w.buffer(), "330\n0\n330\nF\n330\n10\n330\nABCDEF0123\n330\nFFFFFFFFFFFFFFFF\n");
}

TEST(DxfFiles, AtomicWriteReplacesWholeOrNothing) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kvdxf_atomic_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "a.dxf").string(), err, back;
  ASSERT_TRUE(kvDxfWriteFileAtomic(path, "first", err)) << err;
  ASSERT_TRUE(kvDxfWriteFileAtomic(path, "second", err)) << err;
  ASSERT_TRUE(kvDxfReadFile(path, back, err));
  EXPECT_EQ(back, "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_FALSE(kvDxfWriteFileAtomic((dir / "missing" / "b.dxf").string(), "x", err));
  EXPECT_NE(err.find("missing"), std::string::npos);
  EXPECT_FALSE(kvDxfReadFile((dir / "none.dxf").string(), back, err));
  fs::remove_all(dir);
}

// A save killed while it writes (kill -9) leaves its hidden temporary file beside the drawing.
// The next save of that drawing removes the leftovers of earlier saves of the same file by the
// same user; those of other files and other users stay, and so does the file of a save that
// is running.
TEST(DxfFiles, ASaveRemovesWhatKilledSavesOfTheSameFileLeft) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kvdxf_leftovers_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string longName = std::string(251, 'n') + ".dxf";  // as long as a file name may be
  const std::string path = (dir / "drawing.dxf").string(), other = (dir / "other.dxf").string(),
                    longPath = (dir / longName).string();
  auto killedSave = [](const std::string& target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      KvDxfAtomicFile file;
      std::string error;
      if (file.open(target, error)) file.write(std::string(1 << 16, 'x'));
      ::raise(SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto startsWith = [](const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; };
  for (const std::string& target : {path, other, longPath}) ASSERT_TRUE(killedSave(target)) << target;
  const std::vector<std::string> first = hidden();
  ASSERT_EQ(first.size(), 3u);
  // A second killed save of the drawing took away what the first left.
  ASSERT_TRUE(killedSave(path));
  std::vector<std::string> left = hidden();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_NE(left, first);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [&](const std::string& n) { return startsWith(n, ".drawing.dxf.korv-"); }), 1);
  std::string theirs;
  if (::geteuid() == 0) {
    // Another user's, as a save of theirs that was killed would name it.
    theirs = (dir / (".drawing.dxf.korv-" + std::to_string(korvtest::endedProcessId()) + "-THEIRS")).string();
    std::ofstream(theirs) << "x";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }

  // The next save of the drawing, still running: the killed saves' files are gone, its own is
  // there.
  KvDxfAtomicFile running;
  std::string err, back;
  ASSERT_TRUE(running.open(path, err)) << err;
  std::vector<std::string> now = hidden();
  auto ofDrawing = [&](const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
      if (startsWith(n, ".drawing.dxf.korv-") && (theirs.empty() || n != fs::path(theirs).filename().string()))
        out.push_back(n);
    return out;
  };
  ASSERT_EQ(ofDrawing(now).size(), 1u);
  const std::string runningFile = ofDrawing(now)[0];
  EXPECT_EQ(now.size(), theirs.empty() ? 3u : 4u);  // the other file's, the long name's, theirs
  // Another save of the drawing meanwhile leaves the running one's file alone.
  ASSERT_TRUE(kvDxfWriteFileAtomic(path, "second", err)) << err;
  EXPECT_TRUE(fs::exists(dir / runningFile));
  ASSERT_TRUE(running.write("first"));
  ASSERT_TRUE(running.commit(err)) << err;
  ASSERT_TRUE(kvDxfReadFile(path, back, err));
  EXPECT_EQ(back, "first");
  if (!theirs.empty()) {
    EXPECT_TRUE(fs::exists(theirs));
  }

  // A save of the long name finds what its killed save left too.
  ASSERT_TRUE(kvDxfWriteFileAtomic(longPath, "long", err)) << err;
  now = hidden();
  EXPECT_EQ(now.size(), theirs.empty() ? 1u : 2u);
  EXPECT_EQ(std::count_if(now.begin(), now.end(), [&](const std::string& n) { return startsWith(n, ".other.dxf.korv-"); }), 1);
  fs::remove_all(dir);
}

// Processes saving one file at the same time, over and over: each save's sweep of leftovers
// leaves the others' files alone, so no save fails, and the file is always one save's whole text.
TEST(DxfFiles, SavesOfOneFileAtOnceAllSucceed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kvdxf_concurrent_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "drawing.dxf").string();
  constexpr int kProcesses = 3, kSaves = 300;
  std::vector<pid_t> savers;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int failed = 0;
      std::string error, back;
      const std::string text(4096 + p, static_cast<char>('a' + p));
      for (int i = 0; i < kSaves; ++i) {
        if (!kvDxfWriteFileAtomic(path, text, error)) ++failed;
        if (!kvDxfReadFile(path, back, error) || back.size() < 4096 || back.size() > 4096 + kProcesses ||
            back.find_first_not_of(back[0]) != std::string::npos)
          ++failed;
      }
      ::_exit(std::min(failed, 255));
    }
    ASSERT_GT(pid, 0);
    savers.push_back(pid);
  }
  for (pid_t pid : savers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed (or read torn) in one process";
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"drawing.dxf"});
  fs::remove_all(dir);
}

}  // namespace
