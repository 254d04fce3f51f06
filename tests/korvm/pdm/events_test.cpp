// The client's events from the sources that are not intercepted commands, heard by a recording
// sink: drawings the host opens, makes and closes, pending command objects, the in-place edit of
// a referenced drawing, the file-name mapping hook, and the questions withheld while the
// interface saves or inserts for the client itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "tests/support/registry_fixture.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_events.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_command_objects.h"
#include "tests/support/module_fixture.h"

namespace {

namespace fs = std::filesystem;

// Records each event with what it says: the file of a drawing (its template for endNew), the
// full name of a descriptor, the block of a definition. Answers set the veto and mapping.
class RecordingSink final : public KvNvPDMEventSink {
 public:
  std::vector<std::string> events;
  bool vetoEdit = false;
  // The fields the client writes into the mapping's descriptor, when changeMapping.
  std::string mapFull, mapDirectory, mapFile;
  bool changeMapping = false;

  void clientSlot() override { events.push_back("clientSlot"); }
  void commandInvoked(const MvString& prefix, const MvString& name) override {
    events.push_back("commandInvoked " + prefix.str() + name.str());
  }
  bool beginSaveAs(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override {
    events.push_back("beginSaveAs");
    return false;
  }
  bool beginSave(KvNvPDMDrawing*, KvNvPDMDrawingContext*, bool*) override {
    events.push_back("beginSave");
    return false;
  }
  void endSave(KvNvPDMDrawing* d) override { events.push_back("endSave " + file(d)); }
  void saveCancelled(KvNvPDMDrawing*) override { events.push_back("saveCancelled"); }
  void beginOpen(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override { events.push_back("beginOpen"); }
  void endOpen(KvNvPDMDrawing* d) override { events.push_back("endOpen " + file(d)); }
  void openCancelled(KvNvPDMDrawingDescriptor*) override { events.push_back("openCancelled"); }
  void beginNew(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override { events.push_back("beginNew"); }
  void endNew(KvNvPDMDrawing* d) override {
    auto* impl = dynamic_cast<KvNvPDMDrawingImpl*>(d);
    events.push_back("endNew " + (impl ? impl->templateName().str() : std::string("?")));
  }
  void newCancelled(KvNvPDMDrawingDescriptor*) override { events.push_back("newCancelled"); }
  void drawingClosing(KvNvPDMDrawing* d) override { events.push_back("drawingClosing " + file(d)); }
  void beginCompDefEdit(KvNvPDMCompDef* def, bool* veto) override {
    KvNvCOMPtr<KvNvPDMCompDefDescriptor> descriptor;
    descriptor.assign(def ? def->getDescriptor() : nullptr);
    events.push_back("beginCompDefEdit " + (descriptor ? descriptor->blockName.str() : std::string()) +
                     (veto && !*veto ? "" : " (flag set)"));
    if (veto && vetoEdit) *veto = true;
  }
  bool beginInsert(KvNvPDMComponentDescriptor*, KvNvPDMComponentContext*, bool*) override {
    events.push_back("beginInsert");
    return false;
  }
  void insertCancelled(KvNvPDMDrawing*) override { events.push_back("insertCancelled"); }
  void endInsert(KvNvPDMComponent*) override { events.push_back("endInsert"); }
  void compDefWritten(KvNvPDMCompDefDescriptor*) override { events.push_back("compDefWritten"); }
  void mapFileName(KvNvPDMDrawing* d, KvNvPDMDrawingDescriptor* descriptor) override {
    events.push_back("mapFileName " + std::string(d ? "drawing " : "") + descriptor->fullName.str());
    if (!changeMapping) return;
    descriptor->fullName = mapFull;
    descriptor->directory = mapDirectory;
    descriptor->fileName = mapFile;
  }

  static std::string file(KvNvPDMDrawing* d) {
    KvApDocument* doc = d ? kvnvPdmFindDocument(d->database()) : nullptr;
    return doc ? fs::path(doc->fileName()).filename().string() : std::string(d ? "(no document)" : "null");
  }
};

// A NEW or OPEN command object of the test: notes its outcome.
class TestCommand final : public KvNvPDMCmd {
 public:
  TestCommand(std::vector<std::string>& log) : m_log(log) {}
  ~TestCommand() override { m_log.push_back("command deleted"); }
  bool sendComplete(void* result) override {
    m_log.push_back(result ? "complete with the document" : "complete without document");
    return true;
  }
  bool sendCancel() override {
    m_log.push_back("cancel");
    return true;
  }

 private:
  std::vector<std::string>& m_log;
};

class PdmEvents : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // New documents note the start-up type and the last template in the user's profile.
    config = std::make_unique<korvtest::PrivateConfigDir>("pdm_events");
    ModuleComponentsTest::SetUp();
    app = KvNvPDMApplicationImpl::instance(false);
    ASSERT_NE(app, nullptr);
    app->setEventSink(&sink);
    dir = ::testing::TempDir() + "korv_pdm_events_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (KvNvPDMApplicationImpl* s = KvNvPDMApplicationImpl::instance(false)) s->removeEventSink();
    ModuleComponentsTest::TearDown();
    config.reset();
  }
  std::unique_ptr<korvtest::PrivateConfigDir> config;
  // A drawing file saved from a new document that is closed again (its events forgotten).
  std::string drawingFile(const std::string& name) {
    KvApDocManager* dm = kvDocManagerPtr();
    KvApDocument* was = dm->curDocument();
    KvApDocument* d = dm->newDocument();
    const std::string path = dir + name;
    EXPECT_EQ(dm->saveDocument(d, path.c_str()), RTNORM);
    dm->closeDocument(d);
    if (was) dm->activateDocument(was);
    sink.events.clear();
    return path;
  }
  KvNvPDMApplicationImpl* app = nullptr;
  RecordingSink sink;
  std::string dir;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(PdmEvents, DrawingsTheHostOpensMakesAndClosesAreTold) {
  const std::string a = drawingFile("a.dxf");
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* opened = dm->openDocument(a.c_str());
  ASSERT_NE(opened, nullptr);
  KvApDocument* made = dm->newDocument();
  ASSERT_NE(made, nullptr);
  dm->closeDocument(opened);
  EXPECT_EQ(sink.events, (Events{"mapFileName drawing " + a, "endOpen a.dxf", "endNew ", "drawingClosing a.dxf"}));
  // A document the host could not open: nothing is told but the mapping.
  sink.events.clear();
  EXPECT_EQ(dm->openDocument((dir + "missing.dxf").c_str()), nullptr);
  EXPECT_EQ(sink.events, (Events{"mapFileName drawing " + dir + "missing.dxf"}));
  // Without a sink the reactors do their work and send nothing.
  sink.events.clear();
  app->removeEventSink();
  KvNvPDMDocReac::clearCreatedDocument();
  KvApDocument* quiet = dm->openDocument(a.c_str());
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(KvNvPDMDocReac::createdDocument(), quiet);
  EXPECT_TRUE(dm->closeDocument(quiet));
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(PdmEvents, ADrawingMadeFromATemplateTellsItsTemplate) {
  const std::string templ = drawingFile("base.dxf");
  ASSERT_NE(kvedNewDrawing(templ.c_str(), "Template"), nullptr);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], "endNew " + templ);
}

TEST_F(PdmEvents, APendingCommandObjectTakesTheNewDocumentOrItsCancel) {
  const std::string a = drawingFile("a.dxf");
  KvNvPDMDocReac* reac = KvNvPDMDocReac::instance(false);
  ASSERT_NE(reac, nullptr);
  Events log;
  reac->setPendingCommand(new TestCommand(log));
  // A new one replaces the one held.
  reac->setPendingCommand(new TestCommand(log));
  EXPECT_EQ(log, (Events{"command deleted"}));
  KvApDocument* opened = kvDocManagerPtr()->openDocument(a.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(log, (Events{"command deleted", "complete with the document", "command deleted"}));
  EXPECT_EQ(reac->pendingCommand(), nullptr);
  EXPECT_EQ(sink.events, (Events{"mapFileName drawing " + a}));  // no endOpen
  log.clear();
  reac->setPendingCommand(new TestCommand(log));
  EXPECT_EQ(kvDocManagerPtr()->openDocument((dir + "missing.dxf").c_str()), nullptr);
  EXPECT_EQ(log, (Events{"cancel", "command deleted"}));
  EXPECT_EQ(KvNvPDMDocReac::createdDocument(), nullptr);
  // One still pending goes with the module.
  log.clear();
  reac->setPendingCommand(new TestCommand(log));
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_EQ(log, (Events{"command deleted"}));
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);  // for the fixture's stop
}

TEST_F(PdmEvents, SuppressionWithholdsTheQuestionsOfTheInterfacesOwnRequests) {
  KvNvPDMEventNotifier& events = app->notifier();
  struct Case {
    bool marked, flag;
    Events sent;
  } cases[] = {{false, false, {"beginSaveAs", "beginSave", "beginInsert"}},
               {true, false, {}},
               {true, true, {"beginSave"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.marked) + std::to_string(c.flag));
    sink.events.clear();
    std::unique_ptr<KvNvPDMSuppressGuard> mark(c.marked ? new KvNvPDMSuppressGuard(c.flag) : nullptr);
    bool cancel = false;
    const bool saveAs = events.beginSaveAs(nullptr, nullptr, nullptr, &cancel);
    events.beginSave(nullptr, nullptr, &cancel);
    const bool insert = events.beginInsert(nullptr, nullptr, &cancel);
    EXPECT_EQ(sink.events, c.sent);
    // Withheld questions answer true; asked ones the sink's false.
    EXPECT_EQ(saveAs, c.marked);
    EXPECT_EQ(insert, c.marked);
  }
  // Without a sink nothing is sent and the questions answer false.
  app->removeEventSink();
  sink.events.clear();
  bool cancel = false;
  EXPECT_FALSE(events.beginSaveAs(nullptr, nullptr, nullptr, &cancel));
  events.endSave(nullptr);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(PdmEvents, TheMappingHookLetsTheClientNameTheFile) {
  ASSERT_NE(s_pServices, nullptr);
  EXPECT_EQ(s_pServices->mapFileCallbacks(), (std::vector<std::string>{"KvNvPDMService"}));
  struct Case {
    const char* requested;
    const char* full;
    const char* directory;
    const char* file;
    bool change;
    std::string used;
    const char* told;
  } cases[] = {
      {"/w/part.dxf|tag", "", "", "", false, "/w/part.dxf|tag", "/w/part.dxf"},  // unchanged: the host's own
      {"/w/part.dxf", "/W/PART.DXF", "", "", true, "/w/part.dxf", "/w/part.dxf"},  // same name but for case
      {"/w/part.dxf", "/vault/7.dxf", "", "", true, "/vault/7.dxf", "/w/part.dxf"},
      {"/w/part.dxf", "", "/vault/", "8.dxf", true, "/vault/8.dxf", "/w/part.dxf"},  // joined as they are
      {"/w/part.dxf", "", "", "8.dxf", true, "/w/part.dxf", "/w/part.dxf"},         // no folder: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested + std::string(" -> ") + c.used);
    sink.events.clear();
    sink.changeMapping = c.change;
    sink.mapFull = c.full;
    sink.mapDirectory = c.directory;
    sink.mapFile = c.file;
    EXPECT_EQ(s_pServices->mapFileName(c.requested), c.used);
    EXPECT_EQ(sink.events, (Events{std::string("mapFileName drawing ") + c.told}));
  }
  // The host opens the file the client names.
  const std::string real = drawingFile("real.dxf");
  sink.mapFull = real;
  sink.changeMapping = true;
  KvApDocument* opened = kvDocManagerPtr()->openDocument((dir + "alias.dxf").c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(std::string(opened->fileName()), real);
  // Without a sink the hook keeps the host's name; after the module stops it is gone.
  app->removeEventSink();
  EXPECT_EQ(s_pServices->mapFileName("x.dxf"), "x.dxf");
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_TRUE(s_pServices->mapFileCallbacks().empty());
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
}

TEST_F(PdmEvents, AnInPlaceEditOfAReferenceAsksTheClientWhoMayVetoIt) {
  KvDbDatabase* db = doc->database();
  KvDbDatabase side(true);
  KvDbObjectId frame;
  {
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName("FRAME");
    ASSERT_EQ(blocks->add(frame, rec), Kv::eOk);
    rec->setFlags(4);
    rec->setPathName("/parts/frame.dxf");
    rec->setXrefDatabase(&side);
    rec->close();
  }
  KvApLongTransactionManager* ltm = kvapLongTransactionManager();
  for (bool veto : {false, true}) {
    SCOPED_TRACE(veto);
    sink.events.clear();
    sink.vetoEdit = veto;
    int calls = 0;
    const bool vetoed = ltm->notifyVetoable([&](KvApLongTransactionReactor*) {
      if (calls++) return;
      KvNvPDMLongTransReac::checkOutBegins("FRAME", db->modelSpaceId());
    });
    EXPECT_EQ(sink.events, (Events{"beginCompDefEdit FRAME"}));
    EXPECT_EQ(vetoed, veto);
  }
  sink.events.clear();
  KvNvPDMLongTransReac::checkOutBegins("NOSUCH", db->modelSpaceId());
  KvNvPDMLongTransReac::checkOutBegins("", db->modelSpaceId());
  EXPECT_TRUE(sink.events.empty());
  // The check-in tells the referenced drawing saved.
  KvNvPDMLongTransReac::checkInEnded(side.modelSpaceId());
  EXPECT_EQ(sink.events, (Events{"endSave (no document)"}));
  // An edit of a block of the drawing itself (the host's type 0) tells nothing.
  sink.events.clear();
  sink.vetoEdit = true;
  KvDbLongTransaction* lt = ltm->beginLongTransaction(doc, "FRAME", frame, db->modelSpaceId());
  ASSERT_NE(lt, nullptr);
  KvDbObjectIdArray none;
  EXPECT_EQ(ltm->checkOut(lt, none, KvGeMatrix3d()), Kv::eOk);
  EXPECT_EQ(ltm->checkIn(doc), Kv::eOk);
  EXPECT_TRUE(sink.events.empty());
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(frame, KvDb::kForWrite);
    rec->setXrefDatabase(nullptr);
  }
}
