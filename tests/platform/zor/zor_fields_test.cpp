// Commands, value fields and keyword lists of the input toolkit, answered from the host's queue.
#include <string>
#include <vector>

#include "korvane/lisp/kvlisp.h"
#include "tests/platform/zor/zor_fixture.h"

namespace {

using Fields = ZorTest;

// What one field makes of a sequence of answers.
struct FieldCase {
  const char* what;
  std::vector<const char*> answers;
  int options;
  bool hasDefault;
  bool arbitrary;
  int status;
  std::string value;  // the value, or the text of RTKWORD
};

std::string valueOf(const ZO_Int& f) { return std::to_string(f.getValue()); }
std::string valueOf(const ZO_Real& f) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", f.getValue());
  return b;
}

TEST_F(Fields, IntegerAnswersDefaultsRangesAndOptions) {
  const FieldCase cases[] = {
      {"typed", {"12"}, 0, false, false, RTNORM, "12"},
      {"out of range, then in", {"40000", "-32768"}, 0, false, false, RTNORM, "-32768"},
      {"not an integer, then one", {"1.5", "abc", "7"}, 0, false, false, RTNORM, "7"},
      {"Enter takes the default", {""}, 0, true, false, RTNORM, "5"},
      {"Enter without default: no input", {""}, 0, false, false, RTNONE, "0"},
      {"option 1 refuses Enter", {"", "3"}, 1, false, false, RTNORM, "3"},
      {"option 2 refuses zero", {"0", "1"}, 2, false, false, RTNORM, "1"},
      {"option 4 refuses negative values", {"-1", "0"}, 4, false, false, RTNORM, "0"},
      {"arbitrary text", {"abc"}, 0, false, true, RTKWORD, "abc"},
      {"cancel", {"^C"}, 0, true, false, RTCAN, ""},
      {"nothing queued: cancel", {}, 0, true, false, RTCAN, ""},
      {"blank ends the text", {"8 9"}, 0, false, false, RTNORM, "8"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    queue(c.answers);
    ZO_Int f("Number", "MyInt _MyInt", -32768, 32767, 0);
    if (c.hasDefault) f.setDefault(5);
    f.setOptions(c.options);
    f.setArbitraryInput(c.arbitrary);
    ZO_Command cmd("MVL_GETINTZOR _MVL_GETINTZOR");
    cmd.addField(&f);
    int r = cmd.getUserInput();
    EXPECT_EQ(cmd.getStatus(), c.status);
    EXPECT_EQ(r, c.status == RTNONE ? ZO_Command::kFinished
                 : c.status == RTCAN ? ZO_Command::kFailed
                                     : ZO_Command::kInput);
    EXPECT_EQ(cmd.isFinished(), c.status == RTNONE);
    if (c.status == RTKWORD) {
      EXPECT_EQ(f.getText(), c.value);
    } else if (c.status != RTCAN) {
      EXPECT_EQ(valueOf(f), c.value);
    }
    kvedInputClearQueue();
  }
}

TEST_F(Fields, RealRangeAndZeroFlag) {
  struct Case {
    std::vector<const char*> answers;
    int zeroFlag;
    std::string value;
  } cases[] = {
      {{"2.5"}, 1, "2.5"},
      {{"1e9", "-99999999"}, 1, "-1e+08"},
      {{"0"}, 1, "0"},
      {{"0", "4"}, 0, "4"},
      {{"x", "3"}, 1, "3"},
  };
  for (const Case& c : cases) {
    queue(c.answers);
    ZO_Real f("Length", "MyReal _MyReal", -99999999.0, 99999999.0, c.zeroFlag, 0);
    EXPECT_EQ(f.input(), RTNORM);
    EXPECT_EQ(valueOf(f), c.value);
  }
}

TEST_F(Fields, StringSizeSpacesAndDefault) {
  queue({"hello world", "a b c", "", "abcdefgh"});
  ZO_String cut("Text", "myString _myString", 512, false);
  ASSERT_EQ(cut.input(), RTNORM);
  EXPECT_STREQ(cut.getValue(), "hello");
  // The rest of the typed text is the next answer.
  ASSERT_EQ(cut.input(), RTNORM);
  EXPECT_STREQ(cut.getValue(), "world");
  ZO_String spaces("Text", "myString _myString", 512, true);
  ASSERT_EQ(spaces.input(), RTNORM);
  EXPECT_STREQ(spaces.getValue(), "a b c");
  ZO_String withDefault("Text", "myString _myString", 512, false);
  withDefault.setDefault("dflt");
  ASSERT_EQ(withDefault.input(), RTNORM);
  EXPECT_STREQ(withDefault.getValue(), "dflt");
  ZO_String small("Text", "myString _myString", 3, false);
  ASSERT_EQ(small.input(), RTNORM);
  EXPECT_STREQ(small.getValue(), "abc");
  // Enter without a default: no input.
  queue({""});
  ZO_String none("Text", "myString _myString", 512, false);
  EXPECT_EQ(none.input(), RTNONE);
}

// A keyword list with an integer field as a direct member.
class KeywordList : public ZorTest {
 protected:
  ZO_Member yes{"Yes _Yes"}, no{"No _No"}, nothing{"Nothing _Nothing"}, ja{"Ja _Jawohl"};
  ZO_Int field{"Count", "MyInt _MyInt", -32768, 32767, 0};
  ZO_ListEx list{"Keywords _Keywords", ""};

  void SetUp() override {
    ZorTest::SetUp();
    list.addMember(&yes, true);
    list.addMember(&no);
    list.addMember(&nothing);
    list.addMember(&ja);
    list.addField(&field);
    list.setAlphabetizeKeywords(0);
    list.setAllowSpaces(false);
  }
};

TEST_F(KeywordList, AnswersAreMembersOrTheField) {
  struct Case {
    std::vector<const char*> answers;
    const ZO_Member* member;  // null: the field answered
    int value;
  } cases[] = {
      {{"yes"}, &yes, 0},
      {{"Y"}, &yes, 0},               // unambiguous beginning
      {{"n", "no"}, &no, 0},          // "n" is ambiguous; an exact match wins
      {{"not"}, &nothing, 0},
      {{"_Yes"}, &yes, 0},            // global keyword
      {{"_jaw"}, &ja, 0},             // beginning of a global keyword
      {{"JA"}, &ja, 0},
      {{"jawohl", "_Nothing"}, &nothing, 0},  // a global keyword without "_" is no keyword
      {{"42"}, nullptr, 42},
      {{""}, &yes, 0},                // Enter takes the default member
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0]);
    queue(c.answers);
    ZO_Command cmd("MVL_GETINTZOR _MVL_GETINTZOR");
    cmd.addField(&list);
    ASSERT_EQ(cmd.getUserInput(), ZO_Command::kInput);
    EXPECT_EQ(list.getAnswer(), c.member);
    EXPECT_EQ(list.isFieldAnswer(), c.member == nullptr);
    if (c.member) {
      EXPECT_EQ(cmd.getStatus(), RTKWORD);
      EXPECT_STREQ(list.getAnswer()->getText(), c.member->getText());
    } else {
      EXPECT_EQ(field.getValue(), c.value);
    }
  }
}

