// The block walk: nested blocks, the reference's own attributes (not those of nested
// references), the callback's answers, and the walk over a selection set.
#include "korvm/blocks/block_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0};

struct Log {
  std::vector<std::string> types;
  std::vector<int> depths;  // the length of the nesting chain
  std::string stopAt;       // the type whose entity answers `answer`
  short answer = 1;
};

short record(resbuf* list, resbuf* nest, intptr_t user) {
  auto* log = reinterpret_cast<Log*>(user);
  std::string type = mvl_entassoc(0, list)->resval.str;
  log->types.push_back(type);
  int n = 0;
  for (const resbuf* rb = nest; rb; rb = rb->next) ++n;
  log->depths.push_back(n);
  return type == log->stopAt ? log->answer : 1;
}

class BlockWalk : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // INNER: a circle. OUTER: a line, a reference of INNER with an attribute, an arc. The
    // drawing: a reference of OUTER with an attribute.
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "INNER", 70, 0, 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 1.0, RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "OUTER", 70, 0, 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kX, RTNONE));
    make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "INNER", 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "n", 2, "N", 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    make(kvutBuildList(RTDXF0, "ARC", 10, kO, 40, 1.0, 50, 0.0, 51, 1.0, RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "OUTER", 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "a", 2, "A", 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    ASSERT_EQ(kvdbEntLast(ref), RTNORM);
    refList.reset(kvdbEntGet(ref));
  }
  void make(resbuf* given) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
  }
  int walk(Log& log) {
    mvl_blockiter_req r{refList.get(), nullptr, nullptr, -1, record, reinterpret_cast<intptr_t>(&log)};
    int result = mvl_blockiter(&r);
    EXPECT_EQ(r.depth, -1);
    EXPECT_EQ(r.nest, nullptr);
    return result;
  }
  kds_name ref = {0, 0};
  KvRbChain refList;
};

}  // namespace

TEST_F(BlockWalk, NestedBlocksAndTheReferencesOwnAttributes) {
  Log log;
  ASSERT_EQ(walk(log), 1);
  EXPECT_EQ(log.types, (std::vector<std::string>{"LINE", "INSERT", "CIRCLE", "ARC", "ATTRIB", "SEQEND"}));
  EXPECT_EQ(log.depths, (std::vector<int>{1, 1, 2, 1, 0, 0}));
}

TEST_F(BlockWalk, CallbackAnswersEndTheWalk) {
  struct Case {
    const char* stopAt;
    short answer;
    int result;
    size_t visited;
  } cases[] = {
      {"LINE", 0, 0, 1},    // the first entity: nothing nested is walked
      {"INSERT", -1, -1, 2},
      {"CIRCLE", 0, 0, 3},  // from inside the nested block
      {"ATTRIB", -1, -1, 5},
  };
  for (const Case& k : cases) {
    Log log;
    log.stopAt = k.stopAt;
    log.answer = k.answer;
    EXPECT_EQ(walk(log), k.result) << k.stopAt;
    EXPECT_EQ(log.types.size(), k.visited) << k.stopAt;
  }
  mvl_blockiter_req none{nullptr, nullptr, nullptr, -1, record, 0};
  EXPECT_EQ(mvl_blockiter(&none), 0);
}

TEST_F(BlockWalk, SelectionSetsWithAndWithoutDescending) {
  kds_name ss = {0, 0};
  ASSERT_EQ(kvedSSAdd(ref, nullptr, ss), RTNORM);
  for (int16_t descend : {0, 1}) {
    Log log;
    mvl_iter_ss_req r{{ss[0], ss[1]}, descend, record, reinterpret_cast<intptr_t>(&log)};
    EXPECT_EQ(mvl_iter_ss(&r), 1);
    EXPECT_EQ(log.types.size(), descend ? 7u : 1u);
  }
  kvedSSFree(ss);
  mvl_iter_ss_req empty{{0, 0}, 1, record, 0};
  EXPECT_EQ(mvl_iter_ss(&empty), 0);
}

// A damaged drawing: LOOP1 and LOOP2 hold references of each other (made with a block name
// changed afterwards). The walk enters each block once along its path and ends.
TEST_F(BlockWalk, BlocksThatContainEachOtherEndTheWalk) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "LOOP1", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "INNER", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "LOOP2", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "LOOP1", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvRbChain loop1(kvdbTblSearch("BLOCK", "LOOP1", 0));
  KvRbChain inner(kvdbEntGet(mvl_entassoc(-2, loop1.get())->resval.name));
  resbuf* name = mvl_entassoc(2, inner.get());
  mvl_free(name->resval.str);
  name->resval.str = mvl_strdup("LOOP2");
  ASSERT_EQ(kvdbEntMod(inner.get()), RTNORM);
  make(kvutBuildList(RTDXF0, "INSERT", 2, "LOOP1", 10, kO, RTNONE));
  ASSERT_EQ(kvdbEntLast(ref), RTNORM);
  refList.reset(kvdbEntGet(ref));

  Log log;
  ASSERT_EQ(walk(log), 1);
  // LOOP1 holds LOOP2, which holds LOOP1 again: that reference is reported, not entered.
  EXPECT_EQ(log.types, (std::vector<std::string>{"INSERT", "INSERT"}));
  EXPECT_EQ(log.depths, (std::vector<int>{1, 2}));
}
