// The handle map and the manager's look-up of the objects of many entities through it.
#include "korvm/objects/hand_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/obj_manager.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

// Hears the dispatcher's program messages.
class MessageLog : public MvDispReactor {
 public:
  const char* className() const override { return "MessageLog"; }
  void sendMsg(int msgNo, void* data) override {
    if (msgNo == MVL_HANDMAP_MSG_CREATED || msgNo == MVL_HANDMAP_MSG_DELETING) {
      auto* map = static_cast<MvlHandMap*>(data);
      seen.push_back({msgNo, mvl_hand_length(map->list())});
    }
  }
  std::vector<std::pair<int, int32_t>> seen;
};

class HandMap : public korvtest::ObjectModelTest {
 protected:
  static KvDbObjectId entity(const char* type = "POINT") {
    const double p[3] = {1, 2, 0}, q[3] = {3, 4, 0};
    return korvtest::makeEntity(std::string(type) == "LINE" ? kvutBuildList(RTDXF0, "LINE", 10, p, 11, q, 0)
                                                            : kvutBuildList(RTDXF0, "POINT", 10, p, 0));
  }
  static KvDbObjectId complex(const KvNvObjIdArray& members, const char* type) {
    return complexOf(members, {"MVL"}, {type});
  }
  static void erase(KvDbObjectId id) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    ASSERT_EQ(e.openStatus(), Kv::eOk);
    ASSERT_EQ(e->erase(), Kv::eOk);
  }
  static std::vector<KvDbObjectId> found(const KvNvObjIdArray& entities, int flags, int expectedRc = 0) {
    KvNvObjObjectArray* out = nullptr;
    EXPECT_EQ(mgr()->getObjectsOfEntities(&out, entities, flags), expectedRc);
    KvNvObjIdArray ids;
    if (out) out->appendIds(ids);
    delete out;
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// Flags 1 and 2 pick own simple objects and the complex objects listing the entities; 4 keeps only
// objects the entities complete, 8 those that need an update, 0x10 also lists entities that can
// only be read erased.
TEST_F(HandMap, ObjectsOfEntitiesByFlags) {
  const KvDbObjectId m1 = entity(), m2 = entity(), m3 = entity(), loose = entity();
  const KvDbObjectId a = complex({m1, m2}, "LEADER");
  const KvDbObjectId b = complex({m2, m3}, "ARROW");
  {
    KvNvObjObjectImpl o(b);
    ASSERT_EQ(o.setNeedsUpdate(1), 0);
    ASSERT_EQ(o.save(), 0);
  }
  const KvDbObjectId s = entity("LINE");
  {
    std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(s, {"MVL"}, {"CHAB"}, {}, nullptr, nullptr, 0, 0));
    ASSERT_NE(o, nullptr);
  }
  const KvDbObjectId gone = entity("LINE");
  {
    std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(gone, {"MVL"}, {"CHAB"}, {}, nullptr, nullptr, 0, 0));
    ASSERT_NE(o, nullptr);
  }
  erase(gone);
  auto sorted = [](std::vector<KvDbObjectId> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* what;
    KvNvObjIdArray entities;
    int flags;
    std::vector<KvDbObjectId> objects;
  };
  const std::vector<Case> cases = {
      {"one object", {m1}, 2, {a}},
      {"shared member", {m2}, 2, sorted({a, b})},
      {"needs update only", {m2}, 2 | 8, {b}},
      {"completed by the entities", {m1, m2}, 2 | 4, {a}},
      {"complete none", {m2}, 2 | 4, {}},
      {"own simple objects", {s, m1, loose}, 1, {s}},
      {"both", {s, m1}, 3, sorted({a, s})},
      {"no flags", {s, m1}, 0, {}},
      {"erased simple object left out", {gone, s}, 1, {s}},
      {"erased simple object taken in", {gone, s}, 1 | 0x10, sorted({gone, s})},
      {"nothing given", {}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(found(c.entities, c.flags), c.objects);
  }
  // An id that names no entity: the look-up fails with an empty array.
  EXPECT_EQ(found({KvDbObjectId()}, 3, KVNV_OBJ_NOT_OPENED), std::vector<KvDbObjectId>{});
}

