// Drafting objects on a host document: the groups written for simple and complex objects, member
// lists split over extension entities, back references, kind resolution, type tags, the
// NEEDSUPDATE key, saving on a locked layer, foreign data and the life of unsaved changes.
#include "korvm/objects/obj_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "kvme/kvme_services.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

// One extended data group as text, one entry per item, so that a failed comparison prints the
// whole group.
typedef std::vector<std::string> Lines;

// Fixture that compares the written groups as text. The builders create an entity and an object on
// it, group() reads one application's data back from the drawing, and brace(), cat(), handles()
// and definition() build the text it must equal. A handle saves pending changes when it is
// deleted, so where it goes out of scope matters to what a later read finds.
class ObjObject : public korvtest::ModuleComponentsTest {
 protected:
  static KvDbObjectId lastId() { return korvtest::lastEntityId(); }
  static KvDbObjectId make(resbuf* list) { return korvtest::makeEntity(list); }
  static void put(resbuf* list) { korvtest::putEntity(list); }
  static KvDbObjectId point(const char* layer = "0") { return korvtest::makePoint(layer); }
  // The ids come back in creation order, which the member list tests rely on when they compare
  // whole lists.
  static KvNvObjIdArray points(int n) {
    KvNvObjIdArray out;
    for (int i = 0; i < n; ++i) out.push_back(point());
    return out;
  }
  static std::string hex(KvDbObjectId id) { return id.handle().text(); }

  // The application's group of the entity as "code value" lines (none: empty).
  static Lines group(KvDbObjectId id, const char* app) {
    Lines out;
    KvDbEntity* e = nullptr;
    // The last argument also opens erased entities. The carrier of a complex object is erased from
    // the start, so its groups could not be read without it.
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return {"not opened"};
    // The chain is owned here and walked after the entity is closed.
    KvRbChain x(e->xData(app));
    e->close();
    for (resbuf* r = x.get(); r; r = r->next) {
      std::string v;
      // Only 1070 is read as an integer; any other code is read as a string pointer. Use this
      // helper for groups made of 1070 and text items such as 1000, 1001, 1002 and 1005, not for
      // reals or points.
      if (r->restype == 1070) v = std::to_string(r->resval.i16);
      else v = r->resval.str ? r->resval.str : "";
      out.push_back(std::to_string(r->restype) + " " + v);
    }
    return out;
  }
  // brace("HIER", {"1070 1"}) gives the four lines "1002 {", "1000 HIER", "1070 1", "1002 }". With
  // no values the opening, the key and the closing remain, as for an empty reactor list.
  static Lines brace(const char* key, Lines values) {
    Lines out = {"1002 {", std::string("1000 ") + key};
    out.insert(out.end(), values.begin(), values.end());
    out.push_back("1002 }");
    return out;
  }
  static Lines cat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static Lines handles(const KvNvObjIdArray& ids) {
    Lines out;
    for (KvDbObjectId id : ids) out.push_back("1005 " + hex(id));
    return out;
  }
  // The keys stand in the order the object writes them, and the comparison depends on that order.
  // The fixed values are those of a fresh object; whatever is passed as extra follows the closing
  // bracket of REACTOR.
  static Lines definition(int hier, Lines reactors, Lines extra = {}) {
    return cat({{"1001 MAVREN_MVLODEF_13"}, brace("HIER", {"1070 " + std::to_string(hier)}), brace("MANEDIT", {"1070 0"}),
                brace("NOSEL", {"1070 0"}), brace("BEHIND", {"1070 0"}), brace("OTHER", {"1070 0"}),
                brace("REACTOR", reactors), extra});
  }
  // Failure is reported with EXPECT, so a handle comes back even when creation failed. A caller
  // that ignores the result deletes the handle at the end of that statement, and the id stays
  // usable as a finished simple object.
  static std::unique_ptr<KvNvObjObjectImpl> simple(KvDbObjectId id, const char* owner = "MVL", const char* type = "LEADER",
                                                   KvNvObjIdArray reactors = {}) {
    auto h = std::make_unique<KvNvObjObjectImpl>();
    EXPECT_EQ(h->createSimpleObject(id, {owner}, {type}, reactors, nullptr, nullptr, 0, 0), 0);
    return h;
  }
  // Here the object makes its own carrier entity, so the caller gets the id from objectId()
  // instead of passing one in.
  static std::unique_ptr<KvNvObjObjectImpl> complex(const KvNvObjIdArray& members, int16_t hier = 0) {
    auto h = std::make_unique<KvNvObjObjectImpl>();
    EXPECT_EQ(h->createComplexObject(members, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, hier, 0, 0), 0);
    return h;
  }
  // A failing result code comes back negated, so a single int holds either the kind or the error.
  static int kindOf(KvDbObjectId id) {
    KvNvObjObjectImpl h(id);
    int k = -1;
    const int rc = h.getKind(k);
    return rc ? -rc : k;
  }
  static void setXdata(KvDbObjectId id, resbuf* data) {
    // Takes over the list and frees it on return, so callers can pass a freshly built one
    // directly.
    KvRbChain owned(data);
    for (resbuf* r = data; r; r = r->next)
      if (r->restype == 1001) kvdbRegApp(r->resval.str);
    KvDbEntity* e = nullptr;
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(e->setXData(data), Kv::eOk);
    e->close();
  }
};

