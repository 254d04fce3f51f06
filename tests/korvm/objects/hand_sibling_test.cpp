// The answers of the sibling modules in the handle lists: members the 3D-view module declares
// invisible parts, objects the hatch-behaviour module keeps although incomplete, and entities with
// view data handed to the view module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_manager.h"
#include "mavren/mv_load.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

const char* const kKeys[] = {"m3vkncmd", "MVLBH15", "MVV15"};

class HandSiblings : public korvtest::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    m_handle = dlopen(KORV_FAKE_SIBLING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    set = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(dlsym(m_handle, "fake_sibling_set"));
    calls = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(m_handle, "fake_sibling_calls"));
    names = reinterpret_cast<int32_t (*)()>(dlsym(m_handle, "fake_sibling_names"));
  }
  void TearDown() override {
    withdraw();
    dlclose(m_handle);
    ObjectModelTest::TearDown();
  }
  void registerModules() {
    for (const char* key : kKeys) ASSERT_EQ(mv_load_GetMWLObject()->registerModule(key, m_handle), 1);
  }
  static void withdraw() {
    for (const char* key : kKeys) mv_load_GetMWLObject()->withdrawModule(key);
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) {
      (*d)->flags = 0;
      (*d)->address = nullptr;
    }
  }
  static KvDbObjectId entity() { return korvtest::makePoint(); }
  static KvDbObjectId complex(const KvNvObjIdArray& members, int16_t other) {
    return complexOf(members, {"MVL"}, {"LEADER"}, 1, other);
  }
  static MvlHandEntity* record(MvlHandList* list, KvDbObjectId id) {
    kds_name n = {0, 0};
    kvdbGetKdsName(n, id);
    return mvl_hand_getentenam(list, n);
  }
  static int32_t position(MvlHandList* list, KvDbObjectId id) {
    for (int32_t i = 0; i < mvl_hand_length(list); ++i)
      if (KvDbObjectId::fromOldId(mvl_hand_getentnr(list, i)->name[0]) == id) return i;
    return -1;
  }
  void* m_handle = nullptr;
  void (*set)(int32_t, int32_t, int32_t) = nullptr;
  int32_t (*calls)(int32_t) = nullptr;
  int32_t (*names)() = nullptr;
};

// A member that is not listed counts as present when the 3D-view module declares it an invisible
// part: answer 1 takes it into the list (ahead of the carriers, among the added members), answer 2
// marks the carrier; other answers, or no module, leave the object incomplete.
TEST_F(HandSiblings, InvisibleParts) {
  struct Case {
    const char* what;
    bool module;
    int32_t answer;
    bool complete;
    bool added;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"taken in", true, 1, true, true, false},
      {"marked", true, 2, true, false, true},
      {"not a part", true, 0, false, false, false},
      {"no module", false, 1, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.module) registerModules();
    set(k.answer, 0, 0);
    const KvDbObjectId a = entity(), b = entity(), c = entity();
    const KvDbObjectId o = complex({a, b, c}, 0);
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromIds({a, b}, 0));
    ASSERT_EQ(map.fetchObjects(0), 1);
    KvDbObjectIdArray holders, added;
    ASSERT_EQ(map.collect(&holders, &added, true), 1);
    EXPECT_EQ(holders.contains(o), k.complete);
    EXPECT_EQ(added, k.added ? KvDbObjectIdArray{c} : KvDbObjectIdArray{});
    if (k.added) {
      EXPECT_LT(position(map.list(), c), position(map.list(), o));
    }
    // The incomplete object has left the list.
    MvlHandEntity* r = record(map.list(), o);
    EXPECT_EQ(r != nullptr, k.complete);
    EXPECT_EQ(r && (r->flags & 0x8000), k.marked);
    EXPECT_EQ(calls(0), k.module ? 1 : 0);
    withdraw();
  }
}

