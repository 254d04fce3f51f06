// The dialog layer: files generated into the user's language and loaded once, the dispatcher and
// the close discipline, remembered positions; the easy dialog and the fixed boxes.
#include "korvm/input/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/input/message_boxes.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace fs = std::filesystem;

namespace {

const char* const kTable[] = {
    "[Paths]= dwg=0 del=0",
    "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  DclPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "  SlbPath [MvlCfgPath]= \"\" dwg=0 del=0",
    "[]",
    "[System]= dwg=0 del=0",
    "  Language [MvlCfgString]= \"ENU\" dwg=0 del=0",
    "[]",
    "[]",
    nullptr,
};

std::vector<std::string> g_calls;

void onName(kds_callback_packet* p) { g_calls.push_back(std::string("name ") + p->value); }
void onAccept(kds_callback_packet* p) {
  *static_cast<int*>(mvl_dclgetdata(p->dialog)) += 1;
  mvl_dcldone(p->dialog, 1);
}
void onCancel(kds_callback_packet* p) { mvldial_cancel(p); }
void onTerm(kds_callback_packet*) { mvl_dclterm(1); }
void onDefault(kds_callback_packet* p) { g_calls.push_back(std::string("default ") + p->tile); }

class DclLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    dir = fs::temp_directory_path() / ("korv_dcl_layer_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    fs::create_directories(dir / "dcl");
    fs::create_directories(dir / "tmp");
    mvl_cfg_set_dir((dir / "cfg").c_str());
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kTable), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@temppath", (dir / "tmp").c_str()), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@dclpath", (dir / "dcl").c_str()), 1);
    // The product's shared definitions, and a dialog of the test's own that includes them.
    fs::path product = fs::path(KORV_SOURCE_DIR) / "korvm/res/dcl";
    for (const char* f : {"mavren.dd", "mavren.dat"}) fs::copy_file(product / f, dir / "dcl" / f);
    std::ofstream(dir / "dcl" / "tdlg.dd") << "@include \"mavren.dcl\"\n"
                                              "tdlg : dialog { label = DCL-0001~;\n"
                                              "  : edit_box { key = \"name\"; }\n"
                                              "  : text { label = DCL-0002~; }\n"
                                              "  mvl_ok_cancel_help;\n}\n";
    std::ofstream(dir / "dcl" / "tdlg.dat") << "/lg DEU ENU\n/cp ansi_1252 ansi_1252\n"
                                               "DCL-0001 \"Probe\" \"Sample\"\nDCL-0002 \"Hallo\" \"Hello\"\n";
    kvedDialogLogClear();
    kvedDialogAnswersClear();
    kvwinResetDialogs();
    g_calls.clear();
  }
  void TearDown() override {
    mvl_dcl_unloadall();
    mvl_cfgapp_term("mvl");
    mvl_cfg_set_dir(nullptr);
    fs::remove_all(dir);
    kvDocManagerPtr()->closeAll();
  }
  // Runs tdlg with these steps and the actions bound; its close status.
  int run(std::vector<KvDialogStep> steps, kds_callback cancel, kds_callback accept = onAccept, int* result = nullptr) {
    int id = 0;
    EXPECT_EQ(mvl_dclload("mvl", "tdlg", &id), 1);
    kvedDialogAnswersQueue(std::move(steps));
    kds_hdlg d = nullptr;
    EXPECT_EQ(mvl_dclnew("tdlg", id, onDefault, &d), RTNORM);
    EXPECT_EQ(mvl_dclaction(d, "name", onName), RTNORM);
    EXPECT_EQ(mvl_dclaction(d, "accept", accept), RTNORM);
    if (cancel) {
      EXPECT_EQ(mvl_dclaction(d, "cancel", cancel), RTNORM);
    }
    static int accepted = 0;
    EXPECT_EQ(mvl_dclsetdata(d, result ? result : &accepted), 1);
    int status = -99;
    EXPECT_EQ(mvl_dclstart(d, &status), RTNORM);
    return status;
  }
  std::string symbol(const char* name) {
    KvRbChain rb;
    kvedGetSym(name, rb.out());
    return !rb ? "?" : rb->restype == RTSHORT ? std::to_string(rb->resval.i16) : rb->restype == RTT ? "T" : rb->restype == RTNIL ? "nil" : "?";
  }
  fs::path dir;
};

