// Modules: loading through the entry point, the messages in the host's order, script functions
// and commands a module defines, the registry and services.
#include <gtest/gtest.h>

#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"

namespace {

// The capture is a member, so it is in force before SetUp runs and until TearDown is done. Tests
// that compare the whole output rely on opening a drawing without modules printing nothing.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    // Modules go first, while the drawings are still open, so that they receive the unload message
    // for each drawing and can undefine their functions there.
    kvrxDynamicLinker()->unloadAll();
    kvDocManagerPtr()->closeAll();
  }
  // For calls that must succeed, run in whichever environment is current. Tests that expect a
  // failure call evaluate directly.
  std::string eval(const char* text) {
    std::string printed;
    EXPECT_TRUE(KvLispEnv::current()->evaluate(text, &printed)) << text;
    return printed;
  }
  KvHostOutputCapture output;
  KvApDocument* doc = nullptr;
};

// Joins the notifications into one string so that a single comparison checks both their order and
// their number. The linker holds its address, so a test must remove it before it goes out of
// scope.
struct LinkerLog : KvRxDLinkerReactor {
  std::string seen;
  void rxAppWillBeLoaded(const char* m) override { seen += std::string("willLoad ") + m + ";"; }
  void rxAppLoaded(const char* m) override { seen += std::string("loaded ") + m + ";"; }
  void rxAppLoadAborted(const char* m) override { seen += std::string("aborted ") + m + ";"; }
  void rxAppUnloaded(const char* m) override { seen += std::string("unloaded ") + m + ";"; }
};

TEST_F(Modules, LoadedByNameItDefinesFunctionsInEveryDrawing) {
  // Opened before the load, so the module must be told about two existing drawings: one init, then
  // a load message for each in the order they were opened.
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  LinkerLog log;
  kvrxDynamicLinker()->addReactor(&log);
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("TEST_MODULE", true));  // any case, no extension
  kvrxDynamicLinker()->removeReactor(&log);
  EXPECT_EQ(log.seen, "willLoad test_module.kvx;loaded test_module.kvx;");
  std::string want = std::string("[init][load ") + doc->docTitle() + "][load " + second->docTitle() + "]";
  EXPECT_EQ(output.text(), want);
  ASSERT_EQ(kvrxDynamicLinker()->loadedModules().size(), 1u);
  EXPECT_TRUE(kvrxDynamicLinker()->loadedModules()[0].mdiAware);
  EXPECT_TRUE(kvrxDynamicLinker()->isModuleLoaded(KORV_LIB_DIR "/test_module.kvx"));
  // Loading again is no second load.
  EXPECT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/test_module.kvx", true));
  EXPECT_EQ(kvrxDynamicLinker()->loadedModules().size(), 1u);

  EXPECT_EQ(eval("(tmod-sum 2 3.5)"), "5.5");
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  // The handler adds in double and returns a real, so 1 + 1 prints as 2.0. Asking again with the
  // first drawing active shows that the function is defined there as well.
  EXPECT_EQ(eval("(tmod-sum 1 1)"), "2.0");
  // No handler was registered for this function, so the call reaches the module's entry point as a
  // message, and the function code 2 selects the answer.
  EXPECT_EQ(eval("(tmod-invoked)"), "\"invoked\"");
  KvRbChain loaded(kvedKvxLoaded());
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->resval.str, "test_module.kvx");
}

