// Object ids, entity names and selection sets converted into one another and into neutral
// entities; neutral entities appended to a drawing in one call, all or nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../support/run_program.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

// Counts the objects of a drawing that are still open for reading or writing, passing over ids
// without a stub. The fixture checks it after each test, so a conversion that forgets to close an
// object fails there.
int openObjects(const KvDbDatabase* db) {
  int n = 0;
  for (const KvDbObjectId& id : db->allObjectIds())
    if (id.stub() && (id.stub()->readers > 0 || id.stub()->writer)) ++n;
  return n;
}

// The live (not erased) entities of model space.
std::vector<KvDbObjectId> liveEntities(KvDbDatabase* db) {
  // The smart pointer closes model space on return. Erased entries are left out, so entities that
  // were added and then taken back do not count.
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
  std::vector<KvDbObjectId> out;
  for (const KvDbObjectId& id : ms->entityIds())
    if (!id.isErased()) out.push_back(id);
  return out;
}

// Hands a new entity to model space and closes it at once, so callers go on with the id and not
// the pointer.
KvDbObjectId append(KvDbDatabase* db, KvDbEntity* e) {
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
  KvDbObjectId id;
  EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
  e->close();
  return id;
}

// Deletes the entities and then clears the array, so no dangling pointers stay behind and a second
// call does nothing.
void deleteAll(MvArray<MvDbEntity*>& a) {
  for (MvDbEntity* e : a) delete e;
  a.clear();
}

// Gives each test a fresh drawing with a line, a circle and a text, in that order. The tests rely
// on the order: m_ids[0] is the line, and converted arrays are checked by position.
class MvCastIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = new KvDbDatabase(true);
    kvdbSetWorkingDatabase(m_db);
    m_ids.append(append(m_db, new KvDbLine({0, 0, 0}, {10, 0, 0})));
    m_ids.append(append(m_db, new KvDbCircle({5, 5, 0}, {0, 0, 1}, 2)));
    m_ids.append(append(m_db, new KvDbText({1, 1, 0}, "Note", 2.5)));
  }
  void TearDown() override {
    // Checked while the drawing still exists, since the count reads its object stubs.
    EXPECT_EQ(openObjects(m_db), 0);
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
  }
  KvDbDatabase* m_db = nullptr;
  KvArray<KvDbObjectId> m_ids;
};

TEST_F(MvCastIdsTest, NamesAndIdsConvertBothWays) {
  kds_name null = {0, 0};
  EXPECT_TRUE(MvCast::from(null).isNull());
  // Filled with 7 beforehand, so the zeros below show that a failed conversion clears the name.
  kds_name name = {7, 7};
  EXPECT_FALSE(MvCast::convert(KvDbObjectId(), name));
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(name[1], 0);
  ASSERT_TRUE(MvCast::convert(m_ids[0], name));
  EXPECT_EQ(MvCast::from(name), m_ids[0]);
  KvDbObject* obj = nullptr;
  ASSERT_TRUE(MvCast::convert(name, obj, KvDb::kForRead, false));
  EXPECT_TRUE(KvDbLine::cast(obj));
  // The conversion hands the object over open for reading. Leaving it open would fail the count in
  // TearDown.
  obj->close();
  MvDbEntity* neutral = nullptr;
  ASSERT_TRUE(MvCast::convert(name, neutral));
  EXPECT_TRUE(dynamic_cast<MvDbLine*>(neutral));
  delete neutral;
  // The pointer still holds the address of the entity just deleted, so finding null afterwards
  // proves that the failed call sets it.
  EXPECT_FALSE(MvCast::convert(null, neutral));
  EXPECT_EQ(neutral, nullptr);
}

