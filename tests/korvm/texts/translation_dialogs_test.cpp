// The translation dialogs' pieces that need no dialog: the dictionary list as the language-
// conversion dialog shows it (the last node first) and the moves its menu allows, the answer
// of a rule of the run before any dialog, a translation pair the target file refuses, and a
// dictionary taken out of the list of added text files.
#include "korvm/texts/translation_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "korvm/app/config_schema.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dictionaries.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

class TranslationDialogs : public korvtest::ConfiguredModuleTest {
 protected:
  void TearDown() override {
    ConfiguredModuleTest::TearDown();
  }
};

TEST(TranslationListMenu, CommandsFollowTheSelectionAndWhatLiesBelowIt) {
  struct Case {
    int selected, count;
    unsigned allowed;
  };
  constexpr unsigned up = MVL_TRA_MENU_UP, down = MVL_TRA_MENU_DOWN, remove = MVL_TRA_MENU_REMOVE;
  const Case cases[] = {
      {0, 1, 0},                 // only the first node: nothing
      {0, 2, remove},            // the newest of two: it cannot go up, nor below the first
      {1, 2, 0},                 // the first node itself
      {0, 3, down | remove},     // the top item: down (two below it) and remove
      {1, 3, up | remove},       // one above the first node: up, not down onto the first place
      {2, 3, 0},                 // the first node
      {1, 4, up | down | remove},
      {2, 4, up | remove},
      {-1, 3, 0},                // no selection: nothing to move
      {3, 3, 0},                 // outside the list
      {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mvl_tra_list_menu(c.selected, c.count), c.allowed) << c.selected << " of " << c.count;
}

TEST_F(TranslationDialogs, ListIndexesCountFromTheLastNode) {
  MvlTraDictFile list("/nonexistent/a.mld", 1);
  for (const char* p : {"/nonexistent/b.mld", "/nonexistent/c.mld", "/nonexistent/d.mld"})
    ASSERT_TRUE(list.add(p, true, true, true)) << p;
  const struct {
    int index;
    const char* path;  // null: no node
  } cases[] = {{0, "/nonexistent/d.mld"}, {1, "/nonexistent/c.mld"}, {3, "/nonexistent/a.mld"},
               {4, nullptr},          {-1, nullptr}};
  for (const auto& c : cases) {
    MvlTraDictFile* node = mvl_tra_list_node(&list, c.index);
    EXPECT_EQ(node ? node->path : std::string("(none)"), c.path ? c.path : "(none)") << c.index;
  }
  // The mapping follows the list's moves: one place up swaps a node with its successor.
  mvl_tra_list_node(&list, 2)->moveDown(true);
  EXPECT_EQ(mvl_tra_list_node(&list, 1)->path, "/nonexistent/b.mld");
  EXPECT_EQ(mvl_tra_list_node(nullptr, 0), nullptr);
  list.deleteFollowing();
}

TEST_F(TranslationDialogs, RuleOfTheRunAnswersWithoutDialogAndNoContextIsRefused) {
  EXPECT_EQ(mvl_tra_ask_text(nullptr), -3);
  mvltrans::TString t(2, 0, true, true);
  ASSERT_NE(t.rules(), nullptr);
  ASSERT_TRUE(t.rules()->add("Unbekannt", "Unknown"));
  t.setCurrentText("Unbekannt");
  t.setLastNotFound(true);
  EXPECT_EQ(mvl_tra_ask_text(&t), 1);
  EXPECT_STREQ(t.displayText(), "Unknown");
  EXPECT_FALSE(t.lastNotFound());
}

TEST_F(TranslationDialogs, PairTheTargetRefusesIsNotWritten) {
  char pattern[] = "/tmp/korv-pair-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::string dir = std::string(pattern) + "/";
  const std::string system = dir + "sys.mld";
  std::FILE* f = std::fopen(system.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("/LG DEU ENU\n/CP ansi_1252 ansi_1252\n0001 \"Schraube\" \"Screw\"\n", f);
  std::fclose(f);
  MvlTraDictFile list(system.c_str(), 1);
  // The target lies in a folder that does not exist: nothing can be made there.
  const std::string target = dir + "missing/new.mld";
  ASSERT_TRUE(list.add(target.c_str(), true, true, true));
  EXPECT_EQ(mvl_tra_write_pair(&list, "Mutter", "Nut", "DEU", "ENU"), 0);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  // A writable target takes the pair, and the loaded dictionary has it at once.
  MvlTraDictFile* added = list.last();
  delete MvlTraDictFile::detach(added, false, true);
  const std::string project = dir + "project.mld";
  ASSERT_TRUE(list.add(project.c_str(), true, true, true));
  EXPECT_EQ(mvl_tra_write_pair(&list, "Mutter", "Nut", "DEU", "ENU"), 1);
  std::string source, display;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", "ENU"), 1);
  EXPECT_TRUE(mvl_tra_dict_search(&list, "Mutter", "DEU", source, display, 0));
  EXPECT_EQ(display, "Nut");
  list.deleteFollowing();
  std::remove(project.c_str());
  std::remove(system.c_str());
  ::rmdir(dir.c_str());
}

// The dictionary text dialog keeps the paths it added as "path path ... ": removing one takes
// that entry and its blank, never a piece of a longer path that contains it.
TEST(TranslationTextDialog, RemovingFromTheAddedTextFiles) {
  struct Case {
    const char* added;
    const char* path;
    bool removed;
    const char* after;
  };
  const Case cases[] = {
      {"/d/a.mld /d/b.mld ", "/d/a.mld", true, "/d/b.mld "},
      {"/d/a.mld /d/b.mld ", "/d/b.mld", true, "/d/a.mld "},
      // The path inside a longer one: the longer one stays, the entry itself goes.
      {"/x/d/a.mld /d/a.mld ", "/d/a.mld", true, "/x/d/a.mld "},
      {"/d/a.mld.bak /d/a.mld ", "/d/a.mld", true, "/d/a.mld.bak "},
      {"/x/d/a.mld ", "/d/a.mld", false, "/x/d/a.mld "},
      // The last entry without its blank, and a list that does not hold the path.
      {"/d/a.mld /d/b.mld", "/d/b.mld", true, "/d/a.mld "},
      {"", "/d/a.mld", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.added) + " - " + c.path);
    MvlTraBuffer added;
    added.assign(c.added);
    EXPECT_EQ(mvl_tra_remove_added(added, c.path), c.removed);
    EXPECT_STREQ(added.text(), c.after);
  }
}

}  // namespace
