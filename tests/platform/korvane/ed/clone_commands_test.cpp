// What a recording editor reactor hears of the host's copying, block, write-out, insert,
// clipboard and reference-edit commands: the clone events in their order with the context each
// clone names, the write-out and insert events around them, and the check-out and check-in of a
// reference edited in place.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/kved_layouts.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/lisp/kvlisp.h"

namespace {

// One object listens to three managers, so editor, long transaction and layout events fall into a
// single log in the order they arrive. The tests compare that log as a whole, so a missing, extra
// or misplaced event fails them.
class Recorder : public KvEditorReactor, public KvApLongTransactionReactor, public KvApLayoutManagerReactor {
 public:
  // The context number is part of the entry, so a clone in the right place but with the wrong
  // context still fails: COPY must log 0, BLOCK 2 and EXPLODE 1.
  void beginDeepClone(KvDbDatabase*, KvDbIdMapping& map) override {
    add("beginDeepClone " + std::to_string(map.deepCloneContext()));
  }
  void beginDeepCloneXlation(KvDbIdMapping&, int*) override { add("xlation"); }
  void abortDeepClone(KvDbIdMapping&) override { add("abortDeepClone"); }
  void endDeepClone(KvDbIdMapping&) override { add("endDeepClone"); }
  // The three overloads log different words, which shows the form of write-out the host announced:
  // picked objects, a named block, or the whole drawing given with a point.
  void beginWblock(KvDbDatabase*, KvDbDatabase*) override { add("beginWblock objects"); }
  void beginWblock(KvDbDatabase*, KvDbDatabase*, const KvDbObjectId&) override { add("beginWblock block"); }
  void beginWblock(KvDbDatabase*, KvDbDatabase*, const KvGePoint3d*&) override { add("beginWblock point"); }
  void otherWblock(KvDbDatabase*, KvDbIdMapping&, KvDbDatabase*) override { add("otherWblock"); }
  void endWblock(KvDbDatabase*) override { add("endWblock"); }
  void abortWblock(KvDbDatabase*) override { add("abortWblock"); }
  void beginSave(KvDbDatabase*, const char*) override { add("beginSave"); }
  void saveComplete(KvDbDatabase*, const char*) override { add("saveComplete"); }
  void abortSave(KvDbDatabase*) override { add("abortSave"); }
  // The name and matrix overloads are told apart here as well. Inserting "B2=file" must arrive
  // with the bare name B2, while PASTECLIP must arrive through the matrix form.
  void beginInsert(KvDbDatabase*, const char* name, KvDbDatabase*) override { add(std::string("beginInsert ") + name); }
  void beginInsert(KvDbDatabase*, const KvGeMatrix3d&, KvDbDatabase*) override { add("beginInsert matrix"); }
  void otherInsert(KvDbDatabase*, KvDbIdMapping&, KvDbDatabase*) override { add("otherInsert"); }
  void endInsert(KvDbDatabase*) override { add("endInsert"); }
  void abortInsert(KvDbDatabase*) override { add("abortInsert"); }
  void beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& ids) override {
    add("beginCheckOut " + std::string(lt.getLongTransactionName()) + " " + std::to_string(ids.length()));
  }
  // Reads the work set and the active id map inside the notice, so both have to be filled in by
  // then. Two copies cloned with context 11 give "endCheckOut 2 11".
  void endCheckOut(KvDbLongTransaction& lt) override {
    add("endCheckOut " + std::to_string(lt.workSet().size()) + " " + std::to_string(lt.activeIdMap().deepCloneContext()));
  }
  void beginCheckIn(KvDbLongTransaction&) override { add("beginCheckIn"); }
  void endCheckIn(KvDbLongTransaction&) override { add("endCheckIn"); }
  void abortLongTransaction(KvDbLongTransaction&) override { add("abortLongTransaction"); }
  void layoutToBeCopied(const KvDbObjectId&) override { add("layoutToBeCopied"); }
  void layoutCopied(const KvDbObjectId&, const KvDbObjectId&) override { add("layoutCopied"); }
  void layoutCopyAborted(const char*, const KvDbObjectId&) override { add("layoutCopyAborted"); }
  void add(const std::string& s) { log.push_back(s); }
  std::vector<std::string> log;
};

