// Menus and input wake-up: the menu state passed between modules, the menu-setting backup, and
// mvl_clesc with its wake-up thread (on the manual clock, so that nothing waits).
#include <cstring>
#include <string>

#include "host_fixture.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/menus.h"
#include "win/kvwin_thread.h"

namespace {

using Menus = MainModuleTest;

// The two mouse moves mvl_clesc's thread posted to the document window, at its centre.
void expectWakeUp() {
  RECT r{};
  kdsw_korvDocWnd()->GetWindowRect(&r);
  const LPARAM centre = static_cast<LPARAM>(((r.left + r.right) / 2) | (((r.top + r.bottom) / 2) << 16));
  std::vector<MSG> posted = kdsw_korvDocWnd()->postedMessages();
  ASSERT_EQ(posted.size(), 2u);
  for (const MSG& m : posted) {
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, centre);
  }
}

}  // namespace

TEST_F(Menus, StateKeepsTheLastSetAndFetchesTheUnfetchedOnce) {
  load();
  ASSERT_EQ(mvl_mnusetstate(2), 1);
  int32_t word = 0;
  ASSERT_EQ(mvl_mnugetstate(&word), 1);
  EXPECT_EQ(word, 10);
  ASSERT_EQ(mvl_mnugetstate(&word), 1);
  EXPECT_EQ(word, 8);
  mvl_mnusetstate(1);
  mvl_mnugetstate(&word);
  EXPECT_EQ(word, 5);
}

TEST_F(Menus, BackupIsWrittenAtEachDrawingLoad) {
  load();
  MvlCfgNewReq section{"Menu", nullptr, "MvlCfgObject", 0, 0};
  MvlCfgObject* menu = mvl_cfgnew(mvl_cfggetat(nullptr, "mvl"), &section);
  ASSERT_NE(menu, nullptr);
  MvlCfgNewReq key{"Menu", nullptr, "MvlCfgString", 0, 0};
  ASSERT_NE(mvl_cfgnew(menu, &key), nullptr);
  EXPECT_TRUE(mvl_menu_backup(nullptr));  // nothing to keep
  ASSERT_TRUE(mvl_menu_backup("product"));
  EXPECT_STREQ(static_cast<const char*>(mvl_cfgget(nullptr, "Mvl@Menu@Menu")), "product");
  ASSERT_EQ(mvl_cfgset(nullptr, "Mvl@Menu@Menu", "changed"), 1);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  EXPECT_STREQ(static_cast<const char*>(mvl_cfgget(nullptr, "Mvl@Menu@Menu")), "product");
}

TEST_F(Menus, ClescReturnsAfterTheWakeUpAndReportsAnEscape) {
  load();
  kvwinSetManualClock(true);
  kdsw_korvDocWnd()->clearPostedMessages();
  kvwinClearMessages();
  output.clear();
  // No input: the read returns once the thread moved the mouse; nothing is printed.
  EXPECT_EQ(mvl_clesc(1, 2, "after"), 1);
  expectWakeUp();
  EXPECT_EQ(output.text(), "");
  EXPECT_EQ(kvwinRunningThreads(), 0);

  // An Escape first: the message, five dot lines, the empty lines and the text.
  kdsw_korvDocWnd()->clearPostedMessages();
  kvwinClearMessages();
  ASSERT_EQ(kvedInputQueueCancel(), RTNORM);
  EXPECT_EQ(mvl_clesc(1, 2, "after"), 1);
  expectWakeUp();
  EXPECT_EQ(output.text(), "\r*Cancel*.\n.\n.\n.\n.\n\n\nafter");

  // Without the message and the text, a negative count prints no empty lines.
  output.clear();
  kvwinClearMessages();
  ASSERT_EQ(kvedInputQueueCancel(), RTNORM);
  EXPECT_EQ(mvl_clesc(0, -3, nullptr), 1);
  EXPECT_EQ(output.text(), ".\n.\n.\n.\n.\n");
  kvwinClearMessages();
  kvwinSetManualClock(false);
}
