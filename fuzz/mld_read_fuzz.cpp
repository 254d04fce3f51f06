// Language files: any file must read (or be refused with a code) for any language, and adding a
// text to it must rewrite it or leave it as it was, never crash. The input is the file, then
// (after a zero byte each) the text of the first language and the text of the second; without
// them two fixed texts are added. Adding a text that fails must leave the file byte for byte as
// it was; adding one that succeeds must leave a file that reads for both languages whenever it
// read for both before.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "korvm/base/language_file.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Whether the file reads for the language (a fresh handle: no stamp answers "unchanged").
bool reads(const std::string& path, const char* language) {
  MvlMldFile* handle = nullptr;
  if (!mvl_mld_new(&handle)) return false;
  const bool ok = mvl_mld_reload(handle, path.c_str(), language) >= 0;
  mvl_mld_free(handle);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/korv-mld-fuzz-" + std::to_string(::getpid()) + ".mld";
  static const char* const languages[] = {"DEU", "ENG", "JPN", "CHT", "KOR", "PRC", "FRA"};
  const char* language = languages[size ? data[0] % 7 : 0];
  // The file, then the two texts, each after a zero byte.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string file = input.substr(0, first);
  const std::string text1 = first == std::string::npos ? "neu \"x\"" : input.substr(first + 1, second - first - 1);
  const std::string text2 = second == std::string::npos ? "new" : input.substr(second + 1);
  for (int round = 0; round < 2; ++round) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    MvlMldFile* handle = nullptr;
    if (!mvl_mld_new(&handle)) return 0;
    if (round == 0) {
      mvl_mld_reload(handle, path.c_str(), language);
      int cursor = 0;
      const char* text = nullptr;
      const char* key = nullptr;
      // A walk ends at an entry numbered 0, whose cursor would begin it again.
      while (mvl_mld_next_entry(handle, &cursor, &text, &key) && cursor != 0) {
      }
    } else {
      const bool readBefore = reads(path, "DEU") && reads(path, language);
      const int code = mvl_mld_add_text(handle, path.c_str(), text1.c_str(), "DEU", "ansi_1252", text2.c_str(),
                                        language, "dos932");
      if (code != 0 && contents(path) != file) std::abort();  // a failure changed the file
      if (code == 0 && readBefore && !(reads(path, "DEU") && reads(path, language))) std::abort();
      if (exists(path + ".new") || exists(path + ".new.new")) std::abort();  // a work file left behind
    }
    mvl_mld_free(handle);
  }
  std::remove(path.c_str());
  std::remove((path + ".new").c_str());
  std::remove((path + ".new.new").c_str());
  return 0;
}
