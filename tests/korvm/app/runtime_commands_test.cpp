// Run-time additions: a script function added while three drawings are open is defined at once
// in the current one and in each other one when it next becomes active (through the queued
// command, at once when no command runs there, else when its command ends); a drawing closed
// before that drops its list; additions before the first drawing load come with that load.
#include "korvm/app/runtime_commands.h"

#include <string>

#include "host_fixture.h"
#include "korvane/lisp/kvlisp.h"
#include "korvm/app/app_object.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"

namespace {

int runtimeFunction() {
  mvl_retint(7);
  return RSRSLT;
}

// A run-time descriptor as the product-data-management client hands it over.
mvl_cmd_descriptor* runtimeDescriptor(const char* name) {
  return new mvl_cmd_descriptor{mvl_strdup(name), MVL_CMD_LISPFUNC, runtimeFunction};
}

// Whether the drawing's script environment has the function, without making it current.
bool defines(KvApDocument* d, const char* name) {
  std::string printed;
  d->lispEnv()->evaluate((std::string("(if (boundp '") + name + ") 1 0)").c_str(), &printed);
  return printed == "1";
}

size_t pendingIn(KvApDocument* d) {
  const std::vector<mvl_cmd_node*>* list = mvl_cmd_pending(d);
  return list ? list->size() : 0;
}

KvApDocument* g_otherDoc = nullptr;
KvApDocument* g_ownDoc = nullptr;
std::string g_seen;

// A command of the second drawing that meanwhile works in the third, adds the function there
// and comes back.
void addFromAnotherDrawing() {
  KvApDocManager* dm = kvDocManagerPtr();
  dm->activateDocument(g_otherDoc);
  mvl_app_get()->implementation->addCommand(runtimeDescriptor("rtadded1"));
  g_seen = std::to_string(defines(g_otherDoc, "rtadded1"));
  dm->activateDocument(g_ownDoc);
  dm->runPendingStrings();  // its command still runs: nothing is defined yet
  g_seen += std::to_string(defines(g_ownDoc, "rtadded1")) + std::to_string(pendingIn(g_ownDoc));
}

using RuntimeAdditions = MainModuleTest;

}  // namespace

TEST_F(RuntimeAdditions, ReachEveryOpenDrawingWhenItBecomesActive) {
  load();
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* first = doc;
  KvApDocument* second = dm->newDocument();
  KvApDocument* third = dm->newDocument();
  ASSERT_TRUE(second && third);
  ASSERT_TRUE(kvedRegCmds()->addCommand("RTTEST", "RTADDFROMOTHER", "RTADDFROMOTHER", 0, addFromAnotherDrawing));

  // Added in the third drawing while the second runs a command.
  g_otherDoc = third;
  g_ownDoc = second;
  ASSERT_TRUE(dm->activateDocument(second));
  ASSERT_EQ(kvedCommand(RTSTR, "RTADDFROMOTHER", RTNONE), RTNORM) << output.text();
  EXPECT_EQ(g_seen, "101");
  EXPECT_EQ(pendingIn(third), 0u);
  EXPECT_EQ(pendingIn(first), 1u);
  // The command has ended at level 1: the second drawing defines it when it next waits.
  EXPECT_FALSE(defines(second, "rtadded1"));
  dm->runPendingStrings();
  EXPECT_TRUE(defines(second, "rtadded1"));
  EXPECT_EQ(pendingIn(second), 0u);
  EXPECT_EQ(invoke("rtadded1"), 7);

  // The first drawing, where no command runs, defines it once it is active and waits.
  EXPECT_FALSE(defines(first, "rtadded1"));
  ASSERT_TRUE(dm->activateDocument(first));
  dm->runPendingStrings();
  EXPECT_TRUE(defines(first, "rtadded1"));
  EXPECT_EQ(pendingIn(first), 0u);

  // Two more, in order; the third drawing is closed before it sees them and drops its list.
  mvl_app_get()->implementation->addCommand(runtimeDescriptor("rtadded2"));
  mvl_app_get()->implementation->addCommand(runtimeDescriptor("rtadded3"));
  EXPECT_TRUE(defines(first, "rtadded3"));
  EXPECT_EQ(pendingIn(third), 2u);
  ASSERT_TRUE(dm->closeDocument(third));
  ASSERT_TRUE(dm->activateDocument(second));
  dm->runPendingStrings();
  EXPECT_TRUE(defines(second, "rtadded2"));
  EXPECT_TRUE(defines(second, "rtadded3"));
  kvedRegCmds()->removeGroup("RTTEST");
}

TEST_F(RuntimeAdditions, BeforeTheFirstDrawingLoadTheyComeWithThatLoad) {
  KvNvApp app("unit.kvx", "unit", "UNIT");
  auto* impl = static_cast<KvNvAppImplObj*>(app.implementation);
  mvl_cmd_node* node = impl->addCommand(runtimeDescriptor("rtearly"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->owned, node->desc);
  EXPECT_FALSE(defines(doc, "rtearly"));
  impl->onLoadDwg(doc);
  EXPECT_TRUE(defines(doc, "rtearly"));
  EXPECT_EQ(invoke("rtearly"), 7);
  impl->onUnloadDwg(doc);
  // Once a drawing was loaded, later additions are defined at once.
  impl->addCommand(runtimeDescriptor("rtlate"));
  EXPECT_TRUE(defines(doc, "rtlate"));
  impl->undefineLispFunctions();
}
