// Documents: several open drawings, the host's notification order, the current document's
// database and script environment, locks, strings sent for later execution, files.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_winmsg.h"
#include "korvane/lisp/kvlisp.h"

namespace {

using Docs = EditorTest;

std::vector<std::string> slice(const EventLog& log) { return log.lines; }

// The fixture's own document, doc, is current when the test starts. The log is attached before
// newDocument, so it holds the whole run from the start of the creation to the end of the
// activation.
TEST_F(Docs, SecondDocumentArrivesInTheHostsOrderAndBecomesCurrent) {
  EventLog log;
  RecordingDocReactor r(log);
  // The order of these three locals matters: they are destroyed in reverse, so the scope goes
  // first, while the reactor and the log it writes to still exist. The tests below keep the same
  // order.
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> scope(kvDocManagerPtr(), &r);
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  // The titles can be read only once the second document exists. They have to differ, because the
  // lines wanted below tell the two documents apart by title alone.
  std::string a = doc->docTitle(), b = second->docTitle();
  EXPECT_NE(a, b);
  // The old document is told it will be deactivated between the start of the creation and its end.
  // Created already reports the new document as current, ahead of BecameCurrent, and here
  // BecameCurrent comes before ToBeActivated.
  std::vector<std::string> want = {
      "CreateStarted(" + b + ")", "ToBeDeactivated(" + a + ")", "Created(" + b + ") current=" + b,
      "BecameCurrent(" + b + ")", "ToBeActivated(" + b + ")",   "Activated(" + b + ")"};
  EXPECT_EQ(slice(log), want);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), second);
  EXPECT_EQ(kvdbWorkingDatabase(), second->database());
  EXPECT_EQ(kvDocManagerPtr()->documentCount(), 2);
  // The first document is still found through its database although it is no longer the current
  // one.
  EXPECT_EQ(kvDocManagerPtr()->document(doc->database()), doc);
}

// Each document has its drawing view window; the one under the view's middle is the current
// document's, and a closed document's window goes with it.
TEST_F(Docs, EveryDocumentHasItsViewWindowAndTheCurrentOneIsShown) {
  // Without an argument kvedDrawingView gives the current document's view; with one it gives that
  // document's view, current or not.
  CWnd* first = kvedDrawingView();
  EXPECT_EQ(first, kvedDrawingView(doc));
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  CWnd* other = kvedDrawingView();
  EXPECT_NE(other, first);
  EXPECT_EQ(other, kvedDrawingView(second));
  RECT r{};
  other->GetWindowRect(&r);
  // The point is taken from the second window only and then used for both documents, so the check
  // on WindowFromPoint needs the two windows to overlap there.
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  struct Step {
    KvApDocument* current;
    CWnd* shown;
  } steps[] = {{second, other}, {doc, first}, {second, other}};
  // The first step activates the document that is already current, which must succeed and leave
  // its window shown. The next two go to the first document and back, so each window is brought up
  // from behind the other.
  for (const Step& s : steps) {
    ASSERT_TRUE(kvDocManagerPtr()->activateDocument(s.current));
    EXPECT_EQ(kvedDrawingView(), s.shown);
    EXPECT_EQ(WindowFromPoint(middle), s.shown);
  }
  // The last step left the second document current, so closing it has to hand over to the first
  // and uncover its window at the same point. The other pointer is not used after this.
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), doc);
  EXPECT_EQ(WindowFromPoint(middle), first);
}

