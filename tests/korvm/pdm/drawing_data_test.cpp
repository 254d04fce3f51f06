// The client's data sets in the drawing's "KNVPDM" dictionary and the drawing's properties (the
// host's summary information and its "DWGPROPS" record) as data sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_date.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_summary_info.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_dwg_props.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "tests/support/module_fixture.h"

namespace {

template <class T>
KvNvCOMPtr<T> hold(T* p) {
  KvNvCOMPtr<T> h;
  h.assign(p);
  return h;
}

KvNvPDMValue text(const char* s) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMString;
  v.value.str = const_cast<char*>(s);
  return v;
}

// A set as text: "name=value" in name order, nested sets in braces.
std::string shown(KvNvPDMDataSet* set) {
  if (!set) return "null";
  std::string out;
  MvString name;
  KvNvPDMValue v{};
  for (int32_t i = 0; i < set->count() && set->item(i, name, v); ++i) {
    out += name.str() + "=";
    // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
    // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
    switch (v.type) {
      case kKvNvPDMReal: out += std::to_string(v.value.real); break;
      case kKvNvPDMShort: out.append("s").append(std::to_string(v.value.i16)); break;
      case kKvNvPDMLong: out.append("l").append(std::to_string(v.value.i32)); break;
      case kKvNvPDMString: out.append("'").append(v.value.str ? v.value.str : "").append("'"); break;
      case kKvNvPDMDataSet: out.append("{").append(shown(v.dataSet)).append("}"); break;
      default: out += "?";
    }
    out += ";";
  }
  return out;
}

// The "DWGPROPS" record's data as "code value" pairs, or "none".
std::string recordOf(KvDbDatabase* db, const char* dictionary = nullptr, const char* key = "DWGPROPS") {
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForRead);
    if (!named || named->getAt(dictionary ? dictionary : key, id) != Kv::eOk) return "none";
  }
  if (dictionary) {
    KvDbObjectPointer<KvDbDictionary> dict(id, KvDb::kForRead);
    if (!dict || dict->getAt(key, id) != Kv::eOk) return "none";
  }
  KvDbObjectPointer<KvDbXrecord> record(id, KvDb::kForRead);
  if (!record) return "none";
  KvRbChain chain(record->rbChain());
  std::string out;
  for (const resbuf* rb = chain.get(); rb; rb = rb->next) {
    out += std::to_string(rb->restype) + " ";
    if (kvutCodeKind(rb->restype) == KvRbKind::Text) out += rb->resval.str;
    else if (kvutCodeKind(rb->restype) == KvRbKind::Long) out += std::to_string(rb->resval.i32);
    else out += "#";
    out += "|";
  }
  return out;
}

void storeProps(KvDbDatabase* db, resbuf* given) {
  KvRbChain data(given);
  auto record = std::make_unique<KvDbXrecord>();
  ASSERT_EQ(record->setFromRbChain(data.get()), Kv::eOk);
  KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForWrite);
  KvDbObjectId id;
  ASSERT_EQ(named->setAt("DWGPROPS", record.get(), id), Kv::eOk);
  record.release()->close();
}

class PdmDrawingData : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    db = doc->database();
    app = KvNvPDMApplicationImpl::instance(true);
    drawing = hold<KvNvPDMDrawing>(new KvNvPDMDrawingImpl(db));
  }
  KvNvCOMPtr<KvNvPDMDataSet> newSet() { return hold(app->newDataSet()); }

  KvDbDatabase* db = nullptr;
  KvNvPDMApplication* app = nullptr;
  KvNvCOMPtr<KvNvPDMDrawing> drawing;
};

}  // namespace

