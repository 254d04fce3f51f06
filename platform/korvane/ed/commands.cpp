// Running commands: kvedCommand/kvedCmd, the command-state bookkeeping (CMDACTIVE, CMDNAMES,
// quiescence) and the editor notifications around every command.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_commands.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx_host.h"

KvEdCommandNotice g_kvedCommandNotice;

namespace {

struct CommandName {
  std::string name;
  bool global = false;       // "_": the global name
  bool hostOwn = false;      // ".": the host's own command even when redefined
  bool transparent = false;  // "'"
};

CommandName parseName(const char* text) {
  CommandName n;
  const char* p = text;
  while (*p == '_' || *p == '.' || *p == '\'') {
    if (*p == '_') n.global = true;
    if (*p == '.') n.hostOwn = true;
    if (*p == '\'') n.transparent = true;
    ++p;
  }
  n.name = p;
  return n;
}

KvEdCommand* lookup(const CommandName& n) {
  KvEdCommandStack* stack = kvedRegCmds();
  if (n.hostOwn) {
    // The host's own command, wherever later groups put a command of the same name.
    if (KvEdCommand* c = kvedFindHostCommand(n.name.c_str())) return c;
  }
  if (!n.global)
    if (KvEdCommand* c = stack->lookupLocalCmd(n.name.c_str())) return c;
  return stack->lookupGlobalCmd(n.name.c_str());
}

bool isDocument(KvApDocument* doc) { return kvedIsOpenDocument(doc); }

// Drops what is left of this call's arguments (the outer call's stay pending).
void dropOwnArguments(int outerCount) {
  while (kvedInputPendingCount() > outerCount) {
    KvRbChain rb;
    if (kvedInputNextPending(rb.out()) != RTNORM) break;
  }
}

enum class Outcome { Ended, Cancelled, Failed };

// Tells the editor's command reactors of the command (Event), the notice of it standing
// meanwhile, however the telling ends. A reactor that runs a command of its own ends the notice
// early: those told after it read the name.
template <void (KvEditorReactor::*Event)(const char*)>
void tellOfCommand(const std::string& name, uint64_t serial) {
  struct Notice {
    Notice(const std::string& n, uint64_t s) { g_kvedCommandNotice = KvEdCommandNotice{n.c_str(), s, n.size()}; }
    ~Notice() { g_kvedCommandNotice.name = nullptr; }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;
  } notice(name, serial);
  kvedEditor()->notifyCommand([&](KvEditorReactor* r) { (r->*Event)(name.c_str()); });
}

// Runs one command with the editor's notifications around it. A command run transparently that
// the user cancels leaves "*Cancel*" to the command it ran in, which the same cancel ends.
Outcome runCommand(KvEdCommand* cmd, bool transparent = false) {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm->curDocument();
  // Copies: a command may remove itself while it runs.
  std::string global = cmd->globalName();
  const uint64_t serial = cmd->serial();
  int32_t flags = cmd->commandFlags();
  KvRxFunctionPtr fn = cmd->functionAddr();
  KvHostCommandFn hostFn = kvedHostCommandFunction(cmd);
  bool session = (flags & KV_CMD_SESSION) != 0;

  bool locked = false;
  if (doc && !session) {
    if (dm->lockDocument(doc, kKvDocLockWrite, global.c_str()) != RTNORM) {
      kvutPrintf("\n%s cannot run now: the drawing is locked.\n", global.c_str());
      tellOfCommand<&KvEditorReactor::commandFailed>(global, serial);
      return Outcome::Failed;
    }
    locked = true;
  }
  tellOfCommand<&KvEditorReactor::commandWillStart>(global, serial);
  kvedCmdLogBegin(global.c_str());
  if (doc) kvedBeginCommand(doc, global, (flags & KV_CMD_TRANSPARENT) != 0);

  Outcome outcome = Outcome::Ended;
  int status = RTNORM;
  if (session) kvedEnterApplicationContext(true);
  // A module's command runs as that module's own: what it defines in the script environment
  // belongs to the module (and goes with it), and its functions reach it through its messages.
  void* module = hostFn ? nullptr : kvrxModuleOfLibrary(cmd->libraryBase());
  void* previousModule = module ? kvedSetCurrentModule(module) : nullptr;
  try {
    if (hostFn) status = hostFn();
    else fn();
  } catch (...) {
    status = RTERROR;
  }
  kvedCmdLogEnd();
  if (module) kvedSetCurrentModule(previousModule);
  if (session) kvedEnterApplicationContext(false);
  if (doc && !isDocument(doc)) doc = nullptr;  // the command closed its own drawing
  if (status == RTCAN || (doc && kvedTakeCancel(doc))) outcome = Outcome::Cancelled;
  else if (status != RTNORM) outcome = Outcome::Failed;

  if (doc) kvedEndCommand(doc);
  switch (outcome) {
    case Outcome::Ended:
      tellOfCommand<&KvEditorReactor::commandEnded>(global, serial);
      break;
    case Outcome::Cancelled:
      if (!transparent || !doc || !(doc->cmdActive() & KV_CMDACTIVE_COMMAND)) kvutPrintf("*Cancel*\n");
      tellOfCommand<&KvEditorReactor::commandCancelled>(global, serial);
      break;
    case Outcome::Failed:
      tellOfCommand<&KvEditorReactor::commandFailed>(global, serial);
      break;
  }
  if (doc && !isDocument(doc)) doc = nullptr;
  if (doc) kvedEndUndoStep(doc);
  if (doc && locked) dm->unlockDocument(doc);
  if (doc) kvedNotifyQuiescent(doc);
  return outcome;
}

// A word that names no command runs the script function C:WORD as a command of its own: its
// prompts take what is left of the command line's answers.
int runScriptCommand(const std::string& function, int outerCount) {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  KvLispEnv* env = doc && doc->lispEnv() ? doc->lispEnv() : KvLispEnv::current();
  bool typed = !(doc && (doc->cmdActive() & KV_CMDACTIVE_LISP));
  std::string text = "(" + function + ")";
  std::string printed;
  kvedLispWillStart(text.c_str());
  bool ok = env->evaluate(text.c_str(), &printed);
  kvedLispEnded(!ok);
  // Typed at the command line, its value shows as an expression's would, on a line of its own
  // after whatever the command printed last.
  if (ok && typed && !printed.empty()) kvhostWriteLine(printed);
  if (ok) return RTNORM;
  dropOwnArguments(outerCount);
  return RTERROR;
}

}  // namespace

