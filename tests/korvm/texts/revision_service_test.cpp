// The revision-list interfaces reached through their base classes, and the revision service: its
// publication, list cache and tracking switch, new lists in a drawing with two title frames, the
// list of an entity, and the row offered when an in-place edit of a referenced drawing closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/xref_files.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"
#include "korvm/texts/revision_service.h"
#include "kvme/kvnv_cfg_service.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "tests/support/module_fixture.h"
#include "tests/support/table_records.h"
#include "tests/support/title_blocks.h"
#include "win/kvwin_system.h"

namespace {

namespace fs = std::filesystem;

// The product's configuration service with its text values in memory.
class TextConfig final : public KvNvCfg {
 public:
  KvMeConfigObject* configRoot(int, int) override { return nullptr; }
  resbuf* sectionKeys(const char*) override { return nullptr; }
  std::string readText(const char* key) override {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  bool writeText(const char* key, const char* value) override {
    values[key] = value;
    return true;
  }
  std::map<std::string, std::string> values;
};

struct LayerModule {
  LayerModule() { loaded = kvrxDynamicLinker()->loadModule(KORV_TEST_LAYER_MODULE, true); }
  ~LayerModule() {
    if (loaded) kvrxDynamicLinker()->unloadModule(KORV_TEST_LAYER_MODULE, false);
  }
  bool loaded = false;
};

KvDbObjectId idOf(const int64_t* name) {
  KvDbObjectId id;
  kvdbGetObjectId(id, name);
  return id;
}

// The number of row objects in the drawing.
long rowObjects() {
  KvRbChain sort(kvutBuildList(RTSTR, "REV", 0));
  MvlObjSsgetxReq request;
  request.owner = "MVL";
  request.sort = sort.get();
  request.group = 9;
  if (mvl_objssgetx(&request) != 1) return -1;
  KvRbChain list(request.list);
  long n = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) ++n;
  return n;
}

class RevisionService : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    kvrxDynamicLinker()->registerService(KNVCFG_SERVICE_NAME, &config);
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    kvedDialogAnswersClear();
    kvedDialogLogClear();
    kvrxDynamicLinker()->unregisterService(KNVCFG_SERVICE_NAME);
    ConfiguredModuleTest::TearDown();
  }
  static KvNvRevListManager* service() { return kvnv_revision_service(); }
  TextConfig config;
};

