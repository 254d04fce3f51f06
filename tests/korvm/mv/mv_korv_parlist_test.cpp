// Parameter lists on drawing objects: written, read and erased in the extension dictionary,
// through a DXF save and reopen, with and without the classes registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../../support/run_program.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/rx/kvrx.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

// Drives the parameter list calls through the object id of one line in a fresh database, while
// entryClass looks past them at the dictionary entry itself. The fixture registers both filer
// classes before each test and withdraws them after it; that registration is shared by the whole
// process, so tests that take it away must put it back before they end. Drawings go out through
// save, which notes the path for later removal, and come back through reopen. Ids belong to one
// database, so sameObject finds the line again by its handle.
bool haveEzdxf() { return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0; }

// The d1 argument is the one value that differs between lists, so comparing with partList(6) or
// partList(7) tells which write a read has answered.
MvVariant partList(double d1) {
  MvVariant list(MvVariant::kList, MvVariant::kSystemFlag);
  list.replaceAt("Name", MvVariant("M10x40", MvVariant::kSystemFlag));
  list.replaceAt("Parameter@L", MvVariant(40.0, MvVariant::kSystemFlag));
  list.replaceAt("Parameter@D1", MvVariant(d1, MvVariant::kSystemFlag));
  return list;
}

class ParListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KnvParListFiler::rxInit();
    KnvNewParListFiler::rxInit();
    m_db = std::make_unique<KvDbDatabase>();
    m_line = addLine(m_db.get());
  }
  // Classes go in the reverse order of SetUp. The database is still alive here, since m_db is
  // destroyed with the fixture after this call.
  void TearDown() override {
    KnvNewParListFiler::rxUninit();
    KnvParListFiler::rxUninit();
  }

  // The line is closed, not deleted, once the block record has taken it in. The id stays usable
  // after the close and is what the list calls take.
  static KvDbObjectId addLine(KvDbDatabase* db) {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
    auto* line = new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0));
    KvDbObjectId id;
    EXPECT_EQ(ms->appendKvDbEntity(id, line), Kv::eOk);
    line->close();
    return id;
  }
  // The entry under the name in the object's extension dictionary: its class name, or "".
  static std::string entryClass(KvDbObjectId object, const char* name) {
    // An empty answer covers four cases: the object does not open, it has no extension dictionary,
    // the name is missing, or the entry does not open. The name comes from the runtime class, so
    // an entry that the host keeps as another kind of object shows that other name.
    KvDbObjectPointer<KvDbObject> obj(object, KvDb::kForRead);
    if (!obj || obj->extensionDictionary().isNull()) return "";
    KvDbObjectPointer<KvDbDictionary> dict(obj->extensionDictionary(), KvDb::kForRead);
    KvDbObjectId id;
    if (!dict || dict->getAt(name, id) != Kv::eOk) return "";
    KvDbObjectPointer<KvDbObject> entry(id, KvDb::kForRead);
    return entry ? entry->isA()->name() : "";
  }
  // An entry of the old class, as earlier releases wrote it.
  static void addOldEntry(KvDbObjectId object, const char* name, const MvVariant& list) {
    // A failed ASSERT in here leaves this helper but not the test that called it, so the test's
    // own checks on the entry still count.
    KvDbObjectPointer<KvDbObject> obj(object, KvDb::kForWrite);
    if (obj->extensionDictionary().isNull()) {
      ASSERT_EQ(obj->createExtensionDictionary(), Kv::eOk);
    }
    KvDbObjectPointer<KvDbDictionary> dict(obj->extensionDictionary(), KvDb::kForWrite);
    auto* old = new KnvParListFiler;
    ASSERT_EQ(old->setList(list), 0);
    KvDbObjectId id;
    ASSERT_EQ(dict->setAt(name, old, id), Kv::eOk);
    old->close();
  }
  std::string save(KvDbDatabase* db, const char* name) {
    // The process's own name: suites of two checkouts may run side by side.
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
    EXPECT_EQ(db->saveAs(path.c_str()), Kv::eOk);
    // The path is noted even if the save failed, because EXPECT does not return, so a partly
    // written file is removed too. The newest file is at the back, which a later reopen relies on.
    m_files.push_back(path);
    return path;
  }
  // The caller owns the database. The pointer starts as null, so a read that sets nothing gives an
  // empty result that a test can check.
  static std::unique_ptr<KvDbDatabase> reopen(const std::string& path, std::string* error = nullptr) {
    KvDbDatabase* db = nullptr;
    EXPECT_EQ(kvdbReadDwgFile(path.c_str(), db, error), Kv::eOk);
    return std::unique_ptr<KvDbDatabase>(db);
  }
  static KvDbObjectId sameObject(KvDbDatabase* db, KvDbObjectId original) {
    KvDbObjectId id;
    EXPECT_EQ(db->getKvDbObjectId(id, false, original.handle()), Kv::eOk);
    return id;
  }
  // Runs after TearDown, also when an ASSERT ended the test early, so the files go in either case.
  ~ParListTest() override {
    for (const std::string& f : m_files) std::filesystem::remove(f);
  }

  std::unique_ptr<KvDbDatabase> m_db;
  KvDbObjectId m_line;
  std::vector<std::string> m_files;
};