TEST_F(Modules, ArgumentsArriveWithTheHostsTypeCodes) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("test_module", true));
  // The size and shape of a value pick its code. 1 fits 16 bits and arrives as 5003, 100000 does
  // not and arrives as 5010. Two or three numbers become one point, while other lists are spread
  // out between 5016 and 5017. A dotted pair in a list arrives as a single item with its group
  // code, here 0 and 8.
  struct Case {
    const char* call;
    const char* codes;
  } cases[] = {
      {"(tmod-types 1)", "(5003)"},
      {"(tmod-types 100000)", "(5010)"},
      {"(tmod-types 2.5)", "(5001)"},
      {"(tmod-types \"s\")", "(5005)"},
      {"(tmod-types '(1 2))", "(5002)"},
      {"(tmod-types '(1 2 3))", "(5009)"},
      {"(tmod-types nil T)", "(5019 5021)"},
      {"(tmod-types '(1 \"a\"))", "(5016 5003 5005 5017)"},
      {"(tmod-types '((0 . \"LINE\") (8 . \"0\")))", "(5016 0 8 5017)"},
      {"(tmod-types (entlast))", "(5019)"},  // an empty drawing has no last entity
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.codes) << c.call;
}

TEST_F(Modules, HandlerErrorsAndCommandsGoThroughTheHost) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("test_module", true));
  std::string printed;
  // The string makes the handler return its error result, which must surface as a failed
  // evaluation.
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(tmod-sum \"a\" 1)", &printed));
  EXPECT_NE(output.text().find("error"), std::string::npos);
  // The module's command, driven as a host command with its answer.
  ASSERT_EQ(kvedCommand(RTSTR, "TMODCMD", RTSHORT, 4, RTNONE), RTNORM);
  EXPECT_NE(output.text().find("tmodcmd got 4"), std::string::npos);
}

TEST_F(Modules, UnloadUndoesEverythingAndDrawingsFollow) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("test_module", true));
  // Stores the function value under a second name. Undefining tmod-sum alone would leave this one
  // pointing into the module.
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(setq kept tmod-sum)"));
  output.clear();
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  EXPECT_EQ(output.text(), std::string("[load ") + second->docTitle() + "]");
  output.clear();
  // Copied now, because the drawing is gone once it has been closed.
  std::string title = second->docTitle();
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  EXPECT_EQ(output.text(), "[unload " + title + "]");
  output.clear();
  ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("test_module", true));
  // The reverse of loading: the remaining drawing is told first, then the application message
  // follows.
  EXPECT_EQ(output.text(), std::string("[unload ") + doc->docTitle() + "][unload]");
  EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("TMODCMD"), nullptr);
  // What the module left behind cannot call into its unloaded code.
  EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("TMODKEPT"), nullptr);
  EXPECT_FALSE(kvrxDynamicLinker()->isModuleLoaded("test_module"));
  std::string printed;
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(tmod-sum 1 2)", &printed));
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(kept 1 2)", &printed));
  EXPECT_FALSE(kvrxDynamicLinker()->unloadModule("test_module", false));
}

TEST_F(Modules, AModuleThatRefusesInitOrIsMissingIsNotLoaded) {
  LinkerLog log;
  kvrxDynamicLinker()->addReactor(&log);
  EXPECT_FALSE(kvrxDynamicLinker()->loadModule("failing_module", true));
  EXPECT_FALSE(kvrxDynamicLinker()->loadModule("no_such_module", true));
  EXPECT_FALSE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/libkorvane.so", true));  // no entry point
  kvrxDynamicLinker()->removeReactor(&log);
  // no_such_module is missing from the log: reactors hear of a load only when there is a file to
  // try, and then get an abort for each willLoad.
  EXPECT_EQ(log.seen,
            "willLoad failing_module.kvx;aborted failing_module.kvx;willLoad libkorvane.so;aborted libkorvane.so;");
  EXPECT_TRUE(kvrxDynamicLinker()->loadedModules().empty());
  // Each failure says why; a refused init names what the module showed and what it missed.
  const std::string& out = output.text();
  // The text of the message box loses its final period and newline, and is joined by a semicolon
  // to the name of the dependency that was not found.
  EXPECT_NE(out.find("failing_module.kvx failed to initialise: Settings missing; module no_such_dependency not found.\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Module no_such_module not found."), std::string::npos) << out;
  EXPECT_NE(out.find("libkorvane.so is not a module (no kvrxEntryPoint)."), std::string::npos) << out;
  // The refusing module's command and script function went with it.
  EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("TMODREFUSED"), nullptr);
  std::string printed;
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(tmod-refused 1 2)", &printed));
  EXPECT_EQ(kvedKvxLoad("no_such_module"), RTERROR);
}