// A map is announced with its list when made and before it goes; a map made from a deep clone's
// mapping knows each original's copy; the owners of its entities are collected once.
TEST_F(HandMap, AnnouncedMadeFromMappingsAndOwners) {
  MessageLog log;
  MvDisp* disp = mvl_disp_get();
  ASSERT_NE(disp, nullptr);
  ASSERT_GE(disp->addReactorCurrent(&log, MvDisp::kQSystem, 0.5), 0);
  const KvDbObjectId p1 = entity(), p2 = entity();
  KvDbDatabase* db = p1.database();
  {
    MvlHandMap map;
    EXPECT_EQ(map.list(), nullptr);
    ASSERT_TRUE(map.makeFromIds({p1, p2}, 0));
    EXPECT_TRUE(map.makeFromIds({p1}, 0));  // the list made first stays
    EXPECT_EQ(mvl_hand_length(map.list()), 2);
    KvDbObjectIdArray owners;
    ASSERT_TRUE(map.collectOwners(owners));
    EXPECT_EQ(owners, KvDbObjectIdArray{db->modelSpaceId()});
  }
  EXPECT_EQ(log.seen, (std::vector<std::pair<int, int32_t>>{{20, 2}, {21, 2}}));
  log.seen.clear();

  KvDbIdMapping mapping;
  ASSERT_EQ(db->deepCloneObjects({p1, p2}, db->modelSpaceId(), mapping), Kv::eOk);
  KvDbIdPair pair(p1, KvDbObjectId(), false);
  ASSERT_TRUE(mapping.compute(pair));
  // The handle repair heard the clone and announced a map of its own.
  EXPECT_EQ(log.seen, (std::vector<std::pair<int, int32_t>>{{20, 2}}));
  log.seen.clear();
  {
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromMapping(mapping));
    EXPECT_EQ(mvl_hand_source_db(map.list()), db);
    EXPECT_EQ(mvl_hand_destination_db(map.list()), db);
    kds_name n = {0, 0};
    ASSERT_EQ(kvdbGetKdsName(n, p1), Kv::eOk);
    MvlHandEntity* r = mvl_hand_getentenam(map.list(), n);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->newHandle, nullptr);
    EXPECT_EQ(std::string(r->newHandle), pair.value().handle().text());
    EXPECT_EQ(KvDbObjectId::fromOldId(r->newName[0]), pair.value());
    EXPECT_EQ(map.fetchObjects(0), 1);
    EXPECT_EQ(map.objects(), nullptr);
    KvDbObjectIdArray holders, added;
    EXPECT_EQ(map.collect(&holders, &added, true), 1);
    EXPECT_TRUE(holders.empty());
  }
  EXPECT_EQ(log.seen, (std::vector<std::pair<int, int32_t>>{{20, 2}, {21, 2}}));
  disp->removeReactor(&log, MvDisp::kQAll);
}