// An incomplete object whose OTHER mark is set stays listed only while the hatch-behaviour module
// keeps it; it stays on the complete chain either way.
TEST_F(HandSiblings, IncompleteObjectsKeptByTheirOtherMark) {
  registerModules();
  for (int32_t keep : {1, 0}) {
    SCOPED_TRACE(keep);
    set(0, keep, 0);
    const KvDbObjectId a = entity(), b = entity();
    const KvDbObjectId w = complex({a, b}, 1);
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromIds({a}, 0));
    ASSERT_EQ(map.fetchObjects(0), 1);
    ASSERT_EQ(map.collect(nullptr, nullptr, false), 1);
    ASSERT_NE(map.objects(), nullptr);
    EXPECT_TRUE(map.objects()->flags & 0x2000);
    EXPECT_EQ(record(map.list(), w) != nullptr, keep == 1);
    EXPECT_EQ(calls(1), 1);
  }
}

// Erasing a complex object that shares members: an incomplete object the hatch-behaviour module
// keeps for its OTHER mark is only marked as edited by hand, never dissolved with the others.
TEST_F(HandSiblings, EraseMarksAnObjectKeptByItsOtherMark) {
  registerModules();
  set(0, 1, 0);
  const KvDbObjectId a = entity(), b = entity(), c = entity(), d = entity();
  const KvDbObjectId x = complex({a, b, c}, 0);
  const KvDbObjectId whole = complex({a, b}, 0);
  const KvDbObjectId kept = complex({c, d}, 1);
  {
    KvNvObjObjectImpl o(x);
    ASSERT_EQ(o.erase(true), 0);
  }
  EXPECT_EQ(korvtest::erasedAndManualEdit(whole), std::make_pair(true, int16_t(0)));
  EXPECT_EQ(korvtest::erasedAndManualEdit(kept), std::make_pair(false, int16_t(1)));
  EXPECT_FALSE(d.isErased());
  EXPECT_GE(calls(1), 1);
}

// Entities with view data go to the view module once each; its answer is the result.
TEST_F(HandSiblings, ViewDataHandedToTheViewModule) {
  registerModules();
  kvdbRegApp("MVVIT_TEST");
  const double p[3] = {0, 0, 0};
  KvRbChain l(kvutBuildList(RTDXF0, "POINT", 10, p, -3, 1001, "MVVIT_TEST", 1000, "x", 0));
  ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
  l.reset();
  kds_name e = {0, 0};
  ASSERT_EQ(kvdbEntLast(e), RTNORM);
  const KvDbObjectId plain = entity();
  for (int32_t answer : {1, 0}) {
    set(0, 0, answer);
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromIds({KvDbObjectId::fromOldId(e[0]), plain}, 0));
    MvlHandRefReq request;
    request.flags = 0x0400;
    EXPECT_EQ(mvl_hand_calc_newref(map.list(), &request), answer);
    EXPECT_EQ(calls(2), 1);
    EXPECT_EQ(names(), 1);
  }
}

}  // namespace

// ERASE of one member: when the 3D-view module declares the other members parts of the erased
// one they go with it and the object is dissolved; without the module the object stays with its
// other members, marked as edited by hand.
TEST_F(HandSiblings, EraseOfOneMemberTakesTheOthersOnlyWithTheViewModule) {
  for (bool module : {true, false}) {
    SCOPED_TRACE(module);
    if (module) registerModules();
    set(1, 0, 0);
    const KvDbObjectId a = korvtest::makeLine(0), b = korvtest::makeLine(1);
    const KvDbObjectId o = complex({a, b}, 0);
    kds_name n = {0, 0};
    ASSERT_EQ(kvdbGetKdsName(n, a), Kv::eOk);
    ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, n, RTSTR, "", RTNONE), RTNORM);
    EXPECT_TRUE(a.isErased());
    EXPECT_EQ(b.isErased(), module);
    KvDbObjectPointer<KvDbEntity> carrier(o, KvDb::kForRead, true);
    ASSERT_EQ(carrier.openStatus(), Kv::eOk);
    KvRbChain ent(carrier->xData(korvtest::objectAppId("MVLOENT").c_str()));
    const resbuf* myref = ent.get();
    while (myref && myref->restype != 1005) myref = myref->next;
    ASSERT_NE(myref, nullptr);
    EXPECT_EQ(std::string(myref->resval.str) == "0", module);
    EXPECT_EQ(korvtest::erasedAndManualEdit(o).second, module ? 0 : 1);
    withdraw();
  }
}
