// Script functions of the text functions: mvlstrtrim, mvlstrredu, mvldachg, mvlstrzent, mvlgetword,
// mvlstrlst and mvldatex.
#include "korvm/base/string_utils.h"

#include "korvane/ed/kved.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/base/text_measure.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_msg.h"

// --- Script functions ------------------------------------------------------------------------------

namespace {

// Hands a heap text to the host as the result and releases it.
int retHeapText(char* text) {
  // The text is handed over before it is released, and the status is kept so that the answer can
  // follow the release.
  int status = mvl_retstr(text);
  mvl_free(text);
  return mvl_answer(status);
}

int mvlstrtrim() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, kArgEnd) != 1) return mvl_returnrserr();
  // Trimming works in place and makes no heap text, so the result does not go through retHeapText.
  mvl_strtrim(text);
  return mvl_answer(mvl_retstr(text));
}

int mvlstrredu() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char *text = nullptr, *search = nullptr, *replacement = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, RTSTR, &search, RTSTR, &replacement, kArgEnd) != 1)
    return mvl_returnrserr();
  char* result = nullptr;
  // For "aXbX" with "X" replaced by "XX" the result is "aXXbXX": 4 characters, 2 hits of 1 more
  // each, and the terminator make a block of 7 bytes.
  if (!mvl_strredu(text, search, replacement, &result)) return mvl_returnrserr();
  return retHeapText(result);
}

int mvldachg() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char *date = nullptr, *time = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &date, RTSTR, &time, kArgEnd) != 1) return mvl_returnrserr();
  // 8 digits of the date, the point and 4 digits of the time are 13 characters; the 14th byte is
  // the terminator.
  char number[14] = {};
  if (!mvl_dachg(date, time, number)) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer(mvl_retstr(number));
}

int mvlstrzent() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  int16_t width = 0;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, RTSHORT, &width, kArgEnd) != 1) return mvl_returnrserr();
  char* result = nullptr;
  // The blanks go in front only: "abc" in width 10 gets (10 - 3) / 2 = 3 blanks and is 6
  // characters long. "abcdef" in width 4 is cut to "abcd".
  if (!mvl_strzent(text, width, &result)) return mvl_returnrserr();
  return retHeapText(result);
}

int mvlgetword() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char *text = nullptr, *separator = nullptr;
  int16_t n = 0;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, RTSTR, &separator, RTSHORT, &n, kArgEnd) != 1)
    return mvl_returnrserr();
  char* word = nullptr;
  // Only the first character of the separator text counts. An empty one passes 0, which never
  // splits, so word 1 is then the whole text.
  if (!mvl_getword(text, separator[0], n, &word)) return mvl_returnrserr();
  // A missing word is no failure for mvl_getword: it answers 1 and leaves word null. With "a,,b"
  // and a comma, word 2 is empty and gives T, while word 4 does not exist and gives nil.
  if (!word) {
    return mvl_answer_nil();
  }
  if (!*word) {
    mvl_free(word);
    mvl_rett();
    return mvl_returnrsrslt();
  }
  return retHeapText(word);
}

int mvlstrlst() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *text = nullptr, *separator = nullptr;
  if (mvl_init_getassocargs(&failKey, &arg, "CHAIN", RTSTR, &text, "SEP", RTSTR, &separator, nullptr) != 1)
    return mvl_returnrserr();
  MvlStrArray words{nullptr, 0, text, separator[0]};
  if (!mvl_strlst(&words)) return mvl_returnrserr();
  KvRbChain chain;
  short made = mvl_sarray2rb(&words, chain.out());
  // A count of 0 makes mvl_free_stringarray release the array along with the words. It must be set
  // after mvl_sarray2rb, which makes no chain for a count of 0, and before the check of made, so
  // that a failure releases the words too.
  words.count = 0;
  mvl_free_stringarray(&words);
  if (!made) return mvl_returnrserr();
  // A text of separators only has no words and leaves the chain empty; the script then gets nil.
  int status = chain ? mvl_retlist(chain.get()) : mvl_retnil();
  return mvl_answer(status);
}

int mvldatex() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char *format = nullptr, *defaultFormat = nullptr, *date = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &format, RTSTR, &defaultFormat, RTSTR + kArgOptionalOrNil, &date, kArgEnd) ==
      0)
    return 1;
  char* text = nullptr;
  // A date left null makes mvl_datex read CDATE. YYYY is replaced before YY, which would otherwise
  // match both halves of YYYY and put the two-digit year there twice.
  if (mvl_datex(format, defaultFormat, date, &text)) {
    mvl_retstr(text);
    mvl_free(text);
  }
  return 1;
}

const mvl_cmd_descriptor kStringFunctions[] = {
    {"mvlstrtrim", MVL_CMD_LISPFUNC, mvlstrtrim}, {"mvlstrredu", MVL_CMD_LISPFUNC, mvlstrredu},
    {"mvldachg", MVL_CMD_LISPFUNC, mvldachg},     {"mvlstrzent", MVL_CMD_LISPFUNC, mvlstrzent},
    {"mvlgetword", MVL_CMD_LISPFUNC, mvlgetword}, {"mvlstrlst", MVL_CMD_LISPFUNC, mvlstrlst},
    {"mvldatex", MVL_CMD_LISPFUNC, mvldatex},
};
// The variable exists for its initializer, which registers the table during static initialization;
// the table stands above it and is therefore ready.
[[maybe_unused]] const bool s_stringFunctionsAdded = mvl_cmd_add_statics(kStringFunctions);

}  // namespace
