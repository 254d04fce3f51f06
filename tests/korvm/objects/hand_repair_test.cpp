// The handle repair: which operation the tracking takes from command names and clone contexts,
// the switch, and the command-wrapper clean-up functions the procedures call.
#include "korvm/objects/hand_repair.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/blocks/blocks_services.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_object.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

class HandRepair : public korvtest::ObjectModelTest {
 protected:
  static KnvHandReactor* reactor() { return knv_hand_reactor(); }
  static KnvHandData* data() { return knv_hand_data_current(); }
  static korvtest::EntityName nameOf(KvDbObjectId id) {
    kds_name n = {0, 0};
    EXPECT_EQ(kvdbGetKdsName(n, id), Kv::eOk);
    return {n[0], n[1]};
  }
  static std::string handle(KvDbObjectId id) { return id.handle().text(); }
  // The 1005 handles of the entity's application data.
  static std::vector<std::string> handles(KvDbObjectId id, const char* name) {
    std::vector<std::string> out;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) return out;
    KvRbChain data(e->xData(korvtest::objectAppId(name).c_str()));
    for (resbuf* rb = data.get(); rb; rb = rb->next)
      if (rb->restype == 1005) out.push_back(rb->resval.str);
    return out;
  }
};

// The global command names are compared exactly; each tracked one sets its operation and is
// remembered until its own end, which a nested command's end does not stand for.
TEST_F(HandRepair, CommandNamesSetTheOperation) {
  ASSERT_NE(reactor(), nullptr);
  ASSERT_NE(data(), nullptr);
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"COPY", kHandOpCopy},         {"ARRAY", kHandOpArray},          {"-ARRAY", kHandOpArray},
      {"MIRROR", kHandOpMirror},     {"ERASE", kHandOpErase},          {"OOPS", kHandOpOops},
      {"EXPLODE", kHandOpExplode},   {"COPYCLIP", kHandOpCopyClip},    {"CUTCLIP", kHandOpCutClip},
      {"DROPGEOM", kHandOpDropGeom}, {"GRIP_ROTATE", kHandOpGripRotate}, {"GRIP_MIRROR", kHandOpGripMirror},
      {"copy", kHandOpNone},         {"_COPY", kHandOpNone},           {"Erase", kHandOpNone},
      {"LINE", kHandOpNone},         {"", kHandOpNone},
  };
  for (const auto& [name, op] : cases) {
    SCOPED_TRACE(name);
    reactor()->commandWillStart(name);
    EXPECT_EQ(data()->operation, op);
    EXPECT_EQ(data()->commandName, op ? name : "");
    reactor()->commandCancelled(name);
    EXPECT_EQ(data()->operation, kHandOpNone);
    EXPECT_TRUE(data()->commandName.empty());
    EXPECT_EQ(data()->flags & (kHandWatchingDatabase | kHandTrackingAppended), 0);
  }
  reactor()->commandWillStart(nullptr);
  EXPECT_EQ(data()->operation, kHandOpNone);

  reactor()->commandWillStart("COPY");
  reactor()->commandWillStart("ERASE");  // nested: changes nothing
  EXPECT_EQ(data()->operation, kHandOpCopy);
  reactor()->commandEnded("ERASE");
  EXPECT_EQ(data()->operation, kHandOpCopy);
  EXPECT_EQ(data()->commandName, "COPY");
  reactor()->commandEnded("COPY");
  EXPECT_EQ(data()->operation, kHandOpNone);
}

// The outermost clone's context is kept; an explode context starts the tracking of appended
// entities whatever command runs, and the depth keeps nested clones from ending the operation.
TEST_F(HandRepair, CloneContextsAndDepth) {
  struct Case {
    KvDb::DeepCloneType context;
    bool tracking;
  };
  for (const Case& c : {Case{KvDb::kDcCopy, false}, Case{KvDb::kDcExplode, true}, Case{KvDb::kDcBlock, false},
                        Case{KvDb::kDcWblock, false}, Case{KvDb::kDcInsert, false}}) {
    SCOPED_TRACE(c.context);
    KvDbIdMapping outer, inner;
    outer.setDeepCloneContext(c.context);
    inner.setDeepCloneContext(KvDb::kDcObjects);
    reactor()->beginDeepClone(nullptr, outer);
    reactor()->beginDeepClone(nullptr, inner);
    EXPECT_EQ(data()->cloneDepth, 2);
    EXPECT_EQ(data()->cloneContext, c.context);
    EXPECT_EQ((data()->flags & kHandTrackingAppended) != 0, c.tracking);
    reactor()->endDeepClone(inner);
    EXPECT_EQ(data()->cloneDepth, 1);
    reactor()->abortDeepClone(outer);
    // The abort of the outermost clone resets the operation.
    EXPECT_EQ(data()->cloneDepth, 0);
    EXPECT_EQ(data()->flags & kHandTrackingAppended, 0);
    EXPECT_EQ(data()->handMap, nullptr);
  }
}

