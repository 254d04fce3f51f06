// The host's block, editing and dimensioning commands: a cancel at every prompt leaves the
// drawing as it was (its entities, and every block with its entities), and a command run to its
// end is one undo step.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/editor_fixture.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/lisp/kvlisp.h"

namespace {

// The drawing's state as a value, and the first answers of a list.
const char* const kHelpers = R"(
(defun entity-lists (first / e l)
  (setq e first)
  (while e (setq l (cons (entget e) l) e (entnext e)))
  (reverse l))
(defun drawing-state (/ r l)
  (setq r (tblnext "BLOCK" T))
  (while r
    (setq l (cons (list (cdr (assoc 2 r)) (entity-lists (cdr (assoc -2 r)))) l) r (tblnext "BLOCK")))
  (list (entity-lists (entnext)) l))
(defun first-n (l n / r)
  (while (and l (> n 0)) (setq r (cons (car l) r) l (cdr l) n (1- n)))
  (reverse r))
)";

// The parts of a block with attribute definitions (one verified, one constant).
const char* const kBlock = R"(
(entmake '((0 . "BLOCK") (2 . "B1") (70 . 2) (10 0.0 0.0 0.0)))
(entmake '((0 . "CIRCLE") (10 0.0 0.0 0.0) (40 . 1.0)))
(entmake '((0 . "ATTDEF") (10 0.0 -2.0 0.0) (40 . 1.0) (1 . "P") (3 . "Part") (2 . "PN") (70 . 0)))
(entmake '((0 . "ATTDEF") (10 0.0 -4.0 0.0) (40 . 1.0) (1 . "M") (2 . "MAT") (70 . 4)))
(entmake '((0 . "ATTDEF") (10 0.0 -6.0 0.0) (40 . 1.0) (1 . "C") (2 . "K") (70 . 2)))
(entmake '((0 . "ENDBLK")))
)";

// Every case's answers and setup name these entities by the symbols bound here, so each setq must
// directly follow its entmake, while entlast still returns that entity. l1 and l2 meet at (10,0),
// which lets the PEDIT case join them, and c1 spans x 45 to 55, so the hatch picks at (50,1) and
// (52,0) both fall inside it.
const char* const kLines = R"(
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))
(setq l1 (entlast))
(entmake '((0 . "LINE") (10 10.0 0.0 0.0) (11 20.0 10.0 0.0)))
(setq l2 (entlast))
(entmake '((0 . "CIRCLE") (10 50.0 0.0 0.0) (40 . 5.0)))
(setq c1 (entlast))
(entmake '((0 . "ARC") (10 80.0 0.0 0.0) (40 . 5.0) (50 . 0.0) (51 . 1.5)))
(setq a1 (entlast))
(entmake '((0 . "TEXT") (10 0.0 20.0 0.0) (40 . 1.0) (1 . "T")))
(setq t1 (entlast))
)";

// A drawing file of this test process's own ("%PART%" in a case).
std::string partFile() {
  // The process id keeps test processes running side by side from writing each other's file. Being
  // static, the path is built once, so setup, answers and TearDown all name the same file.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("korv_host_part_" + std::to_string(::getpid()) + ".dxf")).string();
  return path;
}

// Replaces every marker, searching from the start again after each one; 6 is the length of
// "%PART%". The loop ends only because the path put in does not hold the marker itself.
std::string withPart(std::string text) {
  for (size_t at; (at = text.find("%PART%")) != std::string::npos;) text.replace(at, 6, partFile());
  return text;
}

// The answers are Lisp source, not a value: they are evaluated when they are queued, after the
// setup has run, so they can name symbols such as l1 or r. An empty string in the list is a bare
// Enter.
struct Case {
  const char* title;
  const char* setup;    // run once before
  const char* command;  // the command
  const char* answers;  // a list expression: every answer, in order, to its end
};

// The order matters: a case's own setup comes last because it may use l1 and l2 or insert B1.
std::string setupOf(const Case& c) { return withPart(std::string(kLines) + kBlock + c.setup); }

// Each list must match its command's prompts one for one. Inserting B1 ends in "x" "y" "y": the
// value of PN, then MAT twice because it is verified, and nothing for the constant K. In the
// user-defined hatch the pick at (52,0) lies in the area already picked at (50,1), so it is
// refused and the command asks again, yet it still uses up an answer.
const Case kCases[] = {
    {"new block", "", "_.BLOCK", "(list \"B9\" '(1 1) l1 t1 \"\")"},
    {"block redefined", "", "_.BLOCK", "(list \"B1\" \"_Y\" '(1 1) l1 \"\")"},
    {"insert with preset scale and rotation", "", "_.INSERT",
     "(list \"B1\" \"_S\" 2 \"_R\" 30 '(5 5) \"x\" \"y\" \"y\")"},
    {"insert with scales asked", "", "_.INSERT", "(list \"B1\" '(5 5) 2 3 45 \"x\" \"y\" \"y\")"},
    {"insert of a drawing file", "(command \"_.WBLOCK\" \"%PART%\" \"\" '(0 0) l2 \"\")", "_.INSERT",
     "(list \"%PART%\" '(5 5) \"\" \"\" \"\")"},
    {"grid of references", "", "_.MINSERT", "(list \"B1\" '(5 5) \"\" \"\" \"\" 2 3 4 5 \"x\" \"y\" \"y\")"},
    {"explode a reference", "(command \"_.INSERT\" \"B1\" '(5 5) 2 1 0 \"a\" \"b\" \"b\") (setq r (entlast))",
     "_.EXPLODE", "(list r \"\")"},
    {"explode a polyline",
     "(entmake '((0 . \"LWPOLYLINE\") (90 . 3) (70 . 1) (10 0.0 0.0) (42 . 1.0) (10 10.0 0.0) (10 5.0 5.0))) "
     "(setq p (entlast))",
     "_.EXPLODE", "(list p \"\")"},
    {"line into a polyline edited", "", "_.PEDIT",
     "(list l1 \"_Y\" \"_W\" 2 \"_J\" l2 \"\" \"_F\" \"_S\" \"_D\" \"_U\" \"_C\" \"_O\" \"_X\")"},
    {"several polylines", "", "_.PEDIT", "(list \"_M\" l1 l2 a1 \"\" \"_Y\" \"_W\" 1 \"_F\" \"\")"},
    {"mirrored copies", "", "_.MIRROR", "(list l1 t1 \"\" '(0 0) '(10 10) \"\")"},
    {"mirrored in place", "", "_.MIRROR", "(list l1 t1 \"\" '(0 0) '(10 10) \"_Y\")"},
    {"linear dimension", "", "_.DIMLINEAR", "(list '(0 0) '(30 10) \"_T\" \"x <>\" \"_A\" 10 \"_V\" '(40 20))"},
    {"linear dimension of a line", "", "_.DIMLINEAR", "(list \"\" l2 '(15 20))"},
    {"aligned dimension", "", "_.DIMALIGNED", "(list '(0 0) '(30 10) '(15 20))"},
    {"angle of two lines", "", "_.DIMANGULAR", "(list l1 l2 '(15 2))"},
    {"angle of three points", "", "_.DIMANGULAR", "(list \"\" '(0 0) '(10 0) '(0 10) '(5 5))"},
    {"angle of an arc", "", "_.DIMANGULAR", "(list a1 '(90 5))"},
    {"radius", "", "_.DIMRADIUS", "(list c1 '(70 0))"},
    {"diameter", "", "_.DIMDIAMETER", "(list c1 \"_T\" \"D\" '(50 2))"},
    {"dimensioning mode", "", "_.DIM", "(list \"_ROT\" 30 '(0 0) '(30 10) '(0 30) \"_EXIT\")"},
    {"leader", "", "_.LEADER", "(list '(0 0) '(10 10) '(20 10) \"_U\" '(30 10) \"\" \"one\" \"two\" \"\")"},
    {"leader without annotation", "", "_.LEADER", "(list '(0 0) '(10 10) \"\" \"\" \"_N\")"},
    {"rectangular array", "", "_.ARRAY", "(list l1 \"\" \"_R\" 2 2 5 5)"},
    {"polar array", "", "-ARRAY", "(list c1 \"\" \"_P\" '(0 0) 3 180 \"_N\")"},
    {"cut to the clipboard", "", "_.CUTCLIP", "(list l1 \"\")"},
    {"paste from the clipboard", "(command \"_.COPYCLIP\" l1 \"\")", "_.PASTECLIP", "(list '(5 5))"},
    {"grip rotate with copy", "", "GRIP_ROTATE", "(list l1 \"\" '(0 0) 90)"},
    {"grip mirror with copy", "", "GRIP_MIRROR", "(list l1 \"\" '(0 0) '(0 10))"},
    {"drop of geometry", "", "DROPGEOM", "(list l1 \"\" '(0 0) '(0 5))"},
    {"external reference attached", "(command \"_.WBLOCK\" \"%PART%\" \"\" '(0 0) l2 \"\")", "_.XREF",
     "(list \"_A\" \"%PART%\" '(5 5) \"\" \"\" \"\")"},
    {"hatch inside a circle", "", "_.BHATCH", "(list '(50 1) \"\")"},
    {"hatch with a user-defined pattern", "", "_.BHATCH",
     "(list \"_P\" \"_U\" 30 2 \"_Y\" '(50 1) '(52 0) \"\")"},
    {"block defined again from a file",
     "(command \"_.WBLOCK\" \"%PART%\" \"\" '(3 3) l2 \"\") (command \"_.BLOCK\" \"B2\" '(0 0) l1 \"\")", "_.INSERT",
     "(list \"B2=%PART%\" \"\")"},
};

class HostDrawingCommands : public EditorTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The base class goes first, since eval needs the document it provides. OSMODE 0 keeps object
  // snaps from pulling the answered points onto nearby geometry.
  void SetUp() override {
    EditorTest::SetUp();
    eval(kHelpers);
    eval("(setvar \"OSMODE\" 0)");
    eval("(setvar \"CMDECHO\" 0)");
    // Registry variables: as a user has them by default, whatever an earlier test set.
    eval("(setvar \"ATTREQ\" 1)");
    // With the dialog off, INSERT asks for attribute values at prompts, where the queued answers
    // can reach it.
    eval("(setvar \"ATTDIA\" 0)");
  }
  // Removing a file that was never written is no error, so cases without "%PART%" need no check.
  void TearDown() override {
    EditorTest::TearDown();
    std::filesystem::remove(partFile());
  }
  // A failed evaluation fails the test but does not stop it; the caller gets whatever was printed.
  std::string eval(const std::string& expr) {
    std::string printed;
    EXPECT_TRUE(doc->lispEnv()->evaluate(expr.c_str(), &printed)) << expr;
    return printed;
  }
  // States are compared as printed text, so a change in an entity's data, in the order of entities
  // or in a block's contents counts as a difference.
  std::string state() { return eval("(drawing-state)"); }
  int answerCount(const Case& c) { return std::stoi(eval("(length " + withPart(c.answers) + ")")); }
  // Queues the first n answers (all when n is negative), then a cancel when asked.
  void queue(const Case& c, int n, bool cancel) {
    const std::string answers = withPart(c.answers);
    // With n = 0 first-n gives an empty list, so the cancel meets the very first prompt.
    std::string first = n < 0 ? answers : "(first-n " + answers + " " + std::to_string(n) + ")";
    // apply spreads the joined list into separate arguments. For the aligned dimension with n = 2
    // and a cancel, korv_answers receives (0 0), (30 10) and "^C".
    eval("(apply 'korv_answers (append " + first + (cancel ? " '(\"^C\")))" : " nil))"));
  }
};

TEST_P(HostDrawingCommands, CancelAtEveryPromptLeavesTheDrawing) {
  const Case& c = GetParam();
  eval(setupOf(c));
  // The dimensioning mode keeps each dimension it finished: its last answer only ends it.
  const int count = answerCount(c) - (std::string(c.command) == "_.DIM" ? 1 : 0);
  // n stops short of count because after the last answer the command has ended and there is
  // nothing left to cancel. The aligned dimension, with three answers, is cancelled after 0, 1 and
  // 2; _.DIM has six, counted as five, so its last cancel comes after four, while the dimension
  // still lacks its final point.
  for (int n = 0; n < count; ++n) {
    // Taken anew each round, so one cancel that leaves something behind does not fail the rounds
    // after it.
    const std::string before = state();
    queue(c, n, true);
    EXPECT_EQ(kvedCommand(RTSTR, c.command, RTNONE), RTCAN) << c.title << ": cancelled after " << n;
    EXPECT_EQ(state(), before) << c.title << ": cancelled after " << n;
    // A command that ended early would leave its "^C" queued, and that would cancel the next
    // round's command.
    kvedInputClearQueue();
  }
}

TEST_P(HostDrawingCommands, RunToItsEndItIsOneUndoStep) {
  const Case& c = GetParam();
  eval(setupOf(c));
  const std::string before = state();
  queue(c, -1, false);
  EXPECT_EQ(kvedCommand(RTSTR, c.command, RTNONE), RTNORM) << c.title;
  // An empty queue shows that the list holds no answer beyond the command's last prompt, which the
  // cancel test relies on when it counts prompts.
  EXPECT_EQ(kvedInputQueuedCount(), 0) << c.title << ": answers left over";
  // Without a change here, the comparison after the undo would pass even if the command did
  // nothing.
  EXPECT_NE(state(), before) << c.title;
  // A single U must take back the whole command and stop there: the setup ran before the state was
  // recorded, so undoing any of it would show as a difference too.
  EXPECT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_EQ(state(), before) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Commands, HostDrawingCommands, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may not hold spaces or punctuation, so "angle of an arc"
                           // becomes "angle_of_an_arc". Titles must still differ after this
                           // replacement, as the names have to be unique.
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

using HostAttributeDialog = HostDrawingCommands;

// The attribute dialog asks with ATTDIA 1: its cancel, or its steps running out, cancel the
// insertion.
TEST_F(HostAttributeDialog, ItsCancelMakesNoReference) {
  // This test has no parameter, so GetParam must not be called here; it needs only the block, not
  // the lines.
  eval(kBlock);
  // Has to come after SetUp, which turns the dialog off.
  eval("(setvar \"ATTDIA\" 1)");
  // The first step presses cancel; the second only fills in PN and never accepts, so the dialog
  // runs out of steps while still open.
  KvDialogStep cancel, typed;
  cancel.key = "cancel";
  typed.key = "PN";
  typed.value = "x";
  typed.hasValue = true;
  for (const KvDialogStep& step : {cancel, typed}) {
    const std::vector<KvDialogStep> steps = {step};
    const std::string before = state();
    // Queued before the command starts, because the dialog opens and takes its steps inside
    // kvedCommand. The three empty strings that follow the point accept the default scales and
    // rotation.
    kvedDialogAnswersQueue(steps);
    EXPECT_EQ(kvedCommand(RTSTR, "_.INSERT", RTSTR, "B1", RTSTR, "0,0", RTSTR, "", RTSTR, "", RTSTR, "", RTNONE),
              RTCAN);
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
