/*
 * Plays dialogs from queued or typed steps and checks both what the handlers saw and what the
 * dialog log kept. The fixture writes a library file and a template file of the same base name
 * into a temporary directory and pushes the library as the current resource handle, which leads
 * DoModal to the templates. Steps must be in place before DoModal is called, since it returns only
 * once a step, or the lack of one, has closed the dialog. The log, the answer queue and the typed
 * lines are global and outlive a dialog, so they are reset between tests.
 */
#include "korvane/ui/kvui_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/host_output.h"
#include "win/kvwin_modules.h"

namespace {

namespace fs = std::filesystem;

// A dialog that records what its handlers saw; F9 flips the check box 10.
class Probe : public CKvUiDialog {
 public:
  explicit Probe(int id) : CKvUiDialog(id) { SetDialogName("Probe"); }
  // One entry per handler run, in the order they ran. Tests compare the whole list, so a handler
  // that runs twice or not at all makes them fail.
  std::vector<std::string> seen;

 protected:
  // Returning false keeps the dialog from being shown, and DoModal then answers -1. Template 6 has
  // no controls and stops at the first check. A template that passes it must also have 11, 12 and
  // 21, which are used here without a check of their own.
  bool OnInitDialog() override {
    if (!hasControls({10, 20})) return false;
    GetDlgItem(12)->EnableWindow(false);
    for (const char* item : {"a", "b", "c"}) GetDlgItem(20)->AddString(item);
    for (const char* item : {"x", "y"}) GetDlgItem(21)->AddString(item);
    // The box is flipped before the handler runs, so a first click on a clear box records "check
    // 1".
    bind(10, kClicked, [this] { seen.push_back("check " + std::to_string(GetDlgItem(10)->GetCheck())); });
    // A step that gives the edit a value also makes it lose the focus, so the text is recorded
    // without a further step.
    bind(11, kKillFocus, [this] {
      std::string t;
      GetDlgItem(11)->GetWindowText(t);
      seen.push_back("edit " + t);
    });
    // Enter on the list counts as a double click. With items 0 and 2 selected, GetCurSel answers
    // 0.
    bind(20, kDoubleClicked, [this] { seen.push_back("double " + std::to_string(GetDlgItem(20)->GetCurSel())); });
    bind(20, kRightClick, [this] {
      CKvUiMenu menu;
      menu.AppendMenu(MF_STRING, 100, "&Up");
      menu.AppendMenu(MF_GRAYED, 101, "Down");
      // TPM_RETURNCMD makes the call return the chosen id instead of sending a command; 0 means
      // nothing was chosen, as when the grayed 101 is asked for.
      seen.push_back("menu " + std::to_string(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, GetDlgItem(20))));
    });
    return true;
  }
  // True means the key is used up, false leaves it to the dialog. SetCheck does not run the click
  // handler, so F9 changes the box without adding to seen.
  bool PreTranslateKey(int key) override {
    if (key != VK_F9) return false;
    GetDlgItem(10)->SetCheck(!GetDlgItem(10)->GetCheck());
    return true;
  }
};

class KvUiDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory.
    dir = fs::temp_directory_path() / ("korv-kvui-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The library is a plain text file here. The temporary stream closes at the end of the
    // statement, so the text is on disk before LoadLibraryA opens it.
    std::ofstream(dir / "T.DLL") << "KORV-RESOURCES 1\n1\tx\n";
    // Neither dialog declares OK or Cancel; steps 1 and 2 work all the same because the dialog
    // adds both buttons itself. Dialog 6 is there for the case where a template exists but lacks
    // what the class needs.
    writeTemplates("KORV-DIALOGS 1\n# test\nDIALOG 5 \"Probe\"\n  CHECKBOX 10 \"Flag\"\n  EDIT 11\n  BUTTON 12 \"Off\"\n"
                   "  LISTBOX 20\n  CHECKLIST 21\n  RADIO 30 \"A\"\n  PICKBUTTON 40 \"<\"\nEND\nDIALOG 6 \"Empty\"\nEND\n");
    library = LoadLibraryA((dir / "T.DLL").c_str());
    ASSERT_NE(library, nullptr);
    kvDocManagerPtr()->pushResourceHandle(library);
    // Steps left over from another test would be played by the next dialog, and old records would
    // upset the count of the log.
    kvedDialogLogClear();
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    // The handle is popped before the library is freed, so the manager does not keep one that is
    // no longer valid.
    kvDocManagerPtr()->popResourceHandle();
    FreeLibrary(library);
    fs::remove_all(dir);
  }
  // Replaces the whole file. A test may call it after SetUp, as the templates are not read when
  // the library is pushed.
  void writeTemplates(const std::string& text) { std::ofstream(dir / "T.dlg") << text; }
  // A null value means a bare key, such as a click; hasValue keeps that apart from an empty text
  // given as the value.
  static KvDialogStep step(const char* key, const char* value = nullptr, bool enter = false) {
    KvDialogStep s;
    s.key = key;
    if (value) {
      s.value = value;
      s.hasValue = true;
    }
    s.enter = enter;
    return s;
  }
  static std::string tile(const KvDialogRecord& r, const char* key) {
    for (const auto& [k, v] : r.tiles)
      if (k == key) return v;
    return "<none>";
  }
  fs::path dir;
  HMODULE library = nullptr;
};

