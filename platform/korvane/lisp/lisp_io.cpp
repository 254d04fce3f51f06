// Printing, loading script files, and the environments' public handle.
#include <fstream>
#include <sstream>

#include "korvane/ed/host_output.h"
#include "korvane/ed/kved_editor.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"

// The document manager's file lookup; weak, so that the interpreter also works in a host built
// without it (then a path is taken as given).
extern "C" int kvedFindFile(const char* fileName, char* result, int resultLength) __attribute__((weak));

namespace kvlisp {

namespace {

// The optional stream argument: files are not offered, so only nil is accepted.
void checkStream(Val* a, int n, int index) {
  if (n > index && !a[index].nil()) badArg("streamp", a[index]);
}

// (princ) with no argument returns the null symbol, which prints as nothing.
Val quietValue() { return Val::symbol(intern("")); }

Val f_prin1(Val* a, int n) {
  if (n == 0) return quietValue();
  checkStream(a, n, 1);
  kvhostWrite(printed(a[0], true).c_str());
  return a[0];
}

Val f_princ(Val* a, int n) {
  if (n == 0) return quietValue();
  checkStream(a, n, 1);
  kvhostWrite(printed(a[0], false).c_str());
  return a[0];
}

Val f_print(Val* a, int n) {
  if (n == 0) return quietValue();
  checkStream(a, n, 1);
  std::string text = "\n";
  text += printed(a[0], true);
  text += ' ';
  kvhostWrite(text.c_str());
  return a[0];
}

Val f_prompt(Val* a, int) {
  kvhostWrite(checkStr(a[0]).c_str());
  return Val();
}

Val f_terpri(Val*, int) {
  kvhostWrite("\n");
  return Val();
}

// A script file: as given, with ".lsp" added when it has no extension, looked up the host's way.
bool findScript(const std::string& name, std::string& path) {
  std::string candidates[2] = {name, name + ".lsp"};
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  for (int i = 0; i < (hasExt ? 1 : 2); ++i) {
    char buf[4096];
    if (kvedFindFile) {
      if (kvedFindFile(candidates[i].c_str(), buf, sizeof buf) == RTNORM) {
        path = buf;
        return true;
      }
    } else if (std::ifstream(candidates[i]).good()) {
      path = candidates[i];
      return true;
    }
  }
  return false;
}

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
  return true;
}

Val f_load(Val* a, int n) {
  const std::string& name = checkStr(a[0]);
  std::string path, text;
  if (!findScript(name, path) || !readFile(path, text)) {
    if (n > 1) return a[1];
    lispError("LOAD failed: " + printed(a[0], true));
  }
  Reader r(text);
  Val form, last;
  while (r.next(form)) last = eval(form);
  return last;
}

const Subr kIoBuiltins[] = {
    {"PRIN1", f_prin1, 0, 2}, {"PRINC", f_princ, 0, 2},   {"PRINT", f_print, 0, 2},
    {"PROMPT", f_prompt, 1, 1}, {"TERPRI", f_terpri, 0, 0}, {"LOAD", f_load, 1, 2},
};

}  // namespace

void registerIoBuiltins() { defineBuiltins(kIoBuiltins, std::size(kIoBuiltins)); }

bool loadScriptFile(const std::string& name, Val* last) {
  std::string path, text;
  if (!findScript(name, path) || !readFile(path, text)) {
    kvhostWrite(("; error: LOAD failed: " + printed(mkstr(name), true) + "\n").c_str());
    return false;
  }
  return evalText(text, last);
}

}  // namespace kvlisp

using namespace kvlisp;

namespace {

// Runs an evaluation in this environment (the current document's stays current).
template <class F>
bool inEnv(Env* e, std::string* printedResult, F&& run) {
  EnvScope scope(e);
  Val last;
  bool ok = run(&last);
  if (printedResult) *printedResult = ok ? printed(last, true) : std::string();
  return ok;
}

}  // namespace

KvLispEnv* KvLispEnv::create() { return &newEnv()->handle; }

void KvLispEnv::destroy(KvLispEnv* env) {
  if (env) deleteEnv(env->m_env);
}

KvLispEnv* KvLispEnv::current() { return &currentEnv()->handle; }

void KvLispEnv::setCurrent(KvLispEnv* env) { setCurrentEnv(env ? env->m_env : nullptr); }

bool KvLispEnv::evaluate(const char* text, std::string* printedResult) {
  return inEnv(m_env, printedResult, [&](Val* last) { return evalText(text ? text : "", last); });
}

bool KvLispEnv::load(const char* path, std::string* printedResult) {
  return inEnv(m_env, printedResult, [&](Val* last) { return loadScriptFile(path ? path : "", last); });
}