TEST_F(ObjObject, SimpleObjectGroupsByteForByte) {
  KvDbObjectId reactor = point();
  KvDbObjectId id = point();
  {
    // The inner block deletes the handle before the groups are compared, so they are read from the
    // drawing with no handle left open on the object.
    auto h = simple(id, "MVL", "LEADER", {reactor});
    int k = 0;
    EXPECT_EQ(h->getKind(k), 0);
    EXPECT_EQ(k, KVNV_OBJ_KIND_SIMPLE);
  }
  EXPECT_EQ(group(id, "MAVREN_MVLODEF_13"), definition(0, handles({reactor})));
  EXPECT_EQ(group(id, "MAVREN_MVLOBJ-L-LEADER_13"),
            cat({{"1001 MAVREN_MVLOBJ-L-LEADER_13"}, brace("OWNER", {"1000 MVL"})}));

  // A second handle has to get everything from the drawing, which checks reading apart from
  // writing.
  KvNvObjObjectImpl again(id);
  KvNvObjTextArray owners, types;
  EXPECT_EQ(again.getTypes(owners, types), 0);
  EXPECT_EQ(owners, KvNvObjTextArray{"MVL"});
  EXPECT_EQ(types, KvNvObjTextArray{"LEADER"});
  KvNvObjIdArray reactors;
  EXPECT_EQ(again.getReactors(reactors), 0);
  EXPECT_EQ(reactors, KvNvObjIdArray{reactor});
  bool found = false;
  EXPECT_EQ(again.hasType("MVL", "LEADER", found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(again.hasType("MV?", "LEADER", found), 0);
  EXPECT_FALSE(found) << "the given text is compared literally";
  // A simple object has no hierarchy or manual edit of its own, but MANEDIT is written.
  int16_t v = 7;
  // The variable starts at 7, so the 0 found below shows that the getter stores a value and does
  // not just leave the variable alone.
  EXPECT_EQ(again.setManualEdit(3), 0);
  EXPECT_EQ(again.getManualEdit(v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(again.setHierarchy(2), KVNV_OBJ_NOT_FOR_KIND);
  EXPECT_EQ(again.save(), 0);
  EXPECT_EQ(group(id, "MAVREN_MVLODEF_13")[7], "1070 3");
}

TEST_F(ObjObject, ComplexObjectCarrierAndBackReferences) {
  KvNvObjIdArray members = points(3);
  auto h = complex(members);
  const KvDbObjectId carrier = h->objectId();
  ASSERT_FALSE(carrier.isNull());
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, carrier, KvDb::kForRead, true), Kv::eOk);
    EXPECT_STREQ(e->dxfName(), "POINT");
    EXPECT_TRUE(e->isErased()) << "no 2D structure adopts it";
    EXPECT_EQ(e->visibility(), KvDb::kInvisible);
    EXPECT_STREQ(e->layer(), "0");
    e->close();
  }
  const std::string me = "1005 " + hex(carrier);
  EXPECT_EQ(group(carrier, "MAVREN_MVLODEF_13"), definition(1, {})) << "HIER 0 is stored as 1";
  // MYREF names the carrier itself, and a GRP of "0" stands for no host group.
  EXPECT_EQ(group(carrier, "MAVREN_MVLOENT_13"),
            cat({{"1001 MAVREN_MVLOENT_13"}, brace("MYREF", {me}), brace("GRP", {"1005 0"})}));
  EXPECT_EQ(group(carrier, "MAVREN_MVLOLIS_13"), cat({{"1001 MAVREN_MVLOLIS_13"}, brace("ENT", handles(members))}));
  for (KvDbObjectId m : members) EXPECT_EQ(group(m, "MAVREN_MVLOREF_13"), (Lines{"1001 MAVREN_MVLOREF_13", me}));

  EXPECT_EQ(kindOf(carrier), KVNV_OBJ_KIND_COMPLEX);
  // Flag 2 covers membership, as the stray point on the next line shows by failing with it alone.
  EXPECT_EQ(h->check(members[1], 1 | 2), 0);
  EXPECT_EQ(h->check(point(), 2), KVNV_OBJ_NOT_A_MEMBER);

  // Replacing members: the dropped one loses its back reference, the new one gets it.
  KvDbObjectId added = point();
  // The first list is added, the second removed. Members 0, 1, 2 without 0 and with the new one
  // give 1, 2, added: the rest keep their order and the newcomer goes last. The back references
  // are already changed before save().
  EXPECT_EQ(h->exchangeMembers({added}, {members[0]}), 0);
  EXPECT_EQ(group(members[0], "MAVREN_MVLOREF_13"), Lines{});
  EXPECT_EQ(group(added, "MAVREN_MVLOREF_13"), (Lines{"1001 MAVREN_MVLOREF_13", me}));
  EXPECT_EQ(h->save(), 0);
  EXPECT_EQ(group(carrier, "MAVREN_MVLOLIS_13"),
            cat({{"1001 MAVREN_MVLOLIS_13"}, brace("ENT", handles({members[1], members[2], added}))}));

  // Dissolving marks MYREF "0" and takes the back references away.
  EXPECT_EQ(h->dissolve(true), 0);
  // Index 3 is the value after the application name, the opening bracket and the MYREF key.
  EXPECT_EQ(group(carrier, "MAVREN_MVLOENT_13")[3], "1005 0");
  EXPECT_EQ(group(added, "MAVREN_MVLOREF_13"), Lines{});
  bool erased = false;
  // The carrier entity was already erased while the object was alive, so this answer is about the
  // object being dissolved and not about the entity.
  EXPECT_EQ(KvNvObjObjectImpl(carrier).isErased(erased), 0);
  EXPECT_TRUE(erased);
}

TEST_F(ObjObject, MembersSplitOverExtensionEntities) {
  struct Case {
    int members;
    std::vector<size_t> lists;  // members on the object, then on each extension
  };
  // The object holds up to 100 members itself and each extension up to 1500. 250 splits into 100 +
  // 150, 1650 into 100 + 1500 + 50, and exactly 100 needs no extension.
  for (const Case& c : {Case{250, {100, 150}}, Case{1650, {100, 1500, 50}}, Case{100, {100}}}) {
    SCOPED_TRACE(c.members);
    KvNvObjIdArray members = points(c.members);
    auto h = complex(members);
    const KvDbObjectId carrier = h->objectId();
    KvNvObjIdArray chain;
    // With false the object's own carrier comes first in the chain; with true, as in the next
    // test, only the extensions are returned.
    EXPECT_EQ(h->getExtensionIds(chain, false), 0);
    ASSERT_EQ(chain.size(), c.lists.size());
    EXPECT_EQ(chain[0], carrier);
    size_t at = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      // The slices are taken one after another from the original list, so a member lost, repeated
      // or moved at a boundary shows up as a difference.
      KvNvObjIdArray part(members.begin() + static_cast<std::ptrdiff_t>(at),
                          members.begin() + static_cast<std::ptrdiff_t>(at + c.lists[i]));
      at += c.lists[i];
      Lines expect = cat({{"1001 MAVREN_MVLOLIS_13"}, brace("ENT", handles(part))});
      // NEXT links a list to the one after it and is missing from the last, which is how the chain
      // ends.
      if (i + 1 < chain.size()) expect = cat({expect, brace("NEXT", {"1005 " + hex(chain[i + 1])})});
      EXPECT_EQ(group(chain[i], "MAVREN_MVLOLIS_13"), expect) << "list " << i;
      if (i > 0) {
        // Unlike the object's carrier, an extension names itself in MYREF but has no GRP bracket.
        EXPECT_EQ(group(chain[i], "MAVREN_MVLOENT_13"),
                  cat({{"1001 MAVREN_MVLOENT_13"}, brace("MYREF", {"1005 " + hex(chain[i])})}));
        EXPECT_EQ(kindOf(chain[i]), KVNV_OBJ_KIND_EXTENSION);
      }
    }
    // Every member, also those held by extensions, names the object's own carrier.
    EXPECT_EQ(group(members.back(), "MAVREN_MVLOREF_13"), (Lines{"1001 MAVREN_MVLOREF_13", "1005 " + hex(carrier)}));
    KvNvObjIdArray read;
    // Starting from the carrier's id alone, the new handle must follow the NEXT links and return
    // all the members in their first order.
    EXPECT_EQ(KvNvObjObjectImpl(carrier).getMembers(read, false), 0);
    EXPECT_EQ(read, members);
  }
}

