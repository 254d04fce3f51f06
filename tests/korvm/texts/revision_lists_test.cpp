// Revision lists in the drawing: a list kept in memory until it is created, created with its
// header, appended to, found again by its rows, read, rebuilt, moved and erased; its rows as
// data sets; the row iterator; the places of a space with a list, walked over the title blocks
// of a title service that the test registers; the row data written into an attached reference
// edited in place.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_referenced.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_highlights.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/xref_files.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/texts/revision_lists.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/mv_load.h"
#include "tests/support/mvl_objects.h"
#include "tests/support/module_fixture.h"
#include "tests/support/table_records.h"
#include "tests/support/title_blocks.h"

namespace {

namespace fs = std::filesystem;
const double kO[3] = {0, 0, 0};

// Title blocks as the test makes them: objects of owner "MVL" type "TIT".
class TestTitles final : public KvNvTitleService {
 public:
  std::vector<KvDbObjectId> titles;
  KvNvTitleIterator* newTitleIterator() override { return new Iterator(titles); }

 private:
  class Iterator final : public KvNvTitleIterator {
   public:
    explicit Iterator(std::vector<KvDbObjectId> t) : m_titles(std::move(t)) {}
    void release() override { delete this; }
    int setMode(int mode) override { return std::exchange(m_mode, mode); }
    void step() override { ++m_at; }
    bool done() const override { return m_at >= m_titles.size(); }
    void start() override { m_at = 0; }
    Kv::ErrorStatus titleId(KvDbObjectId& id) const override {
      if (done()) return Kv::eInvalidIndex;
      id = m_titles[m_at];
      return Kv::eOk;
    }