KvDialogStep value(const char* key, const char* v) { return {key, v, true}; }
KvDialogStep pick(const char* key) { return {key, "", false}; }

// A dialog file the layer cannot have (no original to generate it from, no file of that name)
// takes the answers queued for its dialog with it: the next dialog gets its own.
TEST_F(DclLayer, AFileThatCannotBeLoadedDropsItsDialogsAnswers) {
  int id = 0;
  kvedDialogAnswersQueue({pick("accept")});
  EXPECT_EQ(mvl_dclload("mvl", "nothere", &id), 0);
  kvedDialogAnswersQueue({pick("accept")});
  EXPECT_EQ(mvl_dclload(nullptr, (dir / "nothere").c_str(), &id), 0);
  EXPECT_EQ(kvedDialogAnswersQueued(), 0u);
  ASSERT_EQ(kvedDialogLog().size(), 2u);
  EXPECT_EQ(kvedDialogLog().front().text, "nothere");
  EXPECT_EQ(kvedDialogLog().front().steps,
            (std::vector<std::string>{"not shown: the dialog file could not be made", "dropped 1 step"}));
  EXPECT_EQ(kvedDialogLog().back().steps, (std::vector<std::string>{"not shown: no such dialog file", "dropped 1 step"}));
  EXPECT_EQ(run({value("name", "x"), pick("cancel")}, onCancel), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name x"}));
  // The easy dialog's generated file cannot be written when every name of its pattern is taken.
  for (int n = 0; n <= 9999; ++n) {
    const std::string digits = std::to_string(n);
    std::ofstream(dir / "tmp" / ("mvlt" + std::string(4 - digits.size(), '0') + digits + ".dcl")) << "";
  }
  kvedDialogAnswersQueue({pick("button2")});
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "Go?", 3, 1, "Save", "Skip", "Stop"), -1);
  EXPECT_EQ(kvedDialogAnswersQueued(), 0u);
  EXPECT_EQ(kvedDialogLog().back().text, "mvl_easydialog");
  EXPECT_EQ(kvedDialogLog().back().steps.front(), "not shown: the dialog file could not be written");
}

TEST_F(DclLayer, FilesAreGeneratedInTheLanguageAndLoadedOnce) {
  int id = 0, again = 0;
  ASSERT_EQ(mvl_dclload("mvl", "tdlg.dcl", &id), 1);
  EXPECT_TRUE(fs::exists(dir / "dcl" / "tdlg.dcl"));
  EXPECT_TRUE(fs::exists(dir / "dcl" / "mavren.dcl"));
  EXPECT_EQ(mvl_dclload("mvl", "tdlg", &again), 1);
  EXPECT_EQ(again, id);
  // "!" reloads: a new file of the host.
  EXPECT_EQ(mvl_dclload("mvl", "!tdlg", &again), 1);
  EXPECT_NE(again, id);
  // The framework's reload bit reloads every file while no dialog is active.
  id = again;
  unsigned int info = mvl_get_prog_info();
  mvl_set_prog_info(info | 0x20);
  EXPECT_EQ(mvl_dclload("mvl", "tdlg", &again), 1);
  mvl_set_prog_info(info);
  EXPECT_NE(again, id);
  // Without a module the name is taken as given; a missing file fails, and so does an original
  // without its table.
  EXPECT_EQ(mvl_dclload(nullptr, "no_such_dialog", &id), 0);
  EXPECT_EQ(id, -1);
  std::ofstream(dir / "dcl" / "lonely.dd") << "lonely : dialog { }\n";
  EXPECT_EQ(mvl_dclload("mvl", "lonely", &id), 0);
  // The dialog shows the user's language.
  EXPECT_EQ(run({pick("accept")}, onCancel), 1);
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.title, "Sample");
  EXPECT_EQ(r.labels, (std::vector<std::string>{"Hello"}));
}

