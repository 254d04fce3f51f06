/*
 * Plays DCL dialogs without a screen, from steps queued ahead or lines typed at a scripted
 * terminal, and checks the callbacks, the closing status, the printed text and the dialog log. The
 * KdsDialogs fixture writes and loads t.dcl; run() then queues steps, makes the dialog, sets its
 * actions and starts it, in that order. Callbacks note their calls in the global g_calls, which
 * the tests set against the steps in the log. The log and the queue of steps outlive a dialog, so
 * SetUp clears them before each of the fixture's tests.
 */
#include "korvane/ui/kds_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"

namespace {

// One entry per callback, in the order they ran, written by record() and startsItself().
std::vector<std::string> g_calls;

// Writes tile/value/reason, with the point added when there is one: a pick in the image at 3,4
// gives "img//1@3,4", its value being empty.
void record(kds_callback_packet* p) {
  // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
  // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
  std::string call = std::string(p->tile).append("/").append(p->value).append("/").append(std::to_string(p->reason));
  // A negative x marks a call without a point.
  if (p->x >= 0) call.append("@").append(std::to_string(p->x)).append(",").append(std::to_string(p->y));
  g_calls.push_back(std::move(call));
}
// The 7 turns up again as the status from kds_start_dialog, so a test can tell this close from a
// cancel, which gives 0.
void accept(kds_callback_packet* p) {
  record(p);
  kds_done_dialog(p->dialog, 7);
}
// Leaves out kds_done_dialog on purpose: the tests use it to see that a cancelled dialog closes
// even when its action does not close it.
void cancelKeepsOpen(kds_callback_packet* p) { record(p); }
// Enter in "name" moves the focus and disables "other".
void nameEntered(kds_callback_packet* p) {
  record(p);
  // A value step also calls this, with reason 2, and must change nothing; only the select reason,
  // 1, which Enter sends, moves the focus and disables the tile.
  if (p->reason == KDS_CBR_SELECT) {
    kds_mode_tile(p->dialog, "other", KDS_MODE_DISABLE);
    kds_mode_tile(p->dialog, "accept", KDS_MODE_SETFOCUS);
  }
}

class KdsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("korv-kds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.dcl") << "t : dialog { label = \"T\";\n"
                                    "  : edit_box { key = \"name\"; value = \"abc\"; }\n"
                                    "  : edit_box { key = \"other\"; }\n"
                                    "  : toggle { key = \"flag\"; value = \"0\"; }\n"
                                    "  : image_button { key = \"img\"; width = 12; height = 2.5; }\n"
                                    "  : button { key = \"off\"; is_enabled = false; }\n"
                                    "  ok_cancel;\n}\n";
    // The path is given without its extension, so this also shows that t.dcl is found from "t".
    ASSERT_EQ(kds_load_dialog((dir / "t").c_str(), &id), RTNORM);
    kvedDialogLogClear();
    kvedDialogAnswersClear();
    g_calls.clear();
  }
  void TearDown() override {
    // Gives the dialog file back before its directory is removed; a dialog still open would make
    // this call fail.
    kds_unload_dialog(id);
    std::filesystem::remove_all(dir);
  }
  // Runs the dialog with the steps (none queued when null) and the cancel action given.
  int run(const std::vector<KvDialogStep>* steps, kds_callback cancel, kds_callback onAccept = accept) {
    if (steps) kvedDialogAnswersQueue(*steps);
    kds_hdlg d = nullptr;
    // record is the default action, run for tiles that get none of their own below, such as flag
    // and img, and cancel when the cancel argument is null.
    EXPECT_EQ(kds_new_dialog("t", id, record, &d), RTNORM);
    kds_action_tile(d, "name", nameEntered);
    kds_action_tile(d, "accept", onAccept);
    if (cancel) kds_action_tile(d, "cancel", cancel);
    // A value none of the dialogs here closes with, so a status that was never written stands out.
    int status = -9;
    EXPECT_EQ(kds_start_dialog(d, &status), RTNORM);
    return status;
  }
  std::filesystem::path dir;
  int id = -1;
};