TEST_F(ObjObject, DroppedExtensionsLeaveKvMesReferenceCache) {
  KvNvObjIdArray members = points(250);
  auto h = complex(members);
  KvNvObjIdArray chain;
  // 250 members leave 150 for a single extension, the entity that is expected to go.
  ASSERT_EQ(h->getExtensionIds(chain, true), 0);
  ASSERT_EQ(chain.size(), 1u);
  KvMeTransactionMgr* tm = KvMeService::service()->documentOf(doc)->transactionManager();
  KvMeRefTransaction* ref = tm->openReferenceTransaction();
  ref->cacheEntity(chain[0]);
  // The member is the control: it must stay cached, so emptying the whole cache would not pass.
  ref->cacheEntity(members[0]);
  // Fewer members: the member list is written anew and the old extension goes.
  ASSERT_EQ(h->setMembers(KvNvObjIdArray(members.begin(), members.begin() + 50)), 0);
  EXPECT_TRUE(chain[0].isErased());
  EXPECT_FALSE(ref->isCached(chain[0]));
  EXPECT_TRUE(ref->isCached(members[0]));
  tm->closeReferenceTransaction();
}

TEST_F(ObjObject, MemberListLeavesOutSubEntitiesAndRepeats) {
  const double o[3] = {0, 0, 0};
  // Flag 70 = 2 marks a block with attribute definitions, and 66 = 1 on the INSERT announces the
  // ATTRIB and SEQEND that follow it.
  put(kvutBuildList(RTDXF0, "BLOCK", 2, "TAGGED", 70, 2, 10, o, 0));
  put(kvutBuildList(RTDXF0, "ATTDEF", 10, o, 40, 1.0, 1, "", 2, "A", 3, "A?", 70, 0, 0));
  put(kvutBuildList(RTDXF0, "ENDBLK", 0));
  put(kvutBuildList(RTDXF0, "INSERT", 2, "TAGGED", 66, 1, 10, o, 0));
  put(kvutBuildList(RTDXF0, "ATTRIB", 10, o, 40, 1.0, 1, "v", 2, "A", 70, 0, 0));
  put(kvutBuildList(RTDXF0, "SEQEND", 0));
  // After the SEQEND the last entity is the INSERT, not one of its sub-entities, so those are
  // reached by stepping on from it.
  const KvDbObjectId insert = lastId();
  kds_name n = {insert.asOldId(), 0}, attrib = {0, 0}, seqend = {0, 0};
  ASSERT_EQ(kvdbEntNext(n, attrib), RTNORM);
  ASSERT_EQ(kvdbEntNext(attrib, seqend), RTNORM);
  KvNvObjIdArray p = points(2);
  // The attribute and the SEQEND are dropped, the INSERT stays. Of the repeated p[0] the last
  // place counts, so the input p0, attrib, p1, seqend, insert, p0 is stored as p1, insert, p0.
  auto h = complex({p[0], KvDbObjectId::fromOldId(attrib[0]), p[1], KvDbObjectId::fromOldId(seqend[0]), insert, p[0]});
  EXPECT_EQ(group(h->objectId(), "MAVREN_MVLOLIS_13"),
            cat({{"1001 MAVREN_MVLOLIS_13"}, brace("ENT", handles({p[1], insert, p[0]}))}));
}