TEST_F(ParListTest, WriteReadEraseByKey) {
  EXPECT_EQ(KnvNewParListFiler::writeParList(m_line, partList(5), "A"), 0);
  EXPECT_EQ(entryClass(m_line, "KnvParList@A"), "KnvNewParListFiler");
  // A second write under the same key replaces the first: the read below gets 6, not 5.
  EXPECT_EQ(KnvNewParListFiler::writeParList(m_line, partList(6), "A"), 0);
  // A null key and an empty one mean the same entry, named without the "@" part; this list is read
  // back below with "".
  EXPECT_EQ(KnvNewParListFiler::writeParList(m_line, partList(7), nullptr), 0);
  EXPECT_EQ(entryClass(m_line, "KnvParList"), "KnvNewParListFiler");
  MvVariant got;
  EXPECT_EQ(KnvNewParListFiler::readParList(m_line, got, "A"), 0);
  EXPECT_EQ(got, partList(6));
  EXPECT_EQ(KnvNewParListFiler::readParList(m_line, got, ""), 0);
  EXPECT_EQ(got, partList(7));

  // Refusals leave the caller's variant and the stored list alone.
  const MvVariant before = got;
  struct Case {
    const char* what;
    int rc;
    // Lambdas without captures convert to this plain pointer type, so each case can choose its own
    // call. The variant passed in holds partList(7), a valid list, so in the null object write it
    // is the id that causes the refusal.
    int (*call)(KvDbObjectId, MvVariant&);
  } const cases[] = {
      {"never written", 3, [](KvDbObjectId o, MvVariant& v) { return KnvNewParListFiler::readParList(o, v, "B"); }},
      {"null object", 3, [](KvDbObjectId, MvVariant& v) { return KnvNewParListFiler::readParList(KvDbObjectId(), v, "A"); }},
      {"no list", 3, [](KvDbObjectId o, MvVariant&) { return KnvNewParListFiler::writeParList(o, MvVariant(1.0), "A"); }},
      {"null object write", 3, [](KvDbObjectId, MvVariant& v) { return KnvNewParListFiler::writeParList(KvDbObjectId(), v, "A"); }},
      {"erase missing", 3, [](KvDbObjectId o, MvVariant&) { return KnvNewParListFiler::eraseParList(o, "B"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(m_line, got), c.rc);
    EXPECT_EQ(got, before);
  }
  // One refused write above aimed a plain 1.0 at "A"; reading 6 here shows that it did not get as
  // far as the entry.
  EXPECT_EQ(KnvNewParListFiler::readParList(m_line, got, "A"), 0);
  EXPECT_EQ(got, partList(6));

  // A line without extension dictionary has no lists.
  const KvDbObjectId bare = addLine(m_db.get());
  EXPECT_EQ(KnvNewParListFiler::readParList(bare, got, nullptr), 3);
  EXPECT_EQ(KnvNewParListFiler::eraseParList(bare, nullptr), 3);

  EXPECT_EQ(KnvNewParListFiler::eraseParList(m_line, ""), 0);
  EXPECT_EQ(entryClass(m_line, "KnvParList"), "");
  // An empty class name could also mean that the whole dictionary had gone. Finding "A" still
  // there shows that the erase took just the one entry.
  EXPECT_EQ(entryClass(m_line, "KnvParList@A"), "KnvNewParListFiler");
}

TEST_F(ParListTest, EmptyParametersLeaveTheCallersCopyOnly) {
  MvVariant list = partList(5);
  // The name stays in the list with an empty value, which differs from a list that never had the
  // name.
  list.replaceAt("Parameter@D1", MvVariant());
  ASSERT_EQ(KnvNewParListFiler::writeParList(m_line, list, "A"), 0);
  MvVariant got;
  ASSERT_EQ(KnvNewParListFiler::readParList(m_line, got, "A"), 0);
  // The read drops names whose value is empty, while "Parameter@L" with its 40.0 comes through.
  EXPECT_EQ(got.at("Parameter@D1"), nullptr);
  EXPECT_NE(got.at("Parameter@L"), nullptr);
  KvDbObjectPointer<KvDbObject> obj(m_line, KvDb::kForRead);
  KvDbObjectPointer<KvDbDictionary> dict(obj->extensionDictionary(), KvDb::kForRead);
  KnvNewParListFiler* entry = nullptr;
  ASSERT_EQ(dict->getAt("KnvParList@A", entry, KvDb::kForRead), Kv::eOk);
  // The stored list still has the empty "Parameter@D1", so the dropping happens on the way out and
  // not in the write. The entry was opened through a raw pointer and has to be closed by hand.
  EXPECT_EQ(entry->list(), list);
  entry->close();
}

TEST_F(ParListTest, AnOldEntryBecomesTheNewClassAtItsFirstRead) {
  addOldEntry(m_line, "KnvParList@Old", partList(3));
  EXPECT_EQ(entryClass(m_line, "KnvParList@Old"), "KnvParListFiler");
  MvVariant got;
  ASSERT_EQ(KnvNewParListFiler::readParList(m_line, got, "Old"), 0);
  EXPECT_EQ(got, partList(3));
  // The read has replaced the entry, so readParList can change the drawing it reads from.
  EXPECT_EQ(entryClass(m_line, "KnvParList@Old"), "KnvNewParListFiler");
  // This second read goes through the converted entry and shows that the list itself was carried
  // over.
  ASSERT_EQ(KnvNewParListFiler::readParList(m_line, got, "Old"), 0);
  EXPECT_EQ(got, partList(3));
}

TEST_F(ParListTest, AnEntryOfAnotherClassIsNoList) {
  {
    // The inner scope ends both write opens before the calls below open the same object by its id.
    KvDbObjectPointer<KvDbObject> obj(m_line, KvDb::kForWrite);
    ASSERT_EQ(obj->createExtensionDictionary(), Kv::eOk);
    KvDbObjectPointer<KvDbDictionary> dict(obj->extensionDictionary(), KvDb::kForWrite);
    auto* other = new KvDbXrecord;
    KvDbObjectId id;
    ASSERT_EQ(dict->setAt("KnvParList@X", other, id), Kv::eOk);
    other->close();
  }
  MvVariant got = partList(1);
  EXPECT_EQ(KnvNewParListFiler::readParList(m_line, got, "X"), 3);
  // A write does not replace an entry of a foreign class either: it answers 3 and the record stays
  // under the name.
  EXPECT_EQ(KnvNewParListFiler::writeParList(m_line, partList(2), "X"), 3);
  EXPECT_EQ(got, partList(1));
  EXPECT_EQ(entryClass(m_line, "KnvParList@X"), "KvDbXrecord");
}

// Entries of a newer release, and malformed lists, answer the filer's status: the host keeps
// such objects as it keeps what it cannot read.
TEST_F(ParListTest, NewerVersionsAndMalformedListsAnswerStatuses) {
  KnvNewParListFiler probe;
  KvDbMemoryDwgFiler newer(nullptr);
  // The reader expects the base class part first. The qualified call writes that part alone, so
  // the version that follows can be chosen freely: 1 here, against the 0 of the malformed list
  // below.
  probe.KvDbObject::dwgOutFields(&newer);
  newer.writeInt32(1);
  KvDbMemoryDwgFiler newerIn(nullptr, newer.bytes());
  EXPECT_EQ(probe.dwgInFields(&newerIn), Kv::eMakeMeProxy);

  KvDbListDxfFiler out(nullptr);
  out.writeString(100, "KnvNewParListFiler");
  // Version 0 gets past the version check, so the failure has to come from the list contents
  // further on.
  out.writeInt32(90, 0);
  out.writeInt32(90, 0);   // type code
  out.writeInt32(90, 8);   // a list
  out.writeInt32(90, 1);   // of one entry
  out.writeInt16(70, 1);   // whose name is no text
  // The chain owns the groups and the filer reads them through a bare pointer, so the chain must
  // outlive the filer.
  KvRbChain groups(out.takeList());
  KvDbListDxfFiler in(nullptr, groups.get());
  EXPECT_EQ(probe.dxfInFields(&in), Kv::eBadDxfSequence);
  EXPECT_STREQ(in.errorMessage(), "Bad DXF Sequence");

  KvDbListDxfFiler newerDxf(nullptr);
  newerDxf.writeString(100, "KnvNewParListFiler");
  newerDxf.writeInt32(90, 1);
  KvRbChain newerGroups(newerDxf.takeList());
  KvDbListDxfFiler newerDxfIn(nullptr, newerGroups.get());
  // The groups end right after the version, so this answer comes without reading any list
  // contents.
  EXPECT_EQ(probe.dxfInFields(&newerDxfIn), Kv::eMakeMeProxy);
}

TEST_F(ParListTest, ListsSurviveSaveAndReopenWithAndWithoutTheClasses) {
  // The empty "Parameter@D2" goes into the file, yet the reads after reopening are compared with
  // partList(5), which lacks it.
  MvVariant withEmpty = partList(5);
  withEmpty.replaceAt("Parameter@D2", MvVariant());
  ASSERT_EQ(KnvNewParListFiler::writeParList(m_line, withEmpty, "A"), 0);
  addOldEntry(m_line, "KnvParList@Old", partList(3));
  const std::string first = save(m_db.get(), "mv_korv_parlists.dxf");

  if (haveEzdxf()) {
    std::string printed;
    const std::string script =
        "import ezdxf,sys\n"
        "d=ezdxf.readfile(sys.argv[1])\n"
        "print(sorted(c.dxf.name for c in d.classes if 'PARLIST' in c.dxf.name))\n"
        "print(sorted(e.dxftype() for e in d.objects if 'PARLIST' in e.dxftype()))\n";
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 -c \"" + script + "\" " + first, &printed), 0);
    // The class names in the file differ from the C++ ones. Each class is listed once and has one
    // object, since "A" was written with the new class and "Old" with the old one.
    EXPECT_EQ(printed, "['NEWSTDPARTPARLIST', 'STDPARTPARLIST']\n['NEWSTDPARTPARLIST', 'STDPARTPARLIST']\n");
  }

  {
    std::unique_ptr<KvDbDatabase> db = reopen(first);
    const KvDbObjectId line = sameObject(db.get(), m_line);
    EXPECT_EQ(entryClass(line, "KnvParList@A"), "KnvNewParListFiler");
    EXPECT_EQ(entryClass(line, "KnvParList@Old"), "KnvParListFiler");
    MvVariant got;
    ASSERT_EQ(KnvNewParListFiler::readParList(line, got, "A"), 0);
    EXPECT_EQ(got, partList(5));
    ASSERT_EQ(KnvNewParListFiler::readParList(line, got, "Old"), 0);
    EXPECT_EQ(got, partList(3));
    // The read just above already turned "Old" into the new class, so this erases a converted
    // entry in a reopened drawing.
    EXPECT_EQ(KnvNewParListFiler::eraseParList(line, "Old"), 0);
    EXPECT_EQ(KnvNewParListFiler::writeParList(line, partList(8), "B"), 0);
    save(db.get(), "mv_korv_parlists_2.dxf");
  }
  {
    // The back of m_files is the second file, saved just above. The first one stays untouched for
    // the part without classes.
    std::unique_ptr<KvDbDatabase> db = reopen(m_files.back());
    const KvDbObjectId line = sameObject(db.get(), m_line);
    MvVariant got;
    EXPECT_EQ(KnvNewParListFiler::readParList(line, got, "Old"), 3);
    ASSERT_EQ(KnvNewParListFiler::readParList(line, got, "B"), 0);
    EXPECT_EQ(got, partList(8));
  }

  // Without the classes the entries stay, as objects the host keeps, and come back whole.
  KnvNewParListFiler::rxUninit();
  // Both classes must be gone before the drawing is opened, because their presence at the read
  // decides what the entries become.
  KnvParListFiler::rxUninit();
  std::string kept;
  {
    std::unique_ptr<KvDbDatabase> db = reopen(first);
    const KvDbObjectId line = sameObject(db.get(), m_line);
    EXPECT_NE(entryClass(line, "KnvParList@A"), "");
    // The entry exists but under a different class, which shows that the classes really were
    // absent during the read.
    EXPECT_NE(entryClass(line, "KnvParList@A"), "KnvNewParListFiler");
    kept = save(db.get(), "mv_korv_parlists_kept.dxf");
  }
  // Registered again before the reopen, so the entries can be read as lists, and so TearDown finds
  // the classes it withdraws.
  KnvParListFiler::rxInit();
  KnvNewParListFiler::rxInit();
  std::unique_ptr<KvDbDatabase> db = reopen(kept);
  const KvDbObjectId line = sameObject(db.get(), m_line);
  MvVariant got;
  ASSERT_EQ(KnvNewParListFiler::readParList(line, got, "A"), 0);
  EXPECT_EQ(got, partList(5));
}