// The four makers below fill a step by position: key, text, then a flag for a value, one for Enter
// and one for a point, followed by x and y. A plain pick leaves the three flags false.
KvDialogStep value(const char* key, const char* v) { return {key, v, true}; }
KvDialogStep pick(const char* key) { return {key, "", false}; }
KvDialogStep enter(const char* key) { return {key, "", false, true}; }
KvDialogStep at(const char* key, int x, int y) { return {key, "", false, false, true, x, y}; }

TEST_F(KdsDialogs, StepsRunTheActionsWithTheirReasons) {
  // Entering "name" disables "other", so the later pick of it is refused. The last pick of "flag"
  // is never played, since accept has closed the dialog by then.
  std::vector<KvDialogStep> steps = {value("name", "xyz"), pick("flag"), at("img", 3, 4), pick("off"), pick("nope"),
                                     enter("name"), pick("other"), pick("accept"), pick("flag")};
  EXPECT_EQ(run(&steps, nullptr), 7);
  // The refused steps off, nope and other call no action, so eight played steps leave five calls.
  // The toggle started at "0", and its pick reports the new value, 1.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name/xyz/2", "flag/1/1", "img//1@3,4", "name/xyz/1", "accept//1"}));
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.kind, "DCL");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"name=xyz", "pick flag", "pick img 3,4", "refused off: disabled",
                                               "refused nope: no such tile", "enter name", "refused other: disabled", "pick accept"}));
  // Refused steps have a view too: the start plus the eight entries in steps makes nine.
  ASSERT_EQ(r.views.size(), 9u);  // the start and each step taken
  EXPECT_EQ(r.views.front().tiles.front(), (std::pair<std::string, std::string>("name", "abc")));
  EXPECT_EQ(r.views.back().focus, "accept");
  // Listed in the order of the tiles in the dialog, not of disabling: "off" was disabled from the
  // start, "other" only by the Enter.
  EXPECT_EQ(r.views.back().disabled, (std::vector<std::string>{"other", "off"}));
}

TEST_F(KdsDialogs, RunningOutOfStepsCancelsAsEscape) {
  // Nothing queued: the cancel tile without action closes with 0.
  EXPECT_EQ(run(nullptr, nullptr), 0);
  // Running out of steps is itself recorded, as one "escape".
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"escape"}));
  // A cancel action that leaves the dialog open: it still closes, with 0.
  std::vector<KvDialogStep> steps = {value("other", "q")};
  EXPECT_EQ(run(&steps, cancelKeepsOpen), 0);
  EXPECT_EQ(g_calls.back(), "cancel//1");
  // Cancelling does not undo the edit: the record keeps the value that "other" had when the dialog
  // closed.
  EXPECT_EQ(kvedDialogLog().back().tiles.at(1), (std::pair<std::string, std::string>("other", "q")));
}

