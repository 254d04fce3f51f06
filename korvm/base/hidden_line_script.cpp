// Script functions of the hidden-line (foreground/background) behaviour, which the sibling
// hatch-behaviour module computes: each checks its arguments, makes sure the module is loaded,
// hands the arguments on as the sibling's functions take them and turns their answers into a
// result. Chains the sibling hands back are released here after use.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

// The functions registered at the end of the file share one course: switch the trace on, check the
// argument chain from mvl_getargs by its restype codes, call the sibling and return a status. That
// status, 1 or 3, is separate from the value LISP sees, which the mvl_ret and mvl_answer calls
// set. Many functions set nil first, so that an early return leaves a defined value behind. Chains
// are held in KvRbChain objects, which release them on each way out, while sets and entity names
// are read straight from the argument chain.
constexpr int kStatusOk = 1;
constexpr int kStatusError = 3;

// Also inserted by %s into the message about a filled sshidden, so it must hold no text that
// depends on its own formatting.
const char kUsage[] =
    "\nusage: (mvlbehi <ssfront> <ssback> <ssvisible> <sshidden> [flags])\n"
    "invokes the general behind routine callable by LISP.";

// The record mvlbehi_bh_qnoti takes.
struct QnotiRecord {
  int32_t code;
  // Borrowed from the argument chain: the record may be used only while that chain lives.
  const int64_t* set;
  int32_t zero;
};

bool moduleLoaded() { return mvl_bh_load_module() == 1; }

// A set whose length cannot be read counts as 0, so mvlbehi treats it just like an empty set.
int32_t lengthOf(const kds_name ss) {
  int32_t n = 0;
  return kvedSSLength(ss, &n) == RTNORM ? n : 0;
}

// Accepts null, so callers can test a missing argument without a check of their own.
bool isSet(const resbuf* rb) { return rb && rb->restype == RTPICKS; }

// The elements of the list argument that starts at rb (a list begin), copied; null for an
// empty list. False when rb is no list or its end is missing.
bool listElements(const resbuf* rb, KvRbChain& out) {
  if (!rb || rb->restype != RTLB) return false;
  int depth = 0;
  const resbuf* end = rb->next;
  // depth counts the inner lists still open. For (a (b) c) the inner begin raises it to 1, the
  // inner end lowers it to 0, and the next end, met at 0, is the one that belongs to rb.
  for (; end; end = end->next) {
    if (end->restype == RTLB) ++depth;
    else if (end->restype == RTLE && depth-- == 0) break;
  }
  if (!end) return false;
  out.reset(end == rb->next ? nullptr : mvl_copylist(const_cast<resbuf*>(rb->next), const_cast<resbuf*>(end)));
  // A null copy is a failure only when there was something to copy; for an empty list the answer
  // is true with out null.
  return end == rb->next || out;
}

// Links the second chain behind the first; the second holder is empty afterwards.
void appendChain(KvRbChain& first, KvRbChain& second) {
  // second gives up its chain before the nodes are linked, so they have one owner and are released
  // once.
  KvRbAppender out(first);
  out.append(second.release());
}

int answerList(KvRbChain& chain) { return chain ? mvl_answer_list(chain) : mvl_answer_nil(); }

// The checks run in a fixed order: argument types, a filled sshidden, an empty ssfront, an empty
// ssback. Only when all pass does mvlbehi_hide run, and T is answered if it succeeds.
int mvlbehi() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  kds_name front = {0, 0}, back = {0, 0}, visible = {0, 0}, hidden = {0, 0};
  // Stays in force when the caller gives no flags, as that argument is optional.
  int16_t flags = 48;
  int pos = 0;
  short st = mvl_init_getargs(&pos, &cur, RTPICKS, front, RTPICKS, back, RTPICKS, visible, RTPICKS, hidden,
                              RTSHORT + kArgOptionalOrNil, &flags, kArgEnd);
  if (st != 1 && st != -1) {
    mvl_prompt(kUsage);
    return kStatusError;
  }
  if (int32_t n = lengthOf(hidden); n > 0) {
    // The cast makes the argument fit %ld, since int32_t and long may differ in size.
    mvl_printf("\n%s;\nsshidden must be empty (contains %ld elements)\n", kUsage, static_cast<long>(n));
    return kStatusError;
  }
  if (lengthOf(front) == 0) {
    // The service pointer may be null and is then skipped; the status is the same either way.
    if (auto ssadd = mvl_neighbour_services().ssadd) ssadd(visible, back, -5007);
    return kStatusError;
  }
  if (lengthOf(back) == 0) return kStatusError;
  if (!mvlbehi_hide(front, back, visible, hidden, flags, 0, 0)) return kStatusError;
  mvl_rett();
  return kStatusOk;
}

// The chain is passed on unchecked and the sibling's status returned as it is.
int mvlbehi2() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  return mvlbehi2_rb(mvl_getargs());
}

