#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "win/kvwin_files.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_system.h"
#include "win/kvwin_thread.h"
#include "win/kvwin_window.h"

namespace fs = std::filesystem;

namespace {

// A function of the test program itself.
[[gnu::noinline]] int kvwinTestProgramAnchor() { return 1; }

TEST(KvWinTest, TempNamesAreUniqueAndMade) {
  char dir[4096];
  uint32_t n = GetTempPathA(sizeof dir, dir);
  ASSERT_GT(n, 0u);
  // The count leaves out the terminator, so dir[n - 1] is the last character. The checks below
  // append names directly and rely on the slash.
  EXPECT_EQ(dir[n - 1], '/');
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    char name[260];
    // Number 0 asks for a free name and creates the file, which keeps the next call from returning
    // the same one. Only three characters of the prefix are used: KV$TOO becomes KV$.
    ASSERT_NE(GetTempFileNameA(dir, "KV$TOO", 0, name), 0u);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::path(name).filename().string().rfind("KV$", 0), 0u);
    EXPECT_EQ(fs::path(name).extension(), ".tmp");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);
  for (const std::string& s : names) fs::remove(s);
  char name[260];
  // A number other than 0 is used as given, in hexadecimal: AB and 0x1F make AB1F.tmp. No file is
  // made and none is looked for.
  EXPECT_EQ(GetTempFileNameA(dir, "AB", 0x1F, name), 0x1Fu);
  EXPECT_EQ(std::string(name), std::string(dir) + "AB1F.tmp");
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(GetTempFileNameA("/no/such/folder", "KV$", 0, name), 0u);

  char user[256];
  // Goes in as the room in the buffer and comes back as the characters written, including the
  // terminator.
  uint32_t size = sizeof user;
  EXPECT_EQ(GetUserNameA(user, &size), 1);
  EXPECT_EQ(size, std::strlen(user) + 1);
}

TEST(KvWinTest, MessageBoxesTakeQueuedAnswersAndKeepATranscript) {
  kvwinResetDialogs();
  kvwinQueueMessageBoxAnswer(IDYES);
  struct Case {
    uint32_t type;
    int answer;
  } cases[] = {// the queued answer, then the default buttons
               {MB_YESNO | MB_DEFBUTTON2, IDYES}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO},
               {MB_OKCANCEL | MB_ICONEXCLAMATION, IDOK}, {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, {MB_OK, IDOK}};
  // The first box takes the queued IDYES although its default button is No. The queue is then
  // empty and each box answers with its default: the third has the same type as the first and now
  // gives IDNO.
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Title", c.type), c.answer);
  // Every box adds one line, whether its answer was queued or a default.
  std::string six;
  for (int i = 0; i < 6; ++i) six += "[Title] Go on?\n";
  EXPECT_EQ(kvwinMessageBoxTranscript(), six);
  OutputDebugStringA("trace 1\n");
  EXPECT_EQ(kvwinDebugOutput(), "trace 1\n");
  kvwinResetDialogs();
  EXPECT_EQ(kvwinMessageBoxTranscript(), "");
}

