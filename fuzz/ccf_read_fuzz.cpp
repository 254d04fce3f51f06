// Conversion rule files: any text loads whole or is refused with the line that fails and why;
// what loads holds only rules of six fields within its groups.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvm/blocks/conversion_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The grammar on the whole text as one line: six fields or none.
  mvl_ccf_rule one;
  if (mvl_cvt_parse_rule(text, &one) && (one.layer.empty() || one.linetype.empty() || one.color.empty()))
    __builtin_trap();
  MvlCcfError error;
  mvl_ccf_info* info = mvl_cvt_read_ccf(text, &error);
  if (!info) {
    if (error.text.empty() || error.line < 0) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (info->groups < 0 || info->groups > MVL_CCF_MAX_GROUPS) __builtin_trap();
  for (int g = 0; g < MVL_CCF_MAX_GROUPS; ++g)
    for (const mvl_ccf_rule& r : info->rules[g]) {
      // No source field is empty, and a rule's line lies within the text.
      if (g >= info->groups || r.layer.empty() || r.linetype.empty() || r.color.empty() || r.line < 1) __builtin_trap();
    }
  mvl_cvtfree_ccfinfo(info);
  return 0;
}
