// The entity walk (entnext) inside a block definition and along a polyline's vertices: each
// id remembers its place in its list, and the walk stays right when the lists change after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/db/kvdb_undo.h"

namespace {

class EntityWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<KvDbDatabase>();
    kvdbSetWorkingDatabase(db.get());
  }
  void TearDown() override {
    kvdbSetWorkingDatabase(nullptr);
    db.reset();
  }

  KvDbObjectId addTo(KvDbObjectId btrId, KvDbEntity* e) {
    KvDbBlockTableRecord* btr = nullptr;
    EXPECT_EQ(kvdbOpenObject(btr, btrId, KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(btr->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    btr->close();
    return id;
  }

  KvDbObjectId newBlock(const char* name) {
    KvDbBlockTable* bt = nullptr;
    EXPECT_EQ(kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite), Kv::eOk);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name);
    KvDbObjectId id;
    EXPECT_EQ(bt->add(id, rec), Kv::eOk);
    rec->close();
    bt->close();
    return id;
  }

  // The ids entnext gives from `from` on (from included) to the end of its walk, and the ERRNO
  // that ended it.
  std::vector<KvDbObjectId> walk(KvDbObjectId from, int& endErrno) {
    std::vector<KvDbObjectId> out;
    kds_name e;
    if (kvdbGetKdsName(e, from) != Kv::eOk) return out;
    do {
      KvDbObjectId id;
      kvdbGetObjectId(id, e);
      out.push_back(id);
    } while (kvdbEntNext(e, e) == RTNORM);
    endErrno = kvdbGetErrno();
    return out;
  }

  // Every entity of the block knows where it stands in the list.
  static void expectPlacesKnown(KvDbObjectId btrId) {
    const auto* btr = KvDbBlockTableRecord::cast(btrId.stub()->obj);
    ASSERT_TRUE(btr);
    const std::vector<KvDbObjectId>& ids = btr->entityIds();
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i].stub()->listPos, i) << "entity " << i;
  }

  std::unique_ptr<KvDbDatabase> db;
};

struct ModifiedCount : KvDbDatabaseReactor {
  KvDbObjectId watched;
  int count = 0;
  void objectModified(const KvDbDatabase*, const KvDbObject* obj) override { count += obj->objectId() == watched; }
};

TEST_F(EntityWalk, AlongManyVerticesAndThroughABlock) {
  KvDbObjectId plId = addTo(db->modelSpaceId(), new KvDb2dPolyline);
  KvDb2dPolyline* pl = nullptr;
  ASSERT_EQ(kvdbOpenObject(pl, plId, KvDb::kForWrite), Kv::eOk);
  std::vector<KvDbObjectId> vertices;
  for (int i = 0; i < 20000; ++i) {
    KvDbObjectId v;
    auto* vertex = new KvDb2dVertex({i * 1.0, 0, 0});
    ASSERT_EQ(pl->appendVertex(v, vertex), Kv::eOk);
    vertex->close();
    vertices.push_back(v);
  }
  KvDbObjectId seqEnd = pl->seqEndId();
  pl->close();
  KvDbObjectId after = addTo(db->modelSpaceId(), new KvDbLine({0, 0, 0}, {1, 1, 0}));

  int end = 0;
  std::vector<KvDbObjectId> walked = walk(plId, end);
  ASSERT_EQ(walked.size(), vertices.size() + 3);
  EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), walked.begin() + 1));
  EXPECT_EQ(walked[vertices.size() + 1], seqEnd);
  EXPECT_EQ(walked.back(), after);
  EXPECT_EQ(end, KVDB_ERRNO_END_OF_ENTITIES);

  KvDbObjectId part = newBlock("PART");
  std::vector<KvDbObjectId> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back(addTo(part, new KvDbLine({0, i * 1.0, 0}, {1, i * 1.0, 0})));
  walked = walk(lines.front(), end);
  EXPECT_EQ(walked, lines);
  EXPECT_EQ(end, KVDB_ERRNO_END_OF_BLOCK);
}

