// The lock of an attached external reference's file and REFEDIT of such a reference: a file
// missing, locked by another, not a file or changed since it was read refuses the edit and
// changes nothing; the lock writes the drawing back and releases its file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"

namespace {

namespace fs = std::filesystem;

// Attaches a one-line drawing as an external reference and checks how the editor guards that
// drawing's file. SetUp writes the file, attaches it, then keeps the new reference in the Lisp
// variable x and its block definition in block. One test spoils the file in a different way for
// each row and expects REFEDIT to fail without a trace. The other drives KvDbXrefFileLock through
// lock, write-back, reload and release, where each step relies on the state left by the one
// before.
class XrefFiles : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    folder = fs::temp_directory_path() / ("korv_xref_" + std::to_string(::getpid()));
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    fs::create_directories(folder);
    file = (folder / "ext.dxf").string();
    writeDrawing(10.0);
    eval("(setvar \"CMDECHO\" 0)");
    eval("(command \"_.XREF\" \"_A\" \"" + file + "\" '(100 0) \"\" \"\" \"\")");
    // This has to follow the attach at once, because entlast gives whatever entity was added last.
    eval("(setq x (entlast))");
    KvDbObjectPointer<KvDbBlockTable> table(doc->database()->blockTableId(), KvDb::kForRead);
    ASSERT_EQ(table->getAt("ext", block), Kv::eOk);
  }
  void TearDown() override {
    EditorTest::TearDown();
    fs::remove_all(folder);
  }
  std::string eval(const std::string& expr) {
    std::string printed;
    EXPECT_TRUE(doc->lispEnv()->evaluate(expr.c_str(), &printed)) << expr;
    return printed;
  }
  // The length is the x of the line's end point, so 10.0 gives a line from (0,0) to (10,0). The
  // stream closes on return, which puts the whole text on disk before a command reads it.
  void writeDrawing(double length) {
    std::ofstream out(file);
    out << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n"
        << length << "\n21\n0.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n";
  }
  std::string blockState() {
    // The entget through group -2 reads the first entity inside the block definition, so an edit
    // that reloaded the line with another length would show here as well as one that touched the
    // reference.
    return eval("(list (getvar \"REFEDITNAME\") (entget x) (entget (cdr (assoc -2 (tblsearch \"BLOCK\" \"ext\")))))");
  }
  fs::path folder;
  std::string file;
  KvDbObjectId block;
};

TEST_F(XrefFiles, RefusedEditsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* message;
  };
  int held = -1;
  const Case cases[] = {
      {"missing", [](const std::string& f) { fs::remove(f); }, "is missing"},
      {"locked by another",
       [&held](const std::string& f) {
         // A flock belongs to the open file description, not to the process, so this separate open
         // conflicts with the editor's own even though both run in one process. The descriptor
         // must stay open until the edit was tried.
         held = ::open(f.c_str(), O_RDONLY);
         ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
       },
       "is locked by another user"},
      {"not a file",
       [](const std::string& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "cannot be read"},
      {"changed since read", [this](const std::string&) { writeDrawing(20.0); }, "has changed since it was loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDrawing(10.0);
    // Rewriting the file makes it differ from what was loaded, so without this reload a later case
    // could be refused as changed and not for its own reason.
    eval("(command \"_.XREF\" \"_R\" \"ext\")");
    if (fs::is_directory(file)) continue;  // a folder stays in the way: the case before failed
    const std::string before = blockState();
    c.spoil(file);
    // Drops what the reload printed, so the message searched for can only come from the edit.
    output.clear();
    eval("(sssetfirst nil (ssadd x))");
    EXPECT_EQ(kvedCommand(RTSTR, "_.REFEDIT", RTSTR, "_A", RTNONE), RTERROR);
    EXPECT_NE(output.text().find(c.message), std::string::npos) << output.text();
    EXPECT_EQ(blockState(), before);
    EXPECT_EQ(kvapLongTransactionManager()->currentLongTransactionFor(doc), nullptr);
    // Closing the descriptor gives up the flock. The reset to -1 keeps later cases from closing
    // that number again.
    if (held >= 0) ::close(held), held = -1;
    if (fs::is_directory(file)) fs::remove(file);
  }
}

TEST_F(XrefFiles, TheLockHoldsTheFileUntilReleasedAndWritesTheDrawingBack) {
  KvDbXrefFileLock lock;
  ASSERT_EQ(lock.lockFile(block), Kv::eOk);
  EXPECT_EQ(lock.consistencyCheck(), Kv::eOk);
  // The holder asking again gets a different answer from a second lock object, which finds the
  // file taken.
  EXPECT_EQ(lock.lockFile(block), Kv::eNotApplicable);
  {
    KvDbXrefFileLock other;
    EXPECT_EQ(other.lockFile(block), Kv::eDuplicateKey);
  }
  // The base point written back; the file read again gives the block that base point.
  resbuf base{};
  base.restype = 10;
  base.resval.point[0] = 4.0;
  ASSERT_EQ(lock.database()->setHeaderVar("$INSBASE", &base), Kv::eOk);
  ASSERT_EQ(lock.releaseFile(true), Kv::eOk);
  EXPECT_FALSE(lock.isLocked());
  EXPECT_EQ(lock.consistencyCheck(), Kv::eNotApplicable);
  ASSERT_EQ(lock.lockFile(block), Kv::eOk);
  EXPECT_EQ(lock.consistencyCheck(), Kv::eOk);
  ASSERT_EQ(lock.reloadFile(), Kv::eOk);
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    EXPECT_DOUBLE_EQ(rec->origin().x, 4.0);
  }
  // A lock given up with its holder frees the file.
  {
    KvDbXrefFileLock scoped;
    // The file must be free before scoped can take it. The lock after this block then succeeds
    // only if scoped's destructor has released the file.
    lock.releaseFile(false);
    ASSERT_EQ(scoped.lockFile(block), Kv::eOk);
  }
  ASSERT_EQ(lock.lockFile(block), Kv::eOk);
  // A plain block is no external reference.
  eval("(entmake '((0 . \"BLOCK\") (2 . \"PLAIN\") (70 . 0) (10 0.0 0.0 0.0)))"
       "(entmake '((0 . \"POINT\") (10 0.0 0.0 0.0))) (entmake '((0 . \"ENDBLK\")))");
  KvDbObjectId plain;
  {
    KvDbObjectPointer<KvDbBlockTable> table(doc->database()->blockTableId(), KvDb::kForRead);
    ASSERT_EQ(table->getAt("PLAIN", plain), Kv::eOk);
  }
  // A fresh object is needed because lock still holds the file here and would answer
  // eNotApplicable for that reason alone.
  KvDbXrefFileLock none;
  EXPECT_EQ(none.lockFile(plain), Kv::eNotApplicable);
}

}  // namespace
