// Script functions over the drawing, the editor and the input queue, in a headless host with one
// document (its script environment is the current one).
#include <gtest/gtest.h>

#include <string>

#include "korvane/ed/host_output.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_editor.h"
#include "korvane/ed/kved_script.h"
#include "korvane/lisp/kvlisp.h"

namespace {

// Runs script expressions against a fresh document and compares the printed result, or the text
// the host would have shown. Each test gets its document in SetUp and loses it in TearDown, so
// script variables such as e last for one test and carry over between its eval calls. Input for
// prompts has to be queued before the eval that reads it, since the script runs to its end inside
// that call. Most checks read a change back through a second script function instead of relying on
// the answer of the first.
class HostFunctions : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The last one matters to eval, which
  // goes to the current environment and not to doc_.
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc_ = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc_, nullptr);
    ASSERT_NE(doc_->lispEnv(), nullptr);
    ASSERT_EQ(KvLispEnv::current(), doc_->lispEnv());
  }
  // Input a test left unread is dropped, so that it cannot answer a prompt of the next test.
  // closeAll also takes documents a test opened itself.
  void TearDown() override {
    kvedInputClearQueue();
    kvedInputClearPending();
    kvDocManagerPtr()->closeAll();
  }
  // Answers the printed value of the last expression in the text; earlier ones run for their
  // effects. The capture has to exist before evaluate, or the output of the script would miss it.
  std::string eval(const std::string& text, std::string* out = nullptr) {
    KvHostOutputCapture capture;
    std::string r;
    KvLispEnv::current()->evaluate(text.c_str(), &r);
    if (out) *out = capture.text();
    return r;
  }
  KvApDocument* doc_ = nullptr;
};

// Leaves the entity name in the script variable e. The line runs from (1, 2, 0) to (4, 6, 0),
// points the tests below rely on.
const char* kMakeLine =
    "(setq e (entmakex '((0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 0.0) (11 4.0 6.0 0.0))))";

TEST_F(HostFunctions, EntitiesMadeReadModifiedAndErased) {
  eval(kMakeLine);
  EXPECT_EQ(eval("(type e)"), "ENAME");
  EXPECT_EQ(eval("(cdr (assoc 0 (entget e)))"), "\"LINE\"");
  EXPECT_EQ(eval("(cdr (assoc 10 (entget e)))"), "(1.0 2.0 0.0)");
  EXPECT_EQ(eval("(equal (cdr (assoc -1 (entget e))) e)"), "T");
  // The drawing holds a single entity, so it is the first and the last, and nothing follows it.
  EXPECT_EQ(eval("(list (eq e (entlast)) (equal e (entnext)) (entnext e))"), "(T T nil)");
  EXPECT_EQ(eval("(equal e (handent (cdr (assoc 5 (entget e)))))"), "T");
  // entmod answers its list; the drawing has the new value.
  EXPECT_EQ(eval("(setq el (entget e)) (setq el (subst '(11 9.0 8.0 0.0) (assoc 11 el) el))"
                 "(equal (entmod el) el)"),
            "T");
  EXPECT_EQ(eval("(cdr (assoc 11 (entget e)))"), "(9.0 8.0 0.0)");
  // A 2D point group is accepted as a point.
  EXPECT_EQ(eval("(entmod (subst '(10 3.0 3.0) (assoc 10 (entget e)) (entget e))) (cdr (assoc 10 (entget e)))"),
            "(3.0 3.0 0.0)");
  // A group the entity list cannot hold is the script's error; nothing changes.
  std::string out;
  eval("(entmod (append (entget e) '((62 . \"red\"))))", &out);
  EXPECT_EQ(out, "; error: bad DXF group: (62 . \"red\")\n");
  // Changing the type is refused (nil), as is a list without a name.
  EXPECT_EQ(eval("(entmod (subst '(0 . \"CIRCLE\") (assoc 0 (entget e)) (entget e)))"), "nil");
  EXPECT_EQ(eval("(entupd e)"), eval("e"));
  // An erased entity is skipped by entnext and entlast, yet its name stays valid for the second
  // entdel, which brings it back.
  EXPECT_EQ(eval("(list (equal (entdel e) e) (entnext) (entlast))"), "(T nil nil)");
  EXPECT_EQ(eval("(equal (entdel e) e) (equal (entlast) e)"), "T");  // entdel toggles
  EXPECT_EQ(eval("(entmake '((0 . \"NOSUCHTYPE\")))"), "nil");
}

