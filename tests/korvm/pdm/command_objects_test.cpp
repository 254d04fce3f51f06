// The command objects of intercepted host file commands and the interception around them: each
// step once (the catalog's begin at every attach step), the answers given to the host's file
// dialogs, and the host's commands as the client hears them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_file_nav.h"
#include "korvm/pdm/pdm_command_objects.h"
#include "korvm/pdm/pdm_component.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "tests/support/module_fixture.h"
#include "tests/support/registry_fixture.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Notes each event by name; refuses the events named in refuse; for beginSave notes the full
// name the drawing's descriptor shows meanwhile.
class Sink final : public KvNvPDMEventSink {
 public:
  // Also holds refused events, so a test sees the refused step and what followed it in one list.
  // It grows until a test clears it.
  Events events;
  std::vector<std::string> refuse;
  // Set in every drawing or component context the client is shown: 0 lets it name the file.
  int hostDialog = 1;
  // Overwritten at each beginSave, and empty when the call brought no drawing or no descriptor.
  std::string descriptorDuringSave;

  void clientSlot() override {}
  void commandInvoked(const MvString&, const MvString&) override {}
  // The context is filled in before the event is noted, so even a refused beginSaveAs leaves
  // hostDialog set. The context may be null, and the answer is then left to the caller's rules for
  // a missing one.
  bool beginSaveAs(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext* c, bool* cancel) override {
    if (c) c->hostDialog = static_cast<uint8_t>(hostDialog);
    return note("beginSaveAs", cancel);
  }
  // Reads the descriptor while the call is still running, because the name shown during a save is
  // what the test wants, not the one left afterwards.
  bool beginSave(KvNvPDMDrawing* d, KvNvPDMDrawingContext*, bool* cancel) override {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> shown;
    if (d) shown.assign(d->descriptor());
    descriptorDuringSave = shown ? shown->fullName.str() : "";
    return note("beginSave", cancel);
  }
  void endSave(KvNvPDMDrawing*) override { note("endSave"); }
  void saveCancelled(KvNvPDMDrawing*) override { note("saveCancelled"); }
  // Has no return value, so a refusal can reach the caller only through the cancel flag.
  void beginOpen(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext* c, bool* cancel) override {
    if (c) c->hostDialog = static_cast<uint8_t>(hostDialog);
    note("beginOpen", cancel);
  }
  void endOpen(KvNvPDMDrawing*) override { note("endOpen"); }
  void openCancelled(KvNvPDMDrawingDescriptor*) override { note("openCancelled"); }
  void beginNew(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool* cancel) override { note("beginNew", cancel); }
  void endNew(KvNvPDMDrawing*) override { note("endNew"); }
  void newCancelled(KvNvPDMDrawingDescriptor*) override { note("newCancelled"); }
  void drawingClosing(KvNvPDMDrawing*) override { note("drawingClosing"); }
  // The cancel flag is not passed on to note, so putting this name in refuse has no effect.
  void beginCompDefEdit(KvNvPDMCompDef*, bool*) override { note("beginCompDefEdit"); }
  bool beginInsert(KvNvPDMComponentDescriptor*, KvNvPDMComponentContext* c, bool* cancel) override {
    if (c) c->hostDialog = static_cast<uint8_t>(hostDialog);
    return note("beginInsert", cancel);
  }
  void insertCancelled(KvNvPDMDrawing*) override { note("insertCancelled"); }
  // The event text tells a null component from a real one, so expected lists can state that an
  // insert ended without finding anything.
  void endInsert(KvNvPDMComponent* c) override { note(c ? "endInsert component" : "endInsert null"); }
  // Keeps only the last part of the path, which makes the event independent of the test's folder:
  // "/tmp/x/a.dxf" becomes "compDefWritten a.dxf". A null descriptor leaves the text ending in a
  // space.
  void compDefWritten(KvNvPDMCompDefDescriptor* d) override {
    note("compDefWritten " + (d ? fs::path(d->fileName.str()).filename().string() : std::string()));
  }
  void mapFileName(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*) override {}

 private:
  // Records first, then looks the name up in refuse. The flag is only ever raised, never lowered,
  // so a caller must start it at false. A null flag means the event cannot be refused.
  bool note(const std::string& name, bool* cancel = nullptr) {
    events.push_back(name);
    for (const std::string& r : refuse)
      if (r == name && cancel) *cancel = true;
    return false;  // the sink's answer is not what refuses
  }
};