   private:
    std::vector<KvDbObjectId> m_titles;
    size_t m_at = 0;
    int m_mode = 0;
  };
};

// The layer module's stand-in: without it no row block is inserted.
struct LayerModule {
  LayerModule() { loaded = kvrxDynamicLinker()->loadModule(KORV_TEST_LAYER_MODULE, true); }
  ~LayerModule() {
    if (loaded) kvrxDynamicLinker()->unloadModule(KORV_TEST_LAYER_MODULE, false);
  }
  bool loaded = false;
};

class RevisionLists : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    ASSERT_TRUE(layers.loaded);
    folder = fs::temp_directory_path() / ("korv_revlists_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The container "rev": header rev0 at its origin, row block rev1 below it.
    block("rev0", {{"HEAD", "Revisions"}});
    block("rev1", {{"MVL-REV-NR{2}", ""},
                   {"MVL-REV-DAT{6}", ""},
                   {"MVL-REV-TEXT1{43}", ""},
                   {"MVL-REV-TEXT2{43}", ""},
                   {"MVL-REV-NAME{7}", ""},
                   {"MVL-REV-BLK{6}", ""}});
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "rev", 70, 0, 10, kO, RTNONE));
    const double below[3] = {0, -5, 0};
    make(kvutBuildList(RTDXF0, "INSERT", 8, "0", 2, "rev0", 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "INSERT", 8, "0", 2, "rev1", 10, below, RTNONE));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  }
  void TearDown() override {
    kvedInputClearQueue();
    ConfiguredModuleTest::TearDown();
    fs::remove_all(folder);
  }
  struct Def {
    const char* tag;
    const char* value;
  };
  static void block(const char* name, const std::vector<Def>& defs) {
    make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 2, 10, kO, RTNONE));
    const double a[3] = {0, 0, 0}, b[3] = {40, 0, 0}, c[3] = {40, 4, 0};
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, a, 11, b, RTNONE));
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, b, 11, c, RTNONE));
    double x = 0;
    for (const Def& d : defs) {
      const double at[3] = {x += 1, 1, 0};
      make(kvutBuildList(RTDXF0, "ATTDEF", 8, "0", 10, at, 40, 1.0, 1, d.value, 3, d.tag, 2, d.tag, 70, 0, RTNONE));
    }
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  }
  void useRowBlock(KvNvRevListImp& list) const {
    list.setRowBlock("rev", (folder.string() + "/").c_str());
    list.setSpaceId(kvdbWorkingDatabase()->modelSpaceId());
  }
  static KvNvRevItemImp row(const char* nr, const char* text) {
    KvNvRevItemImp r;
    r.initFromBlock("rev", "");
    r.setNr(nr);
    r.setText1(text);
    return r;
  }
  // A list of two rows created at the point (world).
  void twoRows(KvNvRevListImp& list, const double at[3]) const {
    useRowBlock(list);
    KvNvRevItemImp first = row("1", "first");
    ASSERT_EQ(list.appendItem(first), 1);
    ASSERT_EQ(list.create(true, at), 1);
    KvNvRevItemImp second = row("2", "second");
    ASSERT_EQ(list.appendItem(second), 1);
  }
  static std::vector<std::string> blockNames(const kds_name ss) {
    std::vector<std::string> out;
    int32_t n = 0;
    kvedSSLength(ss, &n);
    for (int32_t i = 0; i < n; ++i) {
      kds_name e;
      kvedSSName(ss, i, e);
      KvRbChain list(kvdbEntGet(e));
      out.push_back(mvl_entassoc(2, list.get())->resval.str);
    }
    return out;
  }
  static KvDbObjectId idOf(const kds_name name) {
    KvDbObjectId id;
    kvdbGetObjectId(id, name);
    return id;
  }
  // An object of owner "MVL" with the type and the entities as members.
  static KvDbObjectId object(const char* type, const std::vector<const int64_t*>& members) {
    return idOf(korvtest::mvlObject(members, type).data());
  }
  // A title block whose frame is the rectangle from (x0 y0) to (x1 y1).
  static KvDbObjectId title(double x0, double y0, double x1, double y1) {
    const double p0[3] = {x0, y0, 0}, p1[3] = {x1, y0, 0}, p2[3] = {x1, y1, 0}, p3[3] = {x0, y1, 0};
    kds_name f, mark;
    make(kvutBuildList(RTDXF0, "LWPOLYLINE", 8, "0", 90, 4, 70, 1, 10, p0, 10, p1, 10, p2, 10, p3, RTNONE), f);
    object("SDF", {f});
    const double at[3] = {x1 - 1, y0 + 1, 0};
    make(kvutBuildList(RTDXF0, "POINT", 8, "0", 10, at, RTNONE), mark);
    return object("TIT", {f, mark});
  }
  LayerModule layers;
  fs::path folder;
};

