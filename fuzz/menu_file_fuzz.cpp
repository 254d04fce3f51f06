// Menu files: any text must be read into a group or refused with the line at fault, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/ed/kved_menus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KvMenuGroup group;
  std::string error;
  if (!kvedReadMenuText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.mnu", &group, &error) &&
      error.rfind("fuzz.mnu:", 0) != 0)
    __builtin_trap();  // a refusal always names the file and the line
  return 0;
}