// Connects the sink to the PDM application for the length of one test and gives that test its own
// folder and private configuration. The application holds the address of a fixture member, so the
// sink has to be taken out again before the fixture goes away.
class PdmCommandObjects : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // Made before the base SetUp so that whatever that reads or writes already meets the private
    // configuration. TearDown releases it last for the same reason.
    config = std::make_unique<korvtest::PrivateConfigDir>("pdm_commands");
    ModuleComponentsTest::SetUp();
    app = KvNvPDMApplicationImpl::instance(false);
    ASSERT_NE(app, nullptr);
    app->setEventSink(&sink);
    // The test's name is part of the path, so tests of this fixture do not meet each other's
    // drawings.
    dir = ::testing::TempDir() + "korv_pdm_commands_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Files left by an earlier run would otherwise still be there, for instance the one a test
    // expects to be missing.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Asks for the instance again instead of using app, and accepts null, since SetUp may have
    // stopped at its assertion.
    if (KvNvPDMApplicationImpl* s = KvNvPDMApplicationImpl::instance(false)) s->removeEventSink();
    // An answer queued but not used up would otherwise be given to a dialog of the next test.
    kvedDialogAnswersClear();
    ModuleComponentsTest::TearDown();
    config.reset();
  }
  // A failed assertion in here returns only from this helper; the calling test goes on with the
  // variable unchanged.
  static void setShort(const char* name, int16_t value) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = value;
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM);
  }
  static void answerFileDialog(const std::string& file) {
    kvedDialogAnswersQueue({{"file", file, true}, {"accept", "", false}});
  }
  // True while at least one mapping callback is registered, whichever one it is.
  bool mapHookOn() const { return !s_pServices->mapFileCallbacks().empty(); }

  std::unique_ptr<korvtest::PrivateConfigDir> config;
  KvNvPDMApplicationImpl* app = nullptr;
  Sink sink;
  std::string dir;
};

// Makes a new descriptor on each call. The caller has to hold it, which the test below does by
// giving it straight to a KvNvCOMPtr.
KvNvPDMDrawingDescriptor* descriptorOf(const char* full, const char* directory, const char* file, int readOnly) {
  return new KvNvPDMDrawingDescriptor(full, directory, file, 0, readOnly, "", "", "");
}

}  // namespace