TEST_F(RevisionLists, KeptInMemoryThenCreatedAppendedAndReadBack) {
  KvNvRevListImp list;
  useRowBlock(list);
  EXPECT_EQ(list.count(), 0);
  kds_name ss;
  EXPECT_EQ(list.collectRows(ss, true, nullptr), -3);
  // Not in the drawing: the row stays in memory, and the operations that need the list's
  // object answer -1.
  KvNvRevItemImp first = row("1", "first");
  ASSERT_EQ(list.appendItem(first), 1);
  EXPECT_EQ(list.entries(), 1u);
  EXPECT_FALSE(list.hasObject());
  EXPECT_EQ(list.eraseObjects(), -1);
  EXPECT_EQ(list.dragPosition(), -1);
  EXPECT_EQ(list.transformBy(KvGeMatrix3d()), -1);
  KvNvRevListIteratorImp memory(list, 0);
  EXPECT_FALSE(memory.drawing());
  ASSERT_TRUE(memory.first());
  KvNvRevItemImp copy;
  ASSERT_EQ(memory.getItem(copy), 1);
  EXPECT_STREQ(copy.getText1(), "first");

  // create: header and the row in memory as one object, at the point.
  const double at[3] = {500, 50, 0};
  ASSERT_EQ(list.create(true, at), 1);
  EXPECT_EQ(list.create(true, at), -1);
  ASSERT_TRUE(list.hasObject());
  EXPECT_EQ(list.count(), 1);
  KvNvRevItemImp second = row("2", "second");
  ASSERT_EQ(list.appendItem(second), 1);
  EXPECT_TRUE(second.hasBlockRef());
  EXPECT_EQ(list.count(), 2);

  // The rows in handle order, the header first; without it the header comes in the array.
  ASSERT_EQ(list.collectRows(ss, true, nullptr), 1);
  EXPECT_EQ(blockNames(ss), (std::vector<std::string>{"rev0", "rev1", "rev1"}));
  mvl_ssfree(ss);
  std::vector<KvDbObjectId> headers;
  ASSERT_EQ(list.collectRows(ss, false, &headers), 1);
  EXPECT_EQ(blockNames(ss), (std::vector<std::string>{"rev1", "rev1"}));
  mvl_ssfree(ss);
  EXPECT_EQ(headers.size(), 1u);

  // Rows by index; next stays on the last row.
  KvNvRevItemImp read;
  ASSERT_EQ(list.getItem(1, read), 1);
  EXPECT_STREQ(read.getText1(), "second");
  EXPECT_STREQ(read.getNr(), "2");
  EXPECT_EQ(list.getItem(2, read), 0);
  EXPECT_EQ(list.getItem(-1, read), 0);
  KvNvRevListIteratorImp rows(list, 0);
  ASSERT_TRUE(rows.drawing());
  ASSERT_TRUE(rows.first());
  EXPECT_TRUE(rows.next());
  EXPECT_TRUE(rows.next());
  ASSERT_EQ(rows.getItem(read), 1);
  EXPECT_STREQ(read.getText1(), "second");

  // A list read from the drawing: its rows, row block and object.
  KvNvRevListImp loaded;
  loaded.setRowBlock("", (folder.string() + "/").c_str());
  ASSERT_EQ(loaded.load(), 1);
  EXPECT_EQ(loaded.objectId(), list.objectId());
  EXPECT_STREQ(loaded.rowBlockName(), "rev");
  ASSERT_EQ(loaded.entries(), 2u);
  EXPECT_STREQ(loaded.rows()[0]->getText1(), "first");
  EXPECT_STREQ(loaded.rows()[1]->getText1(), "second");
  EXPECT_NEAR(loaded.position()[0], 500, 1e-9);

  // The row block is marked referenced.
  const KvDbObjectId container = korvtest::blockNamed(kvdbWorkingDatabase(), "rev");
  ASSERT_FALSE(container.isNull());
  EXPECT_EQ(list.checkRowBlock(), 1);
  EXPECT_TRUE(kvdbIsReferenced(container));
  KvNvRevListImp noBlock;
  noBlock.setRowBlock("norev", "");
  EXPECT_EQ(noBlock.checkRowBlock(), 0);
  // No referenced drawing in the frame: no dates stored. Dates on the last row are read back.
  EXPECT_EQ(list.getStoredDates(list.spaceId(), KvDbObjectId()), nullptr);
  ASSERT_EQ(kvdbRegApp("MAVREN_MVLREV_15"), RTNORM);
  {
    KvDbObjectPointer<KvDbEntity> last(second.blockRefId(), KvDb::kForWrite);
    ASSERT_TRUE(last);
    KvRbChain dates(kvutBuildList(1001, "MAVREN_MVLREV_15", 1002, "{", 1000, "ext", 1000, "20261201.0800", 1002, "}",
                                  1002, "{", 1000, "broken", 1002, "}", 0));
    ASSERT_EQ(last->setXData(dates.get()), Kv::eOk);
  }
  KvRbChain stored(list.getStoredDates(list.spaceId(), KvDbObjectId()));
  ASSERT_TRUE(stored);
  EXPECT_STREQ(stored->resval.str, "ext");
  ASSERT_TRUE(stored->next);
  EXPECT_STREQ(stored->next->resval.str, "20261201.0800");
  EXPECT_EQ(stored->next->next, nullptr);
}