TEST_F(DclLayer, ActionsDispatchAndPositionsAreRememberedOnlyForAStatus) {
  int accepted = 0;
  // Cancelled: no position remembered, the next one opens centred.
  EXPECT_EQ(run({value("name", "a"), pick("cancel")}, onCancel), 0);
  EXPECT_EQ(run({pick("accept")}, onCancel, onAccept, &accepted), 1);
  EXPECT_EQ(kvedDialogLog().back().x, -1);
  EXPECT_EQ(accepted, 1);
  // Closed with 1: the next one opens where it closed.
  EXPECT_EQ(run({pick("help"), pick("accept")}, onCancel), 1);
  EXPECT_EQ(kvedDialogLog().back().x, 512);
  EXPECT_EQ(kvedDialogLog().back().y, 384);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"name a"}));
  // The help tile is switched off on this platform: its pick is refused.
  EXPECT_EQ(kvedDialogLog().back().steps.front(), "refused help: disabled");
  EXPECT_EQ(symbol("mvldclwinclose"), "0");
  // A 32-character key and a dialog the layer does not know are refused.
  int id = 0;
  ASSERT_EQ(mvl_dclload("mvl", "tdlg", &id), 1);
  kds_hdlg d = nullptr;
  ASSERT_EQ(mvl_dclnew("tdlg", id, nullptr, &d), RTNORM);
  EXPECT_EQ(mvl_dclaction(d, std::string(32, 'k').c_str(), onName), 3);
  EXPECT_EQ(mvl_dclaction(reinterpret_cast<kds_hdlg>(&id), "name", onName), 3);
  EXPECT_EQ(mvl_dclgetdata(reinterpret_cast<kds_hdlg>(&id)), nullptr);
  kvedDialogAnswersQueue({pick("name")});  // the default action gets tiles without their own
  ASSERT_EQ(mvl_dclaction(d, "cancel", onCancel), RTNORM);
  int status = 5;
  EXPECT_EQ(mvl_dclstart(d, &status), RTNORM);
  EXPECT_EQ(status, 0);
}

TEST_F(DclLayer, ClosingOtherwiseThanThroughTheLayer) {
  // No cancel action: Escape closes it behind the layer's back, and the BUG box follows.
  EXPECT_EQ(run({}, nullptr), 0);
  ASSERT_GE(kvedDialogLog().size(), 2u);
  const KvDialogRecord& bug = kvedDialogLog().back();
  EXPECT_EQ(bug.text, "mvl_easydialog");
  EXPECT_EQ(bug.title, "DEBUG ERROR");
  ASSERT_FALSE(bug.labels.empty());
  EXPECT_EQ(bug.labels.front().rfind("BUG: The dialog was not closed with mvl_dcldone()!", 0), 0u);
  EXPECT_EQ(bug.views.front().images, (std::vector<std::string>{"slide icon 0 0 48 48 /mavren/mvl/slb/mvlezdcl(bomb)"}));
  // Terminated from outside with the flag: status -2 and the dialogs abandoned.
  EXPECT_EQ(run({pick("accept")}, onCancel, onTerm), -2);
  EXPECT_EQ(symbol("mvldclaus"), "T");
  EXPECT_EQ(symbol("mvldclwinclose"), "2");
}

TEST_F(DclLayer, EasyDialogNativeOrGenerated) {
  // Yes and No in this order: the system's box, its default button without an answer.
  EXPECT_EQ(mvl_dcleasydialog("T", "question", "Go %s?", 2, 2, "Yes", "No", "on"), 2);
  kvwinQueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "Go?", 2, 0, "Yes", "No"), 1);
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "Sure?", 1, 0, "ok"), 1);
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[T] Go on?\n[T] Go?\n[T] Sure?\n");
  // No and Yes: the generated dialog, answering the button picked.
  kvedDialogAnswersQueue({pick("button2")});
  EXPECT_EQ(mvl_dcleasydialog("#103", nullptr, "Line \"one\"\nLine \\two", 2, 0x21, "No", "Yes"), 2);
  const KvDialogRecord& r = kvedDialogLog().back();
  EXPECT_EQ(r.title, "Question");
  EXPECT_EQ(r.labels, (std::vector<std::string>{"Line \"one\"", "Line \\two"}));
  EXPECT_EQ(r.views.front().focus, "button1");
  // Escape picks the cancel button.
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "x", 3, 0x31, "Save", "Skip", "Cancel"), 3);
  struct Case {
    std::vector<std::string> texts;
    const char* mnemonics;
  } cases[] = {
      {{"Save", "Skip", "Cancel"}, "SkC"},
      {{"  Open", "Other", "Oh"}, "Oth"},
      {{"ab", "ab", "ab"}, "baa"},  // the later ones run out: the first moves on, then stops
      {{"", "Go"}, "(G"},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl_dcl_mnemonics(c.texts), c.mnemonics) << c.mnemonics;
}

