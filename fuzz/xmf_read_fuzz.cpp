// Compiled message files: any file must open and give its messages, or be refused through the
// error handler, never read or write outside a buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "korvm/base/xmf_reader.h"

namespace {
void quiet(const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/korv-xmf-fuzz-" + std::to_string(::getpid()) + ".xmx";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // A file that begins with 'H' is read high byte first.
  xmf_set_byte_order(size && data[0] == 'H' ? 1 : 0);
  if (xmf_open(path.c_str(), quiet) != -1) {
    for (int pass = 0; pass < 2; ++pass)
      for (int m = -1; m < 4; ++m)
        for (int n = -1; n < 40; ++n) {
          int length = 0;
          const char* text = xmf_get_message(m, n, &length);
          // Touch the text the length promises.
          volatile char sink = 0;
          for (int i = 0; text && i < length && i < 4096; ++i) sink = static_cast<char>(sink ^ text[i]);
        }
  }
  xmf_close();
  std::remove(path.c_str());
  return 0;
}
