// The evaluator: memory of values, symbols, environments, special forms, function calls, errors
// and top-level evaluation.
#include "korvane/lisp/lisp_core.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"

namespace kvlisp {

// ---- memory ----------------------------------------------------------------------------------

namespace {
// Freeing runs from a work list, so that dropping a long or deeply nested list never recurses
// without bound. A list's spine is followed in place and its atoms freed on the way; a list
// nested a few levels deep (an entity list's pairs and points) is freed on the spot, and only
// what lies deeper, or a function, waits in the work list.
constexpr int kFreeNesting = 4;
std::vector<Obj*> g_pendingFree;
bool g_draining = false;

// Takes a value's reference without freeing anything: the object when that was the last one.
Obj* dropRef(Val& v) {
  if (!v.heap()) return nullptr;
  Obj* o = v.u.obj;
  v.tag = Tag::Nil;
  return --o->rc == 0 ? o : nullptr;
}

bool isLeaf(const Obj* o) { return o->tag == Tag::Str || o->tag == Tag::Ename || o->tag == Tag::Pickset; }

void freeOne(Obj* o) {
  switch (o->tag) {
    case Tag::Str: delete static_cast<Str*>(o); break;
    case Tag::Cons: delete static_cast<Cons*>(o); break;
    case Tag::Ename:
    case Tag::Pickset: delete static_cast<Name*>(o); break;
    case Tag::USubr: delete static_cast<USubr*>(o); break;
    case Tag::ExSubr: delete static_cast<ExSubr*>(o); break;
    case Tag::File: delete static_cast<File*>(o); break;
    default: break;
  }
}

// Frees an object whose last reference went; a list along its spine.
void freeChain(Obj* o, int nesting = 0) {
  while (o && o->tag == Tag::Cons) {
    auto* c = static_cast<Cons*>(o);
    if (Obj* head = dropRef(c->car)) {
      if (isLeaf(head)) freeOne(head);
      else if (head->tag == Tag::Cons && nesting < kFreeNesting) freeChain(head, nesting + 1);
      else g_pendingFree.push_back(head);
    }
    o = dropRef(c->cdr);
    delete c;
  }
  if (o) freeOne(o);
}
}  // namespace

void destroyObj(Obj* o) {
  if (g_draining) {
    g_pendingFree.push_back(o);
    return;
  }
  g_draining = true;
  freeChain(o);
  while (!g_pendingFree.empty()) {
    Obj* x = g_pendingFree.back();
    g_pendingFree.pop_back();
    freeChain(x);
  }
  g_draining = false;
}

Val mkstr(std::string s) { return Val(new Str(std::move(s))); }
Val mkname(Tag t, const int64_t* n) { return Val(new Name(t, n)); }

void ListBuilder::setTail(Val v) {
  if (tail_) tail_->cdr = std::move(v);
  else head_ = std::move(v);
}

// ---- symbols and environments ----------------------------------------------------------------

namespace {
struct SymTable {
  std::unordered_map<std::string, std::unique_ptr<Sym>> byName;
  std::vector<Sym*> byId;
};
SymTable& symtab() {
  static SymTable t;
  return t;
}
}  // namespace

Sym* intern(std::string_view name) {
  std::string up = kvhostNameUpper(name);
  SymTable& t = symtab();
  auto it = t.byName.find(up);
  if (it != t.byName.end()) return it->second.get();
  auto s = std::make_unique<Sym>();
  s->name = up;
  s->id = static_cast<uint32_t>(t.byId.size());
  Sym* raw = s.get();
  t.byId.push_back(raw);
  t.byName.emplace(up, std::move(s));
  return raw;
}

Sym* S_T;
Sym* S_LAMBDA;
Sym* S_ERROR;
Env* g_env = nullptr;

namespace {
std::unique_ptr<Env> g_defaultEnv;
Env* g_current = nullptr;
std::vector<Env*> g_envs;

void initEnv(Env* e) {
  EnvScope scope(e);
  setSym(S_T, Val::symbol(S_T));
  setSym(intern("PI"), Val::real(3.14159265358979323846));
  setSym(intern("PAUSE"), mkstr("\\"));
}

void freeEnv(Env* e) {
  std::erase(g_envs, e);
  if (e == g_defaultEnv.get()) g_defaultEnv.reset();
  else delete e;
}
}  // namespace

Env* currentEnv() {
  if (g_current) return g_current;
  if (!g_defaultEnv) {
    registerAll();
    g_defaultEnv = std::make_unique<Env>();
    g_envs.push_back(g_defaultEnv.get());
    initEnv(g_defaultEnv.get());
  }
  return g_defaultEnv.get();
}

void setCurrentEnv(Env* e) { g_current = e; }

Env* newEnv() {
  registerAll();
  Env* e = new Env();
  g_envs.push_back(e);
  initEnv(e);
  return e;
}

std::vector<Env*> allEnvs() { return g_envs; }

void deleteEnv(Env* e) {
  if (!e) return;
  if (g_current == e) g_current = nullptr;
  if (e->busy > 0) e->doomed = true;
  else freeEnv(e);
}

EnvScope::EnvScope(Env* e) : env_(e), previous_(g_env) {
  ++env_->busy;
  g_env = env_;
}

EnvScope::~EnvScope() {
  g_env = previous_;
  if (--env_->busy == 0 && env_->doomed) freeEnv(env_);
}

void setSym(Sym* s, Val v) { slot(s) = std::move(v); }

void defineBuiltins(const Subr* table, size_t count) {
  for (size_t i = 0; i < count; ++i) intern(table[i].name)->builtin = &table[i];
}

// ---- errors ----------------------------------------------------------------------------------

int DepthGuard::depth = 0;
namespace {
// Recursion is bounded by the native stack actually left, so that scripts nest as deep as the
// thread allows and never overflow it: a margin stays free for error handling and for native
// functions called from scripts.
constexpr uintptr_t kStackMargin = 256 * 1024;
constexpr uintptr_t kHandlerAllowance = 128 * 1024;  // what *error* may use of the margin
int g_inErrorHandler = 0;

// The lowest address evaluation may reach on the calling thread (scripts run on the host's
// user-interface thread; another thread gets its own floor when it evaluates). The stack of the
// thread that evaluated last is kept, so that the guard of every step compares an address with
// it and asks the thread's stack only when evaluation runs on another one.
uintptr_t g_stackLow = 0, g_stackHigh = 0;

// The frames DepthGuard passes without a call: above the floor of the stack known, less what an
// error handler may use while one runs.
void updateFastRange() {
  DepthGuard::lowOk = g_stackHigh ? g_stackLow + kStackMargin - (g_inErrorHandler ? kHandlerAllowance : 0) : 0;
  DepthGuard::highOk = g_stackHigh;
}

void enterHandler() {
  ++g_inErrorHandler;
  updateFastRange();
}
void leaveHandler() {
  --g_inErrorHandler;
  updateFastRange();
}

[[gnu::noinline]] uintptr_t findStackFloor(uintptr_t here) {
  uintptr_t low = 0, high = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      low = reinterpret_cast<uintptr_t>(addr);
      high = low + size;
    }
    pthread_attr_destroy(&attr);
  }
  g_stackLow = low;
  g_stackHigh = high;
  if (here < low || here >= high) g_stackHigh = 0;  // unknown: ask again next time
  updateFastRange();
  return low + kStackMargin;
}

