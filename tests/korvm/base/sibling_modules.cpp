// The sibling utility module, loaded once for the whole program: it answers the visible area
// that the matrix and coordinate-system tests ask for. It stays loaded, since the main module
// keeps the address of a sibling function once it found it.
#include <gtest/gtest.h>

#include "korvane/rx/kvrx.h"

namespace {

class SiblingModules : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(kvrxDynamicLinker()->loadModule("knvutil15", true)); }
};
const auto* const s_siblings = ::testing::AddGlobalTestEnvironment(new SiblingModules);

}  // namespace
