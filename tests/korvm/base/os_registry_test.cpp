/*
 * Checks the registry functions on a private registry: profile keys, the first-start flag, values
 * read as typed lists, the product and system keys, and the storing of the registry file. The
 * tests put values in with the kvwin calls and read them back through the mvl calls, whose strings
 * they return with mvl_os_regfree. Two host functions are defined here as well, so that a test
 * decides which release the module sees. A reload makes the registry come from its file again,
 * which separates stored changes from those in memory.
 */
#include "korvm/base/os_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mavren/mvl_heap.h"
#include "mavren/mvx_reg_key.h"
#include "win/kvwin_registry.h"
#include "tests/support/registry_fixture.h"

namespace fs = std::filesystem;

// The host's release text and registry path, as a host that offers them answers.
static std::string g_hostRelease = "R16.2";
// An empty text stands for a host without a release and is answered as null. The pointer goes into
// g_hostRelease, so it holds until a test changes that string.
extern "C" const char* kvedHostRelease(void) { return g_hostRelease.empty() ? nullptr : g_hostRelease.c_str(); }
extern "C" const char* kvedHostRegistryPath(void) { return "Software\\Korvane\\Korv\\KORV-K16"; }

namespace {

using OsRegistryTest = korvtest::PrivateRegistryTest;

TEST_F(OsRegistryTest, ProfileKeysAndTheFirstStartFlag) {
  char* key = nullptr;
  char* name = nullptr;
  ASSERT_EQ(mvl_regactprofile(&key, &name), 1);
  EXPECT_EQ(kvwinProfileKey(name), key);
  std::string profileKey = key;
  // This also sets the pointer to null, so the key was copied into profileKey first.
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  EXPECT_EQ(key, nullptr);

  char* section = nullptr;
  ASSERT_EQ(mvl_osregusersection(&section), 1);
  EXPECT_EQ(std::string(section), profileKey + "\\KorvM");
  EXPECT_TRUE(kvwinRegKeyExists("HKCU\\" + std::string(section)));

  int32_t flag = -1;
  EXPECT_EQ(mvl_GetNotYetStartedUser(&flag), 0);
  EXPECT_EQ(mvl_ResetNotYetStartedUser(), 0);  // only an existing value is reset
  // The four bytes are the number 1, lowest byte first. The length is given because the zero bytes
  // would otherwise end the text after one character.
  std::string four("\x01\x00\x00\x00", 4);
  ASSERT_TRUE(kvwinRegSetValue("HKCU\\" + std::string(section), "NotYetStarted", REG_DWORD, four));
  EXPECT_EQ(mvl_GetNotYetStartedUser(&flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(mvl_ResetNotYetStartedUser(), 1);
  kvwinRegReload();  // the change was stored
  EXPECT_EQ(mvl_GetNotYetStartedUser(&flag), 1);
  // The reset writes 0 and does not delete the value, so the read still succeeds.
  EXPECT_EQ(flag, 0);
  mvl_os_regfree(&section);

  char* tpl = nullptr;
  EXPECT_EQ(mvl_os_get_template_path(&tpl), 0);
  kvwinRegSetValue("HKCU\\" + profileKey + "\\General", "TemplatePath", REG_SZ, "/tpl/");
  EXPECT_EQ(mvl_os_get_template_path(&tpl), 1);
  EXPECT_STREQ(tpl, "/tpl/");
  mvl_os_regfree(&tpl);
}

TEST_F(OsRegistryTest, RegGetAnswersByType) {
  const std::string key = "HKEY_CURRENT_USER\\Software\\KorvTest";
  kvwinRegSetValue(key, "Num", REG_DWORD, std::string("\x01\x00\x01\x00", 4));  // 65537
  kvwinRegSetValue(key, "Text", REG_SZ, "hello");
  kvwinRegSetValue(key, "Multi", REG_MULTI_SZ, std::string("one\0two\0three\0\0", 15));
  kvwinRegSetValue(key, "Bin", REG_BINARY, std::string("A\0B", 3));
  // 65537 is 1 * 65536 + 1 and comes as its two 16-bit halves, 1 and 1. The strings of a multi
  // value come last to first, and binary data as one string per byte, with a zero byte as an empty
  // string.
  struct Case {
    const char* value;
    std::vector<std::string> items;  // after the type
    int type;
  } cases[] = {
      {"Num", {"1", "1"}, REG_DWORD},
      {"Text", {"hello"}, REG_SZ},
      {"Multi", {"three", "two", "one"}, REG_MULTI_SZ},
      {"Bin", {"A", "", "B"}, REG_BINARY},
  };
  for (const Case& c : cases) {
    KvRbChain list;
    int16_t status = -1;
    ASSERT_EQ(mvl_os_regget(key.c_str(), c.value, list.out(), &status), 1) << c.value;
    EXPECT_EQ(status, MvxRegKey::kOK);
    ASSERT_EQ(list->restype, RTLB);
    resbuf* r = list->next;
    int type = r->restype == RTSHORT ? r->resval.i16 : r->resval.i32;
    EXPECT_EQ(type, c.type) << c.value;
    std::vector<std::string> items;
    for (r = r->next; r && r->restype != RTLE; r = r->next)
      items.push_back(r->restype == RTSTR ? r->resval.str : std::to_string(r->resval.i16));
    EXPECT_EQ(items, c.items) << c.value;
  }
  resbuf* list = nullptr;
  int16_t status = 0;
  EXPECT_EQ(mvl_os_regget(key.c_str(), "Missing", &list, &status), 0);
  EXPECT_EQ(status, MvxRegKey::kNOTFOUND);
  EXPECT_EQ(mvl_os_regget("Software\\NoSuchKey", "x", &list, &status), 0);
  EXPECT_EQ(list, nullptr);
}

TEST_F(OsRegistryTest, ProductKeysFollowTheRegisteredVersions) {
  const std::string root = "HKLM\\Software\\Quarrion\\Quarrion Kinetra\\KORVM\\8";
  char* path = nullptr;
  EXPECT_EQ(mvl_os_product_key(&path), 0);  // no version registered yet
  // Two versions; the second names the running host (compared ignoring case).
  kvwinRegSetValue(root + "\\15.0\\KORV", "KorvVer", REG_SZ, "OTHER");
  kvwinRegSetValue(root + "\\15.0\\KORV", "KorvRel", REG_SZ, "R16.2");
  kvwinRegSetValue(root + "\\15.1\\KORV", "KorvVer", REG_SZ, "korv-k16");
  kvwinRegSetValue(root + "\\15.1\\KORV", "KorvRel", REG_SZ, "r16.2");
  char* version = nullptr;
  // 15.0 has the right release but another KorvVer, so it is passed over: both values must match.
  ASSERT_EQ(mvl_os_find_version_key(&version), 1);
  EXPECT_STREQ(version, "15.1");
  mvl_os_regfree(&version);
  ASSERT_EQ(mvl_os_product_key(&path), 1);
  EXPECT_STREQ(path, "Software\\Quarrion\\Quarrion Kinetra\\KORVM\\8\\15.1");
  mvl_os_regfree(&path);

  // The system key exists without "AdminCfgPath": 1 and no path.
  ASSERT_TRUE(kvwinRegCreateKey(root + "\\15.1\\SYSTEM"));
  // A start value other than null proves that the call itself writes the null.
  path = reinterpret_cast<char*>(1);
  EXPECT_EQ(mvl_os_reggetcfgpath(&path), 1);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(mvl_os_regsetcfgadminpath("/admin/cfg"), 1);
  EXPECT_EQ(mvl_os_reggetcfgpath(&path), 1);
  EXPECT_STREQ(path, "/admin/cfg");
  mvl_os_regfree(&path);

  // The profile's own version wins over the search.
  char* key = nullptr;
  char* name = nullptr;
  ASSERT_EQ(mvl_regactprofile(&key, &name), 1);
  // 9.9 is not registered under the root, yet it ends up in the system key: the profile's version
  // is used without such an entry.
  kvwinRegSetValue("HKCU\\" + std::string(key) + "\\korvm", "Version", REG_SZ, "9.9");
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  ASSERT_EQ(mvl_os_system_key(&path), 1);
  EXPECT_STREQ(path, "HKEY_LOCAL_MACHINE\\Software\\Quarrion\\Quarrion Kinetra\\KORVM\\8\\9.9\\SYSTEM");
  mvl_os_regfree(&path);
  // Without a release text there is no product key.
  g_hostRelease.clear();
  EXPECT_EQ(mvl_os_product_key(&path), 0);
  // Put back because the string is shared by the tests of this program.
  g_hostRelease = "R16.2";
}

TEST_F(OsRegistryTest, RegistryFileIsReplacedWhole) {
  ASSERT_TRUE(kvwinRegSetValue("HKLM\\Software\\A", "v", REG_SZ, "1"));
  fs::path file = m_dir / "registry.txt";
  ASSERT_TRUE(fs::exists(file));
  // A folder where the registry file must be written makes every write fail: the change is
  // undone and the old file stays.
  fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
  bool wrote = kvwinRegSetValue("HKLM\\Software\\A", "v", REG_SZ, "2");
  // Rights are given back before the first check, since a failing ASSERT leaves the test at once
  // and the folder must still be removable.
  fs::permissions(m_dir, fs::perms::owner_all);
  if (::geteuid() != 0) {  // the superuser writes anyway
    EXPECT_FALSE(wrote);
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(kvwinRegGetValue("HKLM\\Software\\A", "v", type, data));
    EXPECT_EQ(data, "1");
  }
  kvwinRegReload();
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(kvwinRegGetValue("HKLM\\Software\\A", "v", type, data));
  // What the file holds must agree with the outcome above: the old value after a refused write,
  // the new one where the superuser's write went through.
  EXPECT_EQ(data, wrote ? "2" : "1");
}

}  // namespace
