// Objects that go with an erased owner are not written, however deep they hang below it: the
// records of an erased entity's extension dictionary leave no dangling owner in the file.
#include <gtest/gtest.h>

#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"

TEST(ErasedOwners, RecordsOfAnErasedEntitysDictionaryAreNotWritten) {
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 10, p0, 11, p1, RTNONE));
  kds_name ent;
  ASSERT_EQ(kvdbEntMakeX(list.get(), ent), RTNORM);
  list.reset();
  KvDbObjectId id;
  kvdbGetObjectId(id, ent);
  KvDbObjectId dictId;
  {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    ASSERT_EQ(e->createExtensionDictionary(), Kv::eOk);
    dictId = e->extensionDictionary();
  }
  auto* rec = new KvDbXrecord;
  KvRbChain data(kvutBuildList(1, "only with its entity", RTNONE));
  ASSERT_EQ(rec->setFromRbChain(data.get()), Kv::eOk);
  data.reset();
  {
    KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
    KvDbObjectId recId;
    ASSERT_EQ(dict->setAt("DATA", rec, recId), Kv::eOk);
    rec->close();
  }
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  EXPECT_NE(text.find("only with its entity"), std::string::npos);
  ASSERT_EQ(kvdbEntDel(ent), RTNORM);
  ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  EXPECT_EQ(text.find("only with its entity"), std::string::npos);
  // And the file reads back.
  EXPECT_NE(kvdxfReadText(text, error), nullptr) << error;
  kvdbSetWorkingDatabase(nullptr);
}