TEST_F(KdsDialogs, TilesImagesAndStaleHandles) {
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_positioned_dialog("t", id, nullptr, 40, 50, &d), RTNORM);
  // Room for three characters and the closing null, so "longer" is cut to "lon", and the call
  // still reports RTNORM.
  char buf[4];
  EXPECT_EQ(kds_set_tile(d, "name", "longer"), RTNORM);
  EXPECT_EQ(kds_get_tile(d, "name", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "lon");
  EXPECT_EQ(kds_get_tile(d, "missing", buf, sizeof buf), RTERROR);
  EXPECT_EQ(kds_get_attr_string(d, "accept", "label", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "OK");
  short w = 0, h = 0;
  EXPECT_EQ(kds_dimensions_tile(d, "img", &w, &h), RTNORM);
  // The tile's size in DCL units comes back in pixels, 8 to a unit of width and 16 to a unit of
  // height: 12 * 8 = 96 and 2.5 * 16 = 40.
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 40);
  // The drawing calls name no tile; they go to the one started here until kds_end_image, after
  // which they are refused.
  EXPECT_EQ(kds_start_image(d, "img"), RTNORM);
  kds_fill_image(0, 0, w, h, 250);
  kds_vector_image(0, 0, 5, 5, 1);
  kds_slide_image(0, 0, w, h, "lib(s)");
  kds_end_image();
  EXPECT_EQ(kds_fill_image(0, 0, 1, 1, 1), RTERROR);  // no image being drawn
  EXPECT_EQ(kds_unload_dialog(id), RTERROR);  // still open
  int x = 0, y = 0;
  // Closed before it was ever started. The start below then returns at once with this 3, and the
  // position handed back is the one the dialog was made with.
  EXPECT_EQ(kds_done_positioned_dialog(d, 3, &x, &y), RTNORM);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  int status = 0;
  EXPECT_EQ(kds_start_dialog(d, &status), RTNORM);
  EXPECT_EQ(status, 3);
  // The drawing is kept as a list of commands in the order they were made, each with the key of
  // its tile.
  EXPECT_EQ(kvedDialogLog().back().views.back().images,
            (std::vector<std::string>{"fill img 0 0 96 40 250", "vector img 0 0 5 5 1", "slide img 0 0 96 40 lib(s)"}));
  EXPECT_EQ(kds_set_tile(d, "name", "x"), RTERROR);  // the dialog is gone
  EXPECT_EQ(kds_start_dialog(d, &status), RTERROR);
  int bad = 0;
  EXPECT_EQ(kds_load_dialog((dir / "missing").c_str(), &bad), RTERROR);
  // A failed load overwrites the id with -1, so the 0 set before it does not remain.
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(kds_new_dialog("ok_cancel", id, nullptr, &d), RTERROR);  // not a dialog
}

}  // namespace

#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"

namespace {

// Stands on the editor fixture instead of KdsDialogs, so the test writes, loads and removes its
// own dialog file.
class KdsScript : public EditorTest {};

// Script queues the steps (Enter in a tile, an image pick at a point) and reads the record.
TEST_F(KdsScript, QueuedStepsAndTheRecordReachScript) {
  auto dir = std::filesystem::temp_directory_path() / ("korv-kds-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "s.dcl") << "s : dialog { : edit_box { key = \"name\"; } : image_button { key = \"img\"; }\n"
                                  " : button { key = \"off\"; is_enabled = false; } ok_cancel; }\n";
  int id = 0;
  ASSERT_EQ(kds_load_dialog((dir / "s.dcl").c_str(), &id), RTNORM);
  std::string out;
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_dialog_log T)", &out));
  // Four steps in one call: Enter, a pick at a point, a plain pick and a value. The real 4.4 in
  // the point ends up as 4 in the record.
  ASSERT_TRUE(KvLispEnv::current()->evaluate(
      "(korv_dialog_answers '(\"name\" ENTER) '(\"img\" (3 4.4)) '(\"off\") '(\"name\" \"v\"))", &out));
  // Neither an unknown word nor a string as a coordinate is accepted, and nothing of these two
  // calls is queued: the record below holds just the four steps above and the escape.
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(\"name\" other))", &out));
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(\"img\" (3 \"4\")))", &out));
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("s", id, record, &d), RTNORM);
  int status = -1;
  ASSERT_EQ(kds_start_dialog(d, &status), RTNORM);
  // No step picks accept or cancel, so the dialog ends by escape, with 0.
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_dialog_log T)", &out));
  EXPECT_EQ(out,
            "((\"DCL\" \"s\" (\"name\" \"v\") (\"img\" \"\") (\"off\" \"\") (\"accept\" \"\") (\"cancel\" \"\") "
            "(DISABLED \"off\") (FOCUS \"name\") (IMAGES) "
            "(STEPS \"enter name\" \"pick img 3,4\" \"refused off: disabled\" \"name=v\" \"escape\") (STATUS 0)))");
  kds_unload_dialog(id);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Called while p->dialog is already running, so the start must be refused. It leaves the dialog
// open, and it does not call record(), so accept itself adds no line to g_calls.
void startsItself(kds_callback_packet* p) {
  int status = 0;
  g_calls.push_back(kds_start_dialog(p->dialog, &status) == RTERROR ? "refused" : "started");
}