TEST_F(HostFunctions, ExtendedDataAsOneGroup) {
  EXPECT_EQ(eval("(regapp \"MYAPP\")"), "\"MYAPP\"");
  EXPECT_EQ(eval("(regapp \"MYAPP\")"), "nil");  // registered already
  eval("(setq e (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)"
       " (-3 (\"MYAPP\" (1000 . \"hi\") (1070 . 5) (1010 1.0 2.0 3.0))))))");
  EXPECT_EQ(eval("(assoc -3 (entget e '(\"MYAPP\")))"),
            "(-3 (\"MYAPP\" (1000 . \"hi\") (1070 . 5) (1010 1.0 2.0 3.0)))");
  // Without a list of applications, entget leaves the extended data out.
  EXPECT_EQ(eval("(assoc -3 (entget e))"), "nil");
  // A list with just the name and the -3 group is enough for entmod. The application's data is
  // replaced as a whole: the 1070 and 1010 groups are gone afterwards.
  EXPECT_EQ(eval("(entmod (list (cons -1 e) '(-3 (\"MYAPP\" (1000 . \"new\"))))) (assoc -3 (entget e '(\"*\")))"),
            "(-3 (\"MYAPP\" (1000 . \"new\")))");
}

TEST_F(HostFunctions, TablesAndDictionaries) {
  EXPECT_EQ(eval("(cdr (assoc 2 (tblsearch \"LAYER\" \"0\")))"), "\"0\"");
  EXPECT_EQ(eval("(tblsearch \"LAYER\" \"NO-SUCH-LAYER\")"), "nil");
  EXPECT_EQ(eval("(type (tblobjname \"layer\" \"0\"))"), "ENAME");
  // The t argument rewinds the table, so the answer is its first record.
  EXPECT_EQ(eval("(cdr (assoc 0 (tblnext \"LAYER\" t)))"), "\"LAYER\"");
  EXPECT_EQ(eval("(list (snvalid \"WALLS-1\") (snvalid \"A*B\") (snvalid \"\"))"), "(T nil nil)");

  eval("(setq d (namedobjdict) x (entmakex '((0 . \"XRECORD\") (1 . \"value\"))))");
  EXPECT_EQ(eval("(equal (dictadd d \"MYKEY\" x) x)"), "T");
  EXPECT_EQ(eval("(cdr (assoc 1 (dictsearch d \"MYKEY\")))"), "\"value\"");
  EXPECT_EQ(eval("(equal (dictrename d \"MYKEY\" \"OTHER\") \"OTHER\")"), "T");
  // dictremove answers the name of the object it took out, and nil once the key is gone.
  EXPECT_EQ(eval("(equal (dictremove d \"OTHER\") x)"), "T");
  EXPECT_EQ(eval("(list (dictsearch d \"OTHER\") (dictremove d \"OTHER\"))"), "(nil nil)");
}

TEST_F(HostFunctions, SystemVariablesAndCommands) {
  EXPECT_EQ(eval("(setvar \"OSMODE\" 5)"), "5");
  EXPECT_EQ(eval("(getvar \"osmode\")"), "5");
  EXPECT_EQ(eval("(getvar \"CLAYER\")"), "\"0\"");
  EXPECT_EQ(eval("(getvar \"NO-SUCH-VARIABLE\")"), "nil");
  std::string out;
  eval("(setvar \"OSMODE\" \"x\")", &out);
  EXPECT_EQ(out, "; error: variable setting rejected: \"OSMODE\" \"x\"\n");
  EXPECT_EQ(eval("(getvar \"OSMODE\")"), "5");
  // command passes names, picks and Enter; ERASE takes the entity.
  eval(kMakeLine);
  // The empty string is the Enter that ends the selection of ERASE. The nil comes from entlast, as
  // the line was the one entity.
  EXPECT_EQ(eval("(command \"_.ERASE\" e \"\") (entlast)"), "nil");
}

