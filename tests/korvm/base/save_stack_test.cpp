// The save stack's records and items, and the command bracketing around it, on a headless host
// with the module's components started.
#include "korvm/base/save_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack_script.h"
#include "korvm/base/script_call.h"
#include "korvm/input/selection_sets.h"
#include "tests/support/host_vars.h"
#include "tests/support/module_fixture.h"

namespace {

using namespace korvtest;

// The script symbol's value as a short, or -1 when it is not a short.
int symShort(const char* sym) {
  // The value is copied into r while v still holds the chain. A failed lookup, an empty chain and
  // another type give the same -1, so a symbol holding the short -1 cannot be told from a missing
  // one.
  KvRbChain v;
  if (kvedGetSym(sym, v.out()) != RTNORM) return -1;
  int r = v && v->restype == RTSHORT ? v->resval.i16 : -1;
  return r;
}
std::string symText(const char* sym) {
  KvRbChain v;
  if (kvedGetSym(sym, v.out()) != RTNORM) return "?";
  // A text value is returned as it is, nil as the word "nil", and a failed lookup or another type
  // as "?". The std::string copy keeps the text after v has gone.
  std::string r = v && v->restype == RTSTR ? v->resval.str : (v && v->restype == RTNIL ? "nil" : "?");
  return r;
}

// Records the bracket's program events.
class EventLog : public MvDispReactor {
 public:
  // The mask is written in decimal, so a start at level 1 with mask 0x040 is logged as
  // "start:1:64".
  void sendCmdStarted(int level, int mask) override { log.push_back("start:" + std::to_string(level) + ":" + std::to_string(mask)); }
  void sendCmdEnded(int level, int mask) override { log.push_back("end:" + std::to_string(level) + ":" + std::to_string(mask)); }
  std::vector<std::string> log;
};

class SaveStackTest : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // The dispatcher is fetched after the base SetUp, which starts the components. It is given the
    // address of a fixture member, so TearDown has to take it out again.
    mvl_disp_get()->addReactorCurrent(&events, MvDisp::kQSystem, 0.5);
  }
  void TearDown() override {
    // The reactor goes before the base TearDown stops the components and before the events member
    // is destroyed.
    mvl_disp_get()->removeReactor(&events, MvDisp::kQAll);
    ModuleComponentsTest::TearDown();
  }
  // Asks again on each call, because the stack belongs to the current document and a test may
  // switch documents between two calls.
  MvlSaveStack* stack() { return mvl_savegetstack(); }
  int undoCount(const char* what) {
    // Reads the current document's record. After a switch of documents the count is that of the
    // other document.
    const auto& r = kvDocManagerPtr()->curDocument()->undoRecord();
    return static_cast<int>(std::count(r.begin(), r.end(), std::string(what)));
  }
  KvHostOutputCapture output;
  EventLog events;
};

// An item that always fails to restore.
class FailingItem : public MvlSaveItem {
 public:
  // Fails whatever the flags are. save succeeds and isChanged says true, so neither gives a caller
  // a reason to leave the item out before restore is tried.
  int restore(int) override { return kMvlSaveFailed; }
  int save(int) override { return kMvlSaveOk; }
  const char* name() const override { return "failing"; }
  bool isChanged() override { return true; }
};

}  // namespace

