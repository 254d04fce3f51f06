// The host's menus (menu files, partial menus, menu commands) and its new drawings (NEW from
// scratch or from a template, noted in the fixed profile; the measurement of new drawings; the
// extents of an empty drawing; fonts on the support path).
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/ed/kved_automation.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_sysvars.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/registry_fixture.h"
#include "win/kvwin_registry.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, with the registry in it (the tests write profile values).
class HostFiles : public EditorTest {
 protected:
  // The private folder has to exist before the base fixture starts, so that the editor finds its
  // registry there from the first access on.
  void SetUp() override {
    m_config = std::make_unique<korvtest::PrivateConfigDir>("menus_new");
    folder = m_config->dir();
    fs::create_directories(folder);
    EditorTest::SetUp();
  }
  // Runs in the reverse order of SetUp: the editor ends while its registry folder is still there.
  // The menu reset brings back the base menus, because a test may have replaced them with the MENU
  // command and that state outlives the fixture.
  void TearDown() override {
    EditorTest::TearDown();
    kvedMenuReset();
    m_config.reset();
  }
  // The name may hold subfolders, which are created as needed. Binary mode keeps line ends such as
  // \r\n exactly as given, and the temporary stream is closed at the end of its statement, so the
  // file is complete before its path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = folder / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::unique_ptr<korvtest::PrivateConfigDir> m_config;
  fs::path folder;
};

using Menus = HostFiles;
using NewDrawings = HostFiles;