TEST_F(RevisionService, InterfacesThroughTheirBaseClasses) {
  // A list is counted through the client's class: release at 0 destroys it (the sanitizer
  // checks that it is gone exactly once).
  KvNvRevisionList* list = new KvNvRevList();
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(list->addRef(), 1);
  EXPECT_EQ(list->addRef(), 2);
  EXPECT_EQ(list->release(), 1);
  KvDbObjectId id;
  EXPECT_FALSE(list->getObjectId(id));
  EXPECT_EQ(list->getTitleId(id), 1);
  EXPECT_TRUE(id.isNull());
  EXPECT_EQ(list->release(), 0);
  // Deleting through the base class deletes the list.
  KvNvRevisionList* deleted = new KvNvRevList();
  delete deleted;

  // setValueText is setValue; copies of a row take the attributes only.
  KvNvRevAttrib a, b;
  ASSERT_EQ(a.setValue("(mvlmsg mvlxref 51)"), 1);
  ASSERT_EQ(b.setValueText("(mvlmsg mvlxref 51)"), 1);
  EXPECT_EQ(a.getValue(), b.getValue());
  EXPECT_EQ(a.getLanguage(), b.getLanguage());
  KvNvRevItem row;
  row.setNr("4");
  EXPECT_EQ(row.getNr(), MvString("4"));
  const double away[3] = {5, 6, 7};
  EXPECT_EQ(row.setPosition(away), 0);
  EXPECT_EQ(row.imp().position()[0], 0);
  row.setBlockRefId(kvdbWorkingDatabase()->modelSpaceId());
  EXPECT_EQ(row.setPosition(away), 1);
  KvNvRevItem copy(row);
  EXPECT_EQ(copy.getNr(), MvString("4"));
  EXPECT_FALSE(copy.hasBlockRef());
  std::unique_ptr<KvNvRevAttribIterator> it(row.newIterator());
  int tags = 0;
  for (it->start(); it->valid(); it->next()) tags += it->current()->getTag() == MvString("MVL-REV-NR") ? 1 : 0;
  EXPECT_EQ(tags, 1);

  // The service through the client's classes.
  auto* mgr = dynamic_cast<KvNvRevisionMgr*>(kvrxGetService(KVNV_REVISION_SERVICE_NAME));
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr, static_cast<KvNvRevisionMgr*>(service()));
  EXPECT_EQ(mgr->currentContext(), nullptr);
  KvNvRevisionListDescriptor* descriptor = mgr->newDescriptor();
  EXPECT_EQ(descriptor->addRef(), 2);
  EXPECT_EQ(descriptor->setPosition(KvGePoint3d(1, 2, 3)), 1);
  EXPECT_EQ(descriptor->position().y, 2);
  EXPECT_EQ(descriptor->titleId(), 0u);
  EXPECT_EQ(descriptor->release(), 1);
  EXPECT_EQ(descriptor->release(), 0);
  KvNvRevisionListContext* context = mgr->newContext();
  EXPECT_TRUE(context->isInteractive());
  context->setInteractive(false);
  EXPECT_FALSE(context->isInteractive());
  EXPECT_EQ(context->release(), 0);
  KvNvRevisionLists* lists = nullptr;
  ASSERT_TRUE(mgr->getLists(&lists));
  EXPECT_EQ(lists->addRef(), 0);
  EXPECT_EQ(lists->count(), 0);
  EXPECT_EQ(lists->item(0), nullptr);
  VARIANT beyond = kvwinVariantLong(3);
  EXPECT_TRUE(mgr->eraseListAt(beyond));
  EXPECT_FALSE(mgr->eraseListOfObject(KvDbObjectId()));
  KvDbObjectId none = kvdbWorkingDatabase()->modelSpaceId();
  EXPECT_EQ(mgr->listOfEntity(none), nullptr);
  EXPECT_TRUE(none.isNull());
}

TEST_F(RevisionService, TrackingSwitchAndCommandSwitch) {
  KvNvRevListManager* s = service();
  ASSERT_NE(s, nullptr);
  // No value stored: tracking is off.
  EXPECT_FALSE(s->isTrackingOn());
  EXPECT_EQ(s->toggleTracking(), 1);
  EXPECT_EQ(config.values["REVISI"], "1");
  EXPECT_TRUE(s->isTrackingOn());
  EXPECT_EQ(s->toggleTracking(), 1);
  EXPECT_EQ(config.values["REVISI"], "0");
  EXPECT_TRUE(s->isRevisionCommandEnabled());
  s->trackingOn();
  // Switching the command off switches tracking off.
  s->setRevisionCommandEnabled(false);
  EXPECT_FALSE(s->isRevisionCommandEnabled());
  EXPECT_FALSE(s->isTrackingOn());
  // knrev with the command switched off leaves tracking alone.
  EXPECT_EQ(s->runRevisionCommand(), 1);
  EXPECT_FALSE(s->isTrackingOn());
  s->setRevisionCommandEnabled(true);
  EXPECT_EQ(s->runRevisionCommand(), 1);
  EXPECT_TRUE(s->isTrackingOn());
  EXPECT_EQ(kvnv_rev_next_number(MvString("")), MvString("1"));
  EXPECT_EQ(kvnv_rev_next_number(MvString("3")), MvString("4"));
  EXPECT_EQ(kvnv_rev_next_number(MvString("0")), MvString("0"));
  EXPECT_EQ(kvnv_rev_next_number(MvString("B")), MvString("B"));
}