TEST_F(KvUiDialogs, StepsDriveTheControlsAndTheLogShowsThem) {
  // Three steps cannot be done: 12 was disabled in OnInitDialog, 99 is not in the template, and 21
  // has only items 0 and 1, so +7 misses. None of them ends the dialog, which runs on to step 1,
  // the OK button.
  kvedDialogAnswersQueue({step("10"), step("F9"), step("11", "12.5"), step("12"), step("20", "0 2"), step("20", nullptr, true),
                          step("21", "+1"), step("30"), step("99"), step("21", "+7"), step("1")});
  Probe dlg(5);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.seen, (std::vector<std::string>{"check 1", "edit 12.5", "double 0"}));
  EXPECT_EQ(dlg.GetDlgItem(10)->GetCheck(), 0);  // clicked on, F9 off again
  EXPECT_EQ(dlg.GetDlgItem(20)->GetSelItems(), (std::vector<int>{0, 2}));
  EXPECT_EQ(dlg.focusId(), 1);
  // Fatal on failure, because back() on an empty log would be undefined.
  ASSERT_EQ(kvedDialogLog().size(), 1u);
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.kind, "DIALOG");
  EXPECT_EQ(r.text, "Probe");
  EXPECT_EQ(r.status, IDOK);
  EXPECT_EQ(tile(r, "11"), "12.5");
  // A list's tile joins its items with "|", putting "*" before a selected item and "+" before a
  // ticked one.
  EXPECT_EQ(tile(r, "20"), "*a|b|*c");
  EXPECT_EQ(tile(r, "21"), "x|+y");
  EXPECT_EQ(tile(r, "30"), "1");
  // Refused steps keep their place among the others, with the reason after them.
  EXPECT_EQ(r.steps, (std::vector<std::string>{"10", "F9", "11=12.5", "refused 12: disabled", "20=0 2", "20 ENTER", "21=+1",
                                               "30", "refused 99: no such control", "refused 21=+7: no such item", "1"}));
}

TEST_F(KvUiDialogs, StepsThatRunOutCancel) {
  // A value of 1 ticks the box and runs the click handler just as a bare key does.
  kvedDialogAnswersQueue({step("10", "1")});
  Probe dlg(5);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.seen, (std::vector<std::string>{"check 1"}));
  // The log adds "escape" when the steps run out, which sets this apart from a Cancel chosen by
  // step 2.
  EXPECT_EQ(kvedDialogLog().back().steps.back(), "escape");
  Probe none(5);
  EXPECT_EQ(none.DoModal(), IDCANCEL);  // nothing queued
}

