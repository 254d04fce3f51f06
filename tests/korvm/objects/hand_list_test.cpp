// Handle lists over entities: the sub-entities that come with their main entity, the rules that
// leave entities out, the object list and completeness while no entity carries object data, and
// the handle-repair switch.
#include "korvm/objects/hand_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "tests/support/module_fixture.h"

namespace {

class HandList : public korvtest::ModuleComponentsTest {
 protected:
  static void make(resbuf* list) {
    EXPECT_EQ(kvdbEntMake(list), RTNORM);
    kvutRelRb(list);
  }
  // The last main entity's name.
  static std::vector<int64_t> last() {
    kds_name n = {0, 0};
    EXPECT_EQ(kvdbEntLast(n), RTNORM);
    return {n[0], n[1]};
  }
  static std::vector<int64_t> point(int space = 0) {
    const double p[3] = {1, 2, 0};
    make(kvutBuildList(RTDXF0, "POINT", 67, space, 10, p, 0));
    return last();
  }
  static std::vector<int64_t> referenceWithAttributes() {
    const double o[3] = {0, 0, 0};
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "TAGGED", 70, 2, 10, o, 0));
    make(kvutBuildList(RTDXF0, "ATTDEF", 10, o, 40, 1.0, 1, "", 2, "A", 3, "A?", 70, 0, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "INSERT", 2, "TAGGED", 66, 1, 10, o, 0));
    make(kvutBuildList(RTDXF0, "ATTRIB", 10, o, 40, 1.0, 1, "v", 2, "A", 70, 0, 0));
    make(kvutBuildList(RTDXF0, "SEQEND", 0));
    return last();
  }
  // The types of the listed entities, in order.
  static std::vector<std::string> types(MvlHandList* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < mvl_hand_length(list); ++i) {
      resbuf* l = kvdbEntGet(mvl_hand_getentnr(list, i)->name);
      out.push_back(l->next->resval.str);
      kvutRelRb(l);
    }
    return out;
  }
  static MvlHandList* create(const std::vector<std::vector<int64_t>>& names, uint16_t flags, MvlHandCreateReq* out = nullptr) {
    resbuf* chain = nullptr;
    resbuf** tail = &chain;
    for (const auto& n : names) {
      *tail = kvutBuildList(RTENAME, n.data(), 0);
      tail = &(*tail)->next;
    }
    MvlHandCreateReq request;
    request.names = chain;
    request.flags = flags;
    MvlHandList* list = mvl_hand_create(&request);
    kvutRelRb(chain);
    if (out) *out = request;
    return list;
  }
};

TEST_F(HandList, SubEntitiesComeWithTheirMainEntity) {
  std::vector<int64_t> ref = referenceWithAttributes();
  std::vector<int64_t> attrib = {0, 0};
  ASSERT_EQ(kvdbEntNext(ref.data(), attrib.data()), RTNORM);
  std::vector<int64_t> pt = point();
  MvlHandList* list = create({ref, attrib, pt}, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(types(list), (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND", "POINT"}));
  MvlHandEntity* first = mvl_hand_getentnr(list, 0);
  resbuf* l = kvdbEntGet(ref.data());
  for (const resbuf* rb = l; rb; rb = rb->next) {
    if (rb->restype == 5) { EXPECT_STREQ(first->handle, rb->resval.str); }
  }
  kvutRelRb(l);
  EXPECT_EQ(first->memberList, nullptr);
  EXPECT_EQ(mvl_hand_getentnr(list, 4), nullptr);
  EXPECT_EQ(mvl_hand_getentnr(list, -1), nullptr);
  mvl_hand_free(list, 0);

  list = create({ref, pt}, MVL_HAND_NO_SUBENTITIES);
  EXPECT_EQ(types(list), (std::vector<std::string>{"INSERT", "POINT"}));
  mvl_hand_free(list, 0);
}

TEST_F(HandList, ErasedAndOtherSpaceEntities) {
  std::vector<int64_t> pt = point();
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  std::vector<int64_t> line = last();
  std::vector<int64_t> paper = point(1);
  ASSERT_EQ(kvdbEntDel(pt.data()), RTNORM);
  ASSERT_EQ(kvdbEntDel(line.data()), RTNORM);
  // An erased point is still listed (it may be part of an object); an erased line is not.
  MvlHandCreateReq request;
  MvlHandList* list = create({pt, line, paper}, 0, &request);
  EXPECT_EQ(types(list), (std::vector<std::string>{"POINT", "POINT"}));
  EXPECT_EQ(request.added, 2);
  mvl_hand_free(list, 0);
  list = create({pt, line, paper}, MVL_HAND_SKIP_ERASED | MVL_HAND_CURRENT_SPACE, &request);
  EXPECT_EQ(mvl_hand_length(list), 0);
  EXPECT_EQ(request.skipped, 1);
  mvl_hand_free(list, 0);
  // An entity that cannot be read fails the list.
  EXPECT_EQ(create({{98765, 0}}, 0), nullptr);
}

TEST_F(HandList, NoObjectsWithoutObjectData) {
  std::vector<int64_t> pt = point();
  MvlHandList* list = create({pt}, 0);
  MvlHandEntity* objects = mvl_hand_getentnr(list, 0);
  MvlHandEntity* incomplete = objects;
  EXPECT_EQ(mvl_hand_getobj(list, 0, &objects), 1);
  EXPECT_EQ(objects, nullptr);
  EXPECT_EQ(mvl_hand_iscomplete(list, 0x1008, &objects, &incomplete), 1);
  EXPECT_EQ(incomplete, nullptr);
  EXPECT_EQ(mvl_obj_clear_myref(pt.data()), 0);
  mvl_hand_free(list, 0);
  EXPECT_EQ(mvl_hand_length(nullptr), 0);
  EXPECT_EQ(mvl_hand_free(nullptr, 0), 1);
  MvlHandCreateReq fromMapping;
  fromMapping.ids = reinterpret_cast<KvDbObjectIdArray*>(&fromMapping);  // a source not read yet
  EXPECT_EQ(mvl_hand_create(&fromMapping), nullptr);
}

TEST_F(HandList, RepairSwitchAnswersTheStateToRestore) {
  KvHostOutputCapture output;
  int32_t before = mvl_handmap(2);
  EXPECT_EQ(mvl_handmap(2), 2);  // off already
  EXPECT_EQ(mvl_handmap(1), 2);
  EXPECT_EQ(mvl_handmap(7), 1);  // unknown modes change nothing
  EXPECT_EQ(mvl_handmap(0), 1);
  EXPECT_EQ(output.text(), "KnvHandReactor/KnvHandLongTransReactor OFF.");
  EXPECT_EQ(mvl_handmap(before), 2);
  EXPECT_EQ(mvl_handmap(0), before);
  mvl_handmap(before);
}

}  // namespace