// Two title frames: lists cached by space and title, new lists placed in a frame or outside,
// a second list for a place taken giving the first one's id, and the list of an entity.
TEST_F(RevisionService, ListsInADrawingWithTwoTitleFrames) {
  LayerModule layers;
  ASSERT_TRUE(layers.loaded);
  korvtest::TitleModule titles;
  ASSERT_TRUE(titles.loaded());
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  ASSERT_TRUE(loader->isModuleLoaded("KNVUTIL15") || loader->loadModule(KORV_KNVUTIL15) == 1);
  const korvtest::TitleBlock a = korvtest::makeTitleBlock(0, 0, 420, 297);
  const korvtest::TitleBlock b = korvtest::makeTitleBlock(500, 0, 920, 297);
  const KvDbObjectId titleA = idOf(a.title.data()), titleB = idOf(b.title.data());
  KvNvRevListManager* s = service();
  ASSERT_NE(s, nullptr);
  const KvDbObjectId space = kvdbWorkingDatabase()->modelSpaceId();

  // The cache: one list per space and title.
  KvNvRevList* cachedA = s->listFor(space, titleA);
  ASSERT_NE(cachedA, nullptr);
  EXPECT_EQ(s->listFor(space, titleA), cachedA);
  EXPECT_NE(s->listFor(space, titleB), cachedA);
  EXPECT_NE(s->listFor(space, KvDbObjectId()), nullptr);
  EXPECT_EQ(s->cachedLists(), 3u);
  EXPECT_EQ(s->listFor(KvDbObjectId(), KvDbObjectId()), nullptr);
  EXPECT_EQ(s->pruneCache(), 0);

  // New lists at a point: in frame a, then outside the frames.
  KvNvRevisionListContext* placed = s->newContext();
  placed->setInteractive(false);
  KvNvRevisionListDescriptor* inA = s->newDescriptor();
  inA->setPosition(KvGePoint3d(100, 150, 0));
  const KvDbObjectId listA = s->createList(inA, placed);
  ASSERT_FALSE(listA.isNull());
  EXPECT_EQ(rowObjects(), 1);
  KvNvRevisionListDescriptor* outside = s->newDescriptor();
  outside->setPosition(KvGePoint3d(100, 600, 0));
  const KvDbObjectId listOut = s->createList(outside, nullptr);
  ASSERT_FALSE(listOut.isNull());
  EXPECT_NE(listOut, listA);
  EXPECT_EQ(rowObjects(), 2);
  // A second list for a place that has one: its header goes again, the first one's id answers.
  inA->setPosition(KvGePoint3d(150, 120, 0));
  EXPECT_EQ(s->createList(inA, placed), listA);
  outside->setPosition(KvGePoint3d(100, 900, 0));
  EXPECT_EQ(s->createList(outside, nullptr), listOut);
  EXPECT_EQ(rowObjects(), 2);
  inA->release();
  outside->release();
  placed->release();

  // The list of the list object, with one reference; an entity of no list has none.
  KvDbObjectId of = listA;
  KvNvRevisionList* found = s->listOfEntity(of);
  ASSERT_NE(found, nullptr);
  KvDbObjectId title;
  found->queryTitleId(title);
  EXPECT_EQ(title, titleA);
  EXPECT_EQ(found->release(), 0);
  KvDbObjectId frame = idOf(b.frame.data());
  EXPECT_EQ(s->listOfEntity(frame), nullptr);
  EXPECT_TRUE(frame.isNull());
  // The client's walk over the lists: outside the frames first, then frame a.
  KvNvRevisionLists* lists = nullptr;
  ASSERT_TRUE(s->getLists(&lists));
  EXPECT_EQ(lists->count(), 2);
  KvNvRevisionList* second = lists->item(1);
  ASSERT_NE(second, nullptr);
  KvDbObjectId secondId;
  EXPECT_TRUE(second->getObjectId(secondId));
  EXPECT_EQ(secondId, listA);
  second->release();
  EXPECT_EQ(lists->item(2), nullptr);

  // The list outside the frames erased by its index.
  VARIANT first = kvwinVariantLong(0);
  EXPECT_FALSE(s->eraseListAt(first));
  EXPECT_TRUE(listOut.isErased());

  // A closing document takes its cache entries along.
  const size_t before = s->cachedLists();
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  ASSERT_NE(other, nullptr);
  ASSERT_NE(s->listFor(other->database()->modelSpaceId(), KvDbObjectId()), nullptr);
  EXPECT_EQ(s->cachedLists(), before + 1);
  kvDocManagerPtr()->closeDocument(other);
  EXPECT_EQ(s->cachedLists(), before);
  EXPECT_EQ(s->pruneCache(), 0);
}

