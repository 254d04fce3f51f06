// Translatable texts: markers and fit lengths, typed placeholders, escaped commas, arguments
// without placeholders, message references, control forms, tabs and line feeds, upper case.
#include "korvm/texts/translatable_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvm/app/config_schema.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_msg.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace fs = std::filesystem;

namespace {

class TranslatableText : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    setStandard(nullptr);
    ModuleComponentsTest::TearDown();
    // The user's configuration file keeps what differs from the schema: the switches go back.
    setSwitch("mvl@tools@trans@onlinetranslation", 1);
    if (MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@tools@trans@AnsiNoUpper")) mvl_cfgdel(key);
    mvl_cfgapp_term("mvl");
  }
  static void setSwitch(const char* key, int16_t value) { ASSERT_EQ(mvl_cfgset(nullptr, key, &value), 1) << key; }
  // The drafting standard the sibling utility module reports.
  static void setStandard(const char* name) {
    Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
    if (!loader->isModuleLoaded("KNVUTIL15")) {
      ASSERT_EQ(loader->loadModule(KORV_KNVUTIL15), 1);
    }
    void* cell = nullptr;
    ASSERT_NE(loader->resolveFunction("KNVUTIL15", "knvutil_test_set_standard", &cell), nullptr);
    reinterpret_cast<void (*)(const char*)>(cell)(name);
  }
};

struct Case {
  const char* text;
  std::vector<MvlFormatArg> args;  // the arguments of a formatted call
  double fit = 0;                  // the object's fit length
  int result = 1;
  const char* display = "";
  const char* source = "";
  double fitAfter = -1;  // -1: as given
  bool withMarker = true;
};

void check(const Case& c) {
  mvltrans::TString t(2, c.fit, c.withMarker, false);
  t.setText(c.text);
  if (!c.args.empty()) t.setArgumentPointer(c.args.data(), c.args.size());
  EXPECT_EQ(t.process(false), c.result) << c.text;
  EXPECT_STREQ(t.displayText(), c.display) << c.text;
  EXPECT_STREQ(t.sourceForm(), c.source) << c.text;
  EXPECT_EQ(t.fitLength(), c.fitAfter < 0 ? c.fit : c.fitAfter) << c.text;
}

