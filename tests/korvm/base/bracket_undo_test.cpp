// The command bracket's undo group on the host's real undo: the controller or the UNDO command,
// the end handed to the document's quiescent reactor, one group per outermost level, none while
// a command runs or undo is off; and the layout tabs kept per document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_stack.h"
#include "kvme/kvme_services.h"
#include "tests/support/module_fixture.h"

namespace {

class BracketUndo : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    ModuleComponentsTest::TearDown();
    s_pServices->setLayoutTabDisplay(1);
  }
  int16_t undoctl() {
    resbuf rb{};
    kvedGetVar("UNDOCTL", &rb);
    return rb.resval.i16;
  }
  int count(const char* what) {
    int n = 0;
    for (const std::string& r : kvDocManagerPtr()->curDocument()->undoRecord()) n += r == what;
    return n;
  }
  // A line with a name the test keeps.
  void line(kds_name out, double x) {
    double a[3] = {x, 0, 0}, b[3] = {x, 10, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
    ASSERT_EQ(kvdbEntMakeX(l.get(), out), RTNORM);
  }
  bool exists(const kds_name e) {
    KvRbChain l(kvdbEntGet(e));
    return l != nullptr && !KvDbObjectId::fromOldId(e[0]).isErased();
  }
  KvHostOutputCapture output;
};

// The editor's commands, by name.
struct CommandLog : KvEditorReactor {
  std::vector<std::string> started;
  void commandWillStart(const char* c) override { started.push_back(c); }
};

// A module command that brackets its work, as the system's commands do.
kds_name g_made = {0, 0};
void bracketedCommand() {
  mvl_save(0);
  double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
  KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  kvdbEntMakeX(l.get(), g_made);
  l.reset();
  mvl_unsave(0);
}

}  // namespace

TEST_F(BracketUndo, GroupThroughTheControllerOrTheUndoCommand) {
  struct Case {
    const char* what;
    bool noWorkingDrawing;
    int undoCommands;  // UNDO commands the editor runs to open the group
  } cases[] = {{"controller", false, 0}, {"no working drawing: UNDO command", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLog log;
    kvedEditor()->addReactor(&log);
    KvDbDatabase* working = kvdbWorkingDatabase();
    if (c.noWorkingDrawing) kvdbSetWorkingDatabase(nullptr);
    kvedLispWillStart("(bracketed)");
    ASSERT_EQ(mvl_save(0x100), 1);  // the short set needs no drawing
    kvdbSetWorkingDatabase(working);
    EXPECT_EQ(static_cast<int>(log.started.size()), c.undoCommands);
    EXPECT_EQ(undoctl() & (KV_UNDOCTL_GROUP | KV_UNDOCTL_AUTO), KV_UNDOCTL_GROUP);  // Auto off
    kds_name e = {0, 0};
    line(e, 1);
    ASSERT_EQ(mvl_unsave(0), 1);
    kvedLispEnded(false);
    // Ended at quiescence by the controller, however it was opened.
    EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
    EXPECT_EQ(static_cast<int>(log.started.size()), c.undoCommands);
    ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
    EXPECT_FALSE(exists(e));
    kvedEditor()->removeReactor(&log);
  }
  EXPECT_EQ(count("BEGIN"), 2);
  EXPECT_EQ(count("END"), 2);
}

TEST_F(BracketUndo, OneGroupPerOutermostLevelEndedAtQuiescence) {
  kds_name before = {0, 0}, a = {0, 0}, b = {0, 0};
  line(before, 0);
  kvedLispWillStart("(bracketed)");
  ASSERT_EQ(mvl_save(0), 1);
  line(a, 1);
  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_save(0x001), 1);
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, before, RTSTR, "", RTNONE), RTNORM);
  ASSERT_EQ(mvl_unsave(0x001), 1);
  line(b, 2);
  ASSERT_EQ(mvl_unsave(0), 1);
  // The end waits for the editor: the group is still open after the outermost close.
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, KV_UNDOCTL_GROUP);
  EXPECT_EQ(count("END"), 0);
  kvedLispEnded(false);
  EXPECT_EQ(count("BEGIN"), 1);
  EXPECT_EQ(count("END"), 1);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  // One U takes the whole bracket back, the command run inside included.
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(exists(before));
  // A U inside the same evaluation ends the group that waits for its end, and takes it back.
  kvedLispWillStart("(progn (bracketed) (command \"_.U\"))");
  ASSERT_EQ(mvl_save(0), 1);
  line(a, 3);
  ASSERT_EQ(mvl_unsave(0), 1);
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_FALSE(exists(a));
  kvedLispEnded(false);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  EXPECT_TRUE(exists(before));
}