TEST_F(RevisionLists, RebuildMoveTransformAndErase) {
  KvNvRevListImp list;
  const double at[3] = {500, 50, 0};
  twoRows(list, at);
  ASSERT_EQ(list.rebuild(), 1);
  EXPECT_EQ(list.count(), 2);
  KvNvRevItemImp read;
  ASSERT_EQ(list.getItem(0, read), 1);
  EXPECT_STREQ(read.getText1(), "first");
  ASSERT_EQ(list.getItem(1, read), 1);
  EXPECT_STREQ(read.getText1(), "second");

  // A cancelled drag keeps the position; a point becomes it.
  const double before[3] = {list.position()[0], list.position()[1], list.position()[2]};
  kvedInputQueueCancel();
  EXPECT_EQ(list.dragPosition(), -1);
  EXPECT_EQ(list.position()[0], before[0]);
  EXPECT_EQ(list.position()[1], before[1]);
  const double there[3] = {600, 70, 0};
  kvedInputQueuePoint(there);
  EXPECT_EQ(list.dragPosition(), 1);
  EXPECT_NEAR(list.position()[0], 600, 1e-9);

  // transformBy moves the members of the list's object: after the rebuild the header alone.
  kds_name ss;
  std::vector<KvDbObjectId> headers;
  ASSERT_EQ(list.collectRows(ss, false, &headers), 1);
  mvl_ssfree(ss);
  ASSERT_EQ(headers.size(), 1u);
  const auto headerX = [&] {
    KvDbObjectPointer<KvDbBlockReference> header(headers[0], KvDb::kForRead);
    return header ? header->position().x : -1.0;
  };
  const double x = headerX();
  KvGeMatrix3d shift;
  shift.setToTranslation(KvGeVector3d(10, 0, 0));
  ASSERT_EQ(list.transformBy(shift), 1);
  EXPECT_NEAR(headerX(), x + 10, 1e-9);

  // A row block that cannot be found fails the insertion and leaves the list as it was.
  KvNvRevListImp missing;
  useRowBlock(missing);
  ASSERT_EQ(missing.load(), 1);
  missing.setRowBlock("norev", (folder.string() + "/").c_str());
  KvNvRevItemImp third = row("3", "third");
  EXPECT_EQ(missing.appendItem(third), -5002);
  EXPECT_FALSE(third.hasBlockRef());
  EXPECT_EQ(missing.count(), 2);
  EXPECT_EQ(missing.entries(), 2u);

  // Erased: nothing is left to load.
  ASSERT_EQ(list.eraseObjects(), 1);
  EXPECT_EQ(list.count(), 0);
  KvNvRevListImp gone;
  useRowBlock(gone);
  EXPECT_EQ(gone.load(), -1);
  EXPECT_FALSE(gone.hasObject());
}

TEST_F(RevisionLists, HeaderOnlyList) {
  KvNvRevListImp list;
  useRowBlock(list);
  const double at[3] = {500, 50, 0};
  ASSERT_EQ(list.create(true, at), 1);
  KvNvRevListImp loaded;
  useRowBlock(loaded);
  ASSERT_EQ(loaded.load(), 1);
  EXPECT_EQ(loaded.objectId(), list.objectId());
  EXPECT_EQ(loaded.entries(), 0u);
  EXPECT_EQ(loaded.count(), 0);
  EXPECT_NEAR(loaded.position()[0], 500, 1e-9);
  EXPECT_EQ(loaded.rebuild(), -1);
}