inline uintptr_t stackFloor(uintptr_t here) {
  if (here >= g_stackLow && here < g_stackHigh) [[likely]]
    return g_stackLow + kStackMargin;
  return findStackFloor(here);
}
}  // namespace

void DepthGuard::check(uintptr_t here) {
  uintptr_t floor = stackFloor(here) - (g_inErrorHandler ? kHandlerAllowance : 0);
  if (here < floor) lispError("stack overflow");
}

QuietErrors::QuietErrors() { enterHandler(); }
QuietErrors::~QuietErrors() { leaveHandler(); }

[[noreturn]] void lispError(const std::string& msg) {
  if (g_inErrorHandler == 0) {
    Val handler = symValue(S_ERROR);
    if (!handler.nil()) {
      enterHandler();  // the handler may use part of the stack margin
      try {
        Val arg = mkstr(msg);
        callFunction(handler, &arg, 1);
      } catch (const LispAbort& inner) {
        if (!inner.handled) kvhostWriteError(inner.msg);
      } catch (const std::bad_alloc&) {
        kvhostWriteError("insufficient memory");
      }
      leaveHandler();
      throw LispAbort{msg, true};
    }
  }
  throw LispAbort{msg, false};
}

[[noreturn]] void badArg(const char* pred, const Val& v) {
  lispError(std::string("bad argument type: ") + pred + ": " + printed(v, true));
}

