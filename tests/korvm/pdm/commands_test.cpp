// The client's commands and menus: the command manager's collection, the host commands the
// pending names become and what running them tells the client, and the client's menus and items
// in the host's menus (read back through the menu dump).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/app_object.h"
#include "korvm/pdm/pdm_commands.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "tests/support/module_fixture.h"

namespace {

template <class T>
KvNvCOMPtr<T> hold(T* p) {
  KvNvCOMPtr<T> h;
  h.assign(p);
  return h;
}

class CommandSink final : public KvNvPDMEventSink {
 public:
  std::vector<std::string> commands;
  void clientSlot() override {}
  void commandInvoked(const MvString& prefix, const MvString& name) override {
    commands.push_back(prefix.str() + "|" + name.str());
  }
  bool beginSaveAs(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override { return false; }
  bool beginSave(KvNvPDMDrawing*, KvNvPDMDrawingContext*, bool*) override { return false; }
  void endSave(KvNvPDMDrawing*) override {}
  void saveCancelled(KvNvPDMDrawing*) override {}
  void beginOpen(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override {}
  void endOpen(KvNvPDMDrawing*) override {}
  void openCancelled(KvNvPDMDrawingDescriptor*) override {}
  void beginNew(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override {}
  void endNew(KvNvPDMDrawing*) override {}
  void newCancelled(KvNvPDMDrawingDescriptor*) override {}
  void drawingClosing(KvNvPDMDrawing*) override {}
  void beginCompDefEdit(KvNvPDMCompDef*, bool*) override {}
  bool beginInsert(KvNvPDMComponentDescriptor*, KvNvPDMComponentContext*, bool*) override { return false; }
  void insertCancelled(KvNvPDMDrawing*) override {}
  void endInsert(KvNvPDMComponent*) override {}
  void compDefWritten(KvNvPDMCompDefDescriptor*) override {}
  void mapFileName(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*) override {}
};

class PdmCommands : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    kvedMenuReset();
    // The module's host commands and script functions, as the start-up and the drawing load
    // make them.
    impl()->registerCommands();
    impl()->defineLispFunctions();
    app = KvNvPDMApplicationImpl::instance(true);
    app->setEventSink(&sink);
    manager = hold(app->commandMgr());
    ASSERT_TRUE(manager);
  }
  void TearDown() override {
    manager = {};
    kvedMenuReset();
    impl()->undefineLispFunctions();
    impl()->unregisterCommands();
    ModuleComponentsTest::TearDown();
  }
  static KvNvAppImplObj* impl() { return static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation); }
  std::vector<std::string> pending() const {
    std::vector<std::string> out;
    if (auto* names = KvNvPDMCommandMgrImpl::pendingNames())
      for (const MvString& n : *names) out.push_back(n.str());
    return out;
  }
  // The lines of the menu dump from the one that starts with from (after its indent) to the
  // next pop-up.
  static std::string popupDump(const std::string& from) {
    const std::string dump = kvedMenuDump();
    size_t at = dump.find("  POP " + from);
    if (at == std::string::npos) return "(none)";
    size_t end = dump.find("\n  POP ", at + 1);
    size_t group = dump.find("\nGROUP ", at + 1);
    size_t bar = dump.find("\nBAR", at + 1);
    end = std::min({end, group, bar});
    return dump.substr(at, end - at + 1);
  }
  static std::string barOf() {
    const std::string dump = kvedMenuDump();
    return dump.substr(dump.find("BAR"));
  }

  KvNvPDMApplicationImpl* app = nullptr;
  CommandSink sink;
  KvNvCOMPtr<KvNvPDMCommandMgr> manager;
};

}  // namespace

