// Object inquiry: the statuses and results of one object's inquiry, the parts it reads, every
// object of an entity with the member check and the sort, and the dispatch-list query without a
// running list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/rb_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_inquiry.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

// The helpers bridge the test's ids and the C structures of the inquiry, which take an entity as a
// two-part name and hand strings back as raw arrays.
class ObjInquiry : public korvtest::ObjectModelTest {
 protected:
  // A null id leaves the name at 0, 0, which the inquiry answers with "no entity". The result is
  // the caller's own buffer, so it lives as long as that buffer does.
  static kds_name* nameOf(KvDbObjectId id, kds_name& out) {
    out[0] = out[1] = 0;
    if (!id.isNull()) {
      EXPECT_EQ(kvdbGetKdsName(out, id), Kv::eOk);
    }
    return &out;
  }
  // Copies the strings so that whole lists compare by value. With a count of 0 the array is not
  // touched and may be null.
  static std::vector<std::string> texts(char** array, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(array[i]);
    return out;
  }
};

TEST_F(ObjInquiry, StatusesAndResults) {
  const KvDbObjectId plain = korvtest::makeLine(0);
  const KvDbObjectId simple = simpleOf(korvtest::makeLine(1), {"MVL"}, {"S"});
  const KvDbObjectId erasedSimple = simpleOf(korvtest::makeLine(2), {"MVL"}, {"S"});
  // Erased after it became an object: the name must still resolve, and the expected status is
  // "erased" rather than "no object".
  korvtest::eraseEntity(erasedSimple);
  const KvDbObjectId cachedComplex = complexOf({korvtest::makeLine(3)}, {"MVL"}, {"C"});
  const KvDbObjectId unknownComplex = complexOf({korvtest::makeLine(4)}, {"MVL"}, {"C"});
  ASSERT_TRUE(currentObjData());
  // Emptied after both complex objects exist, so that the one added below is known again and the
  // other is not. The "valid" and "damaged" rows rest on this difference.
  currentObjData()->clear();
  KvNvObjData* cache = currentObjData();
  {
    // The local object ends with this block while the inquiry runs later, so what the cache keeps
    // must outlast it.
    KvNvObjObjectImpl known(cachedComplex);
    cache->addObject(&known);
    known.discardChanges();
  }
  struct Case {
    const char* what;
    KvDbObjectId entity;
    int16_t checkEntity;
    int result;
    int16_t status;
    // Result 0 means there is nothing to inquire, 1 a valid object, 2 an object that is erased or
    // damaged. The last two rows use one entity: with the damage test it gives 2 and isComplex
    // stays 0, without it 1 and isComplex is 1.
    int16_t isComplex;
  } cases[] = {
      {"no entity", KvDbObjectId(), 0, 0, MVL_OBJINQ_NO_ENTITY, 0},
      {"plain entity", plain, 0, 0, MVL_OBJINQ_NO_OBJECT, 0},
      {"simple object", simple, 0, 1, MVL_OBJINQ_VALID, 0},
      {"erased simple object", erasedSimple, 0, 2, MVL_OBJINQ_ERASED, 0},
      {"complex object in the cache", cachedComplex, 0, 1, MVL_OBJINQ_VALID, 1},
      {"complex object the cache does not know", unknownComplex, 0, 2, MVL_OBJINQ_DAMAGED, 0},
      {"the same without the damage test", unknownComplex, MVL_OBJINQ_NO_DAMAGE_TEST, 1, MVL_OBJINQ_VALID, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MvlObjInq r;
    kds_name n;
    nameOf(c.entity, n);
    r.object[0] = n[0];
    r.object[1] = n[1];
    r.checkEntity = c.checkEntity;
    EXPECT_EQ(mvl_objinq(&r), c.result);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.isComplex, c.isComplex);
    // Any status but "valid" leaves the parts empty, yet the free call below must still accept
    // such a request and answer 1.
    if (c.status != MVL_OBJINQ_VALID) {
      EXPECT_EQ(r.typeCount, 0);
      EXPECT_EQ(r.owners, nullptr);
    }
    EXPECT_EQ(mvl_obj_freepar4inq(&r), 1);
  }
  EXPECT_EQ(mvl_objinq(nullptr), 0);
  EXPECT_EQ(mvl_obj_freepar4inq(nullptr), 1);
}