TEST_F(ObjObject, KindResolution) {
  const KvDbObjectId plain = point();
  // An entity without object data is a valid answer of kind NONE, not an error.
  EXPECT_EQ(kindOf(plain), KVNV_OBJ_KIND_NONE);

  // A member list alone, with no definition, is enough to be taken for an extension.
  const KvDbObjectId onlyList = point();
  setXdata(onlyList, kvutBuildList(1001, "MAVREN_MVLOLIS_13", 1002, "{", 1000, "ENT", 1002, "}", 0));
  EXPECT_EQ(kindOf(onlyList), KVNV_OBJ_KIND_EXTENSION);

  // Definition and member list without an own reference: never resolved.
  const KvDbObjectId broken = point();
  setXdata(broken, kvutBuildList(1001, "MAVREN_MVLODEF_13", 1002, "{", 1000, "HIER", 1070, 1, 1002, "}",
                                 1001, "MAVREN_MVLOBJ-L-LEADER_13", 1002, "{", 1000, "OWNER", 1000, "MVL", 1002, "}",
                                 1001, "MAVREN_MVLOLIS_13", 1002, "{", 1000, "ENT", 1002, "}", 0));
  KvNvObjObjectImpl b(broken);
  int k = 0;
  int16_t v = 0;
  EXPECT_EQ(b.getKind(k), KVNV_OBJ_UNRESOLVED);
  EXPECT_EQ(b.getHierarchy(v), KVNV_OBJ_UNRESOLVED);
  // An unresolved object refuses reading and saving alike, but still reports the id it was made
  // with.
  EXPECT_EQ(b.save(), KVNV_OBJ_UNRESOLVED);
  EXPECT_EQ(b.objectId(), broken);

  // A chain handed over with a definition but no tag is read again from the drawing.
  const KvDbObjectId tagged = point();
  simple(tagged);
  resbuf* stale = kvutBuildList(1001, "MAVREN_MVLODEF_13", 1002, "{", 1000, "HIER", 1070, 0, 1002, "}", 0);
  // The constructor takes over the chain and sets the caller's pointer to null, so the caller must
  // not free it. LEADER is missing from the chain and can only have come from the entity.
  KvNvObjObjectImpl fromChain(tagged, &stale, true);
  EXPECT_EQ(stale, nullptr);
  KvNvObjTextArray owners, types;
  EXPECT_EQ(fromChain.getTypes(owners, types), 0);
  EXPECT_EQ(types, KvNvObjTextArray{"LEADER"});

  // Still no tag after reading again: a simple object without types.
  const KvDbObjectId untagged = point();
  setXdata(untagged, kvutBuildList(1001, "MAVREN_MVLODEF_13", 1002, "{", 1000, "HIER", 1070, 0, 1002, "}", 0));
  KvNvObjObjectImpl u(untagged);
  EXPECT_EQ(u.getKind(k), 0);
  EXPECT_EQ(k, KVNV_OBJ_KIND_SIMPLE);
  EXPECT_EQ(u.getTypes(owners, types), 0);
  EXPECT_TRUE(types.empty());

  // The array: made from ids, null past its end.
  KvNvObjObjectArrayImpl array;
  // Index 0 is the plain point and index 1 the tagged object, so index 2 is the first one past the
  // end.
  array.addIds(KvNvObjIdArray{plain, tagged});
  ASSERT_NE(array.at(1), nullptr);
  EXPECT_EQ(array.at(1)->getKind(k), 0);
  EXPECT_EQ(k, KVNV_OBJ_KIND_SIMPLE);
  EXPECT_EQ(array.at(2), nullptr);
}