TEST_F(SaveStackTest, OuterLevelPublishesAliasesAndClosingRestores) {
  setShortVar("OSMODE", 33);
  MvlSaveStackImpl* s = dynamic_cast<MvlSaveStackImpl*>(stack());
  ASSERT_NE(s, nullptr);
  // The test pushes on the stack itself instead of going through mvl_save, so it asks for the
  // aliases by hand. The setting is on for the first push only; the later pushes must leave the
  // aliases at the outermost values.
  s->publishAliases = 1;
  ASSERT_EQ(s->push(0), kMvlSaveOk);
  s->publishAliases = 0;
  EXPECT_EQ(symShort("mvlosmo"), 33);
  EXPECT_EQ(symText("mvlolay"), "0");
  EXPECT_EQ(symText("mvlucna"), "");
  setShortVar("OSMODE", 5);
  ASSERT_EQ(s->push(0), kMvlSaveOk);  // inner level: no alias published
  EXPECT_EQ(symShort("mvlosmo"), 33);
  // The levels now hold 33, 5 and 7 for OSMODE, and the variable is moved to 9 after the third
  // push, so each possible restore would give a different number.
  setShortVar("OSMODE", 7);
  ASSERT_EQ(s->push(0), kMvlSaveOk);
  setShortVar("OSMODE", 9);
  EXPECT_EQ(s->pop(0x001), kMvlSaveOk);  // only the third level
  EXPECT_EQ(shortVar("OSMODE"), 7);
  EXPECT_EQ(s->count(), 2);
  // Two levels are left, holding 33 and 5. Closing both must end at 33; stopping at the inner
  // level's value would show as 5.
  EXPECT_EQ(s->pop(0), kMvlSaveOk);  // back to the outermost level's values
  EXPECT_EQ(shortVar("OSMODE"), 33);
  EXPECT_EQ(s->count(), 0);
}

TEST_F(SaveStackTest, ShortSetAndRestoreFlags) {
  MvlSaveStack* s = stack();
  ASSERT_EQ(s->push(0x100), kMvlSaveOk);
  // Index -1 is the top record. The pointer is used only until the pop below.
  MvlSaveRecord* rec = s->recordAt(-1);
  EXPECT_NE(rec->findItem("OSMODE"), nullptr);  // names compared without case
  EXPECT_EQ(rec->findItem("clayer"), nullptr);
  EXPECT_EQ(rec->findItem("UCS"), nullptr);
  EXPECT_EQ(rec->findItem("gridmode"), nullptr);
  s->pop(0);
  ASSERT_EQ(s->push(0), kMvlSaveOk);
  setShortVar("EXPERT", 3);
  setShortVar("BLIPMODE", 1);
  setShortVar("OSMODE", 12);
  // EXPERT and BLIPMODE return to the 0 they had at the push, while OSMODE keeps the 12 written
  // after it.
  EXPECT_EQ(s->pop(0x008), kMvlSaveOk);  // only BLIPMODE and EXPERT
  EXPECT_EQ(shortVar("EXPERT"), 0);
  EXPECT_EQ(shortVar("BLIPMODE"), 0);
  EXPECT_EQ(shortVar("OSMODE"), 12);
}

TEST_F(SaveStackTest, SetvarIfChangedComparesByType) {
  resbuf r{};
  r.restype = RTREAL;
  // The starting value is written directly. The first case differs from it by 0.00005, which is
  // more than a millionth as it stands but only 0.0000005 of 100, so the comparison has to be
  // relative to the value.
  r.resval.real = 100.0;
  ASSERT_EQ(kvedSetVar("PLINEWID", &r), RTNORM);
  struct Case { double value; double after; } cases[] = {
      {100.00005, 100.0},  // within a millionth: not written
      {100.5, 100.5},
  };
  // The order matters: the first case must leave 100.0 in place, and that is what the second
  // case's 100.5 is then compared with.
  for (const Case& c : cases) {
    r.resval.real = c.value;
    EXPECT_EQ(mvl_setvar_ifchanged("PLINEWID", &r), RTNORM);
    EXPECT_DOUBLE_EQ(realVar("PLINEWID"), c.after);
  }
  resbuf t{};
  t.restype = RTSTR;
  // resval.str is not const, hence the cast. The literal may only be read through it, never
  // written or freed.
  t.resval.str = const_cast<char*>("1");
  EXPECT_EQ(mvl_setvar_ifchanged("CECOLOR", &t), RTNORM);
  EXPECT_EQ(textVar("CECOLOR"), "1");
  // The failure for an unknown variable must reach the caller and not be taken for "unchanged".
  EXPECT_NE(mvl_setvar_ifchanged("NOSUCHVAR", &t), RTNORM);
}