TEST_F(RevisionLists, RowsAsDataSets) {
  KvNvRevListImp list;
  const double at[3] = {500, 50, 0};
  twoRows(list, at);
  KvNvPDMDataSet* data = list.getItemData(1);
  ASSERT_NE(data, nullptr);
  KvNvPDMValue value{};
  ASSERT_TRUE(data->get(MvString("MVL-REV-TEXT1"), value));
  EXPECT_STREQ(value.value.str, "second");
  // Values of the set into the row's attributes; an index out of range or no set changes nothing.
  value.value.str = const_cast<char*>("changed");
  data->set(MvString("MVL-REV-TEXT1"), value);
  EXPECT_TRUE(list.setItemData(1, data));
  EXPECT_FALSE(list.setItemData(2, data));
  EXPECT_FALSE(list.setItemData(0, nullptr));
  KvNvRevItemImp read;
  ASSERT_EQ(list.getItem(1, read), 1);
  EXPECT_STREQ(read.getText1(), "changed");
  // A new row from a set; an empty set sets the error and still adds the row.
  EXPECT_TRUE(list.addItemData(data));
  EXPECT_EQ(list.count(), 3);
  data->removeAll();
  KvNvPDMError::setLastError(0);
  EXPECT_TRUE(list.addItemData(data));
  EXPECT_EQ(KvNvPDMError::lastError(), -5001);
  EXPECT_EQ(list.count(), 4);
  data->release();
}

TEST_F(RevisionLists, PlacesOfTheSpaceWithAList) {
  // Without the title service there is no place.
  {
    KvNvRevSpaceIteratorImp none;
    EXPECT_TRUE(none.done());
  }
  auto* service = new TestTitles;
  kvrxServiceDictionary()->atPut(KVNV_TITLE_SERVICE_NAME, service);
  struct Unpublish {
    TestTitles* service;
    ~Unpublish() {
      kvrxServiceDictionary()->remove(KVNV_TITLE_SERVICE_NAME);
      delete service;
    }
  } unpublish{service};
  service->titles = {title(0, 0, 100, 100), title(200, 0, 300, 100)};
  // A list inside the first frame only.
  KvNvRevListImp inside;
  const double in[3] = {10, 90, 0};
  twoRows(inside, in);
  {
    KvNvRevSpaceIteratorImp places;
    ASSERT_FALSE(places.done());
    KvDbObjectId id;
    ASSERT_EQ(places.getTitleId(id), 1);
    EXPECT_EQ(id, service->titles[0]);
    EXPECT_FALSE(places.next());
    EXPECT_EQ(places.getTitleId(id), 0);
    EXPECT_EQ(places.count(), 1);
  }
  // A row straddling the second frame's border makes a list outside the frames.
  KvNvRevListImp straddling;
  const double across[3] = {290, 50, 0};
  twoRows(straddling, across);
  KvNvRevSpaceIteratorImp places;
  KvDbObjectId id;
  ASSERT_EQ(places.getTitleId(id), 1);
  EXPECT_TRUE(id.isNull());
  std::unique_ptr<KvNvRevListImp> found;
  EXPECT_EQ(places.getList(found), 1);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->hasObject());
  ASSERT_TRUE(places.next());
  ASSERT_EQ(places.getTitleId(id), 1);
  EXPECT_EQ(id, service->titles[0]);
  EXPECT_FALSE(places.next());
  EXPECT_TRUE(places.done());
  EXPECT_EQ(places.count(), 2);
  EXPECT_EQ(places.skip(1), 1);
  places.getTitleId(id);
  EXPECT_EQ(id, service->titles[0]);
  EXPECT_EQ(places.skip(2), 0);
  EXPECT_EQ(places.skip(0), 1);
}

// A row written into an attached reference while its editing in place closes: the reference of
// "MVLRV" joins the referenced drawing, survives the check-in and is written to its file; the
// row is read back from the reference.
class WriteOnCheckIn final : public KvApLongTransactionReactor {
 public:
  explicit WriteOnCheckIn(const KvNvRevItemImp& row) : m_row(row) {}
  void beginCheckIn(KvDbLongTransaction& lt) override { result = m_row.writeReferenceRow(&lt); }
  int result = 99;

 private:
  const KvNvRevItemImp& m_row;
};

