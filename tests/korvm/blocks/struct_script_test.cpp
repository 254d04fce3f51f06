// The script functions of the 2D-structure component with the structure switched on (folders,
// views, the target, unsupported entities, forced updates, undo marks, wrong arguments), with
// it switched off, and without the component.
#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/app_object.h"
#include "kvme/kn2d_struct_service.h"
#include "tests/support/module_fixture.h"
#include "tests/support/struct_service.h"

namespace {

class StructScript : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    standIn = kvmeKn2dStructStandIn();
    ASSERT_NE(standIn, nullptr);
    app()->defineLispFunctions();
    // Each entlast follows its own entmake, so the variable holds the line just drawn. f ends up
    // as the newest entity, which a later mvl2DSEntlast row relies on.
    for (const char* v : {"a", "b", "c", "d", "e", "f"})
      lisp(std::string("(entmake '((0 . \"LINE\") (10 0 0 0) (11 1 0 0))) (setq ") + v + " (entlast))");
  }
  void TearDown() override {
    app()->undefineLispFunctions();
    ModuleComponentsTest::TearDown();
  }
  static KvNvAppImplObj* app() { return static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation); }
  // ASSERT_TRUE returns from this helper only; the calling test carries on after a failure.
  void lisp(const std::string& text) { ASSERT_TRUE(doc->lispEnv()->evaluate(text.c_str(), nullptr)) << text; }
  // The printed value, or "error" when the function failed.
  std::string value(const std::string& text) {
    std::string out;
    return doc->lispEnv()->evaluate(text.c_str(), &out) ? out : "error";
  }
  KvKn2dStructEmpty* standIn = nullptr;
};

// F1 takes a and b; F2 takes only c and becomes the target. The alternate target shows a and b
// until mvlClearTarget brings c back. Then d joins through a, and e through the active view,
// giving a, b, d, e.
TEST_F(StructScript, FoldersViewsAndTheTargetOfAnActiveStructure) {
  standIn->setActive(true);
  const struct {
    const char* call;
    const char* answer;
  } steps[] = {
      {"(equal (mvlCreateFolder \"F1\" (list a b)) (list a b))", "T"},
      {"(mvlCreateFolder \"F0\" nil)", "nil"},
      {"(mvlCreateFolder \"f1\" (list c))", "error"},  // the name is taken
      {"(equal (mvlCreateFolderAndActivate \"F2\" (list c a)) (list c))", "T"},  // a lies in F1
      {"(mvlIsInActiveTarget c)", "T"},
      {"(mvlIsInActiveTarget a)", "nil"},
      {"(equal (mvlActivateViewAsAltTarget (list b)) (list a b))", "T"},
      {"(mvlIsInActiveTarget (ssadd b (ssadd a)))", "T"},
      {"(mvlClearTarget)", "nil"},
      {"(mvlIsInActiveTarget c)", "T"},
      {"(equal (mvlGetEntityView b) (list a b))", "T"},
      {"(mvlAddEnt2View (list d) (list a))", "T"},
      {"(equal (mvlGetEntityView d) (list a b d))", "T"},
      {"(eq (mvl2DSEntlast) d)", "T"},
      {"(mvlGetEntityView e)", "error"},  // in no view
      {"(equal (mvlActivateView (list a)) (list a b d))", "T"},
      {"(mvlAddEnt2View (ssadd e))", "T"},  // into the active view
      {"(equal (mvlGetEntityView e) (list a b d e))", "T"},
      {"(mvlEraseView (list c) T)", "nil"},
      {"(entget c)", "nil"},  // erased with its view
      {"(mvlActivateView (list c))", "error"},
      // Unsupported entities and their restore.
      {"(mvlSetUnsupEntFlag T)", "T"},
      {"(mvlAddUnsupEnts f)", "nil"},
      {"(eq (mvlRestoreEnt f) f)", "T"},
      {"(mvlRestoreEnt f)", "nil"},
      {"(mvlRestorePowerObj f)", "nil"},  // already back in the target
      {"(mvlSetUnsupEntFlag nil)", "nil"},
      // Forced updates and their modes.
      {"(mvl2DSForceUpdate 1 -3)", "T"},
      {"(mvl2DSForceUpdate nil)", "nil"},
      {"(mvl2DSForceUpdate)", "nil"},
      {"(mvlIsLegacyMode)", "nil"},
      {"(mvlSSGetFilterDisable)", "nil"},
  };
  // A failed row doesn't stop the loop, so one wrong state change can also fail later rows; start
  // with the first failure.
  for (const auto& s : steps) EXPECT_EQ(value(s.call), s.answer) << s.call;
  // The last forced update in the table passed no mode, so -1 must stand whatever the earlier -3
  // did.
  EXPECT_EQ(standIn->forceUpdateMode(), -1);
  EXPECT_EQ(value("(mvl2DSForceUpdate T -2)"), "T");
  EXPECT_EQ(standIn->forceUpdateMode(), -2);
  // The mode is -2 at this point, so reading -1 afterwards shows that this call wrote it.
  EXPECT_EQ(value("(mvl2DSForceUpdate 0 7)"), "nil");
  EXPECT_EQ(standIn->forceUpdateMode(), -1) << "any other mode is -1";
  EXPECT_FALSE(standIn->unsupportedFlag());
  standIn->setLegacyMode(true);
  EXPECT_EQ(value("(mvlIsLegacyMode)"), "T");
  // F0 exists although its call answered nil for no entities. f1 was refused because names are
  // compared without regard to case, and F2 is gone since its view was erased.
  EXPECT_EQ(standIn->folderNames(), (std::vector<std::string>{"F1", "F0"}));
  const int before = standIn->updates();
  EXPECT_EQ(value("(mvlUpdate)"), "nil");
  EXPECT_EQ(standIn->updates(), before + 1);
}