TEST_F(ObjObject, TypeTagLimits) {
  struct Case {
    const char* owner;
    const char* type;
    int rc;
  };
  const KvDbObjectId id = point();
  auto h = simple(id);
  // The group name holds the owner without its leading "MV", as in MVLOBJ-L-LEADER, so the owner
  // "MV" would leave that part blank. The last row adds a tag the object already has: this
  // succeeds, and the types read back below list LEADER once.
  for (const Case& c : {Case{"MVLX", "LEADERXX", KVNV_OBJ_BAD_TYPE_TAG}, Case{"MV", "X", KVNV_OBJ_BAD_TYPE_TAG},
                        Case{"MVL", "", KVNV_OBJ_BAD_TYPE_TAG}, Case{"MVKNOWN", "ABCDEFGHI", KVNV_OBJ_BAD_TYPE_TAG},
                        Case{"MVL", "ARROW", 0}, Case{"MVL", "LEADER", 0}}) {
    SCOPED_TRACE(std::string(c.owner) + "/" + c.type);
    EXPECT_EQ(h->addType(c.owner, c.type), c.rc);
  }
  EXPECT_EQ(h->save(), 0);
  KvNvObjTextArray owners, types;
  EXPECT_EQ(KvNvObjObjectImpl(id).getTypes(owners, types), 0);
  EXPECT_EQ(types, (KvNvObjTextArray{"LEADER", "ARROW"})) << "the refused tags wrote nothing";
  EXPECT_EQ(h->removeType("MVL", "ARROW"), 0);
  // The second removal fails before any save(), so the handle answers from its own changed state.
  EXPECT_EQ(h->removeType("MVL", "ARROW"), KVNV_OBJ_TYPE_ABSENT);
  EXPECT_EQ(h->save(), 0);
  EXPECT_EQ(group(id, "MAVREN_MVLOBJ-L-ARROW_13"), Lines{});
}

