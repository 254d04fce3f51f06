// Script text through the command line's scanner (kvlispScanText), which decides where a typed or
// piped expression ends before the reader reads it: it must stay inside the text, and agree with
// the reader: where the reader reads an expression that begins the text, the scanner ends it at
// the same place, and where the scanner finds it still open, the reader cannot read it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_lisp.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvFuzzLispEnv();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kvlispScanText(text, false).end != text.size()) __builtin_trap();
  // The command line scans from the "(" that starts an expression.
  if (text.empty() || text[0] != '(') return 0;
  const KvLispTextScan first = kvlispScanText(text, true);
  if (first.end == 0 || first.end > text.size()) __builtin_trap();
  kvlisp::Reader reader(text);
  bool read = false;
  try {
    kvlisp::Val v;
    read = reader.next(v);
  } catch (...) {
    return 0;  // malformed (or too deep) for the reader: nothing to agree on
  }
  if (read && (first.open || reader.pos != first.end)) __builtin_trap();
  return 0;
}
