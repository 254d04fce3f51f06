// Translation of original files: any translation table (the input) must load and translate a
// source with keys of it, or be refused with a result code, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvm/base/ori2lan.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {
// The one section and entry the run sets; the null pointer marks the end of the table.
const char* const kPathsTable[] = {
    "[Paths]= dwg=0 del=0", "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0", "[]", "[]", nullptr,
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = "/tmp/korv-ori2lan-fuzz-" + std::to_string(::getpid());
  // Runs once, on the first input; if it fails, every later input returns at once. The process id
  // in the directory name keeps parallel runs apart.
  static const bool ready = [] {
    std::string mk = "mkdir -p '" + dir + "/cfg'";
    if (std::system(mk.c_str()) != 0) return false;
    mvl_cfg_set_dir((dir + "/cfg").c_str());
    mvl_cfgapp_reg("mvl", kPathsTable);
    // The key names the application, section and entry registered just above, so the registration
    // comes first.
    mvl_cfgset(nullptr, "mvl@paths@temppath", dir.c_str());
    if (std::FILE* f = std::fopen((dir + "/src.dcl").c_str(), "wb")) {
      std::fputs("a = DCL-0001~; // DCL-0002\nb = \"DCL-0002\" DCL-0003x DCL-;\nc = KEY-1 ; x\n", f);
      std::fclose(f);
    }
    return true;
  }();
  if (!ready) return 0;
  const std::string table = dir + "/table.mld";
  // Mode "wb" empties the file, so nothing of a longer earlier table remains.
  if (std::FILE* f = std::fopen(table.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::string option = "/F=" + table;
  // The first byte also stays part of the table: 'a' (97, odd) gives /L=*, 'b' (98) or an empty
  // input /L=ENG.
  const char* language = size && data[0] % 2 ? "/L=*" : "/L=ENG";
  mvl_ori2lan((dir + "/src.dcl").c_str(), (dir + "/out.dcl").c_str(), language, option.c_str(), "/Q", "/W", nullptr,
              nullptr, nullptr);
  // The same table again under other options; both results are ignored, since a refusal is a valid
  // outcome.
  mvl_ori2lan((dir + "/src.dcl").c_str(), (dir + "/out.txt").c_str(), "/L=J", option.c_str(), "/E=#", "/I", "/T=dos932",
              nullptr, nullptr);
  return 0;
}
