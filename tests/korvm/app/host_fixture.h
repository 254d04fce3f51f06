// A headless host with one open document for the main module's frame tests. Everything printed
// is captured, input never waits for a terminal, and the dispatcher is dropped after each test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/event_dispatcher.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/editor_fixture.h"

class HostTest : public EditorTest {
 protected:
  void TearDown() override {
    EditorTest::TearDown();
    delete mvl_disp_get();
  }
};

// The main module loaded as the host loads it (load()), over a configuration folder of the test's
// own, so that no user file of another run is read; unloaded after the test.
class MainModuleTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    char tmpl[] = "/tmp/korv_mainmod_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    cfgDir = tmpl;
    mvl_cfg_set_dir(tmpl);
  }
  void TearDown() override {
    kvrxDynamicLinker()->unloadAll();
    mvl_cfg_set_dir(nullptr);
    HostTest::TearDown();
    std::filesystem::remove_all(cfgDir);
  }
  void load() { ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true)) << output.text(); }
  std::string cfgDir;
};

// Who was called, in order.
using CallLog = std::vector<std::string>;

// A program reactor that records the events it hears under its name.
class LogReactor : public MvDispReactor {
 public:
  LogReactor(const char* name, CallLog& log) : m_name(name), m_log(log) {}
  const char* className() const override { return m_name.c_str(); }
  void sendSysStarted(const char*) override { m_log.push_back(m_name); if (onEvent) onEvent(); }
  void sendCmdEnded(int level, int) override { m_log.push_back(m_name + ":" + std::to_string(level)); }
  void commandWillStart(const char* c) override { m_log.push_back(m_name + ":will:" + c); }
  void objectModified(const KvDbDatabase*, const KvDbObject*) override { m_log.push_back(m_name + ":mod"); }
  void beginSave(KvDbDatabase*, const char*) override { m_log.push_back(m_name + ":beginSave"); }
  void saveComplete(KvDbDatabase*, const char*) override { m_log.push_back(m_name + ":saveComplete"); }
  std::function<void()> onEvent;

 private:
  std::string m_name;
  CallLog& m_log;
};

// Calls a script function by name; the handler's integer result, or -1 when the call failed.
inline int invoke(const char* name) {
  resbuf fn{};
  fn.restype = RTSTR;
  fn.resval.str = const_cast<char*>(name);
  KvRbChain result;
  int status = kvedInvoke(&fn, result.out());
  return status == RTNORM && result && result->restype == RTSHORT ? result->resval.i16 : -1;
}

// The stored text of a configuration key, or "<missing>".
inline std::string rawValue(const char* path) {
  MvlCfgObject* o = mvl_cfggetat(nullptr, path);
  return o ? o->rawText() : "<missing>";
}