class CloneCommands : public EditorTest {
 protected:
  // The base set-up runs first because eval needs its document. What the reactors hear during the
  // rest of the set-up does no harm, since events() empties the log before each command.
  void SetUp() override {
    EditorTest::SetUp();
    kvedEditor()->addReactor(&rec);
    kvapLongTransactionManager()->addReactor(&rec);
    kvapLayoutManager()->addReactor(&rec);
    // With running object snaps off, the points given to commands are taken as typed and not
    // pulled to nearby geometry.
    eval("(setvar \"OSMODE\" 0)");
    eval("(setvar \"CMDECHO\" 0)");
    eval("(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))");
    eval("(setq l1 (entlast))");
    eval("(entmake '((0 . \"CIRCLE\") (10 5.0 5.0 0.0) (40 . 2.0)))");
    eval("(setq c1 (entlast))");
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    file = (std::filesystem::temp_directory_path() / ("korv_clone_cmds_" + std::to_string(::getpid()) + ".dxf")).string();
    // The first WBLOCK case gives no answer to an overwrite question, so the file must not exist
    // yet. The later -WBLOCK cases write over it and answer "_Y".
    std::filesystem::remove(file);
  }
  // The managers were given the address of rec, a member of this fixture, so it is taken off all
  // three before the fixture goes away.
  void TearDown() override {
    kvapLayoutManager()->removeReactor(&rec);
    kvapLongTransactionManager()->removeReactor(&rec);
    kvedEditor()->removeReactor(&rec);
    std::filesystem::remove(file);
    EditorTest::TearDown();
  }
  // A failed evaluation is reported with its expression but does not stop the test; the caller
  // then gets whatever was printed so far.
  std::string eval(const std::string& expr) {
    std::string printed;
    EXPECT_TRUE(doc->lispEnv()->evaluate(expr.c_str(), &printed)) << expr;
    return printed;
  }
  // The events of one command (its answers a script list), the file standing for "%F%".
  std::vector<std::string> events(const std::string& command, std::string answers) {
    // Replaces one mark per pass until none is left, which relies on the path itself not
    // containing "%F%".
    for (size_t at; (at = answers.find("%F%")) != std::string::npos;) answers.replace(at, 3, file);
    rec.log.clear();
    // The answers are script source, evaluated only now, so l1 or (entlast) means the entity at
    // the time of this command. COPY becomes (apply 'command (cons "_.COPY" (list l1 "" ...))).
    eval("(apply 'command (cons \"" + command + "\" " + answers + "))");
    return rec.log;
  }
  Recorder rec;
  std::string file;
};

using Log = std::vector<std::string>;

}  // namespace

// The cases share one drawing and must run in this order. BLOCK makes the B1 that INSERT places
// and EXPLODE finds through entlast, WBLOCK writes the file B2 is read from, and PASTECLIP needs
// what COPYCLIP stored. Inserting B1 logs nothing because its definition is already in the
// drawing. ARRAY logs two clones, one for each new copy in a row of three.
TEST_F(CloneCommands, EachCommandClonesWithItsContextInTheHostsOrder) {
  struct Case {
    const char* command;
    const char* answers;
    Log events;
  } cases[] = {
      {"_.COPY", "(list l1 \"\" '(0 0) '(5 0))", {"beginDeepClone 0", "xlation", "endDeepClone"}},
      {"_.MIRROR", "(list l1 \"\" '(0 0) '(0 10) \"\")", {"beginDeepClone 0", "xlation", "endDeepClone"}},
      {"_.ARRAY", "(list l1 \"\" \"_R\" 1 3 1 5)",
       {"beginDeepClone 0", "xlation", "endDeepClone", "beginDeepClone 0", "xlation", "endDeepClone"}},
      {"_.BLOCK", "(list \"B1\" '(0 0) c1 \"\")", {"beginDeepClone 2", "xlation", "endDeepClone"}},
      {"_.INSERT", "(list \"B1\" '(20 0) \"\" \"\" \"\")", {}},
      {"_.EXPLODE", "(list (entlast) \"\")", {"beginDeepClone 1", "xlation", "endDeepClone"}},
      {"_.WBLOCK", "(list \"%F%\" \"\" '(1 1) l1 \"\")",
       {"beginWblock objects", "beginDeepClone 7", "otherWblock", "xlation", "endDeepClone", "beginSave",
        "saveComplete", "endWblock"}},
      {"_.INSERT", "(list \"B2=%F%\" '(0 30) \"\" \"\" \"\")",
       {"beginInsert B2", "beginDeepClone 6", "otherInsert", "xlation", "endDeepClone", "endInsert"}},
      {"-WBLOCK", "(list \"%F%\" \"_Y\" \"B2\")",
       {"beginWblock block", "beginDeepClone 7", "otherWblock", "xlation", "endDeepClone", "beginSave",
        "saveComplete", "endWblock"}},
      {"-WBLOCK", "(list \"%F%\" \"_Y\" \"*\")",
       {"beginWblock point", "beginDeepClone 7", "otherWblock", "xlation", "endDeepClone", "beginSave",
        "saveComplete", "endWblock"}},
      {"_.COPYCLIP", "(list l1 \"\")",
       {"beginWblock objects", "beginDeepClone 7", "otherWblock", "xlation", "endDeepClone", "beginSave",
        "saveComplete", "endWblock"}},
      {"_.PASTECLIP", "(list '(50 50))",
       {"beginInsert matrix", "beginDeepClone 6", "otherInsert", "xlation", "endDeepClone", "endInsert"}},
      {"_.LAYOUT", "(list \"_C\" \"Layout1\" \"Sheet2\")", {"layoutToBeCopied", "layoutCopied"}},
  };
  // A mismatch does not end the loop. The answers are printed with the command because INSERT and
  // -WBLOCK each occur twice.
  for (const Case& c : cases) EXPECT_EQ(events(c.command, c.answers), c.events) << c.command << " " << c.answers;
  // A write-out that cannot be written aborts after its save did.
  EXPECT_EQ(events("_.WBLOCK", "(list \"/nonexistent-folder/x.dxf\" \"\" '(0 0) l1 \"\")"),
            (Log{"beginWblock objects", "beginDeepClone 7", "otherWblock", "xlation", "endDeepClone", "beginSave",
                 "abortSave", "abortWblock"}));
}

