// The last error and warning, the scoped record and its printing, the code-to-text table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "korvane/rx/host_output.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"

namespace {

// Checks how the last error and warning codes outlive the scoped record that reported them, what a
// closing record prints, and which text each code maps to. The codes and the mode are shared state
// rather than part of a record, so the fixture starts each test in mode 0 and afterwards resets
// the mode and both codes. Tests open records in an inner block because printing happens when that
// block ends; they then read the codes through static calls, or the text through a capture.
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
  // Lives outside the inner block so that it still captures when the record closes; a new one per
  // call keeps one case's text out of the next.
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
  // Codes other than 0 are planted first, so the zeros read below can only come from opening the
  // record.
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

// The mode is a bit set: 1 prints the error, 2 the warning, and 3 both with the error first. Mode
// 4 has neither bit, so it prints nothing.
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

// The inner record prints and leaves its code behind. The outer one cleared the codes before that,
// on opening, so it finds the code on closing and prints it again although it reported nothing
// itself.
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

TEST_F(PdmErrors, EveryCodeOfTheInterfaceAndItsCallersHasAMessageOfItsOwn) {
  // The interface's own codes, and those its callers leave through the application: title
  // blocks -1000 to -1010, revision lists -5000 to -5002.
  std::vector<int32_t> codes = {kKvNvPDMInternalError,    kKvNvPDMNotSupported,   kKvNvPDMNotAllowedInEvent,
                                kKvNvPDMOutOfMemory,      kKvNvPDMInvalidArguments, kKvNvPDMUserCancelled,
                                kKvNvPDMNothingSelected};
  for (int32_t code = -1000; code >= -1010; --code) codes.push_back(code);
  for (int32_t code = -5000; code >= -5002; --code) codes.push_back(code);
  std::set<std::string> seen;
  for (int32_t code : codes) {
    const std::string text = KvNvPDMError::messageText(code).c_str();
    EXPECT_EQ(text.rfind("Error: ", 0), 0u) << code << ": " << text;
    // "Number" marks the fallback for a code without a text, so its absence proves a table entry.
    EXPECT_EQ(text.find("Number"), std::string::npos) << code << ": " << text;
    EXPECT_TRUE(seen.insert(text).second) << code << " shares its message: " << text;
  }
  // Texts as a client reads them, at the ends of each family; other codes by their number.
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {kKvNvPDMNothingSelected, "Error: Nothing selected"},
      {-1000, "Error: Common title/border error"},
      {-1010, "Error: Insertion of a title datum failed"},
      {-5000, "Error: Attempt to access to an item via an invalid index "},
      {-5002, "Error: Attempt to perform an operation on non-existing Revisionlist"},
      {-8, "Error: Number -8"},
      {-1011, "Error: Number -1011"},
      {-5003, "Error: Number -5003"},
      {1, "Error: Number 1"},
      {0, ""},
  };
  // The comparison is exact, so the blank that ends the text of -5000 counts.
  for (const Case& c : cases) EXPECT_EQ(KvNvPDMError::messageText(c.code), std::string(c.text)) << c.code;
}
