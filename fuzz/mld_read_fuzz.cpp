// Language files: any file must read (or be refused with a code) for any language, and adding a
// text to it must rewrite it or leave it as it was, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "korvm/base/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/korv-mld-fuzz-" + std::to_string(::getpid()) + ".mld";
  static const char* const languages[] = {"DEU", "ENG", "JPN", "CHT", "KOR", "PRC", "FRA"};
  const char* language = languages[size ? data[0] % 7 : 0];
  for (int round = 0; round < 2; ++round) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    MvlMldFile* handle = nullptr;
    if (!mvl_mld_new(&handle)) return 0;
    if (round == 0) {
      mvl_mld_reload(handle, path.c_str(), language);
      int cursor = 0;
      const char* text = nullptr;
      const char* key = nullptr;
      while (mvl_mld_next_entry(handle, &cursor, &text, &key)) {
      }
    } else {
      mvl_mld_add_text(handle, path.c_str(), "neu \"x\"", "DEU", "ansi_1252", "new", language, "dos932");
    }
    mvl_mld_free(handle);
  }
  std::remove(path.c_str());
  std::remove((path + ".new").c_str());
  return 0;
}