TEST_F(KdsDialogs, AnActionCannotStartItsOwnDialog) {
  std::vector<KvDialogStep> steps = {pick("accept")};
  // The action did not close the dialog and no step is left, so the escape runs the default action
  // on cancel and the status is 0.
  EXPECT_EQ(run(&steps, nullptr, startsItself), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"refused", "cancel//1"}));  // then Escape
}

}  // namespace

#include "korvane/rx/host_output.h"
#include "win/kvwin_system.h"

namespace {

// A terminal that answers the lines given, then the end of the input ("^C" stands for Ctrl-C).
std::vector<std::string> g_typed;
size_t g_nextTyped = 0;
int typedLine(std::string* line) {
  // Running out of lines is reported as the end of the input, distinct from the cancel below.
  if (g_nextTyped >= g_typed.size()) return RTNONE;
  const std::string next = g_typed[g_nextTyped++];
  // The index has already moved on, so a "^C" counts as read.
  if (next == "^C") return RTCAN;
  *line = next;
  return RTNORM;
}
// Puts the scripted terminal in place for one scope. The destructor takes it away again, so a
// dialog started after the scope has no terminal.
struct Typing {
  explicit Typing(std::vector<std::string> lines) {
    g_typed = std::move(lines);
    g_nextTyped = 0;
    kvedDialogSetTerminal(typedLine);
  }
  ~Typing() { kvedDialogSetTerminal(nullptr); }
  // True when the dialog asked for as many lines as were given; a dialog that closes early leaves
  // some unread.
  bool allRead() const { return g_nextTyped == g_typed.size(); }
};

// Steps typed at the terminal are played as the same steps queued: the same actions, the same
// record; and the terminal saw the dialog before each step.
TEST_F(KdsDialogs, TypedStepsArePlayedAsQueuedOnes) {
  std::vector<KvDialogStep> steps = {value("name", "xyz"), pick("flag"), at("img", 3, 4), pick("off"), pick("nope"),
                                     enter("name"), pick("other"), pick("accept")};
  EXPECT_EQ(run(&steps, nullptr), 7);
  const std::vector<std::string> queuedCalls = g_calls;
  // A copy, since the typed run adds its own record to the log and back() then means that one.
  const KvDialogRecord queued = kvedDialogLog().back();
  g_calls.clear();
  KvHostOutputCapture out;
  {
    // Spaces around '=' and the case of a key do not matter, and an empty line picks the default
    // button. "oops 1 2" has no form of a step: it brings up the hint on what to type and leaves
    // no entry, so the recorded steps still equal the queued ones.
    Typing typing({"name = xyz", "FLAG", "img 3,4", "off", "nope", "name enter", "oops 1 2", "other", ""});
    EXPECT_EQ(run(nullptr, nullptr), 7);
    EXPECT_TRUE(typing.allRead());
  }
  EXPECT_EQ(g_calls, queuedCalls);
  const KvDialogRecord& typed = kvedDialogLog().back();
  EXPECT_EQ(typed.steps, queued.steps);
  EXPECT_EQ(typed.views.back().tiles, queued.views.back().tiles);
  // Text up to the first prompt is the opening face; what follows holds the face printed again
  // with the changed tiles.
  const std::string& shown = out.text();
  // The first face, and the one after the refused step.
  EXPECT_EQ(shown.substr(0, shown.find("Dialog step: ")),
            "\n\nDialog t: T\n"
            "  name    edit box              \"abc\"\n"
            "  other   edit box              \"\"\n"
            "  flag    toggle                [ ]\n"
            "  img     image button\n"
            "  off     button                (disabled)\n"
            "  accept  button        OK      (default)\n"
            "  cancel  button        Cancel\n"
            "Steps: key=value sets a tile, key picks it, key=N picks list item N, Enter picks OK, Ctrl-C cancels.\n");
  EXPECT_NE(shown.find("  flag    toggle                [x]\n"), std::string::npos);
  EXPECT_NE(shown.find("  other   edit box              \"\"  (disabled)\n"), std::string::npos);
  // The refusal stands between the face and the next prompt, where the user sees it before typing
  // again.
  EXPECT_NE(shown.find("Enter picks OK, Ctrl-C cancels.\nRefused: nope: no such tile.\nDialog step: "), std::string::npos);
  EXPECT_NE(shown.find("Type key=value, key, key ENTER or key x,y."), std::string::npos);
  EXPECT_EQ(shown.find("cancelled: no answers"), std::string::npos);

  // Ctrl-C cancels as Escape does: the cancel tile, status 0.
  g_calls.clear();
  {
    Typing typing({"name=q", "^C", "accept"});
    EXPECT_EQ(run(nullptr, cancelKeepsOpen), 0);
    // Two lines were read, the value and the Ctrl-C; "accept" stays unread because the cancel
    // ended the dialog.
    EXPECT_EQ(g_nextTyped, 2u);
  }
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name/q/2", "cancel//1"}));
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"name=q", "escape"}));
}