TEST_F(ObjInquiry, ReadsTheAskedPartsAndFreesThem) {
  const KvDbObjectId reactor = korvtest::makeLine(9);
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(1)}, {"MVL", "MVQ"}, {"A", "B"}, 3, 2);
  {
    KvNvObjObjectImpl o(carrier);
    ASSERT_EQ(o.setReactors({reactor}), 0);
    // The inquiry gets the carrier by name and not this local object, so the reactors have to be
    // saved before it runs.
    ASSERT_EQ(o.save(), 0);
  }
  // The flag stays as constructed, and that default asks for the types, the reactors, the
  // hierarchy and the other value together.
  MvlObjInq r;
  kds_name n;
  nameOf(carrier, n);
  r.object[0] = n[0];
  r.object[1] = n[1];
  ASSERT_EQ(mvl_objinq(&r), 1);
  EXPECT_EQ(r.isComplex, 1);
  EXPECT_EQ(r.hierarchy, 3);
  EXPECT_EQ(r.other, 2);
  // Owners and types are parallel arrays under one count: index 0 is MVL with A, index 1 is MVQ
  // with B.
  EXPECT_EQ(texts(r.owners, r.typeCount), (std::vector<std::string>{"MVL", "MVQ"}));
  EXPECT_EQ(texts(r.types, r.typeCount), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(r.reactors);
  KvDbObjectId listed;
  EXPECT_EQ(kvdbGetObjectId(listed, r.reactors->resval.name), Kv::eOk);
  EXPECT_EQ(listed, reactor);
  EXPECT_EQ(r.reactors->next, nullptr);
  // Freeing resets the pointers and the count but keeps the entity name, so the same request is
  // used again below without setting its object.
  mvl_obj_freepar4inq(&r);
  EXPECT_EQ(r.reactors, nullptr);
  EXPECT_EQ(r.owners, nullptr);
  EXPECT_EQ(r.typeCount, 0);
  // Only the hierarchy asked: nothing else is read.
  r.flag = MVL_OBJINQ_HIERARCHY;
  // The object holds 2 here, so a -5 that survives proves the value was not read.
  r.other = -5;
  ASSERT_EQ(mvl_objinq(&r), 1);
  EXPECT_EQ(r.hierarchy, 3);
  EXPECT_EQ(r.other, -5);
  EXPECT_EQ(r.reactors, nullptr);
  EXPECT_EQ(r.typeCount, 0);
}

TEST_F(ObjInquiry, EveryObjectOfAnEntity) {
  const KvDbObjectId shared = korvtest::makeLine(1);
  const KvDbObjectId low = complexOf({shared, korvtest::makeLine(2)}, {"MVL"}, {"LOW"}, 1);
  const KvDbObjectId high = complexOf({shared}, {"MVL"}, {"HIGH"}, 5);
  // Low is made before high, so ascending order equals the order of creation. The descending run,
  // 5 before 1, is the one that shows a real sort.
  for (int16_t sort : {MVL_OBJINQ_SORT_ASCENDING, MVL_OBJINQ_SORT_DESCENDING}) {
    MvlObjAllGrp all;
    kds_name n;
    nameOf(shared, n);
    all.entity[0] = n[0];
    all.entity[1] = n[1];
    all.flag = static_cast<int16_t>(MVL_OBJINQ_DEFAULT | sort);
    // Both objects list the shared entity as a member, so the check drops neither and the count
    // stays 2.
    all.checkEntity = MVL_OBJINQ_CHECK_MEMBER;
    ASSERT_EQ(mvl_objallgrp(&all), 1);
    ASSERT_EQ(all.count, 2);
    KvDbObjectId first, second;
    kvdbGetObjectId(first, all.inquiries[0].object);
    kvdbGetObjectId(second, all.inquiries[1].object);
    if (sort == MVL_OBJINQ_SORT_ASCENDING) {
      EXPECT_EQ(first, low);
      EXPECT_EQ(second, high);
    } else {
      EXPECT_EQ(first, high);
      EXPECT_EQ(second, low);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(all.inquiries[i].status, MVL_OBJINQ_VALID);
      // The flag of the whole request, sort included, is handed on to each single inquiry.
      EXPECT_EQ(all.inquiries[i].flag, all.flag);
    }
    mvl_obj_freepar4allgrp(&all);
    EXPECT_EQ(all.inquiries, nullptr);
    EXPECT_EQ(all.count, 0);
  }
  // A plain entity belongs to no object; an erased one answers -7; none or null fails.
  const KvDbObjectId plain = korvtest::makeLine(5);
  const KvDbObjectId gone = korvtest::makeLine(6);
  korvtest::eraseEntity(gone);
  // One request serves the failing calls in turn; its count is still 0 after the last, so there is
  // nothing to free.
  MvlObjAllGrp all;
  kds_name n;
  nameOf(plain, n);
  all.entity[0] = n[0];
  all.entity[1] = n[1];
  EXPECT_EQ(mvl_objallgrp(&all), 2);
  nameOf(gone, n);
  all.entity[0] = n[0];
  all.entity[1] = n[1];
  EXPECT_EQ(mvl_objallgrp(&all), -7);
  all.entity[0] = all.entity[1] = 0;
  EXPECT_EQ(mvl_objallgrp(&all), 0);
  EXPECT_EQ(mvl_objallgrp(nullptr), 0);
  EXPECT_EQ(all.count, 0);
}

TEST_F(ObjInquiry, DispatchListQueryWithoutARunningList) {
  MvlObjDiliReq request;
  // A missing id gives 2, which tells it apart from an id that no running list has and from a null
  // request, both 0.
  EXPECT_EQ(mvl_objinqlis(&request), 2);  // no id
  request.id = 4711;
  EXPECT_EQ(mvl_objinqlis(&request), 0);  // no list of that id runs
  EXPECT_EQ(mvl_objinqlis(nullptr), 0);
}

}  // namespace
