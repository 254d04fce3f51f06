/*
 * Builds entity lists in memory, without adding entities to a drawing, and checks the two box
 * corners kvedTextBox works out from them. One test runs a table of texts through the same list;
 * the other passes lists that must be refused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"

namespace {

struct TextCase {
  const char* what;
  const char* text;
  double height, widthFactor;
  int generation;
  double lo[2], hi[2];
};

TEST(TextBox, DeterministicMetric) {
  // Each counted character is height times width factor wide: "abcd" at height 1 and factor 0.5
  // gives 4 * 1 * 0.5 = 2. Letters such as g, p and y lower the bottom by a quarter of the height,
  // so "gap" at height 2 starts at -0.5.
  TextCase cases[] = {
      {"plain", "abc", 2, 1, 0, {0, 0}, {6, 2}},
      {"descender", "gap", 2, 1, 0, {0, -0.5}, {6, 2}},
      {"width factor", "abcd", 1, 0.5, 0, {0, 0}, {2, 1}},
      {"control codes are one character", "%%c50%%d", 1, 1, 0, {0, 0}, {4, 1}},
      {"underline switches are none", "%%uAB%%u", 1, 1, 0, {0, 0}, {2, 1}},
      {"multi-byte characters count once", "\xC3\xA4\xC3\xB6", 1, 1, 0, {0, 0}, {2, 1}},
      {"empty", "", 3, 1, 0, {0, 0}, {0, 3}},
      {"mirrored in x", "ab", 1, 1, 2, {-2, 0}, {0, 1}},
      {"upside down", "ay", 1, 1, 4, {0, -1}, {2, 0.25}},
  };
  for (const TextCase& c : cases) {
    double ins[3] = {50, 60, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "TEXT", 10, ins, 40, c.height, 41, c.widthFactor, 50, 0.7, 71,
                              c.generation, 1, c.text, 0));
    ASSERT_NE(l, nullptr);
    double p1[3], p2[3];
    ASSERT_EQ(kvedTextBox(l.get(), p1, p2), RTNORM) << c.what;
    // Relative to the insertion point, in the text's own frame whatever its rotation.
    EXPECT_DOUBLE_EQ(p1[0], c.lo[0]) << c.what;
    EXPECT_DOUBLE_EQ(p1[1], c.lo[1]) << c.what;
    EXPECT_DOUBLE_EQ(p2[0], c.hi[0]) << c.what;
    EXPECT_DOUBLE_EQ(p2[1], c.hi[1]) << c.what;
  }
}

TEST(TextBox, OnlyTexts) {
  double c[3] = {0, 0, 0};
  KvRbChain l(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, 1.0, 0));
  double p1[3], p2[3];
  EXPECT_EQ(kvedTextBox(l.get(), p1, p2), RTERROR);
  EXPECT_EQ(kvedTextBox(nullptr, p1, p2), RTERROR);
}

}  // namespace