// Without queued steps and without a terminal the dialog is cancelled and says so once.
TEST_F(KdsDialogs, WithNeitherAnswersNorTerminalTheDialogSaysItIsCancelled) {
  KvHostOutputCapture out;
  EXPECT_EQ(run(nullptr, cancelKeepsOpen), 0);
  // The exact match also shows that no face and no prompt are printed when there is no terminal to
  // answer them.
  EXPECT_EQ(out.text(), "\nDialog t cancelled: no answers.\n");
  // Queued steps that run out cancel without a word, as before.
  out.clear();
  std::vector<KvDialogStep> steps = {value("other", "q")};
  EXPECT_EQ(run(&steps, nullptr), 0);
  EXPECT_EQ(out.text(), "");
}

// 0 while only the outer dialog runs and 1 while its accept action is at work, so nests() can tell
// which of the two dialogs called it.
int g_depth = 0;
// Holds the inner dialog's status first, then the answer to the message box.
std::vector<int> g_boxes;
// accept in the outer dialog opens the same dialog nested, then a message box.
void nests(kds_callback_packet* p) {
  record(p);
  // Picked in the inner dialog: close it with 1 and go no further, or the dialogs would keep
  // nesting.
  if (g_depth > 0) {
    kds_done_dialog(p->dialog, 1);
    return;
  }
  ++g_depth;
  // Only the outer accept tile is given client data, a pointer to the fixture's id. The inner one
  // has none set, but its call has returned above before reaching this line.
  int file = *static_cast<int*>(p->client_data);
  kds_hdlg inner = nullptr;
  int status = -9;
  if (kds_new_dialog("t", file, record, &inner) == RTNORM) {
    kds_action_tile(inner, "accept", nests);
    kds_start_dialog(inner, &status);
  }
  g_boxes.push_back(status);
  // The second button, No, is the default and is shown as <No> in the prompt.
  g_boxes.push_back(MessageBoxA(nullptr, "Keep it?", "Nested", MB_YESNO | MB_DEFBUTTON2));
  --g_depth;
  // Closes the outer dialog only after the inner one and the box are done, with a status that
  // differs from the inner 1.
  kds_done_dialog(p->dialog, 5);
}

TEST_F(KdsDialogs, NestedDialogsAndMessageBoxesAtTheTerminal) {
  kvwinResetDialogs();
  g_boxes.clear();
  KvHostOutputCapture out;
  // One terminal serves both dialogs and the box, in order: "accept" opens the inner dialog,
  // "name=inner" and the empty line fill and close it, "maybe" is turned down by the box and asked
  // again, and "y" answers Yes.
  Typing typing({"accept", "name=inner", "", "maybe", "y"});
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("t", id, record, &d), RTNORM);
  kds_action_tile(d, "accept", nests);
  kds_client_data_tile(d, "accept", &id);
  int status = -9;
  ASSERT_EQ(kds_start_dialog(d, &status), RTNORM);
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(typing.allRead());
  EXPECT_EQ(g_boxes, (std::vector<int>{1, IDYES}));
  // Guards the index below, which would wrap around if the log held fewer than two records.
  ASSERT_GE(kvedDialogLog().size(), 2u);
  // The inner dialog closes first and is logged first, so it stands just before the outer one.
  const KvDialogRecord& inner = kvedDialogLog()[kvedDialogLog().size() - 2];
  EXPECT_EQ(inner.steps, (std::vector<std::string>{"name=inner", "pick accept"}));
  EXPECT_NE(out.text().find("\n[Nested]\nKeep it?\nAnswer [Yes/No] <No>: "), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("Answer one of Yes/No."), std::string::npos);
  // The box is listed once, although it had to ask twice.
  EXPECT_EQ(kvwinMessageBoxes(), (std::vector<std::string>{"[Nested] Keep it?"}));
}

