// The configuration reactor: after the host's undo commands no configuration reference is left
// to save, and a drawing whose start-up type asks for it hands its old configuration tree to the
// other reactors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvm/app/event_dispatcher.h"
#include "korvm/app/startup_document.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

// The first "[]" closes Units and the second closes the root; the null pointer ends the table. The
// tests look the keys up in lower case.
const char* const kTable[] = {
    "[Units]= dwg=1",
    "  Scale [MvlCfgReal]= 1.0",
    "  Name [MvlCfgString]= \"A\"",
    "[]",
    "[]",
    nullptr,
};

// A drawing store whose drawing kept an older configuration of "mvl" in its own place, or none.
class OldDrawingStore : public MvlCfgDwgStore {
 public:
  // No current configuration is ever found and saves are dropped, so loadOld is the store's one
  // source of text.
  bool load(const char*, std::string&) override { return false; }
  bool save(const char*, const std::string&) override { return true; }
  // Leaves the text untouched when the application has no entry.
  bool loadOld(const char* app, std::string& text) override {
    auto it = old.find(app);
    if (it == old.end()) return false;
    text = it->second;
    return true;
  }
  std::map<std::string, std::string> old;
};

// Hears the read-old-drawing event: the application and the tree's first key, or "no tree".
class ReadOldListener : public MvDispReactor {
 public:
  const char* className() const override { return "ReadOldListener"; }
  // Three outcomes: a null tree adds " no tree", a tree with the key adds its value, and a tree
  // without it leaves the bare application name. The value is read as int16_t because the test's
  // text declares it MvlCfgShort.
  void sendReadDwg14(const char* app, MvlCfgObject* tree) override {
    std::string what = app ? app : "(null)";
    if (!tree) what += " no tree";
    else if (const int16_t* on = static_cast<const int16_t*>(mvl_cfgget(tree, "tools@on"))) what += " on=" + std::to_string(*on);
    heard.push_back(what);
  }
  std::vector<std::string> heard;
};

class ConfigReactor : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so the array must be writable. The directory is
    // set before the base set-up, so that the components start with it.
    char tmpl[] = "/tmp/korv_cfgreactor_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mvl_cfg_set_dir(tmpl);
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    // The store belongs to the test's body, which has ended by now, so the pointer is dropped
    // before the components are torn down.
    mvl_cfg_set_dwgstore(nullptr);
    ModuleComponentsTest::TearDown();
    mvl_cfg_set_dir(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

// Bit 0 of every configuration reference: 1 set, 0 clear, -1 mixed or no reference.
int referenceBits() {
  // -2 means nothing seen yet, so an empty list ends as -1. Once mixed, the result stays -1, since
  // no bit equals it.
  int bits = -2;
  for (MvlCfgRef* r = mvl_getcfgref_list(); r; r = r->next) {
    int bit = r->flags & 1;
    bits = bits == -2 || bits == bit ? bit : -1;
  }
  return bits == -2 ? -1 : bits;
}

}  // namespace

TEST_F(ConfigReactor, UndoCommandsLeaveNoReferenceToSave) {
  // The order matters: the table is registered, the application is initialised from it, and then
  // its drawing part is started, before any value is set.
  ASSERT_EQ(mvl_cfgapp_reg("tst", kTable), 1);
  ASSERT_EQ(mvl_cfgapp_init("tst"), 1);
  ASSERT_EQ(mvl_cfgdwg_startup("tst", 1), 1);
  KvEditorReactor* editor = mvl_disp_get()->getEditorReactor();
  ASSERT_NE(editor, nullptr);
  // The match is exact and in upper case, with at most one leading "_": "_U" clears, while "u",
  // "__U" and "UNDOX" do not.
  const struct {
    const char* name;
    bool clears;
  } cases[] = {
      {"U", true},     {"UNDO", true},     {"_UNDO", true}, {"_U", true},
      {"u", false},    {"UNDOX", false},   {"__U", false},  {"REDO", false},
      {"", false},     {"MVLCFG", false},
  };
  double scale = 1.0;
  for (const auto& c : cases) {
    // A new value each turn (2.0, 3.0, ...) makes the set a real change, which marks the
    // references again after a case that cleared them.
    scale += 1.0;
    ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@scale", &scale), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "tst@units@name", c.name), 1);
    ASSERT_EQ(referenceBits(), 1) << c.name;
    // Bit 2 stands in for flags with other owners: the reactor may clear bit 0 only, and the loop
    // after the command checks that 4 is still there.
    for (MvlCfgRef* r = mvl_getcfgref_list(); r; r = r->next) r->flags |= 4;  // not the reactor's
    editor->commandEnded(c.name);
    EXPECT_EQ(referenceBits(), c.clears ? 0 : 1) << c.name;
    for (MvlCfgRef* r = mvl_getcfgref_list(); r; r = r->next) EXPECT_EQ(r->flags & 4, 4) << c.name;
  }
  EXPECT_EQ(mvl_cfgapp_term("tst"), 1);
}

TEST_F(ConfigReactor, OnlyDrawingsFromRelease13Or14HandOnTheirOldTree) {
  OldDrawingStore store;
  store.old["mvl"] = "[Tools]=\n  on [MvlCfgShort]= 7\n[]\n[]\n";
  mvl_cfg_set_dwgstore(&store);
  ReadOldListener listener;
  // The listener is a local, so it is taken out of the dispatcher again at the end of the test.
  ASSERT_TRUE(mvl_disp_get()->addReactorCurrent(&listener, MvDisp::kQSystem, 0.5));
  using Mark = void (KvNvStartupDocument::*)();
  // A missing old text does not stop the event for release 14; it arrives with a null tree.
  const struct {
    const char* what;
    Mark mark;  // null: the drawing as it started
    const char* app;
    bool oldText;
    std::vector<std::string> heard;
  } cases[] = {
      {"as started", nullptr, "mvl", true, {}},
      {"release 12", &KvNvStartupDocument::setOpen12, "mvl", true, {}},
      {"release 15", &KvNvStartupDocument::setOpen15, "mvl", true, {}},
      {"release 13", &KvNvStartupDocument::setOpen13, "mvl", true, {"mvl on=7"}},
      {"release 14", &KvNvStartupDocument::setOpen14, "mvl", true, {"mvl on=7"}},
      {"another application", &KvNvStartupDocument::setOpen13, "mvx", true, {}},
      {"release 14 without old tree", &KvNvStartupDocument::setOpen14, "mvl", false, {"mvl no tree"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own drawing, so the mark set for one case does not carry into the next.
    ASSERT_TRUE(kvDocManagerPtr()->newDocument());
    KvNvStartupDocument* startup = getStartupDocument();
    ASSERT_NE(startup, nullptr);
    if (c.mark) (startup->*c.mark)();
    // The text is not put back, so a case without it has to come last.
    if (!c.oldText) store.old.clear();
    // Cleared after the drawing is made, so that only what the explicit start-up event below
    // causes is compared.
    listener.heard.clear();
    mvl_disp_get()->sendDwgStartup(c.app);
    EXPECT_EQ(listener.heard, c.heard) << c.what;
  }
  mvl_disp_get()->removeReactor(&listener, MvDisp::kQAll);
}
