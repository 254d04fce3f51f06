// Script functions over the drawing, the editor and the input queue, in a headless host with one
// document (its script environment is the current one).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

class HostFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc_ = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc_, nullptr);
    ASSERT_NE(doc_->lispEnv(), nullptr);
    ASSERT_EQ(KvLispEnv::current(), doc_->lispEnv());
  }
  void TearDown() override {
    kvedInputClearQueue();
    kvedInputClearPending();
    kvDocManagerPtr()->closeAll();
  }
  std::string eval(const std::string& text, std::string* out = nullptr) {
    KvHostOutputCapture capture;
    std::string r;
    KvLispEnv::current()->evaluate(text.c_str(), &r);
    if (out) *out = capture.text();
    return r;
  }
  KvApDocument* doc_ = nullptr;
};

const char* kMakeLine =
    "(setq e (entmakex '((0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 0.0) (11 4.0 6.0 0.0))))";

TEST_F(HostFunctions, EntitiesMadeReadModifiedAndErased) {
  eval(kMakeLine);
  EXPECT_EQ(eval("(type e)"), "ENAME");
  EXPECT_EQ(eval("(cdr (assoc 0 (entget e)))"), "\"LINE\"");
  EXPECT_EQ(eval("(cdr (assoc 10 (entget e)))"), "(1.0 2.0 0.0)");
  EXPECT_EQ(eval("(equal (cdr (assoc -1 (entget e))) e)"), "T");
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
  EXPECT_EQ(eval("(list (equal (entdel e) e) (entnext) (entlast))"), "(T nil nil)");
  EXPECT_EQ(eval("(equal (entdel e) e) (equal (entlast) e)"), "T");  // entdel toggles
  EXPECT_EQ(eval("(entmake '((0 . \"NOSUCHTYPE\")))"), "nil");
}

// entget makes its list from the entity's groups as they are written; the list is the one the
// database's chain gives (entget with applications that match nothing), element by element, for
// every entity of a drawing of many kinds, block contents and vertices too, and again when the
// lists are taken a second time (groups met before are shared).
TEST_F(HostFunctions, EntityListsEqualTheDatabasesChains) {
  ASSERT_NE(kvDocManagerPtr()->openDocument(KORV_SOURCE_DIR "/tests/data/dxf/sample_kinds.dxf"), nullptr);
  const char* check =
      "(defun chk (e) (while e (setq n (1+ n))"
      "  (if (not (equal (entget e) (entget e '(\"NO_SUCH_APP\")))) (setq bad (cons (entget e) bad)))"
      "  (setq e (entnext e))))"
      "(defun chkall () (setq n 0 bad nil) (chk (entnext))"
      "  (setq b (tblnext \"BLOCK\" T)) (while b (chk (cdr (assoc -2 b))) (setq b (tblnext \"BLOCK\")))"
      "  (list n bad))"
      "(setq first (chkall) second (chkall))"
      "(list (> (car first) 30) (cadr first) (equal first second))";
  EXPECT_EQ(eval(check), "(T nil T)");
}

// Groups shared between lists are shared only when equal to the last bit: values that alternate
// under one code (layers A B A C), reals a bit apart and an entity changed between two reads
// each keep their own value.
TEST_F(HostFunctions, EntityListsShareOnlyEqualGroups) {
  eval("(defun mk (lay th) (entmakex (list '(0 . \"CIRCLE\") (cons 8 lay) '(10 0.0 0.0 0.0) '(40 . 1.0)"
       " (cons 39 th))))"
       "(setq es (list (mk \"A\" 1.0) (mk \"B\" 1.0000000000000002) (mk \"A\" 1.0) (mk \"C\" 2.0)))");
  const char* read = "(mapcar '(lambda (e) (list (cdr (assoc 8 (entget e))) (- (cdr (assoc 39 (entget e))) 1.0)))"
                     " es)";
  EXPECT_EQ(eval(read), eval(read));
  EXPECT_EQ(eval("(mapcar 'car " + std::string(read) + ")"), "(\"A\" \"B\" \"A\" \"C\")");
  EXPECT_EQ(eval("(mapcar '(lambda (x) (/= (cadr x) 0.0)) " + std::string(read) + ")"), "(nil T nil T)");
  EXPECT_EQ(eval("(mapcar '(lambda (e) (equal (entget e) (entget e '(\"NO_SUCH_APP\")))) es)"), "(T T T T)");
  eval("(setq l (entget (car es))) (entmod (subst '(8 . \"B\") (assoc 8 l) l))");
  EXPECT_EQ(eval("(list (cdr (assoc 8 l)) (cdr (assoc 8 (entget (car es)))))"), "(\"A\" \"B\")");
}

