// Command objects: the protocol's order, the save level around the run, refusals that leave
// nothing open, the "-" form of a typed command and the input toolkit's bracket of host
// commands; on a command-object class of the test's own.
#include "korvm/app/command_object.h"

#include <string>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvm/app/app_object.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "kvme/kvme_cmd_state.h"
#include "tests/support/module_fixture.h"
#include "zor/zor_service.h"

namespace {

// What the objects of a run saw, in order.
std::vector<std::string> g_log;

int levels() {
  MvlSaveStack* stack = mvl_savegetstack();
  return stack ? stack->count() : -1;
}

int16_t cmddia() {
  int16_t v = -1;
  mvl_getvar_short("CMDDIA", &v);
  return v;
}

// How a test object answers each step.
struct Script {
  bool check = true;
  int prepare = 0;
  int run = 5;
  int finish = 0;
};
Script g_script;

class TestObject : public KvNvCmdObject {
 public:
  ~TestObject() override { g_log.push_back("deleted"); }
  bool check(int32_t arg) override {
    g_log.push_back("check " + std::to_string(arg) + " " + state());
    return g_script.check;
  }
  int32_t prepare(int32_t arg) override {
    g_log.push_back("prepare " + std::to_string(arg) + " " + state());
    return g_script.prepare;
  }
  int32_t runAsLisp(int32_t arg) override {
    g_log.push_back("runAsLisp " + std::to_string(arg) + " " + state());
    return g_script.run;
  }
  int32_t runAsCommand() override {
    g_log.push_back("runAsCommand " + state());
    return KvNvCmdObject::runAsCommand();
  }
  int32_t finish(int32_t result, int32_t arg) override {
    g_log.push_back("finish " + std::to_string(result) + " " + std::to_string(arg) + " " + state());
    return g_script.finish;
  }

 private:
  // The object's flags, the open levels, CMDDIA and the toolkit's brackets while it works.
  std::string state() const {
    // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
    // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
    return std::string("[")
        .append(std::to_string(flags))
        .append(" L")
        .append(std::to_string(levels()))
        .append(" D")
        .append(std::to_string(cmddia()))
        .append(" K")
        .append(std::to_string(ZO_Command::kdsDepth()))
        .append("]");
  }
};

bool g_factoryGives = true;
KvNvCmdObject* makeObject(mvl_cmd_node*) {
  g_log.push_back("made");
  return g_factoryGives ? new TestObject : nullptr;
}

const mvl_cmd_override kNoSaveFlags[] = {{MVL_CMD_OVR_SAVEFLAGS, 0x1000}, {0, 0}};
const mvl_cmd_descriptor kScriptObject = {"tstobj", MVL_CMD_LISPFUNC, nullptr, nullptr, makeObject, nullptr};
const mvl_cmd_descriptor kNoLevel = {"tstobjnl", MVL_CMD_LISPFUNC | MVL_CMD_NOSAVE, nullptr, nullptr, makeObject,
                                     nullptr};
const mvl_cmd_descriptor kHostObject = {"tstobjcmd", MVL_CMD_DEFUN, nullptr, nullptr, makeObject, nullptr};
// Its level asks the command-state check, which the tests refuse for the bracket's own name.
const mvl_cmd_descriptor kCheckedLevel = {"tstobjck", MVL_CMD_LISPFUNC, nullptr, nullptr, makeObject, kNoSaveFlags};

// Refuses the node's own check (it carries the command's name); the bracket asks with none.
bool refuseNamed(const KvImAllowCmdStateObj& check, bool) { return *check.cmdName() == '\0'; }
bool refuseUnnamed(const KvImAllowCmdStateObj& check, bool) { return *check.cmdName() != '\0'; }

class CommandObjects : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    g_log.clear();
    g_script = Script();
    g_factoryGives = true;
    mvl_setvar_short("CMDDIA", 1, false);
  }
  void TearDown() override {
    KvImAllowCmdStateObj::setPolicy(nullptr);
    ModuleComponentsTest::TearDown();
  }
  KvNvApp app{"unit.kvx", "unit", "UNIT"};
  KvNvAppImplObj* impl() { return static_cast<KvNvAppImplObj*>(app.implementation); }
};

// The host's message 5 for the tests' script names, which belong to no loaded module.
mvl_cmd_node* g_invoked = nullptr;
int invokeNode() {
  mvl_cmd_node_invoke(g_invoked);
  return RSRSLT;
}

}  // namespace