// The class dictionary is brought up to date when asked for, not built anew at every ask: it
// still names every class by its name and nothing else after classes come, go, share a name, or
// its entries are changed from outside.
TEST_F(Modules, ClassDictionaryFollowsTheClasses) {
  // The pointer is kept to change entries behind the host's back later. The count is taken first
  // because the host's own classes are in there too.
  KvRxDictionary* d = kvrxClassDictionary();
  const uint32_t before = d->numEntries();
  // Asks for the dictionary anew at each lookup, since asking is what brings it up to date.
  // Reading through d would skip that step.
  auto names = [](const char* name) { return kvrxClassDictionary()->at(name); };
  KvRxClass* a = kvrxNewClass("TestDictA", "KvRxObject", nullptr, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(names("TestDictA"), a);
  KvRxClass* b = kvrxNewClass("TestDictB", "KvRxObject", nullptr, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(names("TestDictB"), b);
  EXPECT_EQ(names("TestDictA"), a);
  EXPECT_EQ(kvrxClassDictionary()->numEntries(), before + 2);

  // Entries put in or taken out from outside do not outlive the next ask.
  KvRxService stray;
  // Three kinds of outside change are tried: an added entry, a removed one and, below, one pointed
  // at the wrong class. Each must be undone by the next ask.
  d->atPut("TestDictStray", &stray);
  d->remove("TestDictA");
  EXPECT_EQ(names("TestDictStray"), nullptr);
  EXPECT_EQ(names("TestDictA"), a);
  d->atPut("TestDictB", a);
  EXPECT_EQ(names("TestDictB"), b);

  // A class gone is gone from it.
  EXPECT_TRUE(kvrxDeleteClass(a));
  EXPECT_EQ(names("TestDictA"), nullptr);
  EXPECT_EQ(names("TestDictB"), b);
  EXPECT_TRUE(kvrxDeleteClass(b));
  EXPECT_EQ(names("TestDictB"), nullptr);
  // Back at the starting count, so neither the two classes nor the stray entry left anything
  // behind.
  EXPECT_EQ(kvrxClassDictionary()->numEntries(), before);
  for (KvRxClass* c : kvrxClasses()) EXPECT_EQ(names(c->name()), c) << c->name();
}

TEST_F(Modules, RegistryHoldsTheHostsObjectsAndServices) {
  KvRxDictionary* reg = kvrxSysRegistry();
  EXPECT_EQ(reg->at("KvEditor"), kvedEditor());
  EXPECT_EQ(reg->at("DynamicLinker"), kvrxDynamicLinker());
  EXPECT_EQ(reg->at("ServiceDictionary"), kvrxServiceDictionary());
  ASSERT_NE(reg->at("ClassDictionary"), nullptr);
  EXPECT_TRUE(reg->at("ServiceDictionary")->isKindOf(KvRxDictionary::desc()));
  EXPECT_EQ(kvrxClassDictionary()->at("KvEdCommandStack"), KvEdCommandStack::desc());

  KvRxService first, second;
  EXPECT_EQ(kvrxDynamicLinker()->registerService("TESTSVC", &first), &first);
  // Registering under a taken name returns the current holder and changes nothing, so a caller
  // learns of the conflict by comparing the result with its own object.
  EXPECT_EQ(kvrxDynamicLinker()->registerService("TESTSVC", &second), &first);  // taken
  EXPECT_EQ(kvrxGetService("TESTSVC"), &first);
  EXPECT_TRUE(kvrxGetService("TESTSVC")->isKindOf(KvRxService::desc()));
  // Both services live on the stack, so the name must be released before the test returns.
  EXPECT_TRUE(kvrxDynamicLinker()->unregisterService("TESTSVC"));
  EXPECT_EQ(kvrxGetService("TESTSVC"), nullptr);
}

}  // namespace
