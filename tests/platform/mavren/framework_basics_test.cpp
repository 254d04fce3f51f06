/*
 * Exercises the framework's basic services through their public calls: strings and heap texts,
 * containers and variants, host output and the log, and the module loader. The first three tests
 * are independent of each other. The loader tests work on one loader object shared by the whole
 * process, so they withdraw each module name they register. Resolving goes through cells: the
 * caller passes the address of a pointer, the loader stores the function there, and for cells in a
 * module's static data it clears them again when the module goes.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "korvane/rx/host_output.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_load.h"
#include "mavren/mv_string.h"
#include "mavren/mv_variant.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

TEST(FrameworkBasicsTest, StringsAndHeapTexts) {
  MvString s("  Grüße Abc\t");
  s.trim();
  EXPECT_EQ(s, "Grüße Abc");
  EXPECT_EQ(MvString(s).makeUpper(), "GRüßE ABC");  // UTF-8 sequences stay as they are
  EXPECT_TRUE(MvString("abc").equalsNoCase("ABC"));
  EXPECT_EQ(MvString().format("%s-%04d", "x", 7), "x-0007");
  EXPECT_EQ(MvString("abcdef").mid(2, 2), "cd");
  // A start behind the end (9 in a text of 3) gives an empty string rather than an error.
  EXPECT_EQ(MvString("abc").mid(9), "");
  // Long enough to overrun a modest fixed buffer, so the full size comes back only if the
  // formatter sizes its result by the text.
  std::string longText(5000, 'z');
  EXPECT_EQ(mvFormat("%s", longText.c_str()).size(), 5000u);

  char* copy = mvl_strdup("text");
  EXPECT_STREQ(copy, "text");
  mvl_free(copy);
  mvl_free(nullptr);
  EXPECT_EQ(mvl_strdup(nullptr), nullptr);
  char* cut = mvl_strndup("abcdef", 3);
  EXPECT_STREQ(cut, "abc");
  mvl_free(cut);
}

TEST(FrameworkBasicsTest, ContainersAndVariants) {
  // The template names the value type first and the key type second, while setAt takes the key
  // first.
  MvHashDict<int, MvString> dict;
  dict.setAt("a", 1);
  int v = 0;
  EXPECT_TRUE(dict.lookup("a", v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(dict.lookup("b", v));
  MvArray<int> arr{3, 4};
  EXPECT_EQ(arr.find(4), 1);
  // Index 5 in an array of two is refused with false; nothing is removed.
  EXPECT_FALSE(arr.removeAt(5));
  EXPECT_EQ(MvVariant(int16_t(5)).asString(), "5");
  EXPECT_EQ(MvVariant("12").asLong(), 12);
  EXPECT_TRUE(MvVariant().isEmpty());
}

TEST(FrameworkBasicsTest, OutputGoesToTheHostAndTheLog) {
  KvHostOutputCapture out;
  mvl_prompt("\nPrompt: ");
  mvl_printf("%d items", 3);
  // A null text adds nothing, as the exact comparison below shows.
  mvl_prompt(nullptr);
  EXPECT_EQ(out.text(), "\nPrompt: 3 items");

  std::string path = ::testing::TempDir() + "mavren_log_test.log";
  // A log left by an earlier run could otherwise supply the first line, the only one read back.
  std::remove(path.c_str());
  ASSERT_EQ(mvl_log_open(path.c_str()), 1);
  mvl_log_printf("line %d\n", 1);
  mvl_log_close();
  mvl_log_printf("dropped\n");
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Zeroed, so a failed read compares as an empty text and not as stray memory.
  char buf[64] = {};
  std::fgets(buf, sizeof buf, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "line 1\n");
  std::remove(path.c_str());
}

TEST(ModuleLoaderTest, RegistersLoadsAndResolves) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader, mv_load_GetMWLObject());

  // A library loaded by path registers under its upper-cased name without extension.
  std::string lib = std::string(KORV_LIB_DIR) + "/libkvwin.so";
  ASSERT_EQ(loader->loadModule(lib.c_str()), 1);
  EXPECT_TRUE(loader->isModuleLoaded("LIBKVWIN"));
  void* cell = nullptr;
  void* confirmed = loader->resolveFunction("libkvwin", "GetTempPathA", &cell);
  // The return value is the address of the cell, a confirmation; the function itself is what was
  // stored in the cell.
  EXPECT_EQ(confirmed, &cell);
  EXPECT_NE(cell, nullptr);
  // A value that is neither null nor a function tells a cell left alone from one that was cleared.
  void* untouched = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(loader->resolveFunction("LIBKVWIN", "no_such_function", &untouched), nullptr);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(loader->resolveFunction("NOT_THERE", "GetTempPathA", &cell), nullptr);

  // The service table names keys for files.
  const char* const table[][2] = {{"MYKEY", "dir\\libkvwin.so"}, {"", ""}};
  // The pair of empty strings ends the table. The entry's directory differs from that of the
  // library loaded next, yet the key applies: the file name decides.
  EXPECT_EQ(loader->addServiceTable(table), 1);
  ASSERT_EQ(loader->loadModule(lib.c_str()), 1);
  EXPECT_TRUE(loader->isModuleLoaded("mykey"));
  // Only the key goes; the registration as LIBKVWIN from the first load stays until the end of the
  // test.
  EXPECT_EQ(loader->withdrawModule("MYKEY"), 1);
  EXPECT_FALSE(loader->isModuleLoaded("MYKEY"));
  EXPECT_EQ(loader->loadModule("/no/such/library.so"), 0);

  void* self = dlopen(nullptr, RTLD_NOW);
  EXPECT_EQ(loader->registerModule("SELF", self), 1);
  EXPECT_EQ(loader->moduleHandle("self"), self);
  EXPECT_EQ(loader->withdrawModule("SELF"), 1);
  EXPECT_EQ(loader->withdrawModule("LIBKVWIN"), 1);
}

// Cells in a module's static data, as the late-bound calls keep them.
void* g_boundCell = nullptr;
void* g_reboundCell = nullptr;

TEST(ModuleLoaderTest, AModuleThatGoesUnbindsTheCellsBoundIntoIt) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  // The path joined by the preprocessor: GCC 12 at -O3 sees an offset out of bounds in the move of
  // a string sum's temporary (a false -Warray-bounds).
  void* kvwin = dlopen(KORV_LIB_DIR "/libkvwin.so", RTLD_NOW);
  ASSERT_NE(kvwin, nullptr);
  // Both ways a module can go must clear the cells, even when the same handle is registered again
  // under the same name.
  for (const char* how : {"withdrawn", "registered again"}) {
    ASSERT_EQ(loader->registerModule("UNBOUND", kvwin), 1) << how;
    void* stackCell = nullptr;
    ASSERT_NE(loader->resolveFunction("UNBOUND", "GetTempPathA", &g_boundCell), nullptr) << how;
    ASSERT_NE(loader->resolveFunction("UNBOUND", "GetTempPathA", &g_reboundCell), nullptr) << how;
    ASSERT_NE(loader->resolveFunction("UNBOUND", "GetTempPathA", &stackCell), nullptr) << how;
    // A cell its owner has set to something else since is left alone.
    void* other = reinterpret_cast<void*>(&g_reboundCell);
    // Any address other than the resolved function will do; it is only compared, never called.
    g_reboundCell = other;
    if (std::string(how) == "withdrawn") EXPECT_EQ(loader->withdrawModule("UNBOUND"), 1);
    else EXPECT_EQ(loader->registerModule("UNBOUND", kvwin), 1);
    EXPECT_EQ(g_boundCell, nullptr) << how;
    EXPECT_EQ(g_reboundCell, other) << how;
    // Outside any module's data the loader cannot tell whether the cell still lives: untouched.
    EXPECT_NE(stackCell, nullptr) << how;
  }
  // The second round leaves the name registered. It is withdrawn before dlclose so that the loader
  // keeps no handle to a closed library.
  EXPECT_EQ(loader->withdrawModule("UNBOUND"), 1);
  dlclose(kvwin);
}

}  // namespace
