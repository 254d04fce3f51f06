// Object ids and handles of a database with many objects: every id stays what it was while the
// database lives, handles far apart all resolve, and words that are no live id (those of a
// database that is gone, or that point between ids) are refused without being followed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "korvane/db/kvdb.h"

namespace {

// Objects added to a database under the given handles.
std::vector<KvDbObjectId> addObjects(KvDbDatabase& db, const std::vector<uint64_t>& handles) {
  std::vector<KvDbObjectId> ids;
  for (uint64_t h : handles) {
    auto* d = new KvDbDictionary;
    KvDbObjectId id;
    EXPECT_EQ(db.addObjectWithHandle(id, d, KvDbHandle(h)), Kv::eOk) << h;
    d->close();
    ids.push_back(id);
  }
  return ids;
}

TEST(ObjectIds, ManyObjectsUnderHandlesFarApartAllResolve) {
  KvDbDatabase db(false);
  // Consecutive runs in ranges that fall on the same places of a small table, and handles
  // near the top of the range; enough of them that the index of handles and the id records
  // outgrow the heap's small arrays for the large ones.
  constexpr uint64_t kRun = 9000;
  std::vector<uint64_t> handles;
  for (uint64_t base : {uint64_t{0x100}, uint64_t{0x40100}, uint64_t{0x1000100}, uint64_t{1} << 40})
    for (uint64_t i = 0; i < kRun; ++i) handles.push_back(base + i * (base == 0x40100 ? 16 : 1));
  handles.push_back(0xFFFFFFFFFFFFFFF0ull);
  std::vector<KvDbObjectId> ids = addObjects(db, handles);
  ASSERT_EQ(db.numObjects(), handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    ASSERT_TRUE(ids[i].isResident());
    EXPECT_EQ(ids[i].handle().value(), handles[i]);
    EXPECT_EQ(db.getIdForHandle(KvDbHandle(handles[i])), ids[i]);
    EXPECT_EQ(KvDbObjectId::fromOldId(ids[i].asOldId()), ids[i]);
  }
  EXPECT_EQ(db.allObjectIds(), ids);
  EXPECT_TRUE(db.getIdForHandle(KvDbHandle(0x100 + kRun)).isNull());
  EXPECT_TRUE(db.getIdForHandle(KvDbHandle(0x40101)).isNull());

  // A handle the file names before its object: a reserved id, filled when the object comes.
  KvDbObjectId reserved = db.getIdForHandle(KvDbHandle(0x7777), true);
  ASSERT_TRUE(reserved.isValid());
  EXPECT_FALSE(reserved.isResident());
  std::vector<KvDbObjectId> later = addObjects(db, {0x7777});
  EXPECT_EQ(later[0], reserved);
  EXPECT_TRUE(reserved.isResident());
  // A handle in use is refused.
  auto* d = new KvDbDictionary;
  KvDbObjectId id;
  EXPECT_EQ(db.addObjectWithHandle(id, d, KvDbHandle(0x40100)), Kv::eHandleInUse);
  delete d;
  // New objects take handles no object has.
  auto* fresh = new KvDbDictionary;
  ASSERT_EQ(db.addKvDbObject(id, fresh), Kv::eOk);
  fresh->close();
  EXPECT_EQ(db.getIdForHandle(id.handle()), id);

  // A walk visits the ids made before it, in their order, and none made while it runs (a save
  // adds objects that stand in for others).
  const std::vector<KvDbObjectId> before = db.allObjectIds();
  std::vector<KvDbObjectId> walked;
  db.forEachObjectId([&](KvDbObjectId each) {
    walked.push_back(each);
    if (walked.size() % 5000 != 1) return;
    auto* more = new KvDbDictionary;
    KvDbObjectId added;
    ASSERT_EQ(db.addKvDbObject(added, more), Kv::eOk);
    more->close();
  });
  EXPECT_EQ(walked, before);
  EXPECT_EQ(db.numObjects(), before.size() + (before.size() + 4999) / 5000);
}

// Objects come from the drawing's blocks, or from the heap when made by new (std::nothrow), as
// module classes make theirs: either goes by delete, through any base, or with its database.
TEST(ObjectIds, ObjectsMadeByEitherNewGoByDeleteOrWithTheirDatabase) {
  auto db = std::make_unique<KvDbDatabase>(false);
  for (int i = 0; i < 100; ++i) {
    KvDbObject* o = i % 2 ? new KvDbDictionary : new (std::nothrow) KvDbDictionary;
    ASSERT_NE(o, nullptr);
    KvDbObjectId id;
    ASSERT_EQ(db->addKvDbObject(id, o), Kv::eOk);
    o->close();
  }
  KvRxObject* loose = new (std::nothrow) KvDbDictionary;
  delete loose;
  KvRxObject* plain = new KvDbDictionary;
  delete plain;
  db.reset();
}

TEST(ObjectIds, WordsThatAreNoLiveIdAreRefused) {
  auto db = std::make_unique<KvDbDatabase>();
  std::vector<KvDbObjectId> ids = db->allObjectIds();
  ASSERT_FALSE(ids.empty());
  const int64_t word = ids.back().asOldId();
  EXPECT_TRUE(KvDbObjectId::fromOldId(word).isValid());
  // Between two ids, and just past the last one.
  EXPECT_TRUE(KvDbObjectId::fromOldId(word + static_cast<int64_t>(sizeof(KvDbStub))).isNull());
  EXPECT_TRUE(KvDbObjectId::fromOldId(word + 8).isNull());
  EXPECT_TRUE(KvDbObjectId::fromOldId(word + 1).isNull());
  EXPECT_TRUE(KvDbObjectId::fromOldId(ids.front().asOldId() - 8).isNull());
  EXPECT_TRUE(KvDbObjectId::fromOldId(1).isNull());
  EXPECT_TRUE(KvDbObjectId::fromOldId(-1).isNull());
  // An object made after its neighbours were checked is known at once, and the word past it
  // still is no id.
  auto* d = new KvDbDictionary;
  KvDbObjectId added;
  ASSERT_EQ(db->addKvDbObject(added, d), Kv::eOk);
  d->close();
  EXPECT_EQ(KvDbObjectId::fromOldId(added.asOldId()), added);
  EXPECT_TRUE(added.isResident());
  EXPECT_TRUE(KvDbObjectId::fromOldId(added.asOldId() + static_cast<int64_t>(sizeof(KvDbStub))).isNull());
  KvDbObjectId kept = ids.front();
  db.reset();
  EXPECT_FALSE(kept.isValid());
  EXPECT_TRUE(KvDbObjectId::fromOldId(word).isNull());
}

TEST(ObjectIds, IdsOfDatabasesCheckedInTurnHoldUntilTheirDatabaseGoes) {
  // Databases of many objects each (many chunks of ids), their ids checked in turn as a clone
  // between drawings checks them: each answers for its own database, and once one database is
  // gone its ids, checked often before, are refused while the others' still hold.
  std::vector<std::unique_ptr<KvDbDatabase>> dbs;
  std::vector<std::vector<KvDbObjectId>> ids;
  for (int d = 0; d < 3; ++d) {
    dbs.push_back(std::make_unique<KvDbDatabase>(false));
    std::vector<uint64_t> handles;
    for (uint64_t i = 0; i < 5000; ++i) handles.push_back(0x100 + i);
    ids.push_back(addObjects(*dbs.back(), handles));
  }
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < 5000; ++i)
      for (int d = 0; d < 3; ++d) {
        ASSERT_TRUE(ids[d][i].isResident()) << d << " " << i;
        ASSERT_EQ(ids[d][i].database(), dbs[d].get());
        ASSERT_EQ(ids[d][i].handle().value(), 0x100 + i);
      }
  dbs[1].reset();
  for (size_t i = 0; i < 5000; i += 7) {
    EXPECT_FALSE(ids[1][i].isValid()) << i;
    EXPECT_TRUE(ids[1][i].handle().isNull());
    EXPECT_EQ(ids[1][i].database(), nullptr);
    EXPECT_TRUE(KvDbObjectId::fromOldId(ids[1][i].asOldId()).isNull());
    EXPECT_TRUE(ids[0][i].isResident());
    EXPECT_EQ(ids[2][i].database(), dbs[2].get());
  }
}

}  // namespace
