// The host's own commands. Each is a row of one table; later work adds rows.
#include "korvane/ed/host_commands.h"

#include <cstring>
#include <map>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_output.h"
#include "korvane/ed/input/kved_input.h"

namespace {

// UNDO and U record what they were asked (groups, marks, steps back); the journal that really
// takes changes back comes with the database's undo.
void recordUndo(KvApDocument* doc, const std::string& what) { kvedRecordUndo(doc, what); }

int undoSteps(KvApDocument* doc, int n) {
  if (!(doc->undoCtl() & KV_UNDOCTL_ON)) {
    kvutPrintf("\nUNDO is disabled.\n");
    return RTNORM;
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandNumber(0, n); });
  recordUndo(doc, "NUMBER " + std::to_string(n));
  return RTNORM;
}

int undoAuto(KvApDocument* doc) {
  char kw[32] = "";
  if (kvedInitGet(0, "ON OFF") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nEnter UNDO Auto mode [ON/OFF] <On>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  bool on = st == RTNONE || std::strcmp(kw, "ON") == 0;
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandAuto(0, on); });
  int16_t ctl = doc->undoCtl();
  ctl = on ? static_cast<int16_t>(ctl | KV_UNDOCTL_AUTO) : static_cast<int16_t>(ctl & ~KV_UNDOCTL_AUTO);
  kvedSetUndoCtl(doc, ctl);
  recordUndo(doc, on ? "AUTO ON" : "AUTO OFF");
  return RTNORM;
}

int undoControl(KvApDocument* doc) {
  char kw[32] = "";
  if (kvedInitGet(0, "All None One") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nEnter an UNDO control option [All/None/One] <All>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  std::string opt = st == RTNONE ? "All" : kw;
  int option = opt == "None" ? 0 : opt == "One" ? 2 : 1;
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandControl(0, option); });
  int16_t ctl = doc->undoCtl();
  if (option == 0) {
    // Undo off: no group can stay open.
    ctl = 0;
    kvedSetUndoGroupDepth(doc, 0);
  } else if (option == 2) {
    ctl = static_cast<int16_t>((ctl | KV_UNDOCTL_ON | KV_UNDOCTL_ONE) & ~KV_UNDOCTL_GROUP);
    kvedSetUndoGroupDepth(doc, 0);
  } else {
    ctl = static_cast<int16_t>((ctl | KV_UNDOCTL_ON) & ~KV_UNDOCTL_ONE);
  }
  kvedSetUndoCtl(doc, ctl);
  recordUndo(doc, "CONTROL " + kvedUpper(opt));
  return RTNORM;
}

int undoBegin(KvApDocument* doc) {
  int16_t ctl = doc->undoCtl();
  if (!(ctl & KV_UNDOCTL_ON) || (ctl & KV_UNDOCTL_ONE)) {
    kvutPrintf("\nUNDO groups are not available in this undo mode.\n");
    return RTNORM;
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandBegin(0); });
  // Groups do not nest: a group still open ends where the new one begins.
  if (ctl & KV_UNDOCTL_GROUP) recordUndo(doc, "END");
  recordUndo(doc, "BEGIN");
  kvedSetUndoGroupDepth(doc, 1);
  kvedSetUndoCtl(doc, static_cast<int16_t>(ctl | KV_UNDOCTL_GROUP));
  return RTNORM;
}

int undoEnd(KvApDocument* doc) {
  int16_t ctl = doc->undoCtl();
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandEnd(0); });
  if (!(ctl & KV_UNDOCTL_GROUP)) return RTNORM;  // no group open: nothing to end
  recordUndo(doc, "END");
  kvedSetUndoGroupDepth(doc, 0);
  kvedSetUndoCtl(doc, static_cast<int16_t>(ctl & ~KV_UNDOCTL_GROUP));
  return RTNORM;
}

int undoMarkOrBack(KvApDocument* doc, bool mark) {
  if (!(doc->undoCtl() & KV_UNDOCTL_ON) || (doc->undoCtl() & KV_UNDOCTL_ONE)) {
    kvutPrintf("\nUNDO marks are not available in this undo mode.\n");
    return RTNORM;
  }
  if (mark) kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandMark(0); });
  else kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandBack(0); });
  recordUndo(doc, mark ? "MARK" : "BACK");
  return RTNORM;
}

int cmdUndo() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  int16_t ctl = doc->undoCtl();
  if (ctl & KV_UNDOCTL_ONE) {
    if (kvedInitGet(0, "Control") != RTNORM) return RTERROR;
  } else if (kvedInitGet(4 /* no negative */, "Auto Control BEgin End Mark Back") != RTNORM) {
    return RTERROR;
  }
  int n = 1;
  int st = kvedGetInt(
      "\nEnter the number of operations to undo or [Auto/Control/BEgin/End/Mark/Back] <1>: ", &n);
  if (st == RTCAN) return RTCAN;
  if (st == RTNONE) return undoSteps(doc, 1);
  if (st == RTNORM) return n > 0 ? undoSteps(doc, n) : RTNORM;
  if (st != RTKWORD) return RTERROR;
  char kw[64] = "";
  if (kvedGetInput(kw, sizeof kw) != RTNORM) return RTERROR;
  std::string k = kw;
  if (k == "Auto") return undoAuto(doc);
  if (k == "Control") return undoControl(doc);
  if (k == "BEgin") return undoBegin(doc);
  if (k == "End") return undoEnd(doc);
  if (k == "Mark") return undoMarkOrBack(doc, true);
  if (k == "Back") return undoMarkOrBack(doc, false);
  return RTERROR;
}

int cmdU() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? undoSteps(doc, 1) : RTERROR;
}

int cmdErase() {
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;  // nothing selected: nothing to erase
  int32_t len = 0;
  kvedSSLength(ss, &len);
  int erased = 0;
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    if (kvedSSName(ss, i, ent) == RTNORM && kvdbEntDel(ent) == RTNORM) ++erased;
  }
  kvedSSFree(ss);
  (void)erased;
  return RTNORM;
}

void hostCommandEntry() {}

struct HostCommands {
  std::map<const KvEdCommand*, KvHostCommandFn> functions;
  bool registered = false;
};

HostCommands& hostCommands() {
  static HostCommands* h = new HostCommands;
  return *h;
}

}  // namespace

const std::vector<KvHostCommandDef>& kvedHostCommandTable() {
  static const std::vector<KvHostCommandDef> table = {
      {"ERASE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &cmdErase},
      {"U", KV_CMD_MODAL, &cmdU},
      {"UNDO", KV_CMD_MODAL, &cmdUndo},
  };
  return table;
}

void kvedRegisterHostCommands() {
  HostCommands& h = hostCommands();
  if (h.registered) return;
  h.registered = true;
  for (const KvHostCommandDef& def : kvedHostCommandTable()) {
    KvEdCommand* cmd = nullptr;
    if (kvedRegCmds()->addCommand(KV_HOST_CMD_GROUP, def.name, def.name, def.flags,
                                  &hostCommandEntry, nullptr, -1, nullptr, &cmd))
      h.functions[cmd] = def.function;
  }
}

KvEdCommand* kvedFindHostCommand(const char* name) {
  kvedRegisterHostCommands();
  if (!name) return nullptr;
  for (const auto& [cmd, fn] : hostCommands().functions)
    if (kvedSameName(cmd->globalName(), name)) return const_cast<KvEdCommand*>(cmd);
  return nullptr;
}

KvHostCommandFn kvedHostCommandFunction(const KvEdCommand* cmd) {
  auto& f = hostCommands().functions;
  auto it = f.find(cmd);
  return it == f.end() ? nullptr : it->second;
}