// Lists: made new, appended to, changed from an index on; the value is the positions picked;
// steps pick by position only among the items.
TEST_F(KdsDialogs, ListsHoldTheirItemsAndStepsPickByPosition) {
  // Five tiles before the buttons, in an order the checks on tiles.at() below rely on: pop is 0,
  // many 1, one 2, bare 3.
  std::ofstream(dir / "l.dcl") << "l : dialog {\n"
                                  "  : popup_list { key = \"pop\"; label = \"Kind\"; }\n"
                                  "  : list_box { key = \"many\"; multiple_select = true; }\n"
                                  "  : list_box { key = \"one\"; }\n"
                                  "  : list_box { key = \"bare\"; }\n"
                                  "  : edit_box { key = \"name\"; }\n  ok_cancel;\n}\n";
  int file = 0;
  ASSERT_EQ(kds_load_dialog((dir / "l.dcl").c_str(), &file), RTNORM);
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("l", file, record, &d), RTNORM);
  kds_action_tile(d, "accept", accept);
  EXPECT_EQ(kds_add_list("x"), RTERROR);  // no list started
  EXPECT_EQ(kds_end_list(), RTERROR);
  EXPECT_EQ(kds_start_list(d, "name", KDS_LIST_NEW, 0), RTERROR);  // no list tile
  EXPECT_EQ(kds_start_list(d, "nope", KDS_LIST_NEW, 0), RTERROR);
  EXPECT_EQ(kds_start_list(d, "pop", 4, 0), RTERROR);
  EXPECT_EQ(kds_start_list(d, "pop", KDS_LIST_CHANGE, 0), RTERROR);  // nothing to change yet
  ASSERT_EQ(kds_start_list(d, "pop", KDS_LIST_NEW, 0), RTNORM);
  EXPECT_EQ(kds_start_list(d, "many", KDS_LIST_NEW, 0), RTERROR);  // one at a time
  for (const char* item : {"a", "b", "c"}) EXPECT_EQ(kds_add_list(item), RTNORM);
  EXPECT_EQ(kds_end_list(), RTNORM);
  ASSERT_EQ(kds_start_list(d, "pop", KDS_LIST_APPEND, 0), RTNORM);
  kds_add_list("d");
  kds_end_list();
  // Changing starts at index 2 of a, b, c, d: "C" replaces c, "D" replaces d, and "E" would need
  // index 4. Changing never makes the list longer; appending does that.
  ASSERT_EQ(kds_start_list(d, "pop", KDS_LIST_CHANGE, 2), RTNORM);
  EXPECT_EQ(kds_add_list("C"), RTNORM);
  EXPECT_EQ(kds_add_list("D"), RTNORM);
  EXPECT_EQ(kds_add_list("E"), RTERROR);  // past the end
  kds_end_list();
  char shown[16];
  kds_get_tile(d, "pop", shown, sizeof shown);
  EXPECT_STREQ(shown, "0");  // a popup list with items shows one
  ASSERT_EQ(kds_start_list(d, "many", KDS_LIST_NEW, 0), RTNORM);
  for (const char* item : {"p", "q", "r", "s"}) kds_add_list(item);
  kds_end_list();
  ASSERT_EQ(kds_start_list(d, "one", KDS_LIST_NEW, 0), RTNORM);
  kds_add_list("only");
  kds_end_list();
  kds_get_tile(d, "one", shown, sizeof shown);
  EXPECT_STREQ(shown, "");  // a list box selects nothing unless told
  // Two positions at once, which this list takes because it has multiple_select.
  kds_set_tile(d, "many", "0 2");
  // pop holds four items, so 3 is the last position and 4 is refused; "1 2" is refused because it
  // takes one position only. "0 0" fails on "one" for the same reason, while an empty value is
  // accepted and clears the selection.
  kvedDialogAnswersQueue({value("pop", "3"), value("pop", "4"), value("pop", "1 2"), value("many", "3 1"),
                          value("many", "-1"), value("one", "0 0"), value("one", "x"), value("one", ""), value("bare", "9"),
                          pick("accept")});
  int status = -9;
  ASSERT_EQ(kds_start_dialog(d, &status), RTNORM);
  EXPECT_EQ(status, 7);
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.steps, (std::vector<std::string>{"pop=3", "refused pop=4: no such item", "refused pop=1 2: no such item",
                                               "many=3 1", "refused many=-1: no such item", "refused one=0 0: no such item",
                                               "refused one=x: no such item", "one=", "bare=9", "pick accept"}));
  // The first view is taken before any step, so it shows what kds_set_tile put there.
  EXPECT_EQ(r.views.front().tiles.at(1), (std::pair<std::string, std::string>("many", "0 2")));
  EXPECT_EQ(r.tiles.at(0).second, "3");
  // The positions keep the order in which they were given; they are not sorted.
  EXPECT_EQ(r.tiles.at(1).second, "3 1");
  EXPECT_EQ(r.tiles.at(3).second, "9");  // a list never made takes what it is given, as before
  using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // "bare" is missing here because no list was ever started on it.
  EXPECT_EQ(r.views.back().lists,
            (Lists{{"pop", {"a", "b", "C", "D"}}, {"many", {"p", "q", "r", "s"}}, {"one", {"only"}}}));
  // Choosing in a list comes with reason 1, unlike a value set in an edit box, which comes with 2.
  EXPECT_EQ(g_calls.front(), "pop/3/1");
  // TearDown unloads only the fixture's own id, so this second file is unloaded here.
  kds_unload_dialog(file);
}

