#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>

#include "input_fixture.h"
#include "korvane/ed/kved.h"
#include "korvane/lisp/kvlisp.h"

namespace {

using InputFunctions = InputTest;

TEST_F(InputFunctions, TypedPointsAreReadAsTheCommandLineReadsThem) {
  struct Case {
    const char* text;
    double x, y, z;
  } cases[] = {
      {"1,2", 1, 2, 0},     {"1.5,-2,3", 1.5, -2, 3},
      {" 4 , 5 ", 4, 5, 0}, {"@1,1", 5, 6, 0},  // relative to the last point (4,5,0)
      {"2<90", 0, 2, 0},    {"@3<0", 3, 2, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kvedInputQueueString(c.text), RTNORM);
    double p[3];
    ASSERT_EQ(kvedGetPoint(nullptr, "\nPoint: ", p), RTNORM) << c.text;
    EXPECT_NEAR(p[0], c.x, 1e-12) << c.text;
    EXPECT_NEAR(p[1], c.y, 1e-12) << c.text;
    EXPECT_NEAR(p[2], c.z, 1e-12) << c.text;
  }
  EXPECT_NE(m_out.text().find("\nPoint: "), std::string::npos);
}

TEST_F(InputFunctions, MalformedNumbersAndPointsAreRefused) {
  // Neither infinities, not-a-number, hexadecimal nor extra coordinates get through.
  kvedInputQueueText("1,2,3,4\r\nnan,1\ninf,0\n1e999,1\n0x10,1\n,\n2,3\n");
  double p[3];
  ASSERT_EQ(kvedGetPoint(nullptr, "", p), RTNORM);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], 3.0);
  kvedInputQueueText("nan\ninf\n1e999\n0x10\n1.5\n");
  double r = 0;
  ASSERT_EQ(kvedGetReal("", &r), RTNORM);
  EXPECT_EQ(r, 1.5);
  EXPECT_EQ(kvedInputQueuedCount(), 0);
}

TEST_F(InputFunctions, EnterCancelAndAnEmptyQueue) {
  double p[3];
  kvedInputQueueEnter();
  EXPECT_EQ(kvedGetPoint(nullptr, "", p), RTNONE);
  kvedInputQueueCancel();
  EXPECT_EQ(kvedGetPoint(nullptr, "", p), RTCAN);
  // Nothing queued and no terminal: the input is cancelled.
  int i = 0;
  EXPECT_EQ(kvedGetInt("", &i), RTCAN);
  // "^C" typed is a cancel too.
  kvedInputQueueText("^C\n");
  EXPECT_EQ(kvedGetReal("", p), RTCAN);
}

TEST_F(InputFunctions, InitgetRefusalsPromptAgainAndApplyToOneInputOnly) {
  int v = 0;
  // 1 no empty answer, 2 no zero, 4 no negative: three refusals, then a good value.
  kvedInputQueueText("\n0\n-3\nx\n7\n");
  ASSERT_EQ(kvedInitGet(1 | 2 | 4, nullptr), RTNORM);
  EXPECT_EQ(kvedGetInt("\nNumber: ", &v), RTNORM);
  EXPECT_EQ(v, 7);
  size_t prompts = 0;
  for (size_t at = 0; (at = m_out.text().find("\nNumber: ", at)) != std::string::npos; ++at) ++prompts;
  EXPECT_EQ(prompts, 5u);
  // The next input has no restrictions left.
  kvedInputQueueInt(0);
  EXPECT_EQ(kvedGetInt("", &v), RTNORM);
  EXPECT_EQ(v, 0);
  kvedInputQueueEnter();
  EXPECT_EQ(kvedGetInt("", &v), RTNONE);
}

