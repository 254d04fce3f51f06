// The object functions without a script face: the data of a simple object made for a new
// entity, the kind answers of mvl_obj_isobj, the complex-object and extension-chain queries,
// the view-symbol test of the drawing set-up, and the dispatch-list modification without lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/selection.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_backrefs.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_manager.h"
#include "mavren/mvl_heap.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

// Builds small sets of lines and inserts in the drawing, then asks the object functions about them
// by entity name, by entity list or through an opened entity. The helpers turn new lines into
// complex objects and carry ids over to names. Answers are compared with fixed numbers or with
// what the object manager reads for the same id. The drawing holds the state, so the order of
// steps inside a test matters: a dissolve or an erase changes what later queries answer.
class ObjFunctions : public korvtest::ObjectModelTest {
 protected:
  static void make(resbuf* list) { korvtest::putEntity(list); }
  static KvDbObjectId lastId() { return korvtest::lastEntityId(); }
  static KvDbObjectId line(double x) {
    const double a[3] = {x, 0, 0}, b[3] = {x, 1, 0};
    return korvtest::makeEntity(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  }
  // ASSERT_EQ can only stand in a void function, so the name comes back through n. A failure
  // leaves just this helper: the caller goes on with whatever n held before, {0, 0} where it was
  // freshly set.
  static void nameOf(KvDbObjectId id, kds_name n) { ASSERT_EQ(kvdbGetKdsName(n, id), Kv::eOk); }
  // A complex object of n new lines of type "CPX"; its carrier.
  static KvDbObjectId complexOf(int n) {
    KvNvObjIdArray members;
    // The lines lie side by side at x = 0 to n - 1, so complexOf(3) makes them at 0, 1 and 2.
    for (int i = 0; i < n; ++i) members.push_back(line(i));
    KvNvObjObject* o = nullptr;
    // EXPECT rather than ASSERT, because this function returns a value. If the creation fails, o
    // stays null and the caller gets a null id.
    EXPECT_EQ(mvl_obj_getobjectmgr()->createComplexObjectFromIds(&o, members, {"MVL"}, {"CPX"}, {}, nullptr, nullptr, 1,
                                                                 0, 0),
              0);
    // The caller owns the created object. Deleting it here leaves the object data in the drawing,
    // where the tests find them again through the carrier's id.
    std::unique_ptr<KvNvObjObject> object(o);
    return object ? object->objectId() : KvDbObjectId();
  }
  static int kindOf(KvDbObjectId id) {
    kds_name n = {0, 0};
    nameOf(id, n);
    // With no entity list given, the kind has to come from the name.
    return mvl_obj_isobj(nullptr, n);
  }
  // Runs the query on the entity opened for read.
  template <class F>
  static bool onEntity(KvDbObjectId id, F f) {
    KvDbEntity* e = nullptr;
    // The last argument opens erased entities too, which the tests need after erasing or
    // dissolving. A failed open gives false, the same as a query that answers no.
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return false;
    const bool answer = f(e);
    e->close();
    return answer;
  }
  // Gathers the application names (group 1001) in chain order. It works from the -3 marker as well
  // as from the head of a whole list.
  static std::vector<std::string> applications(const resbuf* chain) {
    std::vector<std::string> out;
    for (const resbuf* r = chain; r; r = r->next)
      if (r->restype == 1001) out.emplace_back(r->resval.str);
    return out;
  }
};

TEST_F(ObjFunctions, SimpleObjectDataAreMadeForTheEntityList) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  KvRbChain types(kvutBuildList(RTSTR, "A", RTSTR, "B", 0));
  MvlObjCollectReq request;
  request.owner = nullptr;  // the default owner of a calling module
  request.sort = types.get();
  // The call extends the given chain in place: the -3 group looked for next was not in the list as
  // built.
  ASSERT_EQ(mvl_objcollect_simple(list.get(), &request), 1);
  const resbuf* marker = list.get();
  while (marker && marker->restype != -3) marker = marker->next;
  ASSERT_NE(marker, nullptr);
  // One definition entry comes first, then one entry per type in the order of the request. The
  // null owner has become MVL, as the owners read back below confirm.
  EXPECT_EQ(applications(marker),
            (std::vector<std::string>{"MAVREN_MVLODEF_13", "MAVREN_MVLOBJ-L-A_13", "MAVREN_MVLOBJ-L-B_13"}));
  ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
  kds_name made = {0, 0};
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  EXPECT_EQ(mvl_obj_isobj(nullptr, made), -3);
  KvNvObjObjectImpl object(KvDbObjectId::fromOldId(made[0]));
  KvNvObjTextArray owners, names;
  ASSERT_EQ(object.getTypes(owners, names), 0);
  // Owners and names run in parallel, so the single owner appears once for A and once for B.
  EXPECT_EQ(owners, (KvNvObjTextArray{"MVL", "MVL"}));
  EXPECT_EQ(names, (KvNvObjTextArray{"A", "B"}));

