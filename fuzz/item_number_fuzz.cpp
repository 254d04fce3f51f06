// The data of item numbers of older drawings: any run of extended-data values, written as
// "code value" tokens (a point code takes three reals, a text or handle one token, "" the empty
// text), walked into an item-number record with the identity or a moving matrix, never crashes
// or leaks; handles are looked up in an empty drawing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/texts/item_numbers.h"
#include "tests/support/chain_text.h"

namespace {

constexpr size_t kMaxNodes = 4096;

bool setUp() {
  kvedInputSetTerminal(0);
  return kvDocManagerPtr()->newDocument() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready || size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const KvRbChain values = korvtest::chainFromText(text, true, kMaxNodes);
  const double moving[4][4] = {{0, -1, 0, 10}, {1, 0, 0, -5}, {0, 0, 1, 2}, {0, 0, 0, 1}};
  mvl_zi_data record = *mvl_zi_data_template();
  int keys = 0;
  const int walked = mvl_zi_read_values(&record, values.get(), (data[0] & 1) ? moving : nullptr, &keys);
  if ((walked != 0 && walked != 1) || keys < 0) __builtin_trap();
  mvl_zi_data_free(&record);
  if (record.points || record.endlayer || record.textlayer) __builtin_trap();
  return 0;
}
