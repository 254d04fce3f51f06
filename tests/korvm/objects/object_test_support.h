// Entities, objects and handle lists as the object model's tests make them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_manager.h"
#include "tests/support/module_fixture.h"

namespace korvtest {

// An entity name as a value.
using EntityName = std::vector<int64_t>;

// The last main entity's name.
inline EntityName lastEntityName() {
  kds_name n = {0, 0};
  EXPECT_EQ(kvdbEntLast(n), RTNORM);
  return {n[0], n[1]};
}

inline KvDbObjectId lastEntityId() { return KvDbObjectId::fromOldId(lastEntityName()[0]); }

// Makes the entity of the list, which it releases (also parts of a block definition or of a
// complex entity, which are no main entity of their own).
inline void putEntity(resbuf* list) {
  EXPECT_NE(list, nullptr);
  KvRbChain l(list);
  EXPECT_EQ(kvdbEntMake(l.get()), RTNORM);
}

// Makes the main entity of the list, which it releases; the new entity's id.
inline KvDbObjectId makeEntity(resbuf* list) {
  putEntity(list);
  return lastEntityId();
}

// A line from (0, y) to (length, y), on the layer given (none: the host's choice).
inline KvDbObjectId makeLine(double y, const char* layer = nullptr, double length = 10) {
  const double a[3] = {0, y, 0}, b[3] = {length, y, 0};
  return makeEntity(layer ? kvutBuildList(RTDXF0, "LINE", 8, layer, 10, a, 11, b, 0)
                          : kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
}

// A block reference at the origin with two attributes: {reference, attribute, attribute}.
inline std::vector<KvDbObjectId> makeTaggedReference() {
  const double o[3] = {0, 0, 0};
  for (resbuf* l : {kvutBuildList(RTDXF0, "BLOCK", 2, "TAGGED", 70, 2, 10, o, 0),
                    kvutBuildList(RTDXF0, "ATTDEF", 10, o, 40, 1.0, 1, "", 2, "A", 3, "A?", 70, 0, 0),
                    kvutBuildList(RTDXF0, "ENDBLK", 0), kvutBuildList(RTDXF0, "INSERT", 2, "TAGGED", 66, 1, 10, o, 0),
                    kvutBuildList(RTDXF0, "ATTRIB", 10, o, 40, 1.0, 1, "v", 2, "A", 70, 0, 0),
                    kvutBuildList(RTDXF0, "ATTRIB", 10, o, 40, 1.0, 1, "w", 2, "B", 70, 0, 0),
                    kvutBuildList(RTDXF0, "SEQEND", 0)})
    putEntity(l);
  kds_name ref, a1, a2;
  EXPECT_EQ(kvdbEntLast(ref), RTNORM);
  EXPECT_EQ(kvdbEntNext(ref, a1), RTNORM);
  EXPECT_EQ(kvdbEntNext(a1, a2), RTNORM);
  std::vector<KvDbObjectId> ids(3);
  kvdbGetObjectId(ids[0], ref);
  kvdbGetObjectId(ids[1], a1);
  kvdbGetObjectId(ids[2], a2);
  return ids;
}

// A point at (1, 2), on the layer given (none: the host's choice).
inline KvDbObjectId makePoint(const char* layer = nullptr) {
  const double p[3] = {1, 2, 0};
  return makeEntity(layer ? kvutBuildList(RTDXF0, "POINT", 8, layer, 10, p, 0)
                          : kvutBuildList(RTDXF0, "POINT", 10, p, 0));
}

// The handle text of the named entity.
inline std::string handleOf(const EntityName& n) {
  KvRbChain l(kvdbEntGet(n.data()));
  std::string h;
  for (resbuf* rb = l.get(); rb; rb = rb->next)
    if (rb->restype == 5) h = rb->resval.str;
  return h;
}

// Puts the extended data (from its -3 head on) on the named entity; an application's data it
// brings replace what the entity had of that application.
inline void addEntityData(const EntityName& n, resbuf* xdata) {
  KvRbChain l(kvdbEntGet(n.data()));
  KvRbAppender(l).append(xdata);
  EXPECT_EQ(kvdbEntMod(l.get()), RTNORM);
}

// The object model's registered application of the name (in the drawing from now on).
inline std::string objectAppId(const char* name) {
  char id[32] = "";
  mvl_xdata_appidname(name, "13", 0, id);
  kvdbRegApp(id);
  return id;
}

// Erases the entity as the script's entdel does.
inline void eraseEntity(KvDbObjectId id) {
  kds_name n = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(n, id), Kv::eOk);
  ASSERT_EQ(kvdbEntDel(n), RTNORM);
}

// Whether the object is erased, and its manual-edit mark.
inline std::pair<bool, int16_t> erasedAndManualEdit(KvDbObjectId id) {
  KvNvObjObjectImpl o(id);
  bool erased = false;
  int16_t edit = -1;
  EXPECT_EQ(o.isErased(erased), 0);
  EXPECT_EQ(o.getManualEdit(edit), 0);
  return std::make_pair(erased, edit);
}

// A handle list over the named entities.
inline MvlHandList* handListOf(const std::vector<EntityName>& names, uint16_t flags = 0,
                               MvlHandCreateReq* out = nullptr) {
  KvRbChain chain;
  KvRbAppender add(chain);
  for (const EntityName& n : names) add.append(kvutBuildList(RTENAME, n.data(), 0));
  MvlHandCreateReq request;
  request.names = chain.get();
  request.flags = flags;
  MvlHandList* list = mvl_hand_create(&request);
  chain.reset();
  if (out) *out = request;
  return list;
}

// The module's components on a document, with the object manager dropped after each test.
class ObjectModelTest : public ModuleComponentsTest {
 protected:
  void TearDown() override {
    mvl_obj_deleteobjectmgr();
    ModuleComponentsTest::TearDown();
  }
  static KvNvObjMgrImpl* mgr() { return static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr()); }
  // Makes the entity a simple object of the owner and type; the entity's id.
  static KvDbObjectId simpleOf(KvDbObjectId id, const KvNvObjTextArray& owners, const KvNvObjTextArray& types) {
    std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(id, owners, types, {}, nullptr, nullptr, 0, 0));
    EXPECT_NE(o, nullptr);
    return id;
  }
  // A complex object of the members; its carrier's id.
  static KvDbObjectId complexOf(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                                const KvNvObjTextArray& types, int16_t hierarchy = 1, int16_t other = 0) {
    std::unique_ptr<KvNvObjObject> o(
        mgr()->createComplexObject(members, owners, types, {}, nullptr, nullptr, hierarchy, 0, other));
    EXPECT_NE(o, nullptr);
    return o ? o->objectId() : KvDbObjectId();
  }
};

}  // namespace korvtest
