// Where the command line takes an expression to end: the scanner of script text agrees with the
// reader on every form the reader knows (strings, their escapes, line and block comments).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"
#include "tests/support/lisp_fixture.h"

namespace {

class TextScan : public LispTest {};

TEST_F(TextScan, TheFirstExpressionEndsWhereTheReaderEndsIt) {
  struct Case {
    const char* text;
    size_t end;  // after the first expression's closing parenthesis; the text's length when open
    bool open;
  } cases[] = {
      {"(princ \"ok\") LINE", 12, false},
      {"(princ ;| note |; \"ok\") LINE", 23, false},
      {"(princ ;| ) ( \" |; \"ok\") 0,0", 24, false},
      {"(princ ;|\nover lines )\n|; 1) x", 28, false},
      {"(princ \";| not a comment\") x", 26, false},
      {"(princ \"a \\\" ) b\") x", 18, false},
      {"(princ \"a\\\\\") x", 13, false},
      {"(princ ; to the line's end )\n 1) x", 32, false},
      {"(a(b)c) d", 7, false},
      {"(princ ;| open", 14, true},
      {"(princ \"open )", 14, true},
      {"(princ (list 1", 14, true},
      {"(princ ; )", 10, true},
  };
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    const KvLispTextScan scan = kvlispScanText(text, true);
    EXPECT_EQ(scan.end, c.end) << c.text;
    EXPECT_EQ(scan.open, c.open) << c.text;
    // The reader reads the same first expression, or none when the scan finds it open.
    kvlisp::Reader reader(text);
    bool read = false;
    try {
      kvlisp::Val v;
      read = reader.next(v);
    } catch (...) {
      read = false;
    }
    EXPECT_EQ(read, !c.open) << c.text;
    if (read) {
      EXPECT_EQ(reader.pos, scan.end) << c.text;
    }
  }
}

// Over the whole text: whether the reader needs more lines before it can take it.
TEST_F(TextScan, TextIsOpenInsideAnExpressionAStringOrABlockComment) {
  struct Case {
    const char* text;
    bool open;
    int depth;
  } cases[] = {
      {"(princ ;| note |; \"ok\")\n", false, 0},
      {"(princ 1) (princ 2\n", true, 1},
      {"(princ 1)) \n", false, -1},
      {"(princ 1) ;| the comment goes on\n", true, 0},
      {"(princ 1) \"a string goes on\n", true, 0},
      {"(princ 1) ; a line comment\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    const KvLispTextScan scan = kvlispScanText(c.text, false);
    EXPECT_EQ(scan.open, c.open) << c.text;
    EXPECT_EQ(scan.end, std::string_view(c.text).size()) << c.text;
    EXPECT_EQ(scan.depth, c.depth) << c.text;
  }
}

}  // namespace