TEST_F(PdmDrawingData, DataSetsComeBackEqualAlsoAfterSaveAndReopen) {
  auto inner = newSet();
  KvNvPDMValue v{};
  v.type = kKvNvPDMShort;
  v.value.i16 = -7;
  ASSERT_TRUE(inner->set("s", v));
  ASSERT_TRUE(inner->set("t", text("deep")));
  auto set = newSet();
  v = {};
  v.type = kKvNvPDMReal;
  v.value.real = 2.5;
  ASSERT_TRUE(set->set("a", v));
  v = {};
  v.type = kKvNvPDMLong;
  v.value.i32 = 70000;
  ASSERT_TRUE(set->set("b", v));
  ASSERT_TRUE(set->set("c", text("Text")));
  v = {};
  v.type = kKvNvPDMDataSet;
  v.dataSet = inner.get();
  ASSERT_TRUE(set->set("d", v));
  const std::string expected = shown(set.get());

  ASSERT_TRUE(drawing->setXData("Item", set.get()));
  EXPECT_EQ(shown(hold(drawing->getXData("Item")).get()), expected);

  const std::string path = ::testing::TempDir() + "korv_pdm_xdata.dwg";
  ASSERT_EQ(db->saveAs(path.c_str()), Kv::eOk);
  KvDbDatabase* read = nullptr;
  ASSERT_EQ(kvdbReadDwgFile(path.c_str(), read), Kv::eOk);
  std::unique_ptr<KvDbDatabase> reopened(read);
  auto other = hold<KvNvPDMDrawing>(new KvNvPDMDrawingImpl(reopened.get()));
  EXPECT_EQ(shown(hold(other->getXData("Item")).get()), expected);
  std::filesystem::remove(path);
}

