// A stand-in of the sibling view module, registered with the framework's module loader under
// "KNV3": mv3_isZoltView answers 1 for a layout viewport that looks at model space from another
// direction than from above (its view direction, group 16, not the Z axis), 0 for one that
// does and for anything that is no viewport. Its command KNEDITVIEW asks for a point and notes
// it in the command log.
#include <cmath>
#include <cstdint>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "tests/scripts/sibling_module.h"

namespace {

void selfMarker() {}

constexpr const char* kGroup = "KORVTEST_VIEW";

void editView() {
  double point[3] = {0, 0, 0};
  if (kvedGetPoint(nullptr, "\nSpecify a point in the view: ", point) != RTNORM) return;
  KvRbChain noted(kvutBuildList(RT3DPOINT, point, 0));
  kvedCmdLogNote(noted.get());
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t mv3_isZoltView(void* arg) {
  const int64_t* name = static_cast<const int64_t*>(arg);
  if (!name) return 0;
  kds_name viewport = {name[0], name[1]};
  KvRbChain list(kvdbEntGet(viewport));
  bool isViewport = false;
  const resbuf* direction = nullptr;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype == 0 && rb->resval.str) isViewport = std::string(rb->resval.str) == "VIEWPORT";
    if (rb->restype == 16) direction = rb;
  }
  if (!isViewport || !direction) return 0;
  const double* d = direction->resval.point;
  return std::hypot(d[0], d[1]) > 1e-12 * std::fabs(d[2]) || d[2] <= 0 ? 1 : 0;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("KNV3", reinterpret_cast<void*>(&selfMarker));
  self.handle(msg, pkt);
  if (msg == kKvRxInitApp)
    kvedRegCmds()->addCommand(kGroup, "KNEDITVIEW", "KNEDITVIEW", KV_CMD_MODAL,
                              &editView);
  if (msg == kKvRxUnloadApp) kvedRegCmds()->removeGroup(kGroup);
  return kKvRxRetOK;
}
