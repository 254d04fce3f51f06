// The host editor's commands: command flags, the command stack, the host's own commands and
// command calls; the bracket of top-level script evaluation, cancelled prompts and command echo.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"

// Command flags (the low bits are the host's; only these mean something here).
enum : int32_t {
  KV_CMD_MODAL = 0x00000000,
  KV_CMD_TRANSPARENT = 0x00000001,
  KV_CMD_USEPICKSET = 0x00000002,
  KV_CMD_SESSION = 0x00200000,  // runs in the application context, not in a document's
};

// CMDACTIVE bits.
enum : int16_t {
  KV_CMDACTIVE_COMMAND = 1,
  KV_CMDACTIVE_TRANSPARENT = 2,
  KV_CMDACTIVE_SCRIPT = 4,
  KV_CMDACTIVE_DIALOG = 8,
  KV_CMDACTIVE_DDE = 16,
  KV_CMDACTIVE_LISP = 32,
};

// UNDOCTL bits.
enum : int16_t {
  KV_UNDOCTL_ON = 1,
  KV_UNDOCTL_ONE = 2,
  KV_UNDOCTL_AUTO = 4,
  KV_UNDOCTL_GROUP = 8,
};

typedef void (*KvRxFunctionPtr)();
// What runs one of the host's own commands (see KvHostCommandDef).
typedef int (*KvHostCommandFn)();

// A registered command.
class KvEdCommand : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdCommand);
  const char* globalName() const { return m_global.c_str(); }
  const char* localName() const { return m_local.c_str(); }
  const char* groupName() const { return m_group.c_str(); }
  int32_t commandFlags() const { return m_flags; }
  KvRxFunctionPtr functionAddr() const { return m_function; }
  void* uiContext() const { return m_uiContext; }
  int functionCode() const { return m_code; }
  void* resourceHandle() const { return m_resource; }
  // Where the loaded library that holds the command's function is mapped, as the command was
  // added (null when it lies in none): the commands of a library go when it is unloaded.
  const void* libraryBase() const { return m_library; }
  // The command's own number: no other command, made before or after, has it.
  uint64_t serial() const { return m_serial; }

 private:
  friend class KvEdCommandStack;
  static inline uint64_t s_serials = 0;
  const uint64_t m_serial = ++s_serials;
  std::string m_group, m_global, m_local;
  int32_t m_flags = 0;
  KvRxFunctionPtr m_function = nullptr;
  void* m_uiContext = nullptr;
  int m_code = -1;
  void* m_resource = nullptr;
  const void* m_library = nullptr;
  KvHostCommandFn m_hostFunction = nullptr;  // the host's own commands: what runs them
  uint64_t m_groupSerial = 0;                // its group's (a later group's is greater)
  friend bool kvedAddHostCommand(const char* name, int32_t flags, KvRxFunctionPtr entry, KvHostCommandFn function);
  friend KvEdCommand* kvedFindHostCommand(const char* name);
  friend KvHostCommandFn kvedHostCommandFunction(const KvEdCommand* cmd);
};

// The command the host's editor is telling its reactors of, while it does: the name it passes
// them (its own copy, which stays as it is until the command's end has been told), its length
// and the command's serial. A reactor given that very name knows the command by its serial
// without reading the name; one given another name (a caller's own) reads it. No notice stands
// outside the telling, nor after a command run by a reactor meanwhile.
struct KvEdCommandNotice {
  const char* name = nullptr;
  uint64_t command = 0;
  size_t length = 0;  // of the name
};
extern KvEdCommandNotice g_kvedCommandNotice;
inline const KvEdCommandNotice& kvedCommandNotice() { return g_kvedCommandNotice; }
// The serial of the command the host is telling of when name is the very name it passes; else 0.
inline uint64_t kvedCommandSerialOf(const char* name) {
  return name && name == g_kvedCommandNotice.name ? g_kvedCommandNotice.command : 0;
}

// The host's command stack (system registry entry "KORV_REGISTERED_COMMANDS"): command groups
// with their commands; names compared case-insensitively. Groups added later are searched first.
class KvEdCommandStack : public KvRxObject {
 public:
  KvEdCommandStack();
  ~KvEdCommandStack() override;
  KvEdCommandStack(const KvEdCommandStack&) = delete;
  KvEdCommandStack& operator=(const KvEdCommandStack&) = delete;
  KVRX_DECLARE_MEMBERS(KvEdCommandStack);

