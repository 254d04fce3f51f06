// Scoped holders of host objects and iterators, and the table of texts.
#include "korvm/base/host_holders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"

namespace {

class Holders : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    db = kvdbWorkingDatabase();
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }

  // Whether the object can be opened for write now, that is whether nobody holds it open.
  static bool isFree(KvDbObjectId id) {
    KvDbObject* o = nullptr;
    if (kvdbOpenKvDbObject(o, id, KvDb::kForWrite) != Kv::eOk) return false;
    o->close();
    return true;
  }

  KvDbObjectId make(resbuf* given) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    EXPECT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
    KvDbObjectId id;
    kvdbGetObjectId(id, name);
    return id;
  }

  // A block "B" with one attribute definition, and a reference to it with its attribute.
  KvDbObjectId makeReference() {
    const double o[3] = {0, 0, 0};
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 10, o, 70, 2, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTDEF", 10, o, 40, 1.0, 1, "", 2, "TAG", 3, "Tag?", RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    make(kvutBuildList(RTDXF0, "INSERT", 2, "B", 10, o, 66, 1, RTNONE));
    make(kvutBuildList(RTDXF0, "ATTRIB", 10, o, 40, 1.0, 1, "v", 2, "TAG", RTNONE));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    kds_name last;
    EXPECT_EQ(kvdbEntLast(last), RTNORM);  // the reference, its sequence complete
    KvDbObjectId id;
    kvdbGetObjectId(id, last);
    return id;
  }

  KvDbObjectId makeLine() {
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
    return make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE));
  }

  KvDbDatabase* db = nullptr;
};

}  // namespace

TEST_F(Holders, TwoHoldersOfOneTable) {
  const KvDbObjectId table = db->blockTableId();
  {
    JBlockTable first(KvDb::kForWrite);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first.opened());
    JBlockTable second(db, KvDb::kForWrite);  // a writer is there: refused, empty
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(second.close(), 0);
    EXPECT_FALSE(isFree(table));
  }
  EXPECT_TRUE(isFree(table));

  // Two readers: each closes its own open once, so a third reader stays open.
  KvDbObjectPointer<KvDbBlockTable> other(table, KvDb::kForRead);
  {
    JBlockTable a(KvDb::kForRead);
    JBlockTable b(db, KvDb::kForRead);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a.close(), Kv::eOk);
    EXPECT_EQ(a.close(), 0);  // nothing left to close
    EXPECT_FALSE(a.isNull());
  }
  EXPECT_FALSE(isFree(table));  // the third reader still holds it

  JTextStyleTable none(nullptr, KvDb::kForRead);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.open(db, KvDb::kForRead), Kv::eOk);
  EXPECT_FALSE(none.isNull());
}

TEST_F(Holders, ClosedWhenAnExceptionPasses) {
  const KvDbObjectId line = makeLine();
  try {
    JEntity entity(line);
    ASSERT_FALSE(entity.isNull());
    EXPECT_FALSE(isFree(line));
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(isFree(line));

  // Access to an empty holder throws the assertion text.
  JEntity empty{KvDbObjectId()};
  EXPECT_TRUE(empty.isNull());
  try {
    (void)empty->layer();
    ADD_FAILURE() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Assertion failed: NULL != m_ptr");
  }
}

TEST_F(Holders, RecordsReopenedAlongTheIterator) {
  JBlockTable table(KvDb::kForRead);
  JBlockRecord model(table, "*Model_Space", KvDb::kForRead);
  ASSERT_FALSE(model.isNull());
  const KvDbObjectId modelId = model->objectId();
  EXPECT_EQ(model.open(table, "NOSUCH", KvDb::kForRead), Kv::eKeyNotFound);
  EXPECT_TRUE(model.isNull());
  EXPECT_TRUE(isFree(modelId));  // the reopen closed it first

  std::vector<std::string> names;
  JBlockTableIterator it(table);
  ASSERT_FALSE(it.isNull());
  JBlockRecord record(it, KvDb::kForRead);
  for (; !it->done(); it->step()) {
    EXPECT_EQ(record.open(it, KvDb::kForRead), Kv::eOk);
    names.push_back(record->getName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"*Model_Space", "*Paper_Space"}));
  JBlockTable empty(nullptr, KvDb::kForRead);
  JBlockTableIterator noTable(empty);
  EXPECT_TRUE(noTable.isNull());
  JBlockRecord noRecord(noTable, KvDb::kForRead);
  EXPECT_TRUE(noRecord.isNull());

  JTextStyleTable styles(KvDb::kForRead);
  JTextStyleTableIterator styleIt(styles);
  ASSERT_FALSE(styleIt.isNull());
  JTextStyleRecord style(styleIt, KvDb::kForRead);
  ASSERT_FALSE(style.isNull());
  EXPECT_STREQ(style->getName(), "Standard");

  KvDbLayerTable* layers = nullptr;
  ASSERT_EQ(db->getSymbolTable(layers, KvDb::kForRead), Kv::eOk);
  {
    JLayerTableIterator layerIt(layers);
    EXPECT_EQ(layerIt.status(), Kv::eOk);
    ASSERT_NE(layerIt.iterator(), nullptr);
  }
  layers->close();
  JLayerTableIterator noLayers(nullptr);
  EXPECT_EQ(noLayers.status(), 3);
  EXPECT_EQ(noLayers.iterator(), nullptr);
}

