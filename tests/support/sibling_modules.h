// Stand-in sibling modules (the test modules the script tests load) registered with the
// framework's module loader under their keys for a test; withdrawing one, or all at the end,
// also drops the late-bound calls already resolved into it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "korvm/base/late_bound.h"
#include "mavren/mv_load.h"

namespace korvtest {

class SiblingModules {
 public:
  SiblingModules() = default;
  SiblingModules(const SiblingModules&) = delete;
  SiblingModules& operator=(const SiblingModules&) = delete;
  ~SiblingModules() { unloadAll(); }

  void load(const char* key, const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    ASSERT_EQ(mv_load_GetMWLObject()->registerModule(key, handle), 1);
    m_modules.emplace_back(key, handle);
  }
  void unload(const char* key) {
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it)
      if (it->first == key) {
        mv_load_GetMWLObject()->withdrawModule(key);
        dlclose(it->second);
        m_modules.erase(it);
        break;
      }
    forgetBindings();
  }
  void unloadAll() {
    for (const auto& [key, handle] : m_modules) {
      mv_load_GetMWLObject()->withdrawModule(key.c_str());
      dlclose(handle);
    }
    m_modules.clear();
    forgetBindings();
  }

  // Drops every late-bound call resolved so far: a module unloaded in another way leaves none
  // pointing into it.
  static void forgetBindings() {
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
  }

 private:
  std::vector<std::pair<std::string, void*>> m_modules;
};

}  // namespace korvtest
