// The stand-in of the sibling utility module: a host module that registers itself with the
// framework's module loader while it is loaded, so that its functions resolve by key and name.
#include <gtest/gtest.h>

#include <cstdint>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"

TEST(KnvUtil15, RegistersWhileLoadedAndAnswersTheSpace) {
  kvedInputSetTerminal(0);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 0);
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("knvutil15", true));
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 1);
  void* cell = nullptr;
  ASSERT_NE(loader->resolveFunction("KNVUTIL15", "knvutil_pmspace", &cell), nullptr);
  auto pmspace = reinterpret_cast<int32_t (*)(int32_t)>(cell);
  EXPECT_EQ(pmspace(0), 1);
  EXPECT_EQ(pmspace(2), 2);
  EXPECT_EQ(pmspace(0), 2);
  EXPECT_EQ(pmspace(1), 1);
  ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("knvutil15", true));
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 0);
  kvDocManagerPtr()->closeAll();
}
