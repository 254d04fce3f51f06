// The script interpreter's value model and evaluator, shared by the interpreter's units.
//
// Values are 16-byte tagged words: nil, integers, reals, symbols and built-in functions are
// immediate; strings, cons cells, names and functions are reference-counted heap objects. The
// dialect has no destructive list operations, so no cycle can form and counting reclaims all.
// Symbols are interned once for the process; their values live per environment in a vector
// indexed by the symbol's number, so a lookup is one index, and a function's parameters are
// bound by saving and restoring those slots (the dialect scopes dynamically).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/kv/kv_sanitizer.h"
#include "korvane/lisp/kvlisp.h"

namespace kvlisp {

enum class Tag : uint8_t {
  Unbound,  // an environment slot without value (never seen by scripts)
  Nil,
  Int,
  // An integer beyond 32 bits: the value of a 64-bit group (codes 160-169), kept exact. One that
  // fits in 32 bits is always an Int, so scripts of 32-bit integers never meet one unless they
  // read such a group.
  Int64,
  Real,
  Sym,
  Subr,     // built-in function
  // Heap objects from here on.
  Str,
  Cons,
  Ename,
  Pickset,
  USubr,    // function defined by defun or lambda
  ExSubr,   // function defined by a module (kvedDefun)
  File,     // a file opened by open
};

struct Obj {
  int32_t rc = 0;
  Tag tag;
  explicit Obj(Tag t) : tag(t) {}
};

struct Sym;
struct Subr;

void destroyObj(Obj* o);

class Val {
 public:
  Tag tag = Tag::Nil;
  union {
    int32_t i;
    int64_t i64;
    double r;
    Sym* sym;
    const Subr* subr;
    Obj* obj;
  } u{};

  Val() { u.obj = nullptr; }
  Val(const Val& o) : tag(o.tag), u(o.u) {
    if (heap()) ++u.obj->rc;
  }
  Val(Val&& o) noexcept : tag(o.tag), u(o.u) { o.tag = Tag::Nil; }
  explicit Val(Obj* o) : tag(o->tag) {
    u.obj = o;
    ++o->rc;
  }
  ~Val() {
    if (heap() && --u.obj->rc == 0) destroyObj(u.obj);
  }
  Val& operator=(const Val& o) {
    if (o.heap()) ++o.u.obj->rc;
    release();
    tag = o.tag;
    u = o.u;
    return *this;
  }
  Val& operator=(Val&& o) noexcept {
    if (this != &o) {
      release();
      tag = o.tag;
      u = o.u;
      o.tag = Tag::Nil;
    }
    return *this;
  }

  bool heap() const { return tag >= Tag::Str; }
  bool nil() const { return tag == Tag::Nil; }
  bool isInt() const { return tag == Tag::Int; }
  bool isReal() const { return tag == Tag::Real; }
  bool isInteger() const { return tag == Tag::Int || tag == Tag::Int64; }
  bool isNum() const { return tag == Tag::Int || tag == Tag::Real || tag == Tag::Int64; }
  bool isCons() const { return tag == Tag::Cons; }
  bool isList() const { return tag == Tag::Cons || tag == Tag::Nil; }
  bool isStr() const { return tag == Tag::Str; }
  bool isSym() const { return tag == Tag::Sym; }
  double num() const { return tag == Tag::Int ? u.i : tag == Tag::Real ? u.r : static_cast<double>(u.i64); }
  // An integer's value (Int or Int64).
  int64_t wide() const { return tag == Tag::Int ? u.i : u.i64; }

  static Val integer(int32_t v) { Val x; x.tag = Tag::Int; x.u.i = v; return x; }
  // An integer of 64 bits: an Int when it fits in 32.
  static Val integer64(int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) return integer(static_cast<int32_t>(v));
    Val x; x.tag = Tag::Int64; x.u.i64 = v; return x;
  }
  static Val real(double v) { Val x; x.tag = Tag::Real; x.u.r = v; return x; }
  static Val symbol(Sym* s) { Val x; x.tag = Tag::Sym; x.u.sym = s; return x; }
  static Val builtin(const Subr* s) { Val x; x.tag = Tag::Subr; x.u.subr = s; return x; }
  static Val unbound() { Val x; x.tag = Tag::Unbound; return x; }

 private:
  void release() {
    if (heap() && --u.obj->rc == 0) destroyObj(u.obj);
  }
};

