// A sibling module for tests: exports some late-bound functions under the siblings' names.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int32_t mvl_laynth(const char* kind, void*, int32_t flag) {
  // The result shows that both arguments arrived: flag 2 gives 42, flag 1 gives 41, and a null
  // kind gives -1.
  return kind ? 40 + flag : -1;
}
__attribute__((visibility("default"))) int16_t mvlbehi_bh_recalcss(const int64_t*, int32_t) { return 7; }
// Negative on purpose of the sign check: widened without its sign, this 16-bit result would read
// 65534, not -2.
__attribute__((visibility("default"))) int16_t mvl_titgetdata(const int64_t*, void**) { return -2; }
__attribute__((visibility("default"))) int32_t mv3_isZoltView(void* arg) { return arg ? 11 : 10; }
__attribute__((visibility("default"))) int32_t mv3_v2d(void*) { return 12; }
// Writes 1 and returns 1, so both differ from the 0 an unresolved stub leaves; out must not be
// null.
__attribute__((visibility("default"))) int32_t mv3_installed(int16_t* out) {
  *out = 1;
  return 1;
}
__attribute__((visibility("default"))) bool mvl_layactive(char* out) {
  *out = 1;
  return true;
}
}