// The levels of the keyword form: minus their number, the levels, and 0.815 for RESTHID.
int restoreFromKeywords(const resbuf* list) {
  const resbuf* set = nullptr;
  bool restHidden = false;
  std::vector<double> levels;
  for (const resbuf* rb = list->next; rb && rb->restype != RTLE;) {
    if (rb->restype != RTLB) return kStatusError;
    const resbuf* key = rb->next;
    resbuf* end = const_cast<resbuf*>(rb->next);
    int count = 0;
    // Moves end from the first element to the node that closes this sublist. The value checks
    // below use it as their bound, and the loop goes on behind it.
    if (mvl_listlength(&end, &count) != 1) return kStatusError;
    if (key && key->restype == RTSTR && key->resval.str) {
      const resbuf* value = key->next;
      if (std::strcmp(key->resval.str, "SS") == 0) {
        if (!isSet(value)) return kStatusError;
        set = value;
      } else if (std::strcmp(key->resval.str, "RESTHID") == 0) {
        if (!value || value == end) return kStatusError;
        // Any value other than nil switches it on; a keyword without a value has been refused
        // above.
        restHidden = value->restype != RTNIL;
      } else if (std::strcmp(key->resval.str, "FGLEVEL") == 0) {
        // Stops at the first value that is not a real: 0.5, 0.25, "x", 0.7 gives only 0.5 and
        // 0.25.
        for (const resbuf* v = value; v && v != end && v->restype == RTREAL; v = v->next) levels.push_back(v->resval.real);
      }
    }
    rb = end->next;
  }
  if (!set) return kStatusError;
  // Added after the loop, so it comes last wherever RESTHID stood in the list.
  if (restHidden) levels.push_back(0.815);
  if (!moduleLoaded()) return kStatusError;
  // Stays null when there are no levels, and is passed on like that.
  double* array = nullptr;
  if (!levels.empty()) {
    array = static_cast<double*>(std::malloc((levels.size() + 1) * sizeof(double)));
    if (!array) return kStatusError;
    // The count is stored negated in front of the levels: 0.5 and 0.25 with RESTHID give -3, 0.5,
    // 0.25, 0.815.
    array[0] = -static_cast<double>(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) array[i + 1] = levels[i];
  }
  int16_t answer = mvlbehi_bh_restoreSs2(set->resval.name, array);
  std::free(array);
  return answer == 1 ? kStatusOk : kStatusError;
}

// A list as first argument selects the keyword form; otherwise a set is needed, with an optional
// level behind it.
int mvlbhrs() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* arg = mvl_getargs();
  if (arg && arg->restype == RTLB) return restoreFromKeywords(arg);
  if (!isSet(arg)) return kStatusError;
  // Passed on when no level follows the set.
  double level = HUGE_VAL;
  if (const resbuf* next = arg->next) {
    // Only a real will do: an integer 1 or an explicit nil is refused.
    if (next->restype != RTREAL) return kStatusError;
    level = next->resval.real;
  }
  if (!moduleLoaded()) return kStatusError;
  return mvlbehi_bh_restoreSs(arg->resval.name, level, 0) == 1 ? kStatusOk : kStatusError;
}

int mvlbhrc() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* arg = mvl_getargs();
  // The module test stands last, so unsuitable arguments are refused without loading it.
  if (!arg || (arg->restype != RTENAME && arg->restype != RTPICKS) || !moduleLoaded()) return kStatusError;
  int16_t answer = arg->restype == RTENAME ? mvlbehi_bh_recalcfg(arg->resval.name, 0)
                                           : mvlbehi_bh_recalcss(arg->resval.name, 0);
  return answer == 1 ? kStatusOk : kStatusError;
}

int mvlbhss2bgfg() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!isSet(arg) || !moduleLoaded()) return kStatusError;
  KvRbChain foreground, background;
  mvlbehi_bh_ss2BgFg(arg->resval.name, foreground.out(), background.out());
  // Each chain gets its label while the two are still apart; after appendChain they are one chain
  // and background is empty.
  mvlbehi_bh_makeAssoc("BHF", foreground.get());
  mvlbehi_bh_makeAssoc("BHB", background.get());
  appendChain(foreground, background);
  answerList(foreground);
  return kStatusOk;
}

int mvlbhrvfb() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->restype == RTNIL) {
    mvl_retnil();
    return kStatusOk;
  }
  KvRbChain list;
  if (!listElements(arg, list) || !moduleLoaded()) return kStatusError;
  // The sibling receives the address of the head and may change it, so the holder lets go first
  // and then takes whatever head comes back.
  resbuf* held = list.release();
  resbuf** chainHolder = nullptr;
  KvRbChain levels;
  int16_t answer = mvlbehi_bh_removeZemloFB2(&held, &chainHolder, levels.out());
  list.reset(held);
  if (answer != 1) return kStatusError;
  KvRbChain taken, copy;
  if (chainHolder) {
    // Clearing the sibling's pointer below keeps it from referring to a chain that taken releases
    // on return.
    taken.reset(*chainHolder);
    *chainHolder = nullptr;
    copy.reset(list ? mvl_copylist(list.get(), nullptr) : nullptr);
  }
  if (!mvlbehi_bh_makeAssoc("BHF", copy.get()) || !mvlbehi_bh_makeAssoc("FGLEVEL", levels.get())) return kStatusError;
  appendChain(copy, levels);
  answerList(copy);
  return kStatusOk;
}

