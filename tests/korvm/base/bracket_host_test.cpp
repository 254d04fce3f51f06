// The bracket's script functions run by the host program, as a user's script runs them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

using korvtest::runKorv;

TEST(BracketHost, ScriptFunctionsBracketAndRestore) {
  struct Case { const char* args; bool ok; const char* printed; } cases[] = {
      // Opened at level 0 with CMDECHO 0; closing restores OSMODE, CMDECHO and EXPERT.
      {"-e \"(setvar \\\"OSMODE\\\" 33)\" -e \"(princ (list (mvlsvc) (getvar \\\"CMDECHO\\\") (getvar \\\"EXPERT\\\")))\""
       " -e \"(setvar \\\"OSMODE\\\" 2)\" -e \"(princ (list (mvlunc) (getvar \\\"OSMODE\\\") (getvar \\\"CMDECHO\\\") (getvar \\\"EXPERT\\\")))\"",
       true, "(0 0 5)"},
      {"-e \"(setvar \\\"OSMODE\\\" 33)\" -e \"(mvlsvc)\" -e \"(setvar \\\"OSMODE\\\" 2)\" -e \"(princ (list (mvlunc) (getvar \\\"OSMODE\\\") (getvar \\\"CMDECHO\\\") (getvar \\\"EXPERT\\\")))\"",
       true, "(0 33 1 0)"},
      {"-e \"(princ (list (mvlsvc) (mvlsvc 64) (mvlunc 1) (mvlunc)))\"", true, "(0 1 1 0)"},
      {"-e \"(princ (mvlgetundoctl))\"", true, "5"},
      // A saved value changed through its alias is what closing writes back.
      {"-e \"(mvlsvc)\" -e \"(princ (mvlgssv \\\"MVLOSMO\\\" 7))\" -e \"(mvlstacklevel)\" -e \"(mvlunc)\" -e \"(princ (list (getvar \\\"OSMODE\\\")))\"",
       true, "StackRecord: 0, mode: 0"},
      {"-e \"(mvlsvc)\" -e \"(mvlgssv \\\"MVLOSMO\\\" 7)\" -e \"(mvlunc)\" -e \"(princ (list (getvar \\\"OSMODE\\\")))\"", true, "(7)"},
      {"-e \"(mvlunc 1.5)\"", false, "MVLUNC"},
  };
  for (const Case& k : cases) {
    std::string out;
    int status = runKorv(k.args, &out);
    EXPECT_EQ(status == 0, k.ok) << k.args << "\n" << out;
    EXPECT_NE(out.find(k.printed), std::string::npos) << k.args << "\n" << out;
  }
}