  // A type whose tag cannot be built, or no type at all: the list stays as it was.
  KvRbChain plain(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  // By the pattern of the tags above, a one-letter type gives 20 characters. This 14-letter type
  // would need 33.
  KvRbChain tooLong(kvutBuildList(RTSTR, "TYPEOFTHIRTEEN", 0));
  request.sort = tooLong.get();
  EXPECT_EQ(mvl_objcollect_simple(plain.get(), &request), 0);
  request.sort = nullptr;
  EXPECT_EQ(mvl_objcollect_simple(plain.get(), &request), 0);
  EXPECT_EQ(applications(plain.get()).size(), 0u);
  // The chain still ends with the line's end point, group 11, so no -3 group was appended.
  EXPECT_EQ(mvl_endlist(plain.get())->restype, 11);
}

// Kinds are told by negative numbers: -8 for a null name, -2 for a plain entity, -4 for the
// carrier of a complex object, -6 for an extension carrier and -7 for a dissolved object. The
// simple object's -3 is checked in the test before.
TEST_F(ObjFunctions, KindsOfEntitiesAndEntityLists) {
  const kds_name none = {0, 0};
  EXPECT_EQ(mvl_obj_isobj(nullptr, none), -8);
  EXPECT_EQ(kindOf(line(0)), -2);
  // 150 members are too many for the carrier alone, which gives the one extension entity asked for
  // below.
  const KvDbObjectId carrier = complexOf(150);
  EXPECT_EQ(kindOf(carrier), -4);
  KvNvObjIdArray chain;
  ASSERT_TRUE(onEntity(carrier, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, chain); }));
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(kindOf(chain[0]), -6);
  // From an entity list with its extended data: the name comes from the list's -1 group.
  kds_name n = {0, 0};
  nameOf(carrier, n);
  // The pattern "*" asks for the data of all applications; the object data must be in the list for
  // the kind to be told from it.
  KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
  KvRbChain list(kvdbEntGetX(n, apps.get()));
  ASSERT_TRUE(list);
  EXPECT_EQ(mvl_obj_isobj(list.get(), none), -4);
  ASSERT_TRUE(mvl_obj_explodeIfComplexObject(carrier, true));
  EXPECT_EQ(kindOf(carrier), -7);
  EXPECT_EQ(mvl_obj_isobj(list.get(), none), -4);  // the list still holds the data it was read with
}

