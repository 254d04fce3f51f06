// Handle lists over entities: the sub-entities that come with their main entity, the rules that
// leave entities out, the object list and completeness while no entity carries object data, and
// the handle-repair switch.
#include "korvm/objects/hand_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

class HandList : public korvtest::ModuleComponentsTest {
 protected:
  static void make(resbuf* list) { korvtest::putEntity(list); }
  static std::vector<int64_t> last() { return korvtest::lastEntityName(); }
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
      KvRbChain l(kvdbEntGet(mvl_hand_getentnr(list, i)->name));
      out.push_back(l->next->resval.str);
    }
    return out;
  }
  static MvlHandList* create(const std::vector<std::vector<int64_t>>& names, uint16_t flags, MvlHandCreateReq* out = nullptr) {
    return korvtest::handListOf(names, flags, out);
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
  KvRbChain l(kvdbEntGet(ref.data()));
  for (const resbuf* rb = l.get(); rb; rb = rb->next) {
    if (rb->restype == 5) { EXPECT_STREQ(first->handle, rb->resval.str); }
  }
  l.reset();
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
}

// The names of the listed entities, in walk order.
std::vector<std::vector<int64_t>> walk(MvlHandList* list) {
  std::vector<std::vector<int64_t>> out;
  for (int32_t i = 0; i < mvl_hand_length(list); ++i) {
    MvlHandEntity* r = mvl_hand_getentnr(list, i);
    out.push_back({r->name[0], r->name[1]});
  }
  return out;
}

TEST_F(HandList, LookupByNameAndWalkOrderThroughDeletesAndAdds) {
  std::vector<std::vector<int64_t>> names;
  for (int i = 0; i < 300; ++i) names.push_back(point());
  MvlHandList* list = create(names, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(walk(list), names);
  for (const auto& n : names) {
    MvlHandEntity* r = mvl_hand_getentenam(list, n.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name[0], n[0]);
  }
  std::vector<int64_t> outside = point();
  EXPECT_EQ(mvl_hand_getentenam(list, outside.data()), nullptr);

  // Deletes between reads of the index: the walk closes up and the deleted are not found.
  std::vector<std::vector<int64_t>> expected;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % 3 == 1) {
      EXPECT_EQ(mvl_hand_del(list, names[i].data()), 1);
      if (i == 151) {
        ASSERT_NE(mvl_hand_getentnr(list, 100), nullptr);  // the index is read half-way
      }
    } else {
      expected.push_back(names[i]);
    }
  }
  EXPECT_EQ(mvl_hand_del(list, names[1].data()), 1);  // not listed any more
  EXPECT_EQ(walk(list), expected);
  EXPECT_EQ(mvl_hand_getentenam(list, names[1].data()), nullptr);
  EXPECT_EQ(mvl_hand_getentnr(list, 1)->name[0], names[2][0]);  // the one that followed it

  // mvl_hand_add appends, and never twice, with or without a slot cell.
  MvlHandNode** slot = nullptr;
  for (const auto& n : {names[1], outside, names[0], outside}) {
    MvlHandAddReq add;
    add.name[0] = n[0];
    add.name[1] = n[1];
    add.slot = n == names[0] ? &slot : nullptr;
    EXPECT_EQ(mvl_hand_add(list, &add), 1);
    if (n == names[0]) {
      EXPECT_EQ(add.added, 0);
      ASSERT_NE(slot, nullptr);
      ASSERT_NE(*slot, nullptr);
    }
  }
  expected.push_back(names[1]);
  expected.push_back(outside);
  EXPECT_EQ(walk(list), expected);
  EXPECT_NE(mvl_hand_getentenam(list, outside.data()), nullptr);
  mvl_hand_free(list, 0);
}

