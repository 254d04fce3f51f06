// System variables and commands from scripts.
#include <cstdlib>

#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/script/script_functions.h"
#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

namespace {

Val f_getvar(Val* a, int) {
  resbuf rb{};
  if (kvedGetVar(checkStr(a[0]).c_str(), &rb) != RTNORM) return Val();
  if (rb.restype == RTSTR) {
    Val v = mkstr(rb.resval.str ? rb.resval.str : "");
    std::free(rb.resval.str);
    return v;
  }
  rb.next = nullptr;
  return rbToVal(&rb);
}

Val f_setvar(Val* a, int) {
  const std::string& nm = checkStr(a[0]);
  resbuf* chain = nullptr;
  resbuf** tail = &chain;
  valToRb(a[1], tail);
  int st = chain && !chain->next ? kvedSetVar(nm.c_str(), chain) : RTERROR;
  kvutRelRb(chain);
  if (st != RTNORM) lispError("variable setting rejected: " + printed(a[0], true) + " " + printed(a[1], true));
  return a[1];
}

Val f_command(Val* a, int n) {
  if (n == 0) return Val();
  resbuf* chain = nullptr;
  resbuf** tail = &chain;
  try {
    for (int i = 0; i < n; ++i) valToRb(a[i], tail);
  } catch (...) {
    kvutRelRb(chain);
    throw;
  }
  int st = kvedCmd(chain);
  kvutRelRb(chain);
  if (st == RTCAN) cancelled();
  return Val();
}

const Subr kEditorBuiltins[] = {
    {"GETVAR", f_getvar, 1, 1},
    {"SETVAR", f_setvar, 2, 2},
    {"COMMAND", f_command, 0, -1},
};

}  // namespace

void registerEditorBuiltins() { addBuiltinTable(kEditorBuiltins, std::size(kEditorBuiltins)); }

}  // namespace kvlisp