std::vector<std::string> handlesOf(MvlHandEntity* chain) {
  std::vector<std::string> out;
  for (MvlHandEntity* r = chain; r; r = r->nextObject) out.push_back(r->handle);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<KvDbObjectId> idsOf(const resbuf* names) {
  std::vector<KvDbObjectId> out;
  for (; names; names = names->next) out.push_back(KvDbObjectId::fromOldId(names->resval.name[0]));
  std::sort(out.begin(), out.end());
  return out;
}

// Carriers not listed yet are taken only when they match the patterns; completeness finds the
// objects that share all of an object's found members.
TEST_F(HandMap, ObjectPatternsAndSharedMembers) {
  const KvDbObjectId m1 = entity(), m2 = entity(), m3 = entity();
  const KvDbObjectId a = complex({m1, m2}, "LEADER"), b = complex({m2, m3}, "ARROW");
  KvDbObjectId c;
  {
    std::unique_ptr<KvNvObjObject> o(mgr()->createComplexObject({m2}, {"MVQ"}, {"CHAB"}, {}, nullptr, nullptr, 1, 0, 0));
    ASSERT_NE(o, nullptr);
    c = o->objectId();
  }
  const std::string A = a.handle().text(), B = b.handle().text(), C = c.handle().text();
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* type;
    const char* owner;
    std::vector<std::string> objects;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, sorted({A, B, C})},
      {"LEADER", nullptr, {A}},
      {nullptr, "MVQ", {C}},
      {"*", nullptr, sorted({A, B, C})},  // the owner defaults to "MV*" once a pattern is given
      {"CHAB", "MVL", {}},
      {"CHAB", "MV?", {C}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type ? k.type : "-") + "/" + (k.owner ? k.owner : "-"));
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromIds({m2}, 0));
    MvlHandObjReq request;
    request.typePattern = k.type;
    request.ownerPattern = k.owner;
    ASSERT_EQ(mvl_hand_getobjx(map.list(), &request), 1);
    EXPECT_EQ(handlesOf(request.objects), k.objects);
  }

  MvlHandMap map;
  ASSERT_TRUE(map.makeFromIds({m1, m2, m3}, 0));
  MvlHandEntity* objects = nullptr;
  ASSERT_EQ(mvl_hand_getobj(map.list(), 0, &objects), 1);
  MvlHandEntity* incomplete = nullptr;
  ASSERT_EQ(mvl_hand_iscomplete(map.list(), 0x0400, &objects, &incomplete), 1);
  EXPECT_EQ(handlesOf(objects), sorted({A, B, C}));
  auto record = [&](KvDbObjectId id) {
    kds_name n = {0, 0};
    kvdbGetKdsName(n, id);
    return mvl_hand_getentenam(map.list(), n);
  };
  // C's only member is listed by A and B as well; A's and B's members are not all shared.
  std::vector<KvDbObjectId> ab = {a, b};
  std::sort(ab.begin(), ab.end());
  EXPECT_EQ(idsOf(record(c)->otherObjects), ab);
  EXPECT_EQ(record(a)->otherObjects, nullptr);
  EXPECT_EQ(record(b)->otherObjects, nullptr);
  EXPECT_EQ(idsOf(record(a)->otherNames), std::vector<KvDbObjectId>{c});
  EXPECT_EQ(idsOf(record(b)->otherNames), std::vector<KvDbObjectId>{c});
  EXPECT_TRUE(record(m2)->flags & 0x0040);
  // Built again from scratch: nothing doubles.
  ASSERT_EQ(mvl_hand_iscomplete(map.list(), 0x0400, &objects, &incomplete), 1);
  EXPECT_EQ(idsOf(record(a)->otherNames), std::vector<KvDbObjectId>{c});
}

// Erasing a complex object tells the other objects of its members: one lying wholly among them is
// dissolved, one that keeps members elsewhere or is accepted incomplete is marked as edited by hand.
TEST_F(HandMap, EraseTellsTheOtherObjectsOfItsMembers) {
  for (bool tell : {true, false}) {
    SCOPED_TRACE(tell);
    const KvDbObjectId m1 = entity(), m2 = entity(), m3 = entity(), m4 = entity(), m5 = entity();
    const KvDbObjectId x = complex({m1, m2, m3}, "LEADER");
    const KvDbObjectId y = complex({m1, m2}, "ARROW");
    const KvDbObjectId z = complex({m3, m4}, "CHAB");
    KvDbObjectId w;
    {
      std::unique_ptr<KvNvObjObject> o(mgr()->createComplexObject({m2, m5}, {"MVL"}, {"NOTE"}, {}, nullptr, nullptr, 1, 0, 1));
      ASSERT_NE(o, nullptr);
      w = o->objectId();
    }
    {
      KvNvObjObjectImpl o(x);
      ASSERT_EQ(o.erase(tell), 0);
    }
    for (KvDbObjectId m : {m1, m2, m3}) EXPECT_TRUE(m.isErased());
    for (KvDbObjectId m : {m4, m5}) EXPECT_FALSE(m.isErased());
    EXPECT_TRUE(korvtest::erasedAndManualEdit(x).first);
    EXPECT_EQ(korvtest::erasedAndManualEdit(y), std::make_pair(tell, int16_t(0)));
    EXPECT_EQ(korvtest::erasedAndManualEdit(z), std::make_pair(false, int16_t(tell ? 1 : 0)));
    EXPECT_EQ(korvtest::erasedAndManualEdit(w), std::make_pair(false, int16_t(tell ? 1 : 0)));
  }
}