// Runs each command object through its steps twice and compares the whole list of events. NEW, for
// instance, is begun twice and completed twice, yet the client hears beginNew and endNew once
// each. KNCATALOG differs only in its begin, which is told both times.
TEST_F(PdmCommandObjects, EachStepIsSentOnceButTheCatalogsBeginAtEveryAttachStep) {
  KvDbDatabase* db = doc->database();
  struct Case {
    const char* name;
    std::unique_ptr<KvNvPDMCmd> command;
    void* outcome;  // what the completion is given: the document made, or no component
    Events once;
  };
  // The order matters: the check after the loop picks OPEN by its index, 1.
  Case cases[] = {
      {"NEW", std::make_unique<KvNvPDMCmdNEW>(nullptr, nullptr), doc, {"beginNew", "endNew", "newCancelled"}},
      {"OPEN", std::make_unique<KvNvPDMCmdOPEN>(nullptr, nullptr), doc, {"beginOpen", "endOpen", "openCancelled"}},
      {"SAVEAS", std::make_unique<KvNvPDMCmdSAVEAS>(nullptr, nullptr, nullptr), nullptr,
       {"beginSaveAs", "beginSave", "endSave", "saveCancelled"}},
      {"XREF", std::make_unique<KvNvPDMCmdXREF>(nullptr, nullptr, db), nullptr,
       {"beginInsert", "endInsert null", "insertCancelled"}},
      {"KNCATALOG", std::make_unique<KvNvPDMCmdKNCATALOG>(nullptr, nullptr, db), nullptr,
       {"beginInsert", "beginInsert", "endInsert null", "insertCancelled"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.events.clear();
    // The repeated begin still returns true; that it was not sent again shows only in the events.
    for (int i = 0; i < 2; ++i) {
      bool cancel = false;
      EXPECT_TRUE(c.command->sendBegin(&cancel));
    }
    // The first round sends what is left and the second must add nothing. Completion does not
    // block cancellation here: NEW tells endNew and then newCancelled, because each step is
    // remembered separately.
    for (int i = 0; i < 2; ++i) {
      bool cancel = false;
      EXPECT_TRUE(c.command->sendSaveBegin(&cancel));
      EXPECT_TRUE(c.command->sendComplete(c.outcome));
      EXPECT_TRUE(c.command->sendCancel());
    }
    // The reference commands found no new entity: no component.
    EXPECT_EQ(sink.events, c.once);
    // The same value is expected of all five commands, even where a step told the client nothing:
    // NEW's list has no event for sendSaveBegin.
    EXPECT_EQ(c.command->steps(), 15u);
  }
  // OPEN's dialog after its begin is not answered, and tells nothing.
  sink.events.clear();
  int16_t userCancel = 0;
  char* chosen = nullptr;
  // This object's begin was already sent in the loop above, which is what makes the dialog go
  // unanswered.
  EXPECT_EQ(cases[1].command->sendBeginFromCB("Select File", &userCancel, &chosen, "/d", "a.dxf", "dxf", nullptr),
            kKvNvPDMDialogNotHandled);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(chosen, nullptr);
}

// The rows follow the order of the decisions. A cancel wins over everything and counts as handled,
// status 0 with userCancel 1. Then a missing context or a nonzero hostDialog gives 431. Otherwise
// the full name is used, or else directory and file, with a backslash put between them only if the
// directory does not already end in a separator: "/vault" and "7.dxf" give "/vault\7.dxf",
// "/vault/" gives "/vault/7.dxf". No name at all gives 431 again.
TEST_F(PdmCommandObjects, TheDrawingDialogAnswerTakesTheDescriptorsFileWhenTheContextLetsIt) {
  struct Case {
    bool cancel;
    const char* full;
    const char* directory;
    const char* file;
    int readOnly;
    int hostDialog;  // -1: no context
    int status;
    int16_t userCancel;
    bool readOnlyOut;
    const char* path;  // null: none handed over
  } cases[] = {
      {true, "/x.dxf", "", "", 0, 0, 0, 1, false, nullptr},
      {false, "/x.dxf", "", "", 0, -1, 431, 0, false, nullptr},
      {false, "/x.dxf", "", "", 1, 1, 431, 0, true, nullptr},  // read-only even when the host asks
      {false, "/x.dxf", "", "", 0, 0, 0, 0, false, "/x.dxf"},
      {false, "", "/vault", "7.dxf", 0, 0, 0, 0, false, "/vault\\7.dxf"},
      {false, "", "/vault/", "7.dxf", 0, 0, 0, 0, false, "/vault/7.dxf"},
      {false, "", "C:\\vault\\", "7.dxf", 1, 0, 0, 0, true, "C:\\vault\\7.dxf"},
      {false, "", "", "7.dxf", 0, 0, 0, 0, false, "7.dxf"},
      {false, "", "", "", 0, 0, 431, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.full) + "|" + c.directory + "|" + c.file);
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> d;
    d.assign(descriptorOf(c.full, c.directory, c.file, c.readOnly));
    KvNvCOMPtr<KvNvPDMDrawingContext> context;
    // A row with -1 leaves the pointer empty, so the function is given a null context.
    if (c.hostDialog >= 0) {
      context.assign(new KvNvPDMDrawingContext);
      context->hostDialog = static_cast<uint8_t>(c.hostDialog);
    }
    int16_t userCancel = 0;
    bool readOnly = false;
    char* chosen = nullptr;
    EXPECT_EQ(kvnvPdmDrawingDialogAnswer(c.cancel, d.get(), context.get(), &userCancel, &readOnly, &chosen), c.status);
    EXPECT_EQ(userCancel, c.userCancel);
    EXPECT_EQ(readOnly, c.readOnlyOut);
    // Null becomes "(none)", which keeps it apart from an empty path and avoids building a string
    // from a null pointer.
    EXPECT_EQ(chosen ? std::string(chosen) : std::string("(none)"), c.path ? c.path : "(none)");
    // A chosen path is an array the caller must free. For rows without a path this deletes null,
    // which does nothing.
    delete[] chosen;
  }
}

// Differs from the drawing's answer in its last row: with a context that lets the client choose
// but an empty file name, the status is 0 and no path is handed over, where the drawing's answer
// gives 431. A missing component descriptor also gives 431, unless the client cancelled.
TEST_F(PdmCommandObjects, TheComponentDialogAnswerTakesTheDefinitionsFile) {
  struct Case {
    bool cancel;
    bool withDescriptor;
    int hostDialog;  // -1: no context
    const char* file;
    int status;
    int16_t userCancel;
    const char* path;
  } cases[] = {
      {true, false, -1, "", 0, 1, nullptr},
      {false, false, 0, "/p.dxf", 431, 0, nullptr},
      {false, true, -1, "/p.dxf", 431, 0, nullptr},
      {false, true, 1, "/p.dxf", 431, 0, nullptr},
      {false, true, 0, "/p.dxf", 0, 0, "/p.dxf"},
      {false, true, 0, "", 0, 0, nullptr},  // handled, but nothing chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.withDescriptor) + " " + std::to_string(c.hostDialog) + " " + c.file);
    KvNvCOMPtr<KvNvPDMComponentDescriptor> d;
    // Without this the descriptor stays null, as in the first two rows: the first passes through
    // its cancel, the second is refused.
    if (c.withDescriptor) {
      d.assign(new KvNvPDMComponentDescriptorImpl(KvDbObjectId()));
      KvNvCOMPtr<KvNvPDMCompDefDescriptor> def;
      def.assign(new KvNvPDMCompDefDescriptor(c.file, "", 0));
      ASSERT_TRUE(d->setCompDefDescriptor(def.get()));
    }
    KvNvCOMPtr<KvNvPDMComponentContext> context;
    if (c.hostDialog >= 0) {
      context.assign(new KvNvPDMComponentContext);
      context->hostDialog = static_cast<uint8_t>(c.hostDialog);
    }
    int16_t userCancel = 0;
    char* chosen = nullptr;
    EXPECT_EQ(kvnvPdmComponentDialogAnswer(c.cancel, d.get(), context.get(), &userCancel, &chosen), c.status);
    EXPECT_EQ(userCancel, c.userCancel);
    EXPECT_EQ(chosen ? std::string(chosen) : std::string("(none)"), c.path ? c.path : "(none)");
    delete[] chosen;
  }
}

TEST_F(PdmCommandObjects, TheFileSelectionCallbackAsksTheRunningCommandOrATemporaryOpen) {
  // Starts at a value no answer uses, and readOnly starts at true, so the later checks show that
  // the callback really writes both.
  int16_t userCancel = 5;
  char* chosen = nullptr;
  bool readOnly = true;
  // Outside any command a dialog for another file is not the client's.
  EXPECT_EQ(KvNvPDMEditorReactor::fileSelect(&userCancel, &chosen, nullptr, 0, "Title", "/d/", "a.dxf", "dxf", nullptr,
                                             &readOnly),
            kKvNvPDMDialogNotHandled);
  EXPECT_TRUE(sink.events.empty());
  // A drawing to open: a temporary open command asks; the client that cancels cancels the dialog.
  sink.refuse = {"beginOpen"};
  EXPECT_EQ(KvNvPDMEditorReactor::fileSelect(&userCancel, &chosen, nullptr, kKvFileNavOpenDrawing, "Title", "/d",
                                             "a.dxf", "dxf", nullptr, &readOnly),
            0);
  EXPECT_EQ(userCancel, 1);
  EXPECT_FALSE(readOnly);
  EXPECT_EQ(sink.events, (Events{"beginOpen"}));
  // The temporary command must be gone once the dialog is answered, or it would pass for an open
  // still running.
  EXPECT_EQ(KvNvPDMCmdOPEN::current(), nullptr);
  // A client that names the file: the dialog's folder and file, joined with a backslash.
  sink.events.clear();
  sink.refuse.clear();
  sink.hostDialog = 0;
  EXPECT_EQ(KvNvPDMEditorReactor::fileSelect(&userCancel, &chosen, nullptr, kKvFileNavOpenDrawing, "Title", "/d",
                                             "a.dxf", "dxf", nullptr, &readOnly),
            0);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), "/d\\a.dxf");
  // Was 1 after the cancelled dialog above, so the callback also resets it.
  EXPECT_EQ(userCancel, 0);
  delete[] chosen;
  chosen = nullptr;
  // Called from inside itself it does not answer.
  struct Nested final : KvNvPDMCmd {
    int answer = -1;
    int sendBeginFromCB(const char*, int16_t* u, char** c, const char*, const char*, const char*, bool* r) override {
      // Asks with the flag that brought a temporary open above. Only the outer call still being in
      // progress can make the answer differ here.
      answer = KvNvPDMEditorReactor::fileSelect(u, c, nullptr, kKvFileNavOpenDrawing, "", "", "", "", nullptr, r);
      return 0;
    }
  };
  auto* nested = new Nested;
  KvNvPDMData::current()->setCommand(nested);
  // The flag is 0 as in the first call of this test, but now a command is running and its own
  // answer, 0, comes back.
  EXPECT_EQ(KvNvPDMEditorReactor::fileSelect(&userCancel, &chosen, nullptr, 0, "", "", "", "", nullptr, &readOnly), 0);
  // Read before clearCommand, since the test gives the object to the state and never deletes it
  // itself.
  EXPECT_EQ(nested->answer, kKvNvPDMDialogNotHandled);
  KvNvPDMData::current()->clearCommand();
}