TEST_F(SaveStackTest, AliasesReadAndChangeTheOutermostRecord) {
  EXPECT_EQ(mvl_viewstackvar1("mvlosmo"), nullptr);  // no level
  resbuf v{};
  v.restype = RTSHORT;
  v.resval.i16 = 4;
  // With no level open the answer is -1, distinct from the 0 given further down for a value of the
  // wrong type.
  EXPECT_EQ(mvl_savestackvar1("mvlosmo", &v, 0), -1);
  setShortVar("OSMODE", 33);
  ASSERT_EQ(mvl_save(0), 1);
  // A second level is opened so that reading and changing the alias must find the outermost record
  // beneath the top one.
  ASSERT_EQ(mvl_save(0), 1);
  // The returned chain is handed to the wrapper, which releases it. The alias is found although it
  // is written in capitals here.
  KvRbChain got(mvl_viewstackvar1("MVLOSMO"));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->resval.i16, 33);
  EXPECT_EQ(mvl_viewstackvar1("nosuchalias"), nullptr);
  resbuf wrong{};
  wrong.restype = RTREAL;
  wrong.resval.real = 1;
  EXPECT_EQ(mvl_savestackvar1("mvlosmo", &wrong, 0), 0);  // another type: nothing changes
  EXPECT_EQ(mvl_savestackvar1("mvlosmo", &v, 1), 1);
  EXPECT_EQ(symShort("mvlosmo"), 4);
  // Both levels close, and OSMODE becomes 4 instead of the captured 33: the change went into the
  // outermost record and not only into the script symbol.
  EXPECT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(shortVar("OSMODE"), 4);
}