TEST_F(PdmCommands, CommandsAreKeptByTheirFullNamesAndWaitForRegistration) {
  struct Case {
    const char* prefix;
    const char* name;
    bool added;
    int32_t error;
  } cases[] = {
      {"pdm", "Open", true, 0},     {"", "Open", true, 0},      {"", "OPEN", false, 0},  // the same full name
      {"PDM", "open", false, 0},    {"pdm", "Check-In_2", true, 0},
      {"", "", false, 0},           // no full name
      {"pdm", "Open now", false, kKvNvPDMInvalidArguments},  // would run a second command
      {"pd(m", "x", false, kKvNvPDMInvalidArguments},        // would run script
      {"pdm", "a\nb", false, kKvNvPDMInvalidArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.name);
    auto command = hold(manager->addCommand(c.prefix, c.name, "", "", ""));
    EXPECT_EQ(static_cast<bool>(command), c.added);
    EXPECT_EQ(app->lastError(), c.error);
  }
  EXPECT_EQ(pending(), (std::vector<std::string>{"PDMOPEN", "OPEN", "PDMCHECK-IN_2"}));
  auto all = hold(manager->commands());
  ASSERT_EQ(all->count(), 3);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < all->count(); ++i) listed.push_back(hold(all->item(i))->name().str());
  EXPECT_EQ(listed, (std::vector<std::string>{"Open", "Check-In_2", "Open"}));  // OPEN, PDMCHECK-IN_2, PDMOPEN
  EXPECT_FALSE(hold(all->item(3)));
  // Found by prefix and name in any letter case; the first of a clash stays.
  auto found = hold(manager->getCommand("", "open"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name().str(), "Open");
  EXPECT_TRUE(hold(manager->getCommand("Pdm", "OPEN")));
  EXPECT_FALSE(hold(manager->getCommand("pdm", "Close")));

  // Registration makes each pending name a host command that tells the client.
  KvNvPDMCommandMgrImpl::registerPending();
  EXPECT_EQ(KvNvPDMCommandMgrImpl::pendingNames(), nullptr);
  kvedRunInputLine("pdmopen open PDMCHECK-IN_2\n", false);
  EXPECT_EQ(sink.commands, (std::vector<std::string>{"pdm|Open", "|Open", "pdm|Check-In_2"}));
}

TEST_F(PdmCommands, HelpIsBoundOnceBothFileAndTopicAreSet) {
  char file[64], topic[64];
  auto command = hold(manager->addCommand("hlp", "One", "", "help.chm", "Opens"));
  ASSERT_TRUE(command);
  EXPECT_EQ(kvedGetFunHelp("HLPONE", file, topic, sizeof file), RTERROR);  // no topic
  EXPECT_TRUE(command->setHelpTopic("one_topic"));
  ASSERT_EQ(kvedGetFunHelp("HLPONE", file, topic, sizeof file), RTNORM);
  EXPECT_STREQ(file, "help.chm");
  EXPECT_STREQ(topic, "one_topic");
  auto both = hold(manager->addCommand("hlp", "Two", "two_topic", "help.chm", ""));
  ASSERT_EQ(kvedGetFunHelp("HLPTWO", file, topic, sizeof file), RTNORM);
  EXPECT_STREQ(topic, "two_topic");
  EXPECT_EQ(command->helpString().str(), "Opens");
}

TEST_F(PdmCommands, ThePendingNamesGoUnregisteredWhenTheModuleStops) {
  ASSERT_TRUE(hold(manager->addCommand("stp", "Gone", "", "", "")));
  manager = {};
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_EQ(KvNvPDMCommandMgrImpl::pendingNames(), nullptr);
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("STPGONE"), nullptr);
  app = KvNvPDMApplicationImpl::instance(true);
}