TEST_F(Docs, SwitchingMovesDatabaseAndScriptEnvironmentWithTheDocument) {
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_TRUE(second->lispEnv()->evaluate("(setq who \"second\")"));
  EventLog log;
  RecordingDocReactor r(log);
  // The reactor is attached after newDocument, so the log holds only the switch and none of the
  // creation.
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> scope(kvDocManagerPtr(), &r);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  std::string a = doc->docTitle(), b = second->docTitle();
  // A switch sends ToBeActivated before BecameCurrent, the other way round from the creation of a
  // document. Code that listens for both cases cannot rely on one order.
  std::vector<std::string> want = {"ToBeDeactivated(" + b + ")", "ToBeActivated(" + a + ")",
                                   "BecameCurrent(" + a + ")", "Activated(" + a + ")"};
  EXPECT_EQ(slice(log), want);
  EXPECT_EQ(kvdbWorkingDatabase(), doc->database());
  EXPECT_EQ(KvLispEnv::current(), doc->lispEnv());
  std::string printed;
  ASSERT_TRUE(KvLispEnv::current()->evaluate("who", &printed));
  EXPECT_EQ(printed, "nil");  // the other document's variable stays there
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  ASSERT_TRUE(KvLispEnv::current()->evaluate("who", &printed));
  // The value is still there after the switch away and back. A string prints with its quotes,
  // hence the escaped ones here.
  EXPECT_EQ(printed, "\"second\"");
  // Activating the current document again says nothing.
  log.lines.clear();
  // The call still returns true: being current already counts as success, not as a refusal.
  EXPECT_TRUE(kvDocManagerPtr()->activateDocument(second));
  EXPECT_TRUE(log.lines.empty());
}

// Both reactors write to one log, so the order between the document manager's events and the
// editor's can be checked, not just the order within each. The titles are read first because the
// second document cannot be asked after it is closed.
TEST_F(Docs, ClosingTheCurrentDocumentHandsOverToTheNextOne) {
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  std::string a = doc->docTitle(), b = second->docTitle();
  EventLog log;
  RecordingDocReactor r(log);
  RecordingEditorReactor e(log);
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> s1(kvDocManagerPtr(), &r);
  ScopedReactor<KvEditorReactor, KvEditor> s2(kvedEditor(), &e);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  // The database is announced as going after its document's ToBeDestroyed and before Destroyed.
  // Only then is the next document activated, in the same order as in a plain switch.
  std::vector<std::string> want = {"beginClose",        "ToBeDestroyed(" + b + ")",
                                   "databaseToBeDestroyed", "Destroyed",
                                   "ToBeActivated(" + a + ")", "BecameCurrent(" + a + ")",
                                   "Activated(" + a + ")"};
  EXPECT_EQ(slice(log), want);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), doc);
  EXPECT_EQ(kvdbWorkingDatabase(), doc->database());
  EXPECT_FALSE(kvDocManagerPtr()->closeDocument(second));  // already gone
  EXPECT_FALSE(kvDocManagerPtr()->activateDocument(second));
}

TEST_F(Docs, LocksNestAndAVetoRefusesTheLock) {
  EventLog log;
  RecordingDocReactor r(log);
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> scope(kvDocManagerPtr(), &r);
  EXPECT_EQ(doc->lockMode(), kKvDocLockNotLocked);
  ASSERT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockWrite, "OUTER"), RTNORM);
  ASSERT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockRead, "INNER"), RTNORM);
  // The mode reported is that of the newest lock, not the strongest: a read lock inside a write
  // lock reads as read, and undoing it brings the write lock back.
  EXPECT_EQ(doc->lockMode(), kKvDocLockRead);
  ASSERT_EQ(kvDocManagerPtr()->unlockDocument(doc), RTNORM);
  EXPECT_EQ(doc->lockMode(), kKvDocLockWrite);
  ASSERT_EQ(kvDocManagerPtr()->unlockDocument(doc), RTNORM);
  EXPECT_EQ(doc->lockMode(), kKvDocLockNotLocked);
  EXPECT_EQ(kvDocManagerPtr()->unlockDocument(doc), RTREJ);  // nothing left to undo
  EXPECT_TRUE(log.has("LockChanged(" + std::string(doc->docTitle()) + ",4,OUTER)"));

  // Refuses each lock change from inside the notification that comes before it, then keeps the
  // command name passed with the vetoed notification, so the test can tell which request was
  // turned down.
  struct Veto : KvApDocManagerReactor {
    void documentLockModeWillChange(KvApDocument*, KvApDocLockMode, KvApDocLockMode,
                                    KvApDocLockMode, const char*) override {
      kvDocManagerPtr()->vetoExecute();
    }
    void documentLockModeChangeVetoed(KvApDocument*, const char* cmd) override { vetoed = cmd; }
    std::string vetoed;
  } veto;
  // The veto is attached only now, so the nested locks above go through. It is declared before its
  // scope and so outlives it.
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> s2(kvDocManagerPtr(), &veto);
  EXPECT_EQ(kvDocManagerPtr()->lockDocument(doc, kKvDocLockWrite, "REFUSED"), RTREJ);
  EXPECT_EQ(veto.vetoed, "REFUSED");
  EXPECT_EQ(doc->lockMode(), kKvDocLockNotLocked);
}

