// The output of the translation.
#include "korvm/texts/translation_output.h"

#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/texts/message_tables.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace {

constexpr size_t kLongestFormatted = 2047;
constexpr size_t kLongestShown = 4096;
constexpr int32_t kCaption = 58;

bool g_batch = false;

// The choice of output is made afresh for each message, so a script that starts or ends between
// two messages changes where the second one goes.
void show(uint32_t icon, const char* format, std::initializer_list<MvlFormatArg> args) {
  if (g_batch || !mvl_tra_user_working()) {
    mvl_tra_printf(format, args);
    return;
  }
  std::string text = format ? format : "";
  // The length tested is that of the format, not of the result: 3000 characters are shown whole
  // with their conversions unexpanded, 5000 are cut to 4096.
  if (text.size() > kLongestFormatted) text.resize(kLongestShown < text.size() ? kLongestShown : text.size());
  else text = mvl_format_checked(format, args);
  MessageBoxA(nullptr, text.c_str(), mvl_tra_message(kCaption), MB_OK | icon);
}

}  // namespace

// A scope made with false inside a batch run leaves the batch on, because the flag is only ever
// raised here.
MvlTraBatchOutput::MvlTraBatchOutput(bool batch) : m_was(g_batch) { g_batch = g_batch || batch; }

// Putting back the former value instead of false lets scopes nest, provided they end in reverse
// order.
MvlTraBatchOutput::~MvlTraBatchOutput() { g_batch = m_was; }

void mvl_tra_printf(const char* format, std::initializer_list<MvlFormatArg> args) {
  mvl_prompt(mvl_format_checked(format, args).c_str());
}

void mvl_tra_warning(const char* format, std::initializer_list<MvlFormatArg> args) {
  show(MB_ICONEXCLAMATION, format, args);
}

void mvl_tra_error(const char* format, std::initializer_list<MvlFormatArg> args) { show(MB_ICONERROR, format, args); }

void mvl_tra_warning_quiet(const char* format, std::initializer_list<MvlFormatArg> args) {
  mvl_tra_printf(format, args);
}

void mvl_tra_spinner(int32_t count) {
  static const char kTurns[] = {'-', '\\', '|', '/'};
  // The second remainder keeps the index within 0 to 3 for negative counts: -1 % 4 is -1, plus 4
  // gives 3, the "/".
  mvl_tra_printf("\r%c", {static_cast<int>(kTurns[((count % 4) + 4) % 4])});
}

bool mvl_tra_user_working() {
  resbuf active{};
  return kvedGetVar("CMDACTIVE", &active) == RTNORM && active.restype == RTSHORT && !(active.resval.i16 & 4);
}
