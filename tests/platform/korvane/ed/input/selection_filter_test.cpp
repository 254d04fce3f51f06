/*
 * Checks kvedSSFilterTest, which compares one entity's description with a selection filter, both
 * given as resbuf chains. The answer is RTNORM for a match, RTREJ for a mismatch and RTERROR for a
 * filter that is malformed. One test runs a table of filters against a single circle, the other
 * covers an entity that repeats a group code. Both chains are built by hand with kvutBuildList, so
 * neither test sets up a drawing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"

namespace {

// A circle on layer "WALL-3", colour by layer, in model space, with extended data of "KORV_A".
KvRbChain circleList() {
  double c[3] = {10, 20, 0};
  // A plain 0 ends the argument list, so the entity type has to go in under RTDXF0. Groups 62 and
  // 67 are left out on purpose: the "when absent" rows rely on their defaults, 256 and 0. The 70
  // value 6 has bits 2 and 4 set, so "&" with 2 passes, while "&=" with 7 fails for want of bit 1.
  return KvRbChain(
      kvutBuildList(RTDXF0, "CIRCLE", 8, "WALL-3", 10, c, 40, 2.5, 70, 6, -3, 1001, "KORV_A", 1000, "x", 0));
}

struct FilterCase {
  const char* what;
  KvRbChain filter;
  int expected;
};

TEST(SelectionFilter, TableOfFilters) {
  KvRbChain ent = circleList();
  // Against the centre (10, 20, 0), pLow with ">,<,*" asks 10 > 5 and 20 < 25 and ignores z, so it
  // passes; "<,<,*" fails at 10 < 5.
  double pLow[3] = {5, 25, 0}, pSame[3] = {10, 20, 0};
  // Conditions in a row must all hold, and a relational -4 operator governs the group right after
  // it. In "nested", the missing colour counts as 256, so the OR holds, and layer "WALL-3" is not
  // "0", so the NOT holds too.
  FilterCase cases[] = {
      {"type", KvRbChain(kvutBuildList(RTDXF0, "CIRCLE", 0)), RTNORM},
      {"type wildcard list", KvRbChain(kvutBuildList(RTDXF0, "LINE,CIRC*", 0)), RTNORM},
      {"type other", KvRbChain(kvutBuildList(RTDXF0, "LINE", 0)), RTREJ},
      {"layer ignores case", KvRbChain(kvutBuildList(8, "wall-#", 0)), RTNORM},
      {"layer exclusion", KvRbChain(kvutBuildList(8, "~WALL*", 0)), RTREJ},
      {"colour by layer when absent", KvRbChain(kvutBuildList(62, 256, 0)), RTNORM},
      {"colour red", KvRbChain(kvutBuildList(62, 1, 0)), RTREJ},
      {"model space when absent", KvRbChain(kvutBuildList(67, 0, 0)), RTNORM},
      {"paper space", KvRbChain(kvutBuildList(67, 1, 0)), RTREJ},
      {"block name absent", KvRbChain(kvutBuildList(2, "*", 0)), RTREJ},
      {"implicit and", KvRbChain(kvutBuildList(RTDXF0, "CIRCLE", 8, "FLOOR", 0)), RTREJ},
      {"real >", KvRbChain(kvutBuildList(-4, ">", 40, 2.0, 0)), RTNORM},
      {"real <=", KvRbChain(kvutBuildList(-4, "<=", 40, 2.0, 0)), RTREJ},
      {"real = within tolerance", KvRbChain(kvutBuildList(40, 2.5 + 1e-12, 0)), RTNORM},
      {"real !=", KvRbChain(kvutBuildList(-4, "!=", 40, 2.5, 0)), RTREJ},
      {"bits any", KvRbChain(kvutBuildList(-4, "&", 70, 2, 0)), RTNORM},
      {"bits all", KvRbChain(kvutBuildList(-4, "&=", 70, 7, 0)), RTREJ},
      {"bits all of 6", KvRbChain(kvutBuildList(-4, "&=", 70, 6, 0)), RTNORM},
      {"point per coordinate", KvRbChain(kvutBuildList(-4, ">,<,*", 10, pLow, 0)), RTNORM},
      {"point per coordinate fails", KvRbChain(kvutBuildList(-4, "<,<,*", 10, pLow, 0)), RTREJ},
      {"point equal", KvRbChain(kvutBuildList(10, pSame, 0)), RTNORM},
      {"or", KvRbChain(kvutBuildList(-4, "<OR", RTDXF0, "LINE", 8, "WALL*", -4, "OR>", 0)), RTNORM},
      {"and", KvRbChain(kvutBuildList(-4, "<AND", RTDXF0, "CIRCLE", 62, 1, -4, "AND>", 0)), RTREJ},
      {"not", KvRbChain(kvutBuildList(-4, "<NOT", RTDXF0, "KORV_PROXY_ENTITY", -4, "NOT>", 0)), RTNORM},
      {"xor both", KvRbChain(kvutBuildList(-4, "<XOR", RTDXF0, "CIRCLE", 8, "WALL-3", -4, "XOR>", 0)), RTREJ},
      {"xor one", KvRbChain(kvutBuildList(-4, "<XOR", RTDXF0, "CIRCLE", 8, "X", -4, "XOR>", 0)), RTNORM},
      {"nested",
       KvRbChain(kvutBuildList(-4, "<AND", -4, "<OR", 62, 1, 62, 256, -4, "OR>", -4, "<NOT", 8, "0", -4, "NOT>", -4,
                        "AND>", 0)),
       RTNORM},
      {"application", KvRbChain(kvutBuildList(-3, 1001, "KORV_A", 0)), RTNORM},
      {"application wildcard", KvRbChain(kvutBuildList(-3, 1001, "korv_*", 0)), RTNORM},
      {"every application listed", KvRbChain(kvutBuildList(-3, 1001, "KORV_A", 1001, "KORV_B", 0)), RTREJ},
      {"application in or", KvRbChain(kvutBuildList(-4, "<OR", -3, 1001, "OTHER", -3, 1001, "KORV_A", -4, "OR>", 0)),
       RTNORM},
      {"applications as a script writes them", KvRbChain(kvutBuildList(-3, RTLB, RTSTR, "KORV_A", RTLE, 0)), RTNORM},
      {"unbalanced", KvRbChain(kvutBuildList(-4, "<OR", RTDXF0, "LINE", 0)), RTERROR},
      {"wrong closing", KvRbChain(kvutBuildList(-4, "<OR", RTDXF0, "LINE", -4, "AND>", 0)), RTERROR},
      {"not of two", KvRbChain(kvutBuildList(-4, "<NOT", 62, 1, 62, 2, -4, "NOT>", 0)), RTERROR},
      {"xor of one", KvRbChain(kvutBuildList(-4, "<XOR", 62, 1, -4, "XOR>", 0)), RTERROR},
      {"unknown operator", KvRbChain(kvutBuildList(-4, "=~", 62, 1, 0)), RTERROR},
      {"operator without test", KvRbChain(kvutBuildList(-4, ">", 0)), RTERROR},
      {"empty group", KvRbChain(kvutBuildList(-4, "<AND", -4, "AND>", 0)), RTERROR},
      {"application without name", KvRbChain(kvutBuildList(-3, 0)), RTERROR},
  };
  for (const FilterCase& c : cases) {
    // A null filter passes everything, so a list that failed to build would look like a match in
    // the RTNORM rows; the assertion stops the test first.
    ASSERT_NE(c.filter, nullptr) << c.what;
    EXPECT_EQ(kvedSSFilterTest(ent.get(), c.filter.get()), c.expected) << c.what;
  }
  // No filter passes everything.
  EXPECT_EQ(kvedSSFilterTest(ent.get(), nullptr), RTNORM);
}

// The filter point equals only the second vertex, (5, 5, 0), so a test that looked at just the
// first group 10 would reject the polyline.
TEST(SelectionFilter, RepeatedGroupsPassWhenAnyMatches) {
  double v1[3] = {0, 0, 0}, v2[3] = {5, 5, 0};
  KvRbChain pl(kvutBuildList(RTDXF0, "LWPOLYLINE", 10, v1, 10, v2, 0));
  KvRbChain f(kvutBuildList(10, v2, 0));
  EXPECT_EQ(kvedSSFilterTest(pl.get(), f.get()), RTNORM);
}

}  // namespace
