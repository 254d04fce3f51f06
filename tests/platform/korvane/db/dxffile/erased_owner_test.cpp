// Objects that go with an erased owner are not written, however deep they hang below it: the
// records of an erased entity's extension dictionary leave no dangling owner in the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"

namespace {
// Puts an extension record holding one text into a dictionary under a key.
void putRecord(KvDbObjectId dictId, const char* key, const char* text) {
  auto* rec = new KvDbXrecord;
  KvRbChain data(kvutBuildList(1, text, RTNONE));
  ASSERT_EQ(rec->setFromRbChain(data.get()), Kv::eOk);
  KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
  KvDbObjectId recId;
  ASSERT_EQ(dict->setAt(key, rec, recId), Kv::eOk);
  rec->close();
}
}  // namespace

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
  putRecord(dictId, "DATA", "only with its entity");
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

// However deep dictionaries nest, a save walks each owner chain once: a chain as deep as the
// drawing is written whole, and what hangs below an erased dictionary goes with it, at any depth.
TEST(ErasedOwners, DeepChainsOfDictionariesAreWrittenAndGoWithAnErasedOne) {
  KvDbDatabase db;
  std::vector<KvDbObjectId> chain;
  KvDbObjectId parent = db.namedObjectsDictionaryId();
  for (int i = 0; i < 30000; ++i) {
    KvDbObjectPointer<KvDbDictionary> p(parent, KvDb::kForWrite);
    ASSERT_TRUE(p);
    auto* d = new KvDbDictionary;
    KvDbObjectId id;
    ASSERT_EQ(p->setAt(i == 0 ? "KORV_DEEP" : "D", d, id), Kv::eOk);
    d->close();
    chain.push_back(id);
    parent = id;
  }
  putRecord(chain.back(), "LAST", "at the bottom");
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  EXPECT_NE(text.find("at the bottom"), std::string::npos);
  EXPECT_NE(kvdxfReadText(text, error), nullptr) << error;
  {
    KvDbObjectPointer<KvDbDictionary> middle(chain[15000], KvDb::kForWrite);
    ASSERT_EQ(middle->erase(), Kv::eOk);
  }
  ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  EXPECT_EQ(text.find("at the bottom"), std::string::npos);
  // Read back: the dictionaries above the erased one, none below it.
  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(text, error);
  ASSERT_NE(back, nullptr) << error;
  int depth = 0;
  KvDbObjectId at;
  {
    KvDbObjectPointer<KvDbDictionary> nod(back->namedObjectsDictionaryId(), KvDb::kForRead);
    ASSERT_TRUE(nod);
    ASSERT_EQ(nod->getAt("KORV_DEEP", at), Kv::eOk);
  }
  for (;;) {
    KvDbObjectPointer<KvDbDictionary> d(at, KvDb::kForRead);
    if (!d) break;
    ++depth;
    if (d->getAt("D", at) != Kv::eOk) break;
  }
  EXPECT_EQ(depth, 15000);
}
