// The translation's output: notes on the command line, warnings and errors in message boxes,
// catalogue formats checked against their arguments, the spinner.
#include "korvm/texts/translation_output.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/rx/host_output.h"
#include "tests/support/module_fixture.h"
#include "win/kvwin_system.h"

namespace {

class TranslationOutput : public korvtest::ModuleComponentsTest {};

TEST_F(TranslationOutput, NotesWarningsAndTheSpinner) {
  KvHostOutputCapture out;
  mvl_tra_printf("\n%d texts of %s", {3, "a drawing"});
  mvl_tra_warning_quiet("\n%d of %d", {"x"});  // does not fit: shown as it stands
  std::string spun;
  for (int i = 0; i < 5; ++i) mvl_tra_spinner(i);
  EXPECT_EQ(out.text(), "\n3 texts of a drawing\n%d of %d\r-\r\\\r|\r/\r-");

  kvwinResetDialogs();
  mvl_tra_warning("The dictionary %s is missing.", {"words.mld"});
  mvl_tra_error("Code %d", {7});
  const std::string longFormat(3000, 'w');
  mvl_tra_warning((longFormat + "%s").c_str(), {"arg"});
  EXPECT_EQ(kvwinMessageBoxTranscript(),
            "[Translation] The dictionary words.mld is missing.\n[Translation] Code 7\n[Translation] " + longFormat + "%s\n");
}

}  // namespace
