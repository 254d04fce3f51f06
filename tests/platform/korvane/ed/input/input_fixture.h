// A drawing of its own for every test, the input queue without terminal, output captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = kvdbWorkingDatabase();
    m_db = std::make_unique<KvDbDatabase>();
    kvdbSetWorkingDatabase(m_db.get());
    kvedInputSetTerminal(0);
  }
  void TearDown() override {
    kvedInputForgetDatabase(m_db.get());
    kvdbSetWorkingDatabase(m_previous);
  }

  // Makes an entity from (code, value) pairs as kvutBuildList takes them; answers its name.
  template <class... Args>
  void make(kds_name out, Args... args) {
    KvRbChain l(kvutBuildList(args..., 0));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(kvdbEntMakeX(l.get(), out), RTNORM);
  }

  std::unique_ptr<KvDbDatabase> m_db;
  KvDbDatabase* m_previous = nullptr;
  KvHostOutputCapture m_out;
};
