// The host's script interpreter: one environment per document (global variables, functions
// defined by scripts and by modules). The document manager creates an environment with each
// document, makes it current when the document becomes current and destroys it with the
// document. Without any current environment a default one serves (a host without documents).
#pragma once

#include <string>

namespace kvlisp {
struct Env;
}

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
