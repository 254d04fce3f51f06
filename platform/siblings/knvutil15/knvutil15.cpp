// A stand-in of the product's sibling utility module KNVUTIL15, as far as the main module calls
// it: the space query and switch knvutil_pmspace, and the corners of the visible area
// knvutil_pm_visible_vp_edges. It is a host module; at init it registers its
// library with the framework's module loader under "KNVUTIL15", so that late-bound calls find
// it, and at unload it withdraws it.
#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

constexpr const char* kModuleKey = "KNVUTIL15";
constexpr const char* kModuleFile = "knvutil15.kvx";

bool readShort(const char* name, int16_t& out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  out = rb.resval.i16;
  return true;
}

bool setShort(const char* name, int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  return kvedSetVar(name, &rb) == RTNORM;
}

// 2 paper space, 1 model space in tiled viewports, 3 model space through a layout viewport;
// 0 without a drawing.
int32_t spaceCode() {
  int16_t tilemode = 1, cvport = 2;
  if (!kvDocManagerPtr()->curDocument() || !readShort("TILEMODE", tilemode) || !readShort("CVPORT", cvport)) return 0;
  if (tilemode != 0) return 1;
  return cvport == 1 ? 2 : 3;
}

// Model space through the layout: the viewport that was current stays, else the first one that
// is on.
void enterLayoutModelSpace() {
  int16_t cvport = 1;
  if (readShort("CVPORT", cvport) && cvport > 1) return;
  KvRbChain list;
  if (kvedVports(list.out()) != RTNORM) return;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == RTSHORT && rb->resval.i16 > 1 && kvedSetCurrentVPort(rb->resval.i16) == Kv::eOk) break;
}

}  // namespace

extern "C" {

// mode 0 answers the space code; 1, 2 and 3 switch to that space and answer the space code then
// in force (unchanged when the switch cannot be made); any other mode answers 0.
int32_t knvutil_pmspace(int32_t mode) {
  if (mode < 0 || mode > 3 || !kvDocManagerPtr()->curDocument()) return 0;
  if (mode == 1) {
    setShort("TILEMODE", 1);
  } else if (mode == 2 || mode == 3) {
    int16_t tilemode = 1;
    if (readShort("TILEMODE", tilemode) && tilemode != 0) setShort("TILEMODE", 0);
    if (mode == 2) setShort("CVPORT", 1);
    else enterLayoutModelSpace();
  }
  return spaceCode();
}

// The lower-left and upper-right corners of the area the current view shows, in user
// coordinates: the view's height about its centre, as wide as the screen's proportions make it.
// 1, or 0 without a drawing.
int32_t knvutil_pm_visible_vp_edges(double* lowerLeft, double* upperRight) {
  if (!lowerLeft || !upperRight || !kvDocManagerPtr()->curDocument()) return 0;
  KvEdView view = kvedGetView();
  double width = view.height;
  resbuf screen{};
  if (kvedGetVar("SCREENSIZE", &screen) == RTNORM && (screen.restype == RTPOINT || screen.restype == RT3DPOINT) &&
      screen.resval.point[1] > 0)
    width = view.height * screen.resval.point[0] / screen.resval.point[1];
  resbuf display{}, user{};
  display.restype = user.restype = RTSHORT;
  display.resval.i16 = 2;
  user.resval.i16 = 1;
  const double corners[2][3] = {{view.centre[0] - width / 2, view.centre[1] - view.height / 2, 0},
                                {view.centre[0] + width / 2, view.centre[1] + view.height / 2, 0}};
  return kvedTrans(corners[0], &display, &user, 0, lowerLeft) == RTNORM &&
                 kvedTrans(corners[1], &display, &user, 0, upperRight) == RTNORM
             ? 1
             : 0;
}

int kvrxEntryPoint(int msg, void* pkt) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  switch (msg) {
    case kKvRxInitApp: {
      HMODULE self = GetModuleHandleA(kModuleFile);
      if (!self || !loader->registerModule(kModuleKey, self)) return kKvRxRetError;
      kvrxRegisterAppMDIAware(pkt);
      kvrxUnlockApplication(pkt);
      return kKvRxRetOK;
    }
    case kKvRxUnloadApp:
      loader->withdrawModule(kModuleKey);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}

}  // extern "C"
