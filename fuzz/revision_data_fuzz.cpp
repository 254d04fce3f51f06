// The revision data of a row reference: any run of extended-data values, written as "code value"
// tokens, read as groups of two texts, never crashes or leaks; every group read is written
// back and reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvm/texts/revision_model.h"
#include "tests/support/chain_text.h"

namespace {

constexpr size_t kMaxNodes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const KvRbChain values = korvtest::chainFromText(text, true, kMaxNodes);
  const KvNvRevGroups groups = kvnv_rev_read_groups(values.get());
  const KvRbChain written(kvnv_rev_build_groups(groups));
  if (!groups.empty() && !written) __builtin_trap();
  if (kvnv_rev_read_groups(written.get()) != groups) __builtin_trap();
  return 0;
}