TEST_F(ObjFunctions, ComplexObjectQueries) {
  const KvDbObjectId small = complexOf(2), big = complexOf(250), plain = line(9);
  // The second argument decides whether a dissolved object still counts as complex. It makes a
  // difference only after the dissolve further down, where false and true give opposite answers
  // for the same carrier.
  EXPECT_TRUE(mvl_obj_isComplexObject(small, false));
  EXPECT_FALSE(mvl_obj_isComplexObject(plain, true));
  EXPECT_FALSE(mvl_obj_isExdplodedComplexObject(small));
  EXPECT_FALSE(mvl_obj_explodeIfComplexObject(plain, true));

  // A carrier without NEXT: true, the array unchanged; a plain entity: false.
  KvNvObjIdArray ids{plain};
  EXPECT_TRUE(onEntity(small, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, ids); }));
  EXPECT_EQ(ids, KvNvObjIdArray{plain});
  EXPECT_FALSE(onEntity(plain, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, ids); }));

  // 250 members need extension entities; each is listed once, also when asked twice.
  KvNvObjIdArray chain;
  ASSERT_TRUE(onEntity(big, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, chain); }));
  ASSERT_TRUE(onEntity(big, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, chain); }));
  ASSERT_EQ(chain.size(), 1u);
  const KvDbObjectId ext = chain[0];
  EXPECT_TRUE(onEntity(big, [&](KvDbEntity* e) { return mvl_obj_hasExtensionObjects(e, ext); }));
  EXPECT_FALSE(onEntity(small, [&](KvDbEntity* e) { return mvl_obj_hasExtensionObjects(e, ext); }));
  KvDbObjectId holder;
  EXPECT_TRUE(onEntity(ext, [&](KvDbEntity* e) { return mvl_obj_isExtensionObject(e, &holder); }));
  EXPECT_EQ(holder, big);
  EXPECT_FALSE(onEntity(big, [&](KvDbEntity* e) { return mvl_obj_isExtensionObject(e, &holder); }));
  // holder still held big from the call before, so a null id here shows that a negative answer
  // also resets the output.
  EXPECT_TRUE(holder.isNull());

  // The extension alone is neither deleted nor dissolved: its members stay the object's.
  kds_name extName = {0, 0};
  nameOf(ext, extName);
  EXPECT_EQ(mvl_objdelete(extName), 0);
  EXPECT_EQ(mvl_objexplode(extName), 0);
  KvNvObjIdArray members;
  EXPECT_EQ(mgr()->getObjectMembers(members, big, false, false), 0);
  EXPECT_EQ(members.size(), 250u);

  ASSERT_TRUE(mvl_obj_explodeIfComplexObject(big, true));
  EXPECT_FALSE(mvl_obj_isComplexObject(big, false));
  EXPECT_TRUE(mvl_obj_isComplexObject(big, true));
  EXPECT_TRUE(mvl_obj_isExdplodedComplexObject(big));
  // The dissolve erases the extension entity along with ending the object.
  EXPECT_TRUE(ext.isErased());
}