TEST(MenuFiles, AreReadOrRefusedWithTheLineAtFault) {
  struct Case {
    const char* text;
    const char* error;  // "" when the file is read
  };
  const Case cases[] = {
      {"# c\n\nMENUGROUP=KN\r\nPOP P1 &File\nITEM I1 &New\nSEPARATOR\n", ""},
      {"", "f.mnu:1: no MENUGROUP= line"},
      {"POP P1 x\n", "f.mnu:1: the file must begin with MENUGROUP=name"},
      {"MENUGROUP=bad name\n", "f.mnu:1: the group name"},
      {"MENUGROUP=KN\nITEM I1 x\n", "f.mnu:2: ITEM before the first POP"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM p1 y\n", "f.mnu:3: the id p1 is used twice"},
      {"MENUGROUP=KN\nPOP P1\n", "f.mnu:2: a label is missing"},
      {"MENUGROUP=KN\nPOP P1 a\tb\n", "f.mnu:2: the label holds a control character"},
      {"MENUGROUP=KN\nPOP P1 \xff\n", "f.mnu:2: the label is not UTF-8"},
      {"MENUGROUP=KN\nMENUGROUP=X\n", "f.mnu:2: a second MENUGROUP= line"},
      {"MENUGROUP=KN\nPOP P1 x\nSEPARATOR y\n", "f.mnu:3: SEPARATOR takes nothing after it"},
      {"MENUGROUP=KN\nWHAT\x01 x\n", "f.mnu:2: unknown keyword \"WHAT?\""},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nMACRO \x10(f)\x10 _line \nHELP Draws\n", ""},
      {"MENUGROUP=KN\nPOP P1 x\nMACRO _line\n", "f.mnu:3: MACRO not after an ITEM"},
      {"MENUGROUP=KN\nPOP P1 x\nSEPARATOR\nHELP h\n", "f.mnu:4: HELP not after an ITEM"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nMACRO a\nMACRO b\n", "f.mnu:5: a second MACRO for the item"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nHELP a\nHELP b\n", "f.mnu:5: a second HELP for the item"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nMACRO   \n", "f.mnu:4: a macro is missing"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nMACRO a\x01\n", "f.mnu:4: the macro holds a control character"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nMACRO \xff\n", "f.mnu:4: the macro is not UTF-8"},
      {"MENUGROUP=KN\nPOP P1 x\nITEM I1 y\nHELP\n", "f.mnu:4: a label is missing"},
  };
  for (const Case& c : cases) {
    KvMenuGroup group;
    std::string error;
    const bool read = kvedReadMenuText(c.text, "f.mnu", &group, &error);
    EXPECT_EQ(read, *c.error == '\0') << c.text;
    // Just the beginning of the message is compared, as far as the case gives it, so "the group
    // name" matches whatever follows. For a file that is read this comparison holds by itself, and
    // the check of the result above decides.
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
  }
  KvMenuGroup group;
  std::string error;
  // A macro keeps its blanks after the first word, trailing ones too (a blank is Enter).
  ASSERT_TRUE(kvedReadMenuText("MENUGROUP=KN\nPOP P1 x\nITEM I1 y\n  macro \x10(f)\x10 _line \r\nHELP  Draws a line \n",
                               "f.mnu", &group, &error));
  // The keyword was indented and in lower case, and was still recognized. The macro loses the
  // blanks before it and the carriage return after it but keeps its last blank, while the help
  // text is trimmed at both ends.
  EXPECT_EQ(group.popups[0].items[0].macro, "\x10(f)\x10 _line ");
  EXPECT_EQ(group.popups[0].items[0].help, "Draws a line");
  // 1025 bytes are one more than the limit. The length is judged before the keyword, otherwise
  // this line would be reported as an unknown keyword.
  EXPECT_FALSE(kvedReadMenuText("MENUGROUP=KN\n" + std::string(1025, 'x') + "\n", "f.mnu", &group, &error));
  EXPECT_EQ(error, "f.mnu:2: the line is longer than 1024 bytes");
}

TEST_F(Menus, PartialMenusLoadUnloadAndTakeMenuCommands) {
  KvMenuGroups* groups = kvedGetKorvWinApp()->menuGroups();
  const std::string kn = write("menus/kn.mnu", "MENUGROUP=KN\nPOP KPOP &Draft\nITEM K1 &Line\n");
  write("menus/Bad.MNU", "MENUGROUP=BAD\nPOP X\n");
  const int index = groups->load(kn.c_str(), false);
  // The base group holds index 0, so the first partial menu gets 1. Otherwise load answers with
  // one of the KV_MENU_LOAD codes, as the next calls show.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(kvedIsMenuGroupLoaded("kn"), 1);
  EXPECT_EQ(groups->load(kn.c_str(), false), KV_MENU_LOAD_DUPLICATE);
  EXPECT_EQ(groups->load((folder / "menus/missing.mnu").c_str(), false), KV_MENU_LOAD_NO_FILE);
  EXPECT_EQ(groups->load((folder / "menus/bad.mnu").c_str(), false), KV_MENU_LOAD_BAD_FILE);
  EXPECT_NE(output.text().find("Bad.MNU:2: a label is missing"), std::string::npos) << output.text();

  struct Cmd {
    const char* text;
    int status;
  };
  // The commands run in this order on one bar, and later ones build on earlier ones. P1=+ puts
  // KPOP on the bar, P9=+ moves it to the end rather than adding it twice, and P1=- then takes off
  // the popup that is first, KORV.POP1. A position past the end is accepted for inserting but
  // refused for removing.
  const Cmd commands[] = {
      {"P1=+KN.KPOP", RTNORM}, {"P9=+KN.KPOP", RTNORM}, {"GKN.K1=~!.", RTNORM}, {"P1=-", RTNORM},
      {"P9=-", RTERROR},       {"P0=+KN.KPOP", RTERROR}, {"P1=+KN.NONE", RTERROR}, {"GKN.K1=?", RTERROR},
      {"GNONE.K1=", RTERROR},  {"X1", RTERROR},          {"", RTERROR},
  };
  for (const Cmd& c : commands) EXPECT_EQ(kvedMenuCmd(c.text), c.status) << c.text;
  EXPECT_EQ(kvedMenuCmd(nullptr), RTERROR);
  const std::string dump = kvedMenuDump();
  EXPECT_NE(dump.find("ITEM K1 &Line [grayed,checked]"), std::string::npos) << dump;
  // KPOP stands on the bar once and last, and the refused commands have left no trace.
  EXPECT_NE(dump.find("BAR KORV.POP2 KORV.ID_HelpPop KN.KPOP\n"), std::string::npos) << dump;

  // MENUUNLOAD takes the group off the bar; MENU replaces the base menu and drops the partials.
  ASSERT_EQ(kvedCommand(RTSTR, "_.MENULOAD", RTSTR, (folder / "menus/kn").c_str(), RTNONE), RTERROR);  // loaded
  ASSERT_EQ(kvedCommand(RTSTR, "_.MENUUNLOAD", RTSTR, "kn", RTNONE), RTNORM);
  EXPECT_EQ(kvedIsMenuGroupLoaded("KN"), 0);
  EXPECT_EQ(kvedMenuDump().find("KN.KPOP"), std::string::npos);
  // The same call was refused while the group was loaded and succeeds now that it is gone. The
  // path has no extension, yet it leads to kn.mnu.
  ASSERT_EQ(kvedCommand(RTSTR, "_.MENULOAD", RTSTR, (folder / "menus/kn").c_str(), RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.MENU", RTSTR, kn.c_str(), RTNONE), RTNORM);
  EXPECT_EQ(groups->count(), 1);
  EXPECT_TRUE(groups->item(0)->base);
  EXPECT_EQ(kvedIsMenuGroupLoaded("KORV"), 0);
  // MENUNAME gives the menu file's name without folder and extension, hence "kn" and not the group
  // name KN. The string handed out belongs to the caller, who has to free it.
  resbuf name{};
  ASSERT_EQ(kvedGetVar("MENUNAME", &name), RTNORM);
  EXPECT_STREQ(name.resval.str, "kn");
  free(name.resval.str);
  // The options dialog is cancelled unless an answer is queued.
  EXPECT_EQ(kvedCommand(RTSTR, "_.OPTIONS", RTNONE), RTCAN);
}

// Reads from the fixed profile, which has a key of its own; the font test below writes to the
// current profile's key instead.
std::string profileValue(const char* name) {
  uint32_t type = 0;
  std::string data;
  kvwinRegGetValue("HKEY_CURRENT_USER\\" + kvwinFixedProfileKey() + "\\General", name, type, data);
  return data;
}

// Answers -1 both when the variable can't be read and when it isn't a short, so either case fails
// a comparison with 0 or 1.
int shortVar(const char* name) {
  resbuf rb{};
  return kvedGetVar(name, &rb) == RTNORM && rb.restype == RTSHORT ? rb.resval.i16 : -1;
}

TEST_F(NewDrawings, ComeFromScratchOrATemplateAndAreNoted) {
  // An empty drawing reads EXTMIN above EXTMAX.
  resbuf low{}, high{};
  ASSERT_EQ(kvedGetVar("EXTMIN", &low), RTNORM);
  ASSERT_EQ(kvedGetVar("EXTMAX", &high), RTNORM);
  EXPECT_GT(low.resval.point[0], high.resval.point[0]);

  // MEASUREINIT decides the MEASUREMENT of a drawing made from scratch: with 1 set here, the new
  // drawing must read 1. The answer "." to NEW asks for a drawing without a template.
  resbuf one{};
  one.restype = RTSHORT;
  one.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("MEASUREINIT", &one), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.NEW", RTSTR, ".", RTNONE), RTNORM);
  EXPECT_EQ(profileValue("StartUpType"), "Scratch");
  EXPECT_EQ(shortVar("MEASUREMENT"), 1);
  EXPECT_EQ(shortVar("DWGTITLED"), 0);
  EXPECT_EQ(shortVar("DBMOD"), 0);
  // Set to 0 again so that the drawings made further down don't start from the 1.
  one.resval.i16 = 0;
  kvedSetVar("MEASUREINIT", &one);

  // A template: its content, untitled; its full path noted.
  const double a[3] = {1, 2, 0}, b[3] = {5, 7, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE));
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  line.reset();
  const std::string templ = (folder / "part.dxf").string();
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, templ.c_str(), RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.NEW", RTSTR, templ.c_str(), RTNONE), RTNORM);
  EXPECT_EQ(profileValue("StartUpType"), "Template");
  // The profile holds the resolved path, so the expected one is resolved as well; the two would
  // differ if the test folder were reached through a symbolic link.
  char real[PATH_MAX];
  ASSERT_NE(::realpath(templ.c_str(), real), nullptr);
  EXPECT_EQ(profileValue("LastTemplate"), real);
  EXPECT_EQ(shortVar("DWGTITLED"), 0);
  ASSERT_EQ(kvedGetVar("EXTMAX", &high), RTNORM);
  // The line saved in the template ends at (5, 7), so this corner shows that its content came into
  // the new drawing.
  EXPECT_EQ(high.resval.point[0], 5);
  EXPECT_EQ(high.resval.point[1], 7);

  EXPECT_EQ(kvedCommand(RTSTR, "_.NEW", RTSTR, (folder / "none.dxf").c_str(), RTNONE), RTERROR);
  ASSERT_EQ(kvedCommand(RTSTR, "_.QKSETUPWIZ", RTNONE), RTNORM);
  EXPECT_EQ(profileValue("StartUpType"), "Wizard");
}

TEST_F(NewDrawings, FontsAreFoundInTheFontsFoldersOfTheSupportPath) {
  // Written in mixed case and looked up in lower case below, so the font is found only if the
  // search ignores case.
  const std::string font = write("support/fonts/GothE.Shx", "font");
  const std::string key =
      "HKEY_CURRENT_USER\\" + kvwinProfileKey(kvProfileManagerPtr()->currentProfile()) + "\\General";
  char found[PATH_MAX];
  EXPECT_EQ(kvedFindFile("gothe.shx", found, sizeof found), RTERROR);
  // Entries are separated by semicolons, and a folder that doesn't exist is passed over. The
  // second entry is the support folder itself; the search has to go into its fonts subfolder to
  // reach the file.
  ASSERT_TRUE(kvwinRegSetValue(key, "SupportPath", REG_SZ, "/nowhere;" + (folder / "support").string()));
  ASSERT_EQ(kvedFindFile("gothe.shx", found, sizeof found), RTNORM);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(font.c_str(), real), nullptr);
  EXPECT_STREQ(found, real);
  EXPECT_EQ(kvedFindFile("gothe.txt", found, sizeof found), RTERROR);  // only fonts are looked for there
  // The fonts of the host's default styles come from its own font folder, after the support
  // path's; the host's file search is the one its application services offer.
  ASSERT_EQ(kvedFindFile("txt.shx", found, sizeof found), RTNORM);
  EXPECT_NE(std::string(found).find("/fonts/txt.shx"), std::string::npos) << found;
  std::string viaServices;
  ASSERT_NE(s_pServices, nullptr);
  // The service answers 1 for a file it finds and -1 for one it doesn't, unlike kvedFindFile with
  // its RTNORM and RTERROR.
  EXPECT_EQ(s_pServices->findFile("txt.shx", &viaServices), 1);
  EXPECT_EQ(viaServices, found);
  EXPECT_EQ(s_pServices->findFile("gothe2.shx", &viaServices), -1);
}

// The menus as automation objects: what they change shows in the dump; bad arguments and objects
// of an unloaded group change nothing.
TEST(MenuAutomation, ObjectsChangeTheMenusAndRefuseWhatBreaksTheRules) {
  // This test has no fixture to prepare the menus, so it starts from the base menus itself; the
  // indexes and bar dumps below depend on that.
  kvedMenuReset();
  IKorvApplication* app = nullptr;
  ASSERT_EQ(kvedGetKorvWinApp()->getIDispatch(false)->QueryInterface(IID_IKorvApplication, reinterpret_cast<void**>(&app)), S_OK);
  IKorvMenuGroups* groups = nullptr;
  ASSERT_EQ(app->get_MenuGroups(&groups), S_OK);
  IKorvMenuGroup* group = nullptr;
  ASSERT_EQ(groups->Item(kvwinVariantLong(0), &group), S_OK);
  IKorvMenuGroup* none = nullptr;
  // Indexes start at 0 and 5 is past the end. The output pointer must stay null after a failure,
  // so that a caller has nothing to release.
  EXPECT_EQ(groups->Item(kvwinVariantLong(5), &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
  IKorvPopupMenus* menus = nullptr;
  ASSERT_EQ(group->get_Menus(&menus), S_OK);
  BSTR label = nullptr, bad = nullptr, macro = nullptr, badMacro = nullptr;
  ASSERT_EQ(kvwinBstrFromUtf8("&Tools", 6, &label), S_OK);
  ASSERT_EQ(kvwinBstrFromUtf8("a\nb", 3, &bad), S_OK);
  ASSERT_EQ(kvwinBstrFromUtf8("_line ", 6, &macro), S_OK);
  ASSERT_EQ(kvwinBstrFromUtf8("_line\n(x)", 9, &badMacro), S_OK);
  IKorvPopupMenu* menu = nullptr;
  EXPECT_EQ(menus->Add(bad, &menu), E_INVALIDARG);
  EXPECT_EQ(menu, nullptr);
  ASSERT_EQ(menus->Add(label, &menu), S_OK);
  // A position past the end appends the popup. It was added without an id, so the bar shows it by
  // its label in brackets, as [&Tools], and the popup's own line in the dump shows "-".
  ASSERT_EQ(menus->InsertMenuInMenuBar(label, kvwinVariantLong(99)), S_OK);
  IKorvPopupMenuItem* item = nullptr;
  // A line break in a macro is refused just as one in a label is, and no item is made. The dump
  // below would show an extra item otherwise.
  EXPECT_EQ(menu->AddMenuItem(kvwinVariantLong(0), label, badMacro, &item), E_INVALIDARG);
  EXPECT_EQ(item, nullptr);
  ASSERT_EQ(menu->AddMenuItem(kvwinVariantLong(0), label, macro, &item), S_OK);
  EXPECT_EQ(item->put_TagString(bad), E_INVALIDARG);
  IKorvPopupMenuItem* first = nullptr;
  ASSERT_EQ(menu->AddSeparator(kvwinVariantLong(0), &first), S_OK);  // before the item
  EXPECT_NE(kvedMenuDump().find("  POP - &Tools\n    SEPARATOR\n    ITEM - &Tools MACRO \"_line \"\n"), std::string::npos)
      << kvedMenuDump();
  EXPECT_NE(kvedMenuDump().find("BAR KORV.POP1 KORV.POP2 KORV.ID_HelpPop KORV.[&Tools]\n"), std::string::npos);
  ASSERT_EQ(menus->RemoveMenuFromMenuBar(kvwinVariantLong(0)), S_OK);
  EXPECT_EQ(menus->RemoveMenuFromMenuBar(kvwinVariantLong(9)), DISP_E_BADINDEX);
  EXPECT_NE(kvedMenuDump().find("BAR KORV.POP2 KORV.ID_HelpPop KORV.[&Tools]\n"), std::string::npos);
  // Another base menu unloads the group: its objects answer that they are gone.
  kvedMenuReset();
  LONG count = 0;
  // The test still holds references, so the objects themselves exist, but the menu data behind
  // them is gone. Each call has to notice this and answer with an error instead of reaching for
  // the old group.
  EXPECT_EQ(menu->get_Count(&count), RPC_E_DISCONNECTED);
  EXPECT_EQ(item->put_TagString(label), RPC_E_DISCONNECTED);
  for (BSTR b : {label, bad, macro, badMacro}) SysFreeString(b);
  // References are given back even for disconnected objects, since Release works on the object and
  // not on the menu behind it.
  for (IUnknown* o : std::initializer_list<IUnknown*>{first, item, menu, menus, group, groups, app}) o->Release();
}

}  // namespace