TEST_F(KvUiDialogs, MissingOrBrokenTemplatesAnswerMinusOne) {
  Probe missing(7);
  EXPECT_EQ(missing.DoModal(), -1);
  Probe lacking(6);  // the template lacks the controls the dialog asks for
  EXPECT_EQ(lacking.DoModal(), -1);
  // The failed start still leaves a record, with -1 as its status.
  EXPECT_EQ(kvedDialogLog().back().status, -1);
  struct Case {
    const char* text;
    const char* why;
  };
  // An error reads path, line, reason; each entry holds the part from the line on, and only the
  // beginning of the reason. A missing END is reported at the last line read, here 2.
  const Case cases[] = {
      {"KORV-DIALOGS 2\n", ":1: not a dialog template file"},
      {"KORV-DIALOGS 1\nDIALOG 5 \"A\"\n  SLIDER 3\nEND\n", ":3: unknown control kind"},
      {"KORV-DIALOGS 1\nDIALOG 5 \"A\"\n  EDIT 3\n  EDIT 3\nEND\n", ":4: control id used twice"},
      {"KORV-DIALOGS 1\nDIALOG 5 \"A\"\n  EDIT 70000\nEND\n", ":3: a control id"},
      {"KORV-DIALOGS 1\nDIALOG 5 A\nEND\n", ":2: a quoted caption"},
      {"KORV-DIALOGS 1\nEDIT 3\n", ":2: a control outside a dialog"},
      {"KORV-DIALOGS 1\nDIALOG 5 \"A\"\n  EDIT 3 \"x\" y\nEND\n", ":3: text after"},
      {"KORV-DIALOGS 1\nDIALOG 5 \"A\"\n", ":2: END missing"},
  };
  for (const Case& c : cases) {
    writeTemplates(c.text);
    std::vector<KvUiTemplate> t;
    std::string error;
    // The reader is called directly for its message, since DoModal shows only -1 for the same
    // file.
    EXPECT_FALSE(kvuiReadTemplates((dir / "T.dlg").string(), t, &error)) << c.text;
    EXPECT_NE(error.find((dir / "T.dlg").string() + c.why), std::string::npos) << error;
    Probe broken(5);
    EXPECT_EQ(broken.DoModal(), -1) << c.text;
  }
  // The null handle covers the library pushed by SetUp. It has to be popped again below, or
  // TearDown would pop this one and leave the library's on the stack.
  kvDocManagerPtr()->pushResourceHandle(nullptr);
  Probe noLibrary(5);
  EXPECT_EQ(noLibrary.DoModal(), -1);
  kvDocManagerPtr()->popResourceHandle();
}

TEST_F(KvUiDialogs, PickButtonAsksAPointWhileTheDialogIsHidden) {
  // The database lives on the stack, so the previous one is put back, and the input made to forget
  // this one, before the test returns.
  KvDbDatabase db;
  KvDbDatabase* previous = kvdbWorkingDatabase();
  kvdbSetWorkingDatabase(&db);
  // Without a terminal a point can come only from the queue. One is queued for two picks, so the
  // second gets none and also clears the point of the first.
  kvedInputSetTerminal(0);
  const double pt[3] = {3, 4, 0};
  kvedInputQueuePoint(pt);
  kvedDialogAnswersQueue({step("40"), step("40"), step("2")});
  Probe dlg(5);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  auto* pick = dlg.control<CKvUiPickButton>(40);
  ASSERT_NE(pick, nullptr);
  EXPECT_FALSE(pick->hasPoint());  // the second pick found no answer
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"40", "40", "2"}));
  kvedInputQueuePoint(pt);
  kvedDialogAnswersQueue({step("40"), step("1")});
  Probe again(5);
  EXPECT_EQ(again.DoModal(), IDOK);
  ASSERT_TRUE(again.control<CKvUiPickButton>(40)->hasPoint());
  EXPECT_DOUBLE_EQ(again.control<CKvUiPickButton>(40)->point()[1], 4.0);
  kvedInputForgetDatabase(&db);
  kvdbSetWorkingDatabase(previous);
}

// A terminal that answers the lines given, then the end of the input ("^C" stands for Ctrl-C).
std::vector<std::string> g_typed;
// Index of the next line to hand out. Each test sets it back to 0, and at the end it equals the
// size only if all lines were read.
size_t g_nextTyped = 0;
// At the end of the input the caller's line is left as it was; "^C" is stored and counted as read
// before RTCAN is returned.
int typedLine(std::string* line) {
  if (g_nextTyped >= g_typed.size()) return RTNONE;
  *line = g_typed[g_nextTyped++];
  return *line == "^C" ? RTCAN : RTNORM;
}