// The interpreter's small objects (strings, cells, names) come from its own pools: lists are
// made and dropped constantly, so taking and giving back is inline.
#if KV_ADDRESS_SANITIZER()
// The sanitizer sees every object on its own.
template <size_t Size>
struct Pool {
  static void* take() { return ::operator new(Size); }
  static void give(void* p) { ::operator delete(p); }
};
#else
// Objects of one size come from a free list refilled in blocks that live as long as the
// process: taking and giving back is a pointer swap.
template <size_t Size>
class Pool {
 public:
  static void* take() {
    if (!free_) [[unlikely]]
      refill();
    Slot* s = free_;
    free_ = s->next;
    return s;
  }
  static void give(void* p) {
    auto* s = static_cast<Slot*>(p);
    s->next = free_;
    free_ = s;
  }

 private:
  union Slot {
    Slot* next;
    alignas(std::max_align_t) unsigned char bytes[Size];
  };
  [[gnu::noinline]] static void refill() {
    constexpr size_t kBlock = 4096;
    auto* block = static_cast<Slot*>(::operator new(sizeof(Slot) * kBlock));
    for (size_t i = 0; i < kBlock; ++i) block[i].next = i + 1 < kBlock ? &block[i + 1] : nullptr;
    free_ = block;
  }
  static inline Slot* free_ = nullptr;
};
#endif

struct Str : Obj {
  std::string s;
  explicit Str(std::string v) : Obj(Tag::Str), s(std::move(v)) {}
  static void* operator new(size_t);
  static void operator delete(void* p);
};

struct Cons : Obj {
  Val car, cdr;
  Cons(Val a, Val d) : Obj(Tag::Cons), car(std::move(a)), cdr(std::move(d)) {}
  static void* operator new(size_t);
  static void operator delete(void* p);
};

struct Name : Obj {
  int64_t n[2];
  Name(Tag t, const int64_t* v) : Obj(t), n{v[0], v[1]} {}
  static void* operator new(size_t);
  static void operator delete(void* p);
};

// Strings and cells are of one size and share their pool.
using CellPool = Pool<std::max(sizeof(Cons), sizeof(Str))>;
using NamePool = Pool<sizeof(Name)>;
inline void* Cons::operator new(size_t) { return CellPool::take(); }
inline void Cons::operator delete(void* p) { CellPool::give(p); }
inline void* Str::operator new(size_t) { return CellPool::take(); }
inline void Str::operator delete(void* p) { CellPool::give(p); }
inline void* Name::operator new(size_t) { return NamePool::take(); }
inline void Name::operator delete(void* p) { NamePool::give(p); }

struct USubr : Obj {
  std::vector<Sym*> params;
  std::vector<Sym*> locals;
  Val body;  // list of forms
  Sym* name = nullptr;
  USubr() : Obj(Tag::USubr) {}
};

struct ExSubr : Obj {
  Sym* name;
  int code;
  void* module;
  int (*handler)() = nullptr;
  bool unloaded = false;  // its module went away: calls fail
  ExSubr(Sym* n, int c, void* m) : Obj(Tag::ExSubr), name(n), code(c), module(m) {}
};

// A file descriptor of open. The file is closed by close, when the last reference to it goes,
// or when the process ends (see lisp_io.cpp); a closed descriptor stays a value but is no
// stream any more.
struct File : Obj {
  std::FILE* fp;  // null once closed
  std::string path;
  char mode;      // 'r', 'w' or 'a'
  std::string ahead;  // bytes read but not yet taken
  File* prevOpen = nullptr;  // the list of open files, closed at process end
  File* nextOpen = nullptr;
  File(std::FILE* f, std::string p, char m);
  ~File();
  void close();
};

// Special forms: evaluated by the evaluator itself, arguments unevaluated.
enum class Special : uint8_t {
  None, Quote, Setq, Defun, Lambda, If, Cond, Progn, While, Repeat, Foreach, And, Or, Function
};

struct Sym {
  std::string name;  // upper case
  uint32_t id;
  Special special = Special::None;
  const Subr* builtin = nullptr;
};

// A built-in function receives its evaluated arguments.
using SubrFn = Val (*)(Val* args, int n);
struct Subr {
  const char* name;
  SubrFn fn;
  int16_t minArgs;
  int16_t maxArgs;  // -1: any number
};

