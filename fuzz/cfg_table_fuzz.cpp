// Configuration schema tables: any lines must register or be refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mavren/cfg/mvl_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Saved values go to a folder of the fuzzer's own, never the user's configuration.
  static const bool dirSet = [] { mvl_cfg_set_dir("/tmp/korv-cfg-fuzz"); return true; }();
  (void)dirSet;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> table;
  for (const std::string& l : lines) table.push_back(l.c_str());
  table.push_back(nullptr);
  mvl_cfgapp_reg("fuzz", table.data());
  mvl_cfgapp_term("fuzz");
  return 0;
}
