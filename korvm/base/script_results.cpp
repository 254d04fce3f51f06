// The calling convention's side that talks to the host's script interface: argument fetch and
// result setters.
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/script_call.h"

extern "C" {

void mvl_abort(const char* message) {
  kvrx_abort("%s", message ? message : "");
}

int mvl_returnrscan(void) {
  resbuf value{};
  // While a dialog-driven command is active the error is turned into a cancel of the dialog.
  if (kvedGetVar("cmdactive", &value) != RTNORM) return 3;
  bool dialog = (value.restype == RTSHORT && (value.resval.i16 & 8)) ||
                (value.restype == RTLONG && (value.resval.i32 & 8));
  if (!dialog) return 3;
  KvRbChain t(kvutBuildList(RTT, 0));
  kvedPutSym("mvldclaus", t.get());
  return 0;
}

resbuf* mvl_getargs(void) {
  return mvl_unwrap_group_lists(kvedGetArgs());
}

int mvl_retint(int value) { return kvedRetInt(value); }
int mvl_retreal(double value) { return kvedRetReal(value); }
int mvl_retpoint(const double* point) { return kvedRetPoint(point); }
int mvl_retstr(const char* text) { return kvedRetStr(text); }
int mvl_retname(const int64_t* name, int type) { return kvedRetName(name, type); }
int mvl_retnil(void) { return kvedRetNil(); }
int mvl_rett(void) { return kvedRetT(); }
int mvl_retvoid(void) { return kvedRetVoid(); }
int mvl_retval(const resbuf* value) { return kvedRetVal(value); }

int mvl_retlist(resbuf* chain) {
  if (!chain || chain->restype != RTLB) return kvedRetList(chain);
  resbuf* end = chain;
  int count = 0;
  // A chain of list elements that starts with a sublist is framed once more, so that the host
  // takes it as the list of its elements and not as that first list.
  if (mvl_listlength(&end, &count) != -1) return kvedRetList(chain);
  resbuf* last = chain;
  while (last->next) last = last->next;
  resbuf listBegin{};
  listBegin.restype = RTLB;
  listBegin.next = chain;
  resbuf listEnd{};
  listEnd.restype = RTLE;
  last->next = &listEnd;
  int status = kvedRetList(&listBegin);
  last->next = nullptr;
  return status;
}

}  // extern "C"

int mvl_answer(int setterStatus) { return setterStatus == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr(); }

int mvl_answer_nil() {
  mvl_retnil();
  return mvl_returnrsrslt();
}

int mvl_answer_t() {
  mvl_rett();
  return mvl_returnrsrslt();
}

int mvl_answer_list(const KvRbChain& chain) {
  if (!chain) return mvl_answer_nil();
  mvl_retlist(chain.get());
  return mvl_returnrsrslt();
}