TEST_F(HandList, CreationListsTwiceWhatIsGivenTwice) {
  std::vector<int64_t> pt = point();
  MvlHandList* list = create({pt, pt}, 0);
  EXPECT_EQ(mvl_hand_length(list), 2);
  mvl_hand_free(list, 0);
  // No source: an empty list that can be searched and grown.
  MvlHandCreateReq empty;
  list = mvl_hand_create(&empty);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(mvl_hand_length(list), 0);
  EXPECT_EQ(mvl_hand_getentenam(list, pt.data()), nullptr);
  EXPECT_EQ(mvl_hand_del(list, pt.data()), 1);
  EXPECT_EQ(mvl_hand_getentnr(list, 0), nullptr);
  // A block reference added later brings its attributes and sequence end, each found by name.
  std::vector<int64_t> ref = referenceWithAttributes();
  MvlHandAddReq add;
  add.name[0] = ref[0];
  add.name[1] = ref[1];
  EXPECT_EQ(mvl_hand_add(list, &add), 1);
  EXPECT_EQ(add.added, 3);
  EXPECT_EQ(types(list), (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND"}));
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(mvl_hand_getentenam(list, mvl_hand_getentnr(list, i)->name), mvl_hand_getentnr(list, i));
  // A lone attribute is listed on its own only when the add allows it.
  std::vector<int64_t> attrib = {0, 0};
  ASSERT_EQ(kvdbEntNext(ref.data(), attrib.data()), RTNORM);
  EXPECT_EQ(mvl_hand_del(list, attrib.data()), 1);
  add = MvlHandAddReq{};
  add.name[0] = attrib[0];
  add.name[1] = attrib[1];
  add.flags = MVL_HAND_NO_LONE_SUB;
  EXPECT_EQ(mvl_hand_add(list, &add), 1);
  EXPECT_EQ(mvl_hand_length(list), 2);
  add.flags = 0;
  EXPECT_EQ(mvl_hand_add(list, &add), 1);
  EXPECT_EQ(types(list), (std::vector<std::string>{"INSERT", "SEQEND", "ATTRIB"}));

  // A caller's list is kept as it stands and stays the caller's; a shared record is linked.
  resbuf* own = kvdbEntGet(pt.data());
  KvRbChain ownList(own);  // the caller's: the handle lists only borrow it
  add = MvlHandAddReq{};
  add.list = own;
  EXPECT_EQ(mvl_hand_add(list, &add), 1);
  MvlHandEntity* r = mvl_hand_getentenam(list, pt.data());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->keptList, own);
  MvlHandList* other = create({}, 0);
  add = MvlHandAddReq{};
  add.record = r;
  EXPECT_EQ(mvl_hand_add(other, &add), 1);
  EXPECT_EQ(mvl_hand_getentenam(other, pt.data()), r);
  mvl_hand_free(other, 0);
  mvl_hand_free(list, 0);
}

TEST_F(HandList, RecordsAndIdArraysAsSources) {
  std::vector<int64_t> a = point(), ref = referenceWithAttributes(), b = point();
  KvDbObjectIdArray ids;
  for (const auto& n : {b, ref, a}) {
    KvDbObjectId id;
    ASSERT_EQ(kvdbGetObjectId(id, n.data()), Kv::eOk);
    ids.append(id);
  }
  MvlHandCreateReq request;
  request.ids = &ids;
  MvlHandList* list = mvl_hand_create(&request);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(types(list), (std::vector<std::string>{"POINT", "INSERT", "ATTRIB", "SEQEND", "POINT"}));
  EXPECT_EQ(request.added, 5);
  // The first source present wins: names before ids.
  KvRbChain names(kvutBuildList(RTENAME, a.data(), 0));
  request.names = names.get();
  MvlHandList* byName = mvl_hand_create(&request);
  EXPECT_EQ(walk(byName), (std::vector<std::vector<int64_t>>{a}));
  mvl_hand_free(byName, 0);
  names.reset();

  // Records chained from another list are shared, in chain order.
  MvlHandEntity* first = mvl_hand_getentnr(list, 0);
  MvlHandEntity* last = mvl_hand_getentnr(list, 4);
  last->nextObject = first;
  first->nextObject = nullptr;
  MvlHandCreateReq shared;
  shared.records = last;
  MvlHandList* other = mvl_hand_create(&shared);
  ASSERT_EQ(mvl_hand_length(other), 2);
  EXPECT_EQ(mvl_hand_getentnr(other, 0), last);
  EXPECT_EQ(mvl_hand_getentenam(other, b.data()), first);
  // A chain of lists goes with its lists when asked (the leak check sees any left behind).
  MvlHandListLink* chain = nullptr;
  for (MvlHandList* l : {other, list}) {
    auto* link = static_cast<MvlHandListLink*>(mvl_malloc(sizeof(MvlHandListLink)));
    ASSERT_NE(link, nullptr);
    *link = MvlHandListLink{l, chain};
    chain = link;
  }
  EXPECT_EQ(mvl_hand_list_free(chain, 1), 1);

  // An id that names no entity fails the list.
  ids.append(KvDbObjectId::kNull);
  request = MvlHandCreateReq{};
  request.ids = &ids;
  EXPECT_EQ(mvl_hand_create(&request), nullptr);
}

// With several sources given the first present one is listed alone: selection set, names, entity
// lists, records, id array.
TEST_F(HandList, SourcesTakenInTheirOrder) {
  const std::vector<int64_t> inSet = point(), named = point(), inList = point(), recorded = point(), byId = point();
  kds_name set = {0, 0};
  ASSERT_EQ(kvedSSAdd(inSet.data(), nullptr, set), RTNORM);
  resbuf* names = kvutBuildList(RTENAME, named.data(), 0);
  MvlHandEntityListLink lists{kvdbEntGet(inList.data()), nullptr};
  KvRbChain ownedNames(names), ownedList(lists.list);
  MvlHandList* holder = create({recorded}, 0);
  KvDbObjectIdArray ids;
  ids.append(KvDbObjectId::fromOldId(byId[0]));
  MvlHandCreateReq request;
  request.selectionSet[0] = set[0];
  request.selectionSet[1] = set[1];
  request.names = names;
  request.lists = &lists;
  request.records = mvl_hand_getentnr(holder, 0);
  request.ids = &ids;
  for (const auto* expected : {&inSet, &named, &inList, &recorded, &byId}) {
    MvlHandList* list = mvl_hand_create(&request);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(walk(list), (std::vector<std::vector<int64_t>>{*expected}));
    mvl_hand_free(list, 0);
    // Take away the source just listed.
    if (request.selectionSet[0]) request.selectionSet[0] = request.selectionSet[1] = 0;
    else if (request.names) request.names = nullptr;
    else if (request.lists) request.lists = nullptr;
    else if (request.records) request.records = nullptr;
  }
  kvedSSFree(set);
  mvl_hand_free(holder, 0);
}

// The creator's estimate of the count only sizes the storage: too small, exact, too large or
// nonsense, every entity is listed in order, found by name and freed (the leak check sees any
// record left behind).
TEST_F(HandList, AnyPoolEstimateListsFindsAndFreesEveryEntity) {
  KvDbObjectIdArray ids;
  std::vector<std::vector<int64_t>> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back(point());
    KvDbObjectId id;
    ASSERT_EQ(kvdbGetObjectId(id, names.back().data()), Kv::eOk);
    ids.append(id);
  }
  for (int32_t hint : {-5, 0, 1, 33, 200, 1 << 30}) {
    SCOPED_TRACE(hint);
    MvlHandCreateReq request;
    request.ids = &ids;
    request.poolHint = hint;
    MvlHandList* list = mvl_hand_create(&request);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(walk(list), names);
    for (const auto& n : names) {
      MvlHandEntity* r = mvl_hand_getentenam(list, n.data());
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->name[0], n[0]);
    }
    mvl_hand_free(list, 0);
  }
}