TEST_F(CloneCommands, ReferenceEditedInPlaceIsCheckedOutAndBackIn) {
  eval("(command \"_.BLOCK\" \"B1\" '(0 0) l1 c1 \"\")");
  eval("(command \"_.INSERT\" \"B1\" '(100 0) \"\" \"\" \"\")");
  eval("(setq r (entlast))");
  // The reference is passed as an entity and a pick point, (105 5), which is the circle's centre
  // (5 5) moved by the insertion point (100 0). Both parts of B1 are checked out.
  EXPECT_EQ(events("_.REFEDIT", "(list (list r '(105 5)) \"_A\")"),
            (Log{"beginCheckOut B1 2", "beginDeepClone 11", "xlation", "endDeepClone", "endCheckOut 2 11"}));
  KvDbLongTransaction* lt = kvapLongTransactionManager()->currentLongTransactionFor(doc);
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->type(), 0);
  // Each copy in the space knows its origin in the block.
  KvDbObjectId copy = lt->workSet().back();
  // The block holds the line first and the circle second, so the last member of the work set is
  // the circle's copy, and both ids can be opened as circles below.
  KvDbObjectId origin = lt->originObject(copy);
  ASSERT_FALSE(origin.isNull());
  {
    // The inner scope closes both objects again before the commands further down have to change
    // the copy.
    KvDbObjectPointer<KvDbCircle> o(origin, KvDb::kForRead);
    KvDbObjectPointer<KvDbCircle> c(copy, KvDb::kForRead);
    ASSERT_TRUE(o && c);
    EXPECT_EQ(o->center(), KvGePoint3d(5, 5, 0));
    EXPECT_EQ(c->center(), KvGePoint3d(105, 5, 0));
  }
  // The second removal finds nothing and says so. The copy is then added again, because the save
  // below is expected to carry the circle back into the block.
  EXPECT_EQ(lt->removeFromWorkSet(copy), Kv::eOk);
  EXPECT_EQ(lt->removeFromWorkSet(copy), Kv::eKeyNotFound);
  EXPECT_EQ(lt->addToWorkSet(copy), Kv::eOk);
  // A second edit waits for the first to close.
  EXPECT_EQ(kvedCommand(RTSTR, "_.REFEDIT", RTSTR, "_A", RTNONE), RTERROR);
  // entlast is the circle's copy, the last entity made. It moves from (105 5) to (105 15), which
  // is (5 15) in the block's coordinates.
  eval("(command \"_.MOVE\" (entlast) \"\" '(0 0) '(0 10))");
  EXPECT_EQ(events("_.REFCLOSE", "(list \"_S\")"), (Log{"beginCheckIn", "beginDeepClone 11", "xlation",
                                                       "endDeepClone", "endCheckIn"}));
  EXPECT_EQ(kvapLongTransactionManager()->currentLongTransactionFor(doc), nullptr);
  // Group -2 of the block record leads to its first entity, the line, and entnext from there to
  // the circle.
  EXPECT_EQ(eval("(cdr (assoc 10 (entget (entnext (cdr (assoc -2 (tblsearch \"BLOCK\" \"B1\")))))))"), "(5.0 15.0 0.0)");
  EXPECT_EQ(eval("(entnext r)"), "nil");  // the copies left the space
  // Discarded: the block as it was, the copies gone.
  events("_.REFEDIT", "(list (list r '(105 15)) \"_A\")");
  // A discard logs only the abort and no clone, since nothing is copied back into the block.
  EXPECT_EQ(events("_.REFCLOSE", "(list \"_D\")"), (Log{"abortLongTransaction"}));
  EXPECT_EQ(eval("(entnext r)"), "nil");
  // The centre is still the one stored by the earlier save, not the original (5 5).
  EXPECT_EQ(eval("(cdr (assoc 10 (entget (entnext (cdr (assoc -2 (tblsearch \"BLOCK\" \"B1\")))))))"), "(5.0 15.0 0.0)");
}