// A write-out of a named block runs no procedure at its translation; a write-out with an
// insertion point sets the whole-drawing operation.
TEST_F(HandRepair, WriteOutForms) {
  const KvDbObjectId a = korvtest::makeLine(0), b = korvtest::makeLine(1);
  complexOf({a, b}, {"MVL"}, {"LOW"});
  KvDbIdMapping map;
  map.setDeepCloneContext(KvDb::kDcWblock);
  map.assign(KvDbIdPair(a, b, true));
  reactor()->beginWblock(nullptr, nullptr, KvDbObjectId());
  EXPECT_TRUE(data()->flags & kHandWblockBlock);
  reactor()->beginDeepClone(nullptr, map);
  int status = 0;
  reactor()->beginDeepCloneXlation(map, &status);
  EXPECT_EQ(data()->handMap, nullptr);
  reactor()->endDeepClone(map);
  reactor()->endWblock(nullptr);
  EXPECT_FALSE(data()->flags & kHandWblockBlock);
  const KvGePoint3d* base = nullptr;
  reactor()->beginWblock(nullptr, nullptr, base);
  EXPECT_EQ(data()->operation, kHandOpWblockWhole);
  reactor()->commandEnded("WBLOCK");
  EXPECT_EQ(data()->operation, kHandOpNone);
}

// The switch answers the state to restore and takes the reactor off and on the editor events:
// with the repair off a copy keeps naming the source object.
TEST_F(HandRepair, SwitchAndBlockFlag) {
  EXPECT_EQ(mvl_handSetRepairBTR(0), 1);
  EXPECT_EQ(mvl_handSetRepairBTR(1), 0);
  const KvDbObjectId a = korvtest::makeLine(0), b = korvtest::makeLine(1);
  const KvDbObjectId o = complexOf({a, b}, {"MVL"}, {"LOW"});
  kds_name set = {0, 0};
  ASSERT_EQ(kvedSSAdd(nameOf(a).data(), nullptr, set), RTNORM);
  ASSERT_EQ(kvedSSAdd(nameOf(b).data(), set, set), RTNORM);
  const double from[3] = {0, 0, 0}, to[3] = {5, 0, 0};
  for (int32_t state : {2, 1}) {
    SCOPED_TRACE(state);
    const int32_t before = mvl_handmap(state);
    ASSERT_EQ(kvedCommand(RTSTR, "_.COPY", RTPICKS, set, RTSTR, "", RT3DPOINT, from, RT3DPOINT, to, RTNONE), RTNORM);
    const KvDbObjectId copy = korvtest::lastEntityId();
    const std::vector<std::string> back = handles(copy, "MVLOREF");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0] == handle(o), state == 2);
    mvl_handmap(before);
  }
  kvedSSFree(set);
}