// A dialog of plain edit tiles, loaded by its path.
const char* const kTilesDcl =
    "tiles : dialog {\n"
    "  : edit_box { key = \"r\"; } : edit_box { key = \"p_x\"; } : edit_box { key = \"p_y\"; }\n"
    "  : edit_box { key = \"q_x\"; } : edit_box { key = \"q_y\"; } : edit_box { key = \"q_z\"; }\n"
    "  : edit_box { key = \"s\"; } : edit_box { key = \"t\"; } : edit_box { key = \"d\"; }\n"
    "  : button { key = \"accept\"; is_default = true; } : button { key = \"cancel\"; is_cancel = true; }\n"
    "}\n";

resbuf* g_list = nullptr;
void onAcceptRead(kds_callback_packet* p) {
  EXPECT_EQ(mvl_dclget(p->dialog, g_list), 1);
  mvl_dcldone(p->dialog, 1);
}

TEST_F(DclLayer, TileListsMoveValuesByType) {
  std::ofstream(dir / "tiles.dcl") << kTilesDcl;
  int id = 0;
  ASSERT_EQ(mvl_dclload(nullptr, (dir / "tiles").c_str(), &id), 1);
  const double p2[3] = {1, 2, 9}, p3[3] = {5, 6, 7};
  KvRbChain list(kvutBuildList(RTSTR, "R", RTREAL, 1.5, RTSTR, "p", RTPOINT, p2, RTSTR, "q", RT3DPOINT, p3, RTSTR, "s",
                               RTSHORT, 7, RTSTR, "t", RTSTR, "abc", RTSTR, "d", RTNIL, RTSTR, "odd", RTLONG, 5, 0));
  g_list = list.get();
  kds_hdlg d = nullptr;
  ASSERT_EQ(mvl_dclnew("tiles", id, nullptr, &d), RTNORM);
  ASSERT_EQ(mvl_dclaction(d, "accept", onAcceptRead), RTNORM);
  EXPECT_EQ(mvl_dclset(d, list.get()), 1);
  kvedDialogAnswersQueue({value("r", "2.25"), value("p_x", "4"), value("q_z", "x"), value("s", "x"), value("t", "new"),
                          pick("accept")});
  int status = 0;
  ASSERT_EQ(mvl_dclstart(d, &status), RTNORM);
  EXPECT_EQ(status, 1);
  // What was set: reals and shorts printed, points over three tiles, nil disables.
  const KvDialogView& first = kvedDialogLog().back().views.front();
  std::vector<std::pair<std::string, std::string>> shown(first.tiles.begin(), first.tiles.begin() + 9);
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"r", "1.5"}, {"p_x", "1"}, {"p_y", "2"}, {"q_x", "5"}, {"q_y", "6"}, {"q_z", "7"}, {"s", "7"},
                       {"t", "abc"}, {"d", ""}}));
  EXPECT_EQ(first.disabled, (std::vector<std::string>{"d"}));
  // What was read: a 2D point's dialog has no z tile, an unreadable value becomes nil.
  struct Expect {
    const char* key;
    int type;
    std::string value;
  } expected[] = {{"R", RTREAL, "2.25"}, {"p", RTPOINT, "4 2 9"}, {"q", RTNIL, ""},   {"s", RTNIL, ""},
                  {"t", RTSTR, "new"},   {"d", RTNIL, ""},        {"odd", RTLONG, "5"}};
  for (const Expect& e : expected) {
    const resbuf* v = mvl_dclassoc(list.get(), e.key);
    ASSERT_NE(v, nullptr) << e.key;
    EXPECT_EQ(v->restype, e.type) << e.key;
    std::string got = v->restype == RTREAL    ? std::to_string(v->resval.real).substr(0, 4)
                      : v->restype == RTPOINT ? std::to_string(static_cast<int>(v->resval.point[0])) + " " +
                                                    std::to_string(static_cast<int>(v->resval.point[1])) + " " +
                                                    std::to_string(static_cast<int>(v->resval.point[2]))
                      : v->restype == RTSTR   ? v->resval.str
                      : v->restype == RTLONG  ? std::to_string(v->resval.i32)
                                              : "";
    EXPECT_EQ(got, e.value) << e.key;
  }
  EXPECT_EQ(mvl_dclassoc(list.get(), "T"), mvl_dclassoc(list.get(), "t"));
  EXPECT_EQ(mvl_dclassoc(list.get(), "none"), nullptr);
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[mvl_dclset] Bad resbuf type received\n[mvl_dclget] Bad resbuf type received\n");
  // Malformed lists: a key without its value, a value where a key belongs.
  KvRbChain lone(kvutBuildList(RTSTR, "r", 0)), unkeyed(kvutBuildList(RTSHORT, 1, RTSTR, "r", 0));
  EXPECT_EQ(mvl_dclset(d, lone.get()), 0);
  EXPECT_EQ(mvl_dclget(d, unkeyed.get()), 0);
}

