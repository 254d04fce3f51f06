// The last error and warning, the scoped record and its printing, the code-to-text table.
#include <gtest/gtest.h>

#include <string>

#include "korvane/rx/host_output.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"

namespace {

class PdmErrors : public ::testing::Test {
 protected:
  void SetUp() override { app()->setMode(0); }
  void TearDown() override {
    app()->setMode(0);
    KvNvPDMError::setLastError(0);
    KvNvPDMError::setLastWarning(0);
  }
  static KvNvPDMApplicationImpl* app() { return KvNvPDMApplicationImpl::instance(true); }
  KvHostOutputCapture output;
};

// What one operation prints when it leaves an error and a warning behind.
std::string printedBy(int32_t error, int32_t warning) {
  KvHostOutputCapture out;
  {
    KvNvPDMError record("Test::operation");
    record.error(error, 10);
    record.warning(warning, 20);
  }
  return out.text();
}

}  // namespace

TEST_F(PdmErrors, OpeningClearsBothCodesAndClosingKeepsThem) {
  KvNvPDMError::setLastError(-5);
  KvNvPDMError::setLastWarning(-2);
  {
    KvNvPDMError record("Test::succeeds");
    EXPECT_EQ(KvNvPDMError::lastError(), 0);
    EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
  }
  {
    KvNvPDMError record("Test::fails");
    record.error(kKvNvPDMInternalError, 30);
    EXPECT_EQ(record.errorDetail(), 30);
    EXPECT_EQ(record.name(), "Test::fails");
  }
  EXPECT_EQ(KvNvPDMError::lastError(), -1);
  EXPECT_EQ(output.text(), "");  // mode 0 prints nothing
}

TEST_F(PdmErrors, ModeChoosesWhatIsPrintedEachAfterALineBreak) {
  struct Case {
    int32_t mode, error, warning;
    const char* printed;
  } cases[] = {
      {0, -1, -2, ""},
      {1, -1, -2, "\nError: Internal Error"},
      {2, -1, -2, "\nError: Feature not supported"},
      {3, -1, -2, "\nError: Internal Error\nError: Feature not supported"},
      {3, 0, -2, "\nError: Feature not supported"},  // code 0 has no text
      {3, 0, 0, ""},
      {3, 42, 0, "\nError: Number 42"},
      {4, -1, -2, ""},  // other bits mean nothing
  };
  for (const Case& c : cases) {
    app()->setMode(c.mode);
    EXPECT_EQ(printedBy(c.error, c.warning), c.printed) << c.mode << " " << c.error << " " << c.warning;
  }
}

TEST_F(PdmErrors, NestedRecordsPrintAKeptCodeTwice) {
  app()->setMode(1);
  {
    KvNvPDMError outer("Test::outer");
    {
      KvNvPDMError inner("Test::inner");
      inner.error(kKvNvPDMInvalidArguments, 10);
    }
  }
  EXPECT_EQ(output.text(), "\nError: Invalid Argument(s)\nError: Invalid Argument(s)");
}

TEST_F(PdmErrors, TextTableGivesEveryCodeItsMessage) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {-1, "Internal Error"},
      {-2, "Feature not supported"},
      {-3, "Attempt to call a method during an event notification that is not allowed"},
      {-4, "System out of memory"},
      {-5, "Invalid Argument(s)"},
      {-6, "User cancelled"},
      {-7, "Nothing selected"},
      {-1000, "Common title/border error"},
      {-1001, "insertion of a block failed"},
      {-1002, "A required block does not exist"},
      {-1003, "Constructor of title/border object failed"},
      {-1004, "Restore of a title/border object from object Id failed"},
      {-1005, "Access to an invalid database object"},
      {-1006, "Access to attributes failes"},
      {-1007, "Internal XDATA are not correct"},
      {-1008, "Space iterator access to an object via an invalid index"},
      {-1009, "Attempt access to a datum failed"},
      {-1010, "Insertion of a title datum failed"},
      {-5000, "Attempt to access to an item via an invalid index "},
      {-5001, "The item contains empty attributes"},
      {-5002, "Attempt to perform an operation on non-existing Revisionlist"},
      {-8, "Number -8"},
      {1, "Number 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(KvNvPDMError::messageText(c.code), std::string("Error: ") + c.text);
  EXPECT_EQ(KvNvPDMError::messageText(0), "");
}