// Registers a table of built-ins (called once per unit at start-up, see registerAll).
void defineBuiltins(const Subr* table, size_t count);
// A table of built-ins from outside the language (the editor's script functions): defined after
// the language's own, now when they are defined already. The table stays the caller's.
void addBuiltinTable(const Subr* table, size_t count);

// The host's hooks (see KvLispHostHooks).
extern KvLispHostHooks g_hooks;

Sym* intern(std::string_view name);  // case-insensitive
extern Sym* S_T;
extern Sym* S_LAMBDA;
extern Sym* S_ERROR;  // *error*

struct HelpEntry {
  std::string file, topic;
  int cmd = 0;
};

// One document's script environment: global values, defuns and module functions.
struct Env {
  std::vector<Val> vals;
  std::unordered_map<std::string, HelpEntry> help;
  // Module functions by (module, code), for kvedRegFunc and kvedUndef.
  std::map<std::pair<void*, int>, Sym*> natives;
  KvLispEnv handle{this};  // the public face of this environment
  int busy = 0;            // evaluations running in it (see EnvScope)
  bool doomed = false;     // destroyed while busy: goes when the last evaluation ends
};
// The current document's environment, where new evaluations and modules' definitions go
// (never null: a default environment is made on first use).
Env* currentEnv();
void setCurrentEnv(Env* e);  // null: the default one
Env* newEnv();
void deleteEnv(Env* e);
std::vector<Env*> allEnvs();

// The environment the running evaluation works in. It stays the same for the whole
// evaluation, even when a command switches or closes documents meanwhile.
extern Env* g_env;
class EnvScope {
 public:
  explicit EnvScope(Env* e);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  Env* env_;
  Env* previous_;
};

inline Val& slotIn(Env* e, Sym* s) {
  if (s->id >= e->vals.size()) e->vals.resize(s->id + 64, Val::unbound());
  return e->vals[s->id];
}
inline Val& slot(Sym* s) { return slotIn(g_env ? g_env : currentEnv(), s); }
// The symbol's value as scripts see it: its binding, else its built-in, else nil.
inline Val symValue(Sym* s) {
  const Val& v = slot(s);
  if (v.tag != Tag::Unbound) return v;
  if (s->builtin) return Val::builtin(s->builtin);
  return Val();
}
void setSym(Sym* s, Val v);

// Errors abort the expression. lispError runs the user's *error* handler (in the dynamic context
// of the failure, as scripts expect) and then unwinds to the outermost evaluation.
struct LispAbort {
  std::string msg;
  bool handled;
};
[[noreturn]] void lispError(const std::string& msg);
// While it lives, errors only unwind: no *error* handler runs (conversions for native callers,
// which answer a status instead).
struct QuietErrors {
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};
[[noreturn]] void badArg(const char* pred, const Val& v);
[[noreturn]] void cancelled();

// Inline: lists are made a cell at a time, and a call per cell showed in every list built.
inline Val cons(Val a, Val d) { return Val(new Cons(std::move(a), std::move(d))); }
Val mkstr(std::string s);
Val mkname(Tag t, const int64_t* n);
inline Val mkbool(bool b) { return b ? Val::symbol(S_T) : Val(); }  // T or nil
inline const std::string& str(const Val& v) { return static_cast<Str*>(v.u.obj)->s; }
inline Cons* cell(const Val& v) { return static_cast<Cons*>(v.u.obj); }
inline const Val& car(const Val& v) { return v.isCons() ? cell(v)->car : v; }  // nil for nil
inline Val cdrOf(const Val& v) { return v.isCons() ? cell(v)->cdr : Val(); }
inline Name* name(const Val& v) { return static_cast<Name*>(v.u.obj); }

// Builds a list front to back.
class ListBuilder {
 public:
  // The cell is made where it goes: no value passes through a call on the way.
  void add(Val v) {
    auto* k = new Cons(std::move(v), Val());
    Val c(k);
    if (tail_) tail_->cdr = std::move(c);
    else head_ = std::move(c);
    tail_ = k;
  }
  void setTail(Val v);  // a dotted end
  Val take() { tail_ = nullptr; return std::move(head_); }
 private:
  Val head_;
  Cons* tail_ = nullptr;
};

// A call or special form (a non-empty list) evaluated.
Val evalCall(const Cons* c);
// Inline: most expressions evaluated are symbols and constants.
inline Val eval(const Val& x) {
  if (x.tag == Tag::Cons) return evalCall(cell(x));
  if (x.tag == Tag::Sym) return symValue(x.u.sym);
  return x;
}
Val progn(const Val& forms);
// Calls a function value (built-in, defun/lambda function, module function, a lambda list or a
// symbol naming one of these) with evaluated arguments.
Val callFunction(const Val& fn, Val* args, int n);