int g_refusals = 0;
std::vector<std::string> g_tiles;
int refuseOnce(MvlDclShort*, kds_hdlg) { return g_refusals++ == 0 ? 0 : 1; }
int recordTile(const char* key, MvlDclShort*, kds_callback_packet*) {
  g_tiles.push_back(key ? key : "(init)");
  return key && std::string(key) == "stop" ? 0 : 1;
}

TEST_F(DclLayer, ShortDialogChecksAcceptAndReadsBack) {
  KvRbChain values(kvutBuildList(RTSTR, "name", RTSTR, "old", 0));
  MvlDclShort record;
  record.file = "tdlg";
  record.dialog = "tdlg";
  record.values = values.get();
  record.accept = refuseOnce;
  record.tile = recordTile;
  record.init = recordTile;
  g_refusals = 0;
  g_tiles.clear();
  kvedDialogAnswersQueue({value("name", "new"), pick("accept"), pick("accept")});
  EXPECT_EQ(mvl_dclshort(&record), 1);
  EXPECT_EQ(std::string(mvl_dclassoc(values.get(), "name")->resval.str), "new");
  EXPECT_EQ(g_tiles, (std::vector<std::string>{"(init)", "name", "accept", "accept"}));
  EXPECT_EQ(kvedDialogLog().back().views.front().tiles.front(), (std::pair<std::string, std::string>{"name", "old"}));
  // Cancelled: the values stay as they were.
  kvedDialogAnswersQueue({value("name", "other"), pick("cancel")});
  EXPECT_EQ(mvl_dclshort(&record), 0);
  EXPECT_EQ(std::string(mvl_dclassoc(values.get(), "name")->resval.str), "new");
  // A file that cannot be had, or a malformed list: 0, and no dialog shown.
  size_t shown = kvedDialogLog().size();
  MvlDclShort missing = record;
  missing.file = "nosuch";
  EXPECT_EQ(mvl_dclshort(&missing), 0);
  KvRbChain bad(kvutBuildList(RTSTR, "name", 0));
  MvlDclShort malformed = record;
  malformed.values = bad.get();
  EXPECT_EQ(mvl_dclshort(&malformed), 0);
  EXPECT_EQ(kvedDialogLog().size(), shown);
}