TEST_F(InputFunctions, APromptAskedAgainStartsItsOwnLine) {
  // A script's prompts often do not start with a newline: after a refusal the prompt still
  // starts a line, and one that does start with a newline gets no second one.
  char buf[32];
  int v = 0;
  struct Case {
    const char* prompt;
    const char* printed;
  } cases[] = {
      {"Go on [Yes/No]: ", "Go on [Yes/No]: \nInvalid option keyword.\nGo on [Yes/No]: "},
      {"\nGo on [Yes/No]: ", "\nGo on [Yes/No]: \nInvalid option keyword.\nGo on [Yes/No]: "},
  };
  for (const Case& c : cases) {
    m_out.clear();
    ASSERT_EQ(kvedInitGet(0, "Yes No"), RTNORM);
    kvedInputQueueText("maybe\nyes\n");
    ASSERT_EQ(kvedGetKword(c.prompt, buf, sizeof buf), RTNORM);
    EXPECT_EQ(m_out.text(), c.printed);
  }
  m_out.clear();
  kvedInputQueueText("x\n7\n");
  ASSERT_EQ(kvedGetInt("Count: ", &v), RTNORM);
  EXPECT_EQ(m_out.text(), "Count: \nAn integer between -32768 and 32767 or an option keyword is required.\nCount: ");
}

TEST_F(InputFunctions, IntegersStayInTheHostRange) {
  int v = 0;
  kvedInputQueueText("40000\n2.5\n-32768\n");
  EXPECT_EQ(kvedGetInt("", &v), RTNORM);  // two refusals, then the smallest value
  EXPECT_EQ(v, -32768);
}