// The members answered for an object name (the manager's full reading of the object beside):
// complex objects with and without extension carriers, with an erased member, dissolved, a
// simple object, an extension carrier alone and a plain entity.
TEST_F(ObjFunctions, MembersReadAsTheWholeObjectTellsThem) {
  const KvDbObjectId small = complexOf(3), big = complexOf(250), dissolved = complexOf(2);
  KvNvObjIdArray smallMembers;
  // The members are read first to get the id of one to erase; later readings of the small object
  // then have 2 members instead of 3.
  ASSERT_EQ(mgr()->getObjectMembers(smallMembers, small, false, false), 0);
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, smallMembers[1], KvDb::kForWrite), Kv::eOk);
    e->erase();
    e->close();
  }
  ASSERT_TRUE(mvl_obj_explodeIfComplexObject(dissolved, false));
  const KvDbObjectId plain = line(7);
  const KvDbObjectId simple = line(8);
  std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(simple, {"MVL"}, {"SIM"}, {}, nullptr, nullptr, 0, 0));
  ASSERT_NE(o, nullptr);
  o.reset();
  KvNvObjIdArray chain;
  ASSERT_TRUE(onEntity(big, [&](KvDbEntity* e) { return mvl_obj_getExtensionObjects(e, chain); }));
  ASSERT_EQ(chain.size(), 1u);

  struct Case {
    KvDbObjectId id;
    bool noTest, getErased;
  };
  for (const Case& c : {Case{small, false, false}, Case{small, true, false}, Case{big, false, false},
                        Case{dissolved, false, false}, Case{dissolved, false, true}, Case{simple, false, false},
                        Case{chain[0], false, false}, Case{plain, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.id.handle().text() << " notest " << c.noTest << " geterased " << c.getErased);
    KvNvObjIdArray expected;
    // The manager takes getErased before noTest, the reverse of the order in Case. Both are bool,
    // so a swap would compile unnoticed.
    const int rc = mgr()->getObjectMembers(expected, c.id, c.getErased, c.noTest);
    MvlObjEntsReq request;
    nameOf(c.id, request.object);
    request.noTest = c.noTest;
    request.getErased = c.getErased;
    const int answer = mvl_objgetents(&request);
    // The chain takes over the answered list right away, so it is freed on the early continues as
    // well.
    KvRbChain list(request.list);
    // An erased or dissolved object has its own answer, 2 with status -7, apart from the plain
    // failure 0. Neither case has members to compare.
    if (rc == KVNV_OBJ_ERASED) {
      EXPECT_EQ(answer, 2);
      EXPECT_EQ(request.status, -7);
      continue;
    }
    if (rc != 0) {
      EXPECT_EQ(answer, 0);
      continue;
    }
    ASSERT_EQ(answer, 1);
    KvNvObjIdArray got;
    for (const resbuf* r = list.get(); r; r = r->next) {
      KvDbObjectId id;
      ASSERT_EQ(kvdbGetObjectId(id, r->resval.name), Kv::eOk);
      got.push_back(id);
    }
    // The comparison covers the order of the members, not just which ones are there.
    EXPECT_EQ(got, expected);
  }
  // Fixed counts back up the comparison above, which would also pass if both readings lost the
  // same members.
  KvNvObjIdArray bigMembers;
  ASSERT_EQ(mgr()->getObjectMembers(bigMembers, big, false, false), 0);
  EXPECT_EQ(bigMembers.size(), 250u);
  KvNvObjIdArray smallNow;
  ASSERT_EQ(mgr()->getObjectMembers(smallNow, small, false, false), 0);
  EXPECT_EQ(smallNow.size(), 2u);
}

// Three things must come together: an insert of an anonymous block, the symbol block inside it,
// and the view data on the insert. Of the inserts below, the first has all three, the second lacks
// the data and the third refers to the symbol block directly.
TEST_F(ObjFunctions, ViewSymbolIsAnAnonymousBlockHoldingTheSymbolBlock) {
  const double o[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "QXBISYMB", 70, 0, 10, o, 0));
  make(kvutBuildList(RTDXF0, "LINE", 10, o, 11, b, 0));
  make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "QXBISYMB", 10, o, 0));
  kds_name symbol = {0, 0};
  ASSERT_EQ(kvdbEntLast(symbol), RTNORM);
  KvRbChain names(kvutBuildList(RTENAME, symbol, 0));
  char* anonymous = mvl_enamlist2b(names.get(), o);
  ASSERT_NE(anonymous, nullptr);
  ASSERT_EQ(kvdbRegApp("MAVREN_MVVIT_13"), RTNORM);
  make(kvutBuildList(RTDXF0, "INSERT", 2, anonymous, 10, o, -3, 1001, "MAVREN_MVVIT_13", 1070, 1, 0));
  const KvDbObjectId view = lastId();
  make(kvutBuildList(RTDXF0, "INSERT", 2, anonymous, 10, o, 0));
  const KvDbObjectId plainRef = lastId();
  make(kvutBuildList(RTDXF0, "INSERT", 2, "QXBISYMB", 10, o, -3, 1001, "MAVREN_MVVIT_13", 1070, 1, 0));
  const KvDbObjectId namedBlock = lastId();
  // The block name is allocated by the callee and is freed only after the last insert that uses
  // it.
  mvl_free(anonymous);
  EXPECT_TRUE(onEntity(view, [](KvDbEntity* e) { return mvl_obj_is_view_symbol(e); }));
  EXPECT_FALSE(onEntity(plainRef, [](KvDbEntity* e) { return mvl_obj_is_view_symbol(e); }));
  EXPECT_FALSE(onEntity(namedBlock, [](KvDbEntity* e) { return mvl_obj_is_view_symbol(e); }));
  EXPECT_FALSE(onEntity(line(0), [](KvDbEntity* e) { return mvl_obj_is_view_symbol(e); }));
}