// Drives real commands: a typed SAVEAS that gives the drawing its file, a QSAVE to that file, a
// vetoed QSAVE, and a SAVEAS through the dialog. Each part relies on the file name left by the one
// before.
TEST_F(PdmCommandObjects, TheHostsSavesAreToldInOrderAndAVetoStopsTheSave) {
  setShort("FILEDIA", 0);
  const std::string path = dir + "q.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, path.c_str(), RTNONE), RTNORM);
  // Typed, SAVEAS has no dialog to ask the client through.
  EXPECT_EQ(sink.events, (Events{"beginSave", "endSave"}));
  // The client already sees the new path during beginSave, not the name the drawing had before the
  // command.
  EXPECT_EQ(sink.descriptorDuringSave, path);
  sink.events.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
  EXPECT_EQ(sink.events, (Events{"beginSave", "endSave"}));
  // A veto in beginSave: saveCancelled once and the file stays as it was.
  sink.events.clear();
  sink.refuse = {"beginSave"};
  const auto before = fs::last_write_time(path);
  // The result is not checked; the events and the unchanged write time show that the veto held.
  kvedCommand(RTSTR, "_.QSAVE", RTNONE);
  EXPECT_EQ(sink.events, (Events{"beginSave", "saveCancelled"}));
  EXPECT_EQ(fs::last_write_time(path), before);
  // The dialog form: the client hears beginSaveAs and names the file itself.
  sink.events.clear();
  sink.refuse.clear();
  // Lets the client answer in place of the host's dialog, so the SAVEAS below needs neither a
  // typed path nor a queued answer.
  sink.hostDialog = 0;
  setShort("FILEDIA", 1);
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTNONE), RTNORM);
  EXPECT_EQ(sink.events, (Events{"beginSaveAs", "beginSave", "endSave"}));
  // The client left the descriptor as the dialog proposed it: the drawing's own file.
  EXPECT_EQ(std::string(doc->fileName()), path);
}

