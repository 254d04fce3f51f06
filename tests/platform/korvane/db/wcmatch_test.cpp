/*
 * Runs a table of strings and patterns through kvutWcMatch, then tries the variant with a case
 * flag and null arguments directly. A match comes back as RTNORM and a mismatch as RTERROR; a null
 * string or pattern gives RTERROR too, so the result alone does not tell a bad argument from a
 * plain mismatch.
 */
#include <gtest/gtest.h>

#include "korvane/db/resbuf.h"

namespace {

struct WcCase {
  const char* string;
  const char* pattern;
  bool match;
};

TEST(WcMatch, HostWildcardSyntax) {
  const WcCase cases[] = {
      {"LINE", "LINE", true},
      {"LINE", "line", false},  // case-sensitive
      {"LINE", "L*", true},
      {"L", "L*", true},
      {"", "*", true},
      {"", "", true},
      {"A", "", false},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"A1", "A#", true},
      {"AB", "A#", false},
      {"A1", "A@", false},
      {"Ab", "A@", true},
      {"A-", "A.", true},
      {"A1", "A.", false},
      {"Ax", "A.", false},
      {"LAYER1", "~LAYER*", false},
      {"WALL", "~LAYER*", true},
      {"B", "[ABC]", true},
      {"D", "[ABC]", false},
      {"D", "[~ABC]", true},
      {"B", "[~ABC]", false},
      {"5", "[0-9]", true},
      {"x", "[a-cx-z]", true},
      {"d", "[a-cx-z]", false},
      {"-", "[-a]", true},
      {"]", "[]a]", true},
      {"DOOR", "WALL*,DOOR*", true},
      {"WINDOW", "WALL*,DOOR*", false},
      {"A*B", "A`*B", true},
      {"AxB", "A`*B", false},
      {"A,B", "A`,B", true},
      {"#", "`#", true},
      {"1", "`#", false},
      {"abcabcabcabcabcabcabcabcabcabcX", "*a*b*c*a*b*c*a*b*c*a*b*c*Y", false},  // no blow-up
      {"MAVREN_OBJ_13", "MAVREN_*_13", true},
      {"\xC3\xA4", "?", true},  // one character, two bytes
      {"\xC3\xA4", "@", true},
      {"[", "[", true},  // an unclosed bracket is itself
  };
  // All rows share one check, so the streamed string and pattern are what name a failing row;
  // EXPECT lets the rows after it still run.
  for (const WcCase& c : cases) {
    EXPECT_EQ(kvutWcMatch(c.string, c.pattern), c.match ? RTNORM : RTERROR)
        << "'" << c.string << "' ~ '" << c.pattern << "'";
  }
}

TEST(WcMatch, IgnoringCaseAndBadArguments) {
  EXPECT_EQ(kvutWcMatchEx("line", "LI*", true), RTNORM);
  // Ranges ignore case too: l counts as L, which lies between K and M.
  EXPECT_EQ(kvutWcMatchEx("line", "[K-M]INE", true), RTNORM);
  EXPECT_EQ(kvutWcMatchEx("line", "LI*", false), RTERROR);
  // These are the UTF-8 bytes of a small and a capital a-umlaut: folding has to work on
  // characters, not on ASCII bytes.
  EXPECT_EQ(kvutWcMatchEx("\xC3\xA4", "\xC3\x84", true), RTNORM);
  EXPECT_EQ(kvutWcMatch(nullptr, "*"), RTERROR);
  EXPECT_EQ(kvutWcMatch("a", nullptr), RTERROR);
}

}  // namespace