// The answers of the dissolve: no entity, dissolved, already dissolved (its own reference reset),
// and a simple object that its locked layer keeps (refused, told apart from a plain failure).
TEST_F(ObjFunctions, DissolveAnswers) {
  const kds_name none = {0, 0};
  EXPECT_EQ(mvl_objexplode(none), -8);
  kds_name n = {0, 0};
  nameOf(complexOf(3), n);
  // The first dissolve succeeds with 1; the same name then answers -7, the kind number of a
  // dissolved object.
  EXPECT_EQ(mvl_objexplode(n), 1);
  EXPECT_EQ(mvl_objexplode(n), -7);

  make(kvutBuildList(RTDXF0, "LAYER", 2, "LK", 70, 0, 0));
  // The unlocked pass comes first and leaves the flag at 0. In the second pass the line can
  // therefore still be moved to the layer and made an object before the lock is set.
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    const KvDbObjectId id = line(5);
    {
      KvDbEntity* e = nullptr;
      ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite), Kv::eOk);
      EXPECT_EQ(e->setLayer("LK"), Kv::eOk);
      e->close();
    }
    std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(id, {"MVL"}, {"SIM"}, {}, nullptr, nullptr, 0, 0));
    ASSERT_NE(o, nullptr);
    o.reset();
    kds_name layer = {0, 0};
    ASSERT_EQ(kvdbTblObjName("LAYER", "LK", layer), RTNORM);
    KvRbChain rec(kvdbEntGet(layer));
    ASSERT_TRUE(rec);
    // mvl_entassoc returns the node inside rec, so the assignment changes the chain itself and
    // kvdbEntMod writes it back. In group 70 of a layer, bit 4 means locked.
    mvl_entassoc(70, rec.get())->resval.i16 = locked ? 4 : 0;
    ASSERT_EQ(kvdbEntMod(rec.get()), RTNORM);
    nameOf(id, n);
    EXPECT_EQ(mvl_objexplode(n), locked ? -1 : 1);
  }
}

// A request for an id without a list and a null request both answer 0.
TEST_F(ObjFunctions, DispatchListModificationFindsNoListYet) {
  MvlObjDiliReq request;
  request.id = 3;
  EXPECT_EQ(mvl_objmodlis(&request), 0);
  EXPECT_EQ(mvl_objmodlis(nullptr), 0);
}

TEST_F(ObjFunctions, EntDelHidesAndErasesOnALockedLayerToo) {
  make(kvutBuildList(RTDXF0, "LAYER", 2, "LK", 70, 0, 0));
  const KvDbObjectId id = line(0);
  kds_name layer = {0, 0};
  ASSERT_EQ(kvdbTblObjName("LAYER", "LK", layer), RTNORM);
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(e->setLayer("LK"), Kv::eOk);
    e->close();
    KvRbChain rec(kvdbEntGet(layer));
    ASSERT_TRUE(rec);
    // The lock is set only after the line has been moved to the layer and closed.
    mvl_entassoc(70, rec.get())->resval.i16 = 4;
    ASSERT_EQ(kvdbEntMod(rec.get()), RTNORM);
  }
  kds_name n = {0, 0};
  nameOf(id, n);
  EXPECT_EQ(mvl_obj_entdel(n), 1);
  EXPECT_TRUE(id.isErased());
  // The entity is erased by now; the check works because onEntity opens erased entities.
  EXPECT_TRUE(onEntity(id, [](KvDbEntity* e) { return e->visibility() == KvDb::kInvisible; }));
  EXPECT_EQ(mvl_obj_entdel(n), 1);  // already done
  const kds_name none = {0, 0};
  EXPECT_EQ(mvl_obj_entdel(none), 0);
  // The layer record is read anew, since the chain used for locking would only show the value
  // written there.
  KvRbChain rec(kvdbEntGet(layer));
  EXPECT_EQ(mvl_entassoc(70, rec.get())->resval.i16 & 4, 4);  // locked again afterwards
}

}  // namespace
