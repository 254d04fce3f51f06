// The calling convention of script functions: a handler takes no C arguments, fetches its
// argument list with mvl_getargs, checks it with the argument parsers (getargs.h), sets its
// result with one of the mvl_ret* setters and returns 1 or mvl_returnrsrslt() when the result
// stands, 3 (mvl_returnrserr()) after an error. Exported, since other modules write their
// script functions the same way.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {

// Handler statuses.
int mvl_returnrsrslt(void);  // 0: the result stands
int mvl_returnrserr(void);   // 3: error
// 0 after setting the script symbol "mvldclaus" to T when a script-driven command is active
// (CMDACTIVE bit 8), else 3.
int mvl_returnrscan(void);
// Hands the message to the host's fatal abort.
void mvl_abort(const char* message);
// Kept for modules written against them; they do no work.
int mvl_initargs(void);
void mvl_exitargs(void);
int mvl_putres(void);

// The module-wide trace flag: a level of 0 or more is stored and 1 returned; a negative level
// stores nothing and returns the current value.
short mvl_set_mvl_trace(int level);

// The host's argument list with the lists that start with a group code unwrapped; null when
// the function got no arguments. The list stays the host's: handlers never release it.
resbuf* mvl_getargs(void);

// Counts the top-level elements from the cursor up to the list end or dotted-pair end that
// closes them (a sublist counts once). 1 with the cursor on that end; -1 when the chain ends
// first (cursor null); 0 with the cursor on an element of a refused type.
short mvl_listlength(resbuf** cursor, int* count);

// Result setters: each hands its value to the host and returns the host's status (5100 when
// the result was set). The chain given to mvl_retlist stays the caller's.
int mvl_retint(int value);
int mvl_retreal(double value);
int mvl_retpoint(const double* point);
int mvl_retstr(const char* text);
int mvl_retname(const int64_t* name, int type);
int mvl_retnil(void);
int mvl_rett(void);
int mvl_retvoid(void);
int mvl_retval(const resbuf* value);
int mvl_retlist(resbuf* chain);

// Counts the consecutive elements of the type from the cursor and moves past them; 1.
int mvl_checkargrep(resbuf** cursor, int type, int* count);
// T gives 1, nil 0 (result 1); null leaves the output alone (result 1); other types: 0.
int mvl_conv_RTT_RTNIL(const resbuf* argument, short* value);
// Detaches the rest of an argument list: a new element takes over the given element's value
// and link, and the given element becomes a terminal short. The returned chain is the
// caller's; null for null or when memory runs out (then nothing is changed).
resbuf* mvl_corrgetargs(resbuf* argument);

}  // extern "C"

// Endings of base's own handlers: each sets its result and answers the status the handler
// returns. mvl_answer turns a setter's status into the handler's: mvl_returnrsrslt() when the
// host took the result (RTNORM), else mvl_returnrserr().
int mvl_answer(int setterStatus);
// nil or T; the result stands.
int mvl_answer_nil();
int mvl_answer_t();
// The chain as a list, nil for none; the result stands. The chain stays the caller's.
int mvl_answer_list(const KvRbChain& chain);

// The unwrapping step of mvl_getargs on any chain (the host's list stays in place: a list begin
// in front of the returned chain is left linked to it). Exposed for the calling convention's
// own tests and for callers that already hold a chain.
resbuf* mvl_unwrap_group_lists(resbuf* chain);

// A handler that no exception leaves: a failure inside the body answers the error status.
template <int (*Body)()>
int mvl_guarded() noexcept {
  try {
    return Body();
  } catch (...) {
    return mvl_returnrserr();
  }
}
