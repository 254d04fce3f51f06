// System variables and commands from scripts.
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_menus.h"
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
  KvRbChain chain;
  KvRbAppender out(chain);
  valToRb(a[1], out);
  int st = chain && !chain->next ? kvedSetVar(nm.c_str(), chain.get()) : RTERROR;
  if (st != RTNORM) lispError("variable setting rejected: " + printed(a[0], true) + " " + printed(a[1], true));
  return a[1];
}

Val f_command(Val* a, int n) {
  if (n == 0) return Val();
  KvRbChain chain;
  KvRbAppender out(chain);
  for (int i = 0; i < n; ++i) valToRb(a[i], out);
  int st = kvedCmd(chain.get());
  if (st == RTCAN) cancelled();
  return Val();
}

// (korv_menus): the host's menus as text (kvedMenuDump): the groups with their pop-ups and
// items, then the menu bar.
Val f_korv_menus(Val*, int) { return mkstr(kvedMenuDump()); }

// (korv_menu_pick label ...): picks the item reached from the menu bar by the labels (a pop-up's,
// then items' down through submenus): its macro runs once the host is idle. T, or nil with the
// reason on the command line.
Val f_korv_menu_pick(Val* a, int n) {
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back(checkStr(a[i]));
  std::string error;
  if (kvedMenuPick(labels, &error) == RTNORM) return mkbool(true);
  kvutPrintf("\nkorv_menu_pick: %s\n", error.c_str());
  return Val();
}

const Subr kEditorBuiltins[] = {
    {"GETVAR", f_getvar, 1, 1},
    {"SETVAR", f_setvar, 2, 2},
    {"COMMAND", f_command, 0, -1},
    {"KORV_MENUS", f_korv_menus, 0, 0},
    {"KORV_MENU_PICK", f_korv_menu_pick, 1, -1},
};

}  // namespace

void registerEditorBuiltins() { addBuiltinTable(kEditorBuiltins, std::size(kEditorBuiltins)); }

}  // namespace kvlisp
