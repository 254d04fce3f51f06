// The harness of the entity-list fuzz target, run as a fuzzer starts: an empty input first, then
// again with the leak checker off, then a leak check of what the first run left behind (a
// fuzzer's check of every new input). What the harness sets up for the whole run is no leak.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/lisp_entmod_fuzz.cpp"
#include "korvane/kv/kv_sanitizer.h"
#if KV_ADDRESS_SANITIZER()
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int run(const std::string& in) { return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size()); }

TEST(LispEntmodFuzzHarness, AnInputLeavesNoLeakBehind) {
  const std::string inputs[] = {"", "((8 . \"0\")) ((62 . 3)) (", "((160 . 5))"};
  for (const std::string& in : inputs) {
    EXPECT_EQ(run(in), 0) << in;
#if KV_ADDRESS_SANITIZER()
    __lsan_disable();
    run(in);
    __lsan_enable();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << in;
#endif
  }
}

}  // namespace
