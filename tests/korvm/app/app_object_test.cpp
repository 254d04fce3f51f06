// The application object, its message dispatch and the registry of commands and script
// functions, on an application object of its own (not the main module's).
#include "korvm/app/app_object.h"

#include <stdexcept>

#include "host_fixture.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "tests/support/numbered.h"
#include "zor/zor_service.h"

namespace {

// Runs counted per handler in the order A, B, C. The array outlives a test, so a test that checks
// it zeroes it first.
int g_calls[3];
// Each handler returns its own number, so the value that comes back from invoke tells which one
// ran.
int handlerA() { ++g_calls[0]; mvl_retint(1); return 1; }
int handlerB() { ++g_calls[1]; mvl_retint(2); return 1; }
int handlerC() { ++g_calls[2]; mvl_retint(3); return 1; }
void commandFn() {}

// Two flags at work: LISPFUNC gets the function defined, DASHED gives it a second name,
// "-unitfna", for the same handler.
const mvl_cmd_descriptor kA = {"unitfna", MVL_CMD_LISPFUNC | MVL_CMD_DASHED, handlerA, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kB = {"c:unitfnb", MVL_CMD_LISPFUNC, handlerB, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kC = {"unitfnc", MVL_CMD_LISP, handlerC, nullptr, nullptr, nullptr};  // never defined
// An override list is read up to its {0, 0} entry; the group name travels as a pointer cast to an
// integer.
const mvl_cmd_override kGroup[] = {{MVL_CMD_OVR_GROUP, reinterpret_cast<intptr_t>("UNITGRP")}, {0, 0}};
const mvl_cmd_descriptor kCmd = {"unitcmd", 1, nullptr, commandFn, nullptr, kGroup};
// Has no override list, so its group falls back to the application's own, "unit".
const mvl_cmd_descriptor kCmd2 = {"unitcmd2", MVL_CMD_DASHED, nullptr, commandFn, nullptr, nullptr};

// Every test gets a fresh application object, so its registry starts empty and its codes start at
// 0.
class Registry : public HostTest {
 protected:
  KvNvApp app{"unit.kvx", "unit", "UNIT"};
  KvNvAppImplObj* impl() { return static_cast<KvNvAppImplObj*>(app.implementation); }
};

}  // namespace

TEST_F(Registry, NewestFirstWithFourCodesEach) {
  ASSERT_NE(impl(), nullptr);
  mvl_cmd_node* a = impl()->addStaticCommand(&kA);
  mvl_cmd_node* b = impl()->addStaticCommand(&kB);
  mvl_cmd_node* c = impl()->addStaticCommand(&kC);
  EXPECT_EQ(a->code, 0);
  EXPECT_EQ(b->code, 4);
  EXPECT_EQ(c->code, 8);
  EXPECT_EQ(impl()->commands(), c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  // A node answers for its whole block of four codes: b holds 4 to 7, so 6 finds it; c holds 8 to
  // 11, so 11 finds it; 12 is past the last block.
  EXPECT_EQ(impl()->findNode(6), b);
  EXPECT_EQ(impl()->findNode(11), c);
  EXPECT_EQ(impl()->findNode(12), nullptr);
  EXPECT_EQ(impl()->addStaticCommand(nullptr), nullptr);
  // The null attempt took 12, hence 16 here. Adding kA a second time is accepted and makes a new
  // node.
  EXPECT_EQ(impl()->addStaticCommand(&kA)->code, 16);  // a failed attempt still uses a number
}

TEST_F(Registry, ScriptFunctionsLiveWithTheDrawing) {
  impl()->addStaticCommand(&kA);
  impl()->addStaticCommand(&kB);
  impl()->addStaticCommand(&kC);
  // Nothing may be counted from an earlier test in the same process.
  g_calls[0] = g_calls[1] = g_calls[2] = 0;
  impl()->defineLispFunctions();
  EXPECT_EQ(invoke("unitfna"), 1);
  EXPECT_EQ(invoke("-unitfna"), 1);
  EXPECT_EQ(invoke("c:unitfnb"), 2);
  EXPECT_EQ(invoke("-c:unitfnb"), -1);  // not a dashed entry
  EXPECT_EQ(invoke("unitfnc"), -1);     // without the define flag
  // The plain and the dashed name each reached handlerA once; -1 from invoke stands for a name
  // that is not defined.
  EXPECT_EQ(g_calls[0], 2);
  EXPECT_EQ(g_calls[2], 0);
  impl()->undefineLispFunctions();
  EXPECT_EQ(invoke("unitfna"), -1);
  EXPECT_EQ(invoke("c:unitfnb"), -1);
}

TEST_F(Registry, HostCommandsComeAndGo) {
  impl()->addStaticCommand(&kA);
  impl()->addStaticCommand(&kCmd);
  impl()->addStaticCommand(&kCmd2);
  impl()->registerCommands();
  EXPECT_TRUE(impl()->commandsRegistered());
  KvEdCommandStack* stack = kvedRegCmds();
  // Both the name and its dashed form are looked up as separate commands in the host's stack.
  KvEdCommand* cmd = stack->lookupGlobalCmd("unitcmd");
  ASSERT_NE(cmd, nullptr);
  EXPECT_STREQ(cmd->groupName(), "UNITGRP");
  EXPECT_EQ(cmd->commandFlags(), 1);
  EXPECT_EQ(cmd->uiContext(), app.uiContext);
  ASSERT_NE(stack->lookupGlobalCmd("-unitcmd2"), nullptr);
  EXPECT_STREQ(stack->lookupGlobalCmd("unitcmd2")->groupName(), "unit");
  EXPECT_EQ(stack->lookupGlobalCmd("unitfna"), nullptr);  // script functions are no commands
  impl()->unregisterCommands();
  EXPECT_FALSE(impl()->commandsRegistered());
  EXPECT_EQ(stack->lookupGlobalCmd("unitcmd"), nullptr);
  EXPECT_EQ(stack->lookupGlobalCmd("-unitcmd2"), nullptr);
}

TEST_F(Registry, ProductKeysAndHelpCache) {
  // An index outside the known range, such as -1 or 7, falls back to "KN", the answer for 4.
  struct Case { int index; const char* key; } cases[] = {{4, "KN"}, {-1, "KN"}, {7, "KN"}, {1, "RTV"}, {3, "RTVXR"}};
  for (const Case& k : cases) EXPECT_STREQ(impl()->productKey(k.index), k.key) << k.index;
  std::string out;
  impl()->helpFile(out, "KN", 5, 0);
  // The last argument counts only by its low byte: 0x100 has low byte 0, like the call before, so
  // no second computation. Below, index 4 and then low byte 1 are new keys, which brings the count
  // from 1 to 3.
  impl()->helpFile(out, "KN", 5, 0x100);  // differs above the low byte: the same entry
  EXPECT_EQ(impl()->helpFileComputations(), 1);
  impl()->helpFile(out, "KN", 4, 0);
  impl()->helpFile(out, "KN", 5, 1);
  EXPECT_EQ(impl()->helpFileComputations(), 3);
}

namespace {

// Chooses by number how start-up goes: 0 passes to the base class, 1 throws, 2 answers 3 itself.
class FailingApp : public KvNvApp {
 public:
  explicit FailingApp(int how) : KvNvApp("fail.kvx", "fail", "FAIL"), m_how(how) {}
  int onInitApp(void* pkt) override {
    if (m_how == 1) throw std::runtime_error("start-up broke");
    if (m_how == 2) return 3;
    return KvNvApp::onInitApp(pkt);
  }
  int onLoadDwg(void*) override { throw std::runtime_error("drawing broke"); }
  // The 7 is there to show that a handler's own answer is not passed on: the dispatch of message 6
  // still gives 0.
  int onConfig(void*) override { ++configs; return 7; }
  int configs = 0;

 private:
  int m_how;
};

}  // namespace

TEST_F(Registry, EntryAnswers) {
  FailingApp ok(0), throwing(1), refusing(2);
  // Start-up, message 1, answers 3 for an exception, for a refusal and for a null application
  // alike. Numbers with no handler, such as 0, 16 and -1, answer 0.
  struct Case { KvNvApp* app; int msg; int answer; } cases[] = {
      {&ok, 1, 0}, {&throwing, 1, 3}, {&refusing, 1, 3}, {&ok, 3, 0}, {&ok, 5, 0},
      {&ok, 6, 0}, {&ok, 0, 0}, {&ok, 16, 0}, {&ok, -1, 0}, {nullptr, 1, 3}};
  for (const Case& k : cases) EXPECT_EQ(mvl_entry_dispatch(k.app, k.msg, nullptr), k.answer) << k.msg;
  EXPECT_EQ(ok.configs, 1);  // message 6 ran its handler; 0 and 16 ran nothing
  // The text of the caught exception is printed to the host, so the user sees why start-up failed.
  EXPECT_NE(output.text().find("start-up broke"), std::string::npos);
}

TEST(ModuleCallbacks, NewestFirstForBothEvents) {
  // Static because the callbacks are lambdas without captures, which cannot reach an ordinary
  // local; cleared in case the test is repeated.
  static std::vector<std::string> calls;
  calls.clear();
  MvlModuleCallback* head = nullptr;
  // Construction links a callback in at the head, so b, made later, runs before a.
  MvlModuleCallback a([](int32_t e) -> int32_t { calls.push_back(korvtest::numbered("A", e)); return 3; }, &head);
  MvlModuleCallback b([](int32_t e) -> int32_t {
    calls.push_back(korvtest::numbered("B", e));
    // B throws only at the start event (1); A1 in the expected list shows that the run goes on to
    // the next callback, and B2 that b stays linked.
    if (e == 1) throw std::runtime_error("B failed");
    return 0;
  }, &head);
  KvHostOutputCapture out;
  mvl_module_callbacks_run(head, kMvlModuleStart);
  mvl_module_callbacks_run(head, kMvlModuleUnload);
  EXPECT_EQ(calls, (std::vector<std::string>{"B1", "A1", "B2", "A2"}));
  // An empty list is allowed and runs nothing, so the count stays at 4.
  mvl_module_callbacks_run(nullptr, kMvlModuleStart);
  EXPECT_EQ(calls.size(), 4u);
}

TEST(MainApp, DescriptorOfTheMainModule) {
  KvNvApp* app = mvl_app_get();
  ASSERT_NE(app->implementation, nullptr);
  EXPECT_TRUE(static_cast<KvNvAppImplObj*>(app->implementation)->isMainApp());
  EXPECT_EQ(app->flags, 3u);
  EXPECT_EQ(app->dependentModuleMask, 0x50u);
  EXPECT_STREQ(app->commandGroup, "KORVM");
  EXPECT_STREQ(app->configApp, "mvl");
  EXPECT_STREQ(app->loaderKey, "MAVREN15");
  EXPECT_STREQ(app->version, "15.00");
  EXPECT_EQ(app->uiContext, ZORService::mUiContext);
  EXPECT_EQ(app->cmdStateCheckArgs[1], 2850815);
  EXPECT_EQ(app->componentCallbacks, mvl_module_callbacks());
  // A second application object beside the main one keeps the defaults: its command group is its
  // own short name and its flags are 1, not 3.
  KvNvApp other("other.kvx", "oth", "OTH");
  EXPECT_FALSE(static_cast<KvNvAppImplObj*>(other.implementation)->isMainApp());
  EXPECT_STREQ(other.commandGroup, "oth");
  EXPECT_EQ(other.flags, 1u);
}