TEST_F(ObjObject, NeedsUpdateKeepsBracketsBalanced) {
  const KvDbObjectId id = point();
  simple(id);
  const Lines plain = definition(0, {});
  struct Step {
    int16_t value;
    Lines expect;
  };
  KvNvObjObjectImpl h(id);
  // One handle runs through all steps, so each starts from the state before it. 0 on an object
  // without the key writes nothing, 5 adds the bracket, 6 replaces its value instead of adding a
  // second one, and the final 0 takes away the whole bracket, not just the value.
  for (const Step& s : {Step{0, plain}, Step{5, definition(0, {}, brace("NEEDSUPDATE", {"1070 5"}))},
                        Step{6, definition(0, {}, brace("NEEDSUPDATE", {"1070 6"}))}, Step{0, plain}}) {
    EXPECT_EQ(h.setNeedsUpdate(s.value), 0);
    EXPECT_EQ(h.save(), 0);
    EXPECT_EQ(group(id, "MAVREN_MVLODEF_13"), s.expect) << s.value;
  }
  // An empty reactor list is refused and changes nothing.
  EXPECT_EQ(h.setReactors({}), KVNV_OBJ_NO_MEMORY);
  // Saving after the refusal shows that no half-made change was left in the handle.
  EXPECT_EQ(h.save(), 0);
  EXPECT_EQ(group(id, "MAVREN_MVLODEF_13"), plain);
}