TEST_F(HandList, EntitiesOfABlockDefinitionAreMarked) {
  std::vector<int64_t> ref = referenceWithAttributes(), pt = point();
  KvRbChain block(kvdbTblSearch("BLOCK", "TAGGED", 0));
  std::vector<int64_t> inside;
  for (const resbuf* rb = block.get(); rb; rb = rb->next)
    if (rb->restype == -2) inside = {rb->resval.name[0], rb->resval.name[1]};
  block.reset();
  ASSERT_EQ(inside.size(), 2u);
  struct Case {
    std::vector<int64_t> first;
    uint16_t createFlags;
    uint16_t recordFlags;
  } cases[] = {{inside, 0, 0x0008}, {inside, 0x0100, 0x0108}, {pt, 0, 0}, {ref, 0x0100, 0x0100}};
  for (const Case& c : cases) {
    MvlHandList* list = create({c.first}, c.createFlags);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(mvl_hand_getentnr(list, 0)->flags, c.recordFlags);
    mvl_hand_free(list, 0);
  }
}

TEST_F(HandList, StoredSizeOfExtendedData) {
  kv_binary chunk = {3, const_cast<char*>("abc")};
  const double p[3] = {1, 2, 3};
  struct Case {
    resbuf* chain;
    int32_t result;
    int32_t size;
  } cases[] = {
      {kvutBuildList(1000, "ENT", 1002, "{", 1005, "1A", 1005, "2B", 0), RTNORM, 25},
      {kvutBuildList(-3, 1001, "X", 1070, 4, 1071, 5, 1040, 1.0, 1010, p, 1004, &chunk, 0), RTNORM, 3 + 3 + 5 + 9 + 25 + 5},
      {nullptr, RTNORM, 0},
      {kvutBuildList(1000, "A", 8, "0", 1000, "B", 0), RTERROR, 3},
  };
  for (const Case& c : cases) {
    KvRbChain owned(c.chain);
    int32_t size = 77;
    EXPECT_EQ(mvl_hand_xdsize(c.chain, &size), c.result);
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(HandList, ExtensionEntityListsAndClearingDeadHandles) {
  for (const char* block : {static_cast<const char*>(nullptr), "EXT"}) {
    resbuf* l = nullptr;
    ASSERT_EQ(mvl_hand_defextent(block, &l), 1);
    KvRbChain owned(l);
    int invisible = 0, members = 0, myref = 0;
    const resbuf* extrusion = nullptr;
    for (const resbuf* rb = l; rb; rb = rb->next) {
      if (rb->restype == 60) ++invisible;
      if (rb->restype == 210) extrusion = rb;
      if (rb->restype == 1000 && std::string(rb->resval.str) == "ENT") ++members;
      if (rb->restype == 1005 && std::string(rb->resval.str) == "0") ++myref;
    }
    EXPECT_STREQ(l->resval.str, block ? "INSERT" : "POINT");
    EXPECT_EQ(invisible, 1);
    EXPECT_EQ(members, 1);
    EXPECT_EQ(myref, 1);
    if (!block) {
      ASSERT_NE(extrusion, nullptr);
      EXPECT_EQ(extrusion->resval.point[2], 1.0);
    }
  }

  std::vector<int64_t> pt = point();
  KvRbChain l(kvdbEntGet(pt.data()));
  std::string live;
  for (const resbuf* rb = l.get(); rb; rb = rb->next)
    if (rb->restype == 5) live = rb->resval.str;
  l.reset();
  resbuf* chain = kvutBuildList(1000, "ENT", 1005, live.c_str(), 1005, "FFFFF", 1005, "", 0);
  KvRbChain owned(chain);
  EXPECT_EQ(mvl_hand_clearinvalid(chain), 1);
  EXPECT_EQ(std::string(chain->next->resval.str), live);
  EXPECT_STREQ(chain->next->next->resval.str, "0");
  EXPECT_STREQ(chain->next->next->next->resval.str, "");
  char* text = chain->next->resval.str;
  chain->next->resval.str = nullptr;
  EXPECT_EQ(mvl_hand_clearinvalid(chain), 0);
  chain->next->resval.str = text;
}

std::string appId(const char* name) { return korvtest::objectAppId(name); }

TEST_F(HandList, BackReferencesOfMembersAndCarriers) {
  const std::string lis = appId("MVLOLIS"), ref = appId("MVLOREF"), ent = appId("MVLOENT");
  const double p[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "POINT", 10, p, -3, 1001, ref.c_str(), 1002, "{", 1005, "AB", 1002, "}", 1001, ent.c_str(),
                     1002, "{", 1002, "}", 0));
  std::vector<int64_t> member = last();
  make(kvutBuildList(RTDXF0, "POINT", 10, p, -3, 1001, lis.c_str(), 1002, "{", 1000, "ENT", 1002, "}", 1001,
                     ref.c_str(), 1002, "{", 1005, "CD", 1002, "}", 1001, ent.c_str(), 1002, "{", 1002, "}", 0));
  std::vector<int64_t> carrier = last();
  for (uint16_t flags : {uint16_t{0}, uint16_t{MVL_HAND_STRIP_BACKREF}}) {
    MvlHandList* list = create({member, carrier}, flags);
    ASSERT_EQ(mvl_hand_length(list), 2);
    // A plain member keeps its back references alone, whole, cut out of its list.
    MvlHandEntity* m = mvl_hand_getentnr(list, 0);
    EXPECT_EQ(m->keptList, nullptr);
    ASSERT_NE(m->backReference, nullptr);
    EXPECT_EQ(std::string(m->backReference->resval.str), ref);
    int count = 0;
    for (const resbuf* rb = m->backReference; rb; rb = rb->next) ++count;
    EXPECT_EQ(count, 4);
    // A carrier keeps its whole list; asked to, without the back-reference data.
    MvlHandEntity* c = mvl_hand_getentnr(list, 1);
    ASSERT_NE(c->keptList, nullptr);
    ASSERT_NE(c->memberList, nullptr);
    ASSERT_NE(c->backReference, nullptr);
    ASSERT_NE(c->backReference->next, nullptr);
    EXPECT_EQ(c->backReference->next->restype, flags ? 1001 : 1002);
    mvl_hand_free(list, 0);
  }
}

// A drawing of objects: members are points that name their objects through back references;
// a carrier lists its members after ENT, and an extension carrier takes the members that follow.
class HandListObjects : public HandList {
 protected:
  using Name = korvtest::EntityName;
  static std::string handleOf(const Name& n) { return korvtest::handleOf(n); }
  static Name plainPoint() {
    const double p[3] = {0, 0, 0};
    make(kvutBuildList(RTDXF0, "POINT", 10, p, 0));
    return last();
  }
  // Appends the extended data to the entity.
  static void addData(const Name& n, resbuf* data) { korvtest::addEntityData(n, data); }
  // Member-list data: ENT with the members' handles, NEXT with the extension's when given.
  static resbuf* memberData(const std::vector<Name>& members, const std::string& next) {
    resbuf* head = kvutBuildList(1001, appId("MVLOLIS").c_str(), 1002, "{", 1000, "ENT", 0);
    resbuf* tail = head->next->next;
    for (const Name& m : members) {
      tail->next = kvutBuildList(1005, handleOf(m).c_str(), 0);
      tail = tail->next;
    }
    if (!next.empty()) {
      tail->next = kvutBuildList(1000, "NEXT", 1005, next.c_str(), 0);
      tail = tail->next->next;
    }
    tail->next = kvutBuildList(1002, "}", 0);
    return head;
  }
  // Gives the carrier its member list, own reference and group, with the OTHER value given.
  static void makeCarrier(const Name& carrier, const std::vector<Name>& members, const std::string& next, int other,
                          bool group = true, std::string myref = "") {
    if (myref.empty()) myref = handleOf(carrier);
    resbuf* data = kvutBuildList(-3, 0);
    data->next = memberData(members, next);
    resbuf* tail = data;
    while (tail->next) tail = tail->next;
    tail->next = group ? kvutBuildList(1001, appId("MVLOENT").c_str(), 1002, "{", 1000, "MYREF", 1005,
                                       myref.c_str(), 1000, "GRP", 1070, 1, 1002, "}", 1001,
                                       appId("MVLODEF").c_str(), 1002, "{", 1000, "OTHER", 1070, other, 1002, "}", 0)
                       : kvutBuildList(1001, appId("MVLOENT").c_str(), 1002, "{", 1000, "MYREF", 1005,
                                       myref.c_str(), 1002, "}", 0);
    addData(carrier, data);
  }
  static void backReference(const Name& member, const Name& object) {
    addData(member, kvutBuildList(-3, 1001, appId("MVLOREF").c_str(), 1002, "{", 1005, handleOf(object).c_str(), 1002,
                                  "}", 0));
  }
  static std::vector<std::string> handles(MvlHandEntity* chain, bool extensions = false) {
    std::vector<std::string> out;
    for (MvlHandEntity* r = chain; r; r = extensions ? r->nextExtension : r->nextObject) out.push_back(r->handle);
    return out;
  }
};

// Objects are found through the members' back references, taken into the list with their
// extension entities, and found complete, incomplete or kept by their OTHER mark.
TEST_F(HandListObjects, ObjectsOfMembersAndTheirCompleteness) {
  // Object 1: members a, b on the carrier, c on its extension. Object 2: members d, e; OTHER 1.
  Name a = plainPoint(), b = plainPoint(), c = plainPoint(), d = plainPoint(), e = plainPoint();
  Name h1 = plainPoint(), x1 = plainPoint(), h2 = plainPoint();
  makeCarrier(x1, {c}, "", 0, false);
  makeCarrier(h1, {a, b}, handleOf(x1), 0);
  makeCarrier(h2, {d, e}, "", 1);
  for (const Name& m : {a, b, c}) backReference(m, h1);
  for (const Name& m : {d, e}) backReference(m, h2);
  struct Case {
    const char* what;
    std::vector<Name> listed;
    int flags;
    std::vector<std::string> complete, incomplete;
    int32_t lengthAfter;
  };
  const std::string H1 = handleOf(h1), H2 = handleOf(h2);
  const std::vector<Case> cases = {
      {"all members", {a, b, c, d, e}, 0, {H2, H1}, {}, 8},
      {"one member missing", {a, c, d, e}, 0, {H2}, {H1}, 7},
      {"incomplete removed", {a, c, d, e}, 0x0008, {H2}, {H1}, 5},
      // OTHER keeps the object on the complete chain, but without the module that confirms it the
      // list lets go of it.
      {"OTHER without module", {a, b, c, d}, 0x0008, {H2, H1}, {}, 6},
      {"OTHER not read with 0x0010", {a, b, c, d}, 0x0018, {H1}, {H2}, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MvlHandList* list = create(k.listed, 0);
    MvlHandEntity* objects = nullptr;
    ASSERT_EQ(mvl_hand_getobj(list, 0, &objects), 1);
    std::vector<std::string> found = handles(objects);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = {H1, H2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // The carrier brought its extension along.
    MvlHandEntity* carrier1 = mvl_hand_getentenam(list, h1.data());
    ASSERT_NE(carrier1, nullptr);
    EXPECT_EQ(handles(carrier1, true), (std::vector<std::string>{H1, handleOf(x1)}));
    MvlHandEntity* incomplete = nullptr;
    ASSERT_EQ(mvl_hand_iscomplete(list, k.flags, &objects, &incomplete), 1);
    EXPECT_EQ(handles(objects), k.complete);
    EXPECT_EQ(handles(incomplete), k.incomplete);
    EXPECT_EQ(mvl_hand_length(list), k.lengthAfter);
    mvl_hand_free(list, 0);
  }
}

// A member that no longer exists does not count; a carrier whose own reference is not its own
// handle is no object; back references can be released after use, and the object's handle added.
TEST_F(HandListObjects, ErasedMembersForeignCopiesAndBackReferenceFlags) {
  Name a = plainPoint(), b = plainPoint(), h = plainPoint();
  makeCarrier(h, {a, b}, "", 0);
  backReference(a, h);
  backReference(b, h);
  ASSERT_EQ(kvdbEntDel(b.data()), RTNORM);
  MvlHandList* list = create({a}, 0);
  MvlHandEntity* objects = nullptr;
  ASSERT_EQ(mvl_hand_getobj(list, 0x0002, &objects), 1);
  ASSERT_EQ(handles(objects), (std::vector<std::string>{handleOf(h)}));
  // Released after use: the head stays, the data go.
  MvlHandEntity* member = mvl_hand_getentenam(list, a.data());
  ASSERT_NE(member->backReference, nullptr);
  EXPECT_EQ(member->backReference->next, nullptr);
  MvlHandEntity* incomplete = nullptr;
  ASSERT_EQ(mvl_hand_iscomplete(list, 0x0004, &objects, &incomplete), 1);
  EXPECT_EQ(handles(objects), (std::vector<std::string>{handleOf(h)}));
  EXPECT_EQ(incomplete, nullptr);
  ASSERT_NE(member->backReference->next, nullptr);
  EXPECT_EQ(std::string(member->backReference->next->resval.str), handleOf(h));
  mvl_hand_free(list, 0);

  // A copy that still names its original as its own reference is rejected.
  Name c = plainPoint(), k = plainPoint();
  makeCarrier(k, {c}, "", 0, true, handleOf(a));
  backReference(c, k);
  for (int flags : {0, 0x2000}) {
    list = create({c}, 0);
    ASSERT_EQ(mvl_hand_getobj(list, flags, &objects), 1);
    EXPECT_EQ(objects != nullptr, flags != 0);
    mvl_hand_free(list, 0);
  }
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