TEST_F(BracketUndo, NoGroupWhileACommandRunsOrUndoIsOff) {
  ASSERT_TRUE(kvedRegCmds()->addCommand("BRUNDOTEST", "BRACKETED", "BRACKETED", KV_CMD_MODAL, &bracketedCommand));
  ASSERT_EQ(kvedCommand(RTSTR, "BRACKETED", RTNONE), RTNORM);
  kvedLispWillStart("");
  kvedLispEnded(false);
  EXPECT_EQ(count("BEGIN"), 0);
  EXPECT_TRUE(exists(g_made));
  // The command's own step holds what it did.
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_FALSE(exists(g_made));
  kvedRegCmds()->removeGroup("BRUNDOTEST");

  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_C", RTSTR, "_N", RTNONE), RTNORM);
  CommandLog log;
  kvedEditor()->addReactor(&log);
  kvedLispWillStart("(bracketed)");
  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_unsave(0), 1);
  kvedLispEnded(false);
  kvedEditor()->removeReactor(&log);
  EXPECT_TRUE(log.started.empty());  // no UNDO command either
  EXPECT_EQ(count("BEGIN"), 0);
  EXPECT_EQ(undoctl(), 0);
}

TEST_F(BracketUndo, QuiescenceCommitsTheOneOpenTransaction) {
  struct Log : KvTransactionReactor {
    std::vector<std::string> lines;
    void transactionStarted(int& n, KvTransactionManager*) override { lines.push_back("started " + std::to_string(n)); }
    void transactionEnded(int& n, KvTransactionManager*) override { lines.push_back("ended " + std::to_string(n)); }
  } log;
  KvMeTransactionMgr* kvme = KvMeService::service()->currentDoc()->transactionManager();
  ASSERT_EQ(kvme->openTransaction(), 0);
  doc->transactionManager()->addReactor(&log);
  for (int open : {1, 2}) {
    SCOPED_TRACE(open);
    if (open == 2) {
      ASSERT_EQ(kvme->openTransaction(), 0);
    }
    log.lines.clear();
    kvedLispWillStart("(bracketed)");
    ASSERT_EQ(mvl_save(0), 1);
    ASSERT_EQ(mvl_unsave(0), 1);
    kvedLispEnded(false);
    EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
    // Committed and opened again only when it is the only one.
    std::vector<std::string> want;
    if (open == 1) want = {"ended 0", "started 1"};
    EXPECT_EQ(log.lines, want);
    EXPECT_EQ(doc->transactionManager()->numActiveTransactions(), open);
  }
  doc->transactionManager()->removeReactor(&log);
  kvme->abortAll();
}

TEST_F(BracketUndo, LayoutTabsPerDocument) {
  ASSERT_EQ(s_pServices->layoutTabDisplay(), 1);
  ASSERT_EQ(mvl_getsetshowtabs(1, nullptr), 1);
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 0);
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 1);  // the second document has its tabs
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 0);
  // Noted for the other document, shown when it becomes current.
  ASSERT_EQ(mvl_getsetshowtabs(1, second), 1);
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 0);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 0);
  ASSERT_EQ(mvl_getsetshowtabs(0, nullptr), 1);
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 1);
  ASSERT_EQ(mvl_getsetshowtabs(7, nullptr), 1);  // any other mode changes nothing
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 1);
  // The tabs the program hid come back when the editor waits for a command again.
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 0);
  kvedLispWillStart("");
  kvedLispEnded(false);
  EXPECT_EQ(s_pServices->layoutTabDisplay(), 1);
  // Without the host's services there is nothing to hide.
  KvDbHostApplicationServices* services = s_pServices;
  s_pServices = nullptr;
  EXPECT_EQ(mvl_getsetshowtabs(1, nullptr), 0);
  s_pServices = services;
}

TEST_F(BracketUndo, UnloadEndsAWaitingGroupAndLeavesNoReactorBehind) {
  kvedLispWillStart("(bracketed)");
  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, KV_UNDOCTL_GROUP);
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  EXPECT_EQ(mvl_getsetshowtabs(1, nullptr), 0);
  kvedLispEnded(false);  // quiescent: no reactor of the module is told
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  EXPECT_EQ(mvl_getsetshowtabs(1, nullptr), 1);
}
