// The messages of a translation: notes on the command line, warnings and errors in a message box
// while the user works (on the command line while a script runs), and the spinner that shows a
// long walk is alive. Formats that come from message catalogues are checked against their
// arguments (checked_format.h): a text whose conversions do not fit them is shown as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "korvm/base/checked_format.h"

// The formatted text on the command line.
void mvl_tra_printf(const char* format, std::initializer_list<MvlFormatArg> args = {});
// The formatted text in a warning (error) box captioned with message 58, or on the command line
// while a script or a batch run runs or CMDACTIVE cannot be read. A format of more than 2047 characters is shown
// unformatted in the box, cut at 4096 characters.
void mvl_tra_warning(const char* format, std::initializer_list<MvlFormatArg> args = {});
void mvl_tra_error(const char* format, std::initializer_list<MvlFormatArg> args = {});
// While a batch run lasts (a scope holds it), warnings and errors go to the command line: a
// batch run reports as it goes, with no one there to close boxes.
class MvlTraBatchOutput {
 public:
  explicit MvlTraBatchOutput(bool batch);
  ~MvlTraBatchOutput();
  MvlTraBatchOutput(const MvlTraBatchOutput&) = delete;
  MvlTraBatchOutput& operator=(const MvlTraBatchOutput&) = delete;

 private:
  bool m_was;
};
// A warning that goes to the command line always.
void mvl_tra_warning_quiet(const char* format, std::initializer_list<MvlFormatArg> args = {});
// A carriage return and one of "-", "\", "|", "/" by the count.
void mvl_tra_spinner(int32_t count);
// Whether the user works with the program: CMDACTIVE can be read and no script runs (its bit 4),
// so that boxes and notices reach someone.
bool mvl_tra_user_working();
