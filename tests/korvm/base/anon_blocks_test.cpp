// Anonymous blocks of entities, one block reference in place of entities, blocks renamed out of
// the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

// Checks three calls: mvl_enamlist2b copies listed entities into an anonymous block, mvl_colblk
// puts a block reference in their place, and mvl_bloren renames a block aside. The static helpers
// make entities in the current drawing and give back their names; the tests pass those names on,
// then compare entity types in drawing order. Expected names such as "*U1" and the last-entity
// lookups rely on each test starting with an empty drawing. Block names handed back by the calls
// belong to the caller and go to mvl_free.
class AnonymousBlocks : public korvtest::ModuleComponentsTest {
 protected:
  // Makes the entity of the list (taken); its name.
  static std::vector<int64_t> make(resbuf* list) {
    KvRbChain owned(list);
    kds_name name = {0, 0};
    EXPECT_EQ(kvdbEntMakeX(list, name), RTNORM);
    return {name[0], name[1]};
  }
  static std::vector<int64_t> line(double y) {
    const double a[3] = {0, y, 0}, b[3] = {10, y, 0};
    return make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  }
  static std::vector<int64_t> polyline() {
    const double p[3] = {1, 1, 0}, q[3] = {2, 1, 0};
    // Flag 66 = 1 announces vertices, so the polyline stays open until SEQEND closes it. The four
    // calls must keep this order, and the names they return are not used.
    make(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, 0));
    make(kvutBuildList(RTDXF0, "VERTEX", 10, p, 0));
    make(kvutBuildList(RTDXF0, "VERTEX", 10, q, 0));
    make(kvutBuildList(RTDXF0, "SEQEND", 0));
    kds_name pl = {0, 0};
    EXPECT_EQ(kvdbEntLast(pl), RTNORM);  // the polyline is named once it is complete
    return {pl[0], pl[1]};
  }
  // The types of a block's entities, sub-entities included.
  static std::vector<std::string> blockTypes(const char* name) {
    std::vector<std::string> out;
    KvRbChain rec(kvdbTblSearch("BLOCK", name, 0));
    kds_name e = {0, 0};
    // The -2 group holds the block's first entity. If it is absent, e[0] stays zero, the loop
    // below is skipped and the result is empty.
    for (const resbuf* rb = rec.get(); rb; rb = rb->next)
      if (rb->restype == -2) e[0] = rb->resval.name[0];
    while (e[0]) {
      KvRbChain l(kvdbEntGet(e));
      // The entity list opens with the entity's name, so the type string is the second item.
      out.push_back(l->next->resval.str);
      if (kvdbEntNext(e, e) != RTNORM) break;
    }
    return out;
  }
  static std::vector<std::string> modelTypes() {
    std::vector<std::string> out;
    kds_name e = {0, 0};
    if (kvdbEntNext(nullptr, e) != RTNORM) return out;
    do {
      KvRbChain l(kvdbEntGet(e));
      out.push_back(l->next->resval.str);
    } while (kvdbEntNext(e, e) == RTNORM);
    return out;
  }
  // Chains one RTENAME item per name in the order given. The tail pointer addresses the link to
  // fill next, so no input gives null; the caller owns the chain.
  static resbuf* names(const std::vector<std::vector<int64_t>>& ents) {
    resbuf* head = nullptr;
    resbuf** tail = &head;
    for (const auto& e : ents) {
      *tail = kvutBuildList(RTENAME, e.data(), 0);
      tail = &(*tail)->next;
    }
    return head;
  }
  KvHostOutputCapture output;
};

