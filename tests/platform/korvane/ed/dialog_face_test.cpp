// The host's dialogs and message boxes at a terminal: typed steps read against the dialog's face,
// message boxes asked for their buttons, the host's own dialogs answered there; and where no
// terminal is read, the dialog that cancels says so and the message box says its text.
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "tests/support/editor_fixture.h"
#include "win/kvwin_system.h"

namespace {

// A terminal that answers the lines given, then the end of the input ("^C" stands for Ctrl-C).
std::vector<std::string> g_typed;
size_t g_next = 0;
int typedLine(std::string* line) {
  if (g_next >= g_typed.size()) return RTNONE;
  *line = g_typed[g_next++];
  return *line == "^C" ? RTCAN : RTNORM;
}

class DialogFace : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    kvedDialogLogClear();
    kvedDialogAnswersClear();
    kvwinResetDialogs();
  }
  void TearDown() override {
    kvedDialogSetTerminal(nullptr);
    EditorTest::TearDown();
  }
  void type(std::vector<std::string> lines) {
    g_typed = std::move(lines);
    g_next = 0;
    kvedDialogSetTerminal(typedLine);
  }
};

TEST(DialogSteps, TypedLinesReadAsTheQueuedForms) {
  KvDialogFace face;
  face.tiles.resize(2);
  face.tiles[0].key = "Name";
  face.tiles[1].key = "accept";
  face.defaultKey = "accept";
  struct Case {
    const char* typed;
    const char* key;
    const char* value;  // null: no value
    bool enter;
    bool point;
  };
  const Case cases[] = {
      {"name=abc", "Name", "abc", false, false},         // a key as the dialog spells it
      {"  other = two words ", "other", "two words", false, false},
      {"x=\" a b \"", "x", " a b ", false, false},        // quotes keep the blanks
      {"x=", "x", "", false, false},
      {"x==1", "x", "=1", false, false},
      {"accept", "accept", nullptr, false, false},
      {"", "accept", nullptr, false, false},              // Enter: the default button
      {"name ENTER", "Name", nullptr, true, false},
      {"img 3, -4", "img", nullptr, false, true},
  };
  for (const Case& c : cases) {
    KvDialogStep step;
    std::string why;
    ASSERT_TRUE(kvedDialogParseStep(c.typed, face, step, &why)) << c.typed << ": " << why;
    EXPECT_EQ(step.key, c.key) << c.typed;
    EXPECT_EQ(step.hasValue, c.value != nullptr) << c.typed;
    EXPECT_EQ(step.value, c.value ? c.value : "") << c.typed;
    EXPECT_EQ(step.enter, c.enter) << c.typed;
    EXPECT_EQ(step.hasPoint, c.point) << c.typed;
  }
  KvDialogStep step;
  EXPECT_TRUE(kvedDialogParseStep("img 3,-4", face, step, nullptr) && step.x == 3 && step.y == -4);
  for (const char* bad : {"=1", "key more words", "img 3,", "img 1e9,2"}) {
    std::string why;
    EXPECT_FALSE(kvedDialogParseStep(bad, face, step, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
  face.defaultKey.clear();
  std::string why;
  EXPECT_FALSE(kvedDialogParseStep("", face, step, &why));
  EXPECT_EQ(why, "The dialog has no default button.");
}

// A message box at the terminal shows its caption, text and buttons and takes a button by name
// or its first letters; Enter is the default button, Ctrl-C Cancel (OK in a box of OK alone,
// nothing in a box without Cancel).
TEST_F(DialogFace, MessageBoxesAskTheirButtons) {
  KvHostOutputCapture out;
  type({"maybe", "N"});
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Drawing", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(out.text(), "\n[Drawing]\nSave?\nAnswer [Yes/No/Cancel] <Yes>: \nAnswer one of Yes/No/Cancel.\nAnswer [Yes/No/Cancel] <Yes>: ");
  type({""});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  type({"^C", "yes"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDYES);  // no Cancel: asked again
  EXPECT_EQ(g_next, 2u);
  type({"^C"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL);
  type({"^C"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), IDOK);
  type({"r"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_ABORTRETRYIGNORE), IDRETRY);
  type({});  // the input ended
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNOCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // A queued answer goes first; without a terminal the default button answers, as before.
  kvwinQueueMessageBoxAnswer(IDNO);
  type({"y"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDNO);
  EXPECT_EQ(g_next, 0u);
  kvedDialogSetTerminal(nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(kvwinMessageBoxes().size(), 9u);
}

// Where no one can answer a message box (no terminal read, no answer queued) it answers its
// default button and its caption and text go to the command line, the alert's too: a refusal is
// not lost on a piped or scripted run. A queued answer answers: nothing is written.
TEST_F(DialogFace, BoxesNobodyCanAnswerSayTheirTextOnTheCommandLine) {
  kvedDialogSetTerminal(nullptr);
  KvHostOutputCapture out;
  EXPECT_EQ(MessageBoxA(nullptr, "The part description is refused: a thread of 2000 grooves (at most 500).", "mv_korv",
                        MB_OK),
            IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Drawing", MB_YESNO | MB_DEFBUTTON2), IDNO);
  kvwinQueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Answered.", "Drawing", MB_YESNO), IDYES);
  EXPECT_EQ(kvedAlert("Folder missing."), RTNORM);
  EXPECT_EQ(out.text(),
            "\n[mv_korv]\nThe part description is refused: a thread of 2000 grooves (at most 500).\n"
            "\n[Drawing]\nSave?\n"
            "\nFolder missing.\n");
  EXPECT_EQ(kvwinMessageBoxes().size(), 3u);  // the alert is the host's own box
}

int g_helps = 0;
LRESULT countHelp(int code, WPARAM wParam, LPARAM lParam) {
  ++g_helps;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(DialogFace, HelpAndTheAlert) {
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, countHelp, nullptr, GetCurrentThreadId());
  g_helps = 0;
  type({"help", "ok"});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK | MB_HELP), IDOK);
  EXPECT_EQ(g_helps, 1);
  type({"help", ""});
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), IDOK);  // no Help button: "help" is no answer
  EXPECT_EQ(g_helps, 1);
  UnhookWindowsHookEx(hook);
  // The alert shows its text and waits for the OK.
  KvHostOutputCapture out;
  type({""});
  EXPECT_EQ(kvedAlert("Folder missing."), RTNORM);
  EXPECT_EQ(g_next, 1u);
  EXPECT_EQ(out.text(), "\nFolder missing.\nAnswer [OK] <OK>: ");
  EXPECT_EQ(kvedDialogLog().back().kind, "ALERT");
}

// The host's own dialogs (the colour dialog here) take typed steps; Ctrl-C cancels whatever was
// picked. Without a terminal or answers they are cancelled and say so.
TEST_F(DialogFace, TheHostsOwnDialogsAtTheTerminal) {
  std::string printed;
  KvHostOutputCapture out;
  type({"colour=300", "colour=3", ""});
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_colordlg 1)", &printed));
  EXPECT_EQ(printed, "3");
  EXPECT_NE(out.text().find("\n\nDialog Select Color\n  colour   number  Colour (1 to 255)  \"1\"\n"
                            "  bylayer  button  By layer           (disabled)\n"),
            std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find("Refused: colour: 300."), std::string::npos);
  type({"colour=3", "^C"});
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_colordlg 1)", &printed));
  EXPECT_EQ(printed, "nil");
  kvedDialogSetTerminal(nullptr);
  out.clear();
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_colordlg 1)", &printed));
  EXPECT_EQ(printed, "nil");
  EXPECT_EQ(out.text(), "\nDialog Select Color cancelled: no answers.\n");
  // Queued steps that run out keep the colour picked, as before.
  kvedDialogAnswersQueue({{"colour", "5", true}});
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_colordlg 1)", &printed));
  EXPECT_EQ(printed, "5");
}

}  // namespace