namespace {

// The document's current command as typed, from the outermost word that runs one until it ends.
class TypedCommand {
 public:
  explicit TypedCommand(const std::string& name) : m_doc(kvDocManagerPtr()->curDocument()) {
    if (!m_doc || *m_doc->commandAsTyped()) {
      m_doc = nullptr;
      return;
    }
    kvedSetCommandAsTyped(m_doc, name);
  }
  ~TypedCommand() {
    if (m_doc && isDocument(m_doc)) kvedSetCommandAsTyped(m_doc, std::string());
  }
  TypedCommand(const TypedCommand&) = delete;
  TypedCommand& operator=(const TypedCommand&) = delete;

 private:
  KvApDocument* m_doc;
};

}  // namespace

int kvedRunCommandLine(const char* text, int outerCount) {
  if (!text) return RTERROR;
  CommandName n = parseName(text);
  if (n.name.empty()) return RTNORM;  // Enter at the command prompt
  TypedCommand typed(n.name);
  KvEdCommand* cmd = lookup(n);
  if (!cmd && !n.hostOwn) {
    std::string function = "C:" + n.name;
    if (kvedIsScriptFunction(function.c_str())) return runScriptCommand(function, outerCount);
  }
  if (!cmd) {
    std::string upper = kvhostNameUpper(n.name);
    kvutPrintf("\nUnknown command \"%s\".\n", upper.c_str());
    kvedEditor()->notify([&](KvEditorReactor* r) { r->unknownCommand(upper.c_str(), nullptr); });
    dropOwnArguments(outerCount);
    return RTERROR;
  }
  Outcome o = runCommand(cmd);
  if (o == Outcome::Ended) return RTNORM;
  dropOwnArguments(outerCount);
  return o == Outcome::Cancelled ? RTCAN : RTERROR;
}

