#include "korvane/ui/kds_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"

namespace {

std::vector<std::string> g_calls;

void record(kds_callback_packet* p) {
  g_calls.push_back(std::string(p->tile) + "/" + p->value + "/" + std::to_string(p->reason) +
                    (p->x >= 0 ? "@" + std::to_string(p->x) + "," + std::to_string(p->y) : ""));
}
void accept(kds_callback_packet* p) {
  record(p);
  kds_done_dialog(p->dialog, 7);
}
void cancelKeepsOpen(kds_callback_packet* p) { record(p); }
// Enter in "name" moves the focus and disables "other".
void nameEntered(kds_callback_packet* p) {
  record(p);
  if (p->reason == KDS_CBR_SELECT) {
    kds_mode_tile(p->dialog, "other", KDS_MODE_DISABLE);
    kds_mode_tile(p->dialog, "accept", KDS_MODE_SETFOCUS);
  }
}

class KdsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("korv-kds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.dcl") << "t : dialog { label = \"T\";\n"
                                    "  : edit_box { key = \"name\"; value = \"abc\"; }\n"
                                    "  : edit_box { key = \"other\"; }\n"
                                    "  : toggle { key = \"flag\"; value = \"0\"; }\n"
                                    "  : image_button { key = \"img\"; width = 12; height = 2.5; }\n"
                                    "  : button { key = \"off\"; is_enabled = false; }\n"
                                    "  ok_cancel;\n}\n";
    ASSERT_EQ(kds_load_dialog((dir / "t").c_str(), &id), RTNORM);
    kvedDialogLogClear();
    kvedDialogAnswersClear();
    g_calls.clear();
  }
  void TearDown() override {
    kds_unload_dialog(id);
    std::filesystem::remove_all(dir);
  }
  // Runs the dialog with the steps (none queued when null) and the cancel action given.
  int run(const std::vector<KvDialogStep>* steps, kds_callback cancel, kds_callback onAccept = accept) {
    if (steps) kvedDialogAnswersQueue(*steps);
    kds_hdlg d = nullptr;
    EXPECT_EQ(kds_new_dialog("t", id, record, &d), RTNORM);
    kds_action_tile(d, "name", nameEntered);
    kds_action_tile(d, "accept", onAccept);
    if (cancel) kds_action_tile(d, "cancel", cancel);
    int status = -9;
    EXPECT_EQ(kds_start_dialog(d, &status), RTNORM);
    return status;
  }
  std::filesystem::path dir;
  int id = -1;
};

KvDialogStep value(const char* key, const char* v) { return {key, v, true}; }
KvDialogStep pick(const char* key) { return {key, "", false}; }
KvDialogStep enter(const char* key) { return {key, "", false, true}; }
KvDialogStep at(const char* key, int x, int y) { return {key, "", false, false, true, x, y}; }

TEST_F(KdsDialogs, StepsRunTheActionsWithTheirReasons) {
  std::vector<KvDialogStep> steps = {value("name", "xyz"), pick("flag"), at("img", 3, 4), pick("off"), pick("nope"),
                                     enter("name"), pick("other"), pick("accept"), pick("flag")};
  EXPECT_EQ(run(&steps, nullptr), 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name/xyz/2", "flag/1/1", "img//1@3,4", "name/xyz/1", "accept//1"}));
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.kind, "DCL");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"name=xyz", "pick flag", "pick img 3,4", "refused off: disabled",
                                               "refused nope: no such tile", "enter name", "refused other: disabled", "pick accept"}));
  ASSERT_EQ(r.views.size(), 9u);  // the start and each step taken
  EXPECT_EQ(r.views.front().tiles.front(), (std::pair<std::string, std::string>("name", "abc")));
  EXPECT_EQ(r.views.back().focus, "accept");
  EXPECT_EQ(r.views.back().disabled, (std::vector<std::string>{"other", "off"}));
}

TEST_F(KdsDialogs, RunningOutOfStepsCancelsAsEscape) {
  // Nothing queued: the cancel tile without action closes with 0.
  EXPECT_EQ(run(nullptr, nullptr), 0);
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"escape"}));
  // A cancel action that leaves the dialog open: it still closes, with 0.
  std::vector<KvDialogStep> steps = {value("other", "q")};
  EXPECT_EQ(run(&steps, cancelKeepsOpen), 0);
  EXPECT_EQ(g_calls.back(), "cancel//1");
  EXPECT_EQ(kvedDialogLog().back().tiles.at(1), (std::pair<std::string, std::string>("other", "q")));
}

TEST_F(KdsDialogs, TilesImagesAndStaleHandles) {
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_positioned_dialog("t", id, nullptr, 40, 50, &d), RTNORM);
  char buf[4];
  EXPECT_EQ(kds_set_tile(d, "name", "longer"), RTNORM);
  EXPECT_EQ(kds_get_tile(d, "name", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "lon");
  EXPECT_EQ(kds_get_tile(d, "missing", buf, sizeof buf), RTERROR);
  EXPECT_EQ(kds_get_attr_string(d, "accept", "label", buf, sizeof buf), RTNORM);
  EXPECT_STREQ(buf, "OK");
  short w = 0, h = 0;
  EXPECT_EQ(kds_dimensions_tile(d, "img", &w, &h), RTNORM);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(kds_start_image(d, "img"), RTNORM);
  kds_fill_image(0, 0, w, h, 250);
  kds_vector_image(0, 0, 5, 5, 1);
  kds_slide_image(0, 0, w, h, "lib(s)");
  kds_end_image();
  EXPECT_EQ(kds_fill_image(0, 0, 1, 1, 1), RTERROR);  // no image being drawn
  EXPECT_EQ(kds_unload_dialog(id), RTERROR);  // still open
  int x = 0, y = 0;
  EXPECT_EQ(kds_done_positioned_dialog(d, 3, &x, &y), RTNORM);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  int status = 0;
  EXPECT_EQ(kds_start_dialog(d, &status), RTNORM);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(kvedDialogLog().back().views.back().images,
            (std::vector<std::string>{"fill img 0 0 96 40 250", "vector img 0 0 5 5 1", "slide img 0 0 96 40 lib(s)"}));
  EXPECT_EQ(kds_set_tile(d, "name", "x"), RTERROR);  // the dialog is gone
  EXPECT_EQ(kds_start_dialog(d, &status), RTERROR);
  int bad = 0;
  EXPECT_EQ(kds_load_dialog((dir / "missing").c_str(), &bad), RTERROR);
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(kds_new_dialog("ok_cancel", id, nullptr, &d), RTERROR);  // not a dialog
}

}  // namespace

#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"

namespace {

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
  ASSERT_TRUE(KvLispEnv::current()->evaluate(
      "(korv_dialog_answers '(\"name\" ENTER) '(\"img\" (3 4.4)) '(\"off\") '(\"name\" \"v\"))", &out));
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(\"name\" other))", &out));
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(\"img\" (3 \"4\")))", &out));
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("s", id, record, &d), RTNORM);
  int status = -1;
  ASSERT_EQ(kds_start_dialog(d, &status), RTNORM);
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

void startsItself(kds_callback_packet* p) {
  int status = 0;
  g_calls.push_back(kds_start_dialog(p->dialog, &status) == RTERROR ? "refused" : "started");
}

TEST_F(KdsDialogs, AnActionCannotStartItsOwnDialog) {
  std::vector<KvDialogStep> steps = {pick("accept")};
  EXPECT_EQ(run(&steps, nullptr, startsItself), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"refused", "cancel//1"}));  // then Escape
}

}  // namespace