TEST_F(HostFunctions, InputComesFromTheQueue) {
  const double pt[3] = {1, 2, 0};
  kvedInputQueuePoint(pt);
  EXPECT_EQ(eval("(getpoint \"Pick: \")"), "(1.0 2.0 0.0)");
  kvedInputQueueInt(7);
  kvedInputQueueReal(2.5);
  kvedInputQueueString("two words");
  // The arguments of list are evaluated left to right, so the queue must hold the integer, the
  // real and the string in that order. The t lets getstring take the space.
  EXPECT_EQ(eval("(list (getint) (getreal \"Real: \") (getstring t))"), "(7 2.5 \"two words\")");
  kvedInputQueueText("y");
  // The capitals in the initget keywords mark the abbreviations: "y" is enough for Yes, and the
  // full keyword comes back.
  EXPECT_EQ(eval("(initget \"Yes No\") (getkword \"Sure? \")"), "\"Yes\"");
  kvedInputQueueEnter();
  EXPECT_EQ(eval("(getint)"), "nil");
  kvedInputQueueReal(3.0);
  EXPECT_EQ(eval("(getdist '(0 0 0))"), "3.0");
  // A cancelled prompt ends the expression with the host's message.
  kvedInputQueueCancel();
  std::string out;
  eval("(getpoint) (princ \"not reached\")", &out);
  // The message is the entire output, which shows that princ never ran.
  EXPECT_EQ(out, "; error: function cancelled\n");
}

TEST_F(HostFunctions, PicksAndSelectionSets) {
  eval(kMakeLine);
  eval("(setq e2 (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0))))");
  EXPECT_EQ(eval("(sslength (ssget \"X\"))"), "2");
  // Both groups of the filter have to match: e is a LINE too but starts at (1, 2, 0), so e2 alone
  // remains.
  EXPECT_EQ(eval("(setq ss (ssget \"X\" '((0 . \"LINE\") (10 0.0 0.0 0.0)))) (sslength ss)"), "1");
  EXPECT_EQ(eval("(equal (ssname ss 0) e2)"), "T");
  // An index past the end answers nil, and ssmemb answers the entity name itself, not T.
  EXPECT_EQ(eval("(list (ssname ss 5) (equal (ssmemb e2 ss) e2) (ssmemb e ss))"), "(nil T nil)");
  EXPECT_EQ(eval("(ssadd e ss) (sslength ss)"), "2");
  EXPECT_EQ(eval("(ssdel e2 ss) (sslength ss)"), "1");
  EXPECT_EQ(eval("(sslength (ssadd))"), "0");
  // No match gives nil, unlike (ssadd) above, which makes an empty set.
  EXPECT_EQ(eval("(ssget \"X\" '((0 . \"CIRCLE\")))"), "nil");

  // entsel answers the picked entity and the pick point.
  resbuf* rb = nullptr;
  ASSERT_EQ(kvedGetSym("e", &rb), RTNORM);
  ASSERT_EQ(rb->restype, RTENAME);
  const double at[3] = {1, 2, 0};
  // Queued before rb is released, because the entity name is read out of the buffer.
  kvedInputQueuePick(rb->resval.name, at);
  kvutRelRb(rb);
  EXPECT_EQ(eval("(setq picked (entsel \"Select: \")) (list (equal (car picked) e) (cadr picked))"),
            "(T (1.0 2.0 0.0))");
}

// Each document has its own variables and functions; switching documents switches them.
TEST_F(HostFunctions, EachDocumentHasItsEnvironment) {
  eval("(setq here 1)");
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  // A new document becomes the current one by itself; going back to the first takes an explicit
  // activateDocument.
  EXPECT_EQ(KvLispEnv::current(), second->lispEnv());
  EXPECT_EQ(eval("here"), "nil");
  kvDocManagerPtr()->activateDocument(doc_);
  EXPECT_EQ(eval("here"), "1");
}

}  // namespace