TEST_F(RevisionLists, RowWrittenIntoAReferenceEditedInPlace) {
  const std::string file = (folder / "ext.dxf").string();
  {
    std::ofstream out(file);
    out << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n10.0\n21\n0.0\n31\n0.0\n"
           "0\nENDSEC\n0\nEOF\n";
  }
  std::string printed;
  ASSERT_TRUE(doc->lispEnv()->evaluate(("(setvar \"CMDECHO\" 0) (command \"_.XREF\" \"_A\" \"" + file +
                                        "\" '(100 0) \"\" \"\" \"\") (sssetfirst nil (ssadd (entlast)))")
                                           .c_str(),
                                       &printed));
  // A row appended to a list in the reference's place carries the referenced drawing's date.
  KvNvRevListImp list;
  const double at[3] = {500, 50, 0};
  twoRows(list, at);
  KvNvRevItemImp last;
  ASSERT_EQ(list.getItem(1, last), 1);
  {
    KvDbObjectPointer<KvDbEntity> ref(last.blockRefId(), KvDb::kForRead);
    ASSERT_TRUE(ref);
    KvRbChain dates(ref->xData("MAVREN_MVLREV_15"));
    const KvNvRevGroups groups = kvnv_rev_read_groups(dates.get());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, MvString("ext"));
    EXPECT_EQ(groups[0].second.length(), 13u);
  }

  KvNvRevItemImp row;
  row.setNr("3");
  row.setText1("changed in place");
  row.setName("kim");
  row.setBlk("ext");
  WriteOnCheckIn reactor(row);
  kvapLongTransactionManager()->addReactor(&reactor);
  struct Remove {
    WriteOnCheckIn* r;
    ~Remove() { kvapLongTransactionManager()->removeReactor(r); }
  } remove{&reactor};
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFEDIT", RTSTR, "_A", RTNONE), RTNORM);
  KvDbLongTransaction* lt = kvapLongTransactionManager()->currentLongTransactionFor(doc);
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->type(), 1);
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFCLOSE", RTSTR, "_S", RTNONE), RTNORM);
  EXPECT_EQ(reactor.result, 1);

  // The referenced drawing, read again from its file, holds the one reference of "MVLRV".
  const KvDbObjectId block = korvtest::blockNamed(kvdbWorkingDatabase(), "ext");
  ASSERT_FALSE(block.isNull());
  KvDbDatabase* referenced = kvedXrefDrawing(block);
  ASSERT_NE(referenced, nullptr);
  const KvDbObjectId dataBlock = korvtest::blockNamed(referenced, "MVLRV");
  ASSERT_FALSE(dataBlock.isNull());
  KvDbObjectPointer<KvDbBlockTableRecord> data(dataBlock, KvDb::kForRead);
  const std::vector<KvDbObjectId> refs = data->blockReferenceIds();
  ASSERT_EQ(refs.size(), 1u);
  KvDbObjectPointer<KvDbEntity> ref(refs[0], KvDb::kForRead);
  ASSERT_TRUE(ref);
  KvRbChain xdata(ref->xData("MAVREN_MVLREV_15"));
  const KvNvRevGroups groups = kvnv_rev_read_groups(xdata.get());
  ASSERT_EQ(groups.size(), 8u);
  EXPECT_EQ(groups[1], (std::pair<MvString, MvString>{"MVL-REV-TEXT1", "changed in place"}));
  EXPECT_EQ(groups[6].first, MvString("MVL-REV-BLKPATH"));
  EXPECT_STREQ(groups[6].second, file.c_str());
  // The drawing's own block of a reference made in this drawing is no attached reference.
  KvDbLongTransaction plain("rev", kvdbWorkingDatabase()->modelSpaceId(), kvdbWorkingDatabase()->modelSpaceId(), 1);
  EXPECT_EQ(row.writeReferenceRow(&plain), -1);
}