TEST_F(KeywordList, PromptShowsChoicesAndDefaultAsTheHostDoes) {
  struct Case {
    int skip;
    bool alphabetize;
    bool withDefault;
    const char* prompt;
  } cases[] = {
      {0, false, true, "\nHow many [Yes/No/Nothing/Ja] <Yes>: "},
      {ZO_ListEx::kSkipDefault, false, true, "\nHow many [Yes/No/Nothing/Ja]: "},
      {0, true, true, "\nHow many [Ja/No/Nothing/Yes] <Yes>: "},
  };
  for (const Case& c : cases) {
    ZO_Member a("Yes _Yes"), b("No _No"), d("Nothing _Nothing"), e("Ja _Jawohl");
    ZO_ListEx l("Keywords _Keywords", "How many: ");
    l.addMember(&a, c.withDefault);
    l.addMember(&b);
    l.addMember(&d);
    l.addMember(&e);
    l.setSkipList(c.skip);
    l.setAlphabetizeKeywords(c.alphabetize);
    queue({""});
    output.clear();
    EXPECT_EQ(l.input(), RTKWORD);
    EXPECT_EQ(output.text(), c.prompt);
    EXPECT_EQ(l.getAnswer(), &a);  // Enter takes the default even when it is not shown
  }
  // Without a list prompt the field's prompt shows, with the field's default.
  field.setDefault(3);
  ZO_Member only("Only _Only");
  ZO_ListEx l2("Keywords _Keywords", "");
  l2.addMember(&only);
  l2.addField(&field);
  queue({""});
  output.clear();
  EXPECT_EQ(l2.input(), RTNORM);
  EXPECT_EQ(output.text(), "\nCount [Only] <3>: ");
  EXPECT_EQ(field.getValue(), 3);
  EXPECT_TRUE(l2.isFieldAnswer());
}

