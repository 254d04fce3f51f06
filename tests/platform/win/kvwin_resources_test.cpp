// Resource libraries: text files of ours that LoadLibraryA loads as string tables, and the
// Windows library names a test can point elsewhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win/kvwin_modules.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a folder of its own, where write() makes a library file and text() reads
// strings back in a form that shows both the return value and the buffer.
class ResourceLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/korv_res_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // Symbolic links are resolved here because a later test compares a path built from this
    // folder, letter by letter, with the one the module reports.
    dir = fs::canonical(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const char* name, const std::string& text) {
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before it is loaded.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // Returns "count:text". The buffer is filled beforehand, so "0:" for a missing id proves that it
  // was emptied; left untouched it would give "0:unchanged". With size 0 the buffer is not looked
  // at.
  std::string text(HMODULE lib, uint32_t id, int size = 256) {
    char buf[256] = "unchanged";
    int n = LoadStringA(lib, id, buf, size);
    return std::to_string(n) + ":" + (size > 0 ? buf : "");
  }
  fs::path dir;
};

}  // namespace

TEST_F(ResourceLibrary, OnlyWellFormedFilesLoad) {
  struct Case { const char* content; bool loads; } cases[] = {
      {"KORV-RESOURCES 1\n# comment\n\n1\tone\n65535\tlast\n", true},
      {"KORV-RESOURCES 1\r\n7\tseven\r\n", true},
      {"KORV-RESOURCES 1\n", true},
      {"just text\n1\tone\n", false},                   // no signature: not a library at all
      {"KORV-RESOURCES 1\n1\tone\n1\tagain\n", false},  // an id twice
      {"KORV-RESOURCES 1\n65536\ttoo big\n", false},
      {"KORV-RESOURCES 1\n1 one\n", false},             // no tab
      {"KORV-RESOURCES 1\n1a\tone\n", false},
      {"KORV-RESOURCES 1\n\tno id\n", false},
  };
  for (const Case& k : cases) {
    // The cases share one path, so a library that loads is released before the next content
    // replaces it.
    HMODULE lib = LoadLibraryA(write("LIB.DLL", k.content).c_str());
    EXPECT_EQ(lib != nullptr, k.loads) << k.content;
    if (lib) {
      EXPECT_EQ(FreeLibrary(lib), 1);
    }
  }
}

TEST_F(ResourceLibrary, StringsByIdAndCountedLoads) {
  // The doubled backslashes put two-character escapes into the file, which loading turns into a
  // newline, a tab and a backslash: 3 + 1 + 5 + 1 + 3 + 1 + 1 = 15 characters.
  std::string path = write("STRINGS.DLL", "KORV-RESOURCES 1\n10\tTwo\\nlines\\tand \\\\\n11\tabcdef\n12\t\n");
  HMODULE lib = LoadLibraryA(path.c_str());
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(text(lib, 10), "15:Two\nlines\tand \\");
  EXPECT_EQ(text(lib, 11, 4), "3:abc");  // cut to the buffer
  EXPECT_EQ(text(lib, 12), "0:");         // empty
  EXPECT_EQ(text(lib, 13), "0:");         // missing
  EXPECT_EQ(text(lib, 11, 0), "0:");
  EXPECT_EQ(GetProcAddress(lib, "LoadStringA"), nullptr);
  EXPECT_EQ(GetModuleHandleA("strings.dll"), lib);
  char name[512];
  ASSERT_GT(GetModuleFileNameA(lib, name, sizeof name), 0u);
  EXPECT_EQ(std::string(name), path);
  // Loaded twice, the same library; it stays until both loads are released.
  EXPECT_EQ(LoadLibraryA(path.c_str()), lib);
  EXPECT_EQ(FreeLibrary(lib), 1);
  EXPECT_EQ(text(lib, 11), "6:abcdef");
  EXPECT_EQ(FreeLibrary(lib), 1);
  EXPECT_EQ(GetModuleHandleA("strings.dll"), nullptr);
  EXPECT_EQ(text(lib, 11), "0:");  // a released handle reads nothing
  EXPECT_EQ(text(nullptr, 11), "0:");
}

TEST_F(ResourceLibrary, WindowsNamesCanStandForOtherFiles) {
  std::string path = write("OTHER.DLL", "KORV-RESOURCES 1\n1\tother\n");
  // The folder and the case of the name do not count: what is set here is found as plain
  // "mv_load.dll". Passing null later brings the built-in name back.
  kvwinSetLibraryName("C:\\prog\\MV_LOAD.DLL", path.c_str());
  EXPECT_STREQ(kvwinMapLibraryName("mv_load.dll"), path.c_str());
  HMODULE lib = LoadLibraryA("mv_load.dll");
  EXPECT_EQ(text(lib, 1), "5:other");
  FreeLibrary(lib);
  kvwinSetLibraryName("mv_load.dll", nullptr);
  EXPECT_STREQ(kvwinMapLibraryName("mv_load.dll"), "libmavren.so");
}
