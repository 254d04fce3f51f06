// Resource texts (see zor_strings.h).
#include "zor/zor_strings.h"

#include "win/kvwin_modules.h"

ZO_Str::ZO_Str(uint32_t id, void* resourceHandle) {
  if (!resourceHandle) return;
  // A resource string holds at most 4 KiB on the platform the libraries come from.
  char buf[4097];
  const int n = LoadStringA(resourceHandle, id, buf, sizeof buf);
  if (n > 0) m_text.assign(buf, static_cast<size_t>(n));
}