TEST(KvWinTest, WindowsLibraryNamesMapToOurs) {
  EXPECT_STREQ(kvwinMapLibraryName("C:\\prog\\MV_LOAD.DLL"), "libmavren.so");
  // A name that has no mapping comes back unchanged, with its extension.
  EXPECT_STREQ(kvwinMapLibraryName("korvm.kvx"), "korvm.kvx");
  EXPECT_STREQ(kvwinMapLibraryName("other.dll"), "other.dll");
  HMODULE self = GetModuleHandleA("libkvwin.so");
  ASSERT_NE(self, nullptr);
  EXPECT_NE(GetProcAddress(self, "GetTempPathA"), nullptr);
  char path[8];
  // A path that does not fit returns the size of the buffer: 7 characters and the terminator fill
  // these 8 bytes.
  EXPECT_EQ(GetModuleFileNameA(self, path, sizeof path), 8u);  // cut, as Windows does
  EXPECT_EQ(path[7], '\0');
  char full[4096];
  uint32_t n = GetModuleFileNameA(self, full, sizeof full);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(fs::path(full).filename(), "libkvwin.so");
  // Asking for a handle does not load anything, so a library that is not loaded gives null.
  EXPECT_EQ(GetModuleHandleA("not_loaded_library.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("/no/such/library.so"), nullptr);
}

// The library that holds an address, as the callers that name a module by its code ask it:
// in a shared library its file and where it is mapped, in the program the program's file, in
// none (the stack, the heap) nothing.
TEST(KvWinTest, LibraryFileOfAnAddress) {
  const void* base = nullptr;
  const std::string lib = kvwinLibraryFileOf(reinterpret_cast<const void*>(&GetTempPathA), &base);
  EXPECT_EQ(fs::path(lib).filename(), "libkvwin.so");
  ASSERT_NE(base, nullptr);
  // The base is where the library is mapped, so it cannot lie above a function inside it; a second
  // function of the same library must give the same base.
  EXPECT_LE(base, reinterpret_cast<const void*>(&GetTempPathA));
  const void* again = nullptr;
  EXPECT_EQ(kvwinLibraryFileOf(reinterpret_cast<const void*>(&LoadStringA), &again), lib);
  EXPECT_EQ(again, base);
  char full[4096];
  ASSERT_GT(GetModuleFileNameA(GetModuleHandleA("libkvwin.so"), full, sizeof full), 0u);
  // The two calls may spell the path differently, so both are resolved before they are compared.
  EXPECT_EQ(fs::canonical(lib), fs::canonical(full));

  const std::string program = kvwinLibraryFileOf(reinterpret_cast<const void*>(&kvwinTestProgramAnchor), &base);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(fs::canonical(program), fs::canonical("/proc/self/exe"));
  EXPECT_NE(base, nullptr);

  int onTheStack = 0;
  std::vector<char> onTheHeap(64);
  for (const void* nowhere : {static_cast<const void*>(&onTheStack), static_cast<const void*>(onTheHeap.data()),
                              static_cast<const void*>(nullptr)}) {
    // base still holds the program's address from the call above, so the null below shows that a
    // failed lookup clears it.
    EXPECT_EQ(kvwinLibraryFileOf(nowhere, &base), "");
    EXPECT_EQ(base, nullptr);
  }
}

TEST(KvWinTest, RegistryPathsAndKeys) {
  // A folder with the process id keeps the test away from the user's own settings and from other
  // runs.
  auto dir = fs::temp_directory_path() / ("korv_kvwin_" + std::to_string(::getpid()));
  setenv("KORV_CONFIG_DIR", dir.c_str(), 1);
  // The reload has to follow the change of the variable, so that what was read from the previous
  // folder is dropped.
  kvwinRegReload();
  EXPECT_EQ(kvwinConfigDir(), dir.string());
  // The short root is written out, doubled backslashes become one and the last one goes. A path
  // without a root gives an empty string.
  EXPECT_EQ(kvwinRegCanonicalPath("hkcu\\\\Software\\A\\"), "HKEY_CURRENT_USER\\Software\\A");
  EXPECT_EQ(kvwinRegCanonicalPath("Software\\A"), "");
  EXPECT_FALSE(kvwinRegSetValue("HKCU", "rootValue", REG_SZ, "x"));
  // Setting a value makes the keys on the way to it: the next lines find A, which was never
  // created by itself, and B below it.
  ASSERT_TRUE(kvwinRegSetValue("HKCU\\Software\\A\\B", "Name", REG_SZ, "v"));
  EXPECT_TRUE(kvwinRegKeyExists("HKEY_CURRENT_USER\\software\\a"));
  EXPECT_EQ(kvwinRegSubKeys("HKCU\\Software\\A"), std::vector<std::string>{"B"});
  EXPECT_TRUE(kvwinRegDeleteValue("HKCU\\Software\\A\\B", "NAME"));
  // Deleting a key takes its subkeys along, so B is gone as well.
  EXPECT_TRUE(kvwinRegDeleteKey("HKCU\\Software\\A"));
  EXPECT_FALSE(kvwinRegKeyExists("HKCU\\Software\\A\\B"));
  // Names and data with any bytes survive the file.
  std::string odd("a b%\n\x01\xff", 7);
  ASSERT_TRUE(kvwinRegSetValue("HKLM\\Software\\Odd Key", odd, REG_BINARY, odd));
  // Drops what is in memory, so the value read below has to come from the file.
  kvwinRegReload();
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(kvwinRegGetValue("HKLM\\Software\\Odd Key", odd, type, data));
  EXPECT_EQ(data, odd);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(kvwinProfileKey("<<Unnamed Profile>>"), "Software\\Korvane\\Korv\\Profiles\\<<Unnamed Profile>>");
  // The variable goes before the reload, so that later tests do not read from the folder removed
  // below.
  unsetenv("KORV_CONFIG_DIR");
  kvwinRegReload();
  fs::remove_all(dir);
}

}  // namespace

namespace {

CWnd g_target("target");

// Runs on the second thread. The parameter points to a local variable of the test, which has to
// stay in place until the message is posted.
DWORD postAfterSleeping(void* parameter) {
  Sleep(2500);
  g_target.PostMessage(WM_MOUSEMOVE, 0, *static_cast<LPARAM*>(parameter));
  return 0;
}

DWORD doNothing(void*) { return 0; }

}  // namespace

TEST(KvWinTest, ThreadsPostToTheQueueWhileTheManualClockRuns) {
  kvwinSetManualClock(true);
  kvwinClearMessages();
  g_target.clearPostedMessages();
  // Read before the thread starts, since its sleep may move the clock at any moment after that.
  const int64_t start = kvwinTime();
  LPARAM where = 0x00200010;
  HANDLE thread = CreateThread(nullptr, 0, &postAfterSleeping, &where, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The reader waits for the message the thread posts; the thread's sleep moved the clock.
  ASSERT_TRUE(kvwinWaitForMessage(WM_MOUSEMOVE, WM_MOUSEMOVE));
  MSG msg{};
  ASSERT_TRUE(kvwinTakeMessage(&msg, 0, 0));
  EXPECT_EQ(msg.hwnd, &g_target);
  EXPECT_EQ(msg.lParam, where);
  // The clock counts whole seconds, so a sleep of 2500 ms must show as at least 2.
  EXPECT_GE(kvwinTime() - start, 2);
  // The window keeps its own list of what was posted to it; taking the message from the queue does
  // not remove it there.
  ASSERT_EQ(g_target.postedMessages().size(), 1u);
  EXPECT_NE(CloseHandle(thread), 0);
  EXPECT_EQ(CloseHandle(thread), 0);  // no open handle any more
  // Once no thread could post, waiting ends at once without a message.
  HANDLE idle = CreateThread(nullptr, 0, &doNothing, nullptr, 0, nullptr);
  ASSERT_NE(idle, nullptr);
  // The thread ends without posting. The wait must notice this and return false, or the test would
  // hang.
  EXPECT_FALSE(kvwinWaitForMessage(WM_MOUSEMOVE, WM_MOUSEMOVE));
  CloseHandle(idle);
  EXPECT_EQ(kvwinRunningThreads(), 0);
  kvwinSetManualClock(false);
}

TEST(KvWinTest, WindowsKeepTheirRectangleStateAndForeground) {
  CWnd w("w");
  w.MoveWindow(10, 20, 100, 50);
  RECT r{};
  w.GetWindowRect(&r);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{10, 20, 110, 70}));
  EXPECT_EQ(w.IsIconic(), 0);
  w.ShowWindow(SW_MINIMIZE);
  EXPECT_NE(w.IsIconic(), 0);
  w.ShowWindow(SW_RESTORE);
  EXPECT_EQ(w.IsIconic(), 0);
  // The count runs on for the whole process, so only the difference is checked.
  const int before = kvwinForegroundCount();
  w.SetForegroundWindow();
  EXPECT_EQ(kvwinForegroundWindow(), &w);
  EXPECT_EQ(kvwinForegroundCount(), before + 1);
}