// Closing an in-place edit of a referenced drawing proposes a row for it, written into that
// drawing; the next quiet moment offers the update (answered no here).
TEST_F(RevisionService, ClosingAnInPlaceEditOffersARow) {
  const fs::path folder = fs::temp_directory_path() / ("korv_revservice_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct Cleanup {
    fs::path f;
    ~Cleanup() { fs::remove_all(f); }
  } cleanup{folder};
  const std::string file = (folder / "ext.dxf").string();
  {
    std::ofstream out(file);
    out << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n10.0\n21\n0.0\n31\n0.0\n"
           "0\nENDSEC\n0\nEOF\n";
  }
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@ModPath", KORV_MVL_RESOURCES), 1);
  std::string printed;
  ASSERT_TRUE(doc->lispEnv()->evaluate(("(setvar \"CMDECHO\" 0) (command \"_.XREF\" \"_A\" \"" + file +
                                        "\" '(100 0) \"\" \"\" \"\") (sssetfirst nil (ssadd (entlast)))")
                                           .c_str(),
                                       &printed));
  // Tracking off and no revision data in the drawing: no row is offered.
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFEDIT", RTSTR, "_A", RTNONE), RTNORM);
  kvedDialogLogClear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFCLOSE", RTSTR, "_S", RTNONE), RTNORM);
  EXPECT_TRUE(kvedDialogLog().empty());

  // Tracking on: the row gets number 1, and the dialog's change goes into the drawing.
  config.values["REVISI"] = "1";
  ASSERT_TRUE(doc->lispEnv()->evaluate("(sssetfirst nil (ssget \"_X\" '((0 . \"INSERT\"))))", &printed));
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFEDIT", RTSTR, "_A", RTNONE), RTNORM);
  kvedDialogAnswersQueue({{"edit_3", "wall moved", true}, {"accept", "", false}});
  // The quiet moment after the command asks for the update: no.
  kvwinQueueMessageBoxAnswer(7);
  const size_t boxes = kvwinMessageBoxes().size();
  kvedDialogLogClear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.REFCLOSE", RTSTR, "_S", RTNONE), RTNORM);
  ASSERT_EQ(kvedDialogLog().size(), 1u);
  EXPECT_EQ(kvedDialogLog()[0].kind, "DCL");
  ASSERT_EQ(kvwinMessageBoxes().size(), boxes + 1);
  EXPECT_NE(kvwinMessageBoxes().back().find("Update the revision lists from the referenced drawings?"),
            std::string::npos);
  const KvDbObjectId block = korvtest::blockNamed(kvdbWorkingDatabase(), "ext");
  ASSERT_FALSE(block.isNull());
  KvDbDatabase* referenced = kvedXrefDrawing(block);
  ASSERT_NE(referenced, nullptr);
  const KvDbObjectId dataBlock = korvtest::blockNamed(referenced, "MVLRV");
  ASSERT_FALSE(dataBlock.isNull());
  KvDbObjectPointer<KvDbBlockTableRecord> data(dataBlock, KvDb::kForRead);
  ASSERT_EQ(data->blockReferenceIds().size(), 1u);
  KvDbObjectPointer<KvDbEntity> ref(data->blockReferenceIds()[0], KvDb::kForRead);
  ASSERT_TRUE(ref);
  KvRbChain xdata(ref->xData("MAVREN_MVLREV_15"));
  const KvNvRevGroups groups = kvnv_rev_read_groups(xdata.get());
  ASSERT_GE(groups.size(), 6u);
  std::map<std::string, std::string> values;
  for (const auto& [tag, value] : groups) values[tag.str()] = value.str();
  EXPECT_EQ(values["MVL-REV-NR"], "1");
  EXPECT_EQ(values["MVL-REV-BLK"], "ext");
  EXPECT_EQ(values["MVL-REV-TEXT2"], "-");

  // The question was asked once: the next quiet moment asks nothing.
  for (KvEdInputContextReactor* r : doc->inputContextReactors()) r->beginQuiescentState();
  EXPECT_EQ(kvwinMessageBoxes().size(), boxes + 1);
}

}  // namespace