TEST_F(MvCastIdsTest, SelectionSetsIdsAndNeutralArraysConvertIntoOneAnother) {
  kds_name set = {0, 0};
  ASSERT_TRUE(MvCast::convert(m_ids, set));
  KvArray<KvDbObjectId> back;
  ASSERT_TRUE(MvCast::convert(set, back));
  EXPECT_EQ(back, m_ids);
  // The neutral entities of the set, in order; an array filled before is emptied (deleted with
  // the flag, else left to the caller).
  MvArray<MvDbEntity*> entities;
  auto* kept = new MvDbPoint({1, 2, 3});
  entities.append(kept);
  ASSERT_TRUE(MvCast::convert(set, entities, false));
  // With the flag false the array was emptied without deleting its old entry, so that entry is
  // still the test's to delete.
  delete kept;
  ASSERT_EQ(entities.count(), 3);
  EXPECT_TRUE(dynamic_cast<MvDbLine*>(entities[0]));
  EXPECT_TRUE(dynamic_cast<MvDbCircle*>(entities[1]));
  EXPECT_TRUE(dynamic_cast<MvDbText*>(entities[2]));
  KvMeIdSet idSet;
  for (const KvDbObjectId& id : m_ids) idSet.add(id);
  MvArray<MvDbEntity*> again;
  ASSERT_TRUE(MvCast::convert(idSet, again, true));
  EXPECT_EQ(again.count(), 3);
  // Copies append after what the target holds.
  ASSERT_TRUE(MvCast::mvEntsAppend(entities, again, false));
  EXPECT_EQ(again.count(), 6);
  // The appended entries are copies with addresses of their own, which is why both arrays can be
  // deleted below.
  EXPECT_NE(again[3], entities[0]);
  deleteAll(again);
  deleteAll(entities);

  // An empty id array: the null name; a set the name held before is freed.
  kds_name old = {set[0], set[1]};
  ASSERT_TRUE(MvCast::convert(KvArray<KvDbObjectId>(), set));
  EXPECT_EQ(set[0], 0);
  EXPECT_EQ(set[1], 0);
  int32_t length = 0;
  EXPECT_NE(kvedSSLength(old, &length), RTNORM);
  // A null set name converts successfully to an empty array. Further down, a set whose only object
  // is gone also gives an empty array, but returns false.
  EXPECT_TRUE(MvCast::convert(set, back));
  EXPECT_TRUE(back.isEmpty());
  // A set of an object whose drawing is gone: no id, so nothing and false.
  auto other = std::make_unique<KvDbDatabase>(true);
  kds_name gone = {0, 0};
  {
    KvDbObjectId id = append(other.get(), new KvDbLine({0, 0, 0}, {1, 1, 0}));
    kds_name name;
    ASSERT_TRUE(MvCast::convert(id, name));
    ASSERT_EQ(kvedSSAdd(name, nullptr, gone), RTNORM);
    // Creates an empty set first and then adds the object to it, so a set extended in place is
    // covered beside the one built in a single call.
    ASSERT_EQ(kvedSSAdd(nullptr, nullptr, set), RTNORM);
    ASSERT_EQ(kvedSSAdd(name, set, set), RTNORM);
  }
  other.reset();
  // Filled again so that the empty array below proves the failed conversion clears it.
  back = m_ids;
  EXPECT_FALSE(MvCast::convert(gone, back));
  EXPECT_TRUE(back.isEmpty());
  EXPECT_FALSE(MvCast::convert(gone, entities, true));
  EXPECT_TRUE(entities.empty());
  kvedSSFree(gone);
  kvedSSFree(set);
  // The host's set functions on null names.
  EXPECT_NE(kvedSSFree(nullptr), RTNORM);
  EXPECT_NE(kvedSSLength(nullptr, &length), RTNORM);
  kds_name entity;
  EXPECT_NE(kvedSSName(nullptr, 0, entity), RTNORM);
}

// Counts the live entities around each call: a success adds exactly three, and a failure has to
// leave the count where it was.
TEST_F(MvCastIdsTest, NeutralEntitiesGoIntoModelSpaceAllOrNothing) {
  const size_t before = liveEntities(m_db).size();
  MvArray<MvDbEntity*> entities = {new MvDbLine({0, 0, 0}, {3, 4, 0}), new MvDbCircle({1, 1, 0}, 2, {0, 0, 1}),
                                   new MvDbText({2, 2, 0}, "Made", 2.5)};
  KvMeIdSet ids;
  // A null owner id means model space, which the loop below confirms through each entity's owner.
  ASSERT_TRUE(MvCast::convert(entities, ids, KvDbObjectId(), m_db));
  EXPECT_EQ(ids.length(), 3);
  EXPECT_EQ(liveEntities(m_db).size(), before + 3);
  KvArray<KvDbObjectId> made;
  ids.getAll(made);
  for (const KvDbObjectId& id : made) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ownerId(), m_db->modelSpaceId());
  }
  // A block reference to a block the drawing lacks does not convert: the two entities before
  // it are taken back, and the set is empty.
  entities.insert(entities.begin() + 2, new MvDbBlockRef("NOSUCH", MvMatrix()));
  EXPECT_FALSE(MvCast::convert(entities, ids, KvDbObjectId(), m_db));
  EXPECT_EQ(ids.length(), 0);
  EXPECT_EQ(liveEntities(m_db).size(), before + 3);
  // An owner that is no block.
  EXPECT_FALSE(MvCast::convert(entities, ids, m_ids[0], m_db));
  EXPECT_EQ(liveEntities(m_db).size(), before + 3);
  EXPECT_TRUE(MvCast::convert(MvArray<MvDbEntity*>(), ids, KvDbObjectId(), m_db));
  // The conversion leaves the neutral entities with the caller, whether it succeeded or not.
  deleteAll(entities);
}