TEST(KvWinTest, FileTimesAndTheCommandLine) {
  const fs::path file = fs::temp_directory_path() / ("kvwin_times_" + std::to_string(::getpid()));
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  // The two times differ on purpose: if they were swapped or one were used for both, a comparison
  // below would fail.
  timeval times[2] = {{1700000000, 0}, {1600000000, 0}};  // access, modification
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME access{}, write{};
  ASSERT_NE(GetFileTime(h, nullptr, &access, &write), 0);
  FILETIME want = kvwinFileTimeFromUnixNs(1700000000LL * 1000000000LL);
  EXPECT_EQ(CompareFileTime(&access, &want), 0);
  EXPECT_EQ(CompareFileTime(&write, &access), -1);
  CloseHandle(h);
  // Removed before the refusals below, where this path stands for a file that does not exist.
  fs::remove(file);
  struct Refused {
    std::string path;
    uint32_t access, disposition;
  };
  for (const Refused& r : {Refused{file.string(), GENERIC_READ, OPEN_EXISTING},
                           Refused{fs::temp_directory_path().string(), GENERIC_READ, OPEN_EXISTING},
                           Refused{"/etc/hostname", 0x40000000u, OPEN_EXISTING}})
    EXPECT_EQ(CreateFileA(r.path.c_str(), r.access, 0, nullptr, r.disposition, 0, nullptr), INVALID_HANDLE_VALUE)
        << r.path;

  EXPECT_NE(std::string(GetCommandLineA()).find("test_kvwin"), std::string::npos);
  kvwinSetCommandLine("korv /t \"my template.dxf\"");
  EXPECT_STREQ(GetCommandLineA(), "korv /t \"my template.dxf\"");
  // Null brings back the process's own command line, which contains the name of the test program.
  kvwinSetCommandLine(nullptr);
  EXPECT_NE(std::string(GetCommandLineA()).find("test_kvwin"), std::string::npos);
}

