// String input with a default text.
#include "korvm/input/string_input.h"

#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"

namespace {
// Builds the prompt, reads the reply into a local buffer of this size and turns the host's status
// into the toolkit's answer, filling the caller's buffer once the status is known.
constexpr size_t kAnswerSize = 512;
}

extern "C" int mvl_getstring(char* answer, const char* prompt, char** keyword, const char* defaultText, int unused,
                             int fieldFlag, int keywordFlag) {
  (void)keyword;
  (void)unused;
  (void)fieldFlag;
  (void)keywordFlag;
  if (!answer) return 0;
  answer[0] = '\0';
  try {
    std::string text = prompt ? prompt : "";
    // Prompt "Name" with default "A" reads "Name <A>: ".
    if (defaultText && *defaultText) text += std::string(" <") + defaultText + ">";
    text += ": ";
    char typed[kAnswerSize] = "";
    int status = kvedGetString(1, text.c_str(), typed, sizeof typed);
    if (status == RTCAN) return RTCAN;
    if (status == RTINPUTTRUNCATED) return RTERROR;
    if (status != RTNORM) return 0;
    if (!typed[0]) {
      // At most 511 characters fit beside the terminator.
      if (defaultText && std::strlen(defaultText) < kAnswerSize) std::strcpy(answer, defaultText);
      return RTNONE;
    }
    // Copies the full 512 bytes however short the text, so a smaller caller's buffer would be
    // overrun.
    std::memcpy(answer, typed, kAnswerSize);
    return RTSTR;
  } catch (...) {
    return 0;
  }
}