TEST_F(PdmDrawingData, EmptySetsMissingKeysAndRemoval) {
  // Nothing stored: no set and no error; removing is done while "KNVPDM" does not exist.
  EXPECT_FALSE(hold(drawing->getXData("none")));
  EXPECT_EQ(app->lastError(), 0);
  EXPECT_TRUE(drawing->removeXData("none"));
  EXPECT_EQ(recordOf(db, "KNVPDM", "none"), "none");
  EXPECT_FALSE(drawing->setXData("k", nullptr));
  EXPECT_EQ(app->lastError(), kKvNvPDMInvalidArguments);

  auto empty = newSet();
  ASSERT_TRUE(drawing->setXData("Empty", empty.get()));
  EXPECT_EQ(recordOf(db, "KNVPDM", "Empty"), "90 0|");
  auto back = hold(drawing->getXData("Empty"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEmpty());
  // Now that "KNVPDM" exists a missing key is no entry to remove; a stored one goes.
  EXPECT_FALSE(hold(drawing->getXData("none")));
  EXPECT_EQ(app->lastError(), 0);
  EXPECT_FALSE(drawing->removeXData("none"));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  EXPECT_TRUE(drawing->removeXData("Empty"));
  EXPECT_FALSE(hold(drawing->getXData("Empty")));
  // A record that is not a stored set is an error, not an empty set.
  auto bad = std::make_unique<KvDbXrecord>();
  KvRbChain data(kvutBuildList(1, "other", 0));
  ASSERT_EQ(bad->setFromRbChain(data.get()), Kv::eOk);
  KvNvUtilDictionary dictionary(db, "KNVPDM");
  ASSERT_TRUE(dictionary.setAt("Foreign", bad.get()));
  bad.release()->close();
  EXPECT_FALSE(hold(drawing->getXData("Foreign")));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
}

TEST_F(PdmDrawingData, PropertiesWithoutTheRecordGiveTheCustomEntriesAndAWarning) {
  auto props = hold(drawing->getAttributes());
  ASSERT_TRUE(props);
  EXPECT_EQ(shown(props.get()), "");
  EXPECT_EQ(KvNvPDMError::lastWarning(), kKvNvPDMInternalError);
  EXPECT_EQ(app->lastError(), 0);
  // A record of another layout reads the same way, never as properties.
  storeProps(db, kvutBuildList(1, "OTHER", 2, "not a title", 0));
  props = hold(drawing->getAttributes());
  ASSERT_TRUE(props);
  EXPECT_EQ(shown(props.get()), "");
  EXPECT_EQ(KvNvPDMError::lastWarning(), kKvNvPDMInternalError);
  // Nor is it written over.
  auto set = newSet();
  ASSERT_TRUE(set->set("Owner", text("Ann")));
  EXPECT_FALSE(drawing->setAttributes(set.get()));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  EXPECT_EQ(recordOf(db), "1 OTHER|2 not a title|");
}

TEST_F(PdmDrawingData, PropertiesAreWrittenIntoTheRecordAndReadBack) {
  auto set = newSet();
  ASSERT_TRUE(set->set("Owner", text("Ann")));
  ASSERT_TRUE(set->set("QR_SUBJECT", text("Shaft")));
  ASSERT_TRUE(set->set("QR_REVISION_NO", text("B")));
  ASSERT_TRUE(set->set("QR_LAST_SAVED", text("never")));  // a date: a custom entry, not the record's
  KvNvPDMValue n{};
  n.type = kKvNvPDMLong;
  n.value.i32 = 3;
  ASSERT_TRUE(set->set("Count", n));  // not a text: left out
  ASSERT_TRUE(drawing->setAttributes(set.get()));

  auto props = hold(drawing->getAttributes());
  ASSERT_TRUE(props);
  EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
  KvNvPDMValue v{};
  ASSERT_TRUE(props->get("Owner", v));
  EXPECT_STREQ(v.value.str, "Ann");
  ASSERT_TRUE(props->get("QR_SUBJECT", v));
  EXPECT_STREQ(v.value.str, "Shaft");
  ASSERT_TRUE(props->get("QR_REVISION_NO", v));
  EXPECT_STREQ(v.value.str, "B");
  ASSERT_TRUE(props->get("QR_DESCRIPTION", v));
  EXPECT_STREQ(v.value.str, "");
  EXPECT_FALSE(props->get("Count", v));
  // The dates are texts of the record's dates; the custom entry of the same name gives way.
  ASSERT_TRUE(props->get("QR_CREATION_DATE", v));
  KvDbDatabaseSummaryInfo* read = nullptr;
  ASSERT_EQ(kvdbGetSummaryInfo(db, read), Kv::eOk);
  std::unique_ptr<KvDbDatabaseSummaryInfo> info(read);
  EXPECT_EQ(std::string(v.value.str), KvNvPDMDwgProps::dateText(info->creationDate()).str());
  EXPECT_NE(std::string(v.value.str).find(", "), std::string::npos);
  ASSERT_TRUE(props->get("QR_LAST_SAVED", v));
  EXPECT_NE(std::string(v.value.str), "never");
  EXPECT_STREQ(info->text(3), "Shaft");
  EXPECT_EQ(info->numCustomInfo(), 2);

  // The same texts again change nothing: the drawing is not modified.
  db->setDbmod(0);
  ASSERT_TRUE(drawing->setAttributes(set.get()));
  EXPECT_EQ(db->dbmod(), 0);
}

TEST_F(PdmDrawingData, StandardNamesGoOnlyIntoGroupsTheRecordHas) {
  storeProps(db, kvutBuildList(1, "DWGPROPS COOKIE", 2, "Title", 3, "Old", 41, 2461389.5, 0));
  auto set = newSet();
  ASSERT_TRUE(set->set("QR_SUBJECT", text("New")));
  ASSERT_TRUE(set->set("QR_NOTE", text("no group 6")));
  ASSERT_TRUE(set->set("QR_CREATION_DATE", text("today")));
  db->setDbmod(0);
  ASSERT_TRUE(drawing->setAttributes(set.get()));
  // The date goes to the host as a custom entry, never into group 41.
  EXPECT_EQ(recordOf(db), "1 DWGPROPS COOKIE|2 Title|3 New|41 #|300 QR_CREATION_DATE|301 today|");
  auto props = hold(drawing->getAttributes());
  KvNvPDMValue v{};
  ASSERT_TRUE(props->get("QR_CREATION_DATE", v));
  EXPECT_EQ(std::string(v.value.str), "Tuesday, December 15, 2026 12:00:00 AM");
  EXPECT_FALSE(props->get("QR_NOTE", v));
  EXPECT_FALSE(props->get("QR_LAST_SAVED", v));
  EXPECT_TRUE(KvNvPDMDwgProps::isStandardName("QR_NOTE"));
  EXPECT_FALSE(KvNvPDMDwgProps::isStandardName("QR_LAST_SAVED"));
  EXPECT_FALSE(KvNvPDMDwgProps::isStandardName("qr_note"));
}
