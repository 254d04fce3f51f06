// Dialog definition files: any text must read into tile trees or be refused with a file and a
// line, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/ui/dcl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  KvDclFile file;
  KvDclError error;
  if (!kvDclReadText(text, "/nonexistent/fuzz.dcl", file, error)) {
    if (error.file.empty()) __builtin_trap();
  }
  return 0;
}
