// Dialog template files of resource libraries: any text must read into templates or be refused
// with its file and line, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/ui/kvui_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<KvUiTemplate> templates;
  std::string error;
  if (!kvuiReadTemplatesText(text, "/nonexistent/fuzz.dlg", templates, &error)) {
    if (error.rfind("/nonexistent/fuzz.dlg:", 0) != 0 || !templates.empty()) __builtin_trap();
  }
  return 0;
}