// At a terminal the dialog shows its controls by id, each with the label before it, its state
// and items; typed steps (a pop-up menu's choice among them) play as queued ones.
TEST_F(KvUiDialogs, TypedAtTheTerminal) {
  writeTemplates("KORV-DIALOGS 1\nDIALOG 5 \"Probe\"\n  CHECKBOX 10 \"&Flag\"\n  LABEL 9 \"&Name:\"\n  EDIT 11\n"
                 "  BUTTON 12 \"Off\"\n  LISTBOX 20\n  CHECKLIST 21\n  LABEL 8 \"Pick one\"\n  RADIO 30 \"A\"\nEND\n");
  // "101" and "100" answer the menu that the "rclick=20" before them opened. "bad step here" is
  // read but leaves no trace in the steps, and the empty line is Enter, which picks OK and is
  // logged as "1".
  g_typed = {"10", "11=12.5", "20=0 2", "rclick=20", "101", "rclick=20", "100", "21=+1", "bad step here", ""};
  g_nextTyped = 0;
  kvedDialogSetTerminal(typedLine);
  KvHostOutputCapture out;
  Probe dlg(5);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Taken off again so that later dialogs do not read from these lines.
  kvedDialogSetTerminal(nullptr);
  EXPECT_EQ(g_nextTyped, g_typed.size());
  EXPECT_EQ(dlg.seen, (std::vector<std::string>{"check 1", "edit 12.5", "menu 0", "menu 100"}));
  const KvDialogRecord& r = kvedDialogLog().back();
  // The menu's ids are logged with "-" after a grayed one, then the outcome.
  EXPECT_EQ(r.steps, (std::vector<std::string>{"10", "11=12.5", "20=0 2", "rclick=20", "menu 100 101- -> refused 101",
                                               "rclick=20", "menu 100 101- -> 100", "21=+1", "1"}));
  const std::string& shown = out.text();
  // Everything before the first prompt. The "&" of a caption is dropped; a label names the next
  // control if that has no caption, as with 11, and gets a line of its own otherwise, as before
  // radio button 30.
  EXPECT_EQ(shown.substr(0, shown.find("Dialog step: ")),
            "\n\nDialog Probe: Probe\n"
            "  10   check box     Flag    [ ]\n"
            "  11   edit          Name:   \"\"\n"
            "  12   button        Off     (disabled)\n"
            "  20   list box\n"
            "          0  a\n"
            "          1  b\n"
            "          2  c\n"
            "  21   check list\n"
            "          0  x\n"
            "          1  y\n"
            "  Pick one\n"
            "  30   radio button  A       ( )\n"
            "  1    button        OK      (default)\n"
            "  2    button        Cancel\n"
            "Steps: key=value sets a tile, key picks it, key=N picks list item N, key=+N or key=-N ticks or "
            "unticks it, Enter picks OK, Ctrl-C cancels.\n");
  EXPECT_NE(shown.find("  20   list box              0 2\n       *  0  a\n          1  b\n       *  2  c\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nMenu:\n  100  Up\n  101  Down  (grayed)\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("        + 1  y\n"), std::string::npos);
}

// A combo box's items are numbered at the terminal as a list's are: key=N picks item N (its text,
// as choosing it gives; by the whole text first, so "1" is not taken for "10"), and a number in
// double quotes is typed as it stands. The mark of the list follows the text: on the item picked,
// on none for a text that is no item.
TEST_F(KvUiDialogs, ComboItemsArePickedByTheirNumberAtTheTerminal) {
  // The controls of the base class are needed too, because its OnInitDialog runs first and fails
  // without them.
  writeTemplates("KORV-DIALOGS 1\nDIALOG 5 \"Probe\"\n  CHECKBOX 10 \"Flag\"\n  EDIT 11\n  BUTTON 12 \"Off\"\n"
                 "  LISTBOX 20\n  CHECKLIST 21\n  LABEL 49 \"&Scale:\"\n  COMBOLIST 50\n  COMBO 51\nEND\n");
  class Combos : public Probe {
   public:
    Combos() : Probe(5) {}

   protected:
    bool OnInitDialog() override {
      if (!Probe::OnInitDialog()) return false;
      // "10" stands before "1", so a match on the beginning of the text would pick item 0 and
      // record "list 0".
      for (const char* item : {"10", "1", "2"}) GetDlgItem(50)->AddString(item);
      // The number 2 means item 2, "30", while the quoted "2" is a text that matches no item.
      for (const char* item : {"90", "45", "30"}) GetDlgItem(51)->AddString(item);
      GetDlgItem(51)->SetCurSel(0);
      bind(50, kSelChange, [this] { seen.push_back("list " + std::to_string(GetDlgItem(50)->GetCurSel())); });
      bind(51, kKillFocus, [this] {
        std::string t;
        GetDlgItem(51)->GetWindowText(t);
        seen.push_back("combo " + t);
      });
      return true;
    }
  };
  g_typed = {"50=1", "51=2", "51=\"2\"", "50=7", ""};
  g_nextTyped = 0;
  kvedDialogSetTerminal(typedLine);
  KvHostOutputCapture out;
  Combos dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  kvedDialogSetTerminal(nullptr);
  EXPECT_EQ(dlg.seen, (std::vector<std::string>{"list 1", "combo 30", "combo 2"}));
  // The log keeps the text that was set, not the number typed: 51=2 becomes 51=30, and the quoted
  // form becomes 51=2.
  EXPECT_EQ(kvedDialogLog().back().steps,
            (std::vector<std::string>{"50=1", "51=30", "51=2", "refused 50=7: no such item", "1"}));
  const std::string& shown = out.text();
  EXPECT_NE(shown.find("  50   combo list  Scale:  \"\"\n          0  10\n          1  1\n          2  2\n"), std::string::npos)
      << shown;
  const std::string combo = "  51   combo box           ";
  // Each search starts where the last face was found, so the three must appear in this order.
  size_t at = 0;
  for (const std::string& face : {combo + "\"90\"\n       *  0  90\n          1  45\n          2  30\n",
                                 combo + "\"30\"\n          0  90\n          1  45\n       *  2  30\n",
                                 combo + "\"2\"\n          0  90\n          1  45\n          2  30\n"}) {
    at = shown.find(face, at);
    ASSERT_NE(at, std::string::npos) << face << shown;
  }
}

// The steps queued for a dialog that cannot be shown go with it.
TEST_F(KvUiDialogs, ADialogThatCannotBeShownDropsItsSteps) {
  // Each call queues the steps of one dialog. A dialog takes its whole batch even when it fails,
  // so the third batch reaches the third dialog untouched.
  kvedDialogAnswersQueue({step("10"), step("1")});  // for the dialog without template
  kvedDialogAnswersQueue({step("1")});               // for the dialog that cannot start
  kvedDialogAnswersQueue({step("10"), step("2")});   // for the one shown
  Probe missing(7);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(kvedDialogLog().back().steps,
            (std::vector<std::string>{"not shown: no template 7 in " + (dir / "T.dlg").string(), "dropped 2 steps"}));
  Probe lacking(6);  // OnInitDialog fails: its record says what went with it
  EXPECT_EQ(lacking.DoModal(), -1);
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"not shown: the dialog could not start", "dropped 1 step"}));
  Probe shown(5);
  EXPECT_EQ(shown.DoModal(), IDCANCEL);
  EXPECT_EQ(shown.seen, (std::vector<std::string>{"check 1"}));
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"10", "2"}));
}