TEST_F(Docs, StringsSentToADocumentRunWhenItIsNextIdle) {
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  // Sent to the first document without activating it: nothing runs in the second.
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(doc, "_.UNDO _BE\n(setq sent 1)\n", false));
  // Only the current document's strings are run. The second document is current here, so the count
  // is 0 and the string stays with the first.
  EXPECT_EQ(kvDocManagerPtr()->runPendingStrings(), 0);
  EXPECT_TRUE(second->undoRecord().empty());
  ASSERT_EQ(doc->pendingStrings().size(), 1u);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  // The count is of strings sent, not of lines: one string with a command line and an expression
  // in it gives 1.
  EXPECT_EQ(kvDocManagerPtr()->runPendingStrings(), 1);
  EXPECT_TRUE(doc->pendingStrings().empty());
  ASSERT_EQ(doc->undoRecord().size(), 1u);
  // The abbreviated option typed as _BE is recorded by its full name.
  EXPECT_EQ(doc->undoRecord()[0], "BEGIN");
  std::string printed;
  ASSERT_TRUE(doc->lispEnv()->evaluate("sent", &printed));
  EXPECT_EQ(printed, "1");
}

// Two expressions in one string are announced as two separate pairs. Taking car of a number is an
// error, so the second pair closes with lispCancelled where the first closes with lispEnded.
TEST_F(Docs, ExpressionsSentToADocumentAreBracketedAsScript) {
  EventLog log;
  RecordingEditorReactor e(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &e);
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(
      doc, "(setq during (getvar \"CMDACTIVE\"))\n(car 1)\n", false));
  kvDocManagerPtr()->runPendingStrings();
  std::vector<std::string> want = {"lispWillStart((setq during (getvar \"CMDACTIVE\")))", "lispEnded",
                                   "lispWillStart((car 1))", "lispCancelled"};
  EXPECT_EQ(log.lines, want);
  std::string printed;
  ASSERT_TRUE(doc->lispEnv()->evaluate("during", &printed));
  // The variable was read while the expression ran. Only the script bit is compared, since other
  // bits may be set as well; the value is printed as text and so goes through stoi first.
  EXPECT_EQ(std::stoi(printed) & KV_CMDACTIVE_LISP, KV_CMDACTIVE_LISP);
  // The bit is cleared again even though the last expression failed.
  EXPECT_EQ(doc->cmdActive() & KV_CMDACTIVE_LISP, 0);
}

TEST_F(Docs, AFileThatCannotBeReadLeavesNoDocumentBehind) {
  EventLog log;
  RecordingDocReactor r(log);
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> scope(kvDocManagerPtr(), &r);
  std::string path = ::testing::TempDir() + "not_a_drawing.dxf";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the file is opened as a drawing.
  std::ofstream(path) << "this is not a drawing\n";
  EXPECT_EQ(kvDocManagerPtr()->openDocument(path.c_str()), nullptr);
  EXPECT_EQ(kvDocManagerPtr()->openDocument((path + ".missing").c_str()), nullptr);
  // One document is the fixture's own: neither the unreadable file nor the missing one added to
  // the count.
  EXPECT_EQ(kvDocManagerPtr()->documentCount(), 1);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), doc);
  EXPECT_EQ(kvdbWorkingDatabase(), doc->database());
  EXPECT_TRUE(log.has("CreateCanceled(not_a_drawing.dxf)"));
  std::remove(path.c_str());
}