TEST_F(InputFunctions, KeywordsAnswerWithTheirGlobalName) {
  char buf[64];
  struct Case {
    const char* typed;
    const char* global;
  } cases[] = {
      {"j", "Yes"},  {"JA", "Yes"},    {"n", "No"},   {"Nein", "No"}, {"_Yes", "Yes"},
      {"_no", "No"}, {"eXit", "eXit"}, {"x", "eXit"}, {"_X", "eXit"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kvedInitGet(0, "Ja Nein eXit _Yes No eXit"), RTNORM);
    kvedInputQueueString(c.typed);
    double p[3];
    ASSERT_EQ(kvedGetPoint(nullptr, "", p), RTKWORD) << c.typed;
    ASSERT_EQ(kvedGetInput(buf, sizeof buf), RTNORM);
    EXPECT_STREQ(buf, c.global) << c.typed;
  }
  // getkword itself answers the global keyword; a word that is no keyword asks again.
  ASSERT_EQ(kvedInitGet(0, "LTYPE,LT Color _Linetype Color"), RTNORM);
  kvedInputQueueText("L\nlt\n");
  EXPECT_EQ(kvedGetKword("\nOption: ", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "Linetype");
  EXPECT_NE(m_out.text().find("Invalid option keyword"), std::string::npos);
  // A global list whose length differs from the local one is refused.
  EXPECT_EQ(kvedInitGet(0, "A B _A"), RTERROR);
}

TEST_F(InputFunctions, ArbitraryInputComesBackAsText) {
  char buf[64];
  double r;
  ASSERT_EQ(kvedInitGet(128, "Auto"), RTNORM);
  kvedInputQueueString("hello");
  EXPECT_EQ(kvedGetReal("", &r), RTKWORD);
  ASSERT_EQ(kvedGetInput(buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "hello");
  // Numbers still are numbers.
  ASSERT_EQ(kvedInitGet(128, nullptr), RTNORM);
  kvedInputQueueString("2.5");
  EXPECT_EQ(kvedGetReal("", &r), RTNORM);
  EXPECT_DOUBLE_EQ(r, 2.5);
}

TEST_F(InputFunctions, DistancesAndAnglesFromNumbersOrPoints) {
  double base[3] = {1, 1, 0}, d = 0;
  kvedInputQueueString("4,5,12");
  ASSERT_EQ(kvedGetDist(base, "", &d), RTNORM);
  EXPECT_NEAR(d, 13.0, 1e-12);
  // Bit 64 ignores z.
  kvedInitGet(64, nullptr);
  kvedInputQueueString("4,5,12");
  ASSERT_EQ(kvedGetDist(base, "", &d), RTNORM);
  EXPECT_NEAR(d, 5.0, 1e-12);
  // Without a base point the second point is asked.
  kvedInputQueueText("0,0\n0,2\n");
  ASSERT_EQ(kvedGetDist(nullptr, "", &d), RTNORM);
  EXPECT_NEAR(d, 2.0, 1e-12);
  kvedInputQueueReal(2.5);
  ASSERT_EQ(kvedGetDist(nullptr, "", &d), RTNORM);
  EXPECT_DOUBLE_EQ(d, 2.5);

  double a = 0;
  kvedInputQueueString("90");
  ASSERT_EQ(kvedGetAngle(nullptr, "", &a), RTNORM);
  EXPECT_NEAR(a, std::numbers::pi / 2, 1e-12);
  kvedInputQueueString("0,1");
  ASSERT_EQ(kvedGetOrient(base, "", &a), RTNORM);  // to the left of the base point
  EXPECT_NEAR(a, std::numbers::pi, 1e-12);
  kvedInputQueueString("-90");
  ASSERT_EQ(kvedGetOrient(nullptr, "", &a), RTNORM);
  EXPECT_NEAR(a, 1.5 * std::numbers::pi, 1e-12);
}

TEST_F(InputFunctions, StringsEndAtABlankUnlessAskedOtherwise) {
  char buf[16];
  kvedInputQueueString("two words");
  ASSERT_EQ(kvedGetString(0, "", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "two");
  ASSERT_EQ(kvedGetString(0, "", buf, sizeof buf), RTNORM);  // the rest is the next answer
  EXPECT_STREQ(buf, "words");
  kvedInputQueueString("two words");
  ASSERT_EQ(kvedGetString(1, "", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "two words");
  kvedInputQueueEnter();
  ASSERT_EQ(kvedGetString(1, "", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "");
  // A buffer too small keeps what fits and says so.
  kvedInputQueueString("a text longer than sixteen");
  EXPECT_EQ(kvedGetString(1, "", buf, sizeof buf), RTINPUTTRUNCATED);
  EXPECT_EQ(std::strlen(buf), sizeof buf - 1);
}

TEST_F(InputFunctions, CommandArgumentsComeFirstAndPausesPassToTheQueue) {
  kvedInputQueueString("7");
  double pt[3] = {1, 2, 3};
  KvRbChain args(kvutBuildList(RT3DPOINT, pt, RTSTR, "\\", RTSHORT, 5, RTSTR, "", 0));
  ASSERT_EQ(kvedInputPushArgs(args.get()), RTNORM);
  args.reset();
  EXPECT_EQ(kvedInputPendingCount(), 4);
  double p[3];
  int a = 0, b = 0;
  ASSERT_EQ(kvedGetPoint(nullptr, "", p), RTNORM);
  EXPECT_EQ(p[2], 3.0);
  ASSERT_EQ(kvedGetInt("", &a), RTNORM);  // the pause: from the queued answers
  ASSERT_EQ(kvedGetInt("", &b), RTNORM);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(kvedGetInt("", &b), RTNONE);  // "" is Enter
  EXPECT_EQ(kvedInputPendingCount(), 0);
  // Arguments of a nested command go before what is left of the outer one's.
  KvRbChain outer(kvutBuildList(RTSTR, "outer", 0));
  KvRbChain inner(kvutBuildList(RTSTR, "inner", 0));
  kvedInputPushArgs(outer.get());
  kvedInputPushArgs(inner.get());
  outer.reset();
  inner.reset();
  KvRbChain next;
  ASSERT_EQ(kvedInputNextPending(next.out()), RTNORM);
  EXPECT_STREQ(next->resval.str, "inner");
  kvedInputClearPending();
  EXPECT_EQ(kvedInputNextPending(next.out()), RTNONE);
}

TEST_F(InputFunctions, GrReadGivesEventsAndTracksTheCursor) {
  int type = 0;
  resbuf rb;
  kvedInputQueueText("3,4\nq\n");
  ASSERT_EQ(kvedGrRead(0, &type, &rb), RTNORM);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(rb.resval.point[1], 4.0);
  ASSERT_EQ(kvedGrRead(1, &type, &rb), RTNORM);  // tracking: the cursor, nothing consumed
  EXPECT_EQ(type, 5);
  EXPECT_EQ(rb.resval.point[0], 3.0);
  ASSERT_EQ(kvedGrRead(0, &type, &rb), RTNORM);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(rb.resval.i16, 'q');
  kvedInputQueueCancel();
  EXPECT_EQ(kvedGrRead(1, &type, &rb), RTCAN);
}

TEST_F(InputFunctions, UserBreakIsReportedOnce) {
  EXPECT_EQ(kvedUsrBrk(), 0);
  kvedInputRequestBreak();
  EXPECT_EQ(kvedUsrBrk(), 1);
  EXPECT_EQ(kvedUsrBrk(), 0);
}

// Ctrl-C raises the user's break wherever the host is: a module's loop takes it (kvedUsrBrk); a
// running expression stops with "function cancelled", and the next one runs.
TEST_F(InputFunctions, CtrlCRaisesTheBreak) {
  kvedCatchBreakKeys();
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(kvedUsrBrk(), 1);
  EXPECT_EQ(kvedUsrBrk(), 0);
  KvLispEnv* env = KvLispEnv::current();
  std::thread ctrlC([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGINT);
  });
  std::string result;
  KvHostOutputCapture capture;
  bool ok = env->evaluate("(setq i 0) (while T (setq i (1+ i)))", &result);
  ctrlC.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(capture.text(), "; error: function cancelled\n");
  ASSERT_TRUE(env->evaluate("(> i 0)", &result));
  EXPECT_EQ(result, "T");
}

}  // namespace

namespace {

// Drawing settings live in a document's drawing: these tests open one.
class InputSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    m_doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(m_doc, nullptr);
  }
  void TearDown() override {
    if (m_doc) kvDocManagerPtr()->closeDocument(m_doc);
  }
  KvApDocument* m_doc = nullptr;
  KvHostOutputCapture m_out;
};

TEST_F(InputSettings, AnglesFollowAngbaseAndAngdir) {
  resbuf rb;
  rb.restype = RTREAL;
  rb.resval.real = std::numbers::pi / 2;
  ASSERT_EQ(kvedSetVar("ANGBASE", &rb), RTNORM);
  double a = 0, base[3] = {0, 0, 0};
  // Typed angles count from ANGBASE; getangle answers them as typed, getorient from east.
  kvedInputQueueString("0");
  ASSERT_EQ(kvedGetAngle(nullptr, "", &a), RTNORM);
  EXPECT_NEAR(a, 0, 1e-12);
  kvedInputQueueString("0");
  ASSERT_EQ(kvedGetOrient(nullptr, "", &a), RTNORM);
  EXPECT_NEAR(a, std::numbers::pi / 2, 1e-12);
  // A direction shown by points: east is a quarter turn before ANGBASE.
  kvedInputQueueString("1,0");
  ASSERT_EQ(kvedGetAngle(base, "", &a), RTNORM);
  EXPECT_NEAR(a, 1.5 * std::numbers::pi, 1e-12);
  // Clockwise: typed 90 is a quarter turn clockwise from ANGBASE, that is east.
  rb.restype = RTSHORT;
  rb.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("ANGDIR", &rb), RTNORM);
  kvedInputQueueString("90");
  ASSERT_EQ(kvedGetOrient(nullptr, "", &a), RTNORM);
  EXPECT_NEAR(a, 0, 1e-12);
}

TEST_F(InputSettings, LimitsRefusePointsOutsideUnlessAskedNotTo) {
  resbuf rb;
  rb.restype = RTSHORT;
  rb.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("LIMCHECK", &rb), RTNORM);
  double p[3];
  kvedInputQueueText("100,100\n1,1\n");
  ASSERT_EQ(kvedGetPoint(nullptr, "", p), RTNORM);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_NE(m_out.text().find("outside the drawing limits"), std::string::npos);
  kvedInitGet(8, nullptr);
  kvedInputQueueString("100,100");
  ASSERT_EQ(kvedGetPoint(nullptr, "", p), RTNORM);
  EXPECT_EQ(p[0], 100.0);
}

}  // namespace