[[noreturn]] void cancelled() { lispError("function cancelled"); }

int32_t checkInt(const Val& v) {
  if (!v.isInt()) badArg("fixnump", v);
  return v.u.i;
}
int64_t checkInteger(const Val& v) {
  if (!v.isInteger()) badArg("fixnump", v);
  return v.wide();
}
double checkNum(const Val& v) {
  if (!v.isNum()) badArg("numberp", v);
  return v.num();
}
const std::string& checkStr(const Val& v) {
  if (!v.isStr()) badArg("stringp", v);
  return str(v);
}
Sym* checkSym(const Val& v) {
  if (!v.isSym()) badArg("symbolp", v);
  return v.u.sym;
}


// ---- evaluation ------------------------------------------------------------------------------

namespace {

// Value space of one call (its arguments, or the values its bindings hide): inline for the
// usual few. Each value is made in its place from what makes it (an argument straight from
// its evaluation), and only the values made are destroyed.
class ValBuf {
 public:
  explicit ValBuf(size_t n)
      : data_(n <= kInline ? reinterpret_cast<Val*>(inl_) : static_cast<Val*>(::operator new(n * sizeof(Val)))) {}
  ~ValBuf() {
    for (size_t i = 0; i < made_; ++i) data_[i].~Val();
    if (data_ != reinterpret_cast<Val*>(inl_)) ::operator delete(data_);
  }
  ValBuf(const ValBuf&) = delete;
  ValBuf& operator=(const ValBuf&) = delete;
  // The next value, made by maker() where it goes (at most the n asked for).
  template <class Maker>
  void make(Maker&& maker) {
    new (&data_[made_]) Val(maker());
    ++made_;
  }
  Val* data() { return data_; }