int mvlbhfrar() {
  mvl_set_mvl_trace(1);
  const resbuf* first = mvl_getargs();
  const resbuf* second = first ? first->next : nullptr;
  if (!isSet(first) || !isSet(second) || !moduleLoaded()) return kStatusError;
  KvRbChain chain;
  // The holder also releases a chain that a failing call may have left in it.
  if (mvlbehi_bh_closureAndFGList(first->resval.name, second->resval.name, chain.out()) != 1) return kStatusError;
  answerList(chain);
  return kStatusOk;
}

int mvlbhfex() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* set = mvl_getargs();
  const resbuf* second = set ? set->next : nullptr;
  if (!isSet(set) || !second) return kStatusError;
  // nil ends here with success and without the module, whereas an empty list node pair goes on to
  // the sibling as a null chain.
  if (second->restype == RTNIL) return kStatusOk;
  KvRbChain list;
  if (!listElements(second, list) || !moduleLoaded()) return kStatusError;
  return mvlbehi_bh_findExclude(set->resval.name, list.get()) == 1 ? kStatusOk : kStatusError;
}

int mvlbhedit() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* set = mvl_getargs();
  if (!isSet(set) || !moduleLoaded()) return kStatusError;
  return mvlbehi_bh_editObj(set->resval.name) == 1 ? kStatusOk : kStatusError;
}

int mvlbhscan() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* first = mvl_getargs();
  const resbuf* second = first ? first->next : nullptr;
  if (!isSet(first) || !isSet(second) || !moduleLoaded()) return kStatusError;
  return mvlbehi_bh_scanObj(first->resval.name, second->resval.name) == 1 ? kStatusOk : kStatusError;
}

int mvlbhgetdocublonam() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->restype != RTENAME) return kStatusError;
  KvRbChain list(mvl_entget(arg->resval.name));
  if (!moduleLoaded()) return kStatusError;
  char* name = mvlbehi_getZemloDocumentBlockname(list.get());
  if (name) mvl_retstr(name);
  else mvl_retnil();
  // Freed last, because mvl_retstr still reads the name.
  mvl_free(name);
  return kStatusOk;
}

// An argument that is no set is not an error here: the result is nil and the status still
// kStatusOk.
int mvlbhqnoti() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  const resbuf* arg = mvl_getargs();
  if (isSet(arg)) {
    QnotiRecord record{12, arg->resval.name, 0};
    if (mvlbehi_bh_qnoti(&record)) mvl_rett();
  }
  return kStatusOk;
}

int mvlbhqrecalc() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  if (mvlbehi_bh_qrecalc(0)) mvl_rett();
  return kStatusOk;
}

int mvlbhfp() {
  mvl_set_mvl_trace(1);
  mvl_retnil();
  resbuf* cur = mvl_getargs();
  kds_name entity = {0, 0};
  int16_t mode = 0;
  int pos = 0;
  // The mode has no default: both arguments must be read and the mode must be 1 or 2.
  if (mvl_init_getargs(&pos, &cur, RTENAME, entity, RTSHORT, &mode, kArgEnd) != 1 || (mode != 1 && mode != 2))
    return kStatusError;
  kds_name partner = {0, 0};
  if (mvl_bh_findPartner(entity, mode, partner) != 1) return kStatusError;
  // A name with both halves 0 means no partner was found; nil then stands, with a good status.
  if (partner[0] || partner[1]) mvl_retname(partner, RTENAME);
  return kStatusOk;
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlbehi", MVL_CMD_LISPFUNC, mvlbehi},
    {"mvlbehi2", MVL_CMD_LISPFUNC, mvlbehi2},
    {"mvlbhrs", MVL_CMD_LISPFUNC, mvlbhrs},
    {"mvlbhrc", MVL_CMD_LISPFUNC, mvlbhrc},
    {"mvlbhss2bgfg", MVL_CMD_LISPFUNC, mvlbhss2bgfg},
    {"mvlbherasenoti", MVL_CMD_LISPFUNC, mvlbhss2bgfg},
    {"mvlbhrvfb", MVL_CMD_LISPFUNC, mvlbhrvfb},
    {"mvlbhfrar", MVL_CMD_LISPFUNC, mvlbhfrar},
    {"mvlbhfex", MVL_CMD_LISPFUNC, mvlbhfex},
    {"mvlbhedit", MVL_CMD_LISPFUNC, mvlbhedit},
    {"mvlbhscan", MVL_CMD_LISPFUNC, mvlbhscan},
    {"mvlbhgetdocublonam", MVL_CMD_LISPFUNC, mvlbhgetdocublonam},
    {"mvlbhqnoti", MVL_CMD_LISPFUNC, mvlbhqnoti},
    {"mvlbhqrecalc", MVL_CMD_LISPFUNC, mvlbhqrecalc},
    {"mvlbhfp", MVL_CMD_LISPFUNC, mvlbhfp},
};
// Registration happens as a side effect of initialising this constant, so it must stay below
// kFunctions; nothing reads its value.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
