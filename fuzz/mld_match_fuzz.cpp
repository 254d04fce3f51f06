// Translation dictionaries: any drawing text against any dictionary must match or not, quickly,
// and any translation must fill, never crash or leak. The input is a dictionary file (a language
// file) up to a zero byte, then the drawing text up to the next zero byte (the language-file
// target's inputs read the same way); the last byte gives the options. Every line of the file is
// also taken as a dictionary text on its own: the text is matched against it and the line is
// filled with the captures. Then the file is searched as a dictionary for the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "korvane/ed/kved.h"
#include "korvm/app/config_schema.h"
#include "korvm/texts/translation_dictionaries.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

bool init() {
  mvl_cfgapp_reg("mvl", mvl_cfg_schema);
  return kvDocManagerPtr()->newDocument() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = init();
  static const std::string path = "/tmp/korv-dict-fuzz-" + std::to_string(::getpid()) + ".mld";
  if (!ready || size == 0) return 0;
  const uint8_t last = data[size - 1];
  const uint32_t options = last & (MVL_TRA_OPT_KEEP_SOURCE | MVL_TRA_OPT_IGNORE_CASE | MVL_TRA_OPT_NORMALISE);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string file = input.substr(0, zero);
  const size_t next = zero == std::string::npos ? zero : input.find('\0', zero + 1);
  const std::string text = zero == std::string::npos ? "Schraube" : input.substr(zero + 1, next - zero - 1);

  size_t start = 0;
  while (start <= file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(start, end - start);
    MvlTraCaptures captures;
    mvl_tra_match(text.c_str(), line.c_str(), captures, last >> 4, options);
    mvl_tra_fill(line.c_str(), captures);
    start = end + 1;
  }

  { std::ofstream(path, std::ios::binary) << file; }
  {
    MvlTraDictFile list(path.c_str(), 1);
    std::string source, display;
    mvl_tra_dict_search(&list, text.c_str(), (last & 0x40) ? "ENU" : "DEU", source, display, options);
  }
  return 0;
}