TEST_F(CommandObjects, StepsRunInOrderInsideOneSaveLevel) {
  mvl_cmd_node* node = impl()->addStaticCommand(&kScriptObject);
  EXPECT_EQ(impl()->runCommandObject(node), 0);
  const std::vector<std::string> expected = {
      "made",
      "check 1 [0 L0 D1 K0]",
      "prepare 0 [0 L1 D1 K0]",
      "runAsLisp 0 [0 L1 D1 K0]",
      "finish 5 0 [0 L1 D1 K0]",
      "deleted",
  };
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(levels(), 0);

  // Command mode: the object knows it, and runAsCommand runs the script form.
  g_log.clear();
  mvl_cmd_node_invoke(node);
  ASSERT_EQ(g_log.size(), 7u);
  EXPECT_EQ(g_log[3], "runAsCommand [1 L1 D1 K0]");
  EXPECT_EQ(g_log[4], "runAsLisp 0 [1 L1 D1 K0]");
  EXPECT_EQ(levels(), 0);

  // The answers of prepare and finish are the protocol's; a failed prepare skips the run.
  g_log.clear();
  g_script.finish = 9;
  EXPECT_EQ(impl()->runCommandObject(node), 9);
  g_log.clear();
  g_script.prepare = 4;
  EXPECT_EQ(impl()->runCommandObject(node), 4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"made", "check 1 [0 L0 D1 K0]", "prepare 0 [0 L1 D1 K0]", "deleted"}));
  EXPECT_EQ(levels(), 0);
}

TEST_F(CommandObjects, NoSaveFlagRunsWithoutALevel) {
  mvl_cmd_node* node = impl()->addStaticCommand(&kNoLevel);
  EXPECT_EQ(impl()->runCommandObject(node), 0);
  ASSERT_EQ(g_log.size(), 6u);
  EXPECT_EQ(g_log[3], "runAsLisp 0 [0 L0 D1 K0]");
}

TEST_F(CommandObjects, RefusalsAnswer2AndLeaveNoLevelOpen) {
  mvl_cmd_node* node = impl()->addStaticCommand(&kScriptObject);
  mvl_cmd_node* checked = impl()->addStaticCommand(&kCheckedLevel);
  struct Case {
    const char* what;
    mvl_cmd_node* node;
    bool factoryGives;
    bool check;
    KvImAllowCmdStateObj::Policy policy;
    std::vector<std::string> log;
  } cases[] = {
      {"no object", node, false, true, nullptr, {"made"}},
      {"check refused", node, true, false, nullptr, {"made", "check 1 [0 L0 D1 K0]", "deleted"}},
      {"command state refused", node, true, true, refuseNamed, {"made", "check 1 [0 L0 D1 K0]", "deleted"}},
      {"level refused", checked, true, true, refuseUnnamed, {"made", "check 1 [0 L0 D1 K0]", "deleted"}},
  };
  for (const Case& k : cases) {
    g_log.clear();
    g_factoryGives = k.factoryGives;
    g_script.check = k.check;
    KvImAllowCmdStateObj::setPolicy(k.policy);
    EXPECT_EQ(impl()->runCommandObject(k.node), 2) << k.what;
    EXPECT_EQ(g_log, k.log) << k.what;
    EXPECT_EQ(levels(), 0) << k.what;
  }
  KvImAllowCmdStateObj::setPolicy(nullptr);
  EXPECT_EQ(impl()->runCommandObject(nullptr), 2);
}

TEST_F(CommandObjects, DashedCommandRunsWithoutCommandDialogs) {
  mvl_cmd_node* node = impl()->addStaticCommand(&kScriptObject);
  g_invoked = node;
  ASSERT_EQ(kvedDefun("c:-tstobj", 100), RTNORM);
  ASSERT_EQ(kvedRegFunc(invokeNode, 100), RTNORM);
  ASSERT_EQ(kvedDefun("c:tstobj", 101), RTNORM);
  ASSERT_EQ(kvedRegFunc(invokeNode, 101), RTNORM);

  // Typed with "-": CMDDIA is 0 while it runs and 1 afterwards.
  EXPECT_EQ(kvedCommand(RTSTR, "-tstobj", RTNONE), RTNORM);
  ASSERT_EQ(g_log.size(), 7u);
  EXPECT_EQ(g_log[2], "prepare 0 [7 L1 D0 K0]");
  EXPECT_EQ(cmddia(), 1);

  // Without the "-", CMDDIA stays as it is; so does a refused "-" run.
  g_log.clear();
  EXPECT_EQ(kvedCommand(RTSTR, "_tstobj", RTNONE), RTNORM);
  ASSERT_EQ(g_log.size(), 7u);
  EXPECT_EQ(g_log[2], "prepare 0 [1 L1 D1 K0]");
  g_log.clear();
  KvImAllowCmdStateObj::setPolicy(refuseUnnamed);
  g_invoked = impl()->addStaticCommand(&kCheckedLevel);
  EXPECT_EQ(kvedCommand(RTSTR, "-tstobj", RTNONE), RTNORM);
  EXPECT_EQ(g_log.size(), 3u);
  EXPECT_EQ(cmddia(), 1);
  EXPECT_EQ(levels(), 0);
  kvedUndef("c:-tstobj", 100);
  kvedUndef("c:tstobj", 101);
}

TEST_F(CommandObjects, HostCommandEntriesRunInsideTheToolkitsBracket) {
  mvl_cmd_node* node = impl()->addStaticCommand(&kHostObject);
  mvl_cmd_node_invoke(node);
  ASSERT_EQ(g_log.size(), 7u);
  EXPECT_EQ(g_log[3], "runAsCommand [1 L1 D1 K1]");
  EXPECT_EQ(ZO_Command::kdsDepth(), 0);
}
