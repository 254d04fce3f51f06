// KvMe's class initialiser in its four-function form: creation in parent order, a clean refusal
// of a name another class holds, deletion in the reverse order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"
#include "kvme/kvme_modules.h"

namespace {

std::vector<std::string> g_deleted;

KvRxClass* g_if = nullptr;
KvRxClass* g_imp = nullptr;
KvRxClass* g_clash = nullptr;

// The implementation is declared before its interface: it is still created after it.
KvMeClassInitializer g_impInit(
    [] { return g_imp = kvrxNewClass("KvTestSnapImp", "KvTestSnapIf", nullptr); },
    [] { kvrxDeleteClass(g_imp); g_deleted.push_back("KvTestSnapImp"); },
    [] { return "KvTestSnapImp"; }, [] { return "KvTestSnapIf"; });
KvMeClassInitializer g_ifInit(
    [] { return g_if = kvrxNewClass("KvTestSnapIf", KvRxService::desc()->name(), nullptr); },
    [] { kvrxDeleteClass(g_if); g_deleted.push_back("KvTestSnapIf"); },
    [] { return "KvTestSnapIf"; }, [] { return KvMeClassInitializer::kParentClass; });
// A name another module's class holds (registered by the test first).
KvMeClassInitializer g_clashInit(
    [] { return g_clash = kvrxNewClass("KvTestTaken", KvRxService::desc()->name(), nullptr); },
    [] { g_deleted.push_back("KvTestTaken"); }, [] { return "KvTestTaken"; },
    [] { return KvMeClassInitializer::kParentClass; });

TEST(KvMeClassInitializer, CreatesParentsFirstRefusesClashesAndDeletesInReverse) {
  KvRxClass* other = kvrxNewClass("KvTestTaken", KvRxObject::desc()->name(), nullptr);
  ASSERT_NE(other, nullptr);
  KvHostOutputCapture out;
  EXPECT_FALSE(initKvMeClasses("test_kvme"));
  EXPECT_NE(out.text().find("Class mismatch: KvTestTaken"), std::string::npos);
  // The clash takes nothing else down and leaves the other class alone.
  ASSERT_TRUE(g_ifInit.isRegistered());
  ASSERT_TRUE(g_impInit.isRegistered());
  EXPECT_FALSE(g_clashInit.isRegistered());
  EXPECT_EQ(g_clash, nullptr);
  EXPECT_EQ(kvrxClassByName("KvTestTaken"), other);
  EXPECT_EQ(kvrxClassByName("KvTestSnapImp")->myParent(), g_if);
  EXPECT_STREQ(g_if->myParent()->name(), "KvRxService");
  EXPECT_STREQ(g_impInit.name(), "KvTestSnapImp");

  removeKvMeClasses("test_kvme");
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"KvTestSnapImp", "KvTestSnapIf"}));
  EXPECT_FALSE(g_ifInit.isRegistered());
  EXPECT_EQ(kvrxClassByName("KvTestSnapIf"), nullptr);
  kvrxDeleteClass(other);

  // Registered again once the name is free.
  g_deleted.clear();
  EXPECT_TRUE(initKvMeClasses("test_kvme"));
  EXPECT_TRUE(g_clashInit.isRegistered());
  removeKvMeClasses("test_kvme");
  EXPECT_EQ(g_deleted.size(), 3u);
}

}  // namespace
