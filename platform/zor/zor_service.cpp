// The sibling input toolkit ZOR: shared UI context and message output.
#include "zor/zor_service.h"

#include "korvane/rx/host_output.h"

namespace {
// The toolkit's UI context object; commands only pass its address on to the host.
struct ZorUiContext {
  int reserved = 0;
};
ZorUiContext g_uiContext;
}  // namespace

void* ZORService::mUiContext = &g_uiContext;

void ZO_Msg::error(const char* text) {
  if (text) kvhostWrite(text);
}

void ZO_Util::setWindowIcon(void* window, bool large, bool small) {
  (void)window;
  (void)large;
  (void)small;
}
