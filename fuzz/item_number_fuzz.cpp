// The data of item numbers of older drawings: any run of extended-data values, written as
// "code value" tokens (a point code takes three reals, a text or handle one token, "" the empty
// text), walked into an item-number record with the identity or a moving matrix, never crashes
// or leaks; handles are looked up in an empty drawing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/texts/item_numbers.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr size_t kMaxNodes = 4096;

bool setUp() {
  kvedInputSetTerminal(0);
  return kvDocManagerPtr()->newDocument() != nullptr;
}

KvRbChain valuesOf(const std::string& text) {
  KvRbChain chain;
  KvRbAppender out(chain);
  std::istringstream in(text);
  std::string code, value;
  for (size_t n = 0; n < kMaxNodes && in >> code >> value; ++n) {
    char* end = nullptr;
    const long number = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || *end || number < INT16_MIN || number > INT16_MAX) break;
    resbuf* rb = out.add(static_cast<int>(number));
    if (!rb) break;
    switch (kvutCodeKind(rb->restype)) {
      case KvRbKind::Real: rb->resval.real = std::strtod(value.c_str(), nullptr); break;
      case KvRbKind::Short: rb->resval.i16 = static_cast<int16_t>(std::strtol(value.c_str(), nullptr, 10)); break;
      case KvRbKind::Long: rb->resval.i32 = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); break;
      case KvRbKind::Point: {
        rb->resval.point[0] = std::strtod(value.c_str(), nullptr);
        std::string y, z;
        in >> y >> z;
        rb->resval.point[1] = std::strtod(y.c_str(), nullptr);
        rb->resval.point[2] = std::strtod(z.c_str(), nullptr);
        break;
      }
      case KvRbKind::Text:
      case KvRbKind::Handle: rb->resval.str = strdup(value == "\"\"" ? "" : value.c_str()); break;
      default: break;
    }
  }
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready || size == 0) return 0;
  const KvRbChain values = valuesOf(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const double moving[4][4] = {{0, -1, 0, 10}, {1, 0, 0, -5}, {0, 0, 1, 2}, {0, 0, 0, 1}};
  mvl_zi_data record = *mvl_zi_data_template();
  int keys = 0;
  const int walked = mvl_zi_read_values(&record, values.get(), (data[0] & 1) ? moving : nullptr, &keys);
  if ((walked != 0 && walked != 1) || keys < 0) __builtin_trap();
  mvl_zi_data_free(&record);
  if (record.points || record.endlayer || record.textlayer) __builtin_trap();
  return 0;
}
