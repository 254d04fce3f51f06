// The host's script interface for modules, over the interpreter's per-document environments.
#include "korvane/ed/kved_script.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "korvane/ed/dialog_log.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/lisp/lisp_core.h"
#include "korvane/rx/host_output.h"

using namespace kvlisp;

namespace {

// The module that the calls below act for. Functions are filed under the pair (this pointer,
// function code), so two modules can both use code 1 without clashing. It is only compared here,
// not dereferenced, and it changes only through kvedSetCurrentModule.
void* g_currentModule = nullptr;

// Names a script can spell as one symbol.
bool validName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    // Bytes from 0x80 up are negative where char is signed, and isspace is undefined for such
    // values, hence the cast.
    auto c = static_cast<unsigned char>(*p);
    if (std::isspace(c) || c == '(' || c == ')' || c == '\'' || c == '"' || c == ';') return false;
  }
  return true;
}

// Sets the result of the call in progress; RTERROR outside any call.
template <class Make>
int setResult(Make&& make) {
  if (!g_frame) return RTERROR;
  try {
    QuietErrors quiet;
    // The value is built before it is assigned, so when make throws, the result set earlier in the
    // same call stays. Otherwise the last kvedRet call wins.
    g_frame->result = make();
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

}  // namespace

// Binds the name, in the current document's environment only, to a new function object, and files
// the symbol under module and code so that kvedRegFunc can find it afterwards. Defining a second
// name with the same code redirects that entry to the newer name.
extern "C" int kvedDefun(const char* name, int funcCode) {
  if (!validName(name) || funcCode < 0 || funcCode > 65535) return RTERROR;
  try {
    Env* env = currentEnv();
    EnvScope scope(env);
    Sym* s = intern(name);
    setSym(s, Val(new ExSubr(s, funcCode, g_currentModule)));
    env->natives[{g_currentModule, funcCode}] = s;
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

namespace {
// The module function of the current environment with the current module's code, or null.
ExSubr* findNative(int funcCode, Sym** symOut) {
  Env* env = currentEnv();
  auto it = env->natives.find({g_currentModule, funcCode});
  if (it == env->natives.end()) return nullptr;
  // The entry only says which symbol was defined. A script may have assigned something else to it
  // since, so the value itself is checked for kind, code and module.
  const Val& v = slotIn(env, it->second);
  if (v.tag != Tag::ExSubr) return nullptr;
  auto* f = static_cast<ExSubr*>(v.u.obj);
  if (f->code != funcCode || f->module != g_currentModule) return nullptr;
  if (symOut) *symOut = it->second;
  return f;
}
}  // namespace

// Unbinds the name only while it still holds the current module's function with this code. A name
// that has been given another value is left as it is and answers RTERROR.
extern "C" int kvedUndef(const char* name, int funcCode) {
  if (!validName(name)) return RTERROR;
  try {
    Env* env = currentEnv();
    Sym* s = intern(name);
    Val& v = slotIn(env, s);
    if (v.tag != Tag::ExSubr) return RTERROR;
    auto* f = static_cast<ExSubr*>(v.u.obj);
    if (f->code != funcCode || f->module != g_currentModule) return RTERROR;
    auto it = env->natives.find({g_currentModule, funcCode});
    // If code 5 was defined as A and then as B, the entry names B; undefining A must not remove
    // it.
    if (it != env->natives.end() && it->second == s) env->natives.erase(it);
    v = Val::unbound();
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

// Needs an earlier kvedDefun of the same code by the same module in the current environment,
// otherwise RTERROR. The handler is stored on that environment's function object, so each document
// needs its own registration.
extern "C" int kvedRegFunc(int (*handler)(), int funcCode) {
  if (!handler) return RTERROR;
  try {
    ExSubr* f = findNative(funcCode, nullptr);
    if (!f) return RTERROR;
    f->handler = handler;
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

// -1 cannot be mistaken for a function, as kvedDefun refuses negative codes.
extern "C" int kvedGetFunCode(void) { return g_frame ? g_frame->code : -1; }

// The name need not be defined as a function. A second call for it replaces file, topic and
// command together, a null text becoming empty.
extern "C" int kvedSetFunHelp(const char* funcName, const char* helpFile, const char* helpTopic, int cmd) {
  if (!funcName) return RTERROR;
  try {
    HelpEntry& h = currentEnv()->help[kvhostNameUpper(funcName)];
    h.file = helpFile ? helpFile : "";
    h.topic = helpTopic ? helpTopic : "";
    h.cmd = cmd;
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

extern "C" int kvedGetFunHelp(const char* funcName, char* helpFile, char* helpTopic, int size) {
  if (!funcName) return RTERROR;
  try {
    Env* env = currentEnv();
    auto it = env->help.find(kvhostNameUpper(funcName));
    if (it == env->help.end()) return RTERROR;
    auto copy = [size](char* dst, const std::string& src) {
      if (!dst || size <= 0) return;
      // Both buffers are taken to hold size bytes. A longer text is cut to leave room for the
      // terminator, still with RTNORM: with size 4, "help" arrives as "hel".
      size_t n = std::min(src.size(), static_cast<size_t>(size) - 1);
      std::memcpy(dst, src.data(), n);
      dst[n] = '\0';
    };
    copy(helpFile, it->second.file);
    copy(helpTopic, it->second.topic);
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

// Opens no help window: the request is added to the dialog log as a "HELP" record.
extern "C" int kvedHelp(const char* helpFile, const char* topic, int command) {
  if (!helpFile) return RTERROR;
  try {
    KvDialogRecord record;
    record.kind = "HELP";
    record.text = helpFile;
    record.tiles.emplace_back("topic", topic ? topic : "");
    record.tiles.emplace_back("command", std::to_string(command));
    kvedDialogLogAdd(std::move(record));
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

// The list stays the property of the call's frame, so the caller must not release it.
extern "C" resbuf* kvedGetArgs(void) { return g_frame ? g_frame->args.get() : nullptr; }

extern "C" int kvedRetInt(int value) { return setResult([&] { return Val::integer(value); }); }
extern "C" int kvedRetReal(double value) { return setResult([&] { return Val::real(value); }); }
// Reads three doubles, so a 2D point must be passed with its third coordinate present.
extern "C" int kvedRetPoint(const double* point) {
  if (!point) return RTERROR;
  return setResult([&] {
    ListBuilder b;
    for (int i = 0; i < 3; ++i) b.add(Val::real(point[i]));
    return b.take();
  });
}
extern "C" int kvedRetStr(const char* text) { return setResult([&] { return mkstr(text ? text : ""); }); }
extern "C" int kvedRetName(const int64_t* name, int type) {
  if (!name || (type != RTENAME && type != RTPICKS)) return RTERROR;
  return setResult([&] { return mkname(type == RTENAME ? Tag::Ename : Tag::Pickset, name); });
}
extern "C" int kvedRetNil(void) { return setResult([] { return Val(); }); }
extern "C" int kvedRetT(void) { return setResult([] { return Val::symbol(S_T); }); }
extern "C" int kvedRetVoid(void) { return setResult([] { return Val(); }); }
extern "C" int kvedRetVal(const resbuf* value) {
  if (!value) return RTERROR;
  return setResult([&] { return rbToVal(value); });
}
extern "C" int kvedRetList(const resbuf* list) { return setResult([&] { return rbChainToVal(list, true); }); }

extern "C" int kvedPutSym(const char* symbol, const resbuf* value) {
  if (!validName(symbol)) return RTERROR;
  try {
    EnvScope scope(currentEnv());
    QuietErrors quiet;
    // Converted before the symbol is touched, so a value that cannot be converted leaves the old
    // one in place.
    Val v = rbChainToVal(value, false);
    setSym(intern(symbol), std::move(v));
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

extern "C" int kvedGetSym(const char* symbol, resbuf** value) {
  if (!value) return RTERROR;
  *value = nullptr;
  if (!validName(symbol)) return RTERROR;
  try {
    EnvScope scope(currentEnv());
    QuietErrors quiet;
    *value = valToResultChain(symValue(intern(symbol)));
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

bool kvedIsScriptFunction(const char* name) {
  if (!validName(name)) return false;
  try {
    EnvScope scope(currentEnv());
    Val v = symValue(intern(name));
    return v.tag == Tag::Subr || v.tag == Tag::USubr || v.tag == Tag::ExSubr;
  } catch (...) {
    return false;
  }
}

// Calls the script function named by the first element, which must be RTSTR, with the rest of the
// chain as its arguments. *result is cleared first, so it stays null on failure. RTERROR can also
// come from converting the reply, when the function has already run.
extern "C" int kvedInvoke(const resbuf* args, resbuf** result) {
  if (result) *result = nullptr;
  if (!args || args->restype != RTSTR || !validName(args->resval.str)) return RTERROR;
  try {
    EnvScope scope(currentEnv());
    Val fn = symValue(intern(args->resval.str));
    std::vector<Val> vals;
    for (const resbuf* p = args->next; p;) {
      if (p->restype == RTLE || p->restype == RTDOTE) {
        p = p->next;
        continue;
      }
      const resbuf* start = p;
      // One argument: an element, or a framed list with everything up to its end.
      if (p->restype == RTLB) {
        // Finds the end of the list by nesting depth. In RTLB 1 RTLB 2 RTLE RTLE 7 the depth runs
        // 1, 2, 1, 0, so the list is one argument and 7 the next. A list that is never closed
        // takes the rest of the chain.
        int depth = 0;
        const resbuf* q = p;
        for (; q; q = q->next) {
          if (q->restype == RTLB) ++depth;
          else if (q->restype == RTLE || q->restype == RTDOTE) {
            if (--depth == 0) break;
          }
        }
        p = q ? q->next : nullptr;
      } else {
        p = p->next;
      }
      vals.push_back(rbToVal(start));
    }
    // A function nobody defined answers the error status without a word: callers ask for
    // optional functions of other modules this way.
    if (fn.nil()) return RTERROR;
    Val r = callFunction(fn, vals.data(), static_cast<int>(vals.size()));
    if (result) {
      QuietErrors quiet;
      // A function that ends quietly, as with (princ), returns no value: the void reply.
      if (r.tag == Tag::Sym && r.u.sym != S_T && r.u.sym->name.empty()) *result = kvutNewRb(RTVOID);
      else *result = valToResultChain(r);
    }
    return RTNORM;
  } catch (const LispAbort& e) {
    // An abort marked as handled is not written again; the caller gets RTERROR either way.
    if (!e.handled) kvhostWriteError(e.msg);
  } catch (const std::bad_alloc&) {
    kvhostWriteError("insufficient memory");
  } catch (...) {
  }
  return RTERROR;
}

// Returns the module set before, so that a caller can put it back afterwards and nested switches
// unwind correctly.
extern "C" void* kvedSetCurrentModule(void* module) {
  void* previous = g_currentModule;
  g_currentModule = module;
  return previous;
}

extern "C" void* kvedGetCurrentModule(void) { return g_currentModule; }

extern "C" KvedInvokeHook kvedSetInvokeHandler(KvedInvokeHook hook) {
  KvedInvokeHook previous = g_invokeHook;
  g_invokeHook = hook;
  return previous;
}

// Removes the module's functions from every document's environment, not just the current one.
extern "C" void kvedUndefModule(void* module) {
  for (Env* env : allEnvs()) {
    for (auto it = env->natives.begin(); it != env->natives.end();) {
      if (it->first.first != module) {
        ++it;
        continue;
      }
      Sym* s = it->second;
      // The symbol's id may lie past the end of this environment's values; there is then nothing
      // to unbind, and only the entry goes.
      if (s->id < env->vals.size()) {
        Val& v = env->vals[s->id];
        if (v.tag == Tag::ExSubr && static_cast<ExSubr*>(v.u.obj)->module == module) {
          auto* f = static_cast<ExSubr*>(v.u.obj);
          // Other values may still refer to this object, for instance after a script copied the
          // function to another variable, so it is marked and loses its handler as well. This has
          // to come before the unbinding, which may drop the last reference to it.
          f->unloaded = true;
          f->handler = nullptr;
          v = Val::unbound();
        }
      }
      it = env->natives.erase(it);
    }
  }
}
