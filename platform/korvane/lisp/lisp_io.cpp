// Printing, files (open, close, reading and writing lines and characters), the keyboard
// buffer, loading script files, and the environments' public handle.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "korvane/db/utf8.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"
#include "korvane/rx/host_output.h"

namespace kvlisp {

namespace {

// ---- files ------------------------------------------------------------------------------------

// Open files, closed when the process ends so that nothing written is lost. A plain list (no
// destructor of its own) stays valid whatever order the process tears down in.
File* g_openFiles = nullptr;

void closeAllFiles() {
  while (g_openFiles) g_openFiles->close();
}

// The stream argument at index: nil or left out is the command line (null); otherwise an open
// file, opened for writing (forWrite) or for reading. A closed file is no stream.
File* streamArg(Val* a, int n, int index, bool forWrite) {
  if (n <= index || a[index].nil()) return nullptr;
  const Val& v = a[index];
  if (v.tag != Tag::File || !static_cast<File*>(v.u.obj)->fp) badArg("streamp", v);
  auto* f = static_cast<File*>(v.u.obj);
  if (forWrite && f->mode == 'r') lispError("bad argument value: file not open for writing: " + printed(v, true));
  if (!forWrite && f->mode != 'r') lispError("bad argument value: file not open for reading: " + printed(v, true));
  return f;
}

// Writes text to a file or, with none, to the command line.
void emit(File* f, const std::string& text) {
  if (!f) {
    kvhostWrite(text.c_str());
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), f->fp) != text.size())
    lispError("file write failed: " + printed(mkstr(f->path), true));
}

// (open name mode): "r" reads, "w" writes anew, "a" appends (either case). nil when the file
// cannot be opened as asked: no name, a folder, a missing file to read, no permission.
Val f_open(Val* a, int) {
  const std::string& path = checkStr(a[0]);
  const std::string& m = checkStr(a[1]);
  char mode = m.size() == 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(m[0]))) : 0;
  if (mode != 'r' && mode != 'w' && mode != 'a') lispError("bad argument value: open mode: " + printed(a[1], true));
  if (path.empty() || path.find('\0') != std::string::npos) return Val();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Val();
  // Binary mode: lines end in "\n" as written, and reading takes "\r\n" apart itself.
  std::FILE* fp = std::fopen(path.c_str(), mode == 'r' ? "rb" : mode == 'w' ? "wb" : "ab");
  if (!fp) return Val();
  return Val(new File(fp, path, mode));
}

Val f_close(Val* a, int) {
  const Val& v = a[0];
  if (v.tag != Tag::File || !static_cast<File*>(v.u.obj)->fp) badArg("streamp", v);
  static_cast<File*>(v.u.obj)->close();
  return Val();
}

// What read-char and read-line take from the keyboard: the rest of the last line typed.
std::string g_keyboard;
bool g_keyboardLine = false;  // g_keyboard holds a line (its end included)

// A line typed at the prompt (Enter: an empty line); a cancel ends the expression.
std::string keyboardLine() {
  std::vector<char> buf(65536);
  int st = g_hooks.readLine ? g_hooks.readLine(buf.data(), buf.size()) : RTCAN;
  if (st == RTCAN) cancelled();
  if (st != RTNORM && st != RTINPUTTRUNCATED && st != RTNONE) return std::string();
  return st == RTNONE ? std::string() : kvToUtf8(buf.data());
}

// The next byte of a file (EOF at its end).
int nextByte(File* f) {
  if (!f->ahead.empty()) {
    auto c = static_cast<unsigned char>(f->ahead.front());
    f->ahead.erase(0, 1);
    return c;
  }
  return std::fgetc(f->fp);
}