TEST_F(TranslatableText, MarkersPlaceholdersAndEscapedCommas) {
  const Case cases[] = {
      // A marker's fit length is taken when the object has none; a different one rebuilds the
      // source form.
      {"MVLTRATX{12},Hallo", {}, 0, 1, "Hallo", "", 12},
      {"MVLTRATX{12},Hallo", {}, 12, 1, "Hallo", ""},
      {"MVLTRATX{12},Hallo", {}, 7, 1, "Hallo", "MVLTRATX{7},Hallo"},
      {"MVLTRATX,{2.5} ,Hallo", {}, 0, 1, "Hallo", "", 2.5},
      {"MVLTRATX  ,Hallo", {}, 0, 1, "Hallo", ""},
      {"MVLTRAPR,Enter %s,size", {}, 0, 1, "Enter size", ""},
      // Typed arguments of a call; one of another type leaves its placeholder as written.
      {"Maß: %d mm", {20}, 0, 1, "Maß: 20 mm", "MVLTRATX,Maß: %d mm,20"},
      {"%d x %g = %f", {3, 2.5, 7.5}, 0, 1, "3 x 2.5 = 7.5", "MVLTRATX,%d x %g = %f,3,2.5,7.5"},
      {"Bolt M%d", {2.5}, 0, 1, "", ""},
      {"%s and %d", {7, MvlFormatArg::ofLong(70000)}, 0, 1, "%s and 70000", "MVLTRATX,%s and %d,70000"},
      {"100%% of %d", {5}, 0, 1, "100%% of 5", "MVLTRATX,100%% of %d,5"},
      {"Bolt M%d", {}, 0, 1, "", ""},  // no argument: nothing to replace
      {"Maß: %d mm", {20}, 0, 1, "Maß: 20 mm", "Maß: %d mm,20", -1, false},
      // Commas of texts and arguments are escaped in the source form.
      {"a, %s", {"b,c"}, 0, 1, "a, b,c", "MVLTRATX,a/, %s,b/,c"},
      {"MVLTRATX,a/, %s,b/,c", {}, 0, 1, "a, b,c", ""},
      {"a, b, c", {}, 0, 1, "", ""},
      // Fields without a placeholder are not shown; fields after an empty one are dropped.
      {"MVLTRATX,%s,x,y", {}, 0, 1, "x", ""},
      {"MVLTRATX,%s %s,x,,y", {}, 0, 1, "x %s", ""},
      // Texts that begin like a marker but do not fit its grammar are plain texts.
      {"MVLTRATX{abc},x %d", {4}, 0, 1, "MVLTRATX{abc},x 4", "MVLTRATX,MVLTRATX{abc}/,x %d,4"},
      {"MVLTRATX{12}x", {}, 0, 1, "", ""},
      {"MVLTRATXHallo", {}, 0, 1, "", ""},
      // Tabs and line feeds leave the display text.
      {"MVLTRATX,\t\n\t", {}, 0, 1, "", ""},
      {"\t%d\n", {1}, 0, 1, "1", "MVLTRATX,\t%d\n,1"},
      {"", {}, 0, 1, "", ""},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(TranslatableText, ArgumentListsAppendWhatNoPlaceholderTakes) {
  KvRbChain list(kvutBuildList(RTSTR, "x", RTSTR, "y", RTSHORT, 5, RTREAL, 2.5, RTLONG, 70000, RTLE, RTNONE));
  mvltrans::TString t(0, 0, true, false);
  t.setText("Weight: ");
  EXPECT_EQ(t.setArgumentList(list.get()), 1);
  EXPECT_EQ(t.process(false), 1);
  EXPECT_STREQ(t.displayText(), "Weight: xy52.570000");
  EXPECT_STREQ(t.sourceForm(), "MVLTRATX,Weight: %s%s%d%f%d,x,y,5,2.5,70000");
  // The source form gives the same text again.
  mvltrans::TString again(0, 0, true, false);
  again.setText("MVLTRATX,Weight: %s%s%d%f%d,x,y,5,2.5,70000");
  EXPECT_EQ(again.process(false), 1);
  EXPECT_STREQ(again.displayText(), "Weight: xy52.570000");

  KvRbChain odd(kvutBuildList(RTSTR, "a", RTT, RTSTR, "b", RTNONE));
  mvltrans::TString u(0, 0, true, false);
  EXPECT_EQ(u.setArgumentList(odd.get()), -1);  // T is left out
  EXPECT_EQ(u.process(false), 1);
  EXPECT_STREQ(u.displayText(), "ab");
}

TEST_F(TranslatableText, MessageReferences) {
  const Case cases[] = {
      {"(mvlmsg mvlbasc 85)", {}, 0, 1, "English", "MVLTRATX,%s,(MVLMSG mvlbasc 85)"},
      {"Language: (MvLmSg \"mvlbasc\"   085 ), %d", {2}, 0, 1, "Language: English, 2",
       "MVLTRATX,Language: %s/, %d,(MVLMSG mvlbasc 085),2"},
      {"(m3vmsg mvlbasc 81)", {}, 0, 1, "German", "MVLTRATX,%s,(M3VMSG mvlbasc 81)"},
      // A fit length right after the reference, with nothing but blanks after it.
      {"(mvlmsg mvlbasc 85){8}  ", {}, 0, 1, "English  ", "MVLTRATX{8},%s  ,(MVLMSG mvlbasc 85)", 8},
      {"(mvlmsg mvlbasc 85){8} x", {}, 0, 1, "English{8} x", "MVLTRATX,%s{8} x,(MVLMSG mvlbasc 85)"},
      // Not references: message 0, no number, a blank after "(", another prefix, a catalogue of
      // the dictionaries (no dictionaries here), a normalised form beyond 256 characters.
      {"(mvlmsg mvlbasc 0)", {}, 0, 1, "", ""},
      {"(mvlmsg mvlbasc)", {}, 0, 1, "", ""},
      {"( mvlmsg mvlbasc 85)", {}, 0, 1, "", ""},
      {"(mxlmsg mvlbasc 85)", {}, 0, 1, "", ""},
      {"(mvlmsg mvltrans 5)", {}, 0, 1, "", ""},
      // An unresolved reference stands in its normalised form; the source form goes.
      {"(mvlmsg mvlbasc 9999) x", {}, 0, -1, "(MVLMSG mvlbasc 9999) x", ""},
      {"(mvlmsg nosuchcatalogue 1)", {}, 0, -1, "(MVLMSG nosuchcatalogue 1)", ""},
      {"(mvlmsg mvlbasc 99999999999999999999)", {}, 0, -1, "(MVLMSG mvlbasc 99999999999999999999)", ""},
  };
  for (const Case& c : cases) check(c);
  // Appended: the sum is a copy in which GCC 12 at -O3 sees an out-of-bounds offset (a false warning).
  const std::string longName = std::string("(mvlmsg ").append(300, 'n').append(" 1)");
  check({longName.c_str(), {}, 0, 1, "", ""});

  mvltrans::TString t(2, 0, true, false);
  t.setText("(mvlmsg mvlbasc 9999)");
  EXPECT_EQ(t.process(false), -1);
  EXPECT_TRUE(t.hasReference());
  EXPECT_STREQ(t.text(), "");  // the text is dropped with the source form
}

// A source form whose argument is a reference is translated again into the language that is
// current then.
TEST_F(TranslatableText, SourceFormsTranslateAgain) {
  const fs::path dir = fs::temp_directory_path() / ("korv_trans_" + std::to_string(::getpid()));
  fs::create_directories(dir / "deu");
  std::ofstream(dir / "deu" / "mvlbasc.msg") << "85 Englisch\n";
  setenv("KORV_MSG_DIR", dir.c_str(), 1);
  const char* source = "MVLTRATX,Sprache: %s,(MVLMSG mvlbasc 85)";
  for (const char* language : {"ENU", "DEU"}) {
    ASSERT_EQ(mvl_msg_ini("mvl", language, nullptr), 1);
    mvltrans::TString t(0, 0, true, false);
    t.setText(source);
    EXPECT_EQ(t.process(false), 1);
    EXPECT_EQ(std::string(t.displayText()), std::string("Sprache: ") + (language == std::string("DEU") ? "Englisch" : "English"));
    EXPECT_TRUE(t.hasReference());
  }
  mvl_msg_ini("mvl", "ENU", nullptr);
  unsetenv("KORV_MSG_DIR");
  mvl_msg_release_memory(0);
  fs::remove_all(dir);
}

TEST_F(TranslatableText, ReferenceStatusAsksForAReference) {
  struct RefCase {
    const char* text;
    int result;
  } cases[] = {{"Hallo", -2}, {"(mvlmsg mvlbasc 85) x", 1}, {"(mvlmsg mvlbasc 9999)", -2}, {"(x", -2}};
  for (const RefCase& c : cases) {
    mvltrans::TString t(2, 0, true, false);
    t.setText(c.text);
    t.setReferenceStatus(1);
    EXPECT_EQ(t.process(false), c.result) << c.text;
  }
}

TEST_F(TranslatableText, ResultsForTheCaller) {
  mvltrans::TString plain(2, 0, true, false);
  plain.setText("Hallo");
  EXPECT_EQ(plain.process(false), 1);
  EXPECT_FALSE(plain.hasText());
  EXPECT_STREQ(plain.resultText(), "Hallo");
  EXPECT_EQ(plain.resultOrOriginal(), nullptr);
  EXPECT_STREQ(plain.displayOrSource(), "Hallo");
  EXPECT_EQ(plain.detachResult(), nullptr);
  char* copy = plain.detachDisplay();
  EXPECT_STREQ(copy, "Hallo");
  mvl_free(copy);

  // A marked text is its own source form.
  mvltrans::TString marked(2, 0, true, false);
  marked.setText("MVLTRATX,Bolt M%d,8");
  EXPECT_EQ(marked.process(false), 1);
  EXPECT_STREQ(marked.resultOrOriginal(), "MVLTRATX,Bolt M%d,8");
  char* display = marked.detachDisplay();
  EXPECT_STREQ(display, "Bolt M8");
  mvl_free(display);
  EXPECT_TRUE(marked.isKeyEmpty());

  mvltrans::TString withArgs(2, 0, true, false);
  MvlFormatArg eight(8);
  withArgs.setText("Bolt M%d");
  withArgs.setArgumentPointer(&eight, 1);
  EXPECT_EQ(withArgs.process(false), 1);
  char* source = withArgs.detachResult();
  EXPECT_STREQ(source, "MVLTRATX,Bolt M%d,8");
  mvl_free(source);
  EXPECT_STREQ(withArgs.resultText(), "Bolt M%d");
}

TEST_F(TranslatableText, ControlFormsOfTheOnlineTranslation) {
  struct ControlCase {
    const char* text;
    const char* current;
    const char* display;
    const char* source;
    const char* control;  // null: none
  } cases[] = {
      {"Bolt M%d", nullptr, "", "", nullptr},  // no argument: nothing displayed, no control form
      {"MVLTRATX,Bolt M%d,8", nullptr, "Bolt M8", "", "MVLTRACO,ENU,0,Bolt M8,MVLTRATX,Bolt M%d,8"},
      {"MVLTRACO,ENU,0,Bolt M8,MVLTRATX,Bolt M%d,8", "bolt m8", "Bolt M8", "MVLTRATX,Bolt M%d,8",
       "MVLTRACO,ENU,0,Bolt M8,MVLTRATX,Bolt M%d,8"},
      // The drawing's text was edited: it is processed instead.
      {"MVLTRACO,ENU,0,Bolt M8,MVLTRATX,Bolt M%d,8", "Bolt M10", "", "", nullptr},
      // Without ",MVLTRATX,": the text after the display field.
      {"MVLTRACO,ENU,0,Enter size,MVLTRAPR,Enter %s,size", nullptr, "Enter size", "MVLTRAPR,Enter %s,size",
       "MVLTRACO,ENU,0,Enter size,MVLTRAPR,Enter %s,size"},
      {"MVLTRACO,ENU,0,x,y", nullptr, "", "", nullptr},
      {"MVLTRACO,ENU", nullptr, "", "", nullptr},  // no fields: a plain text
  };
  for (const ControlCase& c : cases) {
    mvltrans::TString t(0, 0, true, false);
    t.setText(c.text);
    t.setCurrentText(c.current);
    EXPECT_EQ(t.process(true), 1) << c.text;
    EXPECT_STREQ(t.displayText(), c.display) << c.text;
    EXPECT_STREQ(t.sourceForm(), c.source) << c.text;
    if (c.control) EXPECT_STREQ(t.controlForm(), c.control) << c.text;
    else EXPECT_EQ(t.controlForm(), nullptr) << c.text;
  }
  // Online translation switched off: no control form for a text without its prefix.
  setSwitch("mvl@tools@trans@onlinetranslation", 0);
  mvltrans::TString off(0, 0, true, false);
  off.setUpperCaseMode(0);
  off.setText("MVLTRATX,Bolt M%d,8");
  EXPECT_EQ(off.process(true), 1);
  EXPECT_EQ(off.controlForm(), nullptr);
}

TEST_F(TranslatableText, UpperCaseByTheOnlineSwitchAndTheDraftingStandard) {
  struct UpperCase {
    const char* standard;
    int16_t online;
    int16_t ansiNoUpper;  // -1: the key is missing
    int32_t mode;         // the caller's upper-case mode
    const char* text;
    const char* display;
  } cases[] = {
      {nullptr, 1, -1, -1, "MVLTRATX,Maß straße", "Maß straße"},
      {nullptr, 0, -1, -1, "MVLTRATX,Maß straße", "MAß STRAßE"},  // online translation off
      {"ANSI", 1, -1, -1, "MVLTRATX,Maß", "MAß"},
      {"ansi", 1, 1, -1, "MVLTRATX,Maß", "Maß"},
      {"ANSI", 1, -1, 0, "MVLTRATX,Maß", "Maß"},   // the caller asks for none
      {nullptr, 1, -1, 1, "MVLTRATX,Maß", "MAß"},   // the caller asks for it
      {"ANSI", 1, -1, -1, "MVLTRAPR,Maß", "Maß"},  // prompts follow the online switch
      {"ISO", 1, -1, -1, "MVLTRATX,Maß", "Maß"},
  };
  for (const UpperCase& c : cases) {
    setStandard(c.standard);
    setSwitch("mvl@tools@trans@onlinetranslation", c.online);
    MvlCfgObject* trans = mvl_cfggetat(nullptr, "mvl@tools@trans");
    ASSERT_NE(trans, nullptr);
    if (MvlCfgObject* key = mvl_cfggetat(trans, "AnsiNoUpper")) mvl_cfgdel(key);
    if (c.ansiNoUpper >= 0) {
      MvlCfgNewReq request{};
      request.name = "AnsiNoUpper";
      request.type = "MvlCfgBool";
      ASSERT_NE(mvl_cfgnew(trans, &request), nullptr);
      setSwitch("mvl@tools@trans@AnsiNoUpper", c.ansiNoUpper);
    }
    mvltrans::TString t(0, 0, true, false);
    t.setUpperCaseMode(c.mode);
    t.setText(c.text);
    EXPECT_EQ(t.process(false), 1);
    EXPECT_STREQ(t.displayText(), c.display) << (c.standard ? c.standard : "-") << " " << c.online << " " << c.mode;
  }
}

TEST(TraBuffer, GrowsInBlocksAndEscapes) {
  MvlTraBuffer b;
  EXPECT_FALSE(b.allocated());
  EXPECT_STREQ(b.text(), "");
  b.clear();  // nothing before the first allocation
  const std::string longText(150, 'x');
  ASSERT_NE(b.append(longText.c_str()), nullptr);
  EXPECT_EQ(b.length(), 150u);
  ASSERT_NE(b.append("a,b/,c", 3), nullptr);
  EXPECT_EQ(std::string(b.text()), longText + "a,b");
  EXPECT_TRUE(b.replace("XY", 150, 0, 0));
  EXPECT_STREQ(b.text(), "XYa,b");
  EXPECT_TRUE(b.replace("zz", 1, 2, 99));  // beyond the end: nothing
  EXPECT_STREQ(b.text(), "XYa,b");
  ASSERT_NE(b.append(",d/,e", 0, true), nullptr);
  EXPECT_STREQ(b.text(), "XYa,b/,d/,e");
  EXPECT_TRUE(b.escapeCommas(0));
  EXPECT_STREQ(b.text(), "XYa/,b/,d/,e");
  b.unescapeCommas();
  EXPECT_STREQ(b.text(), "XYa,b,d,e");
  ASSERT_NE(b.assign("tail/"), nullptr);
  EXPECT_TRUE(b.escapeCommas(0));  // a "/" at the end stays
  EXPECT_STREQ(b.text(), "tail/");
  MvlTraBuffer other(true);
  ASSERT_NE(other.assignFrom(b), nullptr);
  char* taken = other.detach();
  EXPECT_STREQ(taken, "tail/");
  mvl_free(taken);
  EXPECT_FALSE(other.allocated());
}

TEST(TraTextNode, ListsOfArguments) {
  MvlTraTextNode head("a/,b", MVL_TRA_ARG_STRING, true);
  EXPECT_STREQ(head.text(), "a,b");
  EXPECT_EQ(head.insertAfter("", MVL_TRA_ARG_STRING), nullptr);
  MvlTraTextNode* c = head.insertAfter("c", MVL_TRA_ARG_STRING);
  MvlTraTextNode* b = c->insertBefore("b", MVL_TRA_ARG_SHORT);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(head.m_next, b);
  EXPECT_EQ(b->m_next, c);
  EXPECT_EQ(c->m_previous, b);
  head.deleteFollowing();
  EXPECT_EQ(head.m_next, nullptr);
}

}  // namespace
