// A test whose registry and configuration files live in a folder of its own, made empty before
// each test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "win/kvwin_registry.h"

namespace korvtest {

class PrivateRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("korv_reg_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    setenv("KORV_CONFIG_DIR", m_dir.c_str(), 1);
    kvwinRegReload();
  }
  void TearDown() override {
    unsetenv("KORV_CONFIG_DIR");
    kvwinRegReload();
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_dir;
};

}  // namespace korvtest