TEST_F(KeywordList, RefusedAnswersAskAgainAndCancelEndsTheCommand) {
  queue({"maybe", "^C"});
  output.clear();
  ZO_Command cmd("C _C");
  cmd.addField(&list);
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kFailed);
  EXPECT_EQ(cmd.getStatus(), RTCAN);
  EXPECT_EQ(list.getAnswer(), nullptr);
  // The prompt came twice: once before the refused answer, once after it.
  std::string out = output.text();
  EXPECT_NE(out.find("Count [Yes/No/Nothing/Ja] <Yes>: "), out.rfind("Count [Yes/No/Nothing/Ja] <Yes>: "));
}

// Typed text ends at a blank, but an expression is one answer to its closing parenthesis, blanks
// and all: refused once, as the host's prompts refuse it, and what follows it is the next answer.
TEST_F(KeywordList, AnExpressionIsOneAnswerRefusedOnce) {
  struct Case {
    const char* typed;
    int refused;               // times the list was asked again for it
    const ZO_Member* member;   // the answer taken: from the typed text, else the "no" after it
  } cases[] = {
      {"(setq x 1)", 1, &no},
      {"(princ \"a ) b\" ;| ( |; 2) yes", 1, &yes},
      {"(list 1 (2 3)) not", 1, &nothing},
      {"(open it", 1, &no},
      {"maybe yes", 1, &yes},  // words still end at blanks
      {"maybe perhaps", 2, &no},
  };
  const std::string prompt = "Count [Yes/No/Nothing/Ja] <Yes>: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    queue({c.typed, "no"});
    output.clear();
    ZO_Command cmd("C _C");
    cmd.addField(&list);
    ASSERT_EQ(cmd.getUserInput(), ZO_Command::kInput);
    EXPECT_EQ(list.getAnswer(), c.member);
    size_t asked = 0;
    for (size_t at = output.text().find(prompt); at != std::string::npos; at = output.text().find(prompt, at + 1)) ++asked;
    EXPECT_EQ(asked, static_cast<size_t>(c.refused) + 1) << output.text();
    kvedInputClearQueue();
  }
}

// A cancel inside a command or script function typed with "'" at a field cancels the field's
// input too, at once: the answer after the cancel is not taken.
TEST_F(Fields, ACancelInsideATransparentCommandCancelsTheInput) {
  ASSERT_TRUE(doc->lispEnv()->evaluate("(defun c:pt () (getpoint \"\\nPoint: \"))"));
  for (const char* inner : {"'ZOOM", "'pt"}) {
    SCOPED_TRACE(inner);
    queue({inner, "^C", "7"});
    ZO_Int f("Number", "MyInt _MyInt", -32768, 32767, 0);
    ZO_Command cmd("MVL_GETINTZOR _MVL_GETINTZOR");
    cmd.addField(&f);
    EXPECT_EQ(cmd.getUserInput(), ZO_Command::kFailed);
    EXPECT_EQ(cmd.getStatus(), RTCAN);
    EXPECT_EQ(kvedInputQueuedCount(), 1);
    kvedInputClearQueue();
  }
}

TEST_F(Fields, CommandAsksItsFieldsInOrderAndStopsAtTheFirstWithoutInput) {
  ZO_Int a("A", "A _A", 0, 10), b("B", "B _B", 0, 10), c("C", "C _C", 0, 10);
  ZO_Command cmd("CMD _CMD", ZO_Bitfield());
  EXPECT_STREQ(cmd.getName(), "CMD _CMD");
  cmd.addField(&a);
  cmd.addField(&b);
  cmd.addField(&c);
  queue({"1", "", "3"});
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kFinished);
  EXPECT_EQ(a.getValue(), 1);
  EXPECT_EQ(kvedInputQueuedCount(), 1);  // C was not asked
  queue({"2", "4"});
  kvedInputClearQueue();
  queue({"2", "4", "6"});
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kInput);
  EXPECT_EQ(c.getValue(), 6);
}

TEST_F(Fields, FileNameKeepsBlanksAndCompletesDrawings) {
  queue({"my drawing", ""});
  ZO_File f("File Name", "", ZO_File::kDrawing);
  ZO_Command cmd("SAVE _SAVE");
  cmd.addField(&f);
  EXPECT_EQ(cmd.run(), RTNORM);
  EXPECT_STREQ(f.fileName(), "my drawing.dxf");
  EXPECT_EQ(cmd.run(), RTNONE);
}

}  // namespace