  // Adds a command to a group (made when missing). False when a name or the handler is missing,
  // or the group already holds the global name. cmdOut (optional) receives the new command.
  bool addCommand(const char* groupName, const char* globalName, const char* localName,
                  int32_t commandFlags, KvRxFunctionPtr function, void* uiContext = nullptr,
                  int functionCode = -1, void* resourceHandle = nullptr,
                  KvEdCommand** cmdOut = nullptr);
  bool removeCmd(const char* groupName, const char* globalName);
  bool removeGroup(const char* groupName);
  KvEdCommand* lookupGlobalCmd(const char* globalName) const;
  KvEdCommand* lookupLocalCmd(const char* localName) const;
  // Group names, newest first.
  std::vector<std::string> groupNames() const;
  // Removes every command whose function lies in the loaded library with the given base
  // address (the dynamic linker calls it before a module's code goes away); returns how many.
  int removeCommandsInLibrary(const void* libraryBase);

 private:
  // The host's own commands (host_commands.h): added with what runs them, and found by their
  // global name wherever later groups put a command of the same name.
  friend bool kvedAddHostCommand(const char* name, int32_t flags, KvRxFunctionPtr entry, KvHostCommandFn function);
  friend KvEdCommand* kvedFindHostCommand(const char* name);
  friend KvHostCommandFn kvedHostCommandFunction(const KvEdCommand* cmd);
  struct Impl;
  Impl* m_impl;
};
KvEdCommandStack* kvedRegCmds();

// The host's own commands (ERASE, UNDO...) are rows of one table; each answers RTNORM, RTCAN
// (cancelled) or RTERROR (failed). They reach their answers through the input functions.
struct KvHostCommandDef {
  const char* name;
  int32_t flags;
  KvHostCommandFn function;
};
// The group of the host's commands in the command stack.
#define KV_HOST_CMD_GROUP "KORV"

extern "C" {
// Runs commands: typed arguments ended by RTNONE (RTSTR, RTREAL, RTSHORT, RTLONG, RTPOINT,
// RT3DPOINT, RTANG, RTORINT, RTENAME, RTPICKS, RTLB/RTLE, RTT, RTNIL...). The first is a command
// name (prefixes "_" global name, "." host's own command, "'" transparent), the rest are the
// command's answers; when a command ends with answers left, the next text is the next command.
// "" is Enter, "\\" pauses for the user (the next queued answer). RTNORM when every command
// ended normally, RTCAN when one was cancelled, RTERROR for an unknown command or a failure.
int kvedCommand(int rtype, ...);
// The same with the arguments as a result-buffer chain (the caller keeps it).
int kvedCmd(const resbuf* args);
// One command and its answers (a chain as kvedCmd takes): answers the command did not take when
// it ended are dropped, not run as commands, and counted in *unused (when given). The status
// as kvedCmd's.
int kvedCmdOne(const resbuf* args, int* unused);
}

// Script evaluation at the host's top level (the program, a document's pending strings):
// brackets an evaluation with lispWillStart and lispEnded/lispCancelled and CMDACTIVE bit 32.
void kvedLispWillStart(const char* firstLine);
void kvedLispEnded(bool cancelled);
// Between two top-level expressions of the text evaluated there: each is one line of input for
// the undo journal.
void kvedLispNextTopLevelExpression();

// A line of the command line as the user gave it, run now in the current document as a string
// sent to it runs (KvApDocManager::sendStringToExecute): words of commands and their answers,
// and expressions; one step of the undo journal. typed: typed at the keyboard (the terminal),
// else a script's (the lines of a piped standard input), which matters to the object snaps of
// coordinates typed as answers. The strings sent to the document meanwhile run after it. The
// number of commands run; *failed (when given) tells whether an evaluation of the line failed:
// an expression, or a script function run as a command (C:WORD), which fails as its call would.
int kvedRunInputLine(const char* line, bool typed, bool* failed = nullptr);

// Whether the host's QUIT ran: the run ends after its current step (an expression, a script, a
// line of the command loop); strings still queued are not run.
bool kvedQuitRequested();
// The end was called off (its question about unsaved changes was cancelled): the run goes on.
void kvedClearQuitRequest();

// Input functions report here that the user cancelled a prompt, so that the running command
// ends as cancelled (commandCancelled) rather than ended.
extern "C" void kvedNoteInputCancelled();

// Whether prompts are shown: a command typed shows its prompts; one that a script or module
// drives through kvedCommand or kvedCmd shows them when CMDECHO was 1 as it was run (the host's
// commands and the modules' alike, whatever the command then does to CMDECHO).
bool kvedPromptsShown();
