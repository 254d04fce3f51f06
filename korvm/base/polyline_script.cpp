// Script functions of the polyline cursor. A cursor is the list (entity-name index).
#include "korvm/app/command_descriptor.h"
#include "korvm/base/polyline_access.h"
#include "korvm/base/script_call.h"

namespace {

bool isInteger(const resbuf* rb) { return rb && (rb->restype == RTSHORT || rb->restype == RTLONG); }

// The cursor list at the cursor; moves past it.
bool cursorArg(const resbuf*& at, MvlPlineCursor& cursor) {
  // The accepted shape is RTLB, RTENAME, an integer, RTLE; on a mismatch the function returns with
  // at unmoved and the cursor unfilled.
  const resbuf* rb = at;
  if (!rb || rb->restype != RTLB) return false;
  const resbuf* name = rb->next;
  const resbuf* index = name ? name->next : nullptr;
  if (!name || name->restype != RTENAME || !isInteger(index) || !index->next || index->next->restype != RTLE)
    return false;
  // RTSHORT and RTLONG values lie in different union members, so the code picks the member. The
  // value is widened to 32 bits first and then range-checked: 40000 given as RTLONG is refused
  // instead of wrapping in the 16-bit index.
  int32_t value = index->restype == RTSHORT ? index->resval.i16 : index->resval.i32;
  if (value < INT16_MIN || value > INT16_MAX) return false;
  cursor.name[0] = name->resval.name[0];
  cursor.name[1] = name->resval.name[1];
  cursor.index = static_cast<int16_t>(value);
  // Null when the cursor was the last argument. The functions that take just a cursor test this to
  // refuse extra arguments; mvlplinemod finds its entity list here.
  at = index->next->next;
  return true;
}

// An entity list as the arguments give it: its groups, starting with -1 and 0, or with 0.
bool entityListArg(const resbuf* at) {
  if (!at) return false;
  // A leading -1 group is optional; after it, or without it, group 0 must come next.
  if (at->restype == -1) at = at->next;
  return at && at->restype == 0;
}

int answerCursor(int status, const MvlPlineCursor& cursor) {
  // A status other than RTNORM answers nil, whereas wrong arguments are answered as errors before
  // this point.
  if (status != RTNORM) return mvl_answer_nil();
  KvRbChain list(kvutBuildList(RTENAME, cursor.name, RTSHORT, static_cast<int>(cursor.index), RTNONE));
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

int mvlplinehead() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->restype != RTENAME || arg->next) return mvl_returnrserr();
  MvlPlineCursor cursor{};
  // answerCursor takes the cursor by reference, so it reads the filled cursor whatever the order
  // in which the two arguments are evaluated.
  return answerCursor(mvl_plinehead(arg->resval.name, &cursor), cursor);
}

int mvlplinenext() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  MvlPlineCursor cursor{}, next{};
  if (!cursorArg(arg, cursor) || arg) return mvl_returnrserr();
  return answerCursor(mvl_plinenext(&cursor, &next), next);
}

int mvlplineget() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  MvlPlineCursor cursor{};
  if (!cursorArg(arg, cursor) || arg) return mvl_returnrserr();
  KvRbChain list(mvl_plineget(&cursor));
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

int mvlplinemod() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  MvlPlineCursor cursor{};
  // cursorArg has moved arg past the cursor, so from here arg is the entity list alone, and that
  // list is what a successful call answers with.
  if (!cursorArg(arg, cursor) || !entityListArg(arg)) return mvl_returnrserr();
  if (mvl_plinemod(&cursor, arg) != 1) return mvl_returnrserr();
  return mvl_answer(mvl_retlist(const_cast<resbuf*>(arg)));
}

int mvlplinemake() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (!entityListArg(arg)) return mvl_returnrserr();
  if (mvl_plinemake(arg) != 1) return mvl_returnrserr();
  return mvl_answer(mvl_retlist(const_cast<resbuf*>(arg)));
}

int mvlold2newpline() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  // A wrong or missing argument gives nil here, the same answer as a polyline that was not
  // converted.
  bool converted = arg && arg->restype == RTENAME && mvl_old2newpline(arg->resval.name) == 1;
  if (converted) mvl_rett();
  else mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlplinehead", MVL_CMD_LISPFUNC, mvlplinehead}, {"mvlplinenext", MVL_CMD_LISPFUNC, mvlplinenext},
    {"mvlplineget", MVL_CMD_LISPFUNC, mvlplineget},   {"mvlplinemod", MVL_CMD_LISPFUNC, mvlplinemod},
    {"mvlplinemake", MVL_CMD_LISPFUNC, mvlplinemake}, {"mvlold2newpline", MVL_CMD_LISPFUNC, mvlold2newpline},
};
// The initialiser exists for its side effect: it registers the table during static initialisation.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
