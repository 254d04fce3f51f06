// The framework's numbered texts of language files, answered by the module's reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace fs = std::filesystem;

namespace {

TEST(LanguageFileLookup, NumberedTextsByLanguage) {
  fs::path dir = fs::temp_directory_path() / ("korv_transmsg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "words.mld").string();
  std::ofstream(path) << "/lg DEU ENU\n/cp ansi_1252 ansi_1252\n0001 \"Schraube\" \"Screw\"\n"
                         "0012 \"Mutter %d\" \"Nut %d\"\n0013 \"Neu\" \"??\"\n";
  struct Case {
    const char* language;
    const char* path;
    int number;
    const char* text;  // null: not found
  } cases[] = {
      {"ENU", path.c_str(), 1, "Screw"},
      {"deu", path.c_str(), 12, "Mutter %d"},  // languages without regard to case
      {"ENU", path.c_str(), 13, nullptr},      // not translated yet
      {"ENU", path.c_str(), 2, nullptr},
      {"FRA", path.c_str(), 1, nullptr},       // a language the file lacks
      {"ENU", "/no/such/file.mld", 1, nullptr},
      {"ENU", nullptr, 1, nullptr},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    EXPECT_EQ(mvl_trans_msg(c.language, c.path, c.number, &text), c.text ? 1 : 0) << c.number;
    if (c.text) EXPECT_STREQ(text, c.text);
    else EXPECT_EQ(text, nullptr);
    mvl_free(text);
  }
  // A file that changed is read again.
  std::ofstream(path) << "/lg DEU ENU\n/cp ansi_1252 ansi_1252\n0001 \"Bolzen\" \"Bolt\"\n";
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  char* text = nullptr;
  EXPECT_EQ(mvl_trans_msg("ENU", path.c_str(), 1, &text), 1);
  EXPECT_STREQ(text, "Bolt");
  mvl_free(text);
  fs::remove_all(dir);
}

}  // namespace