// A text the database writes from one place each time (the layout name of the entity's space)
// is kept apart from the one written there before: entities of model and paper space read in
// turn each name their own layout, in lists equal to the database's chains.
TEST_F(HostFunctions, EntityListsKeepTextsWrittenFromOnePlaceApart) {
  eval("(defun mk (ps) (entmakex (list '(0 . \"LINE\") (cons 67 ps) '(10 0.0 0.0 0.0) '(11 1.0 0.0 0.0))))"
       "(setq es (list (mk 0) (mk 1) (mk 0) (mk 1)))");
  const std::string names = eval("(mapcar '(lambda (e) (cdr (assoc 410 (entget e)))) es)");
  EXPECT_EQ(names, eval("(mapcar '(lambda (e) (cdr (assoc 410 (entget e '(\"NO_SUCH_APP\"))))) es)"));
  EXPECT_EQ(eval("(mapcar '(lambda (e) (= (cdr (assoc 410 (entget e))) \"Model\")) es)"), "(T nil T nil)");
  EXPECT_EQ(eval("(mapcar '(lambda (e) (equal (entget e) (entget e '(\"NO_SUCH_APP\")))) es)"), "(T T T T)");
}

// entmod reads the script's list from its values; every check answers as it did when the list
// went through a result-buffer chain: the answer and ERRNO of each list, in order, on one drawing
// (a refused list changes nothing, so later cases see earlier accepted ones only).
TEST_F(HostFunctions, EntmodChecksEachListAsTheChainDid) {
  eval("(regapp \"APP1\")"
       "(foreach n '(\"LOCKED\" \"OTHER\") (entmake (list '(0 . \"LAYER\") (cons 2 n)"
       "  (cons 70 (if (= n \"LOCKED\") 4 0)) '(62 . 1) '(6 . \"CONTINUOUS\"))))"
       "(setq e (entmakex '((0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 0.0) (11 4.0 6.0 0.0))))"
       "(setq t1 (entmakex '((0 . \"TEXT\") (10 0.0 0.0 0.0) (40 . 1.0) (1 . \"hi\"))))"
       "(setq lk (entmakex '((0 . \"LINE\") (8 . \"LOCKED\") (10 1.0 2.0 0.0) (11 4.0 6.0 0.0))))"
       "(entmake '((0 . \"POLYLINE\") (66 . 1) (10 0.0 0.0 0.0)))"
       "(entmake '((0 . \"VERTEX\") (10 0.0 0.0 0.0))) (entmake '((0 . \"VERTEX\") (10 1.0 0.0 0.0)))"
       "(entmake '((0 . \"SEQEND\")))"
       "(setq pl (entlast) v1 (entnext pl) se (entnext (entnext v1)))"
       "(setq dead (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0))) deadl (entget dead))"
       "(entdel dead)"
       "(setq lay (tblobjname \"LAYER\" \"OTHER\"))"
       "(defun l () (entget e))"
       "(defun try (x / r) (setvar \"ERRNO\" 0) (setq r (eval x)) (list (if r T) (getvar \"ERRNO\")))");
  struct Case {
    const char* list;  // the expression tried
    const char* answer;
  };
  const Case cases[] = {
      {"(entmod '((0 . \"LINE\") (8 . \"0\")))", "(nil 2)"},  // no name
      {"(entmod (list '(62 . 3)))", "(nil 2)"},
      {"(entmod (subst '(0 . \"CIRCLE\") (assoc 0 (l)) (l)))", "(nil 24)"},
      {"(entmod (subst '(0 . \"line\") (assoc 0 (l)) (l)))", "(T 0)"},
      {"(entmod (list (cons -1 e) '(62 . 3)))", "(T 0)"},  // no type
      {"(entmod deadl)", "(nil 31)"},
      {"(entmod (list (cons -1 dead) '(62 . 3)))", "(nil 31)"},
      {"(entmod (entget se))", "(nil 32)"},
      {"(entmod (subst '(10 5.0 5.0 0.0) (assoc 10 (entget v1)) (entget v1)))", "(T 0)"},
      {"(entmod (subst '(62 . 3) (assoc 62 (entget lk)) (entget lk)))", "(nil 35)"},
      {"(entmod (subst '(8 . \"0\") (assoc 8 (entget lk)) (entget lk)))", "(nil 35)"},
      {"(entmod (append (l) '((6 . \"NOSUCHTYPE\"))))", "(nil 26)"},
      {"(entmod (append (entget t1) '((7 . \"NOSUCHSTYLE\"))))", "(nil 28)"},
      {"(entmod (append (l) '((62 . 300))))", "(nil 27)"},
      {"(entmod (subst '(8 . \"MADE\") (assoc 8 (l)) (l)))", "(T 0)"},
      {"(tblsearch \"LAYER\" \"MADE\")", "(T 0)"},  // the layer was made
      {"(entmod (subst '(8 . \"A*B\") (assoc 8 (l)) (l)))", "(nil 25)"},
      // Groups after a 1001 group are not read; other names and negative codes are skipped.
      {"(entmod (append (l) '((1001 . \"APP1\") (62 . 5))))", "(T 0)"},
      {"(eq (cdr (assoc 62 (l))) 5)", "(nil 0)"},
      {"(entmod (append (l) (list (cons -2 lk) (cons -1 lk))))", "(T 0)"},
      {"(entmod (append (l) '((310 . \"0A0B\"))))", "(T 0)"},
      {"(entmod (append (l) '((-3 (\"APP1\" (1000 . \"v\") (1070 . 3))))))", "(T 0)"},
      {"(equal (assoc -3 (entget e '(\"APP1\"))) '(-3 (\"APP1\" (1000 . \"v\") (1070 . 3))))", "(T 0)"},
      {"(entmod (append (l) '((-3 (\"NOAPP\" (1000 . \"v\"))))))", "(nil 50)"},
      {"(entmod (append (l) '((-3 (\"APP1\" (1002 . \"{\"))))))", "(nil 49)"},
      {"(entmod (append (l) '((-3 (\"APP1\" (1000 . \"w\"))) (62 . 4))))", "(nil 48)"},
      {"(entmod (append (l) '((-3 (\"APP1\" (1000 . \"a\"))) (-3 (\"APP1\" (1000 . \"b\"))))))", "(nil 48)"},
      {"(entmod (subst '(2 . \"0\") (assoc 2 (entget lay)) (entget lay)))", "(nil 1)"},
      {"(entmod (subst '(2 . \"A*B\") (assoc 2 (entget lay)) (entget lay)))", "(nil 1)"},
      {"(entmod (subst '(2 . \"OTHER2\") (assoc 2 (entget lay)) (entget lay)))", "(T 0)"},
      {"(tblsearch \"LAYER\" \"OTHER2\")", "(T 0)"},
      {"(entmod (subst '(10 3.0 3.0) (assoc 10 (l)) (l)))", "(T 0)"},
      {"(entmod (append (l) '((39 . 2))))", "(T 0)"},
      {"(equal (cdr (assoc 39 (l))) 2.0)", "(T 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(std::string("(try '") + c.list + ")"), c.answer) << c.list;
  EXPECT_EQ(eval("(mapcar '(lambda (c) (cdr (assoc c (l)))) '(8 62 39 10))"), "(\"MADE\" 3 2.0 (3.0 3.0 0.0))");
}

TEST_F(HostFunctions, ExtendedDataAsOneGroup) {
  EXPECT_EQ(eval("(regapp \"MYAPP\")"), "\"MYAPP\"");
  EXPECT_EQ(eval("(regapp \"MYAPP\")"), "nil");  // registered already
  eval("(setq e (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)"
       " (-3 (\"MYAPP\" (1000 . \"hi\") (1070 . 5) (1010 1.0 2.0 3.0))))))");
  EXPECT_EQ(eval("(assoc -3 (entget e '(\"MYAPP\")))"),
            "(-3 (\"MYAPP\" (1000 . \"hi\") (1070 . 5) (1010 1.0 2.0 3.0)))");
  EXPECT_EQ(eval("(assoc -3 (entget e))"), "nil");
  EXPECT_EQ(eval("(entmod (list (cons -1 e) '(-3 (\"MYAPP\" (1000 . \"new\"))))) (assoc -3 (entget e '(\"*\")))"),
            "(-3 (\"MYAPP\" (1000 . \"new\")))");
}

// A binary chunk of the extended data comes out of entget as its hex digits and goes back in so
// (an entget of every application's data, changed and given back, is the usual round trip).
TEST_F(HostFunctions, BinaryExtendedDataRoundTrips) {
  eval("(regapp \"BINAPP\")");
  eval("(setq e (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)"
       " (-3 (\"BINAPP\" (1004 . \"00FF10ab\") (1000 . \"t\"))))))");
  EXPECT_EQ(eval("(assoc -3 (entget e '(\"*\")))"), "(-3 (\"BINAPP\" (1004 . \"00FF10AB\") (1000 . \"t\")))");
  EXPECT_EQ(eval("(if (entmod (subst '(8 . \"MOVED\") (assoc 8 (entget e '(\"*\"))) (entget e '(\"*\")))) 'ok)"), "OK");
  EXPECT_EQ(eval("(list (cdr (assoc 8 (entget e))) (assoc -3 (entget e '(\"*\"))))"),
            "(\"MOVED\" (-3 (\"BINAPP\" (1004 . \"00FF10AB\") (1000 . \"t\"))))");
  // Digits that are no bytes stay the script's error, the entity as it was.
  std::string out;
  EXPECT_EQ(eval("(entmod (list (cons -1 e) '(-3 (\"BINAPP\" (1004 . \"0G\")))))", &out), "");
  EXPECT_NE(out.find("bad DXF group: (1004 . \"0G\")"), std::string::npos) << out;
  EXPECT_EQ(eval("(cdr (assoc 1004 (cdadr (assoc -3 (entget e '(\"*\"))))))"), "\"00FF10AB\"");
}

// Groups 160-169 hold 64 bits. An xrecord's values, read by entget or dictsearch and written
// back by entmod with another group changed, or into a new xrecord by entmake, stay as they were
// to the last digit, the extremes too.
TEST_F(HostFunctions, SixtyFourBitGroupsGoBackAsTheyCame) {
  const int64_t values[10] = {9007199254740993, INT64_MAX,  INT64_MIN,  -9007199254740993, 4294967296,
                              2147483648,       -2147483649, 2147483647, -1,                0};
  KvRbChain list(kvutBuildList(RTDXF0, "XRECORD", 1, "A", 160, values[0], 161, values[1], 162, values[2], 163,
                               values[3], 164, values[4], 165, values[5], 166, values[6], 167, values[7], 168,
                               values[8], 169, values[9], 0));
  ASSERT_TRUE(list);
  kds_name made;
  ASSERT_EQ(kvdbEntMakeX(list.get(), made), RTNORM);
  // The values as the database holds them, and the name of the object of a handle.
  auto held = [](const kds_name e) {
    KvRbChain chain(kvdbEntGet(e));
    std::vector<int64_t> out;
    for (const resbuf* rb = chain.get(); rb; rb = rb->next)
      if (rb->restype >= 160 && rb->restype <= 169) out.push_back(rb->resval.i64);
    return out;
  };
  auto named = [&](const std::string& expr, kds_name e) {
    std::string handle = eval("(cdr (assoc 5 (entget " + expr + ")))");
    ASSERT_GE(handle.size(), 2u);
    ASSERT_EQ(kvdbHandEnt(handle.substr(1, handle.size() - 2).c_str(), e), RTNORM);
  };
  const std::vector<int64_t> all(std::begin(values), std::end(values));
  KvRbChain first(kvdbEntGet(made));
  std::string handle;
  for (const resbuf* rb = first.get(); rb; rb = rb->next)
    if (rb->restype == 5) handle = rb->resval.str;
  eval("(setq x (handent \"" + handle + "\") d (namedobjdict)) (dictadd d \"WIDE\" x)"
       "(setq codes '(160 161 162 163 164 165 166 167 168 169))"
       "(defun wide (l) (mapcar '(lambda (c) (cdr (assoc c l))) codes))");
  const char* printed =
      "(9007199254740993 9223372036854775807 -9223372036854775808 -9007199254740993 4294967296 2147483648 "
      "-2147483649 2147483647 -1 0)";
  EXPECT_EQ(eval("(wide (entget x))"), printed);
  EXPECT_EQ(eval("(wide (dictsearch d \"WIDE\"))"), printed);
  EXPECT_EQ(eval("(mapcar 'type (wide (entget x)))"), "(INT INT INT INT INT INT INT INT INT INT)");
  EXPECT_EQ(eval("(setq l (entget x)) (if (entmod (subst '(1 . \"B\") (assoc 1 l) l)) 'ok)"), "OK");
  EXPECT_EQ(held(made), all);
  EXPECT_EQ(eval("(cdr (assoc 1 (entget x)))"), "\"B\"");
  EXPECT_EQ(eval("(if (entmod (entget x)) 'ok)"), "OK");
  EXPECT_EQ(held(made), all);
  kds_name copy;
  eval("(setq y (entmakex (cons '(0 . \"XRECORD\") (mapcar '(lambda (c) (assoc c l)) codes))))");
  named("y", copy);
  EXPECT_EQ(held(copy), all);
  // A value changed by the script is written as it was computed.
  EXPECT_EQ(eval("(if (entmod (subst (cons 160 (1+ (cdr (assoc 160 l)))) (assoc 160 l) l)) 'ok)"), "OK");
  EXPECT_EQ(held(made).front(), 9007199254740994);
}

TEST_F(HostFunctions, TablesAndDictionaries) {
  EXPECT_EQ(eval("(cdr (assoc 2 (tblsearch \"LAYER\" \"0\")))"), "\"0\"");
  EXPECT_EQ(eval("(tblsearch \"LAYER\" \"NO-SUCH-LAYER\")"), "nil");
  EXPECT_EQ(eval("(type (tblobjname \"layer\" \"0\"))"), "ENAME");
  EXPECT_EQ(eval("(cdr (assoc 0 (tblnext \"LAYER\" t)))"), "\"LAYER\"");
  EXPECT_EQ(eval("(list (snvalid \"WALLS-1\") (snvalid \"A*B\") (snvalid \"\"))"), "(T nil nil)");

  eval("(setq d (namedobjdict) x (entmakex '((0 . \"XRECORD\") (1 . \"value\"))))");
  EXPECT_EQ(eval("(equal (dictadd d \"MYKEY\" x) x)"), "T");
  EXPECT_EQ(eval("(cdr (assoc 1 (dictsearch d \"MYKEY\")))"), "\"value\"");
  EXPECT_EQ(eval("(equal (dictrename d \"MYKEY\" \"OTHER\") \"OTHER\")"), "T");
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
  EXPECT_EQ(eval("(command \"_.ERASE\" e \"\") (entlast)"), "nil");
}

TEST_F(HostFunctions, InputComesFromTheQueue) {
  const double pt[3] = {1, 2, 0};
  kvedInputQueuePoint(pt);
  EXPECT_EQ(eval("(getpoint \"Pick: \")"), "(1.0 2.0 0.0)");
  kvedInputQueueInt(7);
  kvedInputQueueReal(2.5);
  kvedInputQueueString("two words");
  EXPECT_EQ(eval("(list (getint) (getreal \"Real: \") (getstring t))"), "(7 2.5 \"two words\")");
  kvedInputQueueText("y");
  EXPECT_EQ(eval("(initget \"Yes No\") (getkword \"Sure? \")"), "\"Yes\"");
  kvedInputQueueEnter();
  EXPECT_EQ(eval("(getint)"), "nil");
  kvedInputQueueReal(3.0);
  EXPECT_EQ(eval("(getdist '(0 0 0))"), "3.0");
  // A cancelled prompt ends the expression with the host's message.
  kvedInputQueueCancel();
  std::string out;
  eval("(getpoint) (princ \"not reached\")", &out);
  EXPECT_EQ(out, "; error: function cancelled\n");
}

TEST_F(HostFunctions, PicksAndSelectionSets) {
  eval(kMakeLine);
  eval("(setq e2 (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0))))");
  EXPECT_EQ(eval("(sslength (ssget \"X\"))"), "2");
  EXPECT_EQ(eval("(setq ss (ssget \"X\" '((0 . \"LINE\") (10 0.0 0.0 0.0)))) (sslength ss)"), "1");
  EXPECT_EQ(eval("(equal (ssname ss 0) e2)"), "T");
  EXPECT_EQ(eval("(list (ssname ss 5) (equal (ssmemb e2 ss) e2) (ssmemb e ss))"), "(nil T nil)");
  EXPECT_EQ(eval("(ssadd e ss) (sslength ss)"), "2");
  EXPECT_EQ(eval("(ssdel e2 ss) (sslength ss)"), "1");
  EXPECT_EQ(eval("(sslength (ssadd))"), "0");
  EXPECT_EQ(eval("(ssget \"X\" '((0 . \"CIRCLE\")))"), "nil");

  // entsel answers the picked entity and the pick point.
  KvRbChain rb;
  ASSERT_EQ(kvedGetSym("e", rb.out()), RTNORM);
  ASSERT_EQ(rb->restype, RTENAME);
  const double at[3] = {1, 2, 0};
  kvedInputQueuePick(rb->resval.name, at);
  EXPECT_EQ(eval("(setq picked (entsel \"Select: \")) (list (equal (car picked) e) (cadr picked))"),
            "(T (1.0 2.0 0.0))");
}

// entget answers nil for an erased entity, and its list again once it is brought back; the
// database function still reads it.
TEST_F(HostFunctions, ErasedEntitiesHaveNoList) {
  eval(kMakeLine);
  eval("(entdel e)");
  EXPECT_EQ(eval("(list (entget e) (entget e '(\"*\")))"), "(nil nil)");
  KvRbChain rb;
  ASSERT_EQ(kvedGetSym("e", rb.out()), RTNORM);
  KvRbChain list(kvdbEntGet(rb->resval.name));
  EXPECT_NE(list, nullptr);
  eval("(entdel e)");
  EXPECT_EQ(eval("(cdr (assoc 0 (entget e)))"), "\"LINE\"");
}

// angtos and rtos without mode or precision use the drawing's units.
TEST_F(HostFunctions, UnitsDefaultToTheDrawings) {
  eval("(setvar \"AUNITS\" 3) (setvar \"AUPREC\" 2) (setvar \"LUNITS\" 2) (setvar \"LUPREC\" 1)");
  EXPECT_EQ(eval("(list (angtos pi) (angtos pi 0) (rtos 2.26) (rtos 2.26 2 3))"),
            "(\"3.14r\" \"180.00\" \"2.3\" \"2.260\")");
}

// trans: codes 0-3, an entity's own system, an extrusion vector, and displacements.
TEST_F(HostFunctions, TransBetweenCoordinateSystems) {
  ASSERT_EQ(kvdbWorkingDatabase()->setUcs(KvGePoint3d(10, 0, 0), KvGeVector3d(1, 0, 0), KvGeVector3d(0, 1, 0)),
            Kv::eOk);
  EXPECT_EQ(eval("(trans '(1 2 3) 1 0)"), "(11.0 2.0 3.0)");
  EXPECT_EQ(eval("(trans '(1 2) 0 1)"), "(-9.0 2.0 0.0)");
  EXPECT_EQ(eval("(trans '(1 2 3) 1 0 t)"), "(1.0 2.0 3.0)");  // a displacement is not moved
  EXPECT_EQ(eval("(trans '(1 2 3) '(0 0 -1) 0)"), "(-1.0 2.0 -3.0)");
  eval("(setq c (entmakex '((0 . \"CIRCLE\") (10 0.0 0.0 0.0) (40 . 1.0) (210 0.0 0.0 -1.0))))");
  EXPECT_EQ(eval("(trans '(1 2 3) c 0)"), "(-1.0 2.0 -3.0)");
  EXPECT_EQ(eval("(trans (trans '(1 2 3) 0 2) 2 0)"), "(1.0 2.0 3.0)");
  EXPECT_EQ(eval("(trans (trans '(1 2 3) 0 3) 3 0)"), "(1.0 2.0 3.0)");
  std::string out;
  eval("(trans '(1 2) 4 0)", &out);
  EXPECT_EQ(out, "; error: bad argument value: trans from: 4\n");
  eval("(trans '(1 2) 0 '(0 0 0))", &out);
  EXPECT_EQ(out, "; error: bad argument value: trans to: (0 0 0)\n");
  eval("(trans '(1 2) 0 '(0 1))", &out);
  EXPECT_EQ(out, "; error: bad argument value: trans to: (0 1)\n");
  eval("(trans \"x\" 0 1)", &out);
  EXPECT_EQ(out, "; error: bad argument type: pointp: \"x\"\n");
}

// korv_answers queues typed text, points, picks and selections for the prompts that follow.
TEST_F(HostFunctions, AnswersQueuedFromScript) {
  eval(kMakeLine);
  EXPECT_EQ(eval("(korv_answers \"3,4\" '(5 6) \"\" 7 2.5 \"^C\")"), "T");
  EXPECT_EQ(eval("(list (getpoint) (getpoint) (getpoint) (getint) (getreal))"),
            "((3.0 4.0 0.0) (5.0 6.0 0.0) nil 7 2.5)");
  std::string out;
  eval("(getpoint)", &out);
  EXPECT_EQ(out, "; error: function cancelled\n");
  EXPECT_EQ(eval("(korv_answers e (list e '(1 2)) (ssadd e) \"\") (setq p (entsel) q (entsel))"
                 "(list (equal (car p) e) (cadr q) (sslength (ssget)))"),
            "(T (1.0 2.0 0.0) 1)");
  // Something that is no answer refuses the whole call.
  eval("(korv_answers \"1,1\" '(\"JUMP\" 1 2 3))", &out);
  EXPECT_EQ(out, "; error: bad argument value: korv_answers: (\"JUMP\" 1 2 3)\n");
  eval("(korv_answers '(1 2 3 4))", &out);
  EXPECT_EQ(out, "; error: bad argument value: korv_answers: (1 2 3 4)\n");
  EXPECT_EQ(kvedInputQueuedCount(), 0);
}

// korv_dialog_log lists what the dialogs showed, oldest first; with T it empties the log.
TEST_F(HostFunctions, DialogLogRead) {
  kvedDialogLogClear();
  EXPECT_EQ(eval("(korv_dialog_log)"), "nil");
  EXPECT_EQ(kvedAlert("First"), RTNORM);
  EXPECT_EQ(kvedAlert("Two\nlines"), RTNORM);
  EXPECT_EQ(eval("(korv_dialog_log T)"), "((\"ALERT\" \"First\") (\"ALERT\" \"Two\\nlines\"))");
  EXPECT_EQ(eval("(korv_dialog_log)"), "nil");
}

TEST_F(HostFunctions, GetCornerNeedsItsBasePoint) {
  std::string out;
  EXPECT_EQ(eval("(korv_answers \"4,5\") (getcorner '(1 1) \"Other corner: \")", &out), "(4.0 5.0 0.0)");
  EXPECT_EQ(out, "Other corner: ");
  EXPECT_EQ(eval("(korv_answers \"\") (getcorner '(1 1))"), "nil");
  EXPECT_EQ(eval("(korv_answers \"Fit\") (initget \"Fit\") (getcorner '(1 1))"), "\"Fit\"");
  eval("(getcorner \"Corner: \")", &out);
  EXPECT_EQ(out, "; error: bad argument type: pointp: \"Corner: \"\n");
  eval("(getcorner)", &out);
  EXPECT_EQ(out, "; error: too few arguments\n");
}

// nentsel and nentselp: a top-level entity alone with its point; inside a block reference the
// matrix (4x3 rows of axes and origin, or the 4x4 one) and the containers, innermost first.
TEST_F(HostFunctions, NestedPicks) {
  eval("(entmake '((0 . \"BLOCK\") (2 . \"B\") (10 0.0 0.0 0.0) (70 . 0)))"
       "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))"
       "(entmake '((0 . \"ENDBLK\")))"
       "(entmake '((0 . \"BLOCK\") (2 . \"OUTER\") (10 0.0 0.0 0.0) (70 . 0)))"
       "(entmake '((0 . \"INSERT\") (2 . \"B\") (10 10.0 0.0 0.0)))"
       "(entmake '((0 . \"ENDBLK\")))"
       "(setq ins (entmakex '((0 . \"INSERT\") (2 . \"B\") (10 100.0 0.0 0.0) (41 . 2.0) (42 . 2.0) (43 . 2.0))))"
       "(setq outer (entmakex '((0 . \"INSERT\") (2 . \"OUTER\") (10 200.0 0.0 0.0) (50 . 0.0))))");
  eval(kMakeLine);
  EXPECT_EQ(eval("(korv_answers \"101.5,0\") (setq n (nentsel \"Pick: \"))"
                 "(list (cdr (assoc 0 (entget (car n)))) (cadr n) (caddr n) (equal (nth 3 n) (list ins)))"),
            "(\"LINE\" (101.5 0.0 0.0) ((2.0 0.0 0.0) (0.0 2.0 0.0) (0.0 0.0 2.0) (100.0 0.0 0.0)) T)");
  EXPECT_EQ(eval("(korv_answers \"2.5,4\") (setq n (nentsel)) (list (equal (car n) e) (cdr n))"),
            "(T ((2.5 4.0 0.0)))");
  EXPECT_EQ(eval("(setq n (nentselp '(210.5 0))) (list (caddr n) (length (nth 3 n)) (equal (last (nth 3 n)) outer))"),
            "(((1.0 0.0 0.0 210.0) (0.0 1.0 0.0 0.0) (0.0 0.0 1.0 0.0) (0.0 0.0 0.0 1.0)) 2 T)");
  EXPECT_EQ(eval("(nentselp \"Pick: \" '(50 50))"), "nil");
  EXPECT_EQ(eval("(korv_answers \"\") (nentsel)"), "nil");
  EXPECT_EQ(eval("(korv_answers \"U\") (initget \"Undo\") (nentsel)"), "\"Undo\"");
  std::string out;
  eval("(korv_answers \"^C\") (nentselp)", &out);
  EXPECT_EQ(out, "; error: function cancelled\n");
  eval("(nentselp 5)", &out);
  EXPECT_EQ(out, "; error: bad argument type: pointp: 5\n");
}

TEST_F(HostFunctions, SelectionDescriptions) {
  eval(kMakeLine);
  eval("(setq e2 (entmakex '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0))))");
  EXPECT_EQ(eval("(korv_answers \"2.5,4\" \"\") (setq ss (ssget)) (equal (ssnamex ss) (list (list 1 e 0 '(0 (2.5 4.0 0.0)))))"),
            "T");
  EXPECT_EQ(eval("(setq ss (ssget \"C\" '(-1 -1) '(2 1))) (equal (ssnamex ss 0) (list (list 3 e2 0 -1)"
                 " '(-1 (0 (-1.0 -1.0 0.0)) (0 (2.0 -1.0 0.0)) (0 (2.0 1.0 0.0)) (0 (-1.0 1.0 0.0)))))"),
            "T");
  EXPECT_EQ(eval("(equal (ssnamex (ssget \"X\")) (list (list 0 e 0) (list 0 e2 0)))"), "T");
  // An entity named as the answer is picked on itself.
  EXPECT_EQ(eval("(korv_answers e \"\") (nth 3 (car (ssnamex (ssget))))"), "(0 (1.0 2.0 0.0))");
  EXPECT_EQ(eval("(list (ssnamex ss 1) (ssnamex ss -1))"), "(nil nil)");
  std::string out;
  eval("(ssnamex e)", &out);
  EXPECT_EQ(out, "; error: bad argument type: lselsetp: " + eval("e") + "\n");
}

// A block reference named alone is picked on the first point of what it shows: its first
// leaf's, read without the rest of it, also in a tree of references that shows more than an
// outline walks (65,536 leaves, outlined by its box for picks made with a point); a reference to
// a block that shows nothing, on its insertion point.
TEST_F(HostFunctions, AReferenceNamedAloneIsPickedOnItsFirstLeaf) {
  eval(R"(
(entmake '((0 . "BLOCK") (2 . "T0") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 -1.5 -1.5 0.0) (11 1.5 -1.5 0.0)))
(entmake '((0 . "CIRCLE") (10 0.0 0.0 0.0) (40 . 1.0)))
(entmake '((0 . "ENDBLK")))
(setq k 1 d 4.0)
(repeat 8
  (entmake (list '(0 . "BLOCK") (cons 2 (strcat "T" (itoa k))) '(70 . 0) '(10 0.0 0.0 0.0)))
  (foreach at (list (list d 0.0 0.0) (list 0.0 0.0 0.0) (list 0.0 d 0.0) (list d d 0.0))
    (entmake (list '(0 . "INSERT") (cons 2 (strcat "T" (itoa (1- k)))) (cons 10 at))))
  (entmake '((0 . "ENDBLK")))
  (setq k (1+ k) d (* 2 d)))
(entmake '((0 . "BLOCK") (2 . "EMPTY") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "ENDBLK")))
)");
  struct Case {
    const char* what;
    const char* reference;
    const char* point;
  } const cases[] = {
      {"a block of a line and a circle", "(0 . \"INSERT\") (2 . \"T0\") (10 100.0 50.0 0.0)", "(0 (98.5 48.5 0.0))"},
      {"turned and scaled", "(0 . \"INSERT\") (2 . \"T0\") (10 100.0 50.0 0.0) (41 . 2.0) (42 . 2.0) (50 . 1.5707963267948966)",
       "(0 (103.0 47.0 0.0))"},
      {"a tree 8 deep, the first leaf of each block to the right", "(0 . \"INSERT\") (2 . \"T8\") (10 0.0 0.0 0.0)",
       "(0 (1018.5 -1.5 0.0))"},
      {"a block that shows nothing", "(0 . \"INSERT\") (2 . \"EMPTY\") (10 7.0 8.0 0.0)", "(0 (7.0 8.0 0.0))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eval(std::string("(setq r (entmakex '(") + c.reference + ")))");
    EXPECT_EQ(eval("(korv_answers r \"\") (nth 3 (car (ssnamex (ssget))))"), c.point);
  }
}

// Each document has its own variables and functions; switching documents switches them.
TEST_F(HostFunctions, EachDocumentHasItsEnvironment) {
  eval("(setq here 1)");
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(KvLispEnv::current(), second->lispEnv());
  EXPECT_EQ(eval("here"), "nil");
  kvDocManagerPtr()->activateDocument(doc_);
  EXPECT_EQ(eval("here"), "1");
}

}  // namespace
