// The table of the application frame's hooks.
#include "korvm/base/frame_hooks.h"

MvlFrameHooks& mvl_frame_hooks() {
  static MvlFrameHooks hooks;
  return hooks;
}