// Covers the untyped arrays, where host entities travel as void pointers and have to be cast back
// before they are closed or deleted.
TEST_F(MvCastIdsTest, ArraysOfHostEntitiesAndExtentsConvert) {
  std::vector<KvDbEntity*> open;
  KvArray<void*> hosts;
  for (const KvDbObjectId& id : m_ids) {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenKvDbEntity(e, id, KvDb::kForRead), Kv::eOk);
    hosts.append(e);
  }
  MvSequence<MvDbEntity*> seq;
  EXPECT_EQ(MvCast::from(hosts, seq), 0);
  EXPECT_EQ(seq.count(), 3);
  // The entities stay open for reading until the conversion is done, and are closed only here.
  for (void* p : hosts) static_cast<KvDbEntity*>(p)->close();
  std::vector<const MvDbEntity*> view(seq.begin(), seq.end());
  KvArray<void*> made;
  EXPECT_EQ(MvCast::from(MvContainer<const MvDbEntity*>(view), made, m_db, 0), 0);
  ASSERT_EQ(made.length(), 3);
  EXPECT_TRUE(KvDbText::cast(static_cast<KvDbEntity*>(made[2])));
  // These host entities were never appended to the drawing, so the test owns and deletes them.
  for (void* p : made) delete static_cast<KvDbEntity*>(p);
  for (MvDbEntity* e : seq) delete e;

  // The first box runs from z = 1 to z = 1 and has no height, which makes the neutral extents
  // invalid. The second runs from 0 to 1 and stays valid. Both states have to survive the way
  // back.
  KvDbExtents flat({0, 0, 1}, {5, 5, 1}), box({0, 0, 0}, {5, 5, 1});
  std::unique_ptr<MvExtents> a(MvCast::from(&flat)), b(MvCast::from(&box));
  EXPECT_FALSE(a->isValid());
  ASSERT_TRUE(b->isValid());
  std::unique_ptr<KvDbExtents> c(MvCast::from(b.get(), nullptr)), d(MvCast::from(a.get(), nullptr));
  EXPECT_TRUE(c->isValid());
  EXPECT_EQ(c->maxPoint().y, 5);
  EXPECT_FALSE(d->isValid());
  EXPECT_EQ(MvCast::from(static_cast<const KvDbExtents*>(nullptr)), nullptr);
}

TEST_F(MvCastIdsTest, AppendedEntitiesSaveAsEzdxfAuditsClean) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  MvArray<MvDbEntity*> entities = {new MvDbLine({0, 0, 0}, {3, 4, 0}), new MvDbText({2, 2, 0}, "Two\nlines", 2.5),
                                   new MvDbRadialDim({0, 0, 0}, {5, 0, 0}, 2)};
  KvMeIdSet ids;
  ASSERT_TRUE(MvCast::convert(entities, ids, KvDbObjectId(), m_db));
  // The neutral entities go before the save, so the drawing has to hold data of its own.
  deleteAll(entities);
  const std::string saved = (std::filesystem::temp_directory_path() / "mv_cast_ids_appended.dxf").string();
  ASSERT_EQ(m_db->saveAs(saved.c_str()), Kv::eOk);
  std::string printed;
  EXPECT_EQ(korvtest::runProgram("/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
                                 "a=d.audit(); print(len(a.errors), sorted(e.dxftype() for e in d.modelspace()))\" " +
                                     saved,
                                 &printed),
            0);
  // The fixture's circle, line and text are joined by a line, a dimension and an MTEXT, which is
  // what the two-line text becomes. The list is sorted by type name, and the leading 0 is the
  // number of audit errors.
  EXPECT_EQ(printed, "0 ['CIRCLE', 'DIMENSION', 'LINE', 'LINE', 'MTEXT', 'TEXT']\n");
  std::filesystem::remove(saved);
}

}  // namespace