// Lists by title frame, with the title-block and utility modules' stand-ins: a list holds the
// rows whose both corners lie in its title's frame; a row straddling a frame's border belongs to
// the list outside the frames.
TEST_F(RevisionLists, ListsByTitleFrame) {
  korvtest::TitleModule titles;
  ASSERT_TRUE(titles.loaded());
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  ASSERT_TRUE(loader->isModuleLoaded("KNVUTIL15") || loader->loadModule(KORV_KNVUTIL15) == 1);
  const korvtest::TitleBlock a = korvtest::makeTitleBlock(0, 0, 100, 100);
  const korvtest::TitleBlock b = korvtest::makeTitleBlock(200, 0, 300, 100);
  KvNvRevListImp inA, outside;
  inA.setTitleId(idOf(a.title.data()));
  const double atA[3] = {10, 90, 0}, across[3] = {80, 50, 0};
  kvedHighlightChangesClear();
  twoRows(inA, atA);
  // The frame was highlighted while the rows went in, and the highlight taken back.
  const std::vector<KvEdHighlightChange>& lit = kvedHighlightChanges();
  ASSERT_FALSE(lit.empty());
  EXPECT_EQ(lit.front().entity[0], a.frame[0]);
  EXPECT_TRUE(lit.front().on);
  EXPECT_EQ(lit.back().entity[0], a.frame[0]);
  EXPECT_FALSE(lit.back().on);
  // The rows of the list outside the frames cross the first frame's border.
  twoRows(outside, across);
  kds_name ss;
  ASSERT_EQ(inA.collectRows(ss, true, nullptr), 1);
  EXPECT_EQ(blockNames(ss), (std::vector<std::string>{"rev0", "rev1", "rev1"}));
  mvl_ssfree(ss);
  ASSERT_EQ(outside.collectRows(ss, true, nullptr), 1);
  EXPECT_EQ(blockNames(ss), (std::vector<std::string>{"rev0", "rev1", "rev1"}));
  mvl_ssfree(ss);
  // The second title block has no list.
  KvNvRevListImp inB;
  inB.setTitleId(idOf(b.title.data()));
  EXPECT_EQ(inB.collectRows(ss, true, nullptr), -3);
  EXPECT_EQ(inA.count(), 2);
  KvNvRevListImp second;
  second.setTitleId(idOf(a.title.data()));
  useRowBlock(second);
  ASSERT_EQ(second.load(), 1);
  EXPECT_EQ(second.objectId(), inA.objectId());
  EXPECT_EQ(second.entries(), 2u);
}

// The default revision list that the title-block module ships: its row block is loaded from its
// drawing when a list is created; without the module a list has no row block and cannot be
// placed.
TEST_F(RevisionLists, TheTitleModulesDefaultList) {
  {
    KvNvRevListImp none;
    EXPECT_TRUE(none.rowBlockName().isEmpty());
    KvNvRevItemImp r = row("1", "none");
    ASSERT_EQ(none.appendItem(r), 1);
    const double at[3] = {500, 50, 0};
    EXPECT_NE(none.create(true, at), 1);
    EXPECT_FALSE(none.hasObject());
  }
  korvtest::TitleModule titles;
  ASSERT_TRUE(titles.loaded());
  KvNvRevListImp shipped;
  ASSERT_FALSE(shipped.rowBlockName().isEmpty());
  shipped.setSpaceId(kvdbWorkingDatabase()->modelSpaceId());
  KvNvRevItemImp r;
  ASSERT_EQ(r.initFromBlock(shipped.rowBlockName().c_str(), shipped.rowBlockFolder().c_str()), 1);
  EXPECT_EQ(r.attributeCount(), 6u);
  r.setText1("shipped");
  ASSERT_EQ(shipped.appendItem(r), 1);
  const double at[3] = {500, 50, 0};
  ASSERT_EQ(shipped.create(true, at), 1);
  KvNvRevListImp loaded;
  ASSERT_EQ(loaded.load(), 1);
  ASSERT_EQ(loaded.entries(), 1u);
  EXPECT_STREQ(loaded.rows()[0]->getText1(), "shipped");
  EXPECT_EQ(strcasecmp(loaded.rowBlockName().c_str(), shipped.rowBlockName().c_str()), 0);
}

}  // namespace