TEST(KvWinTest, WindowTree) {
  auto isTop = [](CWnd* w) {
    for (CWnd* t : kvwinTopLevelWindows())
      if (t == w) return true;
    return false;
  };
  CWnd top("top");
  // On the heap, so that it can be destroyed in the middle of the test while its parent and its
  // child live on.
  auto* child = new CWnd("child");
  CWnd grandchild("grandchild");
  child->SetParent(&top);
  grandchild.SetParent(child);
  grandchild.SetDlgCtrlID(2);
  EXPECT_TRUE(isTop(&top));
  EXPECT_FALSE(isTop(child));
  EXPECT_EQ(grandchild.GetParent(), child);
  EXPECT_EQ(top.children(), std::vector<CWnd*>{child});
  EXPECT_EQ(grandchild.GetDlgCtrlID(), 2);
  EXPECT_EQ(grandchild.GetWindowTextLength(), 10);
  // top is already an ancestor of grandchild, so this would close a loop. The call is ignored and
  // top stays without a parent.
  top.SetParent(&grandchild);  // no window becomes its own descendant
  EXPECT_EQ(top.GetParent(), nullptr);
  // A destroyed window leaves the tree; its children become top-level windows.
  delete child;
  EXPECT_TRUE(top.children().empty());
  EXPECT_EQ(grandchild.GetParent(), nullptr);
  EXPECT_TRUE(isTop(&grandchild));
}
