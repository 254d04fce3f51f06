// The script face of the drawing conversion: mvlcvtsetname, mvlcvtgetname, mvlcvtdwg,
// mvlcvtolddwg, mvlcvtdel, mvlcvtalz and mvlcvtquestion.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "korvm/app/command_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/conversion_rules.h"
#include "korvm/blocks/conversion_run.h"
#include "korvm/blocks/text_conversion.h"

namespace {

const char* stringArg(const resbuf* arg) {
  return arg && arg->restype == RTSTR && arg->resval.str ? arg->resval.str : nullptr;
}

// An optional short: true with the value (0 when none is given); false for anything else.
bool optionalShort(const resbuf* arg, int16_t* out) {
  *out = 0;
  if (!arg) return true;
  if (arg->next) return false;
  if (arg->restype == RTSHORT) *out = arg->resval.i16;
  else if (arg->restype == RTLONG && arg->resval.i32 >= INT16_MIN && arg->resval.i32 <= INT16_MAX)
    *out = static_cast<int16_t>(arg->resval.i32);
  else return false;
  return true;
}

int status(int st) { return st == 1 ? mvl_answer_t() : mvl_returnrserr(); }

int lispSetName() {
  const resbuf* arg = mvl_getargs();
  const char* name = stringArg(arg);
  const char* extension = name ? stringArg(arg->next) : nullptr;
  if (!extension || arg->next->next) return mvl_returnrserr();
  return status(mvl_cvt_set_name(name, extension));
}

int lispGetName() { return mvl_answer(mvl_retstr(mvl_cvt_name().c_str())); }

int lispDwg() {
  int16_t keep = 0;
  if (!optionalShort(mvl_getargs(), &keep)) return mvl_returnrserr();
  return status(mvl_cvt_run(keep != 0));
}

int lispOldDwg() { return mvl_cvt_translate_texts() == 1 ? mvl_answer_t() : mvl_answer_nil(); }

// A file that stays is no success.
// Deletes a regular file (a name that links to one goes, not the file it names); a folder or
// anything else is left alone. unlink never removes a folder, also one put in the file's place
// after the check.
int lispDel() {
  const resbuf* arg = mvl_getargs();
  const char* file = stringArg(arg);
  if (!file || arg->next) return mvl_returnrserr();
  struct stat st {};
  if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return status(3);
  return status(::unlink(file) == 0 ? 1 : 3);
}

int lispAlz() {
  int16_t what = 0;
  if (!optionalShort(mvl_getargs(), &what)) return mvl_returnrserr();
  switch (what) {
    case 0: return status(mvl_cvt_analyse_drawing());
    case 1: mvl_cvt_alz_clear(); return mvl_answer_t();
    case 2:
      if (mvl_cvt_write_analysis() != 1) return mvl_returnrserr();
      return mvl_answer(mvl_retstr(mvl_cvt_name().c_str()));
    default: return mvl_returnrserr();
  }
}

int lispQuestion() {
  KvRbChain answer;
  const int st = mvl_cvt_question(&answer);
  if (st == 3) return mvl_returnrserr();
  return st == 1 ? mvl_answer_list(answer) : mvl_answer_nil();
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kFunctions[] = {
    {"mvlcvtsetname", MVL_CMD_LISPFUNC, mvl_guarded<lispSetName>, nullptr, nullptr, kSaveMask},
    {"mvlcvtgetname", MVL_CMD_LISPFUNC, mvl_guarded<lispGetName>, nullptr, nullptr, kSaveMask},
    {"mvlcvtdwg", MVL_CMD_LISPFUNC, mvl_guarded<lispDwg>, nullptr, nullptr, kSaveMask},
    {"mvlcvtolddwg", MVL_CMD_LISPFUNC, mvl_guarded<lispOldDwg>, nullptr, nullptr, kSaveMask},
    {"mvlcvtdel", MVL_CMD_LISPFUNC, mvl_guarded<lispDel>, nullptr, nullptr, kSaveMask},
    {"mvlcvtalz", MVL_CMD_LISPFUNC, mvl_guarded<lispAlz>, nullptr, nullptr, kSaveMask},
    {"mvlcvtquestion", MVL_CMD_LISPFUNC, mvl_guarded<lispQuestion>, nullptr, nullptr, kSaveMask},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
