// A headless host with one open document and the main module's components started, as at the
// module's start-up; they are stopped, the documents closed and the dispatcher dropped after
// each test, and the session's variables given back. Input never waits for a terminal.
#pragma once

#include <gtest/gtest.h>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/host_vars.h"

namespace korvtest {

class ModuleComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc, nullptr);
    mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  }
  void TearDown() override {
    mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
    kvedInputClearQueue();
    kvedInputClearPending();
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  // Makes an entity of the working drawing from the list (taken over); its name into out when
  // given (a piece of a block definition being made has none yet).
  static void make(resbuf* given, kds_name out = nullptr) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
    if (out) {
      out[0] = name[0];
      out[1] = name[1];
    }
  }
  korvtest::SessionVarsKept sessionVars;
  KvApDocument* doc = nullptr;
};

// The same with the product's configuration registered before the components start (the
// readers of switches and paths ask it) and withdrawn after they stop.
class ConfiguredModuleTest : public ModuleComponentsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    ModuleComponentsTest::TearDown();
    mvl_cfgapp_term("mvl");
  }
};

// The entities of the drawing, as the host's entity walk counts them (a check that a call left
// nothing behind).
inline int entitiesInDrawing() {
  int n = 0;
  kds_name e = {0, 0};
  if (kvdbEntNext(nullptr, e) != RTNORM) return 0;
  do ++n;
  while (kvdbEntNext(e, e) == RTNORM);
  return n;
}

}  // namespace korvtest
