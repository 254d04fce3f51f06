// Catalogue texts used as formats: formatted when their conversions fit the typed arguments,
// taken as they stand otherwise.
#include "korvm/base/checked_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckedFormat, FormatsOnlyWhatFitsItsArguments) {
  struct Case {
    const char* format;
    std::vector<MvlFormatArg> args;
    const char* expected;
  } cases[] = {
      {"\n%d texts translated.", {12}, "\n12 texts translated."},
      {"%s%sis missing", {"words.mld", " "}, "words.mld is missing"},
      {"Message %d (%s, %s)", {MvlFormatArg::ofLong(70000), "DEU", "mvlbasc"}, "Message 70000 (DEU, mvlbasc)"},
      {"%5.1f|%-4d|%04x|%c|%e", {2.25, 7, 255, 65, 1.0}, "  2.2|7   |00ff|A|1.000000e+00"},
      {"%ld and %hd", {5, 6}, "5 and 6"},  // the length is the argument's own
      {"100%% sure", {}, "100% sure"},
      {"%.3s", {"abcdef"}, "abc"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
      {"only %d", {1, 2}, "only 1"},  // arguments left over are not used
      // Taken as it stands.
      {"%d texts", {"12"}, "%d texts"},
      {"%s of %d", {"x"}, "%s of %d"},
      {"%f", {3}, "%f"},
      {"%n", {3}, "%n"},
      {"%p", {3}, "%p"},
      {"%*d", {3, 4}, "%*d"},
      {"%1$s", {"a"}, "%1$s"},
      {"%99999d", {1}, "%99999d"},
      {"trailing %", {}, "trailing %"},
      {"%q", {1}, "%q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mvl_format_checked(c.format, c.args.data(), c.args.size()), c.expected) << c.format;
    EXPECT_EQ(mvl_format_fits(c.format, c.args.data(), c.args.size()), c.expected != std::string(c.format))
        << c.format;
  }
  EXPECT_EQ(mvl_format_checked(nullptr, {}), "");
  EXPECT_EQ(mvl_format_checked("%d-%s", {4, std::string("x")}), "4-x");
}

}  // namespace
