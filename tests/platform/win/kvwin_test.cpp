#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "win/kvwin_modules.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_system.h"

namespace fs = std::filesystem;

namespace {

TEST(KvWinTest, TempNamesAreUniqueAndMade) {
  char dir[4096];
  uint32_t n = GetTempPathA(sizeof dir, dir);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(dir[n - 1], '/');
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    char name[260];
    ASSERT_NE(GetTempFileNameA(dir, "KV$TOO", 0, name), 0u);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::path(name).filename().string().rfind("KV$", 0), 0u);
    EXPECT_EQ(fs::path(name).extension(), ".tmp");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);
  for (const std::string& s : names) fs::remove(s);
  char name[260];
  EXPECT_EQ(GetTempFileNameA(dir, "AB", 0x1F, name), 0x1Fu);
  EXPECT_EQ(std::string(name), std::string(dir) + "AB1F.tmp");
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(GetTempFileNameA("/no/such/folder", "KV$", 0, name), 0u);

  char user[256];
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
  } cases[] = {{MB_YESNO, IDYES}, {MB_YESNO, IDNO}, {MB_OKCANCEL | MB_ICONEXCLAMATION, IDCANCEL}, {MB_OK, IDOK}};
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Title", c.type), c.answer);
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[Title] Go on?\n[Title] Go on?\n[Title] Go on?\n[Title] Go on?\n");
  OutputDebugStringA("trace 1\n");
  EXPECT_EQ(kvwinDebugOutput(), "trace 1\n");
  kvwinResetDialogs();
  EXPECT_EQ(kvwinMessageBoxTranscript(), "");
}

TEST(KvWinTest, WindowsLibraryNamesMapToOurs) {
  EXPECT_STREQ(kvwinMapLibraryName("C:\\prog\\MV_LOAD.DLL"), "libmavren.so");
  EXPECT_STREQ(kvwinMapLibraryName("korvm.kvx"), "korvm.kvx");
  EXPECT_STREQ(kvwinMapLibraryName("other.dll"), "other.dll");
  HMODULE self = GetModuleHandleA("libkvwin.so");
  ASSERT_NE(self, nullptr);
  EXPECT_NE(GetProcAddress(self, "GetTempPathA"), nullptr);
  char path[8];
  EXPECT_EQ(GetModuleFileNameA(self, path, sizeof path), 8u);  // cut, as Windows does
  EXPECT_EQ(path[7], '\0');
  char full[4096];
  uint32_t n = GetModuleFileNameA(self, full, sizeof full);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(fs::path(full).filename(), "libkvwin.so");
  EXPECT_EQ(GetModuleHandleA("not_loaded_library.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("/no/such/library.so"), nullptr);
}

TEST(KvWinTest, RegistryPathsAndKeys) {
  auto dir = fs::temp_directory_path() / ("korv_kvwin_" + std::to_string(::getpid()));
  setenv("KORV_CONFIG_DIR", dir.c_str(), 1);
  kvwinRegReload();
  EXPECT_EQ(kvwinConfigDir(), dir.string());
  EXPECT_EQ(kvwinRegCanonicalPath("hkcu\\\\Software\\A\\"), "HKEY_CURRENT_USER\\Software\\A");
  EXPECT_EQ(kvwinRegCanonicalPath("Software\\A"), "");
  EXPECT_FALSE(kvwinRegSetValue("HKCU", "rootValue", REG_SZ, "x"));
  ASSERT_TRUE(kvwinRegSetValue("HKCU\\Software\\A\\B", "Name", REG_SZ, "v"));
  EXPECT_TRUE(kvwinRegKeyExists("HKEY_CURRENT_USER\\software\\a"));
  EXPECT_EQ(kvwinRegSubKeys("HKCU\\Software\\A"), std::vector<std::string>{"B"});
  EXPECT_TRUE(kvwinRegDeleteValue("HKCU\\Software\\A\\B", "NAME"));
  EXPECT_TRUE(kvwinRegDeleteKey("HKCU\\Software\\A"));
  EXPECT_FALSE(kvwinRegKeyExists("HKCU\\Software\\A\\B"));
  // Names and data with any bytes survive the file.
  std::string odd("a b%\n\x01\xff", 7);
  ASSERT_TRUE(kvwinRegSetValue("HKLM\\Software\\Odd Key", odd, REG_BINARY, odd));
  kvwinRegReload();
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(kvwinRegGetValue("HKLM\\Software\\Odd Key", odd, type, data));
  EXPECT_EQ(data, odd);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(kvwinProfileKey("<<Unnamed Profile>>"), "Software\\Korvane\\Korv\\Profiles\\<<Unnamed Profile>>");
  unsetenv("KORV_CONFIG_DIR");
  kvwinRegReload();
  fs::remove_all(dir);
}

}  // namespace