TEST_F(DclLayer, PositionsByFileNameOrId) {
  int id = -1, x = 10, y = 20;
  EXPECT_EQ(mvl_dclpos2("tdlg", &id, "tdlg", &x, &y, 0), 0);  // not loaded
  int loaded = 0;
  ASSERT_EQ(mvl_dclload("mvl", "tdlg", &loaded), 1);
  EXPECT_EQ(mvl_dclpos2("tdlg.dcl", &id, "tdlg", &x, &y, 1), 0);  // nothing remembered yet
  EXPECT_EQ(id, loaded);
  EXPECT_EQ(mvl_dclpos2("TDLG", &id, "tdlg", &x, &y, 0), 1);
  int gx = 0, gy = 0, byId = loaded;
  EXPECT_EQ(mvl_dclpos(&byId, "tdlg", &gx, &gy, 1), 1);
  EXPECT_EQ(std::make_pair(gx, gy), std::make_pair(10, 20));
  int none = -1;
  EXPECT_EQ(mvl_dclpos(&byId, "tdlg", &none, &gy, 0), 0);  // -1 stores nothing
  EXPECT_EQ(std::string(mvl_dclfilemodule("!tdlg.dcl")), "mvl");
  EXPECT_EQ(mvl_dclfilemodule("other"), nullptr);
  // The next dialog opens there.
  EXPECT_EQ(run({pick("cancel")}, onCancel), 0);
  EXPECT_EQ(kvedDialogLog().back().x, 10);
  EXPECT_EQ(kvedDialogLog().back().y, 20);
}

TEST_F(DclLayer, CommaListItemOfAListTile) {
  std::ofstream(dir / "tiles.dcl") << kTilesDcl;
  int id = 0;
  ASSERT_EQ(mvl_dclload(nullptr, (dir / "tiles").c_str(), &id), 1);
  kds_hdlg d = nullptr;
  ASSERT_EQ(kds_new_dialog("tiles", id, nullptr, &d), RTNORM);
  struct Case {
    const char* index;
    int size, result;
    const char* item;
  } cases[] = {{"0", 16, 1, "alpha"}, {"2", 16, 1, "gamma"}, {"1", 3, 1, "be"}, {"3", 16, 0, ""}, {"x", 16, 0, ""}, {"-1", 16, 0, ""}};
  for (const Case& c : cases) {
    kds_set_tile(d, "s", c.index);
    char out[16] = "?";
    EXPECT_EQ(mvl_dclget_commalist_item(d, "s", "alpha,beta,gamma", out, c.size), c.result) << c.index;
    EXPECT_STREQ(out, c.item) << c.index;
  }
  int status = 0;
  kds_start_dialog(d, &status);
}

TEST_F(DclLayer, NativeBoxHelpAndTheGeneratedFile) {
  // The Help button opens the topic of the help file and the box goes on to its answer.
  kvwinQueueMessageBoxAnswer(kvwinHelpAnswer);
  kvwinQueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(mvl_dcleasydialog("T", "info", "Go?", 3, 1, "OK", "Cancel", "?kn:overview"), 0);
  ASSERT_FALSE(kvedDialogLog().empty());
  const KvDialogRecord& help = kvedDialogLog().back();
  EXPECT_EQ(help.kind, "HELP");
  EXPECT_EQ(help.tiles.front(), (std::pair<std::string, std::string>{"topic", "overview"}));
  // The hook went with the box: a later Help answer opens nothing.
  size_t records = kvedDialogLog().size();
  kvwinQueueMessageBoxAnswer(kvwinHelpAnswer);
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "Go?", 1, 1, "OK"), 1);
  EXPECT_EQ(kvedDialogLog().size(), records);
  // The generated dialog's file has a name of its own and is gone after loading; a file of the
  // old fixed name is left alone.
  std::ofstream(dir / "tmp" / "mvltemp.dcl") << "keep";
  kvedDialogAnswersQueue({pick("button1")});
  EXPECT_EQ(mvl_dcleasydialog("T", nullptr, "x", 2, 1, "Save", "Skip"), 1);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "tmp")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"mvltemp.dcl"}));
  std::ifstream kept(dir / "tmp" / "mvltemp.dcl");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep");
}

TEST_F(DclLayer, FixedBoxes) {
  mvl_dclerror(nullptr, "bad %d", 1);
  mvl_dclinfo("I", "fine");
  EXPECT_EQ(mvl_dclyesno(nullptr, 0, "really?"), 0);  // Enter answers No
  EXPECT_EQ(mvl_dclyesno(nullptr, 1, "really?"), 1);
  kvwinQueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(mvl_dclyesno("Q", 1, "really?"), 0);
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[Error] bad 1\n[I] fine\n[Question] really?\n[Question] really?\n[Q] really?\n");
}

}  // namespace