// Lists made from the caller's entity lists (which stay the caller's, the current-space filter
// applied), and from a mapping hashed by the names of the copies; a carrier's kept list tells the
// space it lies in.
TEST_F(HandMap, CreationSourcesAndHashingByCopies) {
  const KvDbObjectId p1 = entity(), p2 = entity();
  kds_name n1 = {0, 0}, n2 = {0, 0};
  kvdbGetKdsName(n1, p1);
  kvdbGetKdsName(n2, p2);
  resbuf* l1 = kvdbEntGet(n1);
  const double p[3] = {0, 0, 0};
  KvRbChain make(kvutBuildList(RTDXF0, "POINT", 67, 1, 10, p, 0));
  ASSERT_EQ(kvdbEntMake(make.get()), RTNORM);
  make.reset();
  kds_name paper = {0, 0};
  ASSERT_EQ(kvdbEntLast(paper), RTNORM);
  resbuf* l2 = kvdbEntGet(paper);
  KvRbChain ownedL2(l2);  // the lists below only borrow it, and the second leaves it out
  MvlHandEntityListLink second = {l2, nullptr}, first = {l1, &second};
  MvlHandCreateReq request;
  request.lists = &first;
  MvlHandList* list = mvl_hand_create(&request);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(mvl_hand_length(list), 2);
  EXPECT_EQ(mvl_hand_getentenam(list, n1)->keptList, l1);
  mvl_hand_free(list, 0);
  request = MvlHandCreateReq{};
  request.lists = &first;
  request.flags = MVL_HAND_CURRENT_SPACE;
  list = mvl_hand_create(&request);
  EXPECT_EQ(mvl_hand_length(list), 1);
  EXPECT_EQ(request.skipped, 1);
  mvl_hand_free(list, 1);  // the caller's lists that were listed go with it
  ownedL2.reset();

  KvDbDatabase* db = p1.database();
  KvDbIdMapping mapping;
  ASSERT_EQ(db->deepCloneObjects({p1, p2}, db->modelSpaceId(), mapping), Kv::eOk);
  request = MvlHandCreateReq{};
  request.idMap = &mapping;
  request.flags = 0x0200;
  list = mvl_hand_create(&request);
  ASSERT_NE(list, nullptr);
  KvDbIdPair pair(p1, KvDbObjectId(), false);
  ASSERT_TRUE(mapping.compute(pair));
  kds_name copy = {0, 0};
  kvdbGetKdsName(copy, pair.value());
  MvlHandEntity* r = mvl_hand_getentenam(list, copy);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name[0], n1[0]);
  EXPECT_EQ(mvl_hand_getentenam(list, n1), nullptr);
  mvl_hand_free(list, 0);

  const KvDbObjectId carrier = complex({p1}, "LEADER");
  MvlHandMap map;
  ASSERT_TRUE(map.makeFromIds({p1}, 0));
  ASSERT_EQ(map.fetchObjects(0), 1);
  ASSERT_NE(map.objects(), nullptr);
  ASSERT_EQ(KvDbObjectId::fromOldId(map.objects()->name[0]), carrier);
  const resbuf* space = map.objects()->keptList->next->next;
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->restype, 67);
  EXPECT_EQ(space->resval.i16, 0);
}

// The layout blocks come from the current document's record, read again when asked.
TEST_F(HandMap, SpacesOfTheDocument) {
  KvDbObjectId model, paper;
  ASSERT_EQ(mvl_hand_getspaces(&model, &paper, 1), 1);
  KvDbDatabase* db = kvdbWorkingDatabase();
  EXPECT_EQ(model, db->modelSpaceId());
  EXPECT_EQ(paper, db->paperSpaceId());
  EXPECT_EQ(knv_hand_data_current()->modelSpace, model);
  // Each document has its record; the current one follows the active document.
  KnvHandData* first = knv_hand_data_current();
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(knv_hand_data_of(second), nullptr);
  EXPECT_NE(knv_hand_data_of(second), first);
  EXPECT_EQ(knv_hand_data_current(), knv_hand_data_of(second));
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(knv_hand_data_current(), first);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  EXPECT_EQ(knv_hand_data_current(), first);
}

}  // namespace