TEST_F(EntityWalk, StaysRightWhenTheListsChange) {
  KvDbObjectId part = newBlock("PART");
  std::vector<KvDbObjectId> lines;
  for (int i = 0; i < 6; ++i) lines.push_back(addTo(part, new KvDbLine({0, i * 1.0, 0}, {1, i * 1.0, 0})));

  // Entities taken out of the block move the later ones up, and are told where they are now.
  KvDbBlockTableRecord* btr = nullptr;
  ASSERT_EQ(kvdbOpenObject(btr, part, KvDb::kForWrite), Kv::eOk);
  btr->removeEntity(lines[1]);
  btr->removeEntity(lines[3]);
  btr->close();
  expectPlacesKnown(part);
  int end = 0;
  EXPECT_EQ(walk(lines[0], end), (std::vector<KvDbObjectId>{lines[0], lines[2], lines[4], lines[5]}));
  EXPECT_EQ(walk(lines[4], end), (std::vector<KvDbObjectId>{lines[4], lines[5]}));
  // An entity no longer in the block has no next one there.
  EXPECT_EQ(walk(lines[1], end).size(), 1u);

  // Erased entities and vertices are passed over; the sub-entities of a list given anew are
  // walked in their new order.
  KvDbEntity* e = nullptr;
  ASSERT_EQ(kvdbOpenObject(e, lines[2], KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(e->erase(), Kv::eOk);
  e->close();
  EXPECT_EQ(walk(lines[0], end), (std::vector<KvDbObjectId>{lines[0], lines[4], lines[5]}));

  KvDbObjectId plId = addTo(db->modelSpaceId(), new KvDb3dPolyline);
  KvDb3dPolyline* pl = nullptr;
  ASSERT_EQ(kvdbOpenObject(pl, plId, KvDb::kForWrite), Kv::eOk);
  std::vector<KvDbObjectId> v(4);
  for (auto& id : v) {
    auto* vertex = new KvDb3dPolylineVertex({1, 2, 3});
    ASSERT_EQ(pl->appendVertex(id, vertex), Kv::eOk);
    vertex->close();
  }
  KvDbObjectId seqEnd = pl->seqEndId();
  pl->setSubEntities({v[3], v[1], v[2], v[0]}, seqEnd);
  pl->close();
  ASSERT_EQ(kvdbOpenObject(e, v[2], KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(e->erase(), Kv::eOk);
  e->close();
  EXPECT_EQ(walk(plId, end), (std::vector<KvDbObjectId>{plId, v[3], v[1], v[0], seqEnd}));
  EXPECT_EQ(walk(v[1], end), (std::vector<KvDbObjectId>{v[1], v[0], seqEnd}));
}

// The walk of the drawing takes in an entity moved into a layout, and leaves it when it goes.
TEST_F(EntityWalk, AnEntityMovedIntoALayoutIsWalked) {
  KvDbObjectId part = newBlock("PART");
  const KvDbObjectId inBlock = addTo(part, new KvDbLine({0, 0, 0}, {1, 0, 0}));
  const KvDbObjectId first = addTo(db->modelSpaceId(), new KvDbLine({0, 1, 0}, {1, 1, 0}));
  KvDbBlockTableRecord* btr = nullptr;
  ASSERT_EQ(kvdbOpenObject(btr, db->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(btr->assumeOwnershipOf({inBlock}), Kv::eOk);
  btr->close();
  int end = 0;
  EXPECT_EQ(walk(first, end), (std::vector<KvDbObjectId>{first, inBlock}));
  EXPECT_EQ(db->lastEntity(), inBlock);
  EXPECT_EQ(db->spatialIndex().entitiesMeeting(true, [](const KvDbExtents&) { return true; }),
            std::vector<KvDbObjectId>{inBlock});
  ASSERT_EQ(kvdbOpenObject(btr, part, KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(btr->assumeOwnershipOf({inBlock}), Kv::eOk);
  btr->close();
  EXPECT_EQ(walk(first, end), std::vector<KvDbObjectId>{first});
  EXPECT_TRUE(db->spatialIndex().entitiesMeeting(true, [](const KvDbExtents&) { return true; }).empty());
}

// Undo puts back every block's list of entities as it was before each step, whatever the step
// did to it (entities added, taken into another block or layout and back, in groups), also
// after steps taken back and lists grown anew; every entity knows where it stands; a list that
// comes back as it was is no change to its block.
TEST_F(EntityWalk, UndoPutsBackTheListsOfEveryStep) {
  KvDbUndoController* undo = db->startUndo();
  const KvDbObjectId model = db->modelSpaceId();
  const KvDbObjectId part = newBlock("PART");
  auto line = [&](KvDbObjectId to) { return addTo(to, new KvDbLine({0, 0, 0}, {1, 1, 0})); };
  auto move = [&](KvDbObjectId to, KvDbObjectId id) {
    KvDbBlockTableRecord* btr = nullptr;
    ASSERT_EQ(kvdbOpenObject(btr, to, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(btr->assumeOwnershipOf({id}), Kv::eOk);
    btr->close();
  };
  auto lists = [&] {
    std::vector<std::vector<KvDbObjectId>> out;
    for (KvDbObjectId b : {model, db->paperSpaceId(), part}) {
      expectPlacesKnown(b);
      out.push_back(KvDbBlockTableRecord::cast(b.stub()->obj)->entityIds());
    }
    return out;
  };
  std::vector<KvDbObjectId> made;
  const std::vector<std::function<void()>> steps = {
      [&] { for (int i = 0; i < 3; ++i) made.push_back(line(model)); },
      [&] { for (int i = 0; i < 2; ++i) made.push_back(line(model)); },
      // Out of the middle of the model, then one more added there.
      [&] { move(part, made[1]); made.push_back(line(model)); },
      [&] { move(model, made[1]); made.push_back(line(part)); },
      [&] { made.push_back(line(db->paperSpaceId())); move(db->paperSpaceId(), made[3]); },
      [&] { made.push_back(line(model)); },
  };
  std::vector<std::vector<std::vector<KvDbObjectId>>> before;
  for (const auto& step : steps) {
    before.push_back(lists());
    ASSERT_EQ(undo->beginGroup(), 0);
    step();
    undo->endGroup();
  }
  // Taken back two steps, then grown again by a step of its own: that one and each before
  // come back as they were.
  ASSERT_EQ(undo->undo(2), 2);
  EXPECT_EQ(lists(), before[4]);
  ASSERT_EQ(undo->beginGroup(), 0);
  line(model);
  line(part);
  undo->endGroup();
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_EQ(lists(), before[4]);
  for (size_t i = 4; i-- > 0;) {
    ASSERT_EQ(undo->undo(1), 1);
    EXPECT_EQ(lists(), before[i]) << "step " << i;
  }

  // The last of the model taken into the block and back in one step: the model's list is as
  // it was, and undo changes nothing of it.
  const KvDbObjectId last = line(model);
  ModifiedCount modified;
  modified.watched = model;
  db->addReactor(&modified);
  ASSERT_EQ(undo->beginGroup(), 0);
  move(part, last);
  move(model, last);
  undo->endGroup();
  const auto now = lists();
  modified.count = 0;
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_EQ(lists(), now);
  EXPECT_EQ(modified.count, 0);
  db->removeReactor(&modified);
}

}  // namespace
