// Menus and input wake-up: the menu setting backup, the product's partial menus and the menu
// commands registered by other modules, the menu state, the host program's folder, mvl_clesc
// with its wake-up thread, and the script functions over them.
#include "korvm/app/menus.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_thread.h"

namespace {

MvMsgMap s_messages(__FILE__, "mvlmnubd");
MvMsgMapDefEntry s_cancelled(60, "*Cancel*");

// ---------------------------------------------------------------------------------------------
// The menu setting backup

char* g_menuBackup = nullptr;

// ---------------------------------------------------------------------------------------------
// Partial menus and menu-command registrations

// The product's menu groups, the one in use first found.
const char* const kProductGroups[] = {"KNXR", "KN"};

// The partial menus: group and menu file (without extension).
struct PartialMenu {
  const char* group;
  const char* file;
};
const PartialMenu kPartialMenus[] = {{"DUVIR", "ZUDODEVI"}, {"VAZIZE", "ZARAZED"}};

struct MvlMenuCmdReg {
  char* group;
  char* command;
  MvlMenuCheckFn check;
  MvlMenuCmdReg* next;
};

// The registrations, newest first; freed with the module.
struct Registrations {
  MvlMenuCmdReg* head = nullptr;
  ~Registrations() {
    while (head) {
      MvlMenuCmdReg* next = head->next;
      mvl_free(head->group);
      mvl_free(head->command);
      delete head;
      head = next;
    }
  }
};
Registrations g_registrations;

bool productGroupInUse() {
  for (const char* group : kProductGroups)
    if (kvedIsMenuGroupLoaded(group) == 1) return true;
  return false;
}

// "mvl@paths@?menupath" when it is set, else the framework's folder; empty when neither is.
std::string menuPath() {
  const char* path = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@?menupath"));
  if (!path || !*path) path = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@Paths@MavrenPath"));
  return path ? std::string(path) : std::string();
}

// Loads a partial menu (group may be null): true when the group is loaded already or the host
// loaded the file.
bool loadPartialMenu(const char* group, const std::string& fileName) {
  if (group && kvedIsMenuGroupLoaded(group) == 1) return true;
  std::string folder = menuPath();
  if (folder.empty() || folder.size() >= 512) return false;
  char full[512];
  std::memcpy(full, folder.c_str(), folder.size() + 1);
  if (mvl_os_pathcat(full, fileName.c_str(), 0x2, nullptr) != MVL_PATH_OK) return false;
  char* normed = nullptr;
  std::string name = mvl_os_norm(full, nullptr, 0, &normed) && normed ? normed : full;
  mvl_free(normed);
  return kvedGetKorvWinApp()->menuGroups()->load(name.c_str(), false) >= 0;
}

// 1 issued, 2 skipped (group not loaded, or the check said no), 0 failed.
int runRegistration(const MvlMenuCmdReg& reg) {
  if (kvedIsMenuGroupLoaded(reg.group) != 1) return 2;
  if (reg.check && reg.check(reg.group, reg.command) != 1) return 2;
  int st = kvedMenuCmd(reg.command);
  return st == RTNORM || st == RTKWORD ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The reactor

bool isMenuCommand(const char* name) {
  // Every command of the session is looked at: names of another length are passed over.
  static constexpr std::string_view kCommands[] = {"MENU",        "MENULOAD", "MENUUNLOAD",
                                                   "PREFERENCES", "OPTIONS",  "CONFIG"};
  if (!name) return false;
  const std::string_view n = name;
  for (std::string_view c : kCommands)
    if (n == c) return true;
  return false;
}

// After the host's menu and options commands the registrations are issued again and the
// partial menus reloaded; at each drawing start-up the partial menus are reloaded.
class MvlPGPReactor final : public MvDispReactor {
 public:
  int version() const override { return 3; }
  const char* className() const override { return "MvlPGPReactor"; }
  const char* const* commandNames() const override {
    static const char* const kNames[] = {"MENU", "MENULOAD", "MENUUNLOAD", "PREFERENCES", "OPTIONS", "CONFIG", nullptr};
    return kNames;
  }
  void commandEnded(const char* cmdName) override { afterCommand(cmdName); }
  void commandCancelled(const char* cmdName) override { afterCommand(cmdName); }
  void commandFailed(const char* cmdName) override { afterCommand(cmdName); }
  void sendDwgStartup(const char* app) override {
    try {
      if (app && strcasecmp(app, "MVL") == 0) mvl_menu_reload_partials();
    } catch (...) {
      mvl_report_exception();
    }
  }

 private:
  static void afterCommand(const char* cmdName) {
    try {
      if (!isMenuCommand(cmdName)) return;
      mvl_menu_run_registrations();
      mvl_menu_reload_partials();
    } catch (...) {
      mvl_report_exception();
    }
  }
};

MvlPGPReactor* g_reactor = nullptr;

int32_t menusComponent(int32_t event) {
  if (event == kMvlModuleStart) {
    if (!g_reactor) {
      g_reactor = new MvlPGPReactor;
      if (MvDisp* disp = mvl_disp_get()) disp->addReactorCurrent(g_reactor, MvDisp::kQEditor | MvDisp::kQSystem, 0.5);
    }
    return 0;
  }
  if (event == kMvlModuleUnload) {
    if (g_reactor)
      if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(g_reactor, MvDisp::kQAll);
    delete g_reactor;
    g_reactor = nullptr;
    return 0;
  }
  return event - 2;
}
MvlModuleCallback s_menusComponent(menusComponent);

// ---------------------------------------------------------------------------------------------
// Menu state and the host program's folder

std::atomic<uint32_t> g_menuState{0};

char g_korvDir[512];
bool g_korvDirFilled = false;

// ---------------------------------------------------------------------------------------------
// Input wake-up

// Bits of the flags word that mvl_clesc and its thread share.
constexpr uint32_t kWaiting = 1;  // the caller still reads the input
constexpr uint32_t kRunning = 2;  // the thread runs

// Brings the host to the front and moves the mouse in the document window twice, so that the
// host's input read returns.
void wakeHost() {
  RECT rect{};
  CWnd* docWnd = kdsw_korvDocWnd();
  docWnd->GetWindowRect(&rect);
  kdsw_korvMainWnd()->SetForegroundWindow();
  const uint32_t x = static_cast<uint32_t>((rect.left + rect.right) / 2) & 0xffff;
  const uint32_t y = static_cast<uint32_t>((rect.top + rect.bottom) / 2) & 0xffff;
  const LPARAM position = static_cast<LPARAM>(x | (y << 16));
  docWnd->PostMessage(WM_MOUSEMOVE, 0, position);
  docWnd->PostMessage(WM_MOUSEMOVE, 0, position);
}

DWORD wakeUpThread(void* parameter) {
  auto* flags = static_cast<std::atomic<uint32_t>*>(parameter);
  flags->fetch_or(kRunning);
  const int64_t start = kvwinTime();
  int64_t now = start;
  Sleep(50);
  for (;;) {
    if (!(flags->load() & kWaiting)) break;
    if (now - start >= 2) {  // more than 1.5 seconds counted in whole seconds
      wakeHost();
      break;
    }
    now = kvwinTime();
    Sleep(50);
  }
  flags->fetch_and(~kRunning);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool mvl_menu_backup(const char* menu) {
  if (!menu) return true;
  char* copy = mvl_strdup(menu);
  if (!copy) return false;
  mvl_free(g_menuBackup);
  g_menuBackup = copy;
  return !mvl_cfggetat(nullptr, "Mvl@Menu@Menu") || mvl_cfgset(nullptr, "Mvl@Menu@Menu", g_menuBackup);
}

void mvl_menu_restore() {
  if (mvl_cfggetat(nullptr, "Mvl@Menu@Menu") && mvl_cfgflags(32, 0) != -1 && g_menuBackup)
    mvl_cfgset(nullptr, "Mvl@Menu@Menu", g_menuBackup);
}

void mvl_menu_free_backup() {
  mvl_free(g_menuBackup);
  g_menuBackup = nullptr;
}

bool mvl_menu_reload_partials() {
  if (!productGroupInUse()) return true;
  bool all = true;
  for (const PartialMenu& m : kPartialMenus) {
    bool loaded = loadPartialMenu(m.group, std::string(m.file) + ".MNC") ||
                  loadPartialMenu(nullptr, std::string(m.file) + ".MNU");
    all = all && loaded;
  }
  return all;
}

bool mvl_menu_run_registrations() {
  bool ok = true;
  for (MvlMenuCmdReg* r = g_registrations.head; r; r = r->next)
    if (runRegistration(*r) == 0) ok = false;
  return ok;
}

namespace {

const char* korvDir() {
  if (g_korvDirFilled) return g_korvDir;
  char raw[513];
  uint32_t n = GetModuleFileNameA(nullptr, raw, 512);
  if (n == 0 || n > 512) return nullptr;
  raw[n < 512 ? n : 511] = '\0';
  char* normed = nullptr;
  std::string path = mvl_os_norm(raw, nullptr, 0, &normed) && normed ? normed : raw;
  mvl_free(normed);
  char* folder = nullptr;
  if (mvl_os_pfadfilterex(path.c_str(), "P", &folder) != MVL_PATH_OK || !folder) {
    mvl_free(folder);
    return nullptr;
  }
  std::snprintf(g_korvDir, sizeof g_korvDir, "%s", folder);
  mvl_free(folder);
  g_korvDirFilled = true;
  return g_korvDir;
}

}  // namespace

extern "C" {

int mvl_mnusetstate(int state) {
  const uint32_t s = static_cast<uint32_t>(state) & 3u;
  g_menuState.store((g_menuState.load() & ~0xfu) | s | (s << 2));
  return 1;
}

int mvl_mnugetstate(int32_t* out) {
  uint32_t word = g_menuState.fetch_and(~3u);
  if (out) *out = static_cast<int32_t>(word);
  return 1;
}

int mvl_mnuregcmd(const char* group, const char* command, MvlMenuCheckFn check) {
  if (!group || !command) return 0;
  for (MvlMenuCmdReg* r = g_registrations.head; r; r = r->next)
    if (std::strcmp(r->group, group) == 0 && std::strcmp(r->command, command) == 0 && r->check == check) return 1;
  char* g = mvl_strdup(group);
  char* c = g ? mvl_strdup(command) : nullptr;
  auto* reg = c ? new (std::nothrow) MvlMenuCmdReg{g, c, check, g_registrations.head} : nullptr;
  if (!reg) {
    mvl_free(g);
    mvl_free(c);
    return 0;
  }
  g_registrations.head = reg;
  return 1;
}

const char* mvl_korvdir(void) {
  try {
    return korvDir();
  } catch (...) {
    return nullptr;
  }
}

int mvl_clesc(int16_t message, int16_t lines, const char* text) {
  // The flags word outlives the thread: this call returns only once the thread cleared its bit.
  // The thread's bit is set before it starts, so that a thread that ends at once is not waited
  // for in vain.
  std::atomic<uint32_t> flags{kWaiting | kRunning};
  const int64_t start = kvwinTime();
  HANDLE thread = CreateThread(nullptr, 0, &wakeUpThread, &flags, 0, nullptr);
  if (!thread) return 0;
  bool cancelled = false;
  bool failed = false;
  int64_t now = start;
  while (now - start <= 1) {
    int type = 0;
    resbuf event{};
    int st = kvedGrRead(1, &type, &event);
    if (st != RTNORM && st != RTCAN) {
      failed = true;
      break;
    }
    if (st == RTCAN) cancelled = true;
    now = kvwinTime();
    if (cancelled && st == RTNORM) break;
  }
  flags.fetch_and(~kWaiting);
  try {
    if (cancelled && !failed) {
      if (message) mvl_printf("\r%s", s_cancelled.text());
      mvl_prompt(".\n.\n.\n.\n.\n");
      for (int i = 0; i < lines; ++i) mvl_prompt("\n");
      if (text) mvl_prompt(text);
    }
  } catch (...) {
    // Nothing leaves before the thread ended: it still uses the flags word.
  }
  while (flags.load() & kRunning) {
    Sleep(50);
    kvedUsrBrk();
  }
  CloseHandle(thread);
  return failed ? 0 : 1;
}

}  // extern "C"