// Calls the reactor directly instead of running commands, so the state can be looked at between a
// command's start and its end.
TEST_F(PdmCommandObjects, ACommandInsideAnInterceptedOneIsIgnoredAndTheMappingHookComesBack) {
  setShort("FILEDIA", 0);
  ASSERT_TRUE(mapHookOn());
  KvNvPDMData* state = KvNvPDMData::current();
  ASSERT_NE(state, nullptr);
  KvNvPDMEditorReactor* reactor = KvNvPDMEditorReactor::instance(false);
  ASSERT_NE(reactor, nullptr);
  reactor->commandWillStart("QSAVE");
  // The mapping hook is off while QSAVE is intercepted and must be back after its end, as checked
  // below.
  EXPECT_FALSE(mapHookOn());
  EXPECT_EQ(state->commandName(), MvString("QSAVE"));
  reactor->commandWillStart("XREF");
  EXPECT_EQ(state->commandName(), MvString("QSAVE"));
  // QSAVE is served by the SAVEAS command object, and the XREF started inside it has not replaced
  // that.
  EXPECT_NE(dynamic_cast<KvNvPDMCmdSAVEAS*>(state->command()), nullptr);
  // The end of the inner command must not close the outer one, or QSAVE's own end would find
  // nothing to complete.
  reactor->commandEnded("XREF");
  EXPECT_EQ(state->commandName(), MvString("QSAVE"));
  reactor->commandEnded("QSAVE");
  EXPECT_TRUE(state->commandName().isEmpty());
  EXPECT_EQ(state->command(), nullptr);
  EXPECT_TRUE(mapHookOn());
  // OPEN keeps the hook on; its begin comes at once with FILEDIA 0.
  reactor->commandWillStart("OPEN");
  EXPECT_TRUE(mapHookOn());
  // The endSave comes from QSAVE's end above. No beginSave precedes it because the reactor was
  // only told of the command and no save took place.
  EXPECT_EQ(sink.events, (Events{"endSave", "beginOpen"}));
  // An OPEN that made no document ends its object: the client hears openCancelled.
  reactor->commandCancelled("OPEN");
  EXPECT_EQ(sink.events, (Events{"endSave", "beginOpen", "openCancelled"}));
  EXPECT_EQ(KvNvPDMCmdOPEN::current(), nullptr);
  EXPECT_EQ(KvNvPDMDocReac::instance(false)->pendingCommand(), nullptr);
}