// What is made in the space while a reference is edited in place (by a command, by entmake)
// joins the edit's work set: REFCLOSE Save puts it into the block, in the block's coordinates;
// Discard erases it with the rest of the work.
TEST_F(CloneCommands, WhatIsMadeDuringAnEditInPlaceGoesIntoTheBlock) {
  eval("(command \"_.BLOCK\" \"B1\" '(0 0) l1 c1 \"\")");
  eval("(command \"_.INSERT\" \"B1\" '(100 0) \"\" \"\" \"\")");
  eval("(setq r (entlast))");
  // Walks the block from its first entity until entnext gives nil, collecting each entity's type
  // and group 10 point. cons builds the list backwards, so it is reversed to give the block's
  // order.
  eval("(defun block-parts (/ e l) (setq e (cdr (assoc -2 (tblsearch \"BLOCK\" \"B1\")))) "
       "(while e (setq l (cons (list (cdr (assoc 0 (entget e))) (cdr (assoc 10 (entget e)))) l) e (entnext e))) "
       "(reverse l))");
  const std::string before = eval("(block-parts)");
  EXPECT_EQ(before, "((\"LINE\" (0.0 0.0 0.0)) (\"CIRCLE\" (5.0 5.0 0.0)))");
  // Discard has to come first: it leaves the block with two parts, so the second round also starts
  // from two. After a save the block has four, and a further edit would no longer give the work
  // set of four expected below.
  struct Case {
    const char* close;
    const char* parts;  // the block's afterwards
  } cases[] = {
      {"_D", "((\"LINE\" (0.0 0.0 0.0)) (\"CIRCLE\" (5.0 5.0 0.0)))"},
      {"_S", "((\"LINE\" (0.0 0.0 0.0)) (\"CIRCLE\" (5.0 5.0 0.0)) (\"CIRCLE\" (0.0 0.0 0.0)) "
             "(\"LINE\" (0.0 3.0 0.0)))"},
  };
  for (const Case& c : cases) {
    events("_.REFEDIT", "(list (list r '(105 5)) \"_A\")");
    // Made at (100 0), the circle must end up at (0 0) in the block; the line made next starts at
    // (100 3) and must end up at (0 3).
    eval("(command \"_.CIRCLE\" '(100 0) 1)");
    eval("(entmake '((0 . \"LINE\") (10 100.0 3.0 0.0) (11 110.0 3.0 0.0)))");
    // Fetched anew in each round, because every REFEDIT opens a transaction of its own and
    // REFCLOSE ends it.
    KvDbLongTransaction* lt = kvapLongTransactionManager()->currentLongTransactionFor(doc);
    ASSERT_NE(lt, nullptr);
    // Two copies from the block plus the new circle and line make four.
    EXPECT_EQ(lt->workSet().size(), 4u) << c.close;
    events("_.REFCLOSE", std::string("(list \"") + c.close + "\")");
    EXPECT_EQ(eval("(block-parts)"), c.parts) << c.close;
    EXPECT_EQ(eval("(entnext r)"), "nil") << c.close;  // nothing left in the space
  }
}
