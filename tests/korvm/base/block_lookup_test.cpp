// The tag search after an entity and the search for a block among the references of a set,
// nested blocks and blocks that (damaged) contain each other included.
#include "korvm/base/block_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

const double kO[3] = {0, 0, 0};

class BlockLookup : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // C: a circle. B: a reference of C. A: definitions P and Q around a line, a reference of B.
    // LOOP1 and LOOP2 hold references of each other (made with a block name changed afterwards).
    block("C", {kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 1.0, RTNONE)});
    block("B", {insert("C")});
    block("A", {attdef("P"), kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE), attdef("Q"), insert("B")});
    block("LOOP1", {insert("C")});
    block("LOOP2", {insert("LOOP1")});
    KvRbChain loop1(kvdbTblSearch("BLOCK", "LOOP1", 0));
    KvRbChain inner(kvdbEntGet(mvl_entassoc(-2, loop1.get())->resval.name));
    resbuf* name = mvl_entassoc(2, inner.get());
    mvl_free(name->resval.str);
    name->resval.str = mvl_strdup("LOOP2");
    ASSERT_EQ(kvdbEntMod(inner.get()), RTNORM);
    // The drawing: a reference of A with attributes X and Y, a line, a reference of LOOP1.
    make(insertWith("A"));
    make(attrib("X"));
    make(attrib("y"));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    last(refA);
    make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE));
    last(line);
    make(insert("LOOP1"));
    last(refLoop);
  }
  void block(const char* name, std::initializer_list<resbuf*> entities) {
    make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, kO, RTNONE));
    for (resbuf* e : entities) make(e);
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  }
  static resbuf* insert(const char* name) { return kvutBuildList(RTDXF0, "INSERT", 2, name, 10, kO, RTNONE); }
  static resbuf* insertWith(const char* name) {
    return kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, name, 10, kO, RTNONE);
  }
  static resbuf* attdef(const char* tag) {
    return kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 1.0, 1, "", 2, tag, 3, "?", 70, 0, RTNONE);
  }
  static resbuf* attrib(const char* tag) {
    return kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "v", 2, tag, 70, 0, RTNONE);
  }
  void make(resbuf* given) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
  }
  void last(kds_name name) { ASSERT_EQ(kvdbEntLast(name), RTNORM); }
  // The tag of the entity found, "" for none, "fail" for 0.
  static std::string tagFound(const int64_t* start, const char* tag, int16_t mode) {
    MvlAlEntiRequest request{{start[0], start[1]}, tag, mode};
    if (mvl_al_enti(&request) != 1) return "fail";
    if (request.entity[0] == 0 && request.entity[1] == 0) return "";
    KvRbChain list(kvdbEntGet(request.entity));
    return std::string(mvl_entassoc(0, list.get())->resval.str) + " " + mvl_entassoc(2, list.get())->resval.str;
  }
  int lisrc(const int64_t* member, const char* name) {
    kds_name ss = {0, 0};
    EXPECT_EQ(kvedSSAdd(member, nullptr, ss), RTNORM);
    std::string text = name;
    MvlLisrcRequest request{{ss[0], ss[1]}, text.data()};
    int result = mvl_lisrc(&request);
    kvedSSFree(ss);
    return result;
  }
  kds_name refA = {0, 0}, line = {0, 0}, refLoop = {0, 0};
};

}  // namespace

TEST_F(BlockLookup, TheTagAfterAnEntity) {
  KvRbChain blockA(kvdbTblSearch("BLOCK", "A", 0));
  const int64_t* firstOfA = mvl_entassoc(-2, blockA.get())->resval.name;
  const int64_t zero[2] = {0, 0};
  struct Case {
    const int64_t* start;
    const char* tag;
    int16_t mode;
    std::string found;
  } cases[] = {
      {refA, "Y", 1, "ATTRIB y"},  // without regard to case
      {refA, "x", 1, "ATTRIB X"},
      {refA, "Z", 1, ""},          // the sequence end ends the search
      {zero, "X", 1, "ATTRIB X"},  // from the drawing's first entity
      {line, "X", 1, ""},          // the drawing's end
      {firstOfA, "q", 0, "ATTDEF Q"},
      {firstOfA, "P", 0, ""},  // only after the entity given; the block's end ends the search
      {refA, "X", 0, ""},      // attributes are not definitions
  };
  for (const Case& k : cases) EXPECT_EQ(tagFound(k.start, k.tag, k.mode), k.found) << k.tag << " " << k.mode;
  MvlAlEntiRequest noTag{{refA[0], refA[1]}, nullptr, 1};
  EXPECT_EQ(mvl_al_enti(&noTag), 0);
  EXPECT_EQ(mvl_al_enti(nullptr), 0);
}

TEST_F(BlockLookup, ABlockAmongTheReferencesOfASet) {
  struct Case {
    const int64_t* member;
    const char* name;
    int result;
  } cases[] = {
      {refA, "A", 0},      {refA, "b", 0},  // upper-cased
      {refA, "C", 0},                       // nested twice
      {refA, "LOOP1", 1},  {line, "A", 1},  // no reference in the set
      {refLoop, "C", 1},                    // blocks that contain each other end the search
      {refLoop, "LOOP2", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(lisrc(k.member, k.name), k.result) << k.name;
  char name[] = "a";
  MvlLisrcRequest request{{0, 0}, name};
  EXPECT_EQ(mvl_lisrc(&request), -1);
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(mvl_lisrc(nullptr), -1);
}
