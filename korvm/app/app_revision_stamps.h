// The build-revision stamps of the application frame: the frame's own (every unit that includes
// this header) and the application unit's, registered with KvMe's build monitor while the
// module's static initialisers run.
#pragma once

#include "kvme/kvme_build_monitor.h"

namespace {

[[maybe_unused]] const BuildMonitor s_frameRevisionStamp(
    "$Revision: 43 $", make_guid(0x45932f2e, 0xb4bd, 0x11d3, 0xa6, 0x51, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe), true);
// The application unit's revision.
inline GUID appRevisionGuid() {
  return make_guid(0x092baeca, 0xcde6, 0x11d3, 0xa6, 0x5d, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe);
}

}  // namespace