// Point markers of a block lose the links to entities outside it, and an emptied NEXT group;
// a block whose markers link only its own entities is left as it is.
TEST_F(HandRepair, PurgePointLinks) {
  const std::string lis = korvtest::objectAppId("MVLOLIS");
  const KvDbObjectId outside = korvtest::makeLine(5);
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(db->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
  auto* record = new KvDbBlockTableRecord();
  record->setName("MARKS");
  KvDbObjectId blockId;
  ASSERT_EQ(table->add(blockId, record), Kv::eOk);
  table->close();
  auto append = [&](KvDbEntity* e) {
    KvDbObjectId id;
    EXPECT_EQ(record->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    return id;
  };
  const KvDbObjectId inside = append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  const KvDbObjectId marker = append(new KvDbPoint(KvGePoint3d(0, 0, 0)));
  const KvDbObjectId own = append(new KvDbPoint(KvGePoint3d(1, 0, 0)));
  record->close();
  auto setLinks = [&](KvDbObjectId point, resbuf* data) {
    KvRbChain chain(data);
    KvDbObjectPointer<KvDbEntity> p(point, KvDb::kForWrite);
    ASSERT_EQ(p->setXData(chain.get()), Kv::eOk);
  };
  setLinks(marker, kvutBuildList(1001, lis.c_str(), 1002, "{", 1000, "ENT", 1005, handle(inside).c_str(), 1005,
                                 handle(outside).c_str(), 1002, "}", 1002, "{", 1000, "NEXT", 1005,
                                 handle(outside).c_str(), 1002, "}", 0));
  setLinks(own, kvutBuildList(1001, lis.c_str(), 1002, "{", 1000, "ENT", 1005, handle(inside).c_str(), 1002, "}", 0));
  KvDbBlockTableRecord* opened = nullptr;
  ASSERT_EQ(kvdbOpenObject(opened, blockId, KvDb::kForRead), Kv::eOk);
  int code = -1;
  EXPECT_EQ(mvl_comd_purge_point_links(opened, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(handles(marker, "MVLOLIS"), std::vector<std::string>{handle(inside)});
  EXPECT_EQ(handles(own, "MVLOLIS"), std::vector<std::string>{handle(inside)});
  KvDbObjectPointer<KvDbEntity> m(marker, KvDb::kForRead);
  KvRbChain data(m->xData(lis.c_str()));
  int texts = 0;
  for (resbuf* rb = data.get(); rb; rb = rb->next) texts += rb->restype == 1000;
  EXPECT_EQ(texts, 1);  // "ENT" alone: the NEXT group went
  EXPECT_EQ(mvl_comd_purge_point_links(nullptr, &code), 0);
}

// Managed objects: complex ones enter the object cache, are named in the list and erased;
// anything else is passed over.
TEST_F(HandRepair, EraseManagedObjects) {
  const KvDbObjectId a = korvtest::makeLine(0), b = korvtest::makeLine(1), plain = korvtest::makeLine(2);
  const KvDbObjectId o = complexOf({a, b}, {"MVL"}, {"LOW"});
  kds_name set = {0, 0};
  ASSERT_EQ(kvedSSAdd(nameOf(plain).data(), nullptr, set), RTNORM);
  KvRbChain list;
  EXPECT_EQ(mvl_comd_erase_managed_ss(set, list.out()), 1);
  EXPECT_EQ(list.get(), nullptr);
  kvedSSFree(set);
  // The carrier lives while it is handed over.
  {
    KvDbObjectPointer<KvDbEntity> c(o, KvDb::kForWrite, true);
    ASSERT_EQ(c->erase(false), Kv::eOk);
  }
  ASSERT_EQ(kvedSSAdd(nameOf(o).data(), nullptr, set), RTNORM);
  ASSERT_EQ(kvedSSAdd(nameOf(plain).data(), set, set), RTNORM);
  EXPECT_EQ(mvl_comd_erase_managed_ss(set, list.out()), 1);
  kvedSSFree(set);
  ASSERT_NE(list.get(), nullptr);
  EXPECT_EQ(list->restype, RTENAME);
  EXPECT_EQ(korvtest::EntityName(list->resval.name, list->resval.name + 2), nameOf(o));
  EXPECT_EQ(list->next, nullptr);
  EXPECT_TRUE(o.isErased());
  EXPECT_FALSE(plain.isErased());
  ASSERT_NE(currentObjData(), nullptr);
  EXPECT_TRUE(currentObjData()->contains(o));
}

// The fix of copied objects: an entry marked to be edited again is marked as edited by hand,
// any other loses its own reference.
TEST_F(HandRepair, FixCopiedObjects) {
  const KvDbObjectId a = korvtest::makeLine(0), b = korvtest::makeLine(1);
  const KvDbObjectId o = complexOf({a}, {"MVL"}, {"LOW"}), p = complexOf({b}, {"MVL"}, {"HIGH"});
  MvlHandEntity first{}, second{};
  const korvtest::EntityName on = nameOf(o), pn = nameOf(p);
  first.name[0] = on[0];
  first.name[1] = on[1];
  first.flags = 0x2000;
  first.nextObject = &second;
  second.name[0] = pn[0];
  second.name[1] = pn[1];
  EXPECT_EQ(mvl_comd_fix_copied_objects(&first), 1);
  EXPECT_EQ(handles(p, "MVLOENT").front(), "0");
  EXPECT_EQ(handles(o, "MVLOENT").front(), handle(o));
  EXPECT_EQ(korvtest::erasedAndManualEdit(o).second, 1);
  EXPECT_EQ(mvl_comd_fix_copied_objects(nullptr), 1);
}

}  // namespace