TEST_F(ObjObject, LockedLayerRefusesSaveAndErase) {
  // The layer starts unlocked so that the points and the simple object can be written on it; it is
  // locked only afterwards.
  put(kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 0, 0));
  const KvDbObjectId id = point("LOCKED");
  const KvDbObjectId plain = point("LOCKED");
  auto h = simple(id);
  KvRbChain layer(kvdbTblSearch("LAYER", "LOCKED", 0));
  ASSERT_NE(layer, nullptr);
  layer.reset();
  kds_name ln = {0, 0};
  ASSERT_EQ(kvdbTblObjName("LAYER", "LOCKED", ln), RTNORM);
  // The layer is locked by changing its record: flag 70 is set to 4, the locked bit, and the list
  // is written back.
  resbuf* l = kvdbEntGet(ln);
  KvRbChain owned(l);
  for (resbuf* r = l; r; r = r->next)
    if (r->restype == 70) r->resval.i16 = 4;
  ASSERT_EQ(kvdbEntMod(l), RTNORM);
  owned.reset();

  const Lines before = group(id, "MAVREN_MVLODEF_13");
  // Setting a value works on the handle alone and succeeds on a locked layer; the refusal comes at
  // save().
  EXPECT_EQ(h->setBehind(2), 0);
  EXPECT_EQ(h->save(), KVNV_OBJ_LOCKED_LAYER);
  EXPECT_EQ(group(id, "MAVREN_MVLODEF_13"), before);
  // Without this the refused change would still be pending when the handle is used for erase() and
  // later deleted.
  h->discardChanges();
  EXPECT_EQ(KvNvObjObjectImpl(plain).erase(false), KVNV_OBJ_LOCKED_LAYER);
  EXPECT_EQ(h->erase(false), KVNV_OBJ_LOCKED_LAYER);
  EXPECT_FALSE(plain.isErased());
}

TEST_F(ObjObject, ForeignDataModes) {
  kvdbRegApp("FOREIGN");
  const KvDbObjectId id = point();
  simple(id);
  struct Step {
    int16_t mode;
    int value;
    int rc;
    Lines expect;
  };
  // Mode 2 appends, 1 replaces and 0 removes the group, whatever values are passed. The data carry
  // over between steps: 1, then 1 and 2, then 3 alone, then nothing. Mode 3 is refused and leaves
  // the group absent.
  for (const Step& s : {Step{2, 1, 0, {"1001 FOREIGN", "1070 1"}}, Step{2, 2, 0, {"1001 FOREIGN", "1070 1", "1070 2"}},
                        Step{1, 3, 0, {"1001 FOREIGN", "1070 3"}}, Step{0, 4, 0, {}},
                        Step{3, 5, KVNV_OBJ_BAD_ARGUMENT, {}}}) {
    KvNvObjObjectImpl h(id);
    resbuf* values = kvutBuildList(1070, s.value, 0);
    KvRbChain owned(values);
    EXPECT_EQ(h.setForeignXdata("FOREIGN", values, s.mode), s.rc);
    // The caller's list is freed before save(), so the handle must keep its own copy of the
    // values.
    owned.reset();
    EXPECT_EQ(h.save(), 0);
    EXPECT_EQ(group(id, "FOREIGN"), s.expect) << "mode " << s.mode;
  }
  KvNvObjObjectImpl h(id);
  // The values may not bring an application name of their own; a 1001 item is refused even in a
  // valid mode.
  resbuf* bad = kvutBuildList(1001, "X", 0);
  KvRbChain owned(bad);
  EXPECT_EQ(h.setForeignXdata("FOREIGN", bad, 1), KVNV_OBJ_KEY_MISSING);
}

TEST_F(ObjObject, UnsavedChangesStayWithTheirHandle) {
  const KvDbObjectId id = point();
  simple(id);
  int16_t v = 0;
  {
    KvNvObjObjectImpl writer(id);
    KvNvObjObjectImpl reader(id);
    // The reader has loaded its data before the writer changes anything, and it must still give
    // the old value afterwards.
    EXPECT_EQ(reader.getBehind(v), 0);
    EXPECT_EQ(writer.setBehind(4), 0);
    EXPECT_EQ(reader.getBehind(v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(KvNvObjObjectImpl(id).getBehind(v), 0);
    EXPECT_EQ(v, 0) << "not in the drawing before save";
  }
  // Both handles are gone here, the reader first, as locals are destroyed in reverse order. Only
  // the writer had a pending change.
  EXPECT_EQ(KvNvObjObjectImpl(id).getBehind(v), 0);
  EXPECT_EQ(v, 4) << "deleting the handle saved it";
  {
    KvNvObjObjectImpl dropped(id);
    EXPECT_EQ(dropped.setBehind(9), 0);
    dropped.discardChanges();
  }
  EXPECT_EQ(KvNvObjObjectImpl(id).getBehind(v), 0);
  EXPECT_EQ(v, 4) << "discarded changes never reach the drawing";
}

}  // namespace
