// The per-document selection-set registry.
#include "korvm/input/selection_sets.h"

#include <gtest/gtest.h>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "tests/support/module_fixture.h"

namespace {

// A host with one document and the module's components started (as at module start-up).
class SsRegistry : public korvtest::ModuleComponentsTest {
 protected:
  // A new recorded empty set.
  void newSet(kds_name ss) {
    // mvl_ssadd gets a zeroed name with no second name and fills it in place with the new set's
    // name.
    ss[0] = ss[1] = 0;
    ASSERT_EQ(mvl_ssadd(ss, nullptr, 1), 1);
  }
  int32_t length(const kds_name ss) {
    // A failed call gives -1, which tells a freed set from an empty one, whose length is 0.
    int32_t n = -1;
    return kvedSSLength(ss, &n) == RTNORM ? n : -1;
  }
  KvHostOutputCapture output;
};

}  // namespace

TEST_F(SsRegistry, RecordKeepAndRelease) {
  kds_name kept, loose;
  newSet(kept);
  newSet(loose);
  EXPECT_EQ(mvl_sststinlist(kept), 1);
  EXPECT_EQ(mvl_sssetnodel(kept), 1);
  EXPECT_EQ(mvl_ssdelall(2), -2);  // an unknown mode frees nothing
  EXPECT_EQ(mvl_ssdelall(0), 1);
  EXPECT_EQ(mvl_sststinlist(loose), -2);
  EXPECT_EQ(length(loose), -1);  // freed in the host
  // The result is 1 when something was freed and -2 when no entry matched, so the kept mark alone
  // makes this -2.
  EXPECT_EQ(mvl_ssdelall(0), -2);  // only kept sets are left
  EXPECT_EQ(length(kept), 0);
  // Freeing by name ignores the kept mark and also takes the entry out of the registry.
  EXPECT_EQ(mvl_ssfree(kept), RTNORM);
  EXPECT_EQ(mvl_sststinlist(kept), -2);
  EXPECT_EQ(mvl_ssdelall(1), -2);
}

TEST_F(SsRegistry, DuplicatesActOnTheNewestEntry) {
  kds_name ss;
  newSet(ss);
  // newSet has already recorded the set, so the registry now holds two entries for one name.
  ASSERT_EQ(mvl_ssenlist(ss), 1);
  EXPECT_EQ(mvl_sssetnodel(ss), 1);  // the newer entry
  EXPECT_EQ(mvl_ssdellist(ss), 1);   // removes that one
  EXPECT_EQ(mvl_sststinlist(ss), 1);
  // This shows where the mark went: on the older entry, mode 0 would have skipped it and returned
  // -2.
  EXPECT_EQ(mvl_ssdelall(0), 1);     // the older, unkept entry
  EXPECT_EQ(mvl_ssdellist(ss), -2);
}

TEST_F(SsRegistry, AddEntitiesAndSets) {
  const double p1[3] = {0, 0, 0}, p2[3] = {10, 0, 0};
  KvRbChain elist(kvutBuildList(RTDXF0, "LINE", 10, p1, 11, p2, 0));
  ASSERT_EQ(kvdbEntMake(elist.get()), RTNORM);
  elist.reset();
  kds_name line;
  ASSERT_EQ(kvdbEntLast(line), RTNORM);
  kds_name one = {0, 0};
  // With 5006 the second name is an entity; with 5007, below, it is a set whose members are added.
  EXPECT_EQ(mvl_ssadd(one, line, 5006), 1);
  EXPECT_EQ(length(one), 1);
  EXPECT_EQ(mvl_sststinlist(one), 1);
  kds_name copy = {0, 0};
  EXPECT_EQ(mvl_ssadd(copy, one, 5007), 1);
  EXPECT_EQ(length(copy), 1);
  // RTERROR does not mean unchanged here: the length still goes from 1 to 0.
  EXPECT_EQ(mvl_ssremove(copy, one), RTERROR);  // the walk ends past the last member
  EXPECT_EQ(length(copy), 0);
  EXPECT_EQ(mvl_ssadd(copy, line, -5006), 1);
  EXPECT_EQ(length(copy), 1);
  mvl_ssdelall(1);
}

TEST_F(SsRegistry, EachDocumentHasItsOwn) {
  kds_name inA;
  newSet(inA);
  KvApDocument* a = doc;
  KvApDocument* b = kvDocManagerPtr()->newDocument();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(mvl_ss_registry_current(), nullptr);
  // newDocument has already made b current, so the lookup runs in b's registry, where inA is
  // unknown.
  EXPECT_EQ(mvl_sststinlist(inA), -2);
  EXPECT_EQ(mvl_ssdelall(1), -2);
  kvDocManagerPtr()->activateDocument(a);
  // The mode 1 call made in b has left a's entry alone.
  EXPECT_EQ(mvl_sststinlist(inA), 1);
  kvDocManagerPtr()->activateDocument(b);
  kvDocManagerPtr()->closeDocument(b);
  kvDocManagerPtr()->activateDocument(a);
  EXPECT_EQ(mvl_sststinlist(inA), 1);
}

TEST_F(SsRegistry, NoRegistryBeforeStartUp) {
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  kds_name ss = {0, 0};
  EXPECT_EQ(mvl_ss_registry_current(), nullptr);
  EXPECT_EQ(mvl_ssadd(ss, nullptr, 1), 1);  // made, not recorded
  EXPECT_EQ(mvl_sststinlist(ss), -2);
  EXPECT_EQ(mvl_ssdelall(1), -2);
  // mvl_ssdelall cannot reach an unrecorded set, so it has to be freed by name.
  EXPECT_EQ(mvl_ssfree(ss), RTNORM);
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
}