// The code point of a UTF-8 character of 1-4 bytes (checked by the caller).
uint32_t codePoint(std::string_view ch) {
  auto b = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return b;
  uint32_t cp = b & (0x7F >> ch.size());
  for (size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
  return cp;
}

// One character of a file as its code point: UTF-8 decoded (a byte that starts no UTF-8 character
// is read as Windows-1252), "\r\n" read as one line end (10). -1 at the end of the file.
int32_t readCodePoint(File* f) {
  int c = nextByte(f);
  if (c == EOF) return -1;
  if (c == '\r') {
    int d = nextByte(f);
    if (d == '\n') return '\n';
    if (d != EOF) f->ahead.insert(f->ahead.begin(), static_cast<char>(d));
    return '\r';
  }
  if (c < 0x80) return c;
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  std::string seq(1, static_cast<char>(c));
  while (seq.size() < len) {
    int d = nextByte(f);
    if (d == EOF) break;
    seq += static_cast<char>(d);
  }
  if (len != 0 && seq.size() == len && kvIsValidUtf8(seq)) return static_cast<int32_t>(codePoint(seq));
  // Only the first byte is taken; the rest is read again as characters of their own.
  f->ahead.insert(0, seq.substr(1));
  std::string one = kvCp1252ToUtf8(seq.substr(0, 1));
  return static_cast<int32_t>(codePoint(one));
}

// (read-line [file]): the next line without its end ("\n" or "\r\n"), every character of it
// however long; nil at the end of the file. Without a file, a line typed at the prompt.
Val f_read_line(Val* a, int n) {
  File* f = streamArg(a, n, 0, false);
  if (!f) {
    if (g_keyboardLine) {
      std::string rest = g_keyboard;
      g_keyboard.clear();
      g_keyboardLine = false;
      if (!rest.empty() && rest.back() == '\n') rest.pop_back();
      return mkstr(std::move(rest));
    }
    return mkstr(keyboardLine());
  }
  std::string line;
  int c;
  bool any = false;
  while ((c = nextByte(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return Val();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return mkstr(kvToUtf8(line));
}

// (read-char [file]): the code of the next character, 10 for a line end; nil at the end of the
// file. Without a file, from the keyboard buffer, which a typed line refills when it is empty.
Val f_read_char(Val* a, int n) {
  File* f = streamArg(a, n, 0, false);
  if (f) {
    int32_t cp = readCodePoint(f);
    return cp < 0 ? Val() : Val::integer(cp);
  }
  if (!g_keyboardLine || g_keyboard.empty()) {
    g_keyboard = keyboardLine() + "\n";
    g_keyboardLine = true;
  }
  // The buffer is UTF-8: take one character.
  size_t len = 1;
  while (len < g_keyboard.size() && (static_cast<unsigned char>(g_keyboard[len]) & 0xC0) == 0x80) ++len;
  std::string ch = g_keyboard.substr(0, len);
  g_keyboard.erase(0, len);
  if (g_keyboard.empty()) g_keyboardLine = false;
  return Val::integer(static_cast<int32_t>(codePoint(ch)));
}

// (write-line text [file]): the text and a line end; answers the text.
Val f_write_line(Val* a, int n) {
  const std::string& text = checkStr(a[0]);
  File* f = streamArg(a, n, 1, true);
  emit(f, text + "\n");
  return a[0];
}

// (write-char code [file]): the character of a code point (UTF-8 in the file); answers the code.
Val f_write_char(Val* a, int n) {
  int32_t code = checkInt(a[0]);
  if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    lispError("bad argument value: write-char code: " + std::to_string(code));
  File* f = streamArg(a, n, 1, true);
  std::string text;
  kvAppendUtf8(text, static_cast<uint32_t>(code));
  emit(f, text);
  return a[0];
}

// (princ) with no argument returns the null symbol, which prints as nothing.
Val quietValue() { return Val::symbol(intern("")); }

Val f_prin1(Val* a, int n) {
  if (n == 0) return quietValue();
  File* f = streamArg(a, n, 1, true);
  emit(f, printed(a[0], true));
  return a[0];
}

Val f_princ(Val* a, int n) {
  if (n == 0) return quietValue();
  File* f = streamArg(a, n, 1, true);
  emit(f, printed(a[0], false));
  return a[0];
}

Val f_print(Val* a, int n) {
  if (n == 0) return quietValue();
  File* f = streamArg(a, n, 1, true);
  std::string text = "\n";
  text += printed(a[0], true);
  text += ' ';
  emit(f, text);
  return a[0];
}

// (findfile name): the full path of a file found the host's way (as given, beside the drawing,
// in the working folder, beside the modules); nil when there is none.
Val f_findfile(Val* a, int) {
  const std::string& name = checkStr(a[0]);
  if (name.empty() || !g_hooks.findFile) return Val();
  std::vector<char> buf(8192);
  if (g_hooks.findFile(name.c_str(), buf.data(), static_cast<int>(buf.size())) != RTNORM) return Val();
  return mkstr(buf.data());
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
    if (g_hooks.findFile) {
      if (g_hooks.findFile(candidates[i].c_str(), buf, sizeof buf) == RTNORM) {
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
    {"PRIN1", f_prin1, 0, 2},           {"PRINC", f_princ, 0, 2},           {"PRINT", f_print, 0, 2},
    {"PROMPT", f_prompt, 1, 1},         {"TERPRI", f_terpri, 0, 0},         {"LOAD", f_load, 1, 2},
    {"OPEN", f_open, 2, 2},             {"CLOSE", f_close, 1, 1},           {"READ-LINE", f_read_line, 0, 1},
    {"READ-CHAR", f_read_char, 0, 1},   {"WRITE-LINE", f_write_line, 1, 2}, {"WRITE-CHAR", f_write_char, 1, 2},
    {"FINDFILE", f_findfile, 1, 1},
};

}  // namespace

File::File(std::FILE* f, std::string p, char m) : Obj(Tag::File), fp(f), path(std::move(p)), mode(m) {
  static const bool registered = std::atexit(closeAllFiles) == 0;
  (void)registered;
  nextOpen = g_openFiles;
  if (g_openFiles) g_openFiles->prevOpen = this;
  g_openFiles = this;
}

File::~File() { close(); }

void File::close() {
  if (!fp) return;
  std::fclose(fp);
  fp = nullptr;
  if (prevOpen) prevOpen->nextOpen = nextOpen;
  else g_openFiles = nextOpen;
  if (nextOpen) nextOpen->prevOpen = prevOpen;
  prevOpen = nextOpen = nullptr;
}

void registerIoBuiltins() { defineBuiltins(kIoBuiltins, std::size(kIoBuiltins)); }

bool loadScriptFile(const std::string& name, Val* last) {
  std::string path, text;
  if (!findScript(name, path) || !readFile(path, text)) {
    kvhostWriteError("LOAD failed: " + printed(mkstr(name), true));
    return false;
  }
  return evalText(text, last);
}

}  // namespace kvlisp

using namespace kvlisp;

namespace {

// Runs an evaluation in this environment (the current document's stays current). The value is
// printed as the top level echoes it; a value nested too deep to print is reported as any error
// of the evaluation is, and the host goes on. Text without an expression (blanks and comments)
// has no value to print.
template <class F>
bool inEnv(Env* e, std::string* printedResult, F&& run) {
  EnvScope scope(e);
  Val last = Val::unbound();
  bool ok = run(&last);
  if (printedResult) printedResult->clear();
  if (!ok || !printedResult || last.tag == Tag::Unbound) return ok;
  try {
    *printedResult = printed(last, true);
    return true;
  } catch (const LispAbort& a) {
    if (!a.handled) kvhostWriteError(a.msg);
  } catch (const std::bad_alloc&) {
    kvhostWriteError("insufficient memory");
  }
  return false;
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
