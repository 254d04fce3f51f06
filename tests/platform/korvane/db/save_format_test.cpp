// Saves in older formats: the format table, the version objects hear in decomposeForSave, the
// replacement written under the object's handle, objects that erase themselves left out of the
// file, and the drawing in memory unchanged; and subErase, which erase, unerase and undo call.
#include <string>
#include <vector>

#include "db_test_util.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/db/kvdb_undo.h"

namespace {

// An object of a module class: it stands as an extension record in formats of version 21 and
// below, or leaves itself out ("ERASE" in its data); it records the versions it heard and every
// subErase with the database's undo state.
class KorvTestSaved : public KvDbObject {
 public:
  static KvRxClass* s_class;
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  static std::vector<std::string> log;

  std::string data;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override {
    if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(f)) return es;
    return f->writeString(data.c_str());
  }
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override {
    if (Kv::ErrorStatus es = KvDbObject::dwgInFields(f)) return es;
    return f->readString(&data);
  }
  Kv::ErrorStatus decomposeForSave(int version, KvDbObject*& replaceObj, KvDbObjectId& replaceId,
                                   bool& exchange) override {
    replaceObj = nullptr;
    replaceId = KvDbObjectId();
    exchange = false;
    log.push_back(data + " " + std::to_string(version) + (isWriteEnabled() ? " w" : ""));
    if (version > 21) return Kv::eOk;
    if (data == "ERASE") return erase(true);
    auto* rec = new KvDbXrecord;
    KvRbChain chain(kvutBuildList(1, "STANDS FOR", 2, data.c_str(), RTNONE));
    rec->setFromRbChain(chain.get());
    replaceObj = rec;
    return Kv::eOk;
  }
  Kv::ErrorStatus subErase(bool erasing) override {
    Kv::ErrorStatus es = KvDbObject::subErase(erasing);
    log.push_back("subErase " + data + (erasing ? " 1" : " 0") + (database() && database()->isUndoing() ? " undoing" : ""));
    return data == "REFUSE" ? Kv::eNotApplicable : es;
  }
};
KvRxClass* KorvTestSaved::s_class = nullptr;
std::vector<std::string> KorvTestSaved::log;

class SaveFormats : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    KvDbObject::desc();
    if (!KorvTestSaved::s_class)
      KorvTestSaved::s_class = kvrxNewClass("KorvTestSaved", "KvDbObject", [] () -> KvRxObject* { return new KorvTestSaved; },
                                            "KORVTESTSAVED", "KorvTest|saved", 25, 2, 0);
    KorvTestSaved::log.clear();
  }

  // Adds an object with the data under the key of the named-object dictionary.
  KvDbObjectId add(const char* key, const char* data) {
    KvDbDictionary* nod = nullptr;
    EXPECT_EQ(kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
    auto* obj = new KorvTestSaved;
    obj->data = data;
    KvDbObjectId id;
    EXPECT_EQ(nod->setAt(key, obj, id), Kv::eOk);
    obj->close();
    nod->close();
    return id;
  }

  std::string kindOf(KvDbDatabase* d, const char* key) {
    KvDbDictionary* nod = nullptr;
    if (kvdbOpenObject(nod, d->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return "?";
    KvDbObjectId id;
    std::string kind = nod->getAt(key, id) == Kv::eOk ? id.stub()->obj->dxfName() : "";
    nod->close();
    return kind;
  }
};

}  // namespace

TEST_F(SaveFormats, TheTableOfCodes) {
  struct Case { int code; int version; bool older; } cases[] = {
      {4, 19, true}, {8, 21, true}, {12, KvDb::kDHL_1015, true}, {24, KvDb::kDHL_CURRENT, false}};
  for (const Case& c : cases) {
    const KvDbSaveFormat* f = kvdbSaveFormat(c.code);
    ASSERT_NE(f, nullptr) << c.code;
    EXPECT_EQ(f->dwgVersion, c.version);
    EXPECT_EQ(kvdbIsOlderSaveFormat(c.code), c.older);
  }
  EXPECT_EQ(kvdbSaveFormat(5), nullptr);
  EXPECT_FALSE(kvdbIsOlderSaveFormat(5));
  EXPECT_EQ(kvdbSaveAs(db.get(), "x.dxf", 5), Kv::eInvalidInput);
}

TEST_F(SaveFormats, OlderVersionsWriteWhatObjectsStandInAndTheDrawingStays) {
  KvDbObjectId replaced = add("REPLACED", "first");
  KvDbObjectId erased = add("ERASED", "ERASE");
  const std::string file = ::testing::TempDir() + "korv_older_format.dxf";
  std::string error;
  ASSERT_TRUE(kvdxfWriteFileForVersion(db.get(), file, 21, error)) << error;
  // The objects of the copy heard the version, open for write.
  EXPECT_EQ(KorvTestSaved::log, (std::vector<std::string>{"first 21 w", "ERASE 21 w", "subErase ERASE 1"}));
  std::unique_ptr<KvDbDatabase> written = kvdxfReadFile(file, error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(kindOf(written.get(), "REPLACED"), "XRECORD");
  EXPECT_EQ(kindOf(written.get(), "ERASED"), "");
  // The replacement has the object's handle.
  KvDbObjectId inFile = written->getIdForHandle(replaced.handle());
  ASSERT_TRUE(inFile.isResident());
  EXPECT_STREQ(inFile.stub()->obj->dxfName(), "XRECORD");
  // In memory, nothing changed.
  EXPECT_FALSE(erased.isErased());
  EXPECT_EQ(kindOf(db.get(), "REPLACED"), "KORVTESTSAVED");
  EXPECT_EQ(db->dbmod() & 1, 1);  // as the additions left it

  // The host's own format: objects hear it without being opened and stand as they are.
  KorvTestSaved::log.clear();
  ASSERT_TRUE(kvdxfWriteFileForVersion(db.get(), file, KvDb::kDHL_CURRENT, error)) << error;
  EXPECT_EQ(KorvTestSaved::log, (std::vector<std::string>{"first 25", "ERASE 25"}));
  written = kvdxfReadFile(file, error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(kindOf(written.get(), "REPLACED"), "KORVTESTSAVED");
  EXPECT_EQ(kindOf(written.get(), "ERASED"), "KORVTESTSAVED");
}

TEST_F(SaveFormats, EraseUneraseAndUndoAskSubErase) {
  KvDbUndoController* undo = db->startUndo();
  KvDbObjectId keep = add("KEEP", "plain");
  KvDbObjectId refuse = add("REFUSE", "REFUSE");
  KorvTestSaved::log.clear();
  KvDbObject* obj = nullptr;
  ASSERT_EQ(kvdbOpenKvDbObject(obj, refuse, KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(obj->erase(true), Kv::eNotApplicable);  // refused: nothing changes
  obj->close();
  EXPECT_FALSE(refuse.isErased());

  undo->beginGroup();
  ASSERT_EQ(kvdbOpenKvDbObject(obj, keep, KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(obj->erase(true), Kv::eOk);
  obj->close();
  KvDbObjectId made = add("MADE", "made");
  undo->endGroup();
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_FALSE(keep.isErased());
  EXPECT_FALSE(made.isResident());
  EXPECT_EQ(KorvTestSaved::log, (std::vector<std::string>{"subErase REFUSE 1", "subErase plain 1",
                                                          "subErase made 1 undoing", "subErase plain 0 undoing"}));
}
