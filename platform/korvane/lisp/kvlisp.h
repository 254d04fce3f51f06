// The host's script interpreter: one environment per document (global variables, functions
// defined by scripts and by modules). The document manager creates an environment with each
// document, makes it current when the document becomes current and destroys it with the
// document. Without any current environment a default one serves (a host without documents).
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

namespace kvlisp {
struct Env;
}

// Script-handler statuses (what a module's native handler returns).
enum : int {
  RSRSLT = 1,  // result set
  RSERR = 3,   // error: the call fails
};

// The user's break: raised when the user asks the host to stop what it does (Ctrl-C, Escape while
// the host works), at any time and from a signal handler too; taken by what stops for it. The
// interpreter reads it at each function call and loop step and, once raised, takes it and
// unwinds with "function cancelled"; native loops take it through the host (kvedUsrBrk). One
// flag, read as it stands: the evaluator's check is a single load.
namespace kvlisp {
extern volatile std::sig_atomic_t g_userBreak;
}
inline void kvlispRaiseBreak() { kvlisp::g_userBreak = 1; }
// True once for each raise.
inline bool kvlispTakeBreak() {
  if (!kvlisp::g_userBreak) return false;
  kvlisp::g_userBreak = 0;
  return true;
}

// What the interpreter needs of the host around it. The interpreter includes nothing of the
// editor: the editor installs these when the host library loads. Unset hooks leave the
// interpreter on its own: a file is taken as named, the keyboard answers cancel, and top-level
// expressions are not told apart.
struct KvLispHostHooks {
  // Looks a file up the host's way (findfile, load): RTNORM with the full path in result (at most
  // resultLength bytes with the terminator), RTERROR when it is not found.
  int (*findFile)(const char* fileName, char* result, int resultLength) = nullptr;
  // A line typed at the prompt (read-line, read-char without a file), blanks included: RTNORM,
  // RTINPUTTRUNCATED when cut to bufLen bytes, RTNONE for an empty line, RTCAN when cancelled.
  int (*readLine)(char* result, size_t bufLen) = nullptr;
  // Between two top-level expressions of one text (an -e text, a script file given to the host):
  // the host ends one line of input and begins the next, so that each expression is one step of
  // its undo, as if each had been typed on a line of its own.
  void (*nextTopLevelExpression)() = nullptr;
};
void kvlispSetHostHooks(const KvLispHostHooks& hooks);

class KvLispEnv {
 public:
  static KvLispEnv* create();
  // Destroys an environment (null accepted); when it was current, none is current afterwards.
  static void destroy(KvLispEnv* env);
  // The environment scripts and modules work in (never null).
  static KvLispEnv* current();
  // Makes an environment current; null returns to the default one.
  static void setCurrent(KvLispEnv* env);

  // Evaluates every expression of the text in this environment. An error is reported as the
  // host reports it ("; error: ..." on the command line, or the script's *error* function) and
  // ends the text. True when every expression ran; printedResult (optional) receives the last
  // value as prin1 prints it ("" for no expression or a quiet (princ)).
  bool evaluate(const char* text, std::string* printedResult = nullptr);
  // Loads a script file (evaluates its expressions in order); false when it is missing (reported
  // as LOAD failed) or an expression fails.
  bool load(const char* path, std::string* printedResult = nullptr);

  KvLispEnv(const KvLispEnv&) = delete;
  KvLispEnv& operator=(const KvLispEnv&) = delete;

 private:
  explicit KvLispEnv(kvlisp::Env* env) : m_env(env) {}
  ~KvLispEnv() = default;
  friend struct kvlisp::Env;
  kvlisp::Env* m_env;
};

// Script text as the reader divides it, for those who must know where an expression ends before
// it is read (the command line, which waits for more lines or splits a line into its commands
// and expressions): strings with their escapes, line comments (";" to the end of the line) and
// block comments (";|" to "|;") are stepped over as the reader steps over them, and the
// parentheses outside them counted. The scan stops after the parenthesis that closes the first
// one opened (toFirstClose), else at the end of the text.
struct KvLispTextScan {
  size_t end = 0;     // where the scan stopped
  int depth = 0;      // parentheses open there
  bool open = false;  // the text ends inside an expression, a string or a block comment
};
KvLispTextScan kvlispScanText(std::string_view text, bool toFirstClose);
