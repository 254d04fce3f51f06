// KvMe's database access guard opening entities of its own database, and the entity cache of
// the reference transaction.
#include <gtest/gtest.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved_documents.h"
#include "kvme/kvme_services.h"
#include "kvme/kvme_sysvar_manager.h"

namespace {

// Gives each test a new document. TearDown closes all of them, including any that a test opened
// itself.
class KvMeDbAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override { kvDocManagerPtr()->closeAll(); }
  // Makes a point from a DXF list and takes its id from the last entity added, so nothing may be
  // added between the two calls. No database is named; callers need their own document to be the
  // current one.
  static KvDbObjectId point() {
    const double p[3] = {1, 2, 0};
    KvRbChain list(kvutBuildList(RTDXF0, "POINT", 10, p, 0));
    EXPECT_EQ(kvdbEntMake(list.get()), RTNORM);
    kds_name n = {0, 0};
    EXPECT_EQ(kvdbEntLast(n), RTNORM);
    return KvDbObjectId::fromOldId(n[0]);
  }
  KvApDocument* doc = nullptr;
};

TEST_F(KvMeDbAccessTest, OpensEntitiesOfItsDatabase) {
  const KvDbObjectId id = point();
  const KvDbObjectId erased = point();
  {
    // The block closes the entity again; left open for write, it would be in the way of the opens
    // below.
    KvDbObjectPointer<KvDbEntity> e(erased, KvDb::kForWrite);
    ASSERT_EQ(e.openStatus(), Kv::eOk);
    ASSERT_EQ(e->erase(), Kv::eOk);
  }
  KvMeDbAccess access(doc->database(), 1, 0);
  const struct {
    KvDbObjectId id;
    KvDb::OpenMode mode;
    bool openErased;
    // An erased entity opens only if openErased is set, for read or write alike. The dictionary is
    // a database object but no entity, hence the wrong type.
    Kv::ErrorStatus expected;
  } cases[] = {
      {id, KvDb::kForRead, true, Kv::eOk},
      {id, KvDb::kForWrite, false, Kv::eOk},
      {erased, KvDb::kForRead, true, Kv::eOk},
      {erased, KvDb::kForWrite, true, Kv::eOk},
      {erased, KvDb::kForRead, false, Kv::eWasErased},
      {doc->database()->namedObjectsDictionaryId(), KvDb::kForRead, true, Kv::eWrongObjectType},
      {KvDbObjectId(), KvDb::kForRead, true, Kv::eNullObjectId},
  };
  int row = 0;
  for (const auto& c : cases) {
    KvDbEntity* e = nullptr;
    EXPECT_EQ(access.openEntity(e, c.id, c.mode, c.openErased), c.expected) << "row " << row;
    EXPECT_EQ(e != nullptr, c.expected == Kv::eOk) << "row " << row;
    if (e) {
      // The caller closes what the guard opened. Rows 0 and 1 use the same entity, so one left
      // open for read would hinder the open for write.
      EXPECT_EQ(e->close(), Kv::eOk) << "row " << row;
    }
    ++row;
  }

  // An entity of another drawing is not the guard's to open.
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other->database(), doc->database());
  KvMeDbAccess otherAccess(other->database(), 1, 0);
  KvDbEntity* e = nullptr;
  // The id is valid and its entity open to nobody; only the database differs, and the pointer
  // stays null.
  EXPECT_EQ(otherAccess.openEntity(e, id, KvDb::kForRead), Kv::eWrongDatabase);
  EXPECT_EQ(e, nullptr);
}

TEST_F(KvMeDbAccessTest, ReferenceTransactionCache) {
  KvMeTransactionMgr* tm = KvMeService::service()->documentOf(doc)->transactionManager();
  EXPECT_EQ(tm->referenceTransaction(), nullptr);  // none until opened
  KvMeRefTransaction* ref = tm->openReferenceTransaction();
  ASSERT_NE(ref, nullptr);
  // Opening again answers the same transaction and does not nest, so the single close below ends
  // it.
  EXPECT_EQ(tm->openReferenceTransaction(), ref);
  const KvDbObjectId a = point();
  const KvDbObjectId b = point();
  ref->cacheEntity(a);
  ref->cacheEntity(b);
  // True only if the entity was in the cache: the second drop finds nothing, and b is not touched
  // by either.
  EXPECT_TRUE(ref->dropEntity(a));
  EXPECT_FALSE(ref->dropEntity(a));
  EXPECT_FALSE(ref->isCached(a));
  EXPECT_TRUE(ref->isCached(b));
  tm->closeReferenceTransaction();
  EXPECT_EQ(tm->referenceTransaction(), nullptr);
}

}  // namespace