namespace {

// Prompts the user cancelled (kvedNoteInputCancelled), counted whether or not a command runs.
uint64_t g_inputCancels = 0;

// Whether the user cancels inside a command or script function run transparently. The cancel
// mark of the command that asked is set aside meanwhile (a transparent command that ends well
// must not end as cancelled for it), and afterwards stands for either.
class TransparentCancel {
 public:
  TransparentCancel()
      : m_doc(kvDocManagerPtr()->curDocument()), m_outer(m_doc && kvedTakeCancel(m_doc)), m_cancels(g_inputCancels) {}
  TransparentCancel(const TransparentCancel&) = delete;
  TransparentCancel& operator=(const TransparentCancel&) = delete;
  // True when it was cancelled (ranCancelled: its command ended cancelled).
  bool taken(bool ranCancelled) {
    const bool open = m_doc && isDocument(m_doc);
    if (open) kvedTakeCancel(m_doc);
    const bool inner = ranCancelled || g_inputCancels != m_cancels;
    if (open && (inner || m_outer)) kvedMarkCancel(m_doc);
    m_doc = nullptr;
    return inner;
  }
  ~TransparentCancel() {
    if (m_doc) taken(false);
  }

 private:
  KvApDocument* m_doc;
  bool m_outer;
  uint64_t m_cancels;
};

}  // namespace

int kvedRunTransparent(const std::string& text, double* point) {
  if (text.size() < 2 || text[0] != '\'') return kKvNotTransparent;
  CommandName n = parseName(text.c_str());
  KvEdCommand* cmd = lookup(n);
  if (!cmd) {
    // A script function with a command's name runs as a transparent command would; its point,
    // when it answers one, answers the prompt.
    std::string function = "C:" + n.name;
    if (n.hostOwn || !kvedIsScriptFunction(function.c_str())) return kKvNotTransparent;
    resbuf call{};
    call.restype = RTSTR;
    call.resval.str = function.data();
    KvRbChain result;
    TransparentCancel cancel;
    const int st = kvedInvoke(&call, result.out());
    if (cancel.taken(false)) return kKvTransparentCancelled;
    if (st != RTNORM || !result) return kKvTransparentRan;
    const resbuf* r = result.get();
    if ((r->restype == RT3DPOINT || r->restype == RTPOINT) && point) {
      for (int i = 0; i < 3; ++i) point[i] = r->resval.point[i];
      if (r->restype == RTPOINT) point[2] = 0.0;
      return kKvTransparentPoint;
    }
    return kKvTransparentRan;
  }
  if (!(cmd->commandFlags() & KV_CMD_TRANSPARENT)) {
    kvutPrintf("\n** That command may not be invoked transparently **\n");
    return kKvTransparentRan;
  }
  TransparentCancel cancel;
  const Outcome o = runCommand(cmd, true);
  return cancel.taken(o == Outcome::Cancelled) ? kKvTransparentCancelled : kKvTransparentRan;
}

namespace {

// The commands driven now (kvedCmd and the lines of the command line), innermost last, each with
// whether its prompts show. A command typed shows them; one a script runs shows them as CMDECHO
// was when the script ran it. What the command then does to CMDECHO (a module's command hides
// the commands it runs itself) does not hide its own prompts: those of the commands it runs are
// asked after their own start.
std::vector<bool>& drivenCommands() {
  static std::vector<bool> levels;
  return levels;
}

bool echoNow() {
  resbuf rb{};
  return kvedGetVar("CMDECHO", &rb) != RTNORM || rb.resval.i16 != 0;
}

struct Driven {
  explicit Driven(bool typed) { drivenCommands().push_back(typed || echoNow()); }
  ~Driven() { drivenCommands().pop_back(); }
  Driven(const Driven&) = delete;
  Driven& operator=(const Driven&) = delete;
};

}  // namespace

bool kvedPromptsShown() { return drivenCommands().empty() || drivenCommands().back(); }

extern "C" int kvedCmd(const resbuf* args) { return kvedCmdFrom(args, false); }

