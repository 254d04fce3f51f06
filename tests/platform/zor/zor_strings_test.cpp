// Texts of a resource library loaded by id through its handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "win/kvwin_modules.h"
#include "zor/zor_strings.h"

// Loads a one-entry resource file as a library and reads its text by id; an unknown id or null
// handle gives empty text.
TEST(ZorStrings, TextsByIdThroughTheLibraryHandle) {
  char path[] = "/tmp/zor_stringsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    std::ofstream out(path);
    // The file holds a backslash and an n, which the lookup returns as one newline.
    out << "KORV-RESOURCES 1\n6990\t\\nA corrected boundary.\n";
  }
  HMODULE library = LoadLibraryA(path);
  ASSERT_NE(library, nullptr);
  EXPECT_STREQ(ZO_Str(6990, library).c_str(), "\nA corrected boundary.");
  EXPECT_TRUE(ZO_Str(6991, library).isEmpty());
  EXPECT_TRUE(ZO_Str(6990, nullptr).isEmpty());
  FreeLibrary(library);
  std::remove(path);
}
