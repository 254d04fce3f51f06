// The isometric snap plane.
#include "korvm/geometry/iso_snap.h"

#include "korvane/ed/kved_sysvars.h"

extern "C" {

int16_t mvl_iso_snap_pair(void) {
  resbuf style{}, pair{};
  if (kvedGetVar("SNAPSTYL", &style) != RTNORM || style.restype != RTSHORT || style.resval.i16 == 0) return -1;
  if (kvedGetVar("SNAPISOPAIR", &pair) != RTNORM || pair.restype != RTSHORT) return -1;
  return pair.resval.i16;
}

}  // extern "C"
