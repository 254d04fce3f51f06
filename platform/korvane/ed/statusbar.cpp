// The status bar's progress meter, recorded.
#include "korvane/ed/kved_statusbar.h"

namespace {
// Records the meter's set, move and restore calls as events in one in-memory log, with g_shown
// telling whether a meter is up: a move is refused until a set has succeeded, and a restore ends
// that state.
std::vector<KvedProgressEvent>& progressLog() {
  static std::vector<KvedProgressEvent> log;
  return log;
}
bool g_shown = false;
}  // namespace

extern "C" int kvedSetStatusBarProgressMeter(const char* text, int minPos, int maxPos) {
  if (maxPos < minPos) return -1;
  try {
    progressLog().push_back({'S', text ? text : "", minPos, maxPos});
  } catch (...) {
    return -1;
  }
  g_shown = true;
  return 0;
}

extern "C" int kvedSetStatusBarProgressMeterPos(int pos) {
  if (!g_shown) return -1;
  try {
    // A failed append is swallowed, so the move still returns 0.
    progressLog().push_back({'P', "", pos, 0});
  } catch (...) {
  }
  return 0;
}

extern "C" void kvedRestoreStatusBar(void) {
  g_shown = false;
  try {
    progressLog().push_back({'R', "", 0, 0});
  } catch (...) {
  }
}

const std::vector<KvedProgressEvent>& kvedProgressLog() { return progressLog(); }
void kvedClearProgressLog() { progressLog().clear(); }
bool kvedProgressMeterShown() { return g_shown; }