TEST(KvUiControls, ItemsSelectionAndTicks) {
  CQrUiListBox list;
  for (const char* s : {"10", "20", "30"}) list.AddString(s);
  list.InsertString(1, "15");
  // After the insertion the list is 10, 15, 20, 30, so 1 and 3 select "15" and "30".
  list.SelectItem(1, true);
  list.SelectItem(3, true);
  list.SetItemCheck(0, 1);
  EXPECT_EQ(list.GetSelItems(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.FindStringExact(-1, "30"), 3);
  EXPECT_EQ(list.FindStringExact(-1, "3"), -1);
  // DeleteString answers the number of items left. The selection of the deleted item goes with it,
  // and that of "30" moves from 3 to 2.
  EXPECT_EQ(list.DeleteString(1), 3);
  EXPECT_EQ(list.GetSelItems(), (std::vector<int>{2}));
  EXPECT_EQ(list.DeleteString(9), -1);
  EXPECT_EQ(list.GetItemCheck(0), 1);
  CKvUiNumericComboBox combo(false);
  combo.AddString("45");
  combo.SetCurSel(0);
  std::string shown;
  combo.GetWindowText(shown);
  EXPECT_EQ(shown, "45");
  EXPECT_FALSE(combo.hasEditPart());
}

}  // namespace
