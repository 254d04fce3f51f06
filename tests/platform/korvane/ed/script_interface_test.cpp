/*
 * Runs the native function interface through real script evaluation. A script calls the native
 * probe, which records its arguments and function code as text and then runs whatever action the
 * test has set. The tests compare that record with the expected text, and the value or error
 * printed by the interpreter with what the script should see. The action and the records are
 * globals shared by all tests, so the fixture resets them and defines the probe afresh before each
 * one. The later tests build on this to cover nested calls, several environments and modules,
 * symbols, breaks, the progress meter and help bindings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_statusbar.h"
#include "tests/support/lisp_fixture.h"

namespace {

// A readable form of a chain: one token per element.
std::string describe(const resbuf* rb) {
  // A null chain gives an empty string, which is how a call without arguments shows up in the
  // tests.
  std::string out;
  // snprintf cuts longer text to 127 characters, so a failing test with a long string shows a
  // shortened token.
  char buf[128];
  for (; rb; rb = rb->next) {
    if (!out.empty()) out += ' ';
    const kv_resval& v = rb->resval;
    switch (rb->restype) {
      // Elements without a value use continue, which goes to the next element and skips the append
      // of buf after the switch. Falling out with break would append what an earlier element left
      // in buf.
      case RTLB: out += "LB"; continue;
      case RTLE: out += "LE"; continue;
      case RTDOTE: out += "DOTE"; continue;
      case RTNIL: out += "NIL"; continue;
      case RTT: out += "T"; continue;
      case RTVOID: out += "VOID"; continue;
      case RTSHORT: std::snprintf(buf, sizeof buf, "SHORT:%d", v.i16); break;
      case RTLONG: std::snprintf(buf, sizeof buf, "LONG:%d", v.i32); break;
      case RTREAL: std::snprintf(buf, sizeof buf, "REAL:%g", v.real); break;
      case RTSTR: std::snprintf(buf, sizeof buf, "STR:%s", v.str); break;
      case RTPOINT: std::snprintf(buf, sizeof buf, "POINT:%g,%g", v.point[0], v.point[1]); break;
      case RT3DPOINT: std::snprintf(buf, sizeof buf, "3DPOINT:%g,%g,%g", v.point[0], v.point[1], v.point[2]); break;
      // Only the first of the two name numbers is printed, so a name of {7, 99} reads PICKS:7.
      case RTENAME: std::snprintf(buf, sizeof buf, "ENAME:%lld", static_cast<long long>(v.name[0])); break;
      case RTPICKS: std::snprintf(buf, sizeof buf, "PICKS:%lld", static_cast<long long>(v.name[0])); break;
      default:
        // For group codes the kind of the code tells which union member holds the value. Code 62
        // is a short, so i16 is read and the token becomes 62:1.
        switch (kvutCodeKind(rb->restype)) {
          case KvRbKind::Text: std::snprintf(buf, sizeof buf, "%d:%s", rb->restype, v.str); break;
          case KvRbKind::Short: std::snprintf(buf, sizeof buf, "%d:%d", rb->restype, v.i16); break;
          case KvRbKind::Long: std::snprintf(buf, sizeof buf, "%d:%d", rb->restype, v.i32); break;
          case KvRbKind::Real: std::snprintf(buf, sizeof buf, "%d:%g", rb->restype, v.real); break;
          case KvRbKind::Point:
            std::snprintf(buf, sizeof buf, "%d:%g,%g,%g", rb->restype, v.point[0], v.point[1], v.point[2]);
            break;
          // Codes of no listed kind print a question mark instead of reading a union member that
          // may not be set, as with the -3 marker.
          default: std::snprintf(buf, sizeof buf, "%d:?", rb->restype);
        }
    }
    out += buf;
  }
  return out;
}

// What the native test functions do when called.
std::function<int()> g_action;
// Kept as text because the argument chain is available only during the call; afterwards
// kvedGetArgs returns null.
std::string g_seenArgs;
// -2 means the handler has not run. It differs from -1, which kvedGetFunCode returns outside a
// call.
int g_seenCode = -2;

int probeHandler() {
  // Arguments and code are recorded before the action runs, so an action that switches
  // environments cannot change them. A nested probe call does overwrite these globals, so the
  // nesting test keeps its own strings.
  g_seenArgs = describe(kvedGetArgs());
  g_seenCode = kvedGetFunCode();
  // With no action the call succeeds without setting a result, and the script gets nil.
  return g_action ? g_action() : RSRSLT;
}

// Gives each test an environment in which (probe) is a native function with code 4, handled by
// probeHandler.
class ScriptInterface : public LispTest {
 protected:
  void SetUp() override {
    LispTest::SetUp();
    g_action = nullptr;
    g_seenArgs.clear();
    g_seenCode = -2;
    // The definition must come first, since kvedRegFunc refuses a code that no function carries.
    ASSERT_EQ(kvedDefun("probe", 4), RTNORM);
    ASSERT_EQ(kvedRegFunc(&probeHandler, 4), RTNORM);
  }
  void TearDown() override {
    // The action is dropped here so that it cannot run in a later test.
    g_action = nullptr;
    LispTest::TearDown();
  }
};

TEST_F(ScriptInterface, ArgumentsArriveAsTheCallingConventionDescribes) {
  eval("(probe '(1 2) '(1 2 3.5) 5 -32768 70000 1.5 \"s\" t nil)");
  // Integers that fit 16 bits travel as SHORT, down to -32768; 70000 does not fit and travels as
  // LONG.
  EXPECT_EQ(g_seenArgs,
            "POINT:1,2 3DPOINT:1,2,3.5 SHORT:5 SHORT:-32768 LONG:70000 REAL:1.5 STR:s T NIL");
  EXPECT_EQ(g_seenCode, 4);
  // Lists are framed; inner lists of 2-3 numbers are points; pairs with a group code as car
  // become group-coded elements; other pairs are framed with a dotted end.
  eval("(probe '(1 \"a\" (2 3)) '((0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 3.0) (62 . 1) (40 . 2) (90 . 100000))"
       " '(\"a\" . \"b\") '(1 . 2.5) '(62 . 70000) '(1 2 3 4))");
  // A pair becomes a group element only if its value suits the code. (62 . 1) gives 62:1, but
  // 70000 is too large for a short, so (62 . 70000) falls back to a dotted pair. (1 . 2.5) does
  // the same because code 1 takes text.
  EXPECT_EQ(g_seenArgs,
            "LB SHORT:1 STR:a POINT:2,3 LE "
            "LB 0:LINE 8:0 10:1,2,3 62:1 40:2 90:100000 LE "
            "LB STR:a STR:b DOTE "
            "LB SHORT:1 REAL:2.5 DOTE "
            "LB SHORT:62 LONG:70000 DOTE "
            "LB SHORT:1 SHORT:2 SHORT:3 SHORT:4 LE");
  // A lone group pair arrives framed like a one-pair list; three numbers stay a point.
  eval("(probe '(8 . \"0\") '(10 1.0 2.0))");
  EXPECT_EQ(g_seenArgs, "LB 8:0 LE 3DPOINT:10,1,2");
  // Extended data of an entity list travels flat after -3, one 1001 group per application.
  eval("(probe '((0 . \"LINE\") (-3 (\"APP1\" (1000 . \"x\") (1010 1.0 2.0 3.0)) (\"APP2\" (1070 . 5)))))");
  EXPECT_EQ(g_seenArgs, "LB 0:LINE -3:? 1001:APP1 1000:x 1010:1,2,3 1001:APP2 1070:5 LE");
  eval("(probe)");
  EXPECT_EQ(g_seenArgs, "");
}

// One row of the result table: an action that sets a result, and the text the script value must
// print as.
struct ResultCase {
  const char* name;
  // Runs as g_action inside the probe call, because the setters return RTERROR when no call is
  // active.
  std::function<int()> set;
  const char* printed;
};

// Joins chains of one or more elements in order and hands the result to the caller, who must free
// it.
resbuf* chain(std::initializer_list<resbuf*> parts) {
  KvRbChain head;
  KvRbAppender out(head);
  for (resbuf* p : parts) out.append(p);
  return head.release();
}

// Takes ownership of the chain and frees it on return, before the interpreter prints the value.
// The cases therefore also check that the result does not depend on the caller's chain. A refused
// list becomes RSERR and fails the call.
int retListOf(resbuf* given) {
  KvRbChain rb(given);
  int st = kvedRetList(rb.get());
  return st == RTNORM ? RSRSLT : RSERR;
}

TEST_F(ScriptInterface, ResultsComeBackAsScriptValues) {
  // Static storage lets the lambdas below use these arrays without capturing them.
  static const double pt[3] = {1, 2, 3};
  static const int64_t ent[2] = {42, 0};
  const ResultCase cases[] = {
      {"int", [] { return kvedRetInt(7) == RTNORM ? RSRSLT : RSERR; }, "7"},
      {"real", [] { kvedRetReal(2.0); return RSRSLT; }, "2.0"},
      {"point", [] { kvedRetPoint(pt); return RSRSLT; }, "(1.0 2.0 3.0)"},
      {"str", [] { kvedRetStr("x\"y"); return RSRSLT; }, "\"x\\\"y\""},
      {"nil", [] { kvedRetNil(); return RSRSLT; }, "nil"},
      {"t", [] { kvedRetT(); return RSRSLT; }, "T"},
      {"void", [] { kvedRetVoid(); return RSRSLT; }, "nil"},
      {"none set", [] { return RSRSLT; }, "nil"},
      {"status 0 keeps the result", [] { kvedRetInt(3); return 0; }, "3"},
      {"name", [] { kvedRetName(ent, RTENAME); return RSRSLT; }, "<Entity name: 2a>"},
      {"val short", [] {
         KvRbChain rb(kvutBuildList(RTSHORT, 3, 0));
         kvedRetVal(rb.get());
         return RSRSLT;
       }, "3"},
      {"val group", [] {
         KvRbChain rb(kvutBuildList(8, "0", 0));
         kvedRetVal(rb.get());
         return RSRSLT;
       }, "(8 . \"0\")"},
      {"list framed", [] { return retListOf(kvutBuildList(RTLB, RTSHORT, 1, RTSHORT, 2, RTLE, 0)); }, "(1 2)"},
      {"list flat", [] { return retListOf(kvutBuildList(RTSHORT, 1, RTSTR, "a", 0)); }, "(1 \"a\")"},
      {"list nested", [] { return retListOf(kvutBuildList(RTLB, RTLB, RTSHORT, 1, RTLE, RTLE, 0)); }, "((1))"},
      {"two lists", [] { return retListOf(kvutBuildList(RTLB, RTSHORT, 1, RTLE, RTLB, RTSHORT, 2, RTLE, 0)); },
       "((1) (2))"},
      {"dotted", [] { return retListOf(kvutBuildList(RTLB, RTSTR, "a", RTSTR, "b", RTDOTE, 0)); },
       "(\"a\" . \"b\")"},
      {"groups", [] {
         // The same three numbers go in twice: group 10 keeps all three, while RTPOINT uses two,
         // hence (1.0 2.0) in the nested list.
         return retListOf(chain({kvutBuildList(RTDXF0, "LINE", 0), kvutBuildList(10, pt, 62, 1, RTLB, RTPOINT, pt, RTLE, 0)}));
       }, "((0 . \"LINE\") (10 1.0 2.0 3.0) (62 . 1) ((1.0 2.0)))"},
      {"empty list", [] { return retListOf(nullptr); }, "nil"},
      {"extended data", [] {
         // The reverse of the argument direction: flat 1001 groups after -3 are gathered again
         // into one list per application. The -3 element carries no value, so it is made on its
         // own and joined in.
         return retListOf(chain({kvutBuildList(RTLB, RTDXF0, "LINE", 0), kvutNewRb(-3),
                                 kvutBuildList(1001, "APP1", 1000, "x", 1001, "APP2", 1070, 5, RTLE, 0)}));
       }, "((0 . \"LINE\") (-3 (\"APP1\" (1000 . \"x\")) (\"APP2\" (1070 . 5))))"},
  };
  for (const ResultCase& c : cases) {
    g_action = c.set;
    std::string out;
    // The message is built only after the comparison has failed, so out already holds the printed
    // output by then.
    EXPECT_EQ(eval("(probe)", &out), c.printed) << c.name << " printed: " << out;
  }
}

TEST_F(ScriptInterface, NamesRoundTripAndErrorStatusFails) {
  static const int64_t ss[2] = {7, 99};
  g_action = [] { kvedRetName(ss, RTPICKS); return RSRSLT; };
  eval("(setq s (probe))");
  // Without an action the next call only records its argument, which shows what the stored value
  // turns back into.
  g_action = nullptr;
  eval("(probe s)");
  EXPECT_EQ(g_seenArgs, "PICKS:7");
  EXPECT_EQ(eval("(type s)"), "PICKSET");

  // The error status wins over the result already set: 1 never reaches setq, so r keeps its old
  // value, and the rest of the text is not evaluated.
  g_action = [] { kvedRetInt(1); return RSERR; };
  bool ok = true;
  std::string out;
  eval("(setq r 'before) (setq r (probe)) (princ \"not reached\")", &out, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "; error: function failed: PROBE\n");
  EXPECT_EQ(eval("r"), "BEFORE");
}

TEST_F(ScriptInterface, SettersAndCodesOutsideACall) {
  // No call is active here, so there is neither a place for a result nor arguments or a code to
  // read.
  EXPECT_EQ(kvedRetInt(1), RTERROR);
  EXPECT_EQ(kvedRetList(nullptr), RTERROR);
  EXPECT_EQ(kvedGetArgs(), nullptr);
  EXPECT_EQ(kvedGetFunCode(), -1);
  EXPECT_EQ(kvedDefun("", 1), RTERROR);
  EXPECT_EQ(kvedDefun(nullptr, 1), RTERROR);
  EXPECT_EQ(kvedDefun("has space", 1), RTERROR);
  // -1 and 65536 lie just outside the range 0 to 65535.
  EXPECT_EQ(kvedDefun("x", -1), RTERROR);
  EXPECT_EQ(kvedDefun("x", 65536), RTERROR);
  EXPECT_EQ(kvedRegFunc(&probeHandler, 99), RTERROR);  // no function carries the code
}

TEST_F(ScriptInterface, DefinitionsArePerEnvironmentAndPerModule) {
  ASSERT_EQ(kvedDefun("c:other", 5), RTNORM);
  // Both functions share one handler; the code alone tells them apart.
  ASSERT_EQ(kvedRegFunc(&probeHandler, 5), RTNORM);
  eval("(c:other 1)");
  EXPECT_EQ(g_seenCode, 5);
  EXPECT_EQ(eval("(type c:other)"), "EXSUBR");

  KvLispEnv* second = KvLispEnv::create();
  // The second environment never had probe defined, so the definition made in SetUp must not be
  // visible there.
  KvLispEnv::setCurrent(second);
  std::string out;
  {
    KvHostOutputCapture capture;
    second->evaluate("(probe)");
    out = capture.text();
  }
  EXPECT_EQ(out, "; error: no function definition: PROBE\n");
  // The fixture's environment becomes current again before the second one is destroyed, so the
  // current pointer never refers to a destroyed environment.
  KvLispEnv::setCurrent(env_);
  KvLispEnv::destroy(second);

  // Another module's code 4 is another function; undefining needs the owner's code.
  int moduleB = 0;
  // The address of a local variable is enough as a module key. The previous key is kept and put
  // back, since probe belongs to it.
  void* previous = kvedSetCurrentModule(&moduleB);
  EXPECT_EQ(kvedUndef("probe", 4), RTERROR);
  EXPECT_EQ(kvedRegFunc(&probeHandler, 4), RTERROR);
  kvedSetCurrentModule(previous);
  // The refused attempt must leave the function in place, or the next call with the right code
  // would fail.
  EXPECT_EQ(kvedUndef("probe", 3), RTERROR);
  EXPECT_EQ(kvedUndef("probe", 4), RTNORM);
  EXPECT_EQ(output("(probe)"), "; error: no function definition: PROBE\n");
}

// Functions without a direct handler run through the invoke hook with their code current.
TEST_F(ScriptInterface, FunctionsWithoutHandlerGoThroughTheInvokeHook) {
  // Statics, so that the captureless hook lambda can reach them.
  static int module = 0;
  static void* hookModule = nullptr;
  static int hookCode = -1;
  void* previous = kvedSetCurrentModule(&module);
  // kvedRegFunc is deliberately not called for code 12; that is what sends the call to the hook.
  ASSERT_EQ(kvedDefun("viahook", 12), RTNORM);
  kvedSetCurrentModule(previous);

  // With no hook either, the call reports the same error as an undefined name. The old hook is
  // saved here and put back at the end.
  KvedInvokeHook oldHook = kvedSetInvokeHandler(nullptr);
  EXPECT_EQ(output("(viahook)"), "; error: no function definition: VIAHOOK\n");
  kvedSetInvokeHandler([](void* m, int code) -> int {
    hookModule = m;
    hookCode = kvedGetFunCode();
    g_seenArgs = describe(kvedGetArgs());
    // A result set inside the hook counts like one set in a handler: 12 * 2 gives 24.
    kvedRetInt(code * 2);
    return RTNORM;
  });
  EXPECT_EQ(eval("(viahook \"a\")"), "24");
  EXPECT_EQ(hookModule, &module);
  EXPECT_EQ(hookCode, 12);
  EXPECT_EQ(g_seenArgs, "STR:a");
  // A hook that returns an error makes the function look undefined to the script.
  kvedSetInvokeHandler([](void*, int) -> int { return RTERROR; });
  EXPECT_EQ(output("(viahook)"), "; error: no function definition: VIAHOOK\n");
  kvedSetInvokeHandler(oldHook);
}

// A module going away takes its functions along, also from values still holding them, in
// every environment; other modules' functions stay.
TEST_F(ScriptInterface, UnloadedModulesFunctionsCannotBeCalled) {
  static int module = 0;
  void* previous = kvedSetCurrentModule(&module);
  ASSERT_EQ(kvedDefun("modfn", 1), RTNORM);
  ASSERT_EQ(kvedRegFunc(&probeHandler, 1), RTNORM);
  // The same module defines the same name in a second environment, so that unloading can be
  // checked in both.
  KvLispEnv* second = KvLispEnv::create();
  KvLispEnv::setCurrent(second);
  ASSERT_EQ(kvedDefun("modfn", 1), RTNORM);
  ASSERT_EQ(kvedRegFunc(&probeHandler, 1), RTNORM);
  KvLispEnv::setCurrent(env_);
  kvedSetCurrentModule(previous);

  // held keeps the function value itself, so calling it later does not depend on looking up the
  // name modfn.
  eval("(setq held modfn) (modfn)");
  EXPECT_EQ(g_seenCode, 1);
  // Called while env_ is current, yet the function must also disappear from the second
  // environment.
  kvedUndefModule(&module);
  EXPECT_EQ(output("(modfn)"), "; error: no function definition: MODFN\n");
  EXPECT_EQ(output("(apply held nil)"), "; error: no function definition: MODFN\n");
  std::string out;
  {
    KvHostOutputCapture capture;
    second->evaluate("(modfn)");
    out = capture.text();
  }
  EXPECT_EQ(out, "; error: no function definition: MODFN\n");
  KvLispEnv::destroy(second);
  eval("(probe)");
  EXPECT_EQ(g_seenCode, 4);
}

TEST_F(ScriptInterface, InvokeCallsScriptFunctionsFromNativeCode) {
  eval("(defun c:twice (lst n) (list (length lst) (* n 2) (assoc 8 lst)))");
  // The first element names the function and the rest are its arguments: a two-element list and
  // 21. The reply is therefore the length 2, 21 * 2 = 42, and the pair found under code 8.
  KvRbChain args(kvutBuildList(RTSTR, "C:TWICE", RTLB, RTDXF0, "LINE", 8, "WALLS", RTLE, RTSHORT, 21, 0));
  resbuf* result = nullptr;
  ASSERT_EQ(kvedInvoke(args.get(), &result), RTNORM);
  EXPECT_EQ(describe(result), "LB SHORT:2 SHORT:42 8:WALLS LE");
  KvRbChain(result).reset();  // the pointer stays: the failures below must set it to null
  args.reset();

  // Nested: a native function invokes a script function that calls another native function;
  // each call sees its own arguments.
  static std::string innerSeen, outerSeen;
  // The action serves both levels, and depth tells them apart. The outer call sees 0 and invokes
  // inner, whose probe call sees 1 and returns 5. Each level takes its step back, so depth ends at
  // 0.
  g_action = [] {
    static int depth = 0;
    if (depth++ == 0) {
      KvRbChain a(kvutBuildList(RTSTR, "inner", RTSTR, "deep", 0));
      KvRbChain r;
      kvedInvoke(a.get(), r.out());
      a.reset();
      // Read only after the nested call has ended, which shows that the outer arguments are
      // current again.
      outerSeen = describe(kvedGetArgs());
      kvedRetList(r.get());
    } else {
      innerSeen = describe(kvedGetArgs());
      kvedRetInt(5);
    }
    --depth;
    return RSRSLT;
  };
  eval("(defun inner (x) (list (probe x) x))");
  EXPECT_EQ(eval("(probe \"outer\")"), "(5 \"deep\")");
  EXPECT_EQ(innerSeen, "STR:deep");
  EXPECT_EQ(outerSeen, "STR:outer");

  // Failures: a missing function (silent: callers ask for optional functions this way), an
  // erring one (reported as the host reports errors).
  KvRbChain missing(kvutBuildList(RTSTR, "no-such-fn", 0));
  std::string out;
  {
    // One capture covers both failures, so finding just the second error in the text proves that
    // the missing function printed nothing.
    KvHostOutputCapture capture;
    EXPECT_EQ(kvedInvoke(missing.get(), &result), RTERROR);
    EXPECT_EQ(result, nullptr);
    eval("(defun fails () (car 1))");
    KvRbChain failing(kvutBuildList(RTSTR, "fails", 0));
    EXPECT_EQ(kvedInvoke(failing.get(), &result), RTERROR);
    out = capture.text();
  }
  EXPECT_EQ(out, "; error: bad argument type: consp: 1\n");
  EXPECT_EQ(kvedInvoke(nullptr, &result), RTERROR);

  // A function that ends quietly returns no value: the void reply; nil stays nil.
  eval("(defun quiet () (princ))");
  eval("(defun nothing () nil)");
  for (const char* fn : {"quiet", "nothing"}) {
    KvRbChain call(kvutBuildList(RTSTR, fn, 0));
    ASSERT_EQ(kvedInvoke(call.get(), &result), RTNORM) << fn;
    EXPECT_EQ(describe(result), std::string(fn) == "quiet" ? "VOID" : "NIL") << fn;
    // The reply belongs to the caller and must be freed before the next round overwrites the
    // pointer.
    kvutDropRbs(&result, nullptr);
  }
}

TEST_F(ScriptInterface, StatusBarProgressMeterIsRecorded) {
  // The log outlives a single test, so it is emptied before and after use.
  kvedClearProgressLog();
  EXPECT_EQ(kvedSetStatusBarProgressMeterPos(3), -1);  // no meter yet
  // A maximum below the minimum is refused. Neither refused call is logged, which is why only
  // three entries are expected later.
  EXPECT_EQ(kvedSetStatusBarProgressMeter("Working", 0, -1), -1);
  ASSERT_EQ(kvedSetStatusBarProgressMeter("Working", 0, 10), 0);
  EXPECT_TRUE(kvedProgressMeterShown());
  EXPECT_EQ(kvedSetStatusBarProgressMeterPos(4), 0);
  kvedRestoreStatusBar();
  EXPECT_FALSE(kvedProgressMeterShown());
  const auto& log = kvedProgressLog();
  // An ASSERT, so that a short log stops the test before the entries are indexed.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, 'S');
  EXPECT_EQ(log[0].text, "Working");
  EXPECT_EQ(log[0].b, 10);
  EXPECT_EQ(log[1].kind, 'P');
  EXPECT_EQ(log[1].a, 4);
  EXPECT_EQ(log[2].kind, 'R');
  kvedClearProgressLog();
}

TEST_F(ScriptInterface, SymbolsReadAndWritten) {
  KvRbChain v(kvutBuildList(RTLB, RTSHORT, 1, RTSTR, "a", RTLE, 0));
  ASSERT_EQ(kvedPutSym("fromc", v.get()), RTNORM);
  // The chain is freed before the symbol is read, so the variable must not depend on it.
  v.reset();
  EXPECT_EQ(eval("fromc"), "(1 \"a\")");
  v.reset(kvutBuildList(RTT, 0));
  ASSERT_EQ(kvedPutSym("mvldclaus", v.get()), RTNORM);
  v.reset();
  EXPECT_EQ(eval("mvldclaus"), "T");
  // A null chain stores nil.
  ASSERT_EQ(kvedPutSym("cleared", nullptr), RTNORM);
  EXPECT_EQ(eval("cleared"), "nil");

  struct SymCase {
    const char* set;
    const char* chain;
  } cases[] = {
      {"(setq v 5)", "SHORT:5"},
      {"(setq v \"s\")", "STR:s"},
      {"(setq v nil)", "NIL"},
      {"(setq v '(1.0 2.0))", "POINT:1,2"},
      {"(setq v '(a (8 . \"0\")))", "LB STR:A 8:0 LE"},
      {"(setq v '(1 . \"x\"))", "1:x"},
  };
  // Unlike a function argument, a lone group pair is not framed here: (1 . "x") reads back as just
  // 1:x. Symbols inside a list come out as strings, so a becomes STR:A.
  for (const SymCase& c : cases) {
    eval(c.set);
    KvRbChain out;
    ASSERT_EQ(kvedGetSym("v", out.out()), RTNORM) << c.set;
    EXPECT_EQ(describe(out.get()), c.chain) << c.set;
  }
  resbuf* out = nullptr;
  EXPECT_EQ(kvedGetSym("", &out), RTERROR);
  // A value no chain can carry is refused without running the script's error handler.
  eval("(setq handled nil) (defun *error* (m) (setq handled m)) (setq v (list car))");
  EXPECT_EQ(kvedGetSym("v", &out), RTERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(eval("handled"), "nil");
  EXPECT_EQ(kvedPutSym(nullptr, nullptr), RTERROR);
}

// A command run from a script may switch or close documents: the evaluation finishes in its own
// environment (which lives until then), while definitions go to the new current one.
TEST_F(ScriptInterface, DocumentsSwitchedOrClosedDuringAnEvaluation) {
  static KvLispEnv* closing = nullptr;
  static KvLispEnv* other = nullptr;
  closing = KvLispEnv::create();
  other = KvLispEnv::create();
  KvLispEnv::setCurrent(closing);
  // Definitions are per environment, so the probe from SetUp does not exist here and must be
  // defined again.
  ASSERT_EQ(kvedDefun("probe", 4), RTNORM);
  ASSERT_EQ(kvedRegFunc(&probeHandler, 4), RTNORM);
  g_action = [] {
    // Destroys the environment whose script is making this very call, then makes another one
    // current and defines a function there.
    KvLispEnv::destroy(closing);
    KvLispEnv::setCurrent(other);
    kvedDefun("defined-later", 9);
    return RSRSLT;
  };
  std::string r;
  {
    KvHostOutputCapture capture;
    EXPECT_TRUE(closing->evaluate("(setq x 'global) (defun f (/ x) (setq x 1) (probe) x) (list (f) x)", &r));
  }
  // Inside f the local x is 1 and survives the switch. On leaving f the global value returns, so
  // the list ends in GLOBAL and shows that bindings are undone in the environment that made them.
  EXPECT_EQ(r, "(1 GLOBAL)");
  EXPECT_EQ(KvLispEnv::current(), other);
  {
    KvHostOutputCapture capture;
    EXPECT_TRUE(other->evaluate("(list (type defined-later) x)", &r));
  }
  // The late definition landed in this environment, while x is nil because no assignment leaked
  // over from the closed one.
  EXPECT_EQ(r, "(EXSUBR nil)");
  // Only this one is left to destroy; closing was given up inside the action.
  KvLispEnv::destroy(other);
  KvLispEnv::setCurrent(env_);
}

// A break requested meanwhile (the user pressing Escape) cancels a running loop.
TEST_F(ScriptInterface, UserBreakCancelsLoops) {
  g_action = [] {
    kvedInputRequestBreak();
    return RSRSLT;
  };
  // Each loop could run past ten rounds, and the break is requested in the tenth. An i of exactly
  // 10 shows that no further round started.
  for (const char* loop : {"(while t (setq i (1+ i)) (if (= i 10) (probe)))",
                           "(repeat 1000 (setq i (1+ i)) (if (= i 10) (probe)))",
                           "(foreach x '(1 2 3 4 5 6 7 8 9 10 11 12) (setq i (1+ i)) (if (= i 10) (probe)))"}) {
    std::string out;
    eval(std::string("(setq i 0) ") + loop, &out);
    EXPECT_EQ(out, "; error: function cancelled\n") << loop;
    EXPECT_EQ(eval("i"), "10") << loop;
  }
  // The break is used up by the loop it cancelled, so a later loop runs all 20 rounds.
  EXPECT_EQ(eval("(setq i 0) (repeat 20 (setq i (1+ i))) i"), "20");
}

TEST_F(ScriptInterface, HelpIsBoundToNames) {
  EXPECT_EQ(kvedSetFunHelp("c:knpsnapmid", "korvm.chm", "knpsnapmid", 0), RTNORM);
  char file[64], topic[64];
  // Bound in lower case and found in upper case, so case does not matter. The one size argument
  // covers both buffers, which must be equally large.
  ASSERT_EQ(kvedGetFunHelp("C:KNPSNAPMID", file, topic, sizeof file), RTNORM);
  EXPECT_STREQ(file, "korvm.chm");
  EXPECT_STREQ(topic, "knpsnapmid");
  EXPECT_EQ(kvedGetFunHelp("mvlb2e", file, topic, sizeof file), RTERROR);
  EXPECT_EQ(kvedSetFunHelp(nullptr, "f", "t", 0), RTERROR);
}

}  // namespace