 private:
  static constexpr size_t kInline = 6;
  alignas(Val) unsigned char inl_[kInline * sizeof(Val)];
  Val* data_;
  size_t made_ = 0;
};

// Binds the parameters and locals of a function call and restores the outer values when the
// call ends, normally or by an error.
class Binding {
 public:
  Binding(const std::vector<Sym*>& params, const std::vector<Sym*>& locals, Val* args)
      : params_(params), locals_(locals), env_(g_env ? g_env : currentEnv()), saved_(params.size() + locals.size()) {
    size_t k = 0;
    for (size_t i = 0; i < params.size(); ++i, ++k) {
      Val& s = slotIn(env_, params[i]);
      saved_.make([&] { return std::move(s); });
      s = std::move(args[i]);
      bound_ = k + 1;
    }
    for (size_t i = 0; i < locals.size(); ++i, ++k) {
      Val& s = slotIn(env_, locals[i]);
      saved_.make([&] { return std::move(s); });
      s = Val();
      bound_ = k + 1;
    }
  }
  ~Binding() {
    Val* saved = saved_.data();
    for (size_t k = bound_; k-- > 0;) {
      Sym* s = k < params_.size() ? params_[k] : locals_[k - params_.size()];
      slotIn(env_, s) = std::move(saved[k]);
    }
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  const std::vector<Sym*>& params_;
  const std::vector<Sym*>& locals_;
  Env* env_;
  ValBuf saved_;
  size_t bound_ = 0;
};

// (params / locals) . body  ->  a function object.
Val makeFunction(const Val& def, Sym* name) {
  if (!def.isCons()) lispError("too few arguments");
  auto* f = new USubr();
  Val fv(f);
  f->name = name;
  const Val& plist = cell(def)->car;
  if (!plist.isList()) badArg("listp", plist);
  bool local = false;
  for (const Val* p = &plist; p->isCons(); p = &cell(*p)->cdr) {
    const Val& e = cell(*p)->car;
    Sym* s = checkSym(e);
    if (s->name == "/") {
      local = true;
      continue;
    }
    (local ? f->locals : f->params).push_back(s);
  }
  f->body = cell(def)->cdr;
  return fv;
}

Val callUSubr(USubr* f, Val* args, int n) {
  if (static_cast<size_t>(n) < f->params.size()) lispError("too few arguments");
  if (static_cast<size_t>(n) > f->params.size()) lispError("too many arguments");
  Val keep(static_cast<Obj*>(f));  // the function may redefine itself while it runs
  Binding b(f->params, f->locals, args);
  return progn(f->body);
}

// A loop variable bound for the loop only.
class LoopVar {
 public:
  explicit LoopVar(Sym* s) : s_(s), env_(g_env ? g_env : currentEnv()), saved_(std::move(slotIn(env_, s))) {}
  ~LoopVar() { slotIn(env_, s_) = std::move(saved_); }
  void set(Val v) { slotIn(env_, s_) = std::move(v); }
  LoopVar(const LoopVar&) = delete;
  LoopVar& operator=(const LoopVar&) = delete;

