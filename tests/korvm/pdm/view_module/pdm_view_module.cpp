// A stand-in of the view-command module's part-state function: answers 1 when handed a state,
// and keeps what it was handed.
#include <cstdint>

namespace {
void* g_parts = nullptr;
int32_t g_state = 0;
}  // namespace

extern "C" {

int32_t m3vStdpModifyPartStatesMvxIF(void* parts, void* state) {
  g_parts = parts;
  g_state = state ? *static_cast<int32_t*>(state) : 0;
  return state ? 1 : 0;
}

void* pdm_view_module_parts() { return g_parts; }
int32_t pdm_view_module_state() { return g_state; }

}  // extern "C"