// The mark and the step back each trigger one update, hence before + 2. g keeps the entity name
// after the undo, so entget can show that the circle is gone.
TEST_F(StructScript, UndoMarksUpdateAnActiveStructureFirst) {
  standIn->setActive(true);
  const int before = standIn->updates();
  EXPECT_EQ(value("(mvlUndoMark)"), "nil");
  lisp("(entmake '((0 . \"CIRCLE\") (10 0 0 0) (40 . 1.0))) (setq g (entlast))");
  EXPECT_EQ(value("(mvlUndoBack)"), "nil");
  EXPECT_EQ(value("(entget g)"), "nil") << "undone back to the mark";
  EXPECT_EQ(standIn->updates(), before + 2);
}

TEST_F(StructScript, WrongArgumentsAnswerTheErrorStatus) {
  // Switched on, so that the errors come from the arguments and not from an inactive structure.
  standIn->setActive(true);
  for (const char* call : {"(mvlSetUnsupEntFlag 1)", "(mvlSetUnsupEntFlag)", "(mvlIsInActiveTarget nil)",
                           "(mvlAddUnsupEnts \"x\")", "(mvlRestoreEnt)", "(mvlRestorePowerObj 5)",
                           "(mvlCreateFolder 5 nil)", "(mvlCreateFolder)", "(mvlGetEntityView \"x\")",
                           "(mvlAddEnt2View a)", "(mvlAddEnt2View)", "(mvlCreateFolder \"\" (list a))"})
    EXPECT_EQ(value(call), "error") << call;
  EXPECT_EQ(value("(mvlIsInActiveTarget (ssadd))"), "error") << "an empty set";
}

TEST_F(StructScript, AnInactiveStructureAndNoComponentAtAll) {
  // Switched off (the default): changes are refused, queries answer nil.
  const struct {
    const char* call;
    const char* inactive;
    const char* absent;
  } calls[] = {
      {"(mvlCreateFolder \"F\" nil)", "error", "error"},
      {"(mvlActivateView (list a))", "error", "error"},
      {"(mvlIsInActiveTarget a)", "nil", "error"},
      {"(mvlIsLegacyMode)", "nil", "error"},
      {"(mvlUpdate)", "nil", "error"},
      {"(mvlClearTarget)", "nil", "error"},
      {"(mvlSSGetFilterDisable)", "error", "error"},
      {"(mvlSetUnsupEntFlag T)", "nil", "error"},
      {"(mvlRestorePowerObj a)", "nil", "error"},
      {"(mvl2DSForceUpdate T)", "nil", "nil"},
      {"(eq (mvl2DSEntlast) f)", "T", "T"},
      {"(mvlUndoMark)", "nil", "error"},
  };
  for (const auto& c : calls) EXPECT_EQ(value(c.call), c.inactive) << c.call;
  // mvlUpdate, mvlUndoMark and mvl2DSForceUpdate were accepted above, yet none may update a
  // structure that is off.
  EXPECT_EQ(standIn->updates(), 0);
  struct NoInterface : KvKn2dStructObject {
    KvKn2dStructApi* api() override { return nullptr; }
  } none;
  // Declared after none, so the swap is destroyed before the object it points to.
  korvtest::StructServiceSwap swap(&none);
  // Only mvl2DSForceUpdate and mvl2DSEntlast answer as before; every other row is now an error.
  for (const auto& c : calls) EXPECT_EQ(value(c.call), c.absent) << c.call << " without the component";
}

}  // namespace