int kvedCmdFrom(const resbuf* args, bool typed) {
  if (!args) return RTERROR;
  Driven driven(typed);
  if (!kvDocManagerPtr()->curDocument()) return RTERROR;
  if (args->restype != RTSTR || !args->resval.str) {
    kvutPrintf("\nA command name was expected.\n");
    return RTERROR;
  }
  // Answers after the name go in front of whatever an outer command still has pending.
  int outer = kvedInputPendingCount();
  if (args->next && kvedInputPushArgsFrom(args->next, typed) != RTNORM) return RTERROR;
  int status = kvedRunCommandLine(args->resval.str, outer);
  // Answers left over start the next command.
  while (status == RTNORM && kvedInputPendingCount() > outer) {
    KvRbChain rb;
    if (kvedInputNextPending(rb.out()) != RTNORM) break;
    if (rb->restype == RTSTR && rb->resval.str) {
      std::string text = rb->resval.str;
      rb.reset();
      if (text == "\\") continue;
      status = kvedRunCommandLine(text.c_str(), outer);
    } else {
      bool enter = rb->restype == RTNONE || rb->restype == RTNIL;
      rb.reset();
      if (enter) continue;  // Enter at the command prompt
      kvutPrintf("\nA command name was expected.\n");
      dropOwnArguments(outer);
      status = RTERROR;
    }
  }
  return status;
}

extern "C" int kvedCmdOne(const resbuf* args, int* unused) {
  if (unused) *unused = 0;
  if (!args) return RTERROR;
  Driven driven(false);
  if (!kvDocManagerPtr()->curDocument() || args->restype != RTSTR || !args->resval.str) return RTERROR;
  int outer = kvedInputPendingCount();
  if (args->next && kvedInputPushArgsFrom(args->next, false) != RTNORM) return RTERROR;
  int status = kvedRunCommandLine(args->resval.str, outer);
  const int left = kvedInputPendingCount() - outer;
  if (unused && left > 0) *unused = left;
  dropOwnArguments(outer);
  return status;
}

extern "C" int kvedCommand(int rtype, ...) {
  KvRbChain head;
  KvRbAppender out(head);
  bool bad = false;
  va_list ap;
  va_start(ap, rtype);
  for (int code = rtype; code != RTNONE && code != 0; code = va_arg(ap, int)) {
    resbuf* rb = out.add(code);
    if (!rb) { bad = true; break; }
    switch (code) {
      case RTREAL: case RTANG: case RTORINT:
        rb->resval.real = va_arg(ap, double);
        break;
      case RTPOINT: case RT3DPOINT: {
        const double* p = va_arg(ap, const double*);
        if (!p) { bad = true; break; }
        rb->resval.point[0] = p[0];
        rb->resval.point[1] = p[1];
        rb->resval.point[2] = code == RT3DPOINT ? p[2] : 0.0;
        break;
      }
      case RTSHORT:
        rb->resval.i16 = static_cast<int16_t>(va_arg(ap, int));
        break;
      case RTLONG:
        rb->resval.i32 = va_arg(ap, int32_t);
        break;
      case RTSTR: {
        const char* s = va_arg(ap, const char*);
        rb->resval.str = ::strdup(s ? s : "");
        if (!rb->resval.str) bad = true;
        break;
      }
      case RTENAME: case RTPICKS: {
        const int64_t* n = va_arg(ap, const int64_t*);
        if (!n) { bad = true; break; }
        rb->resval.name[0] = n[0];
        rb->resval.name[1] = n[1];
        break;
      }
      case RTLB: case RTLE: case RTDOTE: case RTNIL: case RTT: case RTVOID:
        break;
      default:
        bad = true;  // a type this call cannot take: its value cannot be skipped safely
        break;
    }
    if (bad) break;
  }
  va_end(ap);
  return bad ? RTERROR : kvedCmd(head.get());
}

extern "C" void kvedNoteInputCancelled() {
  ++g_inputCancels;
  if (KvApDocument* doc = kvDocManagerPtr()->curDocument()) kvedMarkCancel(doc);
}
