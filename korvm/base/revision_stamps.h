// The build-revision stamps of the shared framework headers: every unit that includes this
// header registers them with KvMe's build monitor while the module's static initialisers run.
#pragma once

#include "kvme/kvme_build_monitor.h"

namespace {

[[maybe_unused]] const BuildMonitor s_revisionStamp5(
    "$Revision: 5 $", make_guid(0xf36cb8cb, 0xb322, 0x11d3, 0xa6, 0x50, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe), true);
[[maybe_unused]] const BuildMonitor s_revisionStamp12(
    "$Revision: 12 $", make_guid(0xdf263c8a, 0xcde5, 0x11d3, 0xa6, 0x5d, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe), true);
[[maybe_unused]] const BuildMonitor s_revisionStamp14(
    "$Revision: 14 $", make_guid(0x2ba38dec, 0xcde6, 0x11d3, 0xa6, 0x5d, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe), true);

}  // namespace