// The steps queued for a dialog that cannot be shown go with it; the next dialog takes its own.
TEST_F(KdsDialogs, StepsOfADialogThatFailsToLoadGoWithIt) {
  std::ofstream(dir / "broken.dcl") << "b : dialog { : button { key = \"x\"; }\n";  // no closing brace
  // Each call queues the steps of one dialog, so the failed load takes these two and leaves the
  // next batch whole.
  kvedDialogAnswersQueue({pick("x"), pick("accept")});  // for the broken dialog
  kvedDialogAnswersQueue({value("name", "mine"), pick("accept")});
  int bad = 0;
  EXPECT_EQ(kds_load_dialog((dir / "broken.dcl").c_str(), &bad), RTERROR);
  // Queues nothing itself; it plays the second batch, whose accept gives the 7.
  EXPECT_EQ(run(nullptr, nullptr), 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name/mine/2", "accept//1"}));
  // One record for the dropped steps and one for the dialog that ran, in that order.
  ASSERT_EQ(kvedDialogLog().size(), 2u);
  const KvDialogRecord& dropped = kvedDialogLog().front();
  EXPECT_EQ(dropped.kind, "DCL");
  // With no dialog to name, the record carries the path of the file, and its status of -1 sets it
  // apart from a dialog that was cancelled with 0.
  EXPECT_EQ(dropped.text, (dir / "broken.dcl").string());
  EXPECT_EQ(dropped.status, -1);
  EXPECT_EQ(dropped.steps, (std::vector<std::string>{"not shown: the dialog file could not be read", "dropped 2 steps"}));
  // A dialog the file lacks drops its steps too.
  kvedDialogAnswersQueue({pick("accept")});
  kds_hdlg d = nullptr;
  EXPECT_EQ(kds_new_dialog("missing", id, nullptr, &d), RTERROR);
  EXPECT_EQ(kvedDialogAnswersQueued(), 0u);
  EXPECT_EQ(kvedDialogLog().back().steps.back(), "dropped 1 step");
  // Nothing queued: nothing to drop, no record.
  const size_t records = kvedDialogLog().size();
  EXPECT_EQ(kds_new_dialog("missing", id, nullptr, &d), RTERROR);
  EXPECT_EQ(kvedDialogLog().size(), records);
}

}  // namespace