// Nesting guard for the recursive parts (evaluation, reading, printing, conversions): fails
// with "stack overflow" when the native stack left runs short.
struct DepthGuard {
  // Inline: every evaluation step passes here; only a frame outside the known range (another
  // thread's stack, or too deep) takes the call.
  DepthGuard() {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < lowOk || here >= highOk) [[unlikely]]
      check(here);
    ++depth;
  }
  ~DepthGuard() { --depth; }
  static int depth;
  // The frames that pass without a look at the thread's stack: the current floor up to the top
  // of the stack evaluation ran on last.
  static inline uintptr_t lowOk = 0, highOk = 0;

 private:
  static void check(uintptr_t here);
};

// Reading and printing.
struct Reader {
  explicit Reader(std::string_view text) : s(text) {}
  // false at the end of the text; throws through lispError on malformed input.
  bool next(Val& out);
  std::string_view s;
  size_t pos = 0;
};
std::string printed(const Val& v, bool escape);  // prin1 form (escape) or princ form
std::string formatReal(double r);
int32_t checkInt(const Val& v);  // a 32-bit integer
int64_t checkInteger(const Val& v);  // an integer of either width
double checkNum(const Val& v);
const std::string& checkStr(const Val& v);
Sym* checkSym(const Val& v);
inline size_t listLength(const Val& v) {
  size_t n = 0;
  for (const Val* p = &v; p->isCons(); p = &cell(*p)->cdr) ++n;
  return n;
}
bool equalVals(const Val& a, const Val& b, double fuzz);
inline bool isTrue(const Val& v) { return !v.nil(); }  // non-nil

// Result buffers.
// A new element of the code at the tail of the chain being built; std::bad_alloc when memory
// runs out.
resbuf* appendRb(KvRbAppender& out, int code);
// A script value as a native function receives it (appended to the chain being built).
void valToRb(const Val& v, KvRbAppender& out);
// A pair (code . value) or (code x y z) as one group-coded element when the value suits the
// code; false (nothing appended) otherwise.
bool groupToRb(const Val& pair, KvRbAppender& out);
// The same into rb, copying nothing: a text points into the value, valid while it lives.
bool groupToRbView(const Val& pair, resbuf& rb);
// Entity lists show a binary chunk (codes 310-319, 1004) as its bytes' hex digits: the code's
// test, the bytes of such a pair (two digits a byte, either case; false when it is no binary
// group or its digits are no bytes), and the pair as one binary element (false, nothing
// appended, when it is not such a pair).
bool isBinaryGroupCode(int code);
bool binaryGroupBytes(const Val& pair, std::string& bytes);
bool binaryGroupToRb(const Val& pair, KvRbAppender& out);
// The extended-data group (-3 ("APP" groups...) ...) of an entity list as -3, then 1001 "APP"
// and the groups of each application; false (nothing appended) for anything else. strict: a
// group that is no group-coded pair is the script's error (else it is converted as a value),
// and a binary group is read from its hex digits as entity lists show it.
bool xdataToRb(const Val& group, KvRbAppender& out, bool strict);
// A result chain as a value (see kvedRetList for the rule); unless asList, a lone element
// stays an atom.
Val rbChainToVal(const resbuf* rb, bool asList);
Val rbToVal(const resbuf* rb);  // one element (a list begin: the list it opens)
// A value as a new chain, converted as arguments are (the caller releases it).
resbuf* valToResultChain(const Val& v);

// Native-call frames (the script interface's view of the call in progress).
struct NativeFrame {
  KvRbChain args;
  int code = -1;
  Val result;
  NativeFrame* outer = nullptr;
};
extern NativeFrame* g_frame;
// How a module function without a direct handler is run (see kvedSetInvokeHandler).
extern int (*g_invokeHook)(void* module, int funcCode);
Val callNative(ExSubr* f, Val* args, int n);

// Top-level evaluation of a text: each form in turn; an error is printed (or handed to
// *error*) and stops the text. Returns true when all forms ran; *last gets the last value.
bool evalText(std::string_view text, Val* last);

void registerAll();  // all built-in tables, once

}  // namespace kvlisp
