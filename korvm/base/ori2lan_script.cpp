// The script function of the translation of original files: mvlori2lan.
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/ori2lan.h"
#include "korvm/base/script_call.h"

namespace {

// (mvlori2lan source target option1 option2 [option ...]): the result code, nil when the
// arguments do not parse.
int mvlori2lan() {
  mvl_set_mvl_trace(1);
  char* s[9] = {};
  int pos = 0;
  resbuf* cur = mvl_getargs();
  constexpr int kOpt = RTSTR + kArgOptional;
  short r = mvl_init_getargs(&pos, &cur, RTSTR, &s[0], RTSTR, &s[1], RTSTR, &s[2], RTSTR, &s[3], kOpt, &s[4], kOpt,
                             &s[5], kOpt, &s[6], kOpt, &s[7], kOpt, &s[8], kArgEnd);
  if (r == 0) return mvl_answer_nil();
  return mvl_answer(mvl_retint(mvl_ori2lan(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8])));
}

const mvl_cmd_descriptor kDescriptors[] = {{"mvlori2lan", MVL_CMD_LISPFUNC, mvlori2lan}};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kDescriptors);

}  // namespace
