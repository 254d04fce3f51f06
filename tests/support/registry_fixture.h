// A test whose registry and configuration files live in a folder of its own, made empty before
// each test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "win/kvwin_registry.h"

namespace korvtest {

// While it lives, the registry and configuration files are those of a folder of its own (made
// empty first, removed after): a test that writes profile values (the start-up type, the last
// template) leaves nothing that later runs sharing the suite's folder would read.
class PrivateConfigDir {
 public:
  explicit PrivateConfigDir(const std::string& tag)
      : m_dir(std::filesystem::temp_directory_path() / ("korv_cfg_" + tag + "_" + std::to_string(::getpid()))) {
    if (const char* old = std::getenv("KORV_CONFIG_DIR")) m_old = old, m_hadOld = true;
    std::filesystem::remove_all(m_dir);
    setenv("KORV_CONFIG_DIR", m_dir.c_str(), 1);
    kvwinRegReload();
  }
  ~PrivateConfigDir() {
    if (m_hadOld) setenv("KORV_CONFIG_DIR", m_old.c_str(), 1);
    else unsetenv("KORV_CONFIG_DIR");
    kvwinRegReload();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  PrivateConfigDir(const PrivateConfigDir&) = delete;
  PrivateConfigDir& operator=(const PrivateConfigDir&) = delete;
  const std::filesystem::path& dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::string m_old;
  bool m_hadOld = false;
};

class PrivateRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config = std::make_unique<PrivateConfigDir>("reg");
    m_dir = m_config->dir();
  }
  void TearDown() override { m_config.reset(); }
  std::unique_ptr<PrivateConfigDir> m_config;
  std::filesystem::path m_dir;
};

}  // namespace korvtest