TEST_F(AnonymousBlocks, BlockOfCopiesWithSubEntitiesAndBasePoint) {
  std::vector<int64_t> a = line(0);
  std::vector<int64_t> pl = polyline();
  std::vector<int64_t> vertex = {pl[0], 0};
  ASSERT_EQ(kvdbEntNext(pl.data(), vertex.data()), RTNORM);
  // A vertex named on its own comes with its polyline, not by itself.
  KvRbChain list(names({a, pl, vertex}));
  const double base[3] = {5, 5, 0};
  char* name = mvl_enamlist2b(list.get(), base);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "*U1");
  // Three names went in, but the vertex adds nothing: one line plus the polyline's four parts
  // makes five entities.
  EXPECT_EQ(blockTypes(name), (std::vector<std::string>{"LINE", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));
  KvRbChain rec(kvdbTblSearch("BLOCK", name, 0));
  for (const resbuf* rb = rec.get(); rb; rb = rb->next) {
    if (rb->restype == 10) { EXPECT_EQ(std::vector<double>(rb->resval.point, rb->resval.point + 3), (std::vector<double>{5, 5, 0})); }
  }
  // The entities themselves stay.
  EXPECT_EQ(modelTypes(), (std::vector<std::string>{"LINE", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));
  mvl_free(name);

  name = mvl_enamlist2b(nullptr, base);  // no entities: an empty block
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "*U2");
  EXPECT_TRUE(blockTypes(name).empty());
  mvl_free(name);
}

TEST_F(AnonymousBlocks, UnreadableEntityMakesNoBlock) {
  line(0);
  std::vector<int64_t> bogus = {12345, 0};
  KvRbChain list(names({bogus}));
  EXPECT_EQ(mvl_enamlist2b(list.get(), nullptr), nullptr);
  // "*U1" would be the first anonymous name, so its absence shows that the failed call left no
  // block behind.
  KvRbChain none(kvdbTblSearch("BLOCK", "*U1", 0));
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(AnonymousBlocks, ReferenceInPlaceOfEntities) {
  std::vector<int64_t> start = line(0);
  line(10);
  polyline();
  // An entity name: every entity after it.
  resbuf source{};
  source.restype = RTENAME;
  source.resval.name[0] = start[0];
  const double base[3] = {1, 2, 0};
  char* name = nullptr;
  ASSERT_EQ(mvl_colblk(&source, base, "0", &name), 1);
  EXPECT_EQ(blockTypes(name), (std::vector<std::string>{"LINE", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));
  // The starting line is not part of the selection and stays. The second line and the polyline are
  // gone, and the reference stands in their place.
  EXPECT_EQ(modelTypes(), (std::vector<std::string>{"LINE", "INSERT"}));
  kds_name last;
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  KvRbChain ref(kvdbEntGet(last));
  for (const resbuf* rb = ref.get(); rb; rb = rb->next) {
    // Group 2 is the name of the referenced block and group 10 the insertion point, whose y must
    // be that of the base point.
    if (rb->restype == 2) { EXPECT_STREQ(rb->resval.str, name); }
    if (rb->restype == 10) { EXPECT_EQ(rb->resval.point[1], 2.0); }
  }
  mvl_free(name);

  // None: an empty block and its reference; another value type is refused.
  ASSERT_EQ(mvl_colblk(nullptr, base, "0", &name), 1);
  EXPECT_TRUE(blockTypes(name).empty());
  mvl_free(name);
  source.restype = RTSHORT;
  EXPECT_EQ(mvl_colblk(&source, base, "0", &name), 0);
  // The pointer still held the string freed above, so this shows that a refusal resets it to null.
  EXPECT_EQ(name, nullptr);
}

TEST_F(AnonymousBlocks, RenamedOutOfTheWay) {
  // FRAMEOLD0 is taken beforehand, which forces the rename of FRAME on to the next number,
  // FRAMEOLD1.
  for (const char* block : {"FRAME", "FRAMEOLD0"}) {
    const double o[3] = {0, 0, 0};
    make(kvutBuildList(RTDXF0, "BLOCK", 2, block, 70, 0, 10, o, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  }
  char* name = mvl_strdup("FRAME");
  EXPECT_EQ(mvl_bloren(&name), 1);
  // The caller's string keeps the old name; the new one is not reported through it.
  EXPECT_STREQ(name, "FRAME");
  KvRbChain renamed(kvdbTblSearch("BLOCK", "FRAMEOLD1", 0));
  EXPECT_NE(renamed.get(), nullptr);
  EXPECT_EQ(mvl_bloren(&name), 0);  // FRAME is gone
  mvl_free(name);
  name = nullptr;
  EXPECT_EQ(mvl_bloren(&name), 0);
  EXPECT_EQ(mvl_bloren(nullptr), 0);
}

}  // namespace