// NEW and OPEN start in one drawing and finish in another. The last part goes back to the first
// drawing to show that neither left a command there that would keep its next QSAVE from being
// intercepted.
TEST_F(PdmCommandObjects, NewAndOpenEndInTheirOwnDrawingAndTheFirstDrawingsNextSaveIsIntercepted) {
  setShort("FILEDIA", 0);
  KvApDocument* first = doc;
  const std::string a = dir + "a.dxf";
  // Writes the file that OPEN reads below. It is saved outside the commands under test, and the
  // events are cleared afterwards.
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(first, a.c_str()), RTNORM);
  sink.events.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.NEW", RTSTR, ".", RTNONE), RTNORM);
  EXPECT_EQ(sink.events, (Events{"beginNew", "endNew"}));
  EXPECT_TRUE(mapHookOn());
  ASSERT_EQ(kvedCommand(RTSTR, "_.OPEN", RTSTR, a.c_str(), RTNONE), RTNORM);
  // The list was not cleared after NEW, so its two events still stand in front.
  EXPECT_EQ(sink.events, (Events{"beginNew", "endNew", "beginOpen", "endOpen"}));
  // An open that fails is cancelled.
  sink.events.clear();
  kvedCommand(RTSTR, "_.OPEN", RTSTR, (dir + "missing.dxf").c_str(), RTNONE);
  EXPECT_EQ(sink.events, (Events{"beginOpen", "openCancelled"}));
  // The drawings made by NEW and OPEN took over as the active one, and QSAVE works on whichever is
  // active.
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(first));
  sink.events.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
  EXPECT_EQ(sink.events, (Events{"beginSave", "endSave"}));
  EXPECT_TRUE(mapHookOn());
}

// An attach that no command announced makes its own XREF command object, whose definition carries
// the attached file. The following attach steps then use that object, so the client hears one
// begin and one end.
TEST_F(PdmCommandObjects, AnAttachOutsideTheCommandsAsksWithTheAttachedFile) {
  KvNvPDMEditorReactor* reactor = KvNvPDMEditorReactor::instance(false);
  ASSERT_NE(reactor, nullptr);
  KvNvPDMData* state = KvNvPDMData::current();
  ASSERT_NE(state, nullptr);
  reactor->beginAttach(doc->database(), "/parts/bolt.dxf", nullptr);
  EXPECT_EQ(sink.events, (Events{"beginInsert"}));
  auto* command = dynamic_cast<KvNvPDMCmdXREF*>(state->command());
  ASSERT_NE(command, nullptr);
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(command->descriptor()->compDefDescriptor());
  ASSERT_TRUE(definition);
  EXPECT_EQ(definition->fileName.str(), "/parts/bolt.dxf");
  // Its steps follow: the begin is not sent again, the attach ends it.
  reactor->xrefSubcommandAttachItem(doc->database(), 0, "/parts/bolt.dxf");
  reactor->xrefSubcommandAttachItem(doc->database(), 4, "/parts/bolt.dxf");
  // The end reports null because nothing was really attached, so there is no new component to
  // find.
  EXPECT_EQ(sink.events, (Events{"beginInsert", "endInsert null"}));
  // While the interface inserts for the client itself, the attach steps tell nothing.
  state->clearCommand();
  // A fresh object has sent none of its steps yet, so the silence below comes from the guard and
  // not from the rule that a step is sent once.
  state->setCommand(new KvNvPDMCmdXREF(nullptr, nullptr, doc->database()));
  sink.events.clear();
  {
    // Works for this block only; the aborted attach further down is expected to be heard again.
    KvNvPDMSuppressGuard quiet(true);
    reactor->xrefSubcommandAttachItem(doc->database(), 0, "/parts/bolt.dxf");
    reactor->xrefSubcommandAttachItem(doc->database(), 6, "/parts/bolt.dxf");
  }
  EXPECT_TRUE(sink.events.empty());
  // An aborted attach without a command object tells insertCancelled once.
  state->clearCommand();
  reactor->abortAttach(nullptr);
  // The repeat checks that the first abort is remembered although no command object existed before
  // it.
  reactor->abortAttach(nullptr);
  EXPECT_EQ(sink.events, (Events{"insertCancelled"}));
  state->clearCommand();
}
