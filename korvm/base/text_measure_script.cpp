// Script functions of the text measures: boxes, lengths, fitting, "text{number}" and reals as texts.
#include "korvm/base/text_measure.h"

#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "kvme/kvme_sysvar.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

// --- Script functions ------------------------------------------------------------------------------

namespace {

// The entity list that a 7000 keyword value holds: the argument fetch has unwrapped it into its
// group-coded elements, or, framed once more, it is still a list. The value is taken over; the
// result is the caller's (null when the value holds no entity list).
KvRbChain entityListOf(KvRbChain value) {
  if (!value || value->restype != RTLB) return value;
  resbuf* inner = value.get();
  mvl_unparen(&inner, nullptr);
  return KvRbChain(inner);
}

// Answers a list of four points, lower left, lower right, upper right, upper left, or nil when the
// box cannot be computed. Arguments without a usable entity list are an error instead, so a script
// can tell the two cases apart.
int mvltextbox() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain value;
  int16_t margin = 0, mtext = 0;
  short r = mvl_init_getassocargs(&failKey, &arg, "ELIST", kKeyList, value.out(), "RAND", kKeyOptFlag, &margin, "MTEXT",
                                  RTSHORT + kArgOptional, &mtext, nullptr);
  KvRbChain list = entityListOf(std::move(value));
  if ((r != 1 && r != 2) || !list) return mvl_returnrserr();
  double corners[4][3];
  // RAND is only a switch here: a value other than 0 selects margin 1, so the margin by text
  // height is not reachable from a script. For a TEXT box of 30 by 6 the margin is 6 / 6 = 1 on
  // each side, giving 32 by 8.
  MvlTextBoxReq request{list.get(), corners, static_cast<int16_t>(margin ? 1 : 0), mtext};
  int status = mvl_textbox(&request);
  if (status != 1) {
    return mvl_answer_nil();
  }
  KvRbChain points;
  KvRbAppender out(points);
  for (const auto& corner : corners)
    if (!out.append(kvutBuildList(RT3DPOINT, corner, 0))) return mvl_returnrserr();
  status = mvl_retlist(points.get());
  return mvl_answer(status);
}

int mvltexlen() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain value;
  short r = mvl_init_getassocargs(&failKey, &arg, "ELIST", kKeyList, value.out(), nullptr);
  KvRbChain list = entityListOf(std::move(value));
  if (r != 1 || !list) return mvl_returnrserr();
  MvlTextLenReq request{list.get(), 0.0};
  int ok = mvl_texlen(&request);
  // Nil means the host could not measure the list; an empty text counts as success and answers
  // 0.0.
  if (!ok) mvl_retnil();
  else mvl_retreal(request.length);
  return mvl_returnrsrslt();
}

int mvltxcorr() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  // The entity list comes unwrapped into its group-coded elements, the factor behind them.
  resbuf* rest = args;
  while (rest && rest->restype < RTNONE) rest = rest->next;
  // Nothing was skipped, so no group-coded element stands before the factor, or there are no
  // arguments at all.
  if (rest == args) return mvl_returnrserr();
  int pos = 0;
  double factor = 0.0;
  resbuf* factorArg = rest;
  if (mvl_init_getargs(&pos, &factorArg, RTREAL, &factor, kArgEnd) != 1) return mvl_returnrserr();
  // mvl_txcorr releases the chain it replaces, so it gets a copy that ends before the factor, and
  // the argument list stays intact.
  KvRbChain list(mvl_copylist(args, rest));
  if (!list) return mvl_returnrserr();
  // Width factor 0.0 keeps the list's own group 41, or 1 without one. With height 2.5, factor 10
  // and a measured length of 50, the limit is 25, so a width factor of 0.8 becomes 25 / 50 * 0.8 =
  // 0.4.
  int status = mvl_txcorr(list.inout(), factor, 0.0) ? mvl_retlist(list.get()) : mvl_retnil();
  return mvl_answer(status);
}

int mvltxmax() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, kArgEnd) != 1) return mvl_returnrserr();
  // The part before the brace is at most the whole text, so this size rules out cutting.
  const size_t size = std::strlen(text) + 1;
  char* before = static_cast<char*>(mvl_malloc(size));
  if (!before) return mvl_returnrserr();
  double number = 0.0;
  mvl_txmax(text, before, size, &number);
  KvRbChain result(kvutBuildList(RTSTR, before, RTNONE));
  mvl_free(before);
  if (!result) return mvl_returnrserr();
  // "A{2.5}" answers ("A" 2.5). "A", "A{}" and "A{0}" all answer ("A" nil), so a script cannot
  // tell a written zero from a missing number.
  result->next = number != 0.0 ? kvutBuildList(RTREAL, number, RTNONE) : kvutBuildList(RTNIL, RTNONE);
  int status = result->next ? mvl_retlist(result.get()) : RTERROR;
  return mvl_answer(status);
}

// Shared body of mvlrtos and mvlrtos2, which differ only in the zero suppression of the function
// passed in.
int rtosHandler(int (*format)(double, int, int, char*)) {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  double value = 0.0;
  // Omitted arguments stay at -1, which selects the drawing's own setting.
  int16_t unitMode = -1, precision = -1;
  if (!mvl_init_getargs(&pos, &args, RTREAL, &value, RTSHORT + kArgOptional, &unitMode, RTSHORT + kArgOptional,
                        &precision, kArgEnd))
    return mvl_returnrserr();
  char text[64];
  if (format(value, unitMode, precision, text) != RTNORM) return mvl_returnrserr();
  return mvl_answer(mvl_retstr(text));
}

int mvlrtos() { return rtosHandler(mvl_rtos); }
int mvlrtos2() { return rtosHandler(mvl_rtos2); }

int mvlatof2() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  if (mvl_init_getargs(&pos, &args, RTSTR, &text, kArgEnd) != 1) return mvl_returnrserr();
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Text without a leading number gives nil, as do infinities, NaN and overflow such as "1e999".
  // Trailing characters are ignored: "12.5mm" gives 12.5.
  if (end == text || !std::isfinite(value)) mvl_retnil();
  else mvl_retreal(value);
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kTextFunctions[] = {
    {"mvltextbox", MVL_CMD_LISPFUNC, mvltextbox}, {"mvltexlen", MVL_CMD_LISPFUNC, mvltexlen},
    {"mvltxcorr", MVL_CMD_LISPFUNC, mvltxcorr},   {"mvltxmax", MVL_CMD_LISPFUNC, mvltxmax},
    {"mvlrtos", MVL_CMD_LISPFUNC, mvlrtos},       {"mvlrtos2", MVL_CMD_LISPFUNC, mvlrtos2},
    {"mvlatof2", MVL_CMD_LISPFUNC, mvlatof2},
};
// The initializer registers the table during static initialization; the variable exists only to
// run that call.
[[maybe_unused]] const bool s_textFunctionsAdded = mvl_cmd_add_statics(kTextFunctions);

}  // namespace