// A list whose groups a drawing holds malformed: the drawing opens, the entry is kept as the
// host keeps what it cannot read, and it holds no list.
TEST_F(ParListTest, AMalformedStoredListStillOpensTheDrawing) {
  ASSERT_EQ(KnvNewParListFiler::writeParList(m_line, partList(5), "A"), 0);
  const std::string path = save(m_db.get(), "mv_korv_parlists_bad.dxf");
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  std::string s = text.str();
  // The name's text group becomes a group of another code.
  const size_t at = s.find("\nM10x40\n");
  ASSERT_NE(at, std::string::npos);
  // The search hit starts at the line break before the text, so the line above it holds the group
  // code. If the text were "\n  1\nM10x40\n", at would be 4 and codeLine 0, and the three
  // characters between them would become 302.
  const size_t codeLine = s.rfind('\n', at - 1);
  s.replace(codeLine + 1, at - codeLine - 1, "302");
  // The temporary stream closes at the end of this statement, so the changed text is on disk
  // before the reopen.
  std::ofstream(path) << s;
  std::string error;
  std::unique_ptr<KvDbDatabase> db = reopen(path, &error);
  ASSERT_TRUE(db) << error;
  const KvDbObjectId line = sameObject(db.get(), m_line);
  EXPECT_NE(entryClass(line, "KnvParList@A"), "");
  MvVariant got;
  // The entry is present, as the line above shows, but readParList treats it like an entry of any
  // other class and answers 3.
  EXPECT_EQ(KnvNewParListFiler::readParList(line, got, "A"), 3);
}

TEST_F(ParListTest, AnotherClassOfTheSameNameStopsTheHost) {
  KnvNewParListFiler::rxInit();  // the same class again: nothing happens
  EXPECT_EQ(KnvNewParListFiler::desc(), kvrxClassByName("KnvNewParListFiler"));
  // The block runs in a child process, so withdrawing the class and giving its name to another
  // leaves this process's registration alone for TearDown.
  EXPECT_DEATH(
      {
        KnvNewParListFiler::rxUninit();
        kvrxNewClass("KnvNewParListFiler", "KvDbObject", nullptr, "OTHERPARLIST");
        kvrxBuildClassHierarchy();
        KnvNewParListFiler::rxInit();
      },
      "Class mismatch");
}

}  // namespace
