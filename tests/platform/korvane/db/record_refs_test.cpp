// Objects' binary streams name the records they refer to by pointer: an entity's layer,
// linetype, style and block go as hard pointers to the records and come back as the records'
// names; id groups go by the pointer kind of their code; streams of the earlier form, with
// names alone, still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_texts.h"
#include "tests/support/model_space.h"
#include "tests/support/table_records.h"

namespace {

// Notes the ids written, by kind, besides filing them.
class KindFiler : public KvDbMemoryDwgFiler {
 public:
  using KvDbMemoryDwgFiler::KvDbMemoryDwgFiler;
  Kv::ErrorStatus writeHardPointerId(KvDbObjectId id) override {
    hardPointers.push_back(id);
    return KvDbMemoryDwgFiler::writeHardPointerId(id);
  }
  Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId id) override {
    if (!id.isNull()) hardOwned.push_back(id);
    return KvDbMemoryDwgFiler::writeHardOwnershipId(id);
  }
  std::vector<KvDbObjectId> hardPointers, hardOwned;
};

using RecordRefs = DbTest;

TEST_F(RecordRefs, AnEntitysRecordsAreHardPointersReadBackAsTheRecordsNames) {
  const KvDbObjectId ltype = korvtest::addLinetype("D");
  const KvDbObjectId layer = korvtest::addLayer("A", 7, ltype);
  auto* styleRec = new KvDbTextStyleTableRecord;
  styleRec->setName("NOTES");
  const KvDbObjectId style = korvtest::addRecord(db->textStyleTableId(), styleRec);
  auto* text = new KvDbText({0, 0, 0}, "x", 1);
  text->setLayer("A");
  text->setLinetype("D");
  text->setTextStyle("NOTES");
  const KvDbObjectId textId = korvtest::addToModelSpace(text);

  KindFiler out(db.get());
  {
    KvDbObjectPointer<KvDbText> t(textId, KvDb::kForRead);
    ASSERT_EQ(t->dwgOut(&out), Kv::eOk);
  }
  EXPECT_EQ(out.hardPointers, (std::vector<KvDbObjectId>{layer, ltype, style}));
  KindFiler layerOut(db.get());
  {
    KvDbObjectPointer<KvDbLayerTableRecord> l(layer, KvDb::kForRead);
    ASSERT_EQ(l->dwgOut(&layerOut), Kv::eOk);
  }
  EXPECT_EQ(layerOut.hardPointers, (std::vector<KvDbObjectId>{ltype})) << "a layer's linetype";

  // Read back after the layer was renamed: the pointer names the record as it is now.
  {
    KvDbObjectPointer<KvDbLayerTableRecord> l(layer, KvDb::kForWrite);
    ASSERT_EQ(l->setName("A2"), Kv::eOk);
  }
  KvDbText copy;
  KvDbMemoryDwgFiler in(db.get(), out.bytes());
  ASSERT_EQ(copy.dwgIn(&in), Kv::eOk);
  EXPECT_STREQ(copy.layer(), "A2");
  EXPECT_STREQ(copy.linetype(), "D");
  EXPECT_STREQ(copy.textStyleName(), "NOTES");
  // A reader without the drawing keeps the names filed with the pointers.
  KvDbText alone;
  KvDbMemoryDwgFiler noDb(nullptr, out.bytes());
  ASSERT_EQ(alone.dwgIn(&noDb), Kv::eOk);
  EXPECT_STREQ(alone.layer(), "A");
}

TEST_F(RecordRefs, ReferencesAndNamesWithoutRecords) {
  const KvDbObjectId blockId = korvtest::addBlock("B", {});
  auto* ref = new KvDbBlockReference({0, 0, 0}, blockId);
  const KvDbObjectId refId = korvtest::addToModelSpace(ref);
  KindFiler out(db.get());
  {
    KvDbObjectPointer<KvDbBlockReference> r(refId, KvDb::kForRead);
    ASSERT_EQ(r->dwgOut(&out), Kv::eOk);
  }
  EXPECT_EQ(std::count(out.hardPointers.begin(), out.hardPointers.end(), blockId), 1);

  // An entity outside any drawing files its names as they stand, the earlier form, and a
  // reader takes them so.
  KvDbLine free({0, 0, 0}, {1, 0, 0});
  free.setLayer("NOWHERE");
  KindFiler plain(db.get());
  ASSERT_EQ(free.dwgOut(&plain), Kv::eOk);
  EXPECT_TRUE(plain.hardPointers.empty());
  KvDbLine back;
  KvDbMemoryDwgFiler in(db.get(), plain.bytes());
  ASSERT_EQ(back.dwgIn(&in), Kv::eOk);
  EXPECT_STREQ(back.layer(), "NOWHERE");
  EXPECT_EQ(back.startPoint(), KvGePoint3d(0, 0, 0));
  EXPECT_EQ(back.endPoint(), KvGePoint3d(1, 0, 0));
}

TEST_F(RecordRefs, IdGroupsGoByTheirPointerKind) {
  auto* rec = new KvDbXrecord;
  KvDbDictionary* nod = nullptr;
  ASSERT_EQ(kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectId id;
  ASSERT_EQ(nod->setAt("REFS", rec, id), Kv::eOk);
  nod->close();
  const KvDbObjectId soft = db->layerTableId(), hard = db->linetypeTableId(), owned = db->blockTableId();
  resbuf name330{}, name340{}, name360{};
  auto named = [](resbuf& rb, int code, KvDbObjectId of) {
    rb.restype = static_cast<short>(code);
    rb.resval.name[0] = of.asOldId();
    return &rb;
  };
  named(name330, 330, soft)->next = named(name340, 340, hard);
  name340.next = named(name360, 360, owned);
  ASSERT_EQ(rec->setFromRbChain(&name330), Kv::eOk);
  KindFiler out(db.get());
  ASSERT_EQ(rec->dwgOut(&out), Kv::eOk);
  rec->close();
  EXPECT_EQ(out.hardPointers, (std::vector<KvDbObjectId>{hard}));
  EXPECT_EQ(out.hardOwned, (std::vector<KvDbObjectId>{owned}));
  // And back: every id as it was.
  KvDbXrecord copy;
  KvDbMemoryDwgFiler in(db.get(), out.bytes());
  ASSERT_EQ(copy.dwgIn(&in), Kv::eOk);
  KvRbChain back(copy.rbChain());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->resval.name[0], soft.asOldId());
  EXPECT_EQ(back->next->resval.name[0], hard.asOldId());
  EXPECT_EQ(back->next->next->resval.name[0], owned.asOldId());
}

}  // namespace
