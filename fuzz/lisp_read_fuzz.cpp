// Script text: the reader and printer must refuse or print anything, never crash. Only reading
// is fuzzed; evaluating arbitrary text would run commands and load files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_lisp.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvFuzzLispEnv();
  kvlisp::Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    kvlisp::Val v;
    while (reader.next(v)) kvlisp::printed(v, true);
  } catch (...) {
    // malformed input: an error for the user, which is the expected outcome
  }
  return 0;
}
