// Configuration texts: any lines, as a schema table, must register or be refused; and as the
// user's configuration file of an application (read over its registered table when it starts,
// written back when it ends) must be read or reported damaged, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mavren/cfg/mvl_cfg.h"

namespace {

// The table of the application whose user's file the input stands for: a few keys, a section
// whose keys the file may add to, the measurement variants.
const char* const kTable[] = {
    "[Commands]= cfg=1 edit=1 del=1",
    "  LINE [MvlCfgString]= \"-39\"",
    "[]",
    "[Drawing][->MvlCfgReal]= dwg=0",
    "  Len%M [MvlCfgReal]= 100.0",
    "  Len%I [MvlCfgReal]= 4.0",
    "  Std [MvlCfgString]= \"ISO\" dwg=1",
    "[]",
    "[]",
    nullptr,
};

// Saved values go to a folder of the process's own, never the user's configuration; what a run
// left there (files, copies of damaged files) goes before the next.
char g_dir[] = "/tmp/korv-cfg-fuzz-XXXXXX";

void emptyFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_dir, ec)) std::filesystem::remove(entry.path(), ec);
}

const char* folder() {
  static const bool made = [] {
    if (!mkdtemp(g_dir)) std::abort();
    mvl_cfg_set_dir(g_dir);
    std::atexit([] {
      emptyFolder();
      rmdir(g_dir);
    });
    return true;
  }();
  (void)made;
  emptyFolder();
  return g_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = folder();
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

  std::ofstream(dir + "/file.cfg", std::ios::binary) << text;
  if (mvl_cfgapp_reg("file", kTable) != 1) std::abort();
  if (mvl_cfgapp_init("file") == 2) mvl_cfgapp_reg("file", kTable);
  mvl_cfgapp_term("file");
  return 0;
}