TEST_F(SaveStackTest, CurrentLayerIsCapturedNeverWrittenBack) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTable* table = nullptr;
  ASSERT_EQ(db->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
  KvDbLayerTableRecord* rec = new KvDbLayerTableRecord();
  rec->setName("WALLS");
  ASSERT_EQ(table->add(rec), Kv::eOk);
  // Once the table has accepted the record, it is closed and not deleted here.
  rec->close();
  table->close();
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(symText("mvlolay"), "0");
  resbuf name{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>("WALLS");
  ASSERT_EQ(kvedSetVar("CLAYER", &name), RTNORM);
  EXPECT_EQ(mvl_unsave(0), 1);
  // The captured layer was "0", as the alias showed, yet the layer set inside the bracket stays
  // current after the level closes.
  EXPECT_EQ(textVar("CLAYER"), "WALLS");
}

TEST_F(SaveStackTest, TextStyleItem) {
  MvlSaveTextStyleImpl style;
  // Restoring before anything was saved has a status of its own, so it is not mistaken for a
  // failed write.
  EXPECT_EQ(style.restore(0), kMvlSaveStyleNotCaptured);
  ASSERT_EQ(style.save(0), kMvlSaveOk);
  EXPECT_STREQ(style.styleName(), "Standard");
  EXPECT_FALSE(style.isChanged());
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbTextStyleTableRecord* rec = nullptr;
  ASSERT_EQ(kvdbOpenObject(rec, db->textstyle(), KvDb::kForWrite), Kv::eOk);
  // The current style stays the same and only its properties change, so isChanged has to compare
  // the stored size and width factor as well as the name.
  rec->setTextSize(2.5);
  rec->setXScale(0.8);
  rec->close();
  EXPECT_TRUE(style.isChanged());
  // The flag turns the restore into a success that does nothing. The status alone therefore does
  // not tell whether the style was written back.
  EXPECT_EQ(style.restore(0x010), kMvlSaveOk);  // not restored
  EXPECT_TRUE(style.isChanged());
  EXPECT_EQ(style.restore(0), kMvlSaveOk);
  EXPECT_FALSE(style.isChanged());
  // Through the top record: mvl_st replaces the record's text style item.
  EXPECT_EQ(mvl_st(), 0);  // no level
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(mvl_st(), 1);
  // The second call finds the item the first one put there and must replace it without failing.
  EXPECT_EQ(mvl_st(), 1);
  EXPECT_NE(stack()->recordAt(-1)->findItem("TEXTSTYLE"), nullptr);
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(SaveStackTest, UcsItem) {
  MvlSaveUcsImpl ucs;
  EXPECT_EQ(ucs.apply(0), kMvlSaveUcsNotCaptured);
  ASSERT_EQ(ucs.save(0), kMvlSaveOk);
  EXPECT_FALSE(ucs.isChanged());
  KvDbDatabase* db = kvdbWorkingDatabase();
  // The new system is moved to (5, 5, 0) and turned a quarter: X points along the old Y and Y
  // along the old negative X. The checks at the end expect origin 0 and X direction 1 again.
  ASSERT_EQ(db->setUcs(KvGePoint3d(5, 5, 0), KvGeVector3d(0, 1, 0), KvGeVector3d(-1, 0, 0)), Kv::eOk);
  EXPECT_TRUE(ucs.isChanged());
  // As with the text style, the skipped restore reports success and leaves the change in place.
  EXPECT_EQ(ucs.restore(0x004), kMvlSaveOk);
  EXPECT_TRUE(ucs.isChanged());
  EXPECT_EQ(ucs.restore(0), kMvlSaveOk);
  EXPECT_FALSE(ucs.isChanged());
  EXPECT_DOUBLE_EQ(db->ucsOrigin().x, 0);
  EXPECT_DOUBLE_EQ(db->ucsXDir().x, 1);
}

TEST_F(SaveStackTest, FailingItemIsReportedAndTheLevelStillCloses) {
  // Starts at 1 because the save writes 0, so both the quiet setting and its restoring can be
  // seen.
  setShortVar("CMDECHO", 1);
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(shortVar("CMDECHO"), 0);
  // The record takes over the new item; nothing in the test deletes it.
  ASSERT_EQ(stack()->recordAt(-1)->addItem(new FailingItem()), kMvlSaveOk);
  // The 0 reports the failing item only. The level is gone and CMDECHO is back all the same, so a
  // caller must not answer this 0 with another unsave.
  EXPECT_EQ(mvl_unsave(0), 0);
  EXPECT_EQ(stack()->count(), 0);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  EXPECT_NE(output.text().find("failing"), std::string::npos);
}

TEST_F(SaveStackTest, OutermostBracketOpensOneUndoGroupInnerLevelsNone) {
  setShortVar("OSMODE", 33);
  setShortVar("CMDECHO", 1);
  // As a script function brackets its work, inside an evaluation at the host's top level.
  kvedLispWillStart("(bracketed)");
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(shortVar("CMDECHO"), 0);
  EXPECT_EQ(shortVar("EXPERT"), 5);
  // Moved away from the 5 that the outermost save wrote, so an inner save that wrote it again
  // would be noticed.
  setShortVar("EXPERT", 2);
  ASSERT_EQ(mvl_save(0x040), 1);  // inner: CMDECHO, EXPERT and undo untouched
  EXPECT_EQ(shortVar("EXPERT"), 2);
  ASSERT_EQ(mvl_save(0), 1);
  setShortVar("OSMODE", 1);
  // Closes all three levels in one call, so the variables must take the outermost record's values.
  EXPECT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(stack()->count(), 0);
  EXPECT_EQ(shortVar("OSMODE"), 33);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  EXPECT_EQ(shortVar("EXPERT"), 0);
  EXPECT_EQ(undoCount("BEGIN"), 1);
  EXPECT_EQ(undoCount("END"), 0);  // handed to the document's quiescent reactor
  kvedLispEnded(false);             // the editor waits for a command again
  EXPECT_EQ(undoCount("END"), 1);
  // Three openings but one end: closing three levels at once is announced a single time, with the
  // number of the top level. The 64 is the inner save's 0x040 in decimal.
  EXPECT_EQ(events.log, (std::vector<std::string>{"start:0:0", "start:1:64", "start:2:0", "end:2:0"}));
  // A negative argument reads the trace flag.
  EXPECT_EQ(mvl_set_mvl_trace(-1), 1);  // more than one level went at once
}

TEST_F(SaveStackTest, LateDocumentAnnouncementKeepsTheOpenBracket) {
  // The document was set up when the components started; announcing it afterwards (as another
  // module's start does) must not replace what it has while a command runs in it.
  setShortVar("CMDECHO", 1);
  kvedLispWillStart("(bracketed)");
  ASSERT_EQ(mvl_save(0), 1);
  // The address is kept so that a registry replaced by the announcement would be noticed even if
  // its contents looked alike.
  MvlSSetEntry** registry = mvl_ss_registry_current();
  kds_name set = {0, 0};
  ASSERT_EQ(mvl_ssadd(set, nullptr, 5007), 1);  // a new recorded set
  ASSERT_EQ(mvl_sststinlist(set), 1);
  EXPECT_EQ(mvl_disp_suppl_docs(), 1);
  EXPECT_EQ(stack()->count(), 1);
  EXPECT_EQ(mvl_ss_registry_current(), registry);
  EXPECT_EQ(mvl_sststinlist(set), 1);
  EXPECT_EQ(mvl_unsave(0), 1);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  kvedLispEnded(false);
  EXPECT_EQ(undoCount("BEGIN"), 1);
  EXPECT_EQ(undoCount("END"), 1);
  // While the set was recorded the answer was 1; after the outermost level has closed, the same
  // name gives -2.
  EXPECT_EQ(mvl_sststinlist(set), -2);  // released with the outermost level
}

TEST_F(SaveStackTest, NoUndoGroupWhenUndoIsOffOrAsked) {
  // The case with undo switched off must stay last, because the loop does not switch undo on
  // again.
  struct Case { int flags; bool undoOff; } cases[] = {{0x400, false}, {0, true}};
  for (const Case& c : cases) {
    if (c.undoOff) {
      ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_C", RTSTR, "_N", RTNONE), RTNORM);
    }
    ASSERT_EQ(mvl_save(c.flags), 1);
    // The closing call gets no flag, so it must know by itself that no group was opened; otherwise
    // an END without a BEGIN would be recorded.
    EXPECT_EQ(mvl_unsave(0), 1);
    EXPECT_EQ(undoCount("BEGIN"), 0);
    EXPECT_EQ(undoCount("END"), 0);
  }
}

TEST_F(SaveStackTest, UnsaveWithoutLevelChangesNothing) {
  setShortVar("CMDECHO", 1);
  // With 0x002 a missing level counts as success, and without it the answer is 0. Neither call may
  // restore, record or announce anything.
  EXPECT_EQ(mvl_unsave(0x002), 1);
  EXPECT_EQ(mvl_unsave(0), 0);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  EXPECT_EQ(undoCount("END"), 0);
  EXPECT_TRUE(events.log.empty());
}

namespace {
// Refuses the UNDO command, so that opening the undo group fails.
class RefuseUndo : public KvApDocManagerReactor {
 public:
  void documentLockModeWillChange(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                                  const char* cmd) override {
    // The null test comes first because a std::string must not be built from a null pointer. Other
    // commands pass unhindered.
    if (cmd && std::string(cmd) == "UNDO") kvDocManagerPtr()->vetoExecute();
  }
};
}  // namespace

TEST_F(SaveStackTest, FailedOpeningLeavesNothingBehind) {
  setShortVar("CMDECHO", 1);
  // A successful save would write 0 to CMDECHO and 5 to EXPERT, so the 1 in both shows afterwards
  // that the failed opening took its settings back.
  setShortVar("EXPERT", 1);
  RefuseUndo refuse;
  kvDocManagerPtr()->addReactor(&refuse);
  // Without a working drawing the group goes through the UNDO command, refused here (the short
  // set of variables needs no drawing).
  KvDbDatabase* working = kvdbWorkingDatabase();
  kvdbSetWorkingDatabase(nullptr);
  // EXPECT is used because a failing ASSERT would return at once, leaving no working drawing set
  // and the local reactor still registered.
  EXPECT_EQ(mvl_save(0x100), 0);
  kvdbSetWorkingDatabase(working);
  kvDocManagerPtr()->removeReactor(&refuse);
  EXPECT_EQ(stack()->count(), 0);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  EXPECT_EQ(shortVar("EXPERT"), 1);
  EXPECT_EQ(undoCount("BEGIN"), 0);
  EXPECT_TRUE(events.log.empty());
  EXPECT_EQ(mvl_save(0), 1);  // and the next opening works
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(SaveStackTest, ScopedSaverClosesExactlyItsLevel) {
  ASSERT_EQ(mvl_save(0), 1);
  {
    KvNvSaverImpl* saver = mvl_create_saver();
    ASSERT_NE(saver, nullptr);
    // One level is open already, so the saver's own is the second. The repeated call reports
    // success but adds no third.
    EXPECT_EQ(saver->save(0x001, nullptr), 1);
    EXPECT_EQ(saver->save(0x001, nullptr), 1);  // once only
    EXPECT_EQ(stack()->count(), 2);
    // The caller owns the saver, and deleting it closes the level it opened. The outer level must
    // survive.
    delete saver;
  }
  EXPECT_EQ(stack()->count(), 1);
  delete mvl_create_saver();  // never saved: closes nothing
  EXPECT_EQ(stack()->count(), 1);
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(SaveStackTest, DocumentsKeepSeparateStacks) {
  ASSERT_EQ(mvl_save(0), 1);
  ASSERT_EQ(mvl_save(0), 1);
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  // The new document is current at once, so stack() now gives its empty stack; the two levels
  // opened before belong to the first document.
  EXPECT_EQ(stack()->count(), 0);
  ASSERT_EQ(mvl_save(0), 1);
  EXPECT_EQ(mvl_savegetstack(doc)->count(), 2);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(stack()->count(), 2);
  // Closes both levels of the first document. The second document's level is checked after
  // switching back.
  EXPECT_EQ(mvl_unsave(0), 1);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  EXPECT_EQ(stack()->count(), 1);
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(SaveStackTest, RefusalsBeforeThePushChangeNothing) {
  resbuf name{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>("DOOR");
  ASSERT_EQ(kvedSetVarInternal("REFEDITNAME", &name), RTNORM);
  setShortVar("CMDECHO", 1);
  // Cleared so that the comparison below sees the refusal message and nothing printed before it.
  output.clear();
  EXPECT_EQ(mvl_save(0x800), 0);  // a reference is being edited in place
  EXPECT_EQ(stack()->count(), 0);
  EXPECT_EQ(shortVar("CMDECHO"), 1);
  // Called on its own, no command is named; inside a command, the command is.
  EXPECT_EQ(output.text(), "\n** is not allowed while a reference is being edited in place **");
  kvedBeginCommand(doc, "STRETCH", false);
  output.clear();
  EXPECT_EQ(mvl_save(0x800), 0);
  kvedEndCommand(doc);
  EXPECT_EQ(output.text(), "\n** STRETCH is not allowed while a reference is being edited in place **");
  // REFEDITNAME still holds "DOOR" here, so the refusal depends on 0x800 being passed and not on
  // the variable alone.
  EXPECT_EQ(mvl_save(0x1000 | 0x2000), 1);  // the command-state check allows it
  EXPECT_EQ(mvl_unsave(0), 1);
  name.resval.str = const_cast<char*>("");
  // With the name emptied, the same 0x800 that was refused twice is accepted.
  ASSERT_EQ(kvedSetVarInternal("REFEDITNAME", &name), RTNORM);
  EXPECT_EQ(mvl_save(0x800), 1);
  EXPECT_EQ(mvl_unsave(0), 1);
}

TEST_F(SaveStackTest, QuietSettingsAndWritingBackSavedModes) {
  setShortVar("OSMODE", 33);
  setShortVar("ORTHOMODE", 1);
  ASSERT_EQ(mvl_svcom(), 1);  // short set, no undo group, then the quiet settings
  EXPECT_EQ(shortVar("OSMODE"), 0);
  EXPECT_EQ(shortVar("ORTHOMODE"), 0);
  EXPECT_EQ(shortVar("OSNAPCOORD"), 1);
  EXPECT_EQ(undoCount("BEGIN"), 0);
  // Writes the saved modes back while the level stays open; mvl_uncom closes it further down.
  EXPECT_EQ(mvl_ru(), 1);
  EXPECT_EQ(shortVar("OSMODE"), 33);
  EXPECT_EQ(shortVar("ORTHOMODE"), 1);
  // Changed once more, so that the 33 after mvl_uncom comes from its own restore and not from
  // mvl_ru.
  setShortVar("OSMODE", 3);
  EXPECT_EQ(mvl_uncom(), 1);
  EXPECT_EQ(shortVar("OSMODE"), 33);
  EXPECT_EQ(stack()->count(), 0);
}