TEST_F(Holders, BlockReferencesAttachedOnlyAsTheyAre) {
  const KvDbObjectId reference = makeReference();
  ASSERT_FALSE(reference.isNull());
  const KvDbObjectId line = makeLine();
  {
    JEntity holdsLine(line);
    JBlockReference fromLine(holdsLine);
    EXPECT_TRUE(fromLine.isNull());  // not a block reference
    JBlockReference byId(line);
    EXPECT_TRUE(byId.isNull());
  }
  EXPECT_TRUE(isFree(line));
  {
    JEntity holdsReference(reference);
    {
      JBlockReference attached(holdsReference);
      ASSERT_FALSE(attached.isNull());
      EXPECT_EQ(attached.ptr(), holdsReference.ptr());
      EXPECT_FALSE(attached.opened());
      EXPECT_STREQ(attached->blockName(), "B");
      JAttributeIterator attributes(attached);
      ASSERT_FALSE(attributes.isNull());
      int count = 0;
      for (; !attributes->done(); attributes->step()) ++count;
      EXPECT_EQ(count, 1);
    }
    // The attached holder left it open for its owner.
    EXPECT_FALSE(isFree(reference));
    EXPECT_EQ(holdsReference->objectId(), reference);
  }
  EXPECT_TRUE(isFree(reference));

  // Attaching closes what the holder had opened itself.
  JBlockReference own(reference);
  ASSERT_TRUE(own.opened());
  JEntity holdsLine(line);
  own.attach(holdsLine);
  EXPECT_TRUE(own.isNull());
  EXPECT_TRUE(isFree(reference));

  JBlockReference empty{KvDbObjectId()};
  JAttributeIterator none(empty);
  EXPECT_TRUE(none.isNull());
}

TEST(TextTable, FindsByKeyWithoutCase) {
  JTable table;
  EXPECT_EQ(table.find("a"), nullptr);
  table.add(new JNode("Plan.dxf", "old.dxf"));
  table.add(new JNode("detail", nullptr));
  JNode copied("PLAN.DXF", "new.dxf");
  JNode* newest = table.addCopy(copied);
  ASSERT_NE(newest, nullptr);
  EXPECT_NE(newest, &copied);
  EXPECT_EQ(table.find("plan.dxf"), newest);  // the newer of two nodes of one key
  EXPECT_STREQ(table.find("plan.dxf")->value(), "new.dxf");
  EXPECT_EQ(table.find("DETAIL")->value(), nullptr);
  EXPECT_EQ(table.find("missing"), nullptr);
  EXPECT_EQ(table.find(nullptr), nullptr);
  // From the head: the copy, "detail", the first node.
  EXPECT_STREQ(table.first()->nextNode()->nextNode()->value(), "old.dxf");
  // The table's destruction releases every node and text (the leak check of the test run
  // sees any left behind).
}

TEST(TextTable, LongChainsAreReleased) {
  JTable table;
  for (int i = 0; i < 200000; ++i) table.add(new JNode("k", "v"));
  EXPECT_NE(table.find("K"), nullptr);
}

TEST(ScaledPoint, EachCoordinateMultiplied) {
  KvGePoint3d p = JScaledPoint(2.5, KvGeVector3d(1, -2, 4));
  EXPECT_EQ(p.x, 2.5);
  EXPECT_EQ(p.y, -5.0);
  EXPECT_EQ(p.z, 10.0);
}