TEST_F(PdmCommands, MenusGoBeforeTheHelpMenuWithItemsThatRegisterAndRunTheCommand) {
  auto command = hold(manager->addCommand("mnu", "Open", "", "", "Opens a vault drawing"));
  auto menu = hold(manager->createMenu(nullptr, "MnuVault", "&Vault"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(barOf(), "BAR KORV.POP1 KORV.POP2 KORV.[&Vault] KORV.ID_HelpPop\n");
  MvString text;
  ASSERT_TRUE(menu->getLabel(text));
  EXPECT_EQ(text.str(), "&Vault");
  EXPECT_FALSE(hold(menu->getParent()));
  bool flag = false;
  EXPECT_FALSE(menu->isChecked(flag));

  auto open = hold(manager->addMenuItem(menu.get(), "ID_MnuOpen", "&Open", command.get()));
  ASSERT_TRUE(open);
  auto separator = hold(manager->addMenuItem(menu.get(), "ignored", "", nullptr));
  ASSERT_TRUE(separator);
  EXPECT_FALSE(hold(manager->addMenuItem(menu.get(), "k", "No command", nullptr)));
  EXPECT_FALSE(hold(manager->addMenuItem(nullptr, "k", "x", command.get())));
  auto sub = hold(manager->createMenu(menu.get(), "ID_mnuMore", "&More"));
  ASSERT_TRUE(sub);
  auto deep = hold(manager->addMenuItem(sub.get(), "", "&Deep", command.get()));
  ASSERT_TRUE(deep);
  EXPECT_EQ(popupDump("- &Vault"),
            "  POP - &Vault\n"
            "    ITEM ID_MnuOpen &Open MACRO \"^P(knpdmregistercommands)^P _MNUOPEN \" HELP \"Opens a vault drawing\"\n"
            "    SEPARATOR\n"
            "    SUB ID_mnuMore &More\n"
            "      ITEM - &Deep MACRO \"^P(knpdmregistercommands)^P _MNUOPEN \" HELP \"Opens a vault drawing\"\n");

  // Keys, labels, parents and states of the items.
  ASSERT_TRUE(open->getKey(text));
  EXPECT_EQ(text.str(), "ID_MnuOpen");
  auto parent = hold(open->getParent());
  ASSERT_TRUE(parent && parent->getLabel(text));
  EXPECT_EQ(text.str(), "&Vault");
  ASSERT_TRUE(open->isEnabled(flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(open->setEnabled(false) && open->setChecked(true));
  ASSERT_TRUE(open->isEnabled(flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(open->isChecked(flag));
  EXPECT_TRUE(flag);
  EXPECT_NE(popupDump("- &Vault").find("&Open [grayed,checked]"), std::string::npos);
  ASSERT_TRUE(open->setEnabled(true) && open->setChecked(false));
  ASSERT_TRUE(sub->getKey(text));  // the submenu with its entry: the entry's key
  EXPECT_EQ(text.str(), "ID_mnuMore");

  // Found again: the menu by its name, an item by its key, the submenu by "ID_mnu" and its key.
  auto again = hold(manager->getMenu(nullptr, "MnuVault"));
  ASSERT_TRUE(again && again->getLabel(text));
  EXPECT_EQ(text.str(), "&Vault");
  EXPECT_FALSE(hold(manager->getMenu(nullptr, "Unknown")));
  auto item = hold(manager->getMenu(again.get(), "ID_MnuOpen"));
  ASSERT_TRUE(item && item->getLabel(text));
  EXPECT_EQ(text.str(), "&Open");
  auto more = hold(manager->getMenu(again.get(), "More"));
  ASSERT_TRUE(more && more->getLabel(text));
  EXPECT_EQ(text.str(), "&More");
  auto deepAgain = hold(manager->getMenu(more.get(), "&Deep"));  // by label, as the host's look-up takes it
  EXPECT_TRUE(deepAgain);
  EXPECT_FALSE(hold(manager->getMenu(again.get(), "Nothing")));

  // A pick registers the pending commands and runs the command.
  ASSERT_EQ(kvedMenuPick({"vault", "OPEN"}, nullptr), RTNORM);
  kvDocManagerPtr()->runPendingStrings();
  EXPECT_EQ(KvNvPDMCommandMgrImpl::pendingNames(), nullptr);
  ASSERT_EQ(kvedMenuPick({"&Vault", "&More", "Deep"}, nullptr), RTNORM);
  kvDocManagerPtr()->runPendingStrings();
  EXPECT_EQ(sink.commands, (std::vector<std::string>{"mnu|Open", "mnu|Open"}));
  std::string why;
  EXPECT_EQ(kvedMenuPick({"&Vault", "Missing"}, &why), RTERROR);
  EXPECT_EQ(why, "no such item on the menu bar");
}

TEST_F(PdmCommands, MenuNamesAndLabelsStayTakenForTheSession) {
  auto first = hold(manager->createMenu(nullptr, "KeepName", "&Keep"));
  ASSERT_TRUE(first);
  // The name or the label again: null.
  EXPECT_FALSE(hold(manager->createMenu(nullptr, "KeepName", "&Other")));
  EXPECT_FALSE(hold(manager->createMenu(nullptr, "OtherName", "&Keep")));
  // A label the group has already: null, but the name is kept and finds the host's menu.
  EXPECT_FALSE(hold(manager->createMenu(nullptr, "EditName", "&Edit")));
  auto edit = hold(manager->getMenu(nullptr, "EditName"));
  MvString text;
  ASSERT_TRUE(edit && edit->getKey(text));
  EXPECT_EQ(text.str(), "POP2");
  // Removed from the bar, the menu stays in the group and its name stays taken.
  EXPECT_TRUE(manager->removeMenu("&Keep"));
  EXPECT_EQ(barOf(), "BAR KORV.POP1 KORV.POP2 KORV.ID_HelpPop\n");
  EXPECT_NE(popupDump("- &Keep"), "(none)");
  EXPECT_FALSE(hold(manager->createMenu(nullptr, "KeepName", "&Keep")));
  EXPECT_FALSE(manager->removeMenu("&Keep"));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  EXPECT_FALSE(manager->removeMenu("&Unknown"));
}

TEST_F(PdmCommands, TheGroupFollowsMenuNameOrItsHelpMenu) {
  const std::string dir = ::testing::TempDir() + "korv_pdm_menus/";
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = std::fopen((dir + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return dir + name;
  };
  // A base menu not among the four: the group with the Help menu tagged "ID_MnHelp".
  const std::string base = write("mybase.mnu", "MENUGROUP=MINE\nPOP P1 &File\nITEM I1 &New\n");
  const std::string help = write("helped.mnu", "MENUGROUP=HELPED\nPOP ID_MnHelp &Help\nITEM H1 &About\n");
  ASSERT_EQ(kvedGetKorvWinApp()->menuGroups()->load(base.c_str(), true), 0);
  ASSERT_EQ(kvedGetKorvWinApp()->menuGroups()->load(help.c_str(), false), 1);
  ASSERT_TRUE(hold(manager->createMenu(nullptr, "GrpHelped", "&Helped")));
  EXPECT_NE(popupDump("- &Helped"), "(none)");
  EXPECT_NE(kvedMenuDump().find("GROUP HELPED partial helped.mnu\n  POP ID_MnHelp &Help\n    ITEM H1 &About\n  POP - &Helped"),
            std::string::npos);
  // Its Help menu is not on the bar: the new menu goes where the Help menu's place in the group
  // says, here the bar's first place.
  EXPECT_EQ(barOf(), "BAR HELPED.[&Helped] MINE.P1\n");
  // The base menu "korvm": the group KN.
  const std::string kn = write("korvm.mnu", "MENUGROUP=KN\nPOP KP &Drafting\nITEM K1 &Line\n");
  ASSERT_EQ(kvedGetKorvWinApp()->menuGroups()->load(kn.c_str(), true), 0);
  ASSERT_EQ(kvedGetKorvWinApp()->menuGroups()->load(help.c_str(), false), 1);
  ASSERT_TRUE(hold(manager->createMenu(nullptr, "GrpKn", "&Kn")));
  EXPECT_NE(kvedMenuDump().find("GROUP KN base korvm.mnu\n  POP KP &Drafting\n    ITEM K1 &Line\n  POP - &Kn\n"),
            std::string::npos);
  EXPECT_EQ(barOf(), "BAR KN.KP KN.[&Kn]\n");
  std::filesystem::remove_all(dir);
}