TEST_F(Docs, SaveAndReopenKeepTheDrawingAndNameTheDocument) {
  EventLog log;
  RecordingEditorReactor e(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &e);
  double p1[3] = {0, 0, 0}, p2[3] = {10, 5, 0};
  // The type goes in as RTDXF0 because a bare 0 closes the arguments, as the last one here does.
  // In the list read back below it is group 0.
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, p1, 11, p2, 0));
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  line.reset();
  std::string path = ::testing::TempDir() + "editor_saved.dxf";
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  EXPECT_EQ(std::string(doc->fileName()), path);
  EXPECT_EQ(std::string(doc->docTitle()), "editor_saved.dxf");
  EXPECT_TRUE(log.has("beginSave"));
  EXPECT_TRUE(log.has("saveComplete"));

  KvApDocument* reopened = kvDocManagerPtr()->openDocument(path.c_str());
  ASSERT_NE(reopened, nullptr);
  kds_name last = {0, 0};
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  KvRbChain got(kvdbEntGet(last));
  ASSERT_NE(got, nullptr);
  bool isLine = false;
  // The restype is tested before the string is touched: resval is a union, and its str member
  // holds a pointer only in groups that carry text.
  for (resbuf* p = got.get(); p; p = p->next)
    if (p->restype == 0 && std::string(p->resval.str) == "LINE") isLine = true;
  EXPECT_TRUE(isLine);

  // A folder that does not exist: the save fails, the document keeps its name.
  log.lines.clear();
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(reopened, "/nonexistent-folder/x.dxf"), RTERROR);
  EXPECT_TRUE(log.has("abortSave"));
  EXPECT_EQ(std::string(reopened->fileName()), path);
  std::remove(path.c_str());
}

TEST_F(Docs, TransactionsNestPerDocumentAndAreAnnounced) {
  struct Log : KvTransactionReactor {
    std::string seen;
    void transactionStarted(int& n, KvTransactionManager*) override { seen += "S" + std::to_string(n); }
    void endCalledOnOutermostTransaction(int& n, KvTransactionManager*) override { seen += "O" + std::to_string(n); }
    void transactionEnded(int& n, KvTransactionManager*) override { seen += "E" + std::to_string(n); }
    void transactionAborted(int& n, KvTransactionManager*) override { seen += "A" + std::to_string(n); }
  } log;
  KvTransactionManager* tm = doc->transactionManager();
  // The reactor is a local while the manager belongs to the fixture's document, so it has to be
  // removed again before the test returns.
  tm->addReactor(&log);
  EXPECT_EQ(tm->startTransaction(), 1);
  EXPECT_EQ(tm->startTransaction(), 2);
  EXPECT_TRUE(tm->abortTransaction());
  EXPECT_TRUE(tm->endTransaction());
  EXPECT_FALSE(tm->endTransaction());
  tm->removeReactor(&log);
  // The number is the count of open transactions at the notice: two starts give S1 and S2, the
  // inner abort leaves A1, the outer end gives O1 while still open and E0 once closed. The refused
  // third end adds nothing.
  EXPECT_EQ(log.seen, "S1S2A1O1E0");
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  EXPECT_NE(second->transactionManager(), tm);
  EXPECT_EQ(second->transactionManager()->numActiveTransactions(), 0);
}

}  // namespace

namespace {

TEST_F(Docs, FilesAreFoundBesideTheDrawingAndNowhereElse) {
  std::string folder = ::testing::TempDir();
  std::string drawing = folder + "find_file_host.dxf";
  std::string neighbour = folder + "find_file_neighbour.txt";
  std::ofstream(neighbour) << "x";
  // Saving gives the document a file name and with it a folder, which is where the neighbour is
  // then found by its bare name.
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, drawing.c_str()), RTNORM);
  char found[4096];
  ASSERT_EQ(kvedFindFile("find_file_neighbour.txt", found, sizeof found), RTNORM);
  EXPECT_NE(std::string(found).find("find_file_neighbour.txt"), std::string::npos);
  // A buffer of 5 characters cannot take the path, and the call reports an error instead of
  // handing back a shortened one.
  EXPECT_EQ(kvedFindFile("find_file_neighbour.txt", found, 5), RTERROR);  // does not fit
  EXPECT_EQ(kvedFindFile("no_such_file_anywhere.txt", found, sizeof found), RTERROR);
  EXPECT_EQ(kvedFindFile(nullptr, found, sizeof found), RTERROR);
  std::remove(neighbour.c_str());
  std::remove(drawing.c_str());
}

}  // namespace