 private:
  Sym* s_;
  Env* env_;
  Val saved_;
};

// A break the user asked for (Ctrl-C, Escape) cancels what runs: checked at each function call
// and loop step, one read of the flag.
inline void checkBreak() {
  if (g_userBreak) [[unlikely]] {
    g_userBreak = 0;
    cancelled();
  }
}

const Val& nth(const Val& list, size_t i) {
  const Val* p = &list;
  for (; i > 0 && p->isCons(); --i) p = &cell(*p)->cdr;
  static const Val nilv;
  return p->isCons() ? cell(*p)->car : nilv;
}

void requireArgs(const Val& args, size_t min, size_t max) {
  size_t n = listLength(args);
  if (n < min) lispError("too few arguments");
  if (n > max) lispError("too many arguments");
}

Val evalSpecial(Special sp, const Val& args) {
  switch (sp) {
    case Special::Quote:
      requireArgs(args, 1, 1);
      return car(args);
    case Special::Function: {
      requireArgs(args, 1, 1);
      const Val& x = car(args);
      if (x.isCons() && car(x).isSym() && car(x).u.sym == S_LAMBDA) return makeFunction(cell(x)->cdr, nullptr);
      return x;
    }
    case Special::Setq: {
      Val last;
      const Val* p = &args;
      if (!p->isCons()) lispError("too few arguments");
      while (p->isCons()) {
        Sym* s = checkSym(cell(*p)->car);
        const Val& rest = cell(*p)->cdr;
        if (!rest.isCons()) lispError("too few arguments");
        last = eval(cell(rest)->car);
        setSym(s, last);
        p = &cell(rest)->cdr;
      }
      return last;
    }
    case Special::Defun: {
      if (!args.isCons()) lispError("too few arguments");
      Sym* s = checkSym(cell(args)->car);
      setSym(s, makeFunction(cell(args)->cdr, s));
      return Val::symbol(s);
    }
    case Special::Lambda: return makeFunction(args, nullptr);
    case Special::If: {
      // (if test then [else]): the arity is checked before anything runs.
      if (!args.isCons() || !cell(args)->cdr.isCons()) lispError("too few arguments");
      const Cons* thenCell = cell(cell(args)->cdr);
      const Val& rest = thenCell->cdr;
      if (rest.isCons() && cell(rest)->cdr.isCons()) lispError("too many arguments");
      if (isTrue(eval(cell(args)->car))) return eval(thenCell->car);
      return rest.isCons() ? eval(cell(rest)->car) : Val();
    }
    case Special::Cond: {
      for (const Val* p = &args; p->isCons(); p = &cell(*p)->cdr) {
        const Val& clause = cell(*p)->car;
        if (!clause.isCons()) badArg("listp", clause);
        Val t = eval(cell(clause)->car);
        if (isTrue(t)) {
          if (cell(clause)->cdr.isCons()) return progn(cell(clause)->cdr);
          return t;
        }
      }
      return Val();
    }
    case Special::Progn: return progn(args);
    case Special::While: {
      if (!args.isCons()) lispError("too few arguments");
      Val last;
      while (isTrue(eval(cell(args)->car))) {
        checkBreak();
        last = progn(cell(args)->cdr);
      }
      return last;
    }
    case Special::Repeat: {
      if (!args.isCons()) lispError("too few arguments");
      Val nv = eval(cell(args)->car);
      int32_t n = checkInt(nv);
      Val last;
      for (int32_t i = 0; i < n; ++i) {
        checkBreak();
        last = progn(cell(args)->cdr);
      }
      return last;
    }
    case Special::Foreach: {
      if (listLength(args) < 2) lispError("too few arguments");
      Sym* var = checkSym(nth(args, 0));
      Val list = eval(nth(args, 1));
      if (!list.isList()) badArg("listp", list);
      const Val& body = cell(cdrOf(args))->cdr;
      LoopVar lv(var);
      Val last;
      for (const Val* p = &list; p->isCons(); p = &cell(*p)->cdr) {
        checkBreak();
        lv.set(cell(*p)->car);
        last = progn(body);
      }
      return last;
    }
    case Special::And:
      for (const Val* p = &args; p->isCons(); p = &cell(*p)->cdr)
        if (!isTrue(eval(cell(*p)->car))) return Val();
      return Val::symbol(S_T);
    case Special::Or:
      for (const Val* p = &args; p->isCons(); p = &cell(*p)->cdr)
        if (isTrue(eval(cell(*p)->car))) return Val::symbol(S_T);
      return Val();
    case Special::None: break;
  }
  return Val();
}

[[noreturn]] void badFunction(const Val& f) { lispError("bad function: " + printed(f, true)); }

}  // namespace

Val evalCall(const Cons* c) {
  DepthGuard guard;
  const Val& head = c->car;
  Val fn;
  if (head.isSym()) {
    Sym* s = head.u.sym;
    if (s->special != Special::None) return evalSpecial(s->special, c->cdr);
    const Val& v = slot(s);
    if (v.tag != Tag::Unbound && !v.nil()) fn = v;
    else if (v.tag == Tag::Unbound && s->builtin) fn = Val::builtin(s->builtin);
    else lispError("no function definition: " + s->name);
  } else if (head.isCons()) {
    fn = eval(head);
  } else {
    badFunction(head);
  }
  size_t n = listLength(c->cdr);
  ValBuf a(n);
  for (const Val* p = &c->cdr; p->isCons(); p = &cell(*p)->cdr) a.make([p] { return eval(cell(*p)->car); });
  // The usual callees without the general dispatch (the same checks as callFunction).
  if (fn.tag == Tag::Subr) {
    checkBreak();
    const Subr* s = fn.u.subr;
    if (static_cast<int>(n) < s->minArgs) lispError("too few arguments");
    if (s->maxArgs >= 0 && static_cast<int>(n) > s->maxArgs) lispError("too many arguments");
    return s->fn(a.data(), static_cast<int>(n));
  }
  if (fn.tag == Tag::USubr) {
    checkBreak();
    return callUSubr(static_cast<USubr*>(fn.u.obj), a.data(), static_cast<int>(n));
  }
  return callFunction(fn, a.data(), static_cast<int>(n));
}

Val progn(const Val& forms) {
  Val last;
  for (const Val* p = &forms; p->isCons(); p = &cell(*p)->cdr) last = eval(cell(*p)->car);
  return last;
}

Val callFunction(const Val& fn, Val* args, int n) {
  checkBreak();
  switch (fn.tag) {
    case Tag::Subr: {
      const Subr* s = fn.u.subr;
      if (n < s->minArgs) lispError("too few arguments");
      if (s->maxArgs >= 0 && n > s->maxArgs) lispError("too many arguments");
      return s->fn(args, n);
    }
    case Tag::USubr: return callUSubr(static_cast<USubr*>(fn.u.obj), args, n);
    case Tag::ExSubr: return callNative(static_cast<ExSubr*>(fn.u.obj), args, n);
    case Tag::Sym: {
      Val v = symValue(fn.u.sym);
      if (v.nil()) lispError("no function definition: " + fn.u.sym->name);
      if (v.isSym()) badFunction(v);
      return callFunction(v, args, n);
    }
    case Tag::Cons:
      if (car(fn).isSym() && car(fn).u.sym == S_LAMBDA) {
        Val f = makeFunction(cell(fn)->cdr, nullptr);
        return callUSubr(static_cast<USubr*>(f.u.obj), args, n);
      }
      break;
    default: break;
  }
  badFunction(fn);
}

// ---- top level -------------------------------------------------------------------------------

bool evalText(std::string_view text, Val* last) {
  EnvScope scope(g_env ? g_env : currentEnv());
  Reader r(text);
  int savedDepth = DepthGuard::depth;
  try {
    Val form;
    bool first = true;
    while (r.next(form)) {
      if (!first && g_hooks.nextTopLevelExpression) g_hooks.nextTopLevelExpression();
      first = false;
      Val v = eval(form);
      if (last) *last = std::move(v);
    }
    return true;
  } catch (const LispAbort& e) {
    if (!e.handled) kvhostWriteError(e.msg);
  } catch (const std::bad_alloc&) {
    kvhostWriteError("insufficient memory");
  }
  DepthGuard::depth = savedDepth;
  return false;
}

// ---- registration ----------------------------------------------------------------------------

void registerListBuiltins();
void registerMathBuiltins();
void registerStringBuiltins();
void registerIoBuiltins();

namespace {
bool g_registered = false;

std::vector<std::pair<const Subr*, size_t>>& addedTables() {
  static std::vector<std::pair<const Subr*, size_t>> tables;
  return tables;
}
}  // namespace

void addBuiltinTable(const Subr* table, size_t count) {
  addedTables().emplace_back(table, count);
  if (g_registered) defineBuiltins(table, count);
}

void registerAll() {
  if (g_registered) return;
  g_registered = true;
  S_T = intern("T");
  S_LAMBDA = intern("LAMBDA");
  S_ERROR = intern("*ERROR*");
  static const std::pair<const char*, Special> specials[] = {
      {"QUOTE", Special::Quote}, {"SETQ", Special::Setq},     {"DEFUN", Special::Defun},
      {"LAMBDA", Special::Lambda}, {"IF", Special::If},       {"COND", Special::Cond},
      {"PROGN", Special::Progn}, {"WHILE", Special::While},   {"REPEAT", Special::Repeat},
      {"FOREACH", Special::Foreach}, {"AND", Special::And},   {"OR", Special::Or},
      {"FUNCTION", Special::Function},
  };
  for (const auto& [n, sp] : specials) intern(n)->special = sp;
  registerListBuiltins();
  registerMathBuiltins();
  registerStringBuiltins();
  registerIoBuiltins();
  for (const auto& [table, count] : addedTables()) defineBuiltins(table, count);
}

constinit KvLispHostHooks g_hooks;
volatile std::sig_atomic_t g_userBreak = 0;

}  // namespace kvlisp

void kvlispSetHostHooks(const KvLispHostHooks& hooks) { kvlisp::g_hooks = hooks; }
